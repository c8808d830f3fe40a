// The customer list's search statement for each kind of search text, and what it finds in a
// real database.
#include "screens/clientes/busca_clientes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "tests/data/banco_teste.h"

namespace {

// Copies the statement's lines so the whole SQL can be compared with one EXPECT_EQ.
std::vector<std::string> Linhas(const platform::db::Query& q) {
    std::vector<std::string> linhas;
    for (size_t i = 0; i < q.SQL.Count(); ++i) linhas.push_back(q.SQL[i]);
    return linhas;
}

// nome becomes the test-name suffix, and situacao indexes kSituacoesBusca. buscaInteira means
// busca is expected bound as an int64 rather than as text.
struct CasoBusca {
    const char* nome;
    std::string busca;
    int situacao;
    // Expected condition line for the text (empty: none) and the busca parameter.
    std::string linhaBusca;
    std::string valorBusca;
    bool buscaInteira;
};

// The double space is part of the expected text, so the builder's spacing must match exactly.
const std::string kBase = "select  * from vw_listaclientes where CODIGO > 1";
const std::string kRevenda = "and cod_convenio = :cod_revenda";
const std::string kSituacao = "and coalesce(situacao,'CLIENTE NORMAL') = :situacao";

class BuscaClientes : public ::testing::TestWithParam<CasoBusca> {};

// The query starts with a placeholder line that is not expected in the result, so
// MontarBuscaClientes must replace the SQL, not append to it. Lines come in the order base,
// revenda, search condition, situation.
TEST_P(BuscaClientes, MontaAsLinhasEOsParametros) {
    const CasoBusca& c = GetParam();
    platform::db::Query q("qClientes");
    q.SQL.Add("select 1 from rdb$database");
    MontarBuscaClientes(q, 6, c.busca, c.situacao, kSituacoesBusca[c.situacao]);

    std::vector<std::string> esperado{kBase, kRevenda};
    if (!c.linhaBusca.empty()) esperado.push_back(c.linhaBusca);
    // Situation 0 adds no line; any other index adds the coalesce line, bound to the text at that
    // index.
    if (c.situacao > 0) esperado.push_back(kSituacao);
    EXPECT_EQ(Linhas(q), esperado);
    EXPECT_EQ(q.ParamByName("cod_revenda").AsValue(), platform::db::Value(int64_t{6}));
    if (!c.linhaBusca.empty() && !c.valorBusca.empty()) {
        const platform::db::Param& busca = q.ParamByName("busca");
        if (c.buscaInteira)
            EXPECT_EQ(busca.AsValue(),
                      platform::db::Value(static_cast<int64_t>(std::stoll(c.valorBusca))));
        else
            EXPECT_EQ(busca.AsValue(), platform::db::Value(c.valorBusca));
    } else {
        // No busca parameter exists when there is no search line, nor when the line is "and 1 =
        // 0".
        EXPECT_EQ(q.FindParam("busca"), nullptr);
    }
    if (c.situacao > 0)
        EXPECT_EQ(q.ParamByName("situacao").AsValue(),
                  platform::db::Value(std::string(kSituacoesBusca[c.situacao])));
    else
        EXPECT_EQ(q.FindParam("situacao"), nullptr);
}

// Digits within int32 compare against CODIGO as an integer, while 2147483648 falls back to a name
// search as text. Punctuated CPF or CNPJ searches CPF with only the digits kept, and so does the
// unpunctuated 11-digit 12345678901. Names longer than 80 characters and CPFs longer than 25
// digits become "and 1 = 0".
INSTANTIATE_TEST_SUITE_P(
    Textos, BuscaClientes,
    ::testing::Values(
        CasoBusca{"vazio_todos", "", 0, "", "", false},
        CasoBusca{"vazio_normal", "", 1, "", "", false},
        CasoBusca{"codigo", "123", 1, "and CODIGO = :busca  ", "123", true},
        CasoBusca{"maior_inteiro", "2147483647", 0, "and CODIGO = :busca  ", "2147483647", true},
        CasoBusca{"alem_de_32_bits", "2147483648", 0, "and NOME CONTAINING  :busca  ", "2147483648",
                  false},
        CasoBusca{"cpf_pontuado", "529.982.247-25", 0, "and CPF = :busca", "52998224725", false},
        CasoBusca{"cnpj_pontuado", "11.222.333/0001-81", 3, "and CPF = :busca", "11222333000181",
                  false},
        CasoBusca{"onze_digitos_sem_pontos", "12345678901", 0, "and CPF = :busca", "12345678901",
                  false},
        CasoBusca{"rua_com_numero", "Rua 7 de Setembro 1500", 0, "and NOME CONTAINING  :busca  ",
                  "Rua 7 de Setembro 1500", false},
        CasoBusca{"situacao_vazia", "", 13, "", "", false},
        // Texts that the columns cannot hold match no customer and never reach a parameter.
        CasoBusca{"nome_alem_de_80", std::string(81, 'a'), 0, "and 1 = 0", "", false},
        CasoBusca{"nome_de_80", std::string(80, 'a'), 0, "and NOME CONTAINING  :busca  ",
                  std::string(80, 'a'), false},
        CasoBusca{"cpf_alem_de_25", std::string(26, '7'), 0, "and 1 = 0", "", false},
        CasoBusca{"cpf_de_25", std::string(25, '7'), 0, "and CPF = :busca", std::string(25, '7'),
                  false}),
    [](const auto& info) { return std::string(info.param.nome); });

// The statements against the schema: what each search finds.
class BuscaNoBanco : public ::testing::Test {
  protected:
    // Customer 1 is excluded by CODIGO > 1, and customers 127 and 128 belong to revenda 7. The
    // rows cover situations null, CLIENTE NORMAL, INATIVO and the empty text, and 128 reuses 123's
    // CPF.
    void SetUp() override {
        banco.Executar("insert into cidades (codigo, nome, uf) values (10, 'CURITIBA', 'PR')");
        const char* linhas[] = {
            "(1, 'CONSUMIDOR FINAL', 6, null, '')",
            "(123, 'ANA MARIA', 6, 'CLIENTE NORMAL', '52998224725')",
            "(124, 'RUA 7 MERCADO', 6, null, '11222333000181')",
            "(125, 'BETO', 6, 'INATIVO', '')",
            "(126, 'CARLOS', 6, '', '')",
            "(127, 'DORA', 7, 'CLIENTE NORMAL', '')",
            "(128, 'ANA DE OUTRA', 7, null, '52998224725')",
        };
        for (const char* l : linhas)
            banco.Executar(
                std::string("insert into clientes (codigo, nome, cod_convenio, situacao, cpf) "
                            "values ") +
                l);
        modulo = banco.NovoModulo();
    }
    // Each call rebuilds and reopens the same qClientes and collects the CODIGO of every row
    // found.
    std::set<int> Buscar(const std::string& texto, int situacao) {
        MontarBuscaClientes(modulo->qClientes, 6, texto, situacao, kSituacoesBusca[situacao]);
        modulo->qClientes.Open();
        std::set<int> codigos;
        for (modulo->qClientes.First(); !modulo->qClientes.Eof(); modulo->qClientes.Next())
            codigos.insert(modulo->qClientes.FieldByName("CODIGO").AsInteger());
        return codigos;
    }
    BancoTeste banco;
    std::unique_ptr<Tdm> modulo;
};

TEST_F(BuscaNoBanco, CadaFormaDeBuscaEncontraOsClientesDaRevenda) {
    // With an empty text and situation 0, every revenda-6 customer except code 1 is found.
    EXPECT_EQ(Buscar("", 0), (std::set<int>{123, 124, 125, 126}));
    // No situation counts as CLIENTE NORMAL; the empty text is a situation of its own.
    EXPECT_EQ(Buscar("", 1), (std::set<int>{123, 124}));
    // Index 13 finds only 126, whose situation is the empty text.
    EXPECT_EQ(Buscar("", 13), (std::set<int>{126}));
    EXPECT_EQ(Buscar("123", 0), (std::set<int>{123}));
    // 2147483647 is compared as a code and 2147483648 as a name; neither matches any customer.
    EXPECT_EQ(Buscar("2147483647", 0), (std::set<int>{}));
    EXPECT_EQ(Buscar("2147483648", 0), (std::set<int>{}));
    // The dots and dash are dropped to match 123; 128 has the same CPF but belongs to revenda 7.
    EXPECT_EQ(Buscar("529.982.247-25", 0), (std::set<int>{123}));
    // Customer 124's null situation counts as CLIENTE NORMAL under index 1.
    EXPECT_EQ(Buscar("11.222.333/0001-81", 1), (std::set<int>{124}));
    // The name search ignores case, and "ana" finds ANA MARIA but not ANA DE OUTRA of revenda 7.
    EXPECT_EQ(Buscar("rua 7", 0), (std::set<int>{124}));
    EXPECT_EQ(Buscar("ana", 0), (std::set<int>{123}));
}

// 30 nines and a CPF padded to 31 digits both exceed the 25-digit limit. The 69-character "ANA
// MARIA" plus spaces keeps its trailing spaces, so no name contains it.
TEST_F(BuscaNoBanco, TextoMaiorQueAColunaNaoEncontraNinguem) {
    std::string longo;
    for (int i = 0; i < 1000; ++i) longo += "ANA MARIA ";
    EXPECT_EQ(Buscar(longo, 0), (std::set<int>{}));
    EXPECT_EQ(Buscar(std::string(30, '9'), 0), (std::set<int>{}));
    EXPECT_EQ(Buscar("529.982.247-25" + std::string(20, '0'), 1), (std::set<int>{}));
    EXPECT_EQ(Buscar(std::string(80, 'x'), 0), (std::set<int>{}));
    EXPECT_EQ(Buscar("ANA MARIA" + std::string(60, ' '), 0), (std::set<int>{}));
}

// The quotes and comment marks are searched as name text, and the statement still runs and finds
// nothing.
TEST_F(BuscaNoBanco, TextoComAspasEComandoSoComoValor) {
    EXPECT_EQ(Buscar("x' or 1=1 --", 0), (std::set<int>{}));
    EXPECT_EQ(Buscar("ANA", 7), (std::set<int>{}));
}

}  // namespace
