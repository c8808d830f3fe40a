#pragma once
// Errors of the dataset layer. Database failures carry Firebird's own message
// (its formatted status vector) as what().
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform::db {

class DbError : public std::runtime_error {
  public:
    explicit DbError(const std::string& message, int64_t gds_code = 0)
        : std::runtime_error(message), gds_code_(gds_code) {}
    // First Firebird error code of the status vector (isc_...), 0 for errors of this layer.
    int64_t GdsCode() const { return gds_code_; }
    // A write lost to a concurrent transaction (update conflict, deadlock, lock time-out, or
    // a key another transaction inserted): the same work may succeed in a new transaction.
    bool ConcurrentTransactionWon() const;

  private:
    int64_t gds_code_;
};

}  // namespace platform::db
