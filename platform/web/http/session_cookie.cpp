/*
 * Finds the session id in a Cookie header by scanning its semicolon-separated pairs for the first
 * one named by kSessionCookie, and builds the Set-Cookie value that hands an id back.
 */
#include "platform/web/http/session_cookie.h"

#include <cctype>

namespace platform::web {

std::string SessionIdFromCookie(std::string_view header) {
    std::string name = std::string(kSessionCookie) + "=";
    size_t pos = 0;
    while (pos < header.size()) {
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == ';')) ++pos;
        size_t end = header.find(';', pos);
        if (end == std::string_view::npos) end = header.size();
        std::string_view pair = header.substr(pos, end - pos);
        if (pair.substr(0, name.size()) == name) {
            std::string_view value = pair.substr(name.size());
            // The first pair with the name decides: an id that is not exactly 32 lowercase hex
            // digits gives empty, and a later pair with the same name is never tried.
            if (value.size() != 32) return "";
            for (char c : value)
                if (!std::isxdigit(static_cast<unsigned char>(c)) ||
                    std::isupper(static_cast<unsigned char>(c)))
                    return "";
            return std::string(value);
        }
        pos = end;
    }
    return "";
}

std::string SessionCookie(const std::string& id, bool https) {
    return std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict" +
           (https ? "; Secure" : "");
}

}  // namespace platform::web
