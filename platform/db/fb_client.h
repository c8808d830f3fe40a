#pragma once
// Internal helpers over Firebird's object-oriented API: the master interface, a
// status that throws, and the conversion of Firebird errors into DbError.
#include <firebird/Interface.h>

#include <string>

#include "platform/db/errors.h"

namespace platform::db::fb {

Firebird::IMaster* Master();
Firebird::IUtil* Util();

// A throwing status for one group of calls; disposes the underlying status.
class Status : public Firebird::ThrowStatusWrapper {
  public:
    Status() : Firebird::ThrowStatusWrapper(Master()->getStatus()) {}
    ~Status() { dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
};

// Firebird's formatted message of a status vector.
std::string FormatStatus(Firebird::IStatus* status);
[[noreturn]] void Raise(const Firebird::FbException& e);

// Runs f(status); a Firebird error becomes a DbError with Firebird's message.
template <class F>
auto Call(F&& f) {
    Status status;
    try {
        return f(&status);
    } catch (const Firebird::FbException& e) {
        Raise(e);
    }
}

}  // namespace platform::db::fb
