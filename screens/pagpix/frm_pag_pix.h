#pragma once
// The PIX payment popup: asks the payment API for a charge of VALOR_PG for the batch
// COD_CAB_PG, shows the receiver, the copy-paste code and its QR image, and queries the
// charge's status on a timer until it is confirmed. One instance per session, nested by
// every page that pays by PIX and reused for every payment.
//
// An opener, in this order:
//   TfrmPagPix& pix = GarantirPagPix();   // also in ExportD2Bridge, before AddNested(pix)
//   pix.IniciarVars();
//   pix.VALOR_PG = valor;  pix.COD_CAB_PG = id_cab;
//   pix.OnClose = [this] { FormClosePix(); };   // reads pix_pago
//   pix.OnSemCobranca = [&dm](int32_t id_cab) { RemoverLotePagamento(dm, id_cab); };
//   ShowPopup(pix.Name());
// Closing the popup always stops the status queries before OnClose runs.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "data/api_brisquen.h"
#include "platform/db/money.h"
#include "platform/web/web.h"

class TfrmPagPix : public platform::web::Form {
  public:
    TfrmPagPix();
    ~TfrmPagPix() override;

    void ExportD2Bridge() override;
    // The popup's own close step: the status queries stop, whatever OnClose holds.
    void Closing() override;

    // Prepares a new payment: a new QR generator, the amount, batch and charge emptied,
    // and OnClose back to the popup's own FormClose.
    void IniciarVars();

    void FormShow();
    void FormClose();
    void FormDestroy();
    void CriarCobrancaPix(int32_t id_cab);
    void QrCodePagamento();
    void tmConsultarPagtoTimer();
    void ConsultarPix(int32_t id_cab);
    void AtualizarStatusPagamento(const std::string& aTexto, platform::web::Color aCor);
    void PagamentoConfirmado();

    // The API client of the request in progress; nothing between requests.
    std::unique_ptr<TdmAPI_Brisquen> dmPixAPI;
    std::unique_ptr<platform::web::TD2BridgeAPIQRCode> FD2BridgeAPIQRCode;
    bool pix_pago = false;
    std::string TX_ID_PIX;
    std::string ID_PIX;
    int32_t COD_CAB_PG = 0;
    platform::db::Money VALOR_PG;
    // Runs with COD_CAB_PG when no charge exists for the batch: the API refused it (an
    // error status or a reply without a code) or the request was never sent (address
    // lookup or connection failed). Not run when the request went out and no reply came,
    // since the charge may exist. Emptied by IniciarVars.
    std::function<void(int32_t)> OnSemCobranca;

    platform::web::Panel pnDadosPagar{this, "pnDadosPagar"};
    platform::web::Edit edPixCopiaCola{this, "edPixCopiaCola"};
    platform::web::Button btnPix{this, "btnPix", "QRCode"};
    platform::web::Image imgPIX{this, "imgPIX"};
    platform::web::Panel pnRecebedor{this, "pnRecebedor", "Recebedor:"};
    platform::web::Edit edtRecebedor{this, "edtRecebedor"};
    platform::web::Panel pnStatus{this, "pnStatus", "Status:"};
    platform::web::Edit edtStatus{this, "edtStatus"};
    platform::web::Panel pnValor{this, "pnValor", "Valor"};
    platform::web::Edit edValor{this, "edValor"};
    platform::web::Timer tmConsultarPagto{this, "tmConsultarPagto", 10000};

    // Status line colours.
    static constexpr platform::web::Color kCorAguardando{32, 149, 162};
    static constexpr platform::web::Color kCorConfirmado{31, 227, 9};
    static constexpr platform::web::Color kCorOutro{234, 0, 6};

  private:
    void CriarClienteApi();
    void SemCobranca(int32_t id_cab);
    void MostrarCampos(bool visivel);
    void Mensagem(const std::string& texto, platform::web::DlgType tipo);

    // Shown and not yet closed: a query that ends after the popup closed starts no other.
    bool aberto_ = false;
    // Error text of OnSemCobranca when it failed, added to the charge's message.
    std::string falhaSemCobranca_;
};

// Whether a charge request that failed with `erro` may still have created the charge, so that
// its batch must stay: only when the request had begun to go out (`pedidoIniciado`) and no
// reply refused it (no HTTP status, bytes sent), or it failed in a way that says neither.
bool CobrancaPodeExistir(bool pedidoIniciado, const std::exception_ptr& erro);

// The calling session's popup, or nullptr before it was created.
TfrmPagPix* frmPagPix();
// The session's popup, created when missing (a screen that freed it leaves the other pages
// nesting it by name; the next opener creates it again).
TfrmPagPix& GarantirPagPix();
