#pragma once
// The session's armed timers: each fires, on the session's thread, the run armed last.
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace platform::web {

class Timer;

class SessionTimers {
  public:
    explicit SessionTimers(boost::asio::io_context& io);
    ~SessionTimers();
    SessionTimers(const SessionTimers&) = delete;
    SessionTimers& operator=(const SessionTimers&) = delete;

    // `fire` is called on an io thread when the timer's interval passed, with the timer's id and
    // the generation it was armed with; it queues the firing on the session's thread.
    using Fire = std::function<void(uint64_t timer_id, uint64_t generation)>;
    void Arm(Timer& timer, Fire fire);
    void Disarm(Timer& timer);
    // The timer to run for a firing; nullptr when it was disarmed or armed anew since.
    Timer* Due(uint64_t timer_id, uint64_t generation) const;
    // Cancels every timer (firings under way find them disarmed).
    void CancelAll();
    void Clear();

  private:
    struct Slot;
    boost::asio::io_context& io_;
    std::map<uint64_t, std::shared_ptr<Slot>> slots_;
};

}  // namespace platform::web
