#pragma once
// Rendering of a session's whole state: page, popups, dialogs and toasts.
#include <string>

#include "platform/web/page/control.h"

namespace platform::web {

class Session;

std::string RenderSession(Session& session, RenderContext& ctx);

}  // namespace platform::web
