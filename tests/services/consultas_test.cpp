/*
 * Checks ConsultarCep and ConsultarCnpj against HTTPS doubles that LookupDoubles starts, together
 * with a fresh test CA, and points the settings at. Each test passes a list holding a marker line
 * and may switch a double's mode first. It then checks the result, whether the marker survived,
 * the toasts Toasts caught and, through the double's log, the path sent. The two lookups treat an
 * empty reply and a request error differently.
 */
#include <gtest/gtest.h>

#include "data/consultas.h"
#include "data/leitura_json.h"
#include "tests/services/test_services.h"

using services_test::LookupDoubles;

namespace {

// Records the toasts of the lookups.
struct Toasts {
    std::vector<std::string> textos;
    Toasts() {
        // The lambda captures this, so a Toasts must be declared before the lookups it should hear
        // and must outlive them.
        DefinirToastConsulta([this](const std::string& t) { textos.push_back(t); });
    }
    // Passes nullptr in place of the lambda holding this, so no later toast is written into a
    // destroyed object.
    ~Toasts() { DefinirToastConsulta(nullptr); }
};

}  // namespace

TEST(ConsultarCep, FoundAddressIsReadByBothReaders) {
    LookupDoubles d;
    Toasts toasts;
    ListaTexto lista{"old"};
    ASSERT_TRUE(ConsultarCep("01001-000", lista));
    EXPECT_TRUE(toasts.textos.empty());
    // LerValorJson reads the joined text and folds accents to ASCII. LerCampoResposta, on the next
    // line, reads the list and keeps them.
    EXPECT_EQ(LerValorJson(TextoDaLista(lista), "logradouro"), "Praca da Se");
    EXPECT_EQ(LerCampoResposta(lista, "logradouro"), "Praça da Sé");
    EXPECT_EQ(LerCampoResposta(lista, "localidade"), "São Paulo");
    EXPECT_EQ(LerCampoResposta(lista, "ibge"), "3550308");
    // Only the digits of "01001-000" go into the path.
    EXPECT_EQ(d.CepLog()["requests"][0]["path"], "/ws/01001000/json/");  // digits only
}

// An unknown code returns false and keeps the list. The toast shows the code with its hyphen, as
// it was passed.
TEST(ConsultarCep, NotFoundShowsTheCodeAsPassedAndKeepsTheList) {
    LookupDoubles d;
    Toasts toasts;
    ListaTexto lista{"earlier"};
    EXPECT_FALSE(ConsultarCep("99999-999", lista));
    EXPECT_EQ(lista, ListaTexto{"earlier"});
    EXPECT_EQ(toasts.textos, std::vector<std::string>{"O CEP 99999-999 Não foi localizado ! "});
}

// An empty CEP reply counts as success: the marker line is gone and no toast is raised.
TEST(ConsultarCep, EmptyReplyIsTrueWithAnEmptyList) {
    LookupDoubles d;
    Toasts toasts;
    d.SetCep("mode=empty");
    ListaTexto lista{"earlier"};
    EXPECT_TRUE(ConsultarCep("01001000", lista));
    EXPECT_TRUE(lista.empty());
    EXPECT_TRUE(toasts.textos.empty());
    EXPECT_EQ(LerValorJson(TextoDaLista(lista), "logradouro"), "");
}

TEST(ConsultarCep, HtmlPageComesBackAsText) {
    LookupDoubles d;
    Toasts toasts;
    d.SetCep("mode=html");
    ListaTexto lista;
    EXPECT_TRUE(ConsultarCep("01001000", lista));
    std::string texto = TextoDaLista(lista);
    EXPECT_NE(texto.find("503 Service Temporarily Unavailable"), std::string::npos);
    // On text that is not JSON, LerValorJson returns the whole text, so the page itself comes back
    // as the value.
    EXPECT_EQ(LerValorJson(texto, "logradouro"), texto);
}

TEST(ConsultarCep, RequestErrorsAreToasts) {
    LookupDoubles d;
    Toasts toasts;
    d.SetCep("mode=http-error");
    ListaTexto lista{"earlier"};
    EXPECT_FALSE(ConsultarCep("01001000", lista));
    EXPECT_EQ(lista, ListaTexto{"earlier"});
    ASSERT_EQ(toasts.textos.size(), 1u);
    EXPECT_EQ(toasts.textos[0], "Erro na consulta do CEP \r\nHTTP/1.1 503 Service Unavailable");

    toasts.textos.clear();
    // The four digits go out unchanged and the double answers 400, which takes the same toast path
    // as the 503.
    EXPECT_FALSE(ConsultarCep("0100", lista));  // the service answers 400
    ASSERT_EQ(toasts.textos.size(), 1u);
    EXPECT_EQ(toasts.textos[0], "Erro na consulta do CEP \r\nHTTP/1.1 400 Bad Request");
}

// With CaFile empty the handshake fails before any request, so the double's log stays empty. Only
// the toast's prefix is pinned, with some error text after it.
TEST(ConsultarCep, UntrustedCertificateIsARequestError) {
    LookupDoubles d;
    Toasts toasts;
    Settings s = AppSettings();
    s.CaFile = "";  // the system store does not know the test CA
    SetAppSettings(s);
    ListaTexto lista;
    EXPECT_FALSE(ConsultarCep("01001000", lista));
    ASSERT_EQ(toasts.textos.size(), 1u);
    EXPECT_EQ(toasts.textos[0].rfind("Erro na consulta do CEP \r\n", 0), 0u);
    EXPECT_GT(toasts.textos[0].size(), std::string("Erro na consulta do CEP \r\n").size());
    EXPECT_TRUE(d.CepLog()["requests"].empty());
}

TEST(ConsultarCnpj, FoundCompanyIsReadByKey) {
    LookupDoubles d;
    Toasts toasts;
    ListaTexto lista;
    ASSERT_TRUE(ConsultarCnpj("11222333000181", lista));
    std::string texto = TextoDaLista(lista);
    EXPECT_EQ(LerValorJson(texto, "nome"), "MERCADINHO BOA VISTA LTDA");
    EXPECT_EQ(LerValorJson(texto, "fantasia"), "MERCADINHO BOA VISTA");
    EXPECT_EQ(LerValorJson(texto, "municipio"), "RIBEIRAO PRETO");
    EXPECT_EQ(LerValorJson(texto, "cep"), "14.020-250");
    EXPECT_TRUE(toasts.textos.empty());
}

TEST(ConsultarCnpj, UnknownCompanyGivesNoName) {
    LookupDoubles d;
    Toasts toasts;
    ListaTexto lista;
    ASSERT_TRUE(ConsultarCnpj("19100000000000", lista));
    EXPECT_EQ(LerValorJson(TextoDaLista(lista), "nome"), "");
}

// Unlike CEP, an empty CNPJ reply returns false, though it still clears the list.
TEST(ConsultarCnpj, EmptyReplyIsFalseWithoutToast) {
    LookupDoubles d;
    Toasts toasts;
    d.SetCnpj("mode=empty");
    ListaTexto lista{"earlier"};
    EXPECT_FALSE(ConsultarCnpj("11222333000181", lista));
    EXPECT_TRUE(lista.empty());
    EXPECT_TRUE(toasts.textos.empty());
}

// The CNPJ toast has the shorter prefix "Erro na consulta ", and unlike CEP the list is emptied.
TEST(ConsultarCnpj, RequestErrorIsAToastAndAnEmptyList) {
    LookupDoubles d;
    Toasts toasts;
    d.SetCnpj("mode=http-error");
    ListaTexto lista{"earlier"};
    EXPECT_FALSE(ConsultarCnpj("11222333000181", lista));
    EXPECT_TRUE(lista.empty());
    EXPECT_EQ(toasts.textos,
              std::vector<std::string>{"Erro na consulta \r\nHTTP/1.1 503 Service Unavailable"});
}

// The number is escaped in the path, so the request stays on the lookup path. The double answers
// "CNPJ invalido" and the control endpoint is not reached.
TEST(ConsultarCnpj, TaxNumberIsEscapedInThePath) {
    LookupDoubles d;
    Toasts toasts;
    ListaTexto lista;
    EXPECT_TRUE(ConsultarCnpj("../../_control/reset?x", lista));
    EXPECT_EQ(LerValorJson(TextoDaLista(lista), "message"), "CNPJ invalido");
}
