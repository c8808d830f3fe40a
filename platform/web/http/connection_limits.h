#pragma once
// The TCP connections open at once, per client address and in all, so that one client cannot
// take every file descriptor of the process. A connection holds its place (Hold) for as long as
// its socket is open, HTTP or WebSocket. At the cap in all, room for a newcomer comes from
// another address holding the most connections, when that is beyond its fair share (the cap
// divided by the addresses holding connections, the newcomer's included): its oldest
// connection is let go and its owner told to shut it down.
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>

namespace platform::web {

class ConnectionLimits {
    struct State;

  public:
    // An address key of "" (a trusted proxy, which carries many clients) has no cap of its own
    // and never makes room.
    ConnectionLimits(size_t per_address, size_t in_all);

    // A connection's place, held for as long as the socket is open.
    class Hold {
      public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // How the connection's owner shuts it down when its place goes to a newcomer: called
        // under the limits' lock, so it only posts the work to the owner's strand. Each owner
        // of the socket sets its own in turn (none while it changes hands); a place that went
        // while there was none calls the next one set at once.
        void OnEvicted(std::function<void()> shut_down);

      private:
        friend class ConnectionLimits;
        friend struct State;
        Hold() = default;
        std::shared_ptr<State> state_;
        std::string address_;
        bool held_ = true;  // false once given to a newcomer
        std::function<void()> shut_down_;
        std::list<Hold*>::iterator place_;
    };

    // A place for a connection from `address`; nullptr when it is refused (the caller closes
    // the socket at once).
    std::unique_ptr<Hold> Admit(const std::string& address);
    size_t Count() const;
    size_t Refused() const;

  private:
    const size_t per_address_;
    const size_t in_all_;
    std::shared_ptr<State> state_;
};

// Connections that fit the open-file limit in force: the soft limit less `reserve`, and at most
// `cap` when it is not 0.
size_t ConnectionBudget(size_t reserve, size_t cap);

}  // namespace platform::web
