#include "platform/db/fb_client.h"

namespace platform::db {

using namespace Firebird;

namespace fb {

IMaster* Master() {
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

void Raise(const FbException& e) {
    const intptr_t* v = e.getStatus()->getErrors();
    int64_t code = (v && v[0] == isc_arg_gds) ? v[1] : 0;
    throw DbError(FormatStatus(e.getStatus()), code);
}

}  // namespace fb

}  // namespace platform::db
