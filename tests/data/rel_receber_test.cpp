// The receivables report's calculated fields over rows of a real statement.
#include <gtest/gtest.h>

#include "tests/data/banco_teste.h"

using platform::db::DateTime;
using platform::db::Money;

namespace {

// A statement of the report's shape: receipt sums, every contasr column, joined columns.
const char* const kRelatorio[] = {
    "select coalesce((select sum(x.juros_rec) from caixa_diario_lanc x where x.codreceber = "
    "a.cr_codigo),0) as vlr_juros,",
    " coalesce((select sum(x.desconto) from caixa_diario_lanc x where x.codreceber = "
    "a.cr_codigo),0) as vlr_desconto,",
    " a.cr_abatimento as vlr_total, a.*, c.nome, c.razao_social, c.cpf, c.venc_chave, "
    "c.data_lib, c.contr_valor,",
    " cid.nome as cidade, j.fantasia as agrupar, b.juros as juros_bc, b.multa as multa_bc, "
    "t.descricao, c.situacao, j.carencia_juros",
    "from contasr a",
    "left join clientes c on c.codigo = a.cr_cli",
    "left join cidades cid on cid.codigo = c.cod_cidade",
    "left join clientejuridico j on j.codigo = c.cod_convenio",
    "left join banco b on b.conta = a.conta and b.codcedente = a.cedente",
    "left join tipo_titulo t on t.cod_tipo_titulo = a.cod_tipo_titulo",
    "order by a.cr_codigo",
};

// The report's calculated fields are checked against four accounts, each due a set number of days
// before today, which keeps the results independent of the run date.
TEST(RelReceber, CamposCalculadosPorLinha) {
    BancoTeste banco;
    // Reseller 6 grants 5 days of grace before interest counts.
    banco.Executar("insert into clientejuridico (codigo, carencia_juros) values (6, 5)");
    // The bank's juros of 3 is spread over 30 days, giving 0.1 per day in the cases below.
    banco.Executar("insert into banco (codigo, conta, codcedente, juros) values (1, '1', '1', 3)");
    banco.Executar(
        "insert into clientes (codigo, nome, cod_convenio, situacao) values (1, 'Ana', 6, '')");
    // The leading blank is part of the stored situation, and this customer is still expected to be
    // charged no interest.
    banco.Executar(
        "insert into clientes (codigo, nome, cod_convenio, situacao) values (2, 'Bia', 6, ' "
        "CLIENTE ESPECIAL')");
    // Every account uses conta and cedente '1' so that the report's join finds bank 1 and its
    // rate.
    auto conta = [&](int codigo, int cliente, int diasAtraso, double valor, double abatido) {
        banco.Executar(
            "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, cr_abatimento, conta, "
            "cedente) values (?, ?, ?, ?, ?, '1', '1')",
            {{int64_t{codigo}},
             {int64_t{cliente}},
             {DateTime::Today().AddDays(-diasAtraso), platform::db::FieldType::Date},
             {Money::FromDouble(valor)},
             {Money::FromDouble(abatido)}});
    };
    // 10 days at 0.1 percent a day on 200 gives 200 × 0.001 × 10 = 2.00, so Total is 202.
    conta(1, 1, 10, 200, 0);  // rate 3/30 = 0.1 a day: 2.00 of interest
    // Five days late is not beyond the five days of grace, so TotJuros is left empty rather than
    // "0".
    conta(2, 1, 5, 100, 0);   // within the 5 grace days: interest empty
    conta(3, 2, 30, 100, 0);  // special customer: no interest
    // With a payment in caixa_diario_lanc that carries a discount of 15 and interest of 5, this
    // account is expected to show as fully paid.
    conta(4, 1, 10, 100, 90);
    banco.Executar(
        "insert into caixa_diario_lanc (codigo, codreceber, desconto, juros_rec) values (0, 4, "
        "15, 5)");

    auto m = banco.NovoModulo();
    m->qRelReceber.SQL.Clear();
    for (const char* linha : kRelatorio) m->qRelReceber.SQL.Add(linha);
    m->qRelReceber.Open();
    // Four rows are expected, one per account, since the joins are all left joins.
    ASSERT_EQ(m->qRelReceber.RecordCount(), 4);
    // Computing the calculated fields must not record an error.
    EXPECT_EQ(m->DM_Erro, "");

    struct Esperado {
        const char* capitalPago;
        const char* capitalPendente;
        const char* totJuros;
        const char* total;
    };
    // The rows are listed in cr_codigo order, the report's own ordering.
    const Esperado esperados[] = {
        {"0", "200", "2", "202"},
        {"0", "100", "", "100"},
        {"0", "100", "0", "100"},
        {"100", "0", "0", "0"},
    };
    m->qRelReceber.First();
    for (const Esperado& e : esperados) {
        // RecNo names the row being checked when an expectation fails.
        SCOPED_TRACE(m->qRelReceber.RecNo());
        EXPECT_EQ(m->qRelReceber.FieldByName("CapitalPago").AsString(), e.capitalPago);
        EXPECT_EQ(m->qRelReceber.FieldByName("CapitalPendente").AsString(), e.capitalPendente);
        EXPECT_EQ(m->qRelReceber.FieldByName("TotJuros").AsString(), e.totJuros);
        EXPECT_EQ(m->qRelReceber.FieldByName("Total").AsString(), e.total);
        m->qRelReceber.Next();
    }
}

}  // namespace
