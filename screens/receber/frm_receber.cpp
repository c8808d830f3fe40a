/*
 * Billing summary screen. The grid shows qContasSelec, and FormShow copies the qTempPagamento
 * summary row into the read-only fields. "Gerar PIX" checks the client link and the amount to pass
 * on, then writes a payment batch with GravarLoteRepasse. It hands the batch code and amount to
 * the nested PIX popup. The popup's close calls back FormClosePix, and RemoverLoteSemCobranca
 * removes a batch that got no charge.
 */
#include "screens/receber/frm_receber.h"

#include <exception>
#include <stdexcept>

#include "data/helpers.h"
#include "data/tdm.h"
#include "screens/contascli/pagar_pix.h"
#include "screens/pagpix/frm_pag_pix.h"
#include "screens/receber/lote_repasse.h"
#include "server/main/form_template.h"

namespace web = platform::web;
using platform::db::Money;

namespace {

// Throws logic_error when the session has no Tdm. The constructor, FormShow and the first line of
// the button handler pass it on uncaught.
Tdm& Modulo() {
    Tdm* modulo = dm();
    if (!modulo)
        throw std::logic_error("billing summary screen used without the session's data module");
    return *modulo;
}

}  // namespace

TfrmReceber::TfrmReceber() : web::Form("frmReceber") {
    // The summary's fields only show values.
    for (web::Edit* campo : {&edPeriodo, &edNome, &edTotalCliente, &edCliLiberado, &edTotalGeral,
                             &edTotalFat, &edValorRepasse, &edDataPagar})
        campo->SetEnabled(false);
    edValorRepasse.Bold = true;

    dbgContasSelec.SetDataSet(Modulo().qContasSelec);
    dbgContasSelec.Columns.Add("COD_CLI", "COD_CLI").Alignment = web::CellAlignment::Left;
    dbgContasSelec.Columns.Add("CLIENTE", "CLIENTE", 150);
    dbgContasSelec.Columns.Add("VALOR", "VALOR");
    dbgContasSelec.Columns.Add("VENCIMENTO", "VENCIMENTO");

    cxButton_salvar.OnClick = [this] { cxButton_salvarClick(); };
    cxButton_sair.OnClick = [this] { cxButton_sairClick(); };
    OnShow = [this] { FormShow(); };
}

void TfrmReceber::ExportD2Bridge() {
    web::Form::ExportD2Bridge();
    Title = "Gerar Contas";
    TemplateClassForm<TD2BridgeFormTemplate>();
    TemplateMasterHTMLFile.clear();
    TemplatePageHTMLFile.clear();

    // The popup is nested here and added as a popup item below, both under its own name, so
    // ShowPopup(pix.Name()) in the button handler finds it.
    TfrmPagPix& pix = GarantirPagPix();
    AddNested(pix, pix.Name());

    const char* kColuna = "col-xl-3 col-md-6 col-12";
    Items().FormGroup(pnPeriodo.Caption(), "col-xl-5 col-md-6 col-12").AddVCLObj(edPeriodo);
    Items().FormGroup(pnNome.Caption(), "col-xl-5 col-md-6 col-12").AddVCLObj(edNome);
    web::ItemList& clientes = Items().Row();
    clientes.FormGroup(pnTotalCliente.Caption(), kColuna).AddVCLObj(edTotalCliente);
    clientes.FormGroup(pnCliLiberado.Caption(), kColuna).AddVCLObj(edCliLiberado);
    web::ItemList& totais = Items().Row();
    totais.FormGroup(pnTotalGeral.Caption(), kColuna).AddVCLObj(edTotalGeral);
    totais.FormGroup(pnTotalFat.Caption(), kColuna).AddVCLObj(edTotalFat);
    web::ItemList& repasse = Items().Row();
    repasse.FormGroup(pnRepasse.Caption(), kColuna).AddVCLObj(edValorRepasse);
    repasse.FormGroup(pnDataPagar.Caption(), kColuna).AddVCLObj(edDataPagar);
    web::ItemList& botoes = Items().Row();
    botoes.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_salvar, "btn-success [override-button-fa fa-save me-2]");
    botoes.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_sair, "btn-secondary [override-button-fa fa-sign-out me-2]");

    Items().Popup(pix.Name(), "PIX", true, "modal-lg").Nested(pix.Name());

    Items().VCLObj(dbgContasSelec);
}

void TfrmReceber::InitPrismControl(web::Control& PrismControl) {
    web::Form::InitPrismControl(PrismControl);
}

void TfrmReceber::FormShow() {
    platform::db::MemTable& resumo = Modulo().qTempPagamento;
    // Without an open, non-empty summary every field is blanked instead of reading a field of an
    // empty table.
    const bool temResumo = resumo.Active() && !resumo.IsEmpty();
    auto texto = [&](const char* campo) {
        return temResumo ? resumo.FieldByName(campo).AsString() : std::string();
    };
    auto moeda = [&](const char* campo) {
        return temResumo ? FormatarMoeda(resumo.FieldByName(campo).AsCurrency()) : std::string();
    };
    edPeriodo.SetText(texto("PERIODO"));
    edNome.SetText(texto("NOME"));
    edTotalCliente.SetText(texto("QTD_TOTAL_CLI"));
    edCliLiberado.SetText(texto("QTD_LIB_CLI"));
    edTotalGeral.SetText(moeda("TOTAL_GERAL_CLI"));
    edTotalFat.SetText(moeda("TOTAL_PAGAR_CLI"));
    edValorRepasse.SetText(moeda("TOTAL_REPASSE"));
    edDataPagar.SetText(temResumo ? resumo.FieldByName("DATA_PAGAR").AsDateTime().FormatDate()
                                  : std::string());
}

void TfrmReceber::cxButton_salvarClick() {
    Tdm& modulo = Modulo();
    // A client code of 0 or below means the reseller is not linked for payment, so nothing is
    // written.
    if (modulo.Cod_Cli_Conv <= 0) {
        Mensagem(
            "Seu cadastro para pagamento não esta habilitado.\r\n"
            "Solicite a Brisquen, a vinculação do seu cadastro.",
            web::mtWarning, 4000);
        return;
    }
    const Money repasse = ValorRepasse(modulo);
    // A zero or negative share stops the payment before any batch is written. This includes the 0
    // that ValorRepasse returns without a summary row.
    if (repasse <= Money()) {
        Mensagem("Sem valor de repasse para pagamento", web::mtWarning, 4000);
        return;
    }
    try {
        // Cleared first so that a message left by an earlier operation is not shown as the reason
        // for this batch's failure.
        modulo.DM_Erro.clear();
        const LotePagamento lote = GravarLoteRepasse(modulo);
        if (lote.id_cab == 0) {
            // No batch code: refused before anything is written.
            Mensagem(modulo.DM_Erro.empty() ? "Erro ao gerar o CodCabPag " : modulo.DM_Erro,
                     web::mtError, 4000);
            return;
        }
        id_cab = lote.id_cab;
        modulo.FPix.LimparVars();

        TfrmPagPix& pix = GarantirPagPix();
        // Must come before the fields are set, because it empties the amount and the batch and
        // resets OnClose.
        pix.IniciarVars();
        pix.VALOR_PG = repasse;
        pix.COD_CAB_PG = id_cab;
        // Looked up at close time: the popup outlives this screen.
        pix.OnClose = [] {
            if (TfrmReceber* resumo = frmReceber()) resumo->FormClosePix();
        };
        pix.OnSemCobranca = RemoverLoteSemCobranca;
        ShowPopup(pix.Name());
    } catch (const std::exception& e) {
        Mensagem(std::string("Erro ao criar lista de pagamento\r\n") + e.what(), web::mtError,
                 4000);
    }
}

void TfrmReceber::FormClosePix() {
    AvisarPagamentoConfirmado(*this);
}

void TfrmReceber::cxButton_sairClick() {
    Close();
}

void TfrmReceber::Mensagem(const std::string& texto, web::DlgType tipo, int ms) {
    ShowMessage(texto, false, ms, tipo, web::ToastTopRight);
}

TfrmReceber* frmReceber() {
    return web::GetInstance<TfrmReceber>();
}
