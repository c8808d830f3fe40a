/*
 * Shows a PIX charge in a popup. On show it asks the payment API for a charge of VALOR_PG for
 * COD_CAB_PG and displays the copy-and-paste code, the QR code and the receiver. It then polls the
 * API on a timer until the payment is confirmed or the popup closes. Charge data passes through
 * the session data module's FPix, and the API client is created per request and freed when the
 * request ends. When a charge cannot exist, the opener's OnSemCobranca is called with the header
 * id, and aberto_ tells the timer whether it may re-arm.
 */
#include "screens/pagpix/frm_pag_pix.h"

#include <exception>
#include <stdexcept>

#include "data/helpers.h"
#include "data/install_dir.h"
#include "data/protocolo_pix.h"
#include "data/tdm.h"
#include "platform/http/client.h"
#include "screens/pagpix/intervalo_consulta.h"

namespace web = platform::web;
using platform::db::DateTime;

namespace {

// Every API step needs the session's data module; without it the popup raises a logic_error.
Tdm& Modulo() {
    Tdm* modulo = dm();
    if (!modulo) throw std::logic_error("PIX popup used without the session's data module");
    return *modulo;
}

// Frees the popup's API client when the request is over, whatever happened.
struct LiberarCliente {
    std::unique_ptr<TdmAPI_Brisquen>& cliente;
    ~LiberarCliente() { cliente.reset(); }
};

}  // namespace

TfrmPagPix::TfrmPagPix() : web::Form("frmPagPix") {
    // Parenting these controls to pnDadosPagar lets QrCodePagamento show them all through that one
    // panel.
    for (web::Control* c :
         {static_cast<web::Control*>(&edPixCopiaCola), static_cast<web::Control*>(&btnPix),
          static_cast<web::Control*>(&imgPIX), static_cast<web::Control*>(&edtRecebedor),
          static_cast<web::Control*>(&edtStatus), static_cast<web::Control*>(&edValor)})
        c->SetParent(&pnDadosPagar);
    imgPIX.Proportional = true;
    edPixCopiaCola.Hint = "PIX Copia e Cola";
    // Copies the code in the browser (the button has no action of its own on the server).
    btnPix.CopiesTextOf = &edPixCopiaCola;
    btnPix.Hint = "Copiar o código PIX";
    edtRecebedor.SetEnabled(false);
    edtRecebedor.Bold = true;
    edtStatus.SetEnabled(false);
    edtStatus.Bold = true;
    edValor.ReadOnly = true;
    edValor.Bold = true;
    tmConsultarPagto.SetInterval(IntervaloConsultaPixMs());
    tmConsultarPagto.OnTimer = [this] { tmConsultarPagtoTimer(); };
    OnShow = [this] { FormShow(); };
    OnClose = [this] { FormClose(); };
    OnDestroy = [this] { FormDestroy(); };
}

TfrmPagPix::~TfrmPagPix() = default;

void TfrmPagPix::ExportD2Bridge() {
    web::Form::ExportD2Bridge();
    Title = "PAGAMENTO";
    TemplateMasterHTMLFile.clear();
    TemplatePageHTMLFile.clear();

    web::ItemList& linha = Items().Row();
    linha.FormGroup("", "col col-xs-auto").AddVCLObj(edPixCopiaCola);
    linha.FormGroup("", "col-auto")
        .AddVCLObj(btnPix, "btn-primary [override-button-fa fa-copy me-2]");
    Items().HTMLDIV("col-xl-3 col-md-6 col-12").ImageFromTImage(imgPIX);
    Items().FormGroup(pnRecebedor.Caption(), "col-xl-12 col-md-12 col-12").AddVCLObj(edtRecebedor);
    Items().FormGroup(pnStatus.Caption(), "col-xl-12 col-md-12 col-12").AddVCLObj(edtStatus);
    Items().FormGroup(pnValor.Caption(), "col-xl-4 col-md-6 col-12").AddVCLObj(edValor);
}

void TfrmPagPix::Closing() {
    // Clearing aberto_ keeps a poll that is still running from re-arming the timer after it is
    // stopped here.
    aberto_ = false;
    tmConsultarPagto.SetEnabled(false);
}

void TfrmPagPix::IniciarVars() {
    FD2BridgeAPIQRCode = std::make_unique<web::TD2BridgeAPIQRCode>();
    pix_pago = false;
    COD_CAB_PG = 0;
    VALOR_PG = platform::db::Money();
    TX_ID_PIX.clear();
    ID_PIX.clear();
    // An earlier opener's handlers must not outlive its payment.
    OnClose = [this] { FormClose(); };
    OnSemCobranca = nullptr;
}

void TfrmPagPix::FormShow() {
    aberto_ = true;
    MostrarCampos(true);
    ID_PIX.clear();
    TX_ID_PIX.clear();
    edPixCopiaCola.SetText("");
    edtRecebedor.SetText("");
    edtStatus.SetText("");
    edValor.SetText(FormatarMoeda(VALOR_PG));
    CriarCobrancaPix(COD_CAB_PG);
}

void TfrmPagPix::FormClose() {
    tmConsultarPagto.SetEnabled(false);
}

void TfrmPagPix::FormDestroy() {
    FD2BridgeAPIQRCode.reset();
}

void TfrmPagPix::CriarClienteApi() {
    if (!dmPixAPI) dmPixAPI = std::make_unique<TdmAPI_Brisquen>();
    // An unreadable address page fails the request like the request's own errors do.
    dmPixAPI->ConfigurarConexao();
}

void TfrmPagPix::SemCobranca(int32_t id_cab) {
    if (!OnSemCobranca) return;
    try {
        OnSemCobranca(id_cab);
    } catch (const std::exception& e) {
        // Told together with the charge's own failure, which stays the first line.
        falhaSemCobranca_ = std::string("\r\n") + e.what();
    }
}

void TfrmPagPix::CriarCobrancaPix(int32_t id_cab) {
    // The client is released on every exit from this method, including the message returns and the
    // rethrow.
    LiberarCliente liberar{dmPixAPI};
    falhaSemCobranca_.clear();
    TDadosPix& pix = Modulo().FPix;
    bool respondeu = false, pedindo = false;
    try {
        try {
            CriarClienteApi();
            const DadosGeraPix dados = DadosGeraPixDaSessao(Modulo(), VALOR_PG, id_cab);
            // pedindo marks the point where the request is handed to the API; a failure before it
            // means no charge was asked for.
            pedindo = true;
            respondeu = EnviarGeraPix(*dmPixAPI, dados, pix);
        } catch (...) {
            // The opener is told there is no charge only when none can exist; a request that left
            // and got no reply keeps its possible charge.
            if (!CobrancaPodeExistir(pedindo, std::current_exception())) SemCobranca(id_cab);
            throw;
        }
    } catch (const std::exception& e) {
        Mensagem(std::string("Erro ao criar pagamento\r\n") + e.what() + falhaSemCobranca_,
                 web::mtError);
        return;
    }
    // When EnviarGeraPix returns false, the popup is left as it is, with no message from here.
    if (!respondeu) return;
    // A reply without a QR code counts as no charge: the opener is told, the warning shows the
    // API's text and any handler failure, and the popup closes.
    if (!pix.QrCode.empty()) {
        TX_ID_PIX = pix.txId;
        ID_PIX = pix.id;
        QrCodePagamento();
    } else {
        SemCobranca(id_cab);
        Mensagem("Não foi possível gerar o PIX Pagamento instantâneo \r\n" + pix.retorno +
                     falhaSemCobranca_,
                 web::mtWarning);
        Close();
    }
}

void TfrmPagPix::QrCodePagamento() {
    const TDadosPix& pix = Modulo().FPix;
    AtualizarStatusPagamento("INICIANDO PAGAMENTO", kCorAguardando);
    pix_pago = false;
    pnDadosPagar.SetVisible(true);
    edtRecebedor.SetText(pix.Recebedor);
    edPixCopiaCola.SetText(pix.QrCode);
    if (pix.QrCode.empty()) return;
    // The QR helper is recreated if FormDestroy released it.
    if (!FD2BridgeAPIQRCode) FD2BridgeAPIQRCode = std::make_unique<web::TD2BridgeAPIQRCode>();
    FD2BridgeAPIQRCode->Text = edPixCopiaCola.Text();
    imgPIX.SetPicture(FD2BridgeAPIQRCode->QRCodeJPG(), web::TD2BridgeAPIQRCode::QRCodeMimeType());
    imgPIX.Hint = "QR Code do PIX";
    AtualizarStatusPagamento("AGUARDANDO PAGAMENTO", kCorAguardando);
    // Polling starts only while the popup is open, so a charge answered after closing is not
    // polled.
    if (aberto_) tmConsultarPagto.SetEnabled(true);
}

void TfrmPagPix::tmConsultarPagtoTimer() {
    // The timer stays off during the query, so a slow reply cannot overlap the next tick. depois
    // turns it back on only when the payment is unpaid and the popup is open, on both the normal
    // and the throwing path.
    tmConsultarPagto.SetEnabled(false);
    auto depois = [this] {
        Tdm* modulo = dm();
        // A null module reads as not paid.
        const bool pago = modulo && modulo->FPix.Pago == 1;
        if (!pago && aberto_) tmConsultarPagto.SetEnabled(true);
        pix_pago = pago;
    };
    try {
        ConsultarPix(COD_CAB_PG);
    } catch (...) {
        depois();
        throw;
    }
    depois();
}

void TfrmPagPix::ConsultarPix(int32_t id_cab) {
    const DateTime hoje = DateTime::Today();
    LiberarCliente liberar{dmPixAPI};
    Tdm& modulo = Modulo();
    TDadosPix& pix = modulo.FPix;
    std::string mensagemApi;
    RespostaConsulta resposta;
    try {
        CriarClienteApi();
        resposta = EnviarConsultarPix(
            *dmPixAPI, DadosConsultarPixDaSessao(modulo, TX_ID_PIX, ID_PIX, id_cab, hoje), pix,
            mensagemApi);
    } catch (const std::exception& e) {
        Mensagem(std::string("Erro ao consultar pagamento\r\n") + e.what(), web::mtError);
        return;
    }
    // Vazia ends quietly, ErroApi shows the API's message, and only Lida goes on to read FPix.
    switch (resposta) {
        case RespostaConsulta::Vazia:
            return;
        case RespostaConsulta::ErroApi:
            Mensagem("Erro ao criar lista de pagamento\r\n" + mensagemApi, web::mtError);
            return;
        case RespostaConsulta::Lida:
            break;
    }
    if (!pix.Recebedor.empty()) edtRecebedor.SetText(pix.Recebedor);
    // Pago is reset before the status is read, so only a confirmation in this reply sets it to 1,
    // the value the timer checks to stop polling.
    pix.Pago = 0;
    if (pix.Erro == "S") {
        Mensagem(pix.retorno, web::mtError);
    } else if (pix.status == "CONFIRMADO") {
        AtualizarStatusPagamento(pix.retorno, kCorConfirmado);
        pix.Pago = 1;
        PagamentoConfirmado();
    } else if (pix.status == "PENDENTE") {
        AtualizarStatusPagamento("AGUARDANDO PAGAMENTO", kCorAguardando);
    } else {
        // Any other status shows the API's own text.
        AtualizarStatusPagamento(pix.retorno, kCorOutro);
    }
}

void TfrmPagPix::AtualizarStatusPagamento(const std::string& aTexto, web::Color aCor) {
    edtStatus.SetText(aTexto + " " + DateTime::Now().FormatDateTime());
    edtStatus.SetFontColor(aCor);
}

void TfrmPagPix::PagamentoConfirmado() {
    tmConsultarPagto.SetEnabled(false);
    MostrarCampos(false);
    // The confirmation image is read from the install folder's img directory.
    imgPIX.LoadFromFile(ObterPastaInstalacao("img") + "confirmado.png");
    imgPIX.Hint = "Pagamento confirmado";
}

void TfrmPagPix::MostrarCampos(bool visivel) {
    for (web::Control* c :
         {static_cast<web::Control*>(&edPixCopiaCola), static_cast<web::Control*>(&btnPix),
          static_cast<web::Control*>(&edtRecebedor), static_cast<web::Control*>(&edtStatus),
          static_cast<web::Control*>(&pnStatus), static_cast<web::Control*>(&pnRecebedor),
          static_cast<web::Control*>(&pnValor), static_cast<web::Control*>(&edValor)})
        c->SetVisible(visivel);
}

void TfrmPagPix::Mensagem(const std::string& texto, web::DlgType tipo) {
    ShowMessage(texto, false, 4000, tipo, web::ToastTopRight);
}

bool CobrancaPodeExistir(bool pedidoIniciado, const std::exception_ptr& erro) {
    // Example: a reply with status 500 gives false, so the opener is told there is no charge. A
    // time-out after sending gives true. An error that is not an HttpError also gives true, since
    // nothing shows the request was refused.
    if (!pedidoIniciado) return false;
    try {
        std::rethrow_exception(erro);
    } catch (const platform::http::HttpError& e) {
        // A reply with a status refused the charge; a request that never left was never seen.
        // One that went out and got no reply (time-out, connection lost) may have created it.
        return e.Status() == 0 && e.RequestSent();
    } catch (...) {
        return true;
    }
}

TfrmPagPix* frmPagPix() {
    return web::GetInstance<TfrmPagPix>();
}

TfrmPagPix& GarantirPagPix() {
    // Reuses the session's popup if one exists; otherwise it creates one.
    if (TfrmPagPix* pix = frmPagPix()) return *pix;
    return web::CreateInstance<TfrmPagPix>();
}
