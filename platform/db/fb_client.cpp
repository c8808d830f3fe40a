/*
 * Supplies the process-wide Firebird master and util interfaces and turns Firebird errors into
 * DbError. The first error code is kept so that callers can test ConcurrentTransactionWon.
 */
#include "platform/db/fb_client.h"

namespace platform::db {

using namespace Firebird;

namespace fb {

IMaster* Master() {
    // The interface is fetched once, on first use; C++ initialises a function-local static only
    // once, even with concurrent callers.
    static IMaster* master = fb_get_master_interface();
    return master;
}

IUtil* Util() {
    return Master()->getUtilInterface();
}

std::string FormatStatus(IStatus* status) {
    char buf[4096];
    Util()->formatStatus(buf, sizeof buf, status);
    return buf;
}

}  // namespace fb

bool DbError::ConcurrentTransactionWon() const {
    switch (gds_code_) {
        case isc_deadlock:
        case isc_update_conflict:
        case isc_lock_conflict:
        case isc_lock_timeout:
        case isc_unique_key_violation:
        case isc_no_dup:
            return true;
        default:
            return false;
    }
}

namespace fb {

void Raise(const FbException& e) {
    const intptr_t* v = e.getStatus()->getErrors();
    // A status vector that carries a Firebird error starts with isc_arg_gds followed by the code;
    // any other start records 0.
    int64_t code = (v && v[0] == isc_arg_gds) ? v[1] : 0;
    throw DbError(FormatStatus(e.getStatus()), code);
}

}  // namespace fb

}  // namespace platform::db
