/*
 * Runs the reseller's receivables screen. The constructor wires the grid and the button, show,
 * close and destroy events, and ExportD2Bridge lays out the page and nests the session's PIX
 * popup. Showing the screen presets pending bills from the data module's start date to the end of
 * the current month and searches at once. Search clears both totals and reloads the bills through
 * BuscarContasComTotais, and PAGAR hands the ticked grid rows to PagarPorPix, which stores the
 * batch code in id_cab. Closing the screen closes qryContas and qPaga_Conv before releasing the
 * form.
 */
#include "screens/contascli/frm_contas_cli.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "data/helpers.h"
#include "data/tdm.h"
#include "screens/contascli/busca_contas.h"
#include "screens/contascli/pagar_pix.h"
#include "screens/pagpix/frm_pag_pix.h"
#include "server/main/form_template.h"

namespace web = platform::web;
using platform::db::DateTime;
using platform::db::Money;

namespace {

// Returns the session's data module, and throws logic_error when there is none instead of
// dereferencing null.
Tdm& Modulo() {
    Tdm* modulo = dm();
    if (!modulo)
        throw std::logic_error("receivables screen used without the session's data module");
    return *modulo;
}

}  // namespace

TfrmContasCli::TfrmContasCli() : web::Form("frmContasCli") {
    // With EmptyWhenZero off, a zero date is shown rather than the box being left blank.
    dtIni.EmptyWhenZero = false;
    dtFim.EmptyWhenZero = false;
    // The totals are written only by the search and are never typed in.
    edTotal.ReadOnly = true;
    edPendente.ReadOnly = true;

    // The grid is set up in the constructor, so the data module must exist when the form is
    // created; otherwise Modulo throws and the form is not built.
    MontarGradeContas(dbgFinan, Modulo(), 79, 63);

    cxButton_Buscar.OnClick = [this] { cxButton_BuscarClick(); };
    btnPagar.OnClick = [this] { btnPagarClick(); };
    cxButton_sair.OnClick = [this] { cxButton_sairClick(); };
    OnShow = [this] { FormShow(); };
    OnClose = [this] { FormClose(); };
    OnDestroy = [this] { FormDestroy(); };
}

TfrmContasCli::~TfrmContasCli() = default;

void TfrmContasCli::ExportD2Bridge() {
    web::Form::ExportD2Bridge();
    Title = "Contas Receber/Recebidas";
    TemplateClassForm<TD2BridgeFormTemplate>();
    TemplateMasterHTMLFile.clear();
    TemplatePageHTMLFile.clear();

    // GarantirPagPix gives the session's PIX popup, so the instance nested here is the same one
    // PagarPorPix later fills and opens by its Name.
    TfrmPagPix& pix = GarantirPagPix();
    AddNested(pix);

    web::ItemList& periodo = Items().Row();
    periodo.FormGroup(pnDataIni.Caption(), "col-xl-2 col-md-6 col-12").AddVCLObj(dtIni);
    periodo.FormGroup(pnDataFim.Caption(), "col-xl-2 col-md-6 col-12").AddVCLObj(dtFim);

    web::ItemList& situacao = Items().Row();
    situacao.FormGroup("SITUAÇÃO", "col-auto").AddVCLObj(rbPendente);
    situacao.FormGroup("", "col-auto").AddVCLObj(rbBaixado);
    situacao.FormGroup("", "col-auto").AddVCLObj(rbTodos);
    situacao.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_Buscar, "btn-primary [override-button-fa fa-search me-2]");

    // Declares the popup by name only; it becomes visible when PagarPorPix calls ShowPopup after
    // writing a batch.
    Items().Popup(pix.Name(), "PIX", true, "modal-lg").Nested(pix.Name());

    Items().VCLObj(dbgFinan);

    web::CardItem& total =
        Items().HTMLElement("div", "col col-xs-auto").CardGroup("mx-2").AddCard(gbTotal.Caption());
    total.Items().Row().FormGroup("Total", "col-xl-4 col-md-6 col-12").AddVCLObj(edTotal);
    web::ItemList& pendente = total.Items().Row();
    pendente.FormGroup("Pendente", "col-xl-4 col-md-6 col-12").AddVCLObj(edPendente);
    pendente.FormGroup("", "col-auto")
        .AddVCLObj(btnPagar, "btn-primary [override-button-fa fa-refresh me-2]");

    Items()
        .Row()
        .FormGroup("", "col-auto")
        .AddVCLObj(cxButton_sair, "btn-secondary [override-button-fa fa-sign-out me-2]");
}

// Every grid on the form gets 20 rows a page and at most 2000 records, but only dbgFinan's BAIXADO
// column is drawn with the paid badge template.
void TfrmContasCli::InitPrismControl(web::Control& PrismControl) {
    web::Form::InitPrismControl(PrismControl);
    web::DBGrid* grid = PrismControl.AsDBGrid();
    if (!grid) return;
    grid->RecordsPerPage = 20;
    grid->MaxRecords = 2000;
    if (grid == &dbgFinan) {
        if (web::GridColumn* pago = grid->Columns.ColumnByDataField("BAIXADO"))
            pago->HTML = kBadgeBaixado;
    }
}

// These presets run on every show: the pending filter, DataIniConta(0) as the start and the last
// day of the current month as the end, followed by an immediate search so the grid opens already
// filled.
void TfrmContasCli::FormShow() {
    rbPendente.SetChecked(true);
    dtIni.SetDate(Modulo().DataIniConta(0));
    dtFim.SetDate(DateTime::Today().EndOfMonth());
    cxButton_BuscarClick();
}

void TfrmContasCli::cxButton_BuscarClick() {
    // The totals are cleared and shown before the search starts, so sums from an earlier search
    // are not carried into this one.
    SomaTotal = Money();
    SomaPend = Money();
    edTotal.SetText(FormatarMoeda(SomaTotal));
    edPendente.SetText(FormatarMoeda(SomaPend));
    const int situacao = rbPendente.Checked() ? 1 : rbBaixado.Checked() ? 2 : 0;

    Tdm& modulo = Modulo();
    BuscarContasComTotais(
        modulo,
        [&] {
            // The session's reseller code limits which bills are loaded; the other arguments are
            // fixed for this screen.
            modulo.CarregarContas(true, dtIni.Date(), dtFim.Date(), 0, modulo.Cod_Revenda, situacao,
                                  0, true);
        },
        {SomaTotal, SomaPend, edTotal, edPendente},
        [this](const std::string& erro) { Mensagem(erro, web::mtError, 400); });
}

void TfrmContasCli::btnPagarClick() {
    // The ticked rows go in as record numbers. id_cab is passed by reference and receives the
    // batch code once one is written, and FormClosePix becomes the popup's close handler.
    PagarPorPix(*this, Modulo(), dbgFinan.SelectedRows(), id_cab, [this] { FormClosePix(); });
}

// Shows a confirmation only when the popup reports that its payment was done.
void TfrmContasCli::FormClosePix() {
    AvisarPagamentoConfirmado(*this);
}

// A failure while closing is shown as a warning toast instead of escaping the click handler.
void TfrmContasCli::cxButton_sairClick() {
    try {
        Close();
    } catch (const std::exception& e) {
        Mensagem(e.what(), web::mtWarning, 0);
    }
}

// Tests dm() instead of calling Modulo, which would throw when the module is already gone. Both
// queries this screen used are closed before Release.
void TfrmContasCli::FormClose() {
    if (Tdm* modulo = dm()) {
        modulo->qryContas.Close();
        modulo->qPaga_Conv.Close();
    }
    Release();
}

void TfrmContasCli::FormDestroy() {
    try {
        web::DestroyInstance<TfrmPagPix>();
    } catch (const std::exception&) {
        // Freeing the popup is best effort; the session frees it at its end anyway.
    }
}

// Every message on this screen is a top-right toast, and ms is passed through unchanged.
void TfrmContasCli::Mensagem(const std::string& texto, web::DlgType tipo, int ms) {
    ShowMessage(texto, false, ms, tipo, web::ToastTopRight);
}

TfrmContasCli* frmContasCli() {
    return web::GetInstance<TfrmContasCli>();
}
