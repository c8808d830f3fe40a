// What the registration screen writes into the customer row, against a real database.
#include "screens/cadcliente/gravar_cad_cliente.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/data/banco_teste.h"

using platform::db::DateTime;
using platform::db::Money;
using platform::db::Value;

namespace {

// Concatenates parte the given number of times; zero times gives an empty string.
std::string Repetir(const std::string& parte, size_t vezes) {
    std::string s;
    for (size_t i = 0; i < vezes; ++i) s += parte;
    return s;
}

// Every text is longer than its column. Document-type fields keep only their digits before being
// cut, and the other texts are cut by characters.
DadosCadCliente DadosLongos() {
    DadosCadCliente d;
    d.cpf_cnpj = "529.982.247-25";
    // "12345678" and 10000 nines are cut to 25 digits, which keeps 17 nines; the X is dropped.
    d.rg = "12.345.678-X" + Repetir("9", 10000);  // the digits are cut to the column's 25
    d.nome = Repetir("Ã", 90);                    // characters, not bytes, are cut
    d.razao = Repetir("R", 81);
    d.endereco = Repetir("E", 60);
    d.numero = "1234567890AB";
    d.bairro = Repetir("B", 55);
    // The digits 80010000123456 are cut to 11, giving 80010000123.
    d.cep = "80.010-000 ramal 123456";
    d.email1 = Repetir("m", 160);
    d.email2 = Repetir("n", 151);
    d.telefone = Repetir("9", 101);
    // The phone keeps its punctuation, and only " ext" is cut, leaving 15 characters.
    d.celular = "(41) 99999-8888 ext";
    d.mensalidade = Money::FromDouble(1234.56);
    d.implantacao = Money::FromDouble(500);
    d.valor_tef = Money::FromDouble(35.9);
    // A leap day, so the stored date must round-trip exactly.
    d.data_ativa = DateTime::EncodeDate(2024, 2, 29);
    d.data_tef = DateTime::EncodeDate(2025, 1, 2);
    d.tef_ativo = true;
    d.qtd_caixa = 3;
    d.situacao = "";
    d.cod_cidade = 10;
    d.cod_convenio = 6;
    return d;
}

// City 10 and revendas 6 and 7 exist before any customer row points at them.
class GravarCliente : public ::testing::Test {
  protected:
    void SetUp() override {
        banco.Executar("insert into cidades (codigo, nome, uf) values (10, 'CURITIBA', 'PR')");
        banco.Executar("insert into clientejuridico (codigo, fantasia) values (6, 'SEIS')");
        banco.Executar("insert into clientejuridico (codigo, fantasia) values (7, 'SETE')");
        modulo = banco.NovoModulo();
    }
    // Column order fixes the indices the checks use: 0 is cpf, 15 tef_ativo, 19 situacao, 21
    // cod_convenio.
    std::vector<Value> Linha(int codigo) {
        platform::db::Result r = banco.Consultar(
            "select cpf, rg, nome, razao_aux, endereco, numcasa, bairro, cep, email1, email2, "
            "telefone, celular, contr_valor, vlr_licenca, data_licenca, tef_ativo, qtd_cx_tef, "
            "vlr_tef, dt_ativa_tef, situacao, cod_cidade, cod_convenio from clientes where "
            "codigo = " +
            std::to_string(codigo));
        return r.rows.at(0);
    }
    BancoTeste banco;
    std::unique_ptr<Tdm> modulo;
};

TEST_F(GravarCliente, NovoClienteCortaOsTextosEGuardaSoOsDigitos) {
    // Selecting -1 leaves no current customer before Insert. The new row's code is then taken as
    // the table's highest code, which must be positive.
    modulo->SelecionarCliente(-1);
    platform::db::Query& q = modulo->qCadCli;
    q.Insert();
    q.FieldByName("CODIGO").SetAsInteger(0);
    GravarCamposCliente(q, DadosLongos());
    q.Post();

    platform::db::Result codigos = banco.Consultar("select max(codigo) from clientes");
    const int codigo = static_cast<int>(platform::db::ValueToInt64(codigos.rows.at(0).at(0)));
    ASSERT_GT(codigo, 0);
    const std::vector<Value> l = Linha(codigo);
    auto texto = [&](size_t i) { return platform::db::ValueToString(l.at(i), {}); };
    EXPECT_EQ(texto(0), "52998224725");
    EXPECT_EQ(texto(1), "12345678" + Repetir("9", 17));
    // 80 characters kept, although each "Ã" is two bytes in UTF-8.
    EXPECT_EQ(texto(2), Repetir("Ã", 80));
    EXPECT_EQ(texto(3), Repetir("R", 80));
    EXPECT_EQ(texto(4), Repetir("E", 50));
    EXPECT_EQ(texto(5), "1234567890");
    EXPECT_EQ(texto(6), Repetir("B", 50));
    EXPECT_EQ(texto(7), "80010000123");
    EXPECT_EQ(texto(8), Repetir("m", 150));
    EXPECT_EQ(texto(9), Repetir("n", 150));
    EXPECT_EQ(texto(10), Repetir("9", 100));
    EXPECT_EQ(texto(11), "(41) 99999-8888");
    EXPECT_EQ(platform::db::ValueToMoney(l.at(12)), Money::FromDouble(1234.56));
    EXPECT_EQ(platform::db::ValueToMoney(l.at(13)), Money::FromDouble(500));
    EXPECT_EQ(platform::db::ValueToDateTime(l.at(14)), DateTime::EncodeDate(2024, 2, 29));
    // tef_ativo true is stored as 1.
    EXPECT_EQ(platform::db::ValueToInt64(l.at(15)), 1);
    EXPECT_DOUBLE_EQ(platform::db::ValueToDouble(l.at(16)), 3);
    EXPECT_DOUBLE_EQ(platform::db::ValueToDouble(l.at(17)), 35.9);
    EXPECT_EQ(platform::db::ValueToDateTime(l.at(18)), DateTime::EncodeDate(2025, 1, 2));
    EXPECT_EQ(texto(19), "");
    EXPECT_EQ(platform::db::ValueToInt64(l.at(20)), 10);
    EXPECT_EQ(platform::db::ValueToInt64(l.at(21)), 6);
}

// Customer 300 belongs to revenda 7. Writing with no cod_convenio keeps 7, while situacao and
// tef_ativo are overwritten.
TEST_F(GravarCliente, EdicaoSemRevendaNaListaMantemARevenda) {
    banco.Executar(
        "insert into clientes (codigo, nome, cod_convenio, situacao) values (300, 'ANA', 7, "
        "'CLIENTE VIP')");
    ASSERT_EQ(modulo->SelecionarCliente(300), 1);
    DadosCadCliente d = DadosLongos();
    d.cod_convenio.reset();
    d.situacao = "CLIENTE NORMAL";
    d.tef_ativo = false;
    modulo->qCadCli.Edit();
    GravarCamposCliente(modulo->qCadCli, d);
    modulo->qCadCli.Post();

    const std::vector<Value> l = Linha(300);
    EXPECT_EQ(platform::db::ValueToInt64(l.at(21)), 7);
    EXPECT_EQ(platform::db::ValueToString(l.at(19), {}), "CLIENTE NORMAL");
    EXPECT_EQ(platform::db::ValueToInt64(l.at(15)), 0);
}

// "São" is four bytes but three characters, and cutting at 3 keeps it whole.
TEST(PrimeirosCaracteres, ContaCaracteresNaoBytes) {
    EXPECT_EQ(PrimeirosCaracteres("São Paulo", 3), "São");
    EXPECT_EQ(PrimeirosCaracteres("SP", 2), "SP");
    EXPECT_EQ(PrimeirosCaracteres("", 5), "");
}

// Whole numbers show without decimals; others show two decimals with a comma.
TEST(QtdCaixa, TextoMostradoEValorGravado) {
    EXPECT_EQ(QtdCaixaTexto(0), "0");
    EXPECT_EQ(QtdCaixaTexto(3), "3");
    EXPECT_EQ(QtdCaixaTexto(2.5), "2,50");

    const QtdCaixaCarregada tres = CarregarQtdCaixa(3, false);
    const QtdCaixaCarregada meio = CarregarQtdCaixa(2.5, false);
    const QtdCaixaCarregada zero = CarregarQtdCaixa(0, false);
    const QtdCaixaCarregada novo = CarregarQtdCaixa(0, true);
    EXPECT_EQ(tres.texto, "3");
    EXPECT_EQ(meio.texto, "2,50");
    // The loaded flag is CarregarQtdCaixa's second argument.
    EXPECT_EQ(novo.texto, "0,00");  // a new customer's 0 in the value format

    struct Caso {
        std::string texto;
        QtdCaixaCarregada carregada;
        double esperado;
    };
    // Text equal to what was loaded stores the loaded value unchanged, except for a new customer's
    // "0,00", which stores 1. Other text must parse as a whole number within 32 bits, and a
    // leading space is allowed. Empty text, fractions, non-numbers and overflow all store 1.
    const Caso casos[] = {
        {"3", tres, 3},            // untouched: stored unchanged
        {"2,50", meio, 2.5},       // untouched, even when not whole
        {"0", zero, 0},            // untouched loaded 0 stays 0
        {"4", tres, 4},            // retyped
        {" 5", tres, 5},           //
        {"", tres, 1},             // empty
        {"2,5", tres, 1},          // not a whole number
        {"abc", tres, 1},          //
        {"99999999999", tres, 1},  // beyond 32 bits
        {"0,00", novo, 1},         // untouched new customer
        {"", novo, 1},             // new customer, emptied
        {"2", novo, 2},            // new customer, typed
        {"0", novo, 0},            // new customer, 0 typed
    };
    // The failure message shows both the typed text and the loaded text.
    for (const Caso& c : casos)
        EXPECT_DOUBLE_EQ(QtdCaixaParaGravar(c.texto, c.carregada), c.esperado)
            << c.texto << " / " << c.carregada.texto;
}

}  // namespace
