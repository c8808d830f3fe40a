#pragma once
// Kinds and positions of the message dialogs and toasts.

namespace platform::web {

enum DlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum ToastPosition {
    ToastTopRight,
    ToastTopLeft,
    ToastTopCenter,
    ToastBottomRight,
    ToastBottomLeft,
    ToastBottomCenter,
};

}  // namespace platform::web
