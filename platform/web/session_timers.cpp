/*
 * Keeps one Asio steady_timer per timer id, each on its own strand, with a generation count that
 * makes stale expiries harmless. Arm bumps the generation and gives it to the callback; Disarm and
 * CancelAll bump it again; Due answers only for the current generation and a set owner. The
 * callback runs on the io_context, and the session posts its work to the fiber, where Due is
 * checked.
 */
#include "platform/web/session_timers.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>

#include "platform/web/page/controls.h"

namespace platform::web {

struct SessionTimers::Slot {
    explicit Slot(boost::asio::io_context& io) : timer(boost::asio::make_strand(io)) {}
    boost::asio::steady_timer timer;
    Timer* owner = nullptr;
    uint64_t generation = 0;
};

SessionTimers::SessionTimers(boost::asio::io_context& io) : io_(io) {}

SessionTimers::~SessionTimers() = default;

void SessionTimers::Arm(Timer& timer, Fire fire) {
    auto& slot = slots_[timer.TimerId()];
    // A slot is made on first arm and reused afterward.
    if (!slot) slot = std::make_shared<Slot>(io_);
    slot->owner = &timer;
    uint64_t gen = ++slot->generation;
    uint64_t id = timer.TimerId();
    // An interval of zero or less waits 1 ms. expires_after also cancels a pending wait, whose
    // handler then sees an error.
    slot->timer.expires_after(std::chrono::milliseconds(std::max(timer.Interval(), 1)));
    slot->timer.async_wait([fire = std::move(fire), id, gen](const boost::system::error_code& ec) {
        // A cancelled wait ends with operation_aborted and fires nothing.
        if (ec) return;
        fire(id, gen);
    });
}

void SessionTimers::Disarm(Timer& timer) {
    auto it = slots_.find(timer.TimerId());
    if (it == slots_.end()) return;
    ++it->second->generation;
    it->second->timer.cancel();
    it->second->owner = nullptr;
}

Timer* SessionTimers::Due(uint64_t timer_id, uint64_t generation) const {
    auto it = slots_.find(timer_id);
    if (it == slots_.end() || it->second->generation != generation || !it->second->owner)
        return nullptr;
    return it->second->owner;
}

void SessionTimers::CancelAll() {
    for (auto& [id, slot] : slots_) {
        ++slot->generation;
        slot->timer.cancel();
    }
}

void SessionTimers::Clear() {
    slots_.clear();
}

}  // namespace platform::web
