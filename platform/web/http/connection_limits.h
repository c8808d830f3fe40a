#pragma once
// The TCP connections open at once, per client address and in all, so that one client cannot
// take every file descriptor of the process. A connection holds its place (Hold) for as long as
// its socket is open, HTTP or WebSocket. At the cap in all, room for a newcomer comes from
// another address holding the most connections, when that is beyond its fair share (the cap
// divided by the addresses holding connections, the newcomer's included): its oldest
// connection is shut down, and its owner closes it as though the peer had.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform::web {

class ConnectionLimits {
    struct State;

  public:
    // An address key of "" (a trusted proxy, which carries many clients) has no cap of its own
    // and never makes room.
    ConnectionLimits(size_t per_address, size_t in_all);

    // A connection's place, held for as long as the socket is open. A socket may be closed
    // before its place is let go (a timeout closes it); the peer of the descriptor is checked
    // before it is shut down, so that a descriptor number taken by a newer socket is left alone.
    class Hold {
      public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        friend class ConnectionLimits;
        friend struct State;
        Hold() = default;
        std::shared_ptr<State> state_;
        std::string address_;
        int fd_ = -1;  // -1 once shut down or let go
        std::string peer_;  // the socket's peer as the system gives it (getpeername)
        std::list<Hold*>::iterator place_;
    };

    // A place for the connection of `fd` from `address`; nullptr when it is refused (the
    // caller closes the socket at once).
    std::unique_ptr<Hold> Admit(const std::string& address, int fd);
    size_t Count() const;
    size_t CountOf(const std::string& address) const;
    size_t Refused() const;
    size_t InAll() const { return in_all_; }

  private:
    const size_t per_address_;
    const size_t in_all_;
    std::shared_ptr<State> state_;
};

// Connections that fit the open-file limit in force: the soft limit less `reserve`, and at most
// `cap` when it is not 0.
size_t ConnectionBudget(size_t reserve, size_t cap);

}  // namespace platform::web
