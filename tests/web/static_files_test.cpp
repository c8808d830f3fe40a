// Static files over loopback: the encoding a client accepts (and only it), the same bytes
// after decoding, validators with 304 answers, and immutable caching of versioned URLs.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/web/http/encoding.h"
#include "platform/web/http/static_files.h"
#include "tests/web/test_forms.h"
#include "tests/web/test_support.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace platform::web;

namespace {

// One HTTP reply. Header looks a name up exactly as the server spelled it and returns "" when it
// is missing, so comparing with "" tests for absence.
struct Answer {
    unsigned status = 0;
    std::string body;
    std::map<std::string, std::string> headers;
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// A style sheet large and repetitive enough for both codings to pay.
std::string StyleSheet() {
    // 400 rules such as ".c9 { margin: 2px; }" (9 % 7 = 2). Few distinct values repeat, so the
    // sheet compresses well.
    std::string css;
    for (int i = 0; i < 400; ++i)
        css += ".c" + std::to_string(i) + " { margin: " + std::to_string(i % 7) + "px; }\n";
    return css;
}

class StaticFilesTest : public ::testing::Test {
  protected:
    StaticFilesTest()
        : root(std::filesystem::temp_directory_path() / ("wf-static-" + RandomHex(4))) {
        std::filesystem::create_directories(root / "www/css");
        std::filesystem::create_directories(root / "www/vendor/js");
        std::ofstream(root / "www/css/webform.css") << css;  // a style sheet every page names
        std::ofstream(root / "www/vendor/js/lib.js") << "var lib = 1;";
        // Already compressed bytes (a font, a picture): sent as they are.
        std::string noise;
        // A fixed recurrence whose high byte gives 4000 bytes that look random, so compressing
        // them does not shrink them.
        uint32_t x = 12345;
        for (int i = 0; i < 4000; ++i)
            noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
        std::ofstream(root / "www/font.woff2", std::ios::binary) << noise;
        Start();
    }
    ~StaticFilesTest() override {
        // The server is stopped before its files are deleted.
        app.reset();
        std::filesystem::remove_all(root);
    }

    // Builds a new server on the same root. Tests call it again after writing files, because
    // versions, siblings and the icon are taken up when the server starts. The port may change, so
    // it is read again.
    void Start() {
        app.reset();
        ServerConfig c = webtest::LoopbackConfig(root);
        app = std::make_unique<Application>(c);
        app->SetPrimaryFormClass<testforms::TestForm>();
        app->Start();
        port = app->Port();
    }

    // One new connection per request, using HTTP/1.1.
    Answer Get(const std::string& target, const std::map<std::string, std::string>& headers = {},
               http::verb verb = http::verb::get) {
        net::io_context io;
        beast::tcp_stream s(io);
        s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        http::request<http::empty_body> req(verb, target, 11);
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        // Extra headers are set after Host, and a later name in the map replaces an earlier one.
        for (const auto& [name, value] : headers) req.set(name, value);
        http::write(s, req);
        beast::flat_buffer buf;
        http::response_parser<http::string_body> parser;
        // A HEAD reply can announce a Content-Length with no body, so the parser must not wait for
        // one.
        parser.skip(verb == http::verb::head);
        http::read(s, buf, parser);
        auto res = parser.release();
        Answer a;
        a.status = res.result_int();
        a.body = res.body();
        // Header names are stored as received, which Answer::Header relies on.
        for (const auto& field : res) a.headers[std::string(field.name_string())] = field.value();
        return a;
    }

    // The body as the client reads it after undoing its Content-Encoding.
    static std::string Decoded(const Answer& a) {
        const std::string coding = a.Header("Content-Encoding");
        if (coding == "br") return BrotliDecompress(a.body).value_or("<not brotli>");
        if (coding == "gzip") return GzipDecompress(a.body).value_or("<not gzip>");
        return a.body;
    }

    // Looks in the shell page at "/" for path followed by "?v=" and returns it up to the closing
    // quote, or "" if it is not there; for example "/css/webform.css?v=..." with its version.
    std::string VersionedUrlInShell(const std::string& path) {
        const std::string shell = Get("/").body;
        const size_t at = shell.find(path + "?v=");
        if (at == std::string::npos) return "";
        return shell.substr(at, shell.find('"', at) - at);
    }

    // Declared before root, so it is already built when the constructor's body writes it to disk.
    const std::string css = StyleSheet();
    std::filesystem::path root;
    std::unique_ptr<Application> app;
    uint16_t port = 0;
};

// Among the cases: q=0 rules a coding out, "*" accepts any coding, names are compared without
// regard to case, and br is chosen over gzip when both are allowed. deflate alone gets no coding.
TEST_F(StaticFilesTest, EachClientGetsAnEncodingItAcceptsAndTheSameContent) {
    struct Case {
        const char* accept_encoding;  // nullptr: no header
        const char* expected;         // Content-Encoding, "" for none
    } cases[] = {
        {nullptr, ""},
        {"identity", ""},
        {"gzip", "gzip"},
        {"br", "br"},
        {"gzip, deflate, br, zstd", "br"},  // Chromium's
        {"gzip, deflate", "gzip"},
        {"br;q=0, gzip", "gzip"},
        {"gzip;q=0", ""},
        {"br;q=0.0, gzip;q=0", ""},
        {"*", "br"},
        {"*, br;q=0", "gzip"},
        {"GZIP", "gzip"},
        {"deflate", ""},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> headers;
        if (c.accept_encoding) headers["Accept-Encoding"] = c.accept_encoding;
        const std::string label = c.accept_encoding ? c.accept_encoding : "(none)";
        // HEAD must carry the same headers as GET, with no body.
        for (auto verb : {http::verb::get, http::verb::head}) {
            Answer a = Get("/css/webform.css", headers, verb);
            ASSERT_EQ(a.status, 200u) << label;
            EXPECT_EQ(a.Header("Content-Encoding"), c.expected) << label;
            EXPECT_EQ(a.Header("Vary"), "Accept-Encoding") << label;
            EXPECT_EQ(a.Header("Content-Type"), "text/css; charset=utf-8") << label;
            if (verb == http::verb::head) {
                EXPECT_TRUE(a.body.empty()) << label;
                continue;
            }
            EXPECT_EQ(Decoded(a), css) << label;
            // Content-Length counts the encoded bytes, not the decoded ones.
            EXPECT_EQ(a.Header("Content-Length"), std::to_string(a.body.size())) << label;
            if (*c.expected) {
                // When a coding is used, it must cut the sheet to under a third of its size.
                EXPECT_LT(a.body.size(), css.size() / 3) << label;
            }
        }
    }
    // Bytes that do not get smaller go as they are, whatever the client accepts.
    Answer font = Get("/font.woff2", {{"Accept-Encoding", "gzip, deflate, br"}});
    EXPECT_EQ(font.status, 200u);
    EXPECT_EQ(font.Header("Content-Encoding"), "");
    EXPECT_EQ(font.body.size(), 4000u);
}

TEST_F(StaticFilesTest, AnUnchangedFileAnswers304) {
    // "" sends no Accept-Encoding, so each coding gets its own validators.
    for (const char* coding : {"", "gzip", "br"}) {
        std::map<std::string, std::string> accept;
        if (*coding) accept["Accept-Encoding"] = coding;
        Answer first = Get("/css/webform.css", accept);
        ASSERT_EQ(first.status, 200u);
        const std::string etag = first.Header("ETag");
        const std::string modified = first.Header("Last-Modified");
        ASSERT_FALSE(etag.empty()) << coding;
        ASSERT_FALSE(modified.empty()) << coding;
        EXPECT_EQ(first.Header("Cache-Control"), "no-cache")
            << "unversioned: asked again each time";

        // Cases: a weak W/ form, a list, "*" and an equal date all match; an old date, a different
        // tag or an unparsable date do not; and when both headers are given, the tag decides.
        struct Case {
            std::map<std::string, std::string> headers;
            unsigned status;
        } cases[] = {
            {{{"If-None-Match", etag}}, 304},
            {{{"If-None-Match", "W/" + etag}}, 304},
            {{{"If-None-Match", "\"0000000000000000\", " + etag}}, 304},
            {{{"If-None-Match", "*"}}, 304},
            {{{"If-Modified-Since", modified}}, 304},
            {{{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}}, 200},
            {{{"If-None-Match", "\"0000000000000000\""}}, 200},
            // The entity tag decides when both are given.
            {{{"If-None-Match", "\"0000000000000000\""}, {"If-Modified-Since", modified}}, 200},
            {{{"If-Modified-Since", "garbage"}}, 200},
        };
        for (auto& c : cases) {
            // Adds the Accept-Encoding of this round. insert keeps any key a case already has.
            c.headers.insert(accept.begin(), accept.end());
            Answer a = Get("/css/webform.css", c.headers);
            EXPECT_EQ(a.status, c.status) << coding << " " << c.headers.begin()->second;
            if (a.status == 304) {
                EXPECT_TRUE(a.body.empty());
                EXPECT_EQ(a.Header("ETag"), etag);
                EXPECT_EQ(a.Header("Vary"), "Accept-Encoding");
            } else {
                EXPECT_EQ(Decoded(a), css);
            }
        }
    }
    // Each encoding has a tag of its own (they are different bytes).
    EXPECT_NE(Get("/css/webform.css").Header("ETag"),
              Get("/css/webform.css", {{"Accept-Encoding", "gzip"}}).Header("ETag"));
}

TEST_F(StaticFilesTest, ChangedContentGetsANewVersionAfterRestart) {
    const std::string before = VersionedUrlInShell("/css/webform.css");
    const std::string etag = Get("/css/webform.css").Header("ETag");
    std::ofstream(root / "www/css/webform.css") << css << ".new { }\n";
    // The restart computes new versions, so both the shell's URL and the ETag change, and the old
    // tag no longer gets a 304.
    Start();
    const std::string after = VersionedUrlInShell("/css/webform.css");
    ASSERT_FALSE(after.empty());
    EXPECT_NE(before, after);
    Answer a = Get("/css/webform.css", {{"If-None-Match", etag}});
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.body, css + ".new { }\n");
}

TEST_F(StaticFilesTest, VersionedUrlsAreCachedForAYearAsImmutable) {
    const std::string url = VersionedUrlInShell("/css/webform.css");
    ASSERT_FALSE(url.empty()) << Get("/").body;
    Answer versioned = Get(url);
    EXPECT_EQ(versioned.status, 200u);
    EXPECT_EQ(versioned.Header("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(versioned.body, css);
    // A version the file no longer has (a page older than the server) is not kept for long.
    for (const char* stale :
         {"/css/webform.css?v=0000000000000000", "/css/webform.css?v=", "/css/webform.css?x=1"})
        EXPECT_EQ(Get(stale).Header("Cache-Control"), "no-cache") << stale;
    // Scripts the page loads later are named with their version too.
    const std::string shell = Get("/").body;
    // Computes the versioned URL on its own for the same root; the shell's table of scripts must
    // name the same one.
    const std::string lib = StaticFiles(root / "www").VersionedUrl("vendor/js/lib.js");
    EXPECT_NE(shell.find("\"/vendor/js/lib.js\":\"" + lib + "\""), std::string::npos) << shell;
    EXPECT_EQ(Get(lib).Header("Cache-Control"), "public, max-age=31536000, immutable");
}

TEST_F(StaticFilesTest, CompressedFormsWrittenBesideAFileAreUsedOnlyWhenTheyHoldIt) {
    // A sibling written for other content (the file changed after the build) is not sent.
    const std::string other = GzipCompress("stale content of an older build");
    // Neither sibling holds the current file: the .gz holds other text and the .br is not brotli.
    // The server must compress the file itself instead of sending them.
    std::ofstream(root / "www/css/webform.css.gz", std::ios::binary) << other;
    std::ofstream(root / "www/css/webform.css.br", std::ios::binary) << "not brotli at all";
    Start();
    for (const char* coding : {"gzip", "br"}) {
        Answer a = Get("/css/webform.css", {{"Accept-Encoding", coding}});
        EXPECT_EQ(a.Header("Content-Encoding"), coding);
        EXPECT_EQ(Decoded(a), css) << coding;
    }
    // A matching sibling is sent as it is, and is not served under its own name.
    const std::string sibling = GzipCompress(css);
    std::ofstream(root / "www/css/webform.css.gz", std::ios::binary) << sibling;
    Start();
    EXPECT_EQ(Get("/css/webform.css", {{"Accept-Encoding", "gzip"}}).body, sibling);
    EXPECT_EQ(Get("/css/webform.css.gz").status, 404u);
}

TEST_F(StaticFilesTest, ThePageLinksItsIcon) {
    // Before the icon exists, the page has no icon link.
    EXPECT_EQ(Get("/").body.find("rel=\"icon\""), std::string::npos) << "no icon in this root";
    // The length is given explicitly because the bytes contain NULs, which would cut a string
    // built from a plain char pointer short.
    std::ofstream(root / "www/favicon.ico", std::ios::binary) << std::string("\0\0\1\0", 4);
    Start();
    const std::string icon = VersionedUrlInShell("/favicon.ico");
    ASSERT_FALSE(icon.empty());
    EXPECT_EQ(Get(icon).Header("Content-Type"), "image/x-icon");
    EXPECT_EQ(Get("/favicon.ico").status, 200u);
}

}  // namespace
