/*
 * Runs the release billing screen. The grid shows qLiberacoes with multi-select, and a search
 * reopens that query for the chosen period and the session's reseller. Gerar Financeiro loads the
 * reseller, hands the ticked record numbers to SelecionarContasLiberadas, writes the summary row
 * with GravarResumoLiberacoes and shows TfrmReceber modally. AposResumo then frees the summary,
 * clears the ticks and the temporary table, and searches again. Closing the screen closes
 * qContasSelec and qLiberacoes and releases the form.
 */
#include "screens/contas/frm_contas.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "data/tdm.h"
#include "screens/contas/selecao_liberacoes.h"
#include "screens/receber/frm_receber.h"
#include "server/main/form_template.h"

namespace web = platform::web;
using platform::db::DateTime;

namespace {

// Raises logic_error when the session has no data module. The constructor calls it, so the screen
// is never built without one.
Tdm& Modulo() {
    Tdm* modulo = dm();
    if (!modulo)
        throw std::logic_error("release billing screen used without the session's data module");
    return *modulo;
}

}  // namespace

TfrmContas::TfrmContas() : web::Form("frmContas") {
    dbgContas.SetDataSet(Modulo().qLiberacoes);
    dbgContas.MultiSelect = true;
    dbgContas.Columns.Add("COD_CLI", "COD_CLI", 50);
    dbgContas.Columns.Add("NOME", "NOME", 200);
    dbgContas.Columns.Add("DATA_LIB", "DATA_LIB");
    dbgContas.Columns.Add("DATA_VENC", "DATA_VENC");

    cxButton_Buscar.OnClick = [this] { cxButton_BuscarClick(); };
    cxButton_salvar.OnClick = [this] { cxButton_salvarClick(); };
    cxButton_sair.OnClick = [this] { cxButton_sairClick(); };
    OnShow = [this] { FormShow(); };
    OnClose = [this] { FormClose(); };
}

void TfrmContas::ExportD2Bridge() {
    web::Form::ExportD2Bridge();
    Title = "Liberações";
    TemplateClassForm<TD2BridgeFormTemplate>();
    TemplateMasterHTMLFile.clear();
    TemplatePageHTMLFile.clear();

    web::ItemList& periodo = Items().Row();
    periodo.FormGroup(pnDataIni.Caption(), "col-xl-2 col-md-6 col-12").AddVCLObj(dtIni);
    periodo.FormGroup(pnDataFim.Caption(), "col-xl-2 col-md-6 col-12").AddVCLObj(dtFim);
    periodo.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_Buscar, "btn-primary [override-button-fa fa-search me-2]");

    Items().VCLObj(dbgContas);

    web::ItemList& botoes = Items().Row();
    botoes.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_salvar, "btn-success [override-button-fa fa-plus me-2]");
    botoes.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_sair, "btn-secondary [override-button-fa fa-sign-out me-2]");
}

void TfrmContas::InitPrismControl(web::Control& PrismControl) {
    web::Form::InitPrismControl(PrismControl);
    if (web::DBGrid* grid = PrismControl.AsDBGrid()) grid->RecordsPerPage = 20;
}

void TfrmContas::FormShow() {
    const DateTime hoje = DateTime::Today();
    // On each show the period resets to the first day of the current month through today, which
    // passes the same-month check, and the search runs at once.
    dtIni.SetDate(hoje.StartOfMonth());
    dtFim.SetDate(hoje);
    cxButton_BuscarClick();
}

void TfrmContas::cxButton_BuscarClick() {
    // Times are dropped, so only dates are compared and passed. Both ends must lie in one calendar
    // month: the 15th of one month to the 2nd of the next is refused.
    const DateTime ini = dtIni.Date().DateOnly();
    const DateTime fim = dtFim.Date().DateOnly();
    if (!PeriodoNoMesmoMes(ini, fim)) {
        Mensagem("Selecione um periodo dentro do mesmo mês", web::mtWarning, 4000);
        return;
    }
    Tdm& modulo = Modulo();
    platform::db::Query& liberacoes = modulo.qLiberacoes;
    // The query is closed before its parameters change. Only the parameters are set; the query's
    // text is not rewritten here.
    liberacoes.Close();
    liberacoes.ParamByName("dt_INI").SetAsDate(ini);
    liberacoes.ParamByName("DT_FIM").SetAsDate(fim);
    liberacoes.ParamByName("cod_revenda").SetAsInteger(modulo.Cod_Revenda);
    liberacoes.Open();
}

void TfrmContas::cxButton_salvarClick() {
    const std::vector<int> marcadas = dbgContas.SelectedRows();
    if (marcadas.empty()) {
        Mensagem("Nenhum registro selecionado", web::mtWarning, 4000);
        return;
    }
    Tdm& modulo = Modulo();
    // The reseller is loaded before billing because the summary reads qRevenda's FANTASIA and
    // COMISSAO. A result of 0 or less stops the run only when DM_Erro explains it.
    if (modulo.CarregarRevenda(modulo.Cod_Revenda) <= 0 && !modulo.DM_Erro.empty()) {
        Mensagem(modulo.DM_Erro, web::mtError, 4000);
        return;
    }

    // The dates are read again from the edits at the moment of the click, not taken from the last
    // search.
    const DateTime ini = dtIni.Date().DateOnly();
    const DateTime fim = dtFim.Date().DateOnly();
    const SelecaoLiberacoes selecao = SelecionarContasLiberadas(modulo, marcadas, ini, fim);
    if (!selecao.erroMensalidade.empty()) {
        Mensagem(selecao.erroMensalidade, web::mtError, 4000);
        return;
    }
    // An erroSelecao is shown but does not stop the run: any rows gathered before the error are
    // still summarised.
    if (!selecao.erroSelecao.empty())
        Mensagem("Erro ao selecionar contas" + selecao.erroSelecao, web::mtError, 4000);
    if (!modulo.qContasSelec.Active() || modulo.qContasSelec.IsEmpty()) {
        Mensagem("Sem contas para serem geradas", web::mtWarning, 4000);
        return;
    }

    // Raises when the reseller's payment day does not exist in dtIni's month. That becomes an
    // error toast, and no summary is shown.
    try {
        GravarResumoLiberacoes(modulo, selecao.total, ini, fim);
    } catch (const std::exception& e) {
        Mensagem(std::string("Erro ao ler os dados das contas") + e.what(), web::mtError, 4000);
        return;
    }

    if (modulo.qTempPagamento.IsEmpty()) return;
    TfrmReceber* resumo = frmReceber();
    if (!resumo) resumo = &web::CreateInstance<TfrmReceber>();
    // AposResumo runs whether ShowModal returns or raises. A raised error still reaches the caller
    // after the cleanup.
    try {
        resumo->ShowModal();
    } catch (const std::exception&) {
        AposResumo();
        throw;
    }
    AposResumo();
}

void TfrmContas::AposResumo() {
    web::DestroyInstance<TfrmReceber>();
    dbgContas.ClearSelection();
    if (Tdm* modulo = dm()) {
        // The table is emptied only when active and then closed, so the next run starts from an
        // empty summary.
        if (modulo->qTempPagamento.Active()) modulo->qTempPagamento.EmptyDataSet();
        modulo->qTempPagamento.Close();
        modulo->qRevenda.Close();
    }
    cxButton_BuscarClick();
}

void TfrmContas::cxButton_sairClick() {
    // A failure while closing becomes a warning with duration 0 instead of leaving the handler.
    try {
        Close();
    } catch (const std::exception& e) {
        Mensagem(e.what(), web::mtWarning, 0);
    }
}

void TfrmContas::FormClose() {
    if (Tdm* modulo = dm()) {
        modulo->qContasSelec.Close();
        modulo->qLiberacoes.Close();
    }
    Release();
}

void TfrmContas::Mensagem(const std::string& texto, web::DlgType tipo, int ms) {
    ShowMessage(texto, false, ms, tipo, web::ToastTopRight);
}

TfrmContas* frmContas() {
    return web::GetInstance<TfrmContas>();
}
