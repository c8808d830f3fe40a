#pragma once
// The attachment pool's limit for one test, back to the default afterwards.
#include <cstddef>

#include "platform/db/attachment_pool.h"

namespace portal_test {

struct PoolLimit {
    explicit PoolLimit(size_t n) {
        platform::db::AttachmentPool::Instance().SetLimit(n);
        platform::db::AttachmentPool::Instance().ResetPeak();
    }
    ~PoolLimit() { platform::db::AttachmentPool::Instance().SetLimit(0); }
    PoolLimit(const PoolLimit&) = delete;
    PoolLimit& operator=(const PoolLimit&) = delete;
};

}  // namespace portal_test
