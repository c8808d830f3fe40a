/*
 * Drives TFrmDashRevenda against a private test database. The fixture inserts customers, releases,
 * bills and cash entries through its helpers, builds the dashboard for a fixed day in April 2026,
 * and then checks several outputs: the module's figures, the thirteen-row month tables, the
 * summary cards and the chart JSON read back from the page. Cards are compared as exact markup and
 * must appear in order, while charts are parsed from their data-webchart attributes. A failure
 * must yield the error page with no charts. The shared-dashboard tests check which sign-ins get
 * the same key, and that waiters behind a running computation get the next computation's page and
 * figures.
 */
#include "screens/dashboard/frm_dash_revenda.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/tdm.h"
#include "screens/dashboard/dash_compartilhado.h"
#include "tests/data/banco_teste.h"

using nlohmann::json;
using platform::db::Binding;
using platform::db::DateTime;
using platform::db::FieldType;
using platform::db::Money;

namespace {

// Customers are tied to a reseller through clientes.cod_convenio. SetUp makes kRevenda the
// module's reseller, so rows inserted for kOutraRevenda are expected to stay out of every figure.
constexpr int kRevenda = 10;
constexpr int kOutraRevenda = 20;
// A function, not a global: date encoding must not run during static initialisation.
DateTime Hoje() {
    // With 15 April 2026 as today, the bills period is April 2026 and the previous month is March.
    // The year tables start in December 2025 for the current year and in December 2024 for the
    // earlier one.
    return DateTime::EncodeDate(2026, 4, 15);
}

// Each helper pairs a value with its column type, for use as a bound parameter.
Binding Data(int ano, int mes, int dia) {
    return {DateTime::EncodeDate(ano, mes, dia), FieldType::Date};
}
Binding Inteiro(int64_t v) {
    return {v, FieldType::Integer};
}
Binding Texto(std::string v) {
    return {std::move(v), FieldType::String};
}
Binding Valor(double v) {
    return {Money::FromDouble(v), FieldType::Money};
}
// A null typed as string. The fixture also binds it to date, flag, text and key columns whenever
// one of them must be null.
Binding Nulo() {
    return {platform::db::Value(), FieldType::String};
}

// The value of every data-webchart attribute of the page, parsed.
std::vector<json> Graficos(const std::string& html) {
    std::vector<json> out;
    const std::string chave = "data-webchart=\"";
    // Searching again from at + 1 moves past the match just found, so each occurrence is visited
    // once.
    for (size_t at = html.find(chave); at != std::string::npos; at = html.find(chave, at + 1)) {
        const size_t ini = at + chave.size();
        const std::string texto = html.substr(ini, html.find('"', ini) - ini);
        std::string bruto;
        for (size_t i = 0; i < texto.size(); ++i) {
            if (texto[i] != '&') {
                bruto += texto[i];
                continue;
            }
            // An entity runs from the ampersand to the next semicolon. Setting i to that semicolon
            // makes the loop resume just after it.
            const size_t fim = texto.find(';', i);
            const std::string entidade = texto.substr(i, fim - i + 1);
            bruto += entidade == "&amp;"    ? '&'
                     : entidade == "&lt;"   ? '<'
                     : entidade == "&gt;"   ? '>'
                     : entidade == "&quot;" ? '"'
                                            : '\'';
            i = fim;
        }
        out.push_back(json::parse(bruto));
    }
    return out;
}

// Rebuilds the exact markup of one summary card. The header carries the count div's opening tag,
// the first closing div ends the value, and the last one ends the box. The comparison is plain
// text, so every space and the doubled </i> must match the page.
std::string Card(const std::string& classe, const std::string& cabecalho, const std::string& valor,
                 const std::string& rodape) {
    return "<div class=\"" + classe + "\">" + cabecalho + valor +
           "</div><span class=\"count_bottom\"> " + rodape + "</span> </div>";
}

// The three headers differ in icon, in leading spaces, and in whether the count div has a space
// before its closing bracket. Each pair of cards reuses one header.
const std::string kClientes =
    " <span class=\"count_top\">  <i class=\"fa fa-user\"></i> Total de Clientes </span><div "
    "class=\"count\" >";
const std::string kLiberacoes =
    " <span class=\"count_top\">  <i class=\"fa fa-key\"></i> Total de Liberações </span><div "
    "class=\"count\">";
const std::string kFaturado =
    "  <span class=\"count_top\">  <i class=\"fa fa-archive\"></i> Total Faturado </span><div "
    "class=\"count\">";

// Returns the six cards in page order: customers overall and active, releases this month and last,
// and billed this month and last. Counts are shown with two decimals, such as 2,00. Amounts are
// shown as R$ with a dot for thousands, such as R$ 1.234,50.
std::vector<std::string> Cards(const std::string& cli, const std::string& ativos,
                               const std::string& lib, const std::string& lib_ant,
                               const std::string& rec, const std::string& rec_ant) {
    return {
        Card("box primary", kClientes, cli, "  <i class=\"green\"></i></i> Geral"),
        Card("box secundary", kClientes, ativos, "  <i class=\"green\"></i></i> Ativos"),
        Card("box primary", kLiberacoes, lib, "  <i class=\"green\"></i></i> Mês Atual"),
        Card("box secundary", kLiberacoes, lib_ant, "  <i class=\"green\"></i></i> Mês Anterior"),
        Card("box primary", kFaturado, rec, "  <i class=\"green\"></i></i> Mês Atual"),
        Card("box secundary", kFaturado, rec_ant, "  <i class=\"green\"></i></i> Mês Anterior")};
}

// Each card in its own two-wide column, in order.
void EsperarCards(const std::string& html, const std::vector<std::string>& cards) {
    size_t depois = 0;
    for (const std::string& card : cards) {
        const size_t at = html.find("<div class=\"col-12 col-md-2\">" + card + "</div>", depois);
        ASSERT_NE(at, std::string::npos) << card << "\n---\n" << html;
        depois = at + 1;
    }
}

// One row of a month table: its label, its month and year as text, and the summed amount.
struct Mes {
    std::string rotulo, mes, ano;
    Money total;
};

// Reads every row from first to last and leaves the table's cursor at the end.
std::vector<Mes> Meses(platform::db::MemTable& tabela) {
    std::vector<Mes> out;
    for (tabela.First(); !tabela.Eof(); tabela.Next()) {
        out.push_back({tabela.FieldByName("MES_ANO").AsString(),
                       tabela.FieldByName("MES").AsString(), tabela.FieldByName("ANO").AsString(),
                       tabela.FieldByName("TOTAL").AsCurrency()});
    }
    return out;
}

// banco_ is declared before dm_, so the database exists when the module is created from it.
// proximo_ supplies codes for every table, which keeps them distinct within one test.
class DashRevendaTest : public ::testing::Test {
  protected:
    BancoTeste banco_;
    std::unique_ptr<Tdm> dm_ = banco_.NovoModulo();
    int proximo_ = 1;

    // Every test reads as reseller kRevenda unless it sets another reseller before building the
    // dashboard.
    void SetUp() override { dm_->Cod_Revenda = kRevenda; }

    // A customer; venc_chave as days from the database's own current date (null: none).
    int Cliente(int revenda, std::optional<int> dias_chave = 365, double mensalidade = 0,
                const char* situacao = "ATIVO") {
        const int codigo = proximo_++;
        banco_.Executar(
            "insert into clientes (codigo, nome, cod_convenio, venc_chave, contr_valor, situacao) "
            "values (?, ?, ?, current_date + cast(? as integer), ?, ?)",
            {Inteiro(codigo), Texto("Cliente " + std::to_string(codigo)), Inteiro(revenda),
             dias_chave ? Inteiro(*dias_chave) : Nulo(), Valor(mensalidade), Texto(situacao)});
        return codigo;
    }

    void Liberacao(int cliente, Binding data) {
        banco_.Executar(
            "insert into liberacoes_lanc (codigo, cod_cli, data_liberacao) values (?, ?, ?)",
            {Inteiro(proximo_++), Inteiro(cliente), data});
    }

    // A bill; returns its code.
    int Conta(int cliente, Binding vencimento, double valor, double abatimento, Binding pagamento,
              Binding baixado, int filial = 1) {
        const int codigo = proximo_++;
        banco_.Executar(
            "insert into contasr (cr_codigo, cr_cli, cr_filial, cr_datavenc, cr_valor, "
            "cr_abatimento, "
            "cr_datapgto, baixado) values (?, ?, ?, ?, ?, ?, ?, ?)",
            {Inteiro(codigo), Inteiro(cliente), Inteiro(filial), vencimento, Valor(valor),
             Valor(abatimento), pagamento, baixado});
        return codigo;
    }

    // One cash entry against a bill. Aggregate order matters: after tipo and quebra come avista,
    // aprazo, cheque, cheque_pre, cartao and desconto. So {"R", nullptr, 100, 0, 0, 0, 50, 10}
    // means 100 in cash, 50 by card and a 10 discount. A null pointer stores a null column.
    struct Lanc {
        const char* tipo;
        const char* quebra;
        double avista = 0, aprazo = 0, cheque = 0, cheque_pre = 0, cartao = 0, desconto = 0;
    };
    void Caixa(int conta, const Lanc& l) {
        banco_.Executar(
            "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, quebra, avista, aprazo, "
            "cheque, cheque_pre, cartao, desconto) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {Inteiro(proximo_++), Inteiro(conta), l.tipo ? Texto(l.tipo) : Nulo(),
             l.quebra ? Texto(l.quebra) : Nulo(), Valor(l.avista), Valor(l.aprazo), Valor(l.cheque),
             Valor(l.cheque_pre), Valor(l.cartao), Valor(l.desconto)});
    }

    std::string Gerar(TFrmDashRevenda& dash) { return dash.GerarGraficos(); }
};

TEST_F(DashRevendaTest, RevendaSemClientesMostraTudoZerado) {
    // Reseller 30 has no customers. Presetting 7 and 1 shows that the module's figures are
    // overwritten with zero rather than kept.
    dm_->Cod_Revenda = 30;
    Cliente(kRevenda, 10, 99);  // another reseller's customer
    dm_->Qtd_Clientes = 7;
    dm_->Total_Mensalidades = Money::FromDouble(1);

    TFrmDashRevenda dash(*dm_, Hoje());
    const std::string html = dash.GerarGraficos();

    EXPECT_EQ(dash.sErroDash, "");
    EsperarCards(html, Cards("0,00", "0,00", "0,00", "0,00", "R$ 0,00", "R$ 0,00"));
    EXPECT_EQ(dm_->Qtd_Clientes, 0);
    EXPECT_EQ(dm_->Total_Mensalidades, Money());
    // Both year tables keep all 13 rows even when there is nothing to sum.
    for (platform::db::MemTable* tabela : {&dm_->cdsReceberAtual, &dm_->cdsAntReceber}) {
        auto meses = Meses(*tabela);
        ASSERT_EQ(meses.size(), 13u);
        for (const Mes& m : meses) EXPECT_EQ(m.total, Money()) << m.rotulo << m.ano;
    }
}

TEST_F(DashRevendaTest, TabelasDeMesesComecamEmDezembro) {
    TFrmDashRevenda dash(*dm_, Hoje());
    ASSERT_TRUE(dash.CarregarDados()) << dash.sErroDash;
    const char* rotulos[] = {"Dez", "Jan", "Fev", "Mar", "Abr", "Mai", "Jun",
                             "Jul", "Ago", "Set", "Out", "Nov", "Dez"};
    struct Caso {
        platform::db::MemTable& tabela;
        int ano;
    };
    for (Caso c : {Caso{dm_->cdsReceberAtual, 2026}, Caso{dm_->cdsAntReceber, 2025}}) {
        auto meses = Meses(c.tabela);
        ASSERT_EQ(meses.size(), 13u);
        for (size_t i = 0; i < 13; ++i) {
            EXPECT_EQ(meses[i].rotulo, rotulos[i]);
            // Row 0 is month 12 of the year before. Row i, from 1 to 12, is month i of the table's
            // year, so row 12 is December of that year.
            EXPECT_EQ(meses[i].mes, std::to_string(i == 0 ? 12 : i));
            EXPECT_EQ(meses[i].ano, std::to_string(i == 0 ? c.ano - 1 : c.ano));
        }
    }
    // The year tables start on 1 December. The current period covers all of 2026 and the bills
    // period all of April, and each period ends at its last millisecond.
    EXPECT_EQ(dash.DataAnoAtual, DateTime::EncodeDate(2025, 12, 1));
    EXPECT_EQ(dash.DataAnoAnt, DateTime::EncodeDate(2024, 12, 1));
    EXPECT_EQ(dash.PAtualDataIni, DateTime::EncodeDate(2026, 1, 1));
    EXPECT_EQ(dash.PAtualDataFim, DateTime::EncodeDateTime(2026, 12, 31, 23, 59, 59, 999));
    EXPECT_EQ(dash.FIniDataContasReceber, DateTime::EncodeDate(2026, 4, 1));
    EXPECT_EQ(dash.FFimDataContasReceber, DateTime::EncodeDateTime(2026, 4, 30, 23, 59, 59, 999));
    EXPECT_EQ(dash.P_COD_FILIAL, 1);
}

TEST_F(DashRevendaTest, RecebimentosSoDeLancamentosRouQuebraRBEmContasBaixadas) {
    const int cli = Cliente(kRevenda);
    const int outro = Cliente(kOutraRevenda);
    // February 2026: R entry 100 + 50 card - 10 discount, an RB entry of another type 30,
    // and an entry of neither kind that is left out.
    int conta = Conta(cli, Data(2026, 2, 5), 200, 200, Data(2026, 2, 10), Texto("S"));
    // This entry gives 100 + 50 - 10 = 140. Adding the RB entry's 30 brings February 2026 to 170.
    Caixa(conta, {"R", nullptr, 100, 0, 0, 0, 50, 10});
    Caixa(conta, {"D", "RB", 0, 30});
    Caixa(conta, {"D", nullptr, 999});
    // Not settled ('N' or no flag at all): left out.
    Caixa(Conta(cli, Data(2026, 2, 5), 500, 500, Data(2026, 2, 12), Texto("N")),
          {"R", nullptr, 500});
    Caixa(Conta(cli, Data(2026, 2, 5), 600, 600, Data(2026, 2, 12), Nulo()), {"R", nullptr, 600});
    // Another branch and another reseller: left out.
    Caixa(Conta(cli, Data(2026, 2, 5), 700, 700, Data(2026, 2, 12), Texto("S"), 2),
          {"R", nullptr, 700});
    Caixa(Conta(outro, Data(2026, 2, 5), 800, 800, Data(2026, 2, 12), Texto("S")),
          {"R", nullptr, 800});
    // December 2025 belongs to both periods; March 2025 to the earlier one only.
    Caixa(Conta(cli, Data(2025, 12, 1), 70, 70, Data(2025, 12, 5), Texto("S")),
          {"R", nullptr, 0, 0, 70});
    // The cheque_pre 25 of March 2025 lands only in row 3 of the earlier table. The December
    // entry's cheque of 70 lands in row 0 of the current table and in row 12 of the earlier one.
    Caixa(Conta(cli, Data(2025, 3, 1), 25, 25, Data(2025, 3, 20), Texto("S")),
          {"R", nullptr, 0, 0, 0, 25});
    // Paid before December two years back: outside both.
    Caixa(Conta(cli, Data(2024, 11, 1), 5, 5, Data(2024, 11, 30), Texto("S")), {"R", nullptr, 5});

    TFrmDashRevenda dash(*dm_, Hoje());
    const std::string html = dash.GerarGraficos();
    ASSERT_EQ(dash.sErroDash, "");

    auto atual = Meses(dm_->cdsReceberAtual);
    auto anterior = Meses(dm_->cdsAntReceber);
    // In the current table, index 0 is December 2025 and index 2 is February 2026. In the earlier
    // table, index 3 is March 2025 and index 12 is December 2025. The 999 debit, the unsettled 500
    // and 600, branch 2's 700, the other reseller's 800 and November 2024's 5 appear nowhere.
    std::vector<double> esperado_atual(13, 0), esperado_anterior(13, 0);
    esperado_atual[0] = 70;      // Dez 2025
    esperado_atual[2] = 170;     // Fev 2026
    esperado_anterior[3] = 25;   // Mar 2025
    esperado_anterior[12] = 70;  // Dez 2025
    for (size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(atual[i].total, Money::FromDouble(esperado_atual[i])) << i;
        EXPECT_EQ(anterior[i].total, Money::FromDouble(esperado_anterior[i])) << i;
    }

    // The bar chart comes first in the page and the horizontal comparison second.
    auto graficos = Graficos(html);
    ASSERT_EQ(graficos.size(), 2u);
    const json& barras = graficos[0];
    EXPECT_EQ(barras["type"], "bar");
    EXPECT_EQ(barras["data"]["labels"], json({"Dez", "Jan", "Fev", "Mar", "Abr", "Mai", "Jun",
                                              "Jul", "Ago", "Set", "Out", "Nov", "Dez"}));
    EXPECT_EQ(barras["data"]["datasets"][0]["label"], "Ano Atual");
    EXPECT_EQ(barras["data"]["datasets"][0]["data"], json(esperado_atual));
    EXPECT_EQ(barras["data"]["datasets"][0]["backgroundColor"], "rgb(8,44,84)");
    EXPECT_EQ(barras["data"]["datasets"][1]["label"], "Ano Anterior");
    EXPECT_EQ(barras["data"]["datasets"][1]["data"], json(esperado_anterior));
    EXPECT_EQ(barras["data"]["datasets"][1]["backgroundColor"], "rgb(90,146,255)");
    EXPECT_EQ(barras["options"]["plugins"]["title"]["text"], "Período: 01/01/2026 a 31/12/2026");
    // Both receipt queries are still open after the page is built.
    EXPECT_TRUE(dm_->qryRecebimentosAtual.Active());
    EXPECT_TRUE(dm_->qryRecebimentosAnt.Active());
}

TEST_F(DashRevendaTest, LiberacoesContamClientesUmaVezEMesAnteriorAteSeuUltimoDia) {
    const int a = Cliente(kRevenda), b = Cliente(kRevenda), c = Cliente(kRevenda);
    const int outro = Cliente(kOutraRevenda);
    for (int dia : {1, 15, 30}) Liberacao(a, Data(2026, 4, dia));  // three releases, one customer
    Liberacao(b, Data(2026, 4, 2));
    Liberacao(a, Data(2026, 3, 1));
    Liberacao(c, Data(2026, 3, 31));  // the previous month's own last day
    Liberacao(c, Data(2026, 5, 1));
    Liberacao(b, Data(2026, 2, 28));
    Liberacao(outro, Data(2026, 4, 10));

    TFrmDashRevenda dash(*dm_, Hoje());
    ASSERT_TRUE(dash.CarregarDados()) << dash.sErroDash;
    // Customer a's three April releases count once, so April has a and b, giving 2. March has a on
    // the 1st and c on the 31st, also giving 2. The releases of 1 May and 28 February, and the
    // other reseller's release, fall outside.
    EXPECT_EQ(dash.qtd_lib, 2);
    EXPECT_EQ(dash.qtd_lib_ant, 2);
}

TEST_F(DashRevendaTest, FaturadoDoMesAtualEDoAnteriorInteiro) {
    const int cli = Cliente(kRevenda);
    const int inativo = Cliente(kRevenda, 365, 0, "INATIVO");
    Conta(cli, Data(2026, 3, 1), 100, 10, Nulo(), Texto("S"));
    Conta(cli, Data(2026, 3, 31), 100, 40, Nulo(),
          Texto("S"));  // 31 March, though April has 30 days
    Conta(cli, Data(2026, 2, 28), 100, 1000, Nulo(), Texto("S"));
    Conta(cli, Data(2026, 4, 30), 2000, 1234.5, Nulo(), Texto("S"));
    Conta(cli, Data(2026, 4, 1), 300, 0, Nulo(), Texto("N"));
    Conta(cli, Data(2026, 5, 1), 100, 90, Nulo(), Texto("S"));
    Conta(inativo, Data(2026, 4, 10), 100, 100, Nulo(), Texto("S"));

    TFrmDashRevenda dash(*dm_, Hoje());
    const std::string html = dash.GerarGraficos();
    ASSERT_EQ(dash.sErroDash, "");
    // April's figure is the 1234.5 abated on the 30 April bill. The unsettled 1 April bill abated
    // nothing, and the inactive customer's 100 is not included. March adds 10 + 40 = 50, while the
    // February and May bills fall outside.
    EXPECT_EQ(dash.total_rec, Money::FromDouble(1234.5));
    EXPECT_EQ(dash.total_rec_ant, Money::FromDouble(50));
    // Both customers count as overall and as active, since each key is a year ahead, even though
    // one of them is INATIVO.
    EsperarCards(html, Cards("2,00", "2,00", "0,00", "0,00", "R$ 1.234,50", "R$ 50,00"));

    auto graficos = Graficos(html);
    ASSERT_EQ(graficos.size(), 2u);
    const json& comparativo = graficos[1];
    EXPECT_EQ(comparativo["options"]["indexAxis"], "y");
    EXPECT_EQ(comparativo["data"]["labels"], json({"Comparativo"}));
    EXPECT_EQ(comparativo["data"]["datasets"][0]["label"], "Total");
    // Total is the sum of April's face values, 2000 + 300 = 2300, including the unsettled bill.
    // Recebido is the 1234.5 abated.
    EXPECT_EQ(comparativo["data"]["datasets"][0]["data"], json({2300.0}));
    EXPECT_EQ(comparativo["data"]["datasets"][1]["label"], "Recebido");
    EXPECT_EQ(comparativo["data"]["datasets"][1]["data"], json({1234.5}));
    EXPECT_EQ(comparativo["options"]["plugins"]["title"]["text"],
              "Lodrane Período: 01/04/2026 a 30/04/2026");
    // The query stays on the current month.
    EXPECT_TRUE(dm_->qryCrediario.Active());
    EXPECT_EQ(dm_->qryCrediario.FieldByName("PAGO").AsCurrency(), Money::FromDouble(1234.5));
}

TEST_F(DashRevendaTest, MensalidadesSoDeChavesVencidasHaMenosDeTrintaDias) {
    Cliente(kRevenda, -29, 100);
    Cliente(kRevenda, -30, 200);  // exactly 30 days ago: not active
    Cliente(kRevenda, 10, 50.5);
    Cliente(kRevenda, std::nullopt, 70);
    Cliente(kOutraRevenda, 10, 1000);

    TFrmDashRevenda dash(*dm_, Hoje());
    const std::string html = dash.GerarGraficos();
    ASSERT_EQ(dash.sErroDash, "");
    // All four of the reseller's customers count, whatever their key. The active ones are the key
    // due 29 days ago and the one due in 10 days, and their fees give 100 + 50.5 = 150.5. The null
    // key and the 30-day-old key add nothing.
    EXPECT_EQ(dm_->Qtd_Clientes, 4);
    EXPECT_EQ(dash.qtd_cli_ativo, 2);
    EXPECT_EQ(dm_->Total_Mensalidades, Money::FromDouble(150.5));
    EsperarCards(html, Cards("4,00", "2,00", "0,00", "0,00", "R$ 0,00", "R$ 0,00"));
}

TEST_F(DashRevendaTest, FalhaNosRecebimentosDaAPaginaDeErro) {
    const int cli = Cliente(kRevenda, 10, 80);
    Liberacao(cli, Data(2026, 4, 3));
    Conta(cli, Data(2026, 4, 20), 100, 60, Nulo(), Texto("S"));
    // Dropping the cash table makes the receipt queries fail after the customers and fees have
    // been read.
    banco_.Executar("drop table caixa_diario_lanc");

    TFrmDashRevenda dash(*dm_, Hoje());
    const std::string html = dash.GerarGraficos();

    // rfind from position 0 tests that the message starts with the prefix. The next check requires
    // some text after it.
    EXPECT_EQ(dash.sErroDash.rfind("Erro ao carregar dados ", 0), 0u) << dash.sErroDash;
    EXPECT_GT(dash.sErroDash.size(), std::string("Erro ao carregar dados ").size());
    // The figures read before the failure are still the session's.
    EXPECT_EQ(dm_->Qtd_Clientes, 1);
    EXPECT_EQ(dm_->Total_Mensalidades, Money::FromDouble(80));
    // No cards made of figures that were never read: the error page says what failed.
    EXPECT_EQ(html, dash.GerarPaginaErro());
    EXPECT_EQ(html.find("count_top"), std::string::npos);
    // No chart object is left behind after a failure.
    EXPECT_EQ(dash.WebCharts1, nullptr);
}

TEST_F(DashRevendaTest, PaginaTemEstiloCabecalhoEGraficosNasColunas) {
    TFrmDashRevenda dash(*dm_, Hoje());
    const std::string html = dash.GerarGraficos();

    const std::string estilo =
        "<style>.linhaBox {background-color: #FFFFFF;box-shadow: 0 0px 0px 0 rgba(0, 0, 0, 0.1), 0 "
        "0px "
        "15px 0 rgba(0, 0, 0, 0.1);width: 100%;margin: 2px 2px 2px 0px;text-align: center;}"
        ".box {background-color: #FFFFFF;box-shadow: 0 2px 2px 0 rgba(0, 0, 0, 0.1), 0 2px 20px 0 "
        "rgba(0, 0, 0, 0.1);border-radius: 2px;width: 100%;margin: auto;padding: "
        "0.75rem;text-align: "
        "center;}"
        ".primary {background-color: #005a92;color: #FFFFFF;}"
        ".secundary {background-color: #082c54;color: #FFFFFF;}"
        ".count {font-size: 15px;}"
        ".boxoffpadding {padding: 0rem;height: 100%;}"
        ".list-group {background-color: #FFFFFF;box-shadow: 0 2px 2px 0 rgba(0, 0, 0, 0.1), 0 2px "
        "20px "
        "0 rgba(0, 0, 0, 0.1);border-radius: 2px;width: 100%;margin: auto;padding: "
        "0.75rem;text-align: "
        "center;height: 100%;}"
        ".list-group-item {padding: 5%;}</style>";
    // GerarEstilo appends the style block to the string it is given.
    std::string gerado;
    GerarEstilo(gerado);
    EXPECT_EQ(gerado, estilo);

    const std::string inicio =
        "<div class=\"webcharts container-fluid\" "
        "style=\"background-color:#F8F8FA;color:#585858;\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">" +
        estilo + "<br><div class=\"row g-3\">";
    // The page must open with the container, the viewport meta, the style block and the first row,
    // in that order.
    EXPECT_EQ(html.rfind(inicio, 0), 0u) << html.substr(0, 400);

    const std::string graficos =
        "<br><div class=\"row g-3\"><div class=\"col-12 col-md-12\"><div class=\"box graphic\" "
        ">Recebimentos <br><div class=\"row g-3\"><div class=\"col-12 col-md-6\"><br><div "
        "class=\"webchart\" id=\"webchart-GraficoRecebimentosAno\"";
    // Both charts sit in half-width columns inside a full-width Recebimentos box, with the bar
    // chart first.
    EXPECT_NE(html.find(graficos), std::string::npos) << html;
    const size_t segunda = html.find(
        "</div><div class=\"col-12 col-md-6\"><br><div class=\"webchart\" "
        "id=\"webchart-GraficoBarraHorizontal\"");
    EXPECT_NE(segunda, std::string::npos) << html;
    EXPECT_NE(html.find("style=\"position:relative;height:200px\""), std::string::npos);
    const std::string fim = "document.head.appendChild(s);})();</script></div>";
    // The page must end with the loader script that appends to document.head.
    EXPECT_EQ(html.substr(html.size() - fim.size()), fim);
    EXPECT_NE(html.find("<script>(function(){if(window.PortalCharts)"), std::string::npos);
    // Every chart carries these same option values.
    for (const json& g : Graficos(html)) {
        EXPECT_EQ(g["options"]["backgroundColor"], "#111111");
        const json& titulo = g["options"]["plugins"]["title"];
        EXPECT_EQ(titulo["display"], true);
        EXPECT_EQ(titulo["position"], "top");
        EXPECT_EQ(titulo["color"], "#a6a7aa");
        EXPECT_EQ(titulo["font"]["size"], 14);
    }
}

TEST_F(DashRevendaTest, PaginaDeErroEscapaOTextoDoErro) {
    TFrmDashRevenda dash(*dm_, Hoje());
    // Quotes and angle brackets in the error text come out as entities, while the rest of the page
    // is fixed text.
    dash.sErroDash = "Erro ao carregar dados <b>\"x\"</b>";
    EXPECT_EQ(dash.GerarPaginaErro(),
              "<!DOCTYPE html>  <html lang=\"pt-BR\">  <head>    <meta charset=\"UTF-8\">    <meta "
              "name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">    "
              "<title>Erro no Dashboard</title>  </head>  <body>    <h2>Não foi possível gerar "
              "dashboard: Erro ao carregar dados &lt;b&gt;&quot;x&quot;&lt;/b&gt;</h2> </body>    "
              "</html>");
}

TEST_F(DashRevendaTest, FalhaAoMontarAPaginaDaPaginaDeErro) {
    dm_->dsCrediario.DataSet = &dm_->qContasSelec;  // no LABEL field
    dm_->qContasSelec.Open();
    TFrmDashRevenda dash(*dm_, Hoje());
    // Pointing the data source at a query without LABEL makes building the page fail. The result
    // is still the error page, carrying the load-error prefix.
    const std::string html = dash.GerarGraficos();
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u) << html;
    EXPECT_NE(html.find("<h2>Não foi possível gerar dashboard: Erro ao carregar dados "),
              std::string::npos);
    EXPECT_EQ(dash.WebCharts1, nullptr);
}

}  // namespace

// Sign-ins share a dashboard only when its figures are the same for both.
TEST_F(DashRevendaTest, DashboardCompartilhadoSoEntreMesmaRevendaBancoEDia) {
    // Both modules connect to the same file, so at first only Cod_Revenda varies between them. The
    // key must match for the same reseller, day and database, and differ when any one of them
    // changes.
    std::unique_ptr<Tdm> outro = banco_.NovoModulo();
    outro->Cod_Revenda = kRevenda;
    const std::string chave = TFrmDashRevenda(*dm_, Hoje()).ChaveCompartilhada();
    EXPECT_EQ(TFrmDashRevenda(*outro, Hoje()).ChaveCompartilhada(), chave);

    outro->Cod_Revenda = kOutraRevenda;
    EXPECT_NE(TFrmDashRevenda(*outro, Hoje()).ChaveCompartilhada(), chave);
    outro->Cod_Revenda = kRevenda;
    EXPECT_NE(TFrmDashRevenda(*outro, DateTime::EncodeDate(2026, 4, 16)).ChaveCompartilhada(),
              chave);
    // Changing only the connection's Database parameter yields a different key.
    outro->FConexao.Params.Set("Database", "/outro/banco.fdb");
    EXPECT_NE(TFrmDashRevenda(*outro, Hoje()).ChaveCompartilhada(), chave);
}

// Two sign-ins that wait behind a computation already running share the next one: the one
// that did not compute gets the same page and the same customer figures in its module.
TEST_F(DashRevendaTest, DashboardCompartilhadoDaOMesmoQueOProprio) {
    // One customer has a key due in ten days and the other's expired 40 days ago. Both count, so
    // Qtd_Clientes is 2.
    const int cliente = Cliente(kRevenda, 10, 99);
    Cliente(kRevenda, -40, 50);
    Liberacao(cliente, Data(2026, 4, 2));

    TFrmDashRevenda proprio(*dm_, Hoje());
    const std::string html = proprio.GerarGraficos();
    const int32_t qtd = dm_->Qtd_Clientes;
    const Money total = dm_->Total_Mensalidades;
    ASSERT_EQ(qtd, 2);

    // A first Obter on the key blocks inside its producer until liberar is set. The two sign-ins
    // below therefore find a computation running and must wait.
    auto& compartilhados = DashboardsCompartilhados::Instance();
    const std::string chave = proprio.ChaveCompartilhada();
    std::promise<void> comecou, liberar;
    auto anterior = std::async(std::launch::async, [&] {
        compartilhados.Obter(chave, [&] {
            comecou.set_value();
            liberar.get_future().wait();
            // This empty result never becomes a page. The waiters share the computation that
            // follows it, as the page check below confirms.
            return DashboardPronto{};
        });
    });
    // Waiting on comecou ensures the blocking computation is running before the other sign-ins
    // start.
    comecou.get_future().wait();

    std::vector<std::unique_ptr<Tdm>> modulos;
    std::vector<std::future<std::string>> paginas;
    for (int i = 0; i < 2; ++i) {
        modulos.push_back(banco_.NovoModulo());
        modulos.back()->Cod_Revenda = kRevenda;
        // Each sign-in gets its own module and thread. The lambda captures the Tdm pointer rather
        // than a reference into the vector, so it stays valid when push_back moves the
        // unique_ptrs.
        paginas.push_back(std::async(std::launch::async, [m = modulos.back().get()] {
            return TFrmDashRevenda(*m, Hoje()).GerarGraficosCompartilhado();
        }));
    }
    while (compartilhados.Aguardando(chave) < 2) std::this_thread::yield();
    // The first computation is released only after both sign-ins are counted as waiting.
    // anterior.get() rethrows anything that thread threw.
    liberar.set_value();
    anterior.get();

    for (int i = 0; i < 2; ++i) {
        // The module that did not compute must still receive the same customer count and fee total
        // as the one that did.
        EXPECT_EQ(paginas[static_cast<size_t>(i)].get(), html);
        EXPECT_EQ(modulos[static_cast<size_t>(i)]->Qtd_Clientes, qtd);
        EXPECT_EQ(modulos[static_cast<size_t>(i)]->Total_Mensalidades, total);
    }
}
