#pragma once
// Drives a session without a browser: a sink that keeps the last page it was sent, and helpers
// to send events and wait for the page to show something.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/web/web.h"

namespace webtest {

// A server on a free loopback port, serving `root`/www and keeping downloads in
// `root`/downloads.
inline platform::web::ServerConfig LoopbackConfig(const std::filesystem::path& root) {
    platform::web::ServerConfig c;
    c.bind_address = "127.0.0.1";
    c.port = 0;
    c.wwwroot = root / "www";
    c.downloads_root = root / "downloads";
    return c;
}

// Sessions without a server: only their downloads need a folder of their own.
inline platform::web::ServerConfig QuietConfig() {
    platform::web::ServerConfig c;
    c.downloads_root =
        std::filesystem::temp_directory_path() / ("wf-dl-" + platform::web::RandomHex(4));
    return c;
}

// UTF-8 to UTF-16 and back, for well-formed text: what a browser's strings hold.
inline std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}
inline std::string Utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size())
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Applies an update's edits [keep, remove, "insert", ...] as the browser does: on UTF-16
// strings. An edit past the end of the text throws (the test fails).
inline std::string ApplyPageEdits(const std::string& html, const nlohmann::json& edits) {
    const std::u16string old = Utf16(html);
    std::u16string out;
    size_t at = 0;
    for (size_t i = 0; i + 2 < edits.size(); i += 3) {
        const size_t keep = edits[i].get<size_t>(), remove = edits[i + 1].get<size_t>();
        if (at + keep + remove > old.size()) throw std::out_of_range("edit past the end");
        out += old.substr(at, keep) + Utf16(edits[i + 2].get<std::string>());
        at += keep + remove;
    }
    return Utf8(out + old.substr(at));
}

// Keeps the page as a browser would: the whole HTML, or the last one with an update's edits;
// with `keeps`, also the last render of that many forms by name, for edits that name one.
class PageSink : public platform::web::ClientSink {
  public:
    explicit PageSink(size_t keeps = 0) : keeps_(keeps) {}
    void Send(std::string text) override {
        auto j = nlohmann::json::parse(text);
        std::lock_guard lock(mu_);
        last_size_ = text.size();
        if (j.contains("html")) {
            html_ = j["html"].get<std::string>();
            kept_.clear();
            name_.clear();
        }
        if (j.contains("edit")) {
            std::string base = html_;
            if (j.contains("b")) {
                ++back_edits_;
                auto it = std::find_if(kept_.begin(), kept_.end(),
                                       [&](const auto& k) { return k.first == j["b"]; });
                base = it == kept_.end() ? "(edits of a render not kept)" : it->second;
            }
            html_ = ApplyPageEdits(base, j["edit"]);
            ++edits_;
            if (Utf16(html_).size() != j["n"].get<size_t>()) html_ = "(edits left a wrong length)";
        }
        // Kept by the name of the form shown (said when it changes), least recent first, as the
        // browser keeps them.
        if (j.contains("k")) name_ = j["k"].get<std::string>();
        if (!name_.empty() && (j.contains("html") || j.contains("edit"))) {
            std::erase_if(kept_, [&](const auto& k) { return k.first == name_; });
            kept_.emplace_back(name_, html_);
            if (kept_.size() > keeps_) kept_.erase(kept_.begin());
        }
        if (j.contains("fx")) fx_ += j["fx"].dump();
        ++messages_;
        cv_.notify_all();
    }
    std::string Html() {
        std::lock_guard lock(mu_);
        return html_;
    }
    std::string Effects() {
        std::lock_guard lock(mu_);
        return fx_;
    }
    int Messages() {
        std::lock_guard lock(mu_);
        return messages_;
    }
    int Edits() {  // updates that came as edits
        std::lock_guard lock(mu_);
        return edits_;
    }
    int BackEdits() {  // updates that came as edits of a kept render
        std::lock_guard lock(mu_);
        return back_edits_;
    }
    size_t LastMessageSize() {
        std::lock_guard lock(mu_);
        return last_size_;
    }
    // Waits until the page contains text (false after a generous time, so a fault fails the
    // test instead of hanging it).
    bool WaitFor(const std::string& text, bool present = true) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(20),
                            [&] { return (html_.find(text) != std::string::npos) == present; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::string html_;
    std::string fx_;
    int messages_ = 0;
    int edits_ = 0;
    int back_edits_ = 0;
    size_t last_size_ = 0;
    size_t keeps_;
    std::string name_;
    std::vector<std::pair<std::string, std::string>> kept_;
};

struct Browser {
    std::shared_ptr<platform::web::Session> session;
    std::shared_ptr<PageSink> sink;
    uint64_t socket = 0;
    uint64_t seq = 0;

    bool edits = false;  // says in its hello that it takes edits of the page
    size_t keeps = 0;    // ... and how many renders it keeps by form name

    explicit Browser(platform::web::Application& app, bool take_edits = false, size_t kept = 0)
        : session(app.NewSession()),
          sink(std::make_shared<PageSink>(kept)),
          edits(take_edits),
          keeps(kept) {
        socket = session->Attach(sink);
        Send("hello", "");
    }
    // Another page of a session; it says hello only when told to.
    Browser(std::shared_ptr<platform::web::Session> existing, bool hello, bool take_edits = false,
            size_t kept = 0)
        : session(std::move(existing)),
          sink(std::make_shared<PageSink>(kept)),
          edits(take_edits),
          keeps(kept) {
        socket = session->Attach(sink);
        if (hello) Send("hello", "");
    }
    void Send(const std::string& kind, const std::string& id, const std::string& arg = "",
              std::vector<std::pair<std::string, std::string>> values = {}) {
        platform::web::ClientEvent ev;
        ev.kind = kind;
        ev.id = id;
        ev.arg = arg;
        ev.values = std::move(values);
        ev.socket = socket;
        ev.seq = ++seq;
        ev.edits = kind == "hello" && edits;
        ev.keeps = kind == "hello" ? keeps : 0;
        session->PostClientEvent(std::move(ev));
    }
    void Click(const std::string& id,
               std::vector<std::pair<std::string, std::string>> values = {}) {
        Send("click", id, "", std::move(values));
    }
};

// Polls check until it holds (false after a generous bound, so a fault fails the test instead
// of hanging it).
inline bool WaitUntilTrue(const std::function<bool()>& check) {
    for (int i = 0; i < 4000; ++i) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return check();
}

}  // namespace webtest
