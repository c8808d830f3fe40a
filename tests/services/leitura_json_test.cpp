/*
 * Table tests of the readers of lookup replies and of the line helpers. LerValorJson parses JSON
 * and searches its objects for a key. LerCampoResposta searches the raw lines of a ListaTexto.
 * LinhasDoTexto and TextoDaLista split text into lines and join it back.
 */
#include <gtest/gtest.h>

#include "data/leitura_json.h"
#include "data/lista_texto.h"

// The table fixes the rules. Keys match without regard to case or surrounding blanks. Objects are
// searched depth first, but arrays never are. A text starting with "[" loses its brackets, also
// those inside values. Text that fails to parse comes back whole, and a value that is not an
// object yields an error text. Scalars come back as their JSON text, and accents are folded to
// ASCII.
TEST(LerValorJson, Cases) {
    struct Case {
        const char* json;
        const char* chave;
        const char* esperado;
    } cases[] = {
        {R"({"nome":"ACME LTDA","uf":"SP"})", "nome", "ACME LTDA"},
        {R"({"NOME":"caps"})", "nome", "caps"},                    // case ignored
        {R"({"  nome  ":"blanks"})", "nome", "blanks"},            // name trimmed
        {R"({"a":1})", "nome", ""},                                // absent
        {R"({"x":{"y":{"nome":"deep"}}})", "nome", "deep"},        // nested object
        {R"({"nome":["a","b"]})", "nome", ""},                     // array: empty text
        {R"({"lista":[{"nome":"in array"}],"z":1})", "nome", ""},  // arrays never searched
        {R"([{"nome":"one element"}])", "nome", "one element"},    // leading "[" removed
        {R"([{"nome":"a[1]"}])", "nome", "a1"},                    // ... everywhere
        {"<html><body>Erro</body></html>", "nome", "<html><body>Erro</body></html>"},
        {R"({"nome":"x"} trailing)", "nome", R"({"nome":"x"} trailing)"},
        {"", "nome", ""},
        {"42", "nome", "erro  the JSON value is not an object"},
        {R"("texto")", "nome", "erro  the JSON value is not an object"},
        {R"({"localidade":"São Paulo"})", "localidade", "Sao Paulo"},  // read as ASCII
        {R"({"n":12.50,"i":-7,"b":true,"f":false,"z":null})", "n", "12.50"},
        {R"({"n":12.50,"i":-7,"b":true,"f":false,"z":null})", "i", "-7"},
        {R"({"b":true})", "b", "true"},
        {R"({"f":false})", "f", "false"},
        {R"({"z":null})", "z", "null"},
        // First non-empty value in depth-first order wins.
        {R"({"a":{"nome":""},"nome":"outer"})", "nome", "outer"},
        {R"({"a":{"nome":"inner"},"nome":"outer"})", "nome", "inner"},
        // An empty match ends the search of its own object only.
        {R"({"a":{"nome":"","b":{"nome":"skipped"}},"c":{"nome":"found"}})", "nome", "found"},
        {R"({"nome":"","x":{"nome":"not reached"}})", "nome", ""},
    };
    // Streaming the JSON text on failure names the case that broke.
    for (const Case& c : cases) EXPECT_EQ(LerValorJson(c.json, c.chave), c.esperado) << c.json;
}

// LerCampoResposta matches the field as raw text rather than as a member name, and it cuts the
// value at the next comma. So the last member, which has no comma, reads as "", and a comma inside
// a value shortens it.
TEST(LerCampoResposta, Cases) {
    const ListaTexto cep = LinhasDoTexto(
        "{\n  \"cep\": \"01001-000\",\n  \"logradouro\": \"Praça da Sé\",\n"
        "  \"complemento\": \"lado ímpar, fundos\",\n  \"bairro\": \"Sé\",\n"
        "  \"localidade\": \"São Paulo\",\n  \"ibge\": \"3550308\",\n  \"siafi\": \"7107\"\n}");
    struct Case {
        const char* campo;
        const char* esperado;
    } cases[] = {
        {"logradouro", "Praça da Sé"},  // accents kept
        {"localidade", "São Paulo"},
        {"ibge", "3550308"},
        {"siafi", ""},                      // last member: no comma after it
        {"complemento", "lado ímpar"},      // a comma inside the value cuts it
        {"uf", ""},                         // absent
        {"Sé", "complemento: lado ímpar"},  // first occurrence is inside a value
    };
    for (const Case& c : cases) EXPECT_EQ(LerCampoResposta(cep, c.campo), c.esperado) << c.campo;
    // An empty list gives "" for any field.
    EXPECT_EQ(LerCampoResposta({}, "cep"), "");
}

// CR LF, lone CR and LF each end a line. A final break adds no empty line, and an empty text gives
// no lines. TextoDaLista ends every line, the last included, with CR LF.
TEST(ListaTexto, SplitsAtEveryLineBreakForm) {
    EXPECT_EQ(LinhasDoTexto("a\r\nb\rc\nd"), (ListaTexto{"a", "b", "c", "d"}));
    EXPECT_EQ(LinhasDoTexto("a\n"), (ListaTexto{"a"}));
    EXPECT_EQ(LinhasDoTexto("a\n\nb"), (ListaTexto{"a", "", "b"}));
    EXPECT_TRUE(LinhasDoTexto("").empty());
    EXPECT_EQ(TextoDaLista({"a", "b"}), "a\r\nb\r\n");
}
