#pragma once
// The server's replies on the page's WebSocket, as the load driver needs them:
//   {"t":"r","ack":7,"title":"...","html":"...","fx":[...]}
// ack is the last event the server has handled; title and html come only when the page changed
// (a reply without them is a bare acknowledgement).
#include <cstdint>
#include <string>
#include <string_view>

namespace bench::load {

struct Reply {
    std::string type;
    uint64_t ack = 0;
    bool has_ack = false;
    bool has_html = false;
    std::string title;
    std::string html;
};

// False for text that is not a JSON object. Streams through the text without building a
// document: only the top-level fields above are kept.
bool ParseReply(std::string_view text, Reply& out);

// One line on a reply for a run's diagnostics: its size, ack, title, the texts of its message
// boxes and toasts, how many inputs it marks invalid, its effects and the start of its HTML
// (or, when it is not a reply, the start of the text).
std::string DescribeReply(std::string_view text);

}  // namespace bench::load
