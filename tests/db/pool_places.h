#pragma once
// The attachment pool's places in tests: its limit for one test, and a plain thread that
// takes the only place under a limit of 1 until it lets go.
#include <chrono>
#include <cstddef>
#include <future>
#include <string>
#include <thread>

#include "platform/db/attachment_pool.h"
#include "platform/db/errors.h"

namespace portal_test {

// The pool's limit for one test, back to the default afterwards.
struct PoolLimit {
    explicit PoolLimit(size_t n) {
        platform::db::AttachmentPool::Instance().SetLimit(n);
        platform::db::AttachmentPool::Instance().ResetPeak();
    }
    ~PoolLimit() { platform::db::AttachmentPool::Instance().SetLimit(0); }
    PoolLimit(const PoolLimit&) = delete;
    PoolLimit& operator=(const PoolLimit&) = delete;
};

// Takes the only place under a limit of 1 (from a plain thread) until LetGo. `db_path`: the
// connection string whose idle attachments must have made room first.
class PlaceHolder {
  public:
    explicit PlaceHolder(const std::string& db_path) {
        using platform::db::AttachmentPool;
        std::shared_future<void> open = gate_.get_future().share();
        done_ = std::async(std::launch::async, [open] {
            try {
                AttachmentPool::Instance().AcquireNew(
                    platform::db::AttachmentKey{"holder", {}}, [&]() -> Firebird::IAttachment* {
                        open.wait();
                        throw platform::db::DbError("the holder lets go");
                    });
            } catch (const platform::db::DbError&) {
            }
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        AttachmentPool& pool = AttachmentPool::Instance();
        while (!(holding_ = pool.OpenCount() == 1 && pool.IdleCount(db_path) == 0 &&
                            pool.Waiting() == 0) &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~PlaceHolder() { LetGo(); }
    PlaceHolder(const PlaceHolder&) = delete;
    PlaceHolder& operator=(const PlaceHolder&) = delete;
    bool Holding() const { return holding_; }
    void LetGo() {
        if (let_go_) return;
        let_go_ = true;
        gate_.set_value();
        done_.get();
    }

  private:
    std::promise<void> gate_;
    std::future<void> done_;
    bool holding_ = false;
    bool let_go_ = false;
};

}  // namespace portal_test
