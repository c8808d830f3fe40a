#pragma once
// The session's open message dialogs and toasts, each until the user (or a toast's timer) closes
// it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/web/page/messages.h"

namespace platform::web {

struct Dialog {
    uint64_t id = 0;
    std::string text;
    DlgType kind = mtInformation;
    bool toast = false;
    ToastPosition position = ToastTopRight;
    int timer_ms = 0;
    bool closed = false;
};

class SessionDialogs {
  public:
    // Opens a dialog (a toast when use_toast) and returns it.
    Dialog Open(const std::string& text, bool use_toast, int timer_ms, DlgType kind,
                ToastPosition position);
    // Whether the user closed it (true too when it is gone).
    bool Closed(uint64_t id) const;
    void Close(uint64_t id);
    void Remove(uint64_t id);
    void Clear() { dialogs_.clear(); }
    const std::vector<Dialog>& All() const { return dialogs_; }

  private:
    std::vector<Dialog> dialogs_;
    uint64_t next_dialog_ = 1;
};

}  // namespace platform::web
