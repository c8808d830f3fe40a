/*
 * Sends single HTTP(S) GET requests through libcurl and returns a Response. Client holds the
 * settings, custom headers and Basic credentials, and each Get builds a fresh easy handle from
 * them, so Get stores nothing in the Client. During the transfer OnHeader and OnBody write into
 * the Response, and across redirects only the final response's headers are kept. Transport
 * failures become HttpError, and so do statuses outside 200..299 when errorOnStatus is set.
 * Response::Header and Text then read the headers and turn the body into UTF-8.
 */
#include "platform/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/threads/blocking_call.h"

namespace platform::http {

namespace {

void GlobalInit() {
    // call_once runs the global initialisation once, even when several threads make their first
    // request at the same time.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Returning fewer bytes than were handed in would make libcurl abort the transfer, so the full
// count is returned.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    static_cast<Response*>(user)->body.append(data, size * count);
    return size * count;
}

// Header lines of every response arrive here; a status line starts a new response
// (redirects, "100 Continue"), so only the final response's headers remain.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Response*>(user);
    std::string line(data, size * count);
    // Trimming drops the CRLF. The empty line that ends a header block then has no colon and is
    // ignored.
    line = Trim(line);
    if (line.rfind("HTTP/", 0) == 0) {
        r->statusLine = line;
        r->headers.clear();
    } else if (size_t colon = line.find(':'); colon != std::string::npos) {
        r->headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return size * count;
}

bool IsValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The length comes from the lead byte: 0xxxxxxx is 1 byte, 110xxxxx is 2, 1110xxxx is 3
        // and 11110xxx is 4. Any other lead byte is invalid, including a stray continuation byte.
        // Example: 0xC3 >> 5 is 6, so the sequence is 2 bytes.
        int len = c < 0x80           ? 1
                  : (c >> 5) == 0x6  ? 2
                  : (c >> 4) == 0xE  ? 3
                  : (c >> 3) == 0x1E ? 4
                                     : 0;
        // A sequence cut off by the end of the string fails here. The loop below then requires
        // each following byte to be 10xxxxxx.
        if (len == 0 || i + len > s.size()) return false;
        for (int k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Each byte is taken as the code point of the same value, and bytes from 0x80 up become two UTF-8
// bytes. Example: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
std::string Latin1ToUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string Response::Header(const std::string& name) const {
    // Linear scan. When a name appears more than once, the first one in arrival order wins.
    for (const auto& [k, v] : headers)
        if (EqualsNoCase(k, name)) return v;
    return {};
}

std::string Response::Text() const {
    std::string type = Header("Content-Type");
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t cs = type.find("charset=");
    // Everything after "charset=" is taken, trimmed and stripped of quotes. Example: Text/HTML;
    // Charset="ISO-8859-1" is lowercased first and gives iso-8859-1.
    std::string charset = cs == std::string::npos ? "" : Trim(type.substr(cs + 8));
    charset.erase(std::remove(charset.begin(), charset.end(), '"'), charset.end());
    bool latin = charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252" ||
                 charset == "cp1252";
    // Any other declared charset returns the bytes unchanged. With no charset declared, a body
    // that is valid UTF-8 is kept as it is.
    if (latin || (charset.empty() && !IsValidUtf8(body))) return Latin1ToUtf8(body);
    return body;
}

void Client::SetBasicAuth(std::string user, std::string password) {
    basic_ = true;
    user_ = std::move(user);
    password_ = std::move(password);
}

void Client::ClearBasicAuth() {
    basic_ = false;
    user_.clear();
    password_.clear();
}

void Client::AddCustomHeader(std::string name, std::string value) {
    custom_.emplace_back(std::move(name), std::move(value));
}

Response Client::Get(const std::string& url) const {
    GlobalInit();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw HttpError("Could not create the HTTP client", 0);
    CURL* c = curl.get();
    Response response;
    // libcurl writes its failure text here, so the buffer must outlive curl_easy_perform.
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals, which it would otherwise do for time-outs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &response);
    // Only http and https are allowed, for the first URL and for every redirect target.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, options_.followRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 15L);
    // A time-out of 0 leaves libcurl's own default in place.
    if (options_.connectTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
    if (options_.timeoutMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options_.timeoutMs);
    if (!options_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.caFile.c_str());
    if (!options_.userAgent.empty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, options_.userAgent.c_str());
    if (basic_) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(c, CURLOPT_USERNAME, user_.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
    }

    // The list must stay alive until the transfer is done, so it lives to the end of Get.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto add = [&headers](const std::string& line) {
        // A CR or LF would split one entry into several header lines, so it is rejected.
        if (line.find_first_of("\r\n") != std::string::npos)
            throw HttpError("Line break in a request header", 0);
        curl_slist* head = curl_slist_append(headers.get(), line.c_str());
        if (!head) throw HttpError("Out of memory", 0);
        // curl_slist_append returns the head of the grown list, which is the old head when a list
        // already existed. Releasing first keeps reset from freeing the list it is about to take
        // back.
        headers.release();
        headers.reset(head);
    };
    // "Accept:" with no value makes libcurl drop its default Accept header.
    add(options_.accept.empty() ? "Accept:" : "Accept: " + options_.accept);
    if (!options_.contentType.empty()) add("Content-Type: " + options_.contentType);
    for (const auto& [name, value] : custom_) {
        // An empty value would tell libcurl to remove the header; "name;" sends it empty.
        add(value.empty() ? name + ";" : name + ": " + value);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CURLcode rc;
    {
        threads::BlockingCall waiting_for_the_service;
        rc = curl_easy_perform(c);
    }
    if (rc != CURLE_OK) {
        // The error buffer holds the detailed text. curl_easy_strerror is the generic fallback
        // when the buffer stayed empty.
        std::string text = errorText[0] ? errorText : curl_easy_strerror(rc);
        long sent = 0;
        // If any request bytes went out, the error is marked as one the server may have acted on
        // (RequestSent).
        curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &sent);
        throw HttpError(text, 0, sent > 0);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    if (options_.errorOnStatus && (response.status < 200 || response.status > 299)) {
        // Example: a 404 throws "HTTP/1.1 404 Not Found" with Status() 404. A non-zero status also
        // makes RequestSent() true.
        std::string line = response.statusLine.empty()
                               ? "HTTP status " + std::to_string(response.status)
                               : response.statusLine;
        throw HttpError(line, response.status);
    }
    return response;
}

// Each byte that std::isalnum rejects and that is not one of -._~ becomes %XX in upper-case hex,
// so a multi-byte UTF-8 character becomes several escapes. Example: "a b/c" gives "a%20b%2Fc".
std::string EscapePathSegment(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : text) {
        if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += kHex[ch >> 4];
            out += kHex[ch & 0xF];
        }
    }
    return out;
}

}  // namespace platform::http
