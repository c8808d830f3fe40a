/*
 * Counts open connections per address key and in all under one mutex, each Hold tracked by its
 * place in its address's list, oldest first. Eviction and Hold's destructor both go through
 * Forget, guarded by held_, so each place is removed once. Holds share State by shared_ptr, so
 * they can outlive the limits object.
 */
#include "platform/web/http/connection_limits.h"

#include <sys/resource.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace platform::web {

struct ConnectionLimits::State {
    mutable std::mutex mu;
    // Oldest first.
    std::unordered_map<std::string, std::list<Hold*>> by_address;
    size_t count = 0;
    size_t refused = 0;

    void Forget(Hold& hold) {
        auto it = by_address.find(hold.address_);
        // place_ erases the hold in constant time, and an address left with none is removed, so
        // by_address.size() counts only addresses holding connections.
        it->second.erase(hold.place_);
        if (it->second.empty()) by_address.erase(it);
        --count;
    }
};

ConnectionLimits::ConnectionLimits(size_t per_address, size_t in_all)
    : per_address_(std::max<size_t>(per_address, 1)),
      in_all_(std::max<size_t>(in_all, 1)),
      state_(std::make_shared<State>()) {}

ConnectionLimits::Hold::~Hold() {
    std::lock_guard lock(state_->mu);
    // An evicted hold was already forgotten; held_ false stops a second erase.
    if (held_) state_->Forget(*this);
}

void ConnectionLimits::Hold::OnEvicted(std::function<void()> shut_down) {
    {
        std::lock_guard lock(state_->mu);
        if (held_) {
            shut_down_ = std::move(shut_down);
            return;
        }
    }
    // When the place already went to a newcomer, the new owner's shut-down runs at once, outside
    // the lock.
    if (shut_down) shut_down();
}

std::unique_ptr<ConnectionLimits::Hold> ConnectionLimits::Admit(const std::string& address) {
    State& s = *state_;
    std::lock_guard lock(s.mu);
    auto mine = s.by_address.find(address);
    const size_t my_count = mine == s.by_address.end() ? 0 : mine->second.size();
    bool admitted = address.empty() || my_count < per_address_;
    if (admitted && s.count >= in_all_) {
        // Fair share: the connections in all divided by the addresses holding some, the
        // newcomer's included.
        const size_t addresses = s.by_address.size() + (my_count == 0 ? 1 : 0);
        // Example: with a cap of 10, three addresses holding connections and one new, the fair
        // share is 2, so an address holding 5 gives up its oldest.
        const size_t fair_share = in_all_ / addresses;
        auto most = s.by_address.end();
        for (auto it = s.by_address.begin(); it != s.by_address.end(); ++it)
            if (!it->first.empty() &&
                (most == s.by_address.end() || it->second.size() > most->second.size()))
                most = it;
        // The newcomer's own address never makes room for itself, the empty key is skipped, and a
        // tie for most keeps the first one met in the map's order.
        admitted = most != s.by_address.end() && most->first != address &&
                   most->second.size() > fair_share;
        if (admitted) {
            Hold& oldest = *most->second.front();
            s.Forget(oldest);
            oldest.held_ = false;
            if (oldest.shut_down_) oldest.shut_down_();
        }
    }
    if (!admitted) {
        ++s.refused;
        return nullptr;
    }
    std::unique_ptr<Hold> hold(new Hold);
    hold->state_ = state_;
    hold->address_ = address;
    auto& order = s.by_address[address];
    hold->place_ = order.insert(order.end(), hold.get());
    ++s.count;
    return hold;
}

size_t ConnectionLimits::Count() const {
    std::lock_guard lock(state_->mu);
    return state_->count;
}

size_t ConnectionLimits::Refused() const {
    std::lock_guard lock(state_->mu);
    return state_->refused;
}

size_t ConnectionBudget(size_t reserve, size_t cap) {
    rlimit limit{};
    size_t budget = cap ? cap : SIZE_MAX;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const size_t files = static_cast<size_t>(limit.rlim_cur);
        // A small limit keeps at least half of it for connections.
        budget = std::min(budget, files > 2 * reserve ? files - reserve : files / 2);
    }
    return std::max<size_t>(budget, 1);
}

}  // namespace platform::web
