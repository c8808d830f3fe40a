#pragma once
// Drives a session without a browser: a sink that keeps the last page it was sent, and helpers
// to send events and wait for the page to show something.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/web/web.h"

namespace webtest {

class PageSink : public platform::web::ClientSink {
  public:
    void Send(std::string text) override {
        auto j = nlohmann::json::parse(text);
        std::lock_guard lock(mu_);
        if (j.contains("html")) html_ = j["html"].get<std::string>();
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
};

struct Browser {
    std::shared_ptr<platform::web::Session> session;
    std::shared_ptr<PageSink> sink = std::make_shared<PageSink>();
    uint64_t socket = 0;
    uint64_t seq = 0;

    explicit Browser(platform::web::Application& app) : session(app.NewSession()) {
        socket = session->Attach(sink);
        Send("hello", "");
    }
    // Another page of a session; it says hello only when told to.
    Browser(std::shared_ptr<platform::web::Session> existing, bool hello)
        : session(std::move(existing)) {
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
