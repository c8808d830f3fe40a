/*
 * Loads every file under a root into memory once, with its content hash, modification date and
 * compressed forms, and answers requests from that map. The constructor walks the tree and takes
 * brotli and gzip bytes from siblings that decompress to the same data, or compresses the data
 * itself. Answer picks the coding from Accept-Encoding and tags it with an ETag of version and
 * coding. It caches for a year only when the query's v equals the version, and answers 304 when
 * the validators name the content. ShellAssets builds the page head's versioned links from the
 * loaded files.
 */
#include "platform/web/http/static_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include <boost/beast/core/string.hpp>
#include <nlohmann/json.hpp>

#include "platform/web/http/encoding.h"
#include "platform/web/page/html.h"
#include "platform/web/http/http_server.h"

namespace platform::web {

namespace fs = std::filesystem;

namespace {

// Sent only when the request's v parameter equals the file's current version; any other URL gets
// no-cache, so the browser revalidates with the ETag or Last-Modified each time.
constexpr const char* kImmutable = "public, max-age=31536000, immutable";
constexpr const char* kRevalidate = "no-cache";

// A compressed form is kept only when it saves at least this share of the bytes (fonts and
// pictures are compressed already).
constexpr double kWorthwhileRatio = 0.9;

std::optional<std::string> ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream data;
    data << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(data).str();
}

}  // namespace

std::string ContentVersion(std::string_view data) {  // FNV-1a, 64 bits
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : data) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    // Prints the 64-bit hash as 16 lowercase hex digits, most significant first with leading zeros
    // kept; empty data leaves the offset basis, giving cbf29ce484222325.
    static const char* digits = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<size_t>(i)] = digits[h & 15];
    return out;
}

namespace {

// Formats t in UTC in the fixed HTTP date form; for example t = 0 gives "Thu, 01 Jan 1970 00:00:00
// GMT".
std::string HttpDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

// Accepts only that exact form with nothing after it; timegm reads the fields as UTC, so a string
// made by HttpDate parses back to the same second.
std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    std::tm tm{};
    std::string s(text);
    const char* end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end || *end != '\0') return std::nullopt;
    return timegm(&tm);
}

// The sibling the build wrote (NAME.br / NAME.gz) when it holds exactly the data, else the data
// compressed here.
template <class Compress, class Decompress>
std::string Prepared(const fs::path& sibling, std::string_view data, Compress compress,
                     Decompress decompress) {
    // A sibling counts only when it decompresses to exactly these bytes, so a stale .br or .gz
    // from older content is ignored and the data compressed afresh.
    if (auto stored = ReadWhole(sibling)) {
        auto restored = decompress(*stored);
        if (restored && *restored == data) return *stored;
    }
    return compress(data);
}

// An empty form always fails; otherwise it must be at most 90% of the original, e.g. for 1000
// bytes a 900-byte form is kept and a 901-byte one dropped.
bool Worthwhile(const std::string& compressed, const std::string& identity) {
    return !compressed.empty() && static_cast<double>(compressed.size()) <=
                                      kWorthwhileRatio * static_cast<double>(identity.size());
}

// A .br or .gz is a sibling only when the same name without that extension is a regular file, so a
// lone archive such as notes.gz is still served.
bool IsSibling(const fs::path& path) {
    auto ext = path.extension();
    if (ext != ".br" && ext != ".gz") return false;
    std::error_code ec;
    return fs::is_regular_file(fs::path(path).replace_extension(), ec);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Calls f(item) for each comma-separated item of a header, blanks trimmed.
template <class F>
void ForEachItem(std::string_view header, F f) {
    while (!header.empty()) {
        size_t comma = header.find(',');
        std::string_view item = Trim(header.substr(0, comma));
        if (!item.empty()) f(item);
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
}

// The version named by a "v" parameter of the query, empty when none.
std::string_view QueryVersion(std::string_view query) {
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view param = query.substr(0, amp);
        // The first parameter starting with exactly "v=" wins: "a=1&v=abc&v=def" gives "abc",
        // while "xv=1" names no version.
        if (param.substr(0, 2) == "v=") return param.substr(2);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

std::string ETagOf(const StaticFiles::File& file, std::string_view encoding) {
    // Each form gets its own tag: for version 0123456789abcdef, identity is "0123456789abcdef",
    // gzip "0123456789abcdef-gz" and brotli "0123456789abcdef-br".
    if (encoding.empty()) return "\"" + file.version + "\"";
    return "\"" + file.version + "-" + std::string(encoding == "gzip" ? "gz" : encoding) + "\"";
}

// Whether an If-None-Match header names the file's content, in any of its forms.
bool NamesCurrentContent(std::string_view if_none_match, const StaticFiles::File& file) {
    bool match = false;
    ForEachItem(if_none_match, [&](std::string_view tag) {
        if (tag == "*") match = true;
        if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
        if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"') return;
        tag = tag.substr(1, tag.size() - 2);
        // A weak prefix is dropped and only the part before the first dash is compared, so a tag
        // for any coding of the same content counts as a match.
        size_t dash = tag.find('-');
        if (tag.substr(0, dash) == file.version) match = true;
    });
    return match;
}

}  // namespace

bool IsCompressible(std::string_view type) {
    // Prefix tests cover parameters and subtypes, such as "text/html; charset=utf-8" or
    // "image/svg+xml"; the icon and TrueType types must match exactly.
    return type.starts_with("text/") || type.starts_with("application/json") ||
           type.starts_with("image/svg") || type == "image/x-icon" || type == "font/ttf";
}

std::string_view ChooseEncoding(std::string_view accept_encoding, bool have_brotli,
                                bool have_gzip) {
    // q=0 refuses a coding; "*" stands for every coding not named.
    std::optional<bool> brotli, gzip, any;
    ForEachItem(accept_encoding, [&](std::string_view item) {
        std::string_view coding = Trim(item.substr(0, item.find(';')));
        bool refused = false;
        if (size_t semi = item.find(';'); semi != std::string_view::npos) {
            std::string_view param = Trim(item.substr(semi + 1));
            if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
                std::string_view q = Trim(param.substr(2));
                // Only the first parameter is read, and a q made only of '0' and '.' refuses: "0",
                // "0.0" and "0.000" refuse, "0.5" accepts.
                refused = !q.empty() && q.find_first_not_of("0.") == std::string_view::npos;
            }
        }
        if (boost::beast::iequals(coding, "br"))
            brotli = !refused;
        else if (boost::beast::iequals(coding, "gzip") || boost::beast::iequals(coding, "x-gzip"))
            gzip = !refused;
        else if (coding == "*")
            any = !refused;
    });
    // A coding named outright decides, else "*" does, else it is not taken; e.g. "br;q=0, *" with
    // both forms yields "gzip", as brotli is refused and gzip falls to "*".
    if (have_brotli && brotli.value_or(any.value_or(false))) return "br";
    if (have_gzip && gzip.value_or(any.value_or(false))) return "gzip";
    return "";
}

StaticFiles::StaticFiles(const fs::path& root, const fs::path& skip) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(root, ec);
    // A root that cannot be resolved or is not a directory leaves the set empty instead of
    // throwing.
    if (ec || !fs::is_directory(base, ec)) return;
    const fs::path skipped = skip.empty() ? fs::path() : fs::weakly_canonical(skip, ec);
    auto options = fs::directory_options::skip_permission_denied;
    for (auto it = fs::recursive_directory_iterator(base, options, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (!name.empty() && name[0] == '.') {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!skipped.empty() && fs::weakly_canonical(path, ec) == skipped) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec) || IsSibling(path)) continue;
        // A link leading out of the root is not served.
        const fs::path target = fs::weakly_canonical(path, ec);
        // Compared component by component: with base /srv/www, a target /srv/www2/x mismatches at
        // "www2", which a plain string prefix test would accept.
        auto [r, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
        if (ec || r != base.end()) continue;
        auto data = ReadWhole(path);
        struct stat st {};
        if (!data || ::stat(path.c_str(), &st) != 0) continue;

        File file;
        file.type = ContentTypeFor(path.string());
        file.version = ContentVersion(*data);
        file.last_modified = HttpDate(st.st_mtime);
        if (IsCompressible(file.type)) {
            file.brotli =
                Prepared(fs::path(path) += ".br", *data, BrotliCompress, BrotliDecompress);
            file.gzip = Prepared(fs::path(path) += ".gz", *data, GzipCompress, GzipDecompress);
        }
        file.identity = std::move(*data);
        if (!Worthwhile(file.brotli, file.identity)) file.brotli.clear();
        if (!Worthwhile(file.gzip, file.identity)) file.gzip.clear();
        // Keyed by the path relative to the root with '/' separators, the form Find and
        // Request::rel take.
        files_.emplace(fs::relative(path, base).generic_string(), std::move(file));
    }
}

const StaticFiles::File* StaticFiles::Find(std::string_view rel) const {
    auto it = files_.find(rel);
    return it == files_.end() ? nullptr : &it->second;
}

std::string StaticFiles::VersionedUrl(std::string_view rel) const {
    const File* file = Find(rel);
    std::string url = "/" + std::string(rel);
    if (file) url += "?v=" + file->version;
    return url;
}

StaticFiles::Reply StaticFiles::Answer(const Request& request) const {
    Reply reply;
    const File* file = Find(request.rel);
    if (!file) return reply;
    reply.type = file->type;
    // Set whenever a compressed form exists, even when this client gets the plain bytes, because
    // another Accept-Encoding would get a different body.
    reply.vary = !file->brotli.empty() || !file->gzip.empty();
    reply.content_encoding =
        ChooseEncoding(request.accept_encoding, !file->brotli.empty(), !file->gzip.empty());
    reply.etag = ETagOf(*file, reply.content_encoding);
    reply.last_modified = file->last_modified;
    if (QueryVersion(request.query) == file->version)
        reply.cache_control = kImmutable;
    else
        reply.cache_control = kRevalidate;

    bool unchanged = false;
    // If-None-Match, when present, decides alone; If-Modified-Since is read only without it, and
    // an unparsable date there gives a full answer.
    if (!request.if_none_match.empty()) {
        unchanged = NamesCurrentContent(request.if_none_match, *file);
    } else if (!request.if_modified_since.empty()) {
        auto since = ParseHttpDate(request.if_modified_since);
        auto modified = ParseHttpDate(file->last_modified);
        unchanged = since && modified && *modified <= *since;
    }
    if (unchanged) {
        reply.status = 304;
        return reply;
    }
    reply.status = 200;
    reply.body = reply.content_encoding == "br"     ? file->brotli
                 : reply.content_encoding == "gzip" ? file->gzip
                                                    : file->identity;
    return reply;
}

std::string ShellAssets(const StaticFiles& files) {
    static constexpr std::string_view kStyles[] = {
        "vendor/css/bootstrap.min.css", "vendor/css/all.min.css", "vendor/css/v4-shims.min.css",
        "css/webform.css"};
    static constexpr std::string_view kScripts[] = {
        "vendor/js/bootstrap.bundle.min.js", "vendor/js/idiomorph.min.js", "js/webform.js",
        // small; loads the chart library only where a page shows charts
        "js/charts.js"};
    std::string out;
    // The icon is linked only when present; the listed style sheets and scripts are linked even
    // when missing, then without a version.
    if (files.Find("favicon.ico"))
        out += "<link rel=\"icon\" href=\"" + EscapeHtml(files.VersionedUrl("favicon.ico")) + "\">";
    for (auto rel : kStyles)
        out += "<link rel=\"stylesheet\" href=\"" + EscapeHtml(files.VersionedUrl(rel)) + "\">";
    for (auto rel : kScripts)
        out += "<script src=\"" + EscapeHtml(files.VersionedUrl(rel)) + "\" defer></script>";
    nlohmann::json others = nlohmann::json::object();
    for (const auto& [rel, file] : files.Files()) {
        // Every other .js file under the root, vendor scripts included, goes into the map keyed by
        // its absolute path.
        if (!rel.ends_with(".js") ||
            std::find(std::begin(kScripts), std::end(kScripts), rel) != std::end(kScripts))
            continue;
        others["/" + rel] = files.VersionedUrl(rel);
    }
    std::string map = others.dump();
    // Turns each "</" into "<\/", which JSON reads as the same text, so no path can close the
    // script element early.
    for (size_t at = map.find("</"); at != std::string::npos; at = map.find("</", at))
        map.replace(at, 2, "<\\/");
    out += "<script type=\"application/json\" id=\"wf-assets\">" + map + "</script>";
    return out;
}

}  // namespace platform::web
