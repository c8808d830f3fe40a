#include <gtest/gtest.h>

#include "data/api_brisquen.h"
#include "tests/services/test_services.h"

using services_test::PaymentDouble;

namespace {
std::string Base64(const std::string& s) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < s.size(); i += 3) {
        unsigned v =
            (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
    }
    if (i + 1 == s.size()) {
        unsigned v = (unsigned char)s[i] << 16;
        out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == s.size()) {
        unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
    }
    return out;
}
}  // namespace

TEST(ExtrairUrlApi, PageForms) {
    const std::string addr = Base64("10.1.2.3:6301");
    struct Case {
        std::string pagina;
        std::string esperado;
    } cases[] = {
        {"<p>RDW" + addr + ";</p>", "10.1.2.3:6301"},
        {"RDW" + addr + ";RDW" + Base64("9.9.9.9:1") + ";", "10.1.2.3:6301"},  // first marker
        {"RDW" + addr, ""},                                 // no ";" after the marker
        {"RDW;" + addr + ";", ""},                          // empty encoded text
        {"<html>no marker here; at all</html>", ""},        // no marker
        {"rdw" + addr + ";", ""},                           // marker is case-sensitive
        {"RDW" + Base64("h:1") + ";", "h:1"},               // padded group
        {"RDW" + Base64("host:6301") + ";x", "host:6301"},  // no padding
        {"RDW" + Base64("h\xE9:1") + ";", "hé:1"},          // one character per byte
        {"RDW" + Base64("a:1").substr(0, 3) + "!;", "a:"},  // decoding stops at a stray character
    };
    for (const Case& c : cases)
        EXPECT_EQ(TdmAPI_Brisquen::ExtrairUrlApi(c.pagina, "RDW"), c.esperado) << c.pagina;
    // Text between the marker and the Base64 form becomes part of the encoded text.
    EXPECT_NE(TdmAPI_Brisquen::ExtrairUrlApi("RDW xx" + addr + ";", "RDW"), "10.1.2.3:6301");
}

TEST(ConfigurarConexao, ReadsTheAddressFromTheHomePage) {
    PaymentDouble api;
    TdmAPI_Brisquen cliente;
    cliente.ConfigurarConexao();
    EXPECT_EQ(cliente.sUrl_base_Api, "127.0.0.1:" + std::to_string(api.process->Port()));
    auto log = api.Log()["requests"];
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["path"], "/");
}

TEST(ConfigurarConexao, AddressFormsOfThePage) {
    PaymentDouble api;
    const std::string self = "127.0.0.1:" + std::to_string(api.process->Port());
    struct Case {
        const char* home;
        std::string esperado;
    } cases[] = {
        {"ok", self},
        {"twice", self},
        {"redirect", self},  // the page client follows redirects
        {"no-semicolon", "192.0.2.1:6301"},
        {"empty-address", "192.0.2.1:6301"},
        {"no-marker", "192.0.2.1:6301"},
    };
    for (const Case& c : cases) {
        api.Set(std::string("home=") + c.home);
        TdmAPI_Brisquen cliente;
        cliente.ConfigurarConexao();
        EXPECT_EQ(cliente.sUrl_base_Api, c.esperado) << c.home;
    }
}

TEST(ConfigurarConexao, UnreadableHomePageFailsWithTheClientError) {
    PaymentDouble api;
    api.Set("home=http-error");
    TdmAPI_Brisquen cliente;
    try {
        cliente.ConfigurarConexao();
        FAIL() << "expected an error";
    } catch (const platform::http::HttpError& e) {
        EXPECT_EQ(std::string(e.what()), "HTTP/1.1 500 Internal Server Error");
    }
    EXPECT_EQ(cliente.sUrl_base_Api, "");
    auto log = api.Log()["requests"];
    ASSERT_EQ(log.size(), 1u);  // only the page: no API request
    EXPECT_EQ(log[0]["path"], "/");
}

TEST(ConfigurarConexao, UnreachableHomePageFails) {
    PaymentDouble api;
    Settings s = AppSettings();
    s.PaymentHomePage = "http://127.0.0.1:1/";
    SetAppSettings(s);
    TdmAPI_Brisquen cliente;
    EXPECT_THROW(cliente.ConfigurarConexao(), platform::http::HttpError);
    EXPECT_EQ(cliente.sUrl_base_Api, "");
}

TEST(ConfigurarConexao, EveryRequestCarriesBasicCredentialsAndTheFixedHeaders) {
    PaymentDouble api;
    TdmAPI_Brisquen cliente;
    cliente.ConfigurarConexao();
    EXPECT_NO_THROW(cliente.EnviarGet("/ConsultarPix"));  // "ER..." reply, no charge
    auto log = api.Log()["requests"];
    ASSERT_EQ(log.size(), 2u);
    const auto& page = log[0];
    const auto& first = log[1];
    EXPECT_EQ(first["path"], "/ConsultarPix");
    EXPECT_TRUE(first["authorized"].get<bool>());
    std::map<std::string, std::string> h;
    for (const auto& kv : first["headers"]) h[kv[0]] = kv[1];
    EXPECT_EQ(h["Accept"], "text/html, */*");
    EXPECT_EQ(h["User-Agent"], "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(h["Authorization"], "Basic cXVvcmJlbHQ6a0BydSZwQGxvNy1lPTM=");
    std::map<std::string, std::string> p;
    for (const auto& kv : page["headers"]) p[kv[0]] = kv[1];
    EXPECT_EQ(p["User-Agent"],
              "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0");
    EXPECT_EQ(p["Content-Type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(p.count("Authorization"), 0u);
}

TEST(ConfigurarConexao, WrongCredentialsAreRefusedByTheApi) {
    PaymentDouble api;
    Settings s = AppSettings();
    s.PaymentPassword = "wrong";
    SetAppSettings(s);
    TdmAPI_Brisquen cliente;
    cliente.ConfigurarConexao();
    try {
        cliente.EnviarGet("/GeraPix");
        FAIL() << "expected an error";
    } catch (const platform::http::HttpError& e) {
        EXPECT_EQ(e.Status(), 401);
    }
}
