/*
 * Builds the reseller's dashboard page. CarregarDados fills the counters, the money totals and two
 * 13-month tables from the session data module's queries. MontarPagina turns them into six figure
 * cards and two charts through a WebCharts object that lives for one call of GerarGraficos, and a
 * failure at either stage gives an error page instead. GerarGraficosCompartilhado routes
 * GerarGraficos through the shared dashboard registry, under a key of reseller, day and connection
 * parameters. It then copies the customer figures of whichever run it got into the data module.
 */
#include "screens/dashboard/frm_dash_revenda.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "data/helpers.h"
#include "data/tdm.h"
#include "platform/charts/dataset_source.h"
#include "platform/web/page/html.h"
#include "screens/dashboard/dash_compartilhado.h"

using platform::charts::Chart;
using platform::charts::ChartType;
using platform::charts::DatasetSource;
using platform::charts::Project;
using platform::db::DateTime;
using platform::db::Money;

namespace {

const char* const kViewport =
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">";

struct Card {
    const char* classe;
    const char* cabecalho;
    const char* rodape;
};

// Each header opens the inner count div, which CardHtml closes right after the value.
const char* const kCabecalhoClientes =
    " <span class=\"count_top\">  <i class=\"fa fa-user\"></i> Total de Clientes </span><div "
    "class=\"count\" >";
const char* const kCabecalhoLiberacoes =
    " <span class=\"count_top\">  <i class=\"fa fa-key\"></i> Total de Liberações </span><div "
    "class=\"count\">";
const char* const kCabecalhoFaturado =
    "  <span class=\"count_top\">  <i class=\"fa fa-archive\"></i> Total Faturado </span><div "
    "class=\"count\">";

// The dataset behind one of the module's chart data sources.
platform::db::Dataset& DadosDe(const platform::db::DataSource& fonte) {
    // A missing dataset raises, and GerarGraficos turns that into the error page.
    if (fonte.DataSet == nullptr) throw std::runtime_error("Fonte de dados do gráfico sem dataset");
    return *fonte.DataSet;
}

// The outer div opened here is closed by the last tag, after the footer span.
std::string CardHtml(const Card& card, const std::string& valor) {
    return std::string("<div class=\"") + card.classe + "\">" + card.cabecalho + valor + "</div>" +
           "<span class=\"count_bottom\"> " + card.rodape + "</span> " + "</div>";
}

}  // namespace

void GerarEstilo(std::string& texto) {
    struct Regra {
        const char* abertura;
        std::vector<const char*> declaracoes;
    };
    static const Regra kRegras[] = {
        {".linhaBox {",
         {"background-color: #FFFFFF;",
          "box-shadow: 0 0px 0px 0 rgba(0, 0, 0, 0.1), 0 0px 15px 0 rgba(0, 0, 0, 0.1);",
          "width: 100%;", "margin: 2px 2px 2px 0px;", "text-align: center;"}},
        {".box {",
         {"background-color: #FFFFFF;",
          "box-shadow: 0 2px 2px 0 rgba(0, 0, 0, 0.1), 0 2px 20px 0 rgba(0, 0, 0, 0.1);",
          "border-radius: 2px;", "width: 100%;", "margin: auto;", "padding: 0.75rem;",
          "text-align: center;"}},
        {".primary {", {"background-color: #005a92;", "color: #FFFFFF;"}},
        {".secundary {", {"background-color: #082c54;", "color: #FFFFFF;"}},
        {".count {", {"font-size: 15px;"}},
        {".boxoffpadding {", {"padding: 0rem;", "height: 100%;"}},
        {".list-group {",
         {"background-color: #FFFFFF;",
          "box-shadow: 0 2px 2px 0 rgba(0, 0, 0, 0.1), 0 2px 20px 0 rgba(0, 0, 0, 0.1);",
          "border-radius: 2px;", "width: 100%;", "margin: auto;", "padding: 0.75rem;",
          "text-align: center;", "height: 100%;"}},
        {".list-group-item {", {"padding: 5%;"}},
    };
    // The rules are joined with no separators, giving one run of CSS inside a single style
    // element.
    texto += "<style>";
    for (const Regra& regra : kRegras) {
        texto += regra.abertura;
        for (const char* declaracao : regra.declaracoes) texto += declaracao;
        texto += "}";
    }
    texto += "</style>";
}

TFrmDashRevenda::TFrmDashRevenda(Tdm& dm, DateTime hoje) : dm_(dm), hoje_(hoje.DateOnly()) {}

void TFrmDashRevenda::CalcularPeriodos() {
    // Periods for a reference year Y: all of Y for the bar chart's title, the reference month from
    // its first day to its last millisecond, and the whole previous month.
    const int ano = hoje_.Year();
    PAtualDataIni = DateTime::EncodeDate(ano, 1, 1);
    PAtualDataFim = DateTime::EncodeDateTime(ano, 12, 31, 23, 59, 59, 999);
    FIniDataContasReceber = hoje_.StartOfMonth();
    const DateTime fim_mes = hoje_.EndOfMonth();
    FFimDataContasReceber =
        DateTime::EncodeDateTime(fim_mes.Year(), fim_mes.Month(), fim_mes.Day(), 23, 59, 59, 999);
    FIniMesAnterior = FIniDataContasReceber.IncMonth(-1);
    FFimMesAnterior = FIniMesAnterior.EndOfMonth();

    // Both 13-month ranges start on 1 December. For year Y, DataAnoAtual is 1 December of Y-1, so
    // its table runs from that December through December of Y. DataAnoAnt is 1 December of Y-2, so
    // its table runs through December of Y-1.
    xDia = 1;
    xMes = 12;
    xAno = static_cast<uint16_t>(ano - 1);
    DataAnoAtual = DateTime::EncodeDate(xAno, xMes, xDia);
    xAno = static_cast<uint16_t>(ano - 2);
    DataAnoAnt = DateTime::EncodeDate(xAno, xMes, xDia);
}

void TFrmDashRevenda::GerarMesesDataSet() {
    struct Periodo {
        platform::db::MemTable& tabela;
        DateTime inicio;
    };
    for (Periodo periodo :
         {Periodo{dm_.cdsReceberAtual, DataAnoAtual}, Periodo{dm_.cdsAntReceber, DataAnoAnt}}) {
        platform::db::MemTable& tabela = periodo.tabela;
        // Close, Open and EmptyDataSet leave each table with only the 13 rows added below, so a
        // second load does not stack rows.
        tabela.Close();
        tabela.Open();
        tabela.EmptyDataSet();
        for (int i = 0; i < 13; ++i) {
            const DateTime mes = periodo.inicio.IncMonth(i);
            tabela.Append();
            // MES_ANO is the chart label, and MES/ANO are the text key that PreencherMeses looks
            // up. Every month starts at a zero total, so months with no receipts still appear.
            tabela.FieldByName("MES_ANO").SetAsString(ObterNomeMes(mes.Month()).substr(0, 3));
            tabela.FieldByName("MES").SetAsString(std::to_string(mes.Month()));
            tabela.FieldByName("ANO").SetAsString(std::to_string(mes.Year()));
            tabela.FieldByName("TOTAL").SetAsCurrency(Money());
            tabela.Post();
        }
    }
}

// Customers of the reseller with at least one release in the period. One row with the
// count, from the reseller's customers and each one's first release in the period
// (IX_LIBERACOES_LANC_CLI), instead of one row per customer from every reseller's
// releases of the period.
int32_t TFrmDashRevenda::ContarLiberacoes(DateTime ini, DateTime fim) {
    platform::db::Query& q = dm_.qryAux;
    q.Close();
    q.SQL.Clear();
    // count(*) over the reseller's customers returns one row even when none matches, so reading
    // qtd never meets an empty result.
    q.SQL.Add("  select count(*) as qtd from clientes e");
    q.SQL.Add("  where e.cod_convenio = :cod_revenda");
    q.SQL.Add("  and exists (select 1 from liberacoes_lanc c where c.cod_cli = e.codigo");
    q.SQL.Add("  and c.data_liberacao between :dt_ini and :dt_fim)");
    q.ParamByName("dt_ini").SetAsDate(ini);
    q.ParamByName("dt_fim").SetAsDate(fim);
    q.ParamByName("cod_revenda").SetAsInteger(dm_.Cod_Revenda);
    q.Open();
    return q.FieldByName("qtd").AsInteger();
}

void TFrmDashRevenda::CarregarClientes() {
    platform::db::Query& q = dm_.qryAux;
    q.Close();
    q.SQL.Clear();
    q.SQL.Add("  SELECT");
    // A customer counts as active when its key expires later than 30 days before today. Only
    // active customers' contract values enter the total.
    q.SQL.Add("  COUNT(CASE WHEN c.venc_chave > current_date - 30  THEN 1 END) AS qtd_ativo,");
    q.SQL.Add("  COUNT(c.codigo) AS qtd_cli,");
    q.SQL.Add(
        "  SUM(CASE WHEN c.venc_chave > current_date - 30   THEN C.contr_valor ELSE 0 END) AS "
        "total");
    q.SQL.Add("  FROM  clientes c");
    q.SQL.Add("  WHERE C.cod_convenio = :cod_revenda");
    q.ParamByName("cod_revenda").SetAsInteger(dm_.Cod_Revenda);
    q.Open();
    qtd_cli = q.FieldByName("qtd_cli").AsInteger();
    qtd_cli_ativo = q.FieldByName("qtd_ativo").AsInteger();
    // The count and the total are also left in the data module, where GerarGraficosCompartilhado
    // reads them back and restores them.
    dm_.Qtd_Clientes = qtd_cli;
    dm_.Total_Mensalidades = q.FieldByName("total").AsCurrency();  // null sum reads as 0
    q.Close();
}

namespace {

void AbrirRecebimentos(platform::db::Query& q, DateTime ini, DateTime fim, int32_t filial,
                       int32_t revenda) {
    // Closing first lets the same query reopen with new parameters; the SQL itself is the query's
    // own.
    q.Close();
    q.ParamByName("DT_INI").SetAsDate(ini);
    q.ParamByName("DT_FIM").SetAsDate(fim);
    q.ParamByName("FILIAL").SetAsInteger(filial);
    q.ParamByName("cod_revenda").SetAsInteger(revenda);
    q.Open();
}

// Puts each month's receipts into the month table's row of the same month and year.
void PreencherMeses(platform::db::Query& recebimentos, platform::db::MemTable& meses) {
    // A receipt row whose MES and ANO text matches no table row is dropped. When two rows share a
    // month, the later total replaces the earlier one, because the total is set rather than added.
    for (recebimentos.First(); !recebimentos.Eof(); recebimentos.Next()) {
        const std::vector<platform::db::Value> chave = {recebimentos.FieldByName("MES").AsString(),
                                                        recebimentos.FieldByName("ANO").AsString()};
        if (meses.Locate("MES;ANO", chave)) {
            meses.Edit();
            meses.FieldByName("TOTAL").SetAsCurrency(
                recebimentos.FieldByName("TOTAL").AsCurrency());
            meses.Post();
        }
    }
}

Money Recebido(platform::db::Query& crediario, DateTime ini, DateTime fim, int32_t filial,
               int32_t revenda) {
    AbrirRecebimentos(crediario, ini, fim, filial, revenda);
    // Reads PAGO from the row the query opens on, which is the first one.
    return crediario.FieldByName("PAGO").AsCurrency();
}

}  // namespace

bool TFrmDashRevenda::CarregarDados() {
    // The totals are zeroed first, so a failed load leaves zeros instead of the previous call's
    // amounts.
    total_rec = Money();
    total_rec_ant = Money();
    P_COD_FILIAL = 1;
    try {
        // CalcularPeriodos must run first, because every later step reads the dates it sets.
        CalcularPeriodos();
        GerarMesesDataSet();
        qtd_lib_ant = ContarLiberacoes(FIniMesAnterior, FFimMesAnterior);
        qtd_lib = ContarLiberacoes(FIniDataContasReceber, FFimDataContasReceber);
        CarregarClientes();
        AbrirRecebimentos(dm_.qryRecebimentosAtual, DataAnoAtual, PAtualDataFim, P_COD_FILIAL,
                          dm_.Cod_Revenda);
        // The earlier table's receipts run from DataAnoAnt to 31 December of the previous year,
        // the end of its 13 months.
        AbrirRecebimentos(dm_.qryRecebimentosAnt, DataAnoAnt,
                          DateTime::EncodeDate(hoje_.Year() - 1, 12, 31), P_COD_FILIAL,
                          dm_.Cod_Revenda);
        PreencherMeses(dm_.qryRecebimentosAtual, dm_.cdsReceberAtual);
        PreencherMeses(dm_.qryRecebimentosAnt, dm_.cdsAntReceber);
        // Both totals go through the same qryCrediario. The current month's period is read last,
        // so it is the one left open.
        total_rec_ant = Recebido(dm_.qryCrediario, FIniMesAnterior, FFimMesAnterior, P_COD_FILIAL,
                                 dm_.Cod_Revenda);
        total_rec = Recebido(dm_.qryCrediario, FIniDataContasReceber, FFimDataContasReceber,
                             P_COD_FILIAL, dm_.Cod_Revenda);
        return true;
    } catch (const std::exception& e) {
        sErroDash = std::string("Erro ao carregar dados ") + e.what();
        return false;
    }
}

std::string TFrmDashRevenda::MontarPagina() {
    // WebCharts1 must already exist; GerarGraficos creates it just before this call.
    WebCharts1->BackgroundColor("#F8F8FA")
        .FontColor("#585858")
        .SetContainer(platform::charts::Container::Fluid)
        .AddResource(kViewport);
    std::string estilo;
    GerarEstilo(estilo);
    WebCharts1->AddResource(estilo);
    Project& pagina = WebCharts1->NewProject();

    // cards and valores are paired by position, so both arrays must keep the same order. Six cards
    // of ColSpan 2 fill one 12-column row.
    const Card cards[] = {
        {"box primary", kCabecalhoClientes, "  <i class=\"green\"></i></i> Geral"},
        {"box secundary", kCabecalhoClientes, "  <i class=\"green\"></i></i> Ativos"},
        {"box primary", kCabecalhoLiberacoes, "  <i class=\"green\"></i></i> Mês Atual"},
        {"box secundary", kCabecalhoLiberacoes, "  <i class=\"green\"></i></i> Mês Anterior"},
        {"box primary", kCabecalhoFaturado, "  <i class=\"green\"></i></i> Mês Atual"},
        {"box secundary", kCabecalhoFaturado, "  <i class=\"green\"></i></i> Mês Anterior"},
    };
    const std::string valores[] = {
        FormatarValor(qtd_cli),     FormatarValor(qtd_cli_ativo), FormatarValor(qtd_lib),
        FormatarValor(qtd_lib_ant), FormatarMoeda(total_rec),     FormatarMoeda(total_rec_ant),
    };
    pagina.Jumpline().Rows();
    for (int i = 0; i < 6; ++i) pagina.Div().ColSpan(2).Add(CardHtml(cards[i], valores[i])).End();
    pagina.End();

    pagina.Jumpline()
        .Rows()
        .Div()
        .ColSpan(12)
        .Add("<div class=\"box graphic\" >")
        .Add("Recebimentos ");

    // Each chart is built in a continuation project, and its HTML is pasted into the outer
    // project. The result is two 6-column halves, one per chart, inside the 12-column box opened
    // above.
    Project& colunas = WebCharts1->ContinuosProject();
    colunas.Jumpline().Rows().Div().ColSpan(6);

    // The charts' datasets point to these sources, so they must outlive AddChart, which runs in
    // this same scope.
    const DatasetSource atual(DadosDe(dm_.dsRecebimentoAtual));
    const DatasetSource anterior(DadosDe(dm_.dsRecebimentoAnt));
    const DatasetSource crediario(DadosDe(dm_.dsCrediario));
    const platform::charts::TitleOptions titulo{"", 14, true, "top", "#a6a7aa"};

    Chart recebimentos;
    recebimentos.type = ChartType::Bar;
    recebimentos.name = "GraficoRecebimentosAno";
    recebimentos.height = 200;
    recebimentos.background_color = "#111111";
    recebimentos.title = titulo;
    recebimentos.title.text =
        "Período: " + PAtualDataIni.FormatDate() + " a " + PAtualDataFim.FormatDate();
    // Both series take their labels from MES_ANO and their values from TOTAL, one series per month
    // table.
    recebimentos.datasets = {{"Ano Atual", &atual, "MES_ANO", "TOTAL", "8,44,84"},
                             {"Ano Anterior", &anterior, "MES_ANO", "TOTAL", "90,146,255"}};

    Chart comparativo;
    comparativo.type = ChartType::HorizontalBar;
    comparativo.name = "GraficoBarraHorizontal";
    comparativo.height = 200;
    comparativo.background_color = "#111111";
    comparativo.title = titulo;
    // The chart shows the current month's bills, so its title names that period.
    comparativo.title.text = "Lodrane Período: " + FIniDataContasReceber.FormatDate() + " a " +
                             FFimDataContasReceber.FormatDate();
    comparativo.datasets = {{"Total", &crediario, "LABEL", "TOTAL", "8,44,84"},
                            {"Recebido", &crediario, "RECEBIDO", "PAGO", "90,146,255"}};

    Project& grafico1 = WebCharts1->ContinuosProject();
    grafico1.Jumpline().AddChart(recebimentos);
    colunas.Add(grafico1.HTML()).End().Div().ColSpan(6);
    Project& grafico2 = WebCharts1->ContinuosProject();
    grafico2.Jumpline().AddChart(comparativo);
    colunas.Add(grafico2.HTML()).End().End();

    pagina.Add(colunas.HTML()).End().End();
    pagina.GenerateFooter();
    return pagina.HTML();
}

std::string TFrmDashRevenda::GerarPaginaErro() const {
    // The error's own text may hold anything the database said: it is escaped.
    return "<!DOCTYPE html>  <html lang=\"pt-BR\">  <head>    <meta charset=\"UTF-8\">    "
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">    "
           "<title>Erro no Dashboard</title>  </head>  <body>    "
           "<h2>Não foi possível gerar dashboard: " +
           platform::web::EscapeHtml(sErroDash) + "</h2> " + "</body>    " + "</html>";
}

std::string TFrmDashRevenda::GerarGraficos() {
    // A failed load shows the error page: cards built from figures that were never read
    // would pass zeros off as the reseller's real figures.
    if (!CarregarDados()) return GerarPaginaErro();
    std::string resultado;
    // A fresh WebCharts is made per call and dropped once the page is built, so no resource or
    // project from an earlier call carries over.
    WebCharts1 = std::make_unique<platform::charts::WebCharts>();
    try {
        resultado = MontarPagina();
    } catch (const std::exception& e) {
        sErroDash = std::string("Erro ao carregar dados ") + e.what();
        resultado = GerarPaginaErro();
    }
    WebCharts1.reset();
    return resultado;
}

std::string TFrmDashRevenda::ChaveCompartilhada() const {
    // The connection parameters are part of the key, so sign-ins on different databases never
    // share a result. Each part sits on its own line.
    std::string chave = std::to_string(dm_.Cod_Revenda) + '\n' + hoje_.FormatDate();
    for (const auto& [nome, valor] : dm_.FConexao.Params.Items())
        chave += '\n' + nome + '=' + valor;
    return chave;
}

std::string TFrmDashRevenda::GerarGraficosCompartilhado() {
    // The lambda runs only when this caller does the computing. Otherwise this object's queries
    // are not run, and the figures come from the shared result.
    const DashboardPronto pronto =
        DashboardsCompartilhados::Instance().Obter(ChaveCompartilhada(), [this] {
            DashboardPronto feito;
            feito.html = GerarGraficos();
            // A run that produced the error page is marked not ok, so waiting sign-ins recompute
            // instead of sharing it.
            feito.ok = sErroDash.empty();
            feito.qtd_clientes = dm_.Qtd_Clientes;
            feito.total_mensalidades = dm_.Total_Mensalidades;
            return feito;
        });
    // The figures are copied back in both cases, so the data module holds those of the dashboard
    // actually shown.
    dm_.Qtd_Clientes = pronto.qtd_clientes;
    dm_.Total_Mensalidades = pronto.total_mensalidades;
    return pronto.html;
}
