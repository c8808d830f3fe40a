#pragma once
// Starts the outside-service doubles for a test and points the settings at them.
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "data/settings.h"
#include "platform/http/client.h"
#include "tests/support/double_process.h"
#include "tests/support/temp_dir.h"

namespace services_test {

// GET on a double's control endpoint ("set?gera=empty", "log", "reset"); JSON reply.
inline nlohmann::json Control(const std::string& baseUrl, const std::string& action,
                              const std::string& caFile = "") {
    platform::http::Client client;
    client.Settings().caFile = caFile;
    return nlohmann::json::parse(client.Get(baseUrl + "/_control/" + action).body);
}

// The payment API double with the settings pointing at its home page.
struct PaymentDouble {
    std::unique_ptr<test_support::DoubleProcess> process =
        test_support::StartNodeDouble("tools/payment-api-double.mjs", {"--confirm-after", "2"});
    std::string url = process->Url();

    PaymentDouble() {
        Settings s;
        s.PaymentHomePage = url + "/";
        s.PaymentFallbackHost = "192.0.2.1";
        SetAppSettings(s);
    }
    nlohmann::json Set(const std::string& query) const { return Control(url, "set?" + query); }
    nlohmann::json Log() const { return Control(url, "log"); }
};

// The two lookup doubles over HTTPS with a fresh test CA.
struct LookupDoubles {
    test_support::TempDir tmp;
    std::string tls = tmp.File("tls");
    int certs =
        std::system((test_support::SourceDir() + "/tools/make-test-cert.sh " + tls).c_str());
    std::unique_ptr<test_support::DoubleProcess> cnpj = test_support::StartNodeDouble(
        "tools/lookup-double.mjs", {"--service", "cnpj", "--tls-dir", tls});
    std::unique_ptr<test_support::DoubleProcess> cep = test_support::StartNodeDouble(
        "tools/lookup-double.mjs", {"--service", "cep", "--tls-dir", tls});
    std::string ca = tls + "/ca.pem";

    LookupDoubles() {
        Settings s;
        s.CnpjServiceUrl = cnpj->Url("https");
        s.CepServiceUrl = cep->Url("https") + "/";
        s.CaFile = ca;
        SetAppSettings(s);
    }
    nlohmann::json SetCnpj(const std::string& q) const {
        return Control(cnpj->Url("https"), "set?" + q, ca);
    }
    nlohmann::json SetCep(const std::string& q) const {
        return Control(cep->Url("https"), "set?" + q, ca);
    }
    nlohmann::json CepLog() const { return Control(cep->Url("https"), "log", ca); }
};

}  // namespace services_test
