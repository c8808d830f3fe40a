#pragma once
// The messages a browser page sends over its WebSocket, as JSON objects:
//   {"t":"hello","seq":0,"edits":true,"keep":3}        page (re)connected: send the whole page;
//                                                      edits: later updates may carry edits of
//                                                      the last HTML sent (platform/web/page/page_diff.h);
//                                                      keep: the page keeps the last render of its
//                                                      3 most recent forms (page_sender.h)
//   {"t":"ev","seq":7,"k":"click","id":"frmX-btnOk","a":"","v":{"frmX-edName":"Ana"}}
// k is the event kind (click, change, dblclick, grid, tab, dlg, toast, popup, values), id the
// control, dialog or popup it is for, a its argument, v the values of the inputs changed since
// the last message.
#include <string>
#include <string_view>

#include "platform/web/session.h"

namespace platform::web {

struct ProtocolLimits {
    size_t max_id = 256;
    size_t max_keep = 16;
    size_t max_values = 1000;
};

// False (with a reason) for anything that is not a well-formed message within the limits.
bool ParseClientMessage(std::string_view text, ClientEvent& out, std::string& error,
                        const ProtocolLimits& limits = {});

}  // namespace platform::web
