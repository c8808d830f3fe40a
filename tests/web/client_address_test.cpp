// The client behind a reverse proxy: forwarding headers believed from trusted proxies only,
// the right-most address that is not a proxy, the scheme, and the key per-address limits use.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <stdexcept>

#include "platform/web/http/client_address.h"
#include "tests/web/test_forms.h"
#include "tests/web/test_support.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace platform::web;

namespace {

// make_address throws on text it cannot parse, so a typo in a case fails the test instead of
// passing silently.
net::ip::address Ip(const char* text) {
    return net::ip::make_address(text);
}

struct Header {
    const char* name;
    const char* value;
};

// what labels failure messages, peer is the socket's address, client is the expected address text
// and https is the expected scheme.
struct Case {
    const char* what;
    const char* peer;
    std::vector<Header> headers;
    const char* client;
    bool https;
};

TEST(ResolveClient, BelievesForwardingHeadersOfTrustedProxiesOnly) {
    const TrustedProxies trusted = TrustedProxies::Parse("127.0.0.1 10.0.0.0/8, fd00::/8");
    const std::vector<Case> cases = {
        {"no headers", "127.0.0.1", {}, "127.0.0.1", false},
        {"untrusted peer", "198.51.100.4",
         {{"X-Forwarded-For", "203.0.113.7"}, {"X-Forwarded-Proto", "https"}}, "198.51.100.4",
         false},
        {"untrusted peer, Forwarded", "198.51.100.4",
         {{"Forwarded", "for=203.0.113.7;proto=https"}}, "198.51.100.4", false},
        {"one proxy", "127.0.0.1",
         {{"X-Forwarded-For", "203.0.113.7"}, {"X-Forwarded-Proto", "https"}}, "203.0.113.7",
         true},
        {"client wrote its own entry first", "127.0.0.1",
         {{"X-Forwarded-For", "1.2.3.4, 203.0.113.7"}}, "203.0.113.7", false},
        {"chain of trusted proxies", "127.0.0.1",
         {{"X-Forwarded-For", "1.2.3.4, 203.0.113.7, 10.1.2.3, 10.9.9.9"}}, "203.0.113.7",
         false},
        {"header lines in order", "127.0.0.1",
         {{"X-Forwarded-For", "1.2.3.4"}, {"X-Forwarded-For", "203.0.113.7"}}, "203.0.113.7",
         false},
        {"address with port", "127.0.0.1", {{"X-Forwarded-For", "203.0.113.7:5123"}},
         "203.0.113.7", false},
        {"IPv6 in brackets with port", "127.0.0.1",
         {{"X-Forwarded-For", "[2001:db8::17]:4711"}}, "2001:db8::17", false},
        {"IPv6", "127.0.0.1", {{"X-Forwarded-For", "2001:db8::17"}}, "2001:db8::17", false},
        {"IPv4 written as IPv6", "127.0.0.1", {{"X-Forwarded-For", "::ffff:203.0.113.7"}},
         "203.0.113.7", false},
        {"peer seen through an IPv6 socket", "::ffff:127.0.0.1",
         {{"X-Forwarded-For", "203.0.113.7"}}, "203.0.113.7", false},
        {"unknown hop: the proxy that wrote it", "127.0.0.1",
         {{"X-Forwarded-For", "203.0.113.7, unknown"}}, "127.0.0.1", false},
        {"garbage", "127.0.0.1", {{"X-Forwarded-For", "<script>, 10.1.1.1"}}, "10.1.1.1",
         false},
        {"empty X-Forwarded-For", "127.0.0.1", {{"X-Forwarded-For", " "}}, "127.0.0.1", false},
        {"Forwarded", "127.0.0.1", {{"Forwarded", "for=203.0.113.7;proto=https;by=127.0.0.1"}},
         "203.0.113.7", true},
        {"Forwarded, quoted IPv6 and two hops", "127.0.0.1",
         {{"Forwarded", R"(for="[2001:db8:cafe::17]:4711";proto=https, For=10.0.0.5;proto=http)"}},
         "2001:db8:cafe::17", true},
        {"Forwarded, client's own entry ignored", "127.0.0.1",
         {{"Forwarded", "for=1.2.3.4;proto=https, for=203.0.113.7;proto=http"}}, "203.0.113.7",
         false},
        {"Forwarded, obfuscated node", "127.0.0.1", {{"Forwarded", "for=_hidden, for=10.0.0.5"}},
         "10.0.0.5", false},
        {"X-Forwarded-For is believed over Forwarded", "127.0.0.1",
         {{"Forwarded", "for=1.2.3.4"}, {"X-Forwarded-For", "203.0.113.7"}}, "203.0.113.7",
         false},
        {"the nearest proxy's scheme counts", "127.0.0.1",
         {{"X-Forwarded-For", "203.0.113.7"}, {"X-Forwarded-Proto", "http, HTTPS"}},
         "203.0.113.7", true},
        {"X-Forwarded-Proto over Forwarded's proto", "127.0.0.1",
         {{"Forwarded", "for=203.0.113.7;proto=http"}, {"X-Forwarded-Proto", "https"}},
         "203.0.113.7", true},
        {"scheme without address", "127.0.0.1", {{"X-Forwarded-Proto", "https"}}, "127.0.0.1",
         true},
    };
    // Each header is inserted as its own field line, so two X-Forwarded-For lines count as one
    // list in their order.
    for (const Case& c : cases) {
        http::fields fields;
        for (const Header& h : c.headers) fields.insert(h.name, h.value);
        const ClientOrigin client = ResolveClient(Ip(c.peer), fields, trusted);
        EXPECT_EQ(client.address.to_string(), c.client) << c.what;
        EXPECT_EQ(client.https, c.https) << c.what;
    }
}

// A default-constructed TrustedProxies has no entries, so even a loopback peer's headers are
// ignored.
TEST(ResolveClient, NobodyIsTrustedByDefault) {
    http::fields fields;
    fields.insert("X-Forwarded-For", "203.0.113.7");
    fields.insert("X-Forwarded-Proto", "https");
    const ClientOrigin client = ResolveClient(Ip("127.0.0.1"), fields, TrustedProxies());
    EXPECT_EQ(client.address.to_string(), "127.0.0.1");
    EXPECT_FALSE(client.https);
}

TEST(TrustedProxies, AddressesAndRanges) {
    const TrustedProxies trusted =
        TrustedProxies::Parse(" 192.0.2.10,10.20.0.0/16\t::1  2001:db8:aa::/48,");
    for (const char* yes : {"192.0.2.10", "10.20.255.1", "::1", "2001:db8:aa:1::9",
                            "::ffff:192.0.2.10"})
        EXPECT_TRUE(trusted.Contains(Ip(yes))) << yes;
    for (const char* no : {"192.0.2.11", "10.21.0.1", "::2", "2001:db8:ab::1"})
        EXPECT_FALSE(trusted.Contains(Ip(no))) << no;
    // An empty list, or one with only separators, parses to no entries rather than throwing.
    EXPECT_TRUE(TrustedProxies::Parse("").Empty());
    EXPECT_TRUE(TrustedProxies::Parse(" , ").Empty());
    // A single address is trusted alone: its neighbours in the same /127 (::0 beside ::1)
    // or /31 are not.
    const TrustedProxies single = TrustedProxies::Parse("::1 2001:db8::5 192.0.2.7");
    for (const char* yes : {"::1", "2001:db8::5", "192.0.2.7"})
        EXPECT_TRUE(single.Contains(Ip(yes))) << yes;
    for (const char* no : {"::", "::0", "::2", "2001:db8::4", "192.0.2.6"})
        EXPECT_FALSE(single.Contains(Ip(no))) << no;
    http::fields forged;
    forged.insert("X-Forwarded-For", "203.0.113.9");
    // The peer "::" is not in single, so the header is ignored and the peer itself is returned.
    EXPECT_EQ(ResolveClient(Ip("::"), forged, single).address.to_string(), "::");
    // Each bad entry follows a valid one, so the throw shows that one bad entry fails the whole
    // parse. The entries are a host name, prefixes longer than 32 or 128, an incomplete IPv4
    // address and an address with a port.
    for (const char* bad : {"localhost", "10.0.0.0/33", "10.0.0/8", "::1/129", "1.2.3.4:80"})
        EXPECT_THROW(TrustedProxies::Parse(std::string("127.0.0.1,") + bad),
                     std::invalid_argument)
            << bad;
}

TEST(AddressKey, IPv4AsItIsIPv6ByItsSlash64) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"203.0.113.7", "203.0.113.7"},
        {"::ffff:203.0.113.7", "203.0.113.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
    };
    // IPv4 keys are the full address, mapped IPv6 is unwrapped to IPv4, and other IPv6 addresses
    // are cut to their /64. So ::1 becomes "::/64".
    for (auto [address, key] : cases) EXPECT_EQ(AddressKey(Ip(address)), key) << address;
}

// The same over a real connection: the page request's session counts under the forwarded
// client, and its cookie is Secure when the client came over HTTPS.
class ForwardedServerTest : public ::testing::Test {
  protected:
    void StartTrusting(const std::string& proxies) {
        // A random folder per test with a www subfolder; the server starts only after
        // trusted_proxies is set.
        root = std::filesystem::temp_directory_path() / ("wf-fwd-" + RandomHex(4));
        std::filesystem::create_directories(root / "www");
        ServerConfig c = webtest::LoopbackConfig(root);
        c.trusted_proxies = TrustedProxies::Parse(proxies);
        app = std::make_unique<Application>(c);
        app->SetPrimaryFormClass<testforms::TestForm>();
        app->Start();
    }
    ~ForwardedServerTest() override {
        // The application is destroyed before its folder is removed.
        app.reset();
        if (!root.empty()) std::filesystem::remove_all(root);
    }

    // GET `target` with the given headers; the Set-Cookie reply header.
    std::string CookieOf(const std::string& target, const std::vector<Header>& headers) {
        // Each call opens its own connection with a new io_context and reads exactly one response.
        net::io_context io;
        beast::tcp_stream s(io);
        s.connect(net::ip::tcp::endpoint(Ip("127.0.0.1"), app->Port()));
        http::request<http::empty_body> req(http::verb::get, target, 11);
        req.set(http::field::host, "portal.example");
        for (const Header& h : headers) req.insert(h.name, h.value);
        http::write(s, req);
        beast::flat_buffer buf;
        http::response<http::string_body> res;
        http::read(s, buf, res);
        // This is empty when the reply has no Set-Cookie header.
        return std::string(res[http::field::set_cookie]);
    }
    std::shared_ptr<Session> SessionOf(const std::string& cookie) {
        // Takes the 32 characters after the first six of the cookie text, where the test expects
        // the session id.
        return app->FindSession(cookie.substr(6, 32));
    }

    std::filesystem::path root;
    std::unique_ptr<Application> app;
};

// The client is IPv6, so its session should count under 2001:db8:5:6::/64.
const std::vector<Header> kForwardedHttps = {{"X-Forwarded-For", "2001:db8:5:6:1::9"},
                                             {"X-Forwarded-Proto", "https"}};

TEST_F(ForwardedServerTest, FromATrustedProxyTheForwardedClientCountsAndHttpsMakesTheCookieSecure) {
    StartTrusting("127.0.0.1");
    const std::string secure = CookieOf("/", kForwardedHttps);
    EXPECT_NE(secure.find("; Secure"), std::string::npos) << secure;
    ASSERT_TRUE(SessionOf(secure));
    EXPECT_EQ(SessionOf(secure)->OriginAddress(), "2001:db8:5:6::/64");

    // Without X-Forwarded-Proto the scheme stays plain HTTP, so no Secure attribute is expected.
    const std::string plain = CookieOf("/", {{"X-Forwarded-For", "203.0.113.7"}});
    EXPECT_EQ(plain.find("Secure"), std::string::npos) << plain;
    ASSERT_TRUE(SessionOf(plain));
    EXPECT_EQ(SessionOf(plain)->OriginAddress(), "203.0.113.7");
}

TEST_F(ForwardedServerTest, FromAnyOtherPeerTheHeadersAreIgnored) {
    StartTrusting("10.0.0.1");
    const std::string cookie = CookieOf("/", kForwardedHttps);
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << cookie;
    ASSERT_TRUE(SessionOf(cookie));
    EXPECT_EQ(SessionOf(cookie)->OriginAddress(), "127.0.0.1");
}

}  // namespace
