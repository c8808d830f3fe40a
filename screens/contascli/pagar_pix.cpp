/*
 * Carries out PAGAR for any screen. It checks that the reseller has a customer code and writes the
 * batch. It then fills the session's PIX popup with the amount, the batch code and the close and
 * no-charge handlers, and shows it. Every refusal or error becomes a toast on the calling screen.
 */
#include "screens/contascli/pagar_pix.h"

#include <exception>
#include <string>

#include "data/tdm.h"
#include "screens/contascli/lote_pagamento.h"
#include "screens/pagpix/frm_pag_pix.h"

namespace web = platform::web;
using platform::db::Money;

namespace {

void Mensagem(web::Form& tela, const std::string& texto, web::DlgType tipo, int ms) {
    tela.ShowMessage(texto, false, ms, tipo, web::ToastTopRight);
}

}  // namespace

// Runs later, from the popup rather than from the screen, so it looks up the data module again and
// does nothing when the module is missing.
void RemoverLoteSemCobranca(int32_t id_cab) {
    if (Tdm* modulo = dm()) RemoverLotePagamento(*modulo, id_cab);
}

void PagarPorPix(web::Form& tela, Tdm& modulo, const std::vector<int>& linhasMarcadas,
                 int32_t& id_cab, std::function<void()> aoFecharPix) {
    // A zero or negative Cod_Cli_Conv refuses the payment before anything is written.
    if (modulo.Cod_Cli_Conv <= 0) {
        Mensagem(tela,
                 "Seu cadastro para pagamento não esta habilitado.\r\n"
                 "Solicite a Brisquen, a vinculação do seu cadastro.",
                 web::mtWarning, 4000);
        return;
    }
    TfrmPagPix* pix = nullptr;
    try {
        // Cleared first so that a message left by an earlier call is not shown for this batch.
        modulo.DM_Erro.clear();
        const LotePagamento lote = GravarLotePagamento(modulo, linhasMarcadas);
        if (lote.id_cab == 0) {
            // No batch code: refused before anything is written.
            Mensagem(tela, modulo.DM_Erro.empty() ? "Erro ao gerar o CodCabPag " : modulo.DM_Erro,
                     web::mtError, 4000);
            return;
        }
        // Set before the amount check, so the caller receives the code even of a written batch
        // that has no value to pay.
        id_cab = lote.id_cab;
        // For example, an empty tick list gives soma 0, which gives valor 0, so the payment stops
        // here.
        if (lote.valor <= Money()) {
            Mensagem(tela, "Sem valor para pagamento", web::mtWarning, 4000);
            return;
        }
        pix = &GarantirPagPix();
        // The popup is reset before the new amount, batch code and handlers are put in.
        pix->IniciarVars();
        pix->VALOR_PG = lote.valor;
        pix->COD_CAB_PG = id_cab;
        pix->OnClose = std::move(aoFecharPix);
        pix->OnSemCobranca = RemoverLoteSemCobranca;
    } catch (const std::exception& e) {
        Mensagem(tela, std::string("Erro ao criar  pagamento\r\n") + e.what(), web::mtError, 4000);
        return;
    }
    // The popup's own show handler creates the charge and reports its errors itself.
    tela.ShowPopup(pix->Name());
}

// Shows nothing when the session has no popup or when its pix_pago is false.
void AvisarPagamentoConfirmado(web::Form& tela) {
    TfrmPagPix* pix = frmPagPix();
    if (pix && pix->pix_pago) Mensagem(tela, "PAGAMENTO CONFIRMADO", web::mtInformation, 400);
}
