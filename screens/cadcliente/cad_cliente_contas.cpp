// The registration screen's accounts tab: the bills of the customer shown, their totals, and
// the payment of the ticked ones by PIX with the receivables screen's payment batch.
#include <exception>

#include "data/helpers.h"
#include "data/tdm.h"
#include "screens/cadcliente/frm_cad_cliente.h"
#include "screens/contascli/busca_contas.h"
#include "screens/contascli/pagar_pix.h"

namespace web = platform::web;
using platform::db::Money;

namespace {

// Indexes of the tabs in TabControl1, in the order ExportD2Bridge adds them: "Cadastro" first,
// then "Financeiro".
constexpr int kAbaCadastro = 0;
constexpr int kAbaContas = 1;

}  // namespace

// Lays out the accounts tab: the period dates, the situation radio buttons with the search button,
// the bills grid, and a Total panel whose read-only sums sit beside the PAGAR button.
void TfrmCadCliente::ExportAbaContas(web::ItemList& aba) {
    aba.VCLObj(Label_TituloConta, "fs-3 fw-bold");

    web::ItemList& periodo = aba.Row();
    periodo.FormGroup("Data Inicial:", "col-xl-2 col-md-6 col-12").AddVCLObj(dtIniConta);
    periodo.FormGroup("Data Final:", "col-xl-2 col-md-6 col-12").AddVCLObj(dtFimConta);

    web::ItemList& situacao = aba.Row();
    situacao.FormGroup("SITUAÇÃO", "col-auto").AddVCLObj(rbPendente);
    situacao.FormGroup("", "col-auto").AddVCLObj(rbBaixado);
    situacao.FormGroup("", "col-auto").AddVCLObj(rbTodos);
    situacao.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_BuscarContas, "btn-primary [override-button-fa fa-search me-2]");

    aba.VCLObj(dbgFinan);

    web::PanelGroupItem& total = aba.PanelGroup("Total", "expanel-default", "col");
    total.Items().Row().FormGroup("Total", "col-xl-4 col-md-6 col-12").AddVCLObj(edTotal);
    web::ItemList& pendente = total.Items().Row();
    pendente.FormGroup("Pendente", "col-xl-4 col-md-6 col-12").AddVCLObj(edPendente);
    pendente.FormGroup("", "col-auto")
        .AddVCLObj(btnPagar, "btn-primary [override-button-fa fa-refresh me-2]");

    aba.Row()
        .FormGroup("", "col-auto")
        .AddVCLObj(btnSairConta, "btn-secondary [override-button-fa fa-sign-out me-2]");
}

// A code that is not an integer becomes 0 through CodigoDoCliente.
void TfrmCadCliente::btnFinanceiroClick() {
    const int codigo = CodigoDoCliente();
    // An error of DataIniConta stops here, before the search and the tab switch.
    dtIniConta.SetDate(dm()->DataIniConta(codigo));
    cxButton_BuscarContasClick();
    AsTabs("TabControl1").SetActiveTabIndex(kAbaContas);
}

void TfrmCadCliente::cxButton_BuscarContasClick() {
    Tdm& modulo = *dm();
    // The sums start from zero on each search. They are handed by reference to
    // BuscarContasComTotais together with the two inputs that show them.
    SomaTotal = Money();
    SomaPend = Money();
    // Situation code: 1 for pending, 2 for paid, 0 for all. For example, ticking rbTodos gives 0.
    const int situacao = rbPendente.Checked() ? 1 : rbBaixado.Checked() ? 2 : 0;

    const int codigo = CodigoDoCliente();
    BuscarContasComTotais(
        modulo,
        [&] {
            // The load runs inside the helper. Any error text the helper reports is shown as an
            // error toast for 400 ms.
            modulo.CarregarContas(true, dtIniConta.Date(), dtFimConta.Date(), codigo,
                                  modulo.Cod_Revenda, situacao, 0, false);
        },
        {SomaTotal, SomaPend, edTotal, edPendente},
        [this](const std::string& erro) { Mensagem(erro, web::mtError, 400); });
}

void TfrmCadCliente::btnPagarClick() {
    // The ticked grid rows are paid by PIX under id_cab, and FormClosePix is handed over as the
    // callback.
    PagarPorPix(*this, *dm(), dbgFinan.SelectedRows(), id_cab, [this] { FormClosePix(); });
}

void TfrmCadCliente::FormClosePix() {
    AvisarPagamentoConfirmado(*this);
}

void TfrmCadCliente::btnSairContaClick() {
    // Closes the bills query before returning to the registration tab.
    dm()->qryContas.Close();
    AsTabs("TabControl1").SetActiveTabIndex(kAbaCadastro);
}
