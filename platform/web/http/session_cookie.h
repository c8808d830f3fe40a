#pragma once
// The session cookie: the session id a request names, and the cookie that hands a page its id.
#include <string>
#include <string_view>

namespace platform::web {

inline constexpr const char* kSessionCookie = "wfsid";

// The session id of a Cookie header, empty when none is well formed.
std::string SessionIdFromCookie(std::string_view cookie_header);
// The Set-Cookie value of the session cookie; `Secure` when the user came over HTTPS (through a
// trusted proxy), so that the browser never sends it over plain HTTP.
std::string SessionCookie(const std::string& id, bool https);

}  // namespace platform::web
