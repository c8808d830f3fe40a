#pragma once
// The browser pages attached to a session and what each was sent: its acknowledgements, whether
// it was greeted and takes edits, and the last renders sent. Sends each page only what changed
// since its last message (edits of the last HTML, or the whole page when it needs it).
//
// A page that keeps texts (its hello says how many) keeps the last render of each of its recent
// pages (forms) by name, as this side does: going back to a page is sent as edits of that page's
// last render, which is mostly alike, instead of edits of the page left, which is not.
//
// A page that has not written what it was handed (a few updates, or bytes beyond the budgets of
// the page, its session or its client address) is sent nothing more: what it misses is
// remembered as owed, and once its connection has written everything it gets the latest state at
// once (the whole page when a render was held back). A page that stops reading costs one render.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/web/page/client_event.h"

namespace platform::web {

// The budgets of what pages may hold unwritten before their updates wait (see ServerConfig).
struct OutgoingLimits {
    size_t page_messages = 4;
    size_t page_bytes = 1024 * 1024;
    size_t session_bytes = 4 * 1024 * 1024;
    size_t address_bytes = 32 * 1024 * 1024;
};

class PageSender {
  public:
    explicit PageSender(OutgoingLimits limits = {}) : limits_(limits) {}
    // Detached pages, to close once their events are dropped; `oldest` are the sinks of the
    // pages closed for newer ones (they are among `ids` too).
    struct Detached {
        std::vector<uint64_t> ids;
        std::vector<std::shared_ptr<ClientSink>> sinks;
        std::vector<std::shared_ptr<ClientSink>> oldest;
    };
    // Attaches a page; `admit` is asked under the lock that RenewId's closing of the other pages
    // and End's closing of all take, so a page it admits is closed by them. 0 when refused. A
    // page with a `key` (the same page reconnecting) replaces the socket attached with that key;
    // beyond `max_pages` the oldest pages are detached: both go to `replaced`, the oldest to its
    // `oldest`.
    template <class Admit>
    uint64_t Attach(std::shared_ptr<ClientSink> sink, std::string address, const Admit& admit,
                    const std::string& key, size_t max_pages, Detached& replaced) {
        std::lock_guard lock(mu_);
        if (!admit()) return 0;
        const auto take = [&](std::map<uint64_t, Socket>::iterator it,
                              std::vector<std::shared_ptr<ClientSink>>& to) {
            replaced.ids.push_back(it->first);
            to.push_back(std::move(it->second.sink));
            return sockets_.erase(it);
        };
        if (!key.empty())
            for (auto it = sockets_.begin(); it != sockets_.end();)
                it = it->second.key == key ? take(it, replaced.sinks) : std::next(it);
        // Oldest first: socket ids grow.
        while (sockets_.size() >= std::max<size_t>(max_pages, 1))
            take(sockets_.begin(), replaced.oldest);
        const uint64_t id = next_socket_++;
        sockets_[id] = Socket{std::move(sink), std::move(address)};
        sockets_[id].key = key;
        return id;
    }
    void Detach(uint64_t socket);
    // Detaches every page but `keep` and returns them, to close once their events are dropped.
    Detached DetachAllBut(uint64_t keep);
    // Detaches and closes every page.
    void CloseAll();
    size_t Count() const;
    // The address of an attached page; empty when unknown.
    std::string AddressOf(uint64_t socket) const;

    // Records the event as handled for its page (the next message tells the page); false when its
    // page is no longer attached (in-process events, socket 0, have none).
    bool Acknowledge(const ClientEvent& event);
    // The page gets the whole page with the next render, even when the render did not change:
    // it shows something else than the server holds (a value cut on arrival).
    void SendWholePage(uint64_t socket);

    // Sends the rendered page, its title and the effects to every greeted page that needs it;
    // `page` names the form shown (call from the session's thread only).
    void Send(std::string html, std::string title, const std::vector<std::string>& effects,
              bool force, std::string page = {});
    std::string LastHtml() const;
    // The page's connection has written everything it was handed: sends what the page was owed
    // (any thread).
    void Drained(uint64_t socket);
    // Effects kept for a page that is sent nothing meanwhile; the oldest go beyond these.
    static constexpr size_t kMaxOwedEffects = 16;

    // Renders kept for pages that keep texts: the last one and those of the pages shown before.
    static constexpr size_t kKeptPages = 3;

  private:
    struct Socket {
        std::shared_ptr<ClientSink> sink;
        std::string address;
        std::string key;  // the page's own key, the same when it reconnects (empty: none)
        uint64_t ack = 0;
        uint64_t sent_ack = 0;
        bool needs_full = true;
        // The page takes edits of the HTML it holds instead of the whole page (said in its hello).
        bool edits = false;
        // How many renders the page keeps by form name (said in its hello), and the first it
        // holds: the whole page it got last; it has every render sent since.
        size_t keeps = 0;
        uint64_t holds_from = 0;
        // Nothing is sent before the page's hello is handled: a render already under way when
        // the page attached may show the session as it was before its first page.
        bool greeted = false;
        // Held back for want of reading (see the top): something is owed, a render among it.
        bool behind = false;
        bool owes_page = false;
        std::vector<std::string> owed_effects;
    };
    // True when the socket must wait: it has unwritten messages beyond a budget (lock held).
    bool MustWait(const Socket& s, size_t session_bytes) const;
    // The message that brings a socket that waited up to date (lock held); empty when none.
    std::string CatchUpLocked(Socket& s);
    const OutgoingLimits limits_;

    mutable std::mutex mu_;
    std::map<uint64_t, Socket> sockets_;
    uint64_t next_socket_ = 1;
    // A render sent, named by its form. Most recent first; the first is the last render sent.
    struct KeptRender {
        std::string page;
        std::string html;
        uint64_t number;
    };
    std::vector<KeptRender> kept_;
    uint64_t renders_ = 0;
    std::string last_title_;
};

}  // namespace platform::web
