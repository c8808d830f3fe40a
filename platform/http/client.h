#pragma once
// Small HTTP(S) client over libcurl: GET with headers, Basic authentication,
// redirects on or off, time-outs, an extra CA file. One Client per request or per
// thread; a Client is not shared between threads.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
    long status = 0;
    std::string statusLine;  // "HTTP/1.1 200 OK" of the final response
    Headers headers;         // of the final response, in arrival order
    std::string body;        // raw bytes

    // First header of that name (case-insensitive); empty when absent.
    std::string Header(const std::string& name) const;
    // The body as UTF-8 text: converted from ISO-8859-1 / Windows-1252 when the reply
    // declares it (or declares no charset and is not valid UTF-8).
    std::string Text() const;
};

// A request that got no usable reply (connection, TLS, time-out), or whose status lies
// outside 200..299 when the client treats that as an error. what() is the client's
// error text, e.g. "HTTP/1.1 404 Not Found" or "Couldn't connect to server".
class HttpError : public std::runtime_error {
  public:
    HttpError(const std::string& message, long status, bool requestSent = false)
        : std::runtime_error(message), status_(status), requestSent_(requestSent || status != 0) {}
    long Status() const { return status_; }  // 0 when no reply came
    // Whether any byte of the request left this side: when it did and no reply came
    // (time-out, connection lost), the server may have acted on it.
    bool RequestSent() const { return requestSent_; }

  private:
    long status_;
    bool requestSent_;
};

struct Options {
    std::string accept;       // empty: no Accept header
    std::string userAgent;    // empty: no User-Agent header
    std::string contentType;  // empty: no Content-Type header
    bool followRedirects = false;
    long connectTimeoutMs = 10000;  // 0: libcurl's default
    long timeoutMs = 60000;         // whole request; 0: none
    std::string caFile;             // CA bundle trusted instead of the system store; empty: system
    bool errorOnStatus = true;      // a status outside 200..299 raises HttpError
};

class Client {
  public:
    Options& Settings() { return options_; }
    const Options& Settings() const { return options_; }

    // Basic credentials sent with every request, the first one included.
    void SetBasicAuth(std::string user, std::string password);
    void ClearBasicAuth();

    // Request headers of the caller, sent after the standard ones in this order.
    void ClearCustomHeaders() { custom_.clear(); }
    void AddCustomHeader(std::string name, std::string value);
    const Headers& CustomHeaders() const { return custom_; }

    // Sends one GET. Throws HttpError as described above.
    Response Get(const std::string& url) const;

  private:
    Options options_;
    Headers custom_;
    bool basic_ = false;
    std::string user_, password_;
};

// Percent-encodes everything but unreserved characters (for a path segment).
std::string EscapePathSegment(const std::string& text);

}  // namespace platform::http
