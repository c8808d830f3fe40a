#pragma once
// The reseller's dashboard, built once per sign-in: six figure cards (customers,
// releases, amounts received) and two charts (receipts per month against the
// earlier period; billed against received in the current month).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/charts/webcharts.h"
#include "platform/db/datetime.h"
#include "platform/db/money.h"

class Tdm;

class TFrmDashRevenda {
  public:
    // Reads through the session's data module; `hoje` is the day the periods are
    // counted from (the server's current date by default).
    explicit TFrmDashRevenda(Tdm& dm,
                             platform::db::DateTime hoje = platform::db::DateTime::Today());

    // The HTML of the whole dashboard page, or of the error page. Never raises.
    std::string GerarGraficos();
    // GerarGraficos shared with the sign-ins of the same reseller, database and day that run
    // at the same moment (dash_compartilhado.h); sets the module's customer figures as
    // GerarGraficos does.
    std::string GerarGraficosCompartilhado();
    // What the dashboard depends on: the database, the reseller and the day.
    std::string ChaveCompartilhada() const;
    // Loads every figure and table; false when a query failed (sErroDash says why).
    bool CarregarDados();
    // Refills the two month tables with 13 zeroed months each.
    void GerarMesesDataSet();
    // The page shown instead of the dashboard, naming sErroDash.
    std::string GerarPaginaErro() const;

    std::unique_ptr<platform::charts::WebCharts> WebCharts1;
    std::string sErroDash;
    platform::db::DateTime PAtualDataIni;
    platform::db::DateTime PAtualDataFim;
    platform::db::DateTime FIniDataContasReceber;
    platform::db::DateTime FFimDataContasReceber;
    int32_t P_COD_FILIAL = 0;
    platform::db::DateTime DataAnoAtual;
    platform::db::DateTime DataAnoAnt;
    uint16_t xDia = 0, xMes = 0, xAno = 0;
    int32_t qtd_cli = 0;
    int32_t qtd_lib = 0;
    int32_t qtd_cli_ativo = 0;
    int32_t qtd_lib_ant = 0;
    platform::db::Money total_rec;
    platform::db::Money total_rec_ant;

  private:
    void CalcularPeriodos();
    int32_t ContarLiberacoes(platform::db::DateTime ini, platform::db::DateTime fim);
    void CarregarClientes();
    std::string MontarPagina();

    Tdm& dm_;
    platform::db::DateTime hoje_;
    platform::db::DateTime FIniMesAnterior;
    platform::db::DateTime FFimMesAnterior;
};

// Appends the dashboard's style block to the text.
void GerarEstilo(std::string& texto);
