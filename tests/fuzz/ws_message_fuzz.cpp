// libFuzzer target: the parser of the messages a browser page sends over its WebSocket must
// reject or accept any bytes without crashing, and what it accepts stays within its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/web/page/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::web::ClientEvent ev;
    std::string error;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (platform::web::ParseClientMessage(text, ev, error)) {
        if (ev.id.size() > 256 || ev.arg.size() > 256 || ev.values.size() > 1000) std::abort();
        for (const auto& [id, value] : ev.values)
            if (id.size() > 256) std::abort();
    }
    return 0;
}
