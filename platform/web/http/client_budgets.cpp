/*
 * Tracks, per client address, queued outgoing bytes and a token budget for bytes read, with a
 * running total of queued bytes shared by all addresses. ClientBudgets hands out one shared
 * account per address and prunes idle ones.
 */
#include "platform/web/http/client_budgets.h"

#include <algorithm>

namespace platform::web {

void ByteRate::Refill(Clock::time_point now) {
    if (now > at_) {
        // Tokens grow by elapsed seconds times the rate, capped at burst; a clock that has not
        // advanced changes nothing.
        tokens_ = std::min(burst_, tokens_ + per_second_ *
                                                 std::chrono::duration<double>(now - at_).count());
        at_ = now;
    }
}

ByteRate::Clock::duration ByteRate::Take(size_t bytes, Clock::time_point now) {
    Refill(now);
    tokens_ -= static_cast<double>(bytes);
    if (tokens_ >= 0 || per_second_ <= 0) return Clock::duration::zero();
    // Tokens may go negative, and the debt divided by the rate is the wait: at 1000 bytes a second
    // with 500 tokens, taking 1500 leaves -1000, a one-second wait.
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(-tokens_ / per_second_));
}

bool ByteRate::Full(Clock::time_point now) {
    Refill(now);
    return tokens_ >= burst_;
}

std::shared_ptr<AddressAccount> ClientBudgets::Open(const std::string& address) {
    std::lock_guard lock(mu_);
    auto& account = accounts_[address];
    if (!account)
        account = std::make_shared<AddressAccount>(queued_, read_per_second_, read_burst_);
    std::shared_ptr<AddressAccount> out = account;
    // Accounts nobody holds are forgotten once their budget is whole again, checked whenever
    // the table has doubled since the last look.
    if (accounts_.size() >= prune_at_) {
        std::erase_if(accounts_, [](auto& entry) {
            // A use count of one means only the table holds the account.
            return entry.second.use_count() == 1 && entry.second->Idle();
        });
        prune_at_ = std::max<size_t>(1024, accounts_.size() * 2);
    }
    return out;
}

size_t ClientBudgets::Queued() const {
    return static_cast<size_t>(std::max<int64_t>(0, queued_.load(std::memory_order_relaxed)));
}

size_t ClientBudgets::Queued(const std::string& address) const {
    std::lock_guard lock(mu_);
    auto it = accounts_.find(address);
    return it == accounts_.end() ? 0 : it->second->Queued();
}

}  // namespace platform::web
