/*
 * Keeps the session's dialogs in opening order, each with an id from a counter starting at 1 that
 * is never reused. Closing only flags a dialog; removing erases it.
 */
#include "platform/web/page/dialogs.h"

#include <algorithm>

namespace platform::web {

Dialog SessionDialogs::Open(const std::string& text, bool use_toast, int timer_ms, DlgType kind,
                            ToastPosition position) {
    Dialog d;
    d.id = next_dialog_++;
    d.text = text;
    d.kind = kind;
    d.toast = use_toast;
    d.position = position;
    // Only toasts keep a timer; a negative timer becomes 0.
    d.timer_ms = use_toast ? std::max(timer_ms, 0) : 0;
    dialogs_.push_back(d);
    return d;
}

bool SessionDialogs::Closed(uint64_t id) const {
    for (const auto& x : dialogs_)
        if (x.id == id) return x.closed;
    // An unknown id, such as one already removed, counts as closed.
    return true;
}

void SessionDialogs::Close(uint64_t id) {
    for (auto& d : dialogs_)
        if (d.id == id) d.closed = true;
}

void SessionDialogs::Remove(uint64_t id) {
    std::erase_if(dialogs_, [&](const Dialog& x) { return x.id == id; });
}

}  // namespace platform::web
