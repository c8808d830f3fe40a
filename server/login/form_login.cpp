#include "server/login/form_login.h"

#include <exception>
#include <stdexcept>
#include <thread>

#include "data/conectar_banco.h"
#include "data/tdm.h"
#include "screens/dashboard/frm_dash_revenda.h"
#include "server/login/falhas_no_banco.h"
#include "server/login/logo_png.h"
#include "server/login/tentativas_login.h"
#include "server/main/frm_main.h"
#include "server/trocasenha/frm_troca_senha.h"

namespace web = platform::web;

namespace {

Tdm& ModuloDaSessao() {
    Tdm* modulo = dm();
    if (!modulo) throw std::runtime_error("a sessão não tem módulo de dados");
    return *modulo;
}

// Waits for the attempt's turn. The session's other events stay queued meanwhile, and its page
// stays busy: the click is answered once its attempt was checked.
void EsperarAVez(TentativaLogin& tentativa) {
    web::Session* sessao = web::CurrentSession();
    const bool naFibra = sessao && sessao->OnOwnFiber();
    while (!tentativa.Comecar()) {
        if (naFibra)
            sessao->SuspendUntilNotified(tentativa.Vez());
        else
            std::this_thread::sleep_until(std::min(
                tentativa.Vez(), TentativaLogin::Relogio::now() + std::chrono::milliseconds(5)));
    }
}

}  // namespace

TForm_Login::TForm_Login() : web::Form("Form_Login") {
    Image_BackGround.Stretch = true;
    Image_Logo.SetPicture(LogoBrisquenPng(), "image/png");
    Image_Logo.Proportional = true;
    Image_Logo.Hint = "Brisquen";
    Caption = "Form Login";
    Edit_UserName.TextHint = "Usuário";
    Edit_Password.PasswordChar = '*';
    Edit_Password.TextHint = "Senha";
    // Password managers fill in and save the sign-in by these.
    Edit_UserName.AutoComplete = "username";
    Edit_Password.AutoComplete = "current-password";
    Button_Login.Default = true;
    // usuario.NOME and usuario.SENHA hold 50 characters (the scrambled password keeps the
    // typed one's length); a user's code is a shorter text.
    Edit_UserName.MaxLength = 50;
    Edit_Password.MaxLength = 50;
    Button_Login.OnClick = [this] { Button_LoginClick(); };
    OnDestroy = [this] { FormDestroy(); };
}

void TForm_Login::ExportD2Bridge() {
    web::Form::ExportD2Bridge();
    Title = "Brisquen Automação Comercial";
    SubTitle = "Lodrane";
    BodyStyle = "background-color: #f0f0f0;";
    TemplateMasterHTMLFile.clear();
    TemplatePageHTMLFile.clear();

    TfrmTrocaSenha* trocaSenha = frmTrocaSenha();
    if (!trocaSenha) trocaSenha = &web::CreateInstance<TfrmTrocaSenha>();
    AddNested(*trocaSenha, "");

    Items().ImageFromTImage(Image_BackGround, "image-background-fullsize image-darken-20");
    web::CardItem& card = Items().Card("", "card-center d2bridgespacemode");
    card.ImageICOFromTImage(Image_Logo, "col-xl-6 col-md-6 col-12");
    card.Items().Row().VCLObj(Edit_UserName, "ValidationLogin", true);
    card.Items().Row().VCLObj(Edit_Password, "ValidationLogin", true);
    card.Items().Row().VCLObj(Button_Login, "ValidationLogin", false);
    Items()
        .Popup(trocaSenha->Name(), "Trocar Senha", true, "modal-lg")
        .Items()
        .Nested(trocaSenha->Name());
}

void TForm_Login::Button_LoginClick() {
    // The texts as they were when Login was pressed: the answer may come a while later.
    const std::string usuario = Edit_UserName.Text(), senha = Edit_Password.Text();
    web::Session* sessao = web::CurrentSession();
    const std::string endereco = sessao ? sessao->ClientAddress() : std::string();
    try {
        Tdm& modulo = ModuloDaSessao();
        TFrmDashRevenda dashboard(modulo);

        std::string erroConexao;
        ConectarBanco(modulo.FConexao, erroConexao);
        if (!erroConexao.empty()) {
            ShowMessage(erroConexao, false, 4000, web::mtError, web::ToastTopRight);
            return;
        }

        // Repeated failures for this name (or many names from this address), in this process
        // and in the others on the database, put this attempt further back. It counts as a
        // failure until its answer is known, and ends as neither when no answer comes (a
        // database error, the session's end). Waiting holds no database attachment.
        FalhasNoBanco compartilhadas(modulo.FConexao);
        TentativaLogin tentativa(
            TentativasDoServidor(), usuario, endereco,
            [sessao] {
                if (sessao) sessao->Notify();
            },
            TentativaLogin::Relogio::now(), &compartilhadas);
        EsperarAVez(tentativa);

        // A failure text left by an earlier attempt must not stand for this one.
        modulo.DM_Erro.clear();
        if (!modulo.ValidarLogin(usuario, senha)) {
            if (!modulo.DM_Erro.empty()) {
                ShowMessage(modulo.DM_Erro);
            } else {
                tentativa.Falhou();
                Validation(Edit_UserName, false);
                Validation(Edit_Password, false, "Usuário e\\ou senha inválidos");
            }
            return;
        }
        tentativa.Aceito();

        if (modulo.xTrocarSenha) {
            TfrmTrocaSenha* trocaSenha = frmTrocaSenha();
            if (!trocaSenha) trocaSenha = &web::CreateInstance<TfrmTrocaSenha>();
            trocaSenha->Tag = 0;  // only a confirmation in this showing counts
            ShowPopupModal(trocaSenha->Name());
            if (trocaSenha->Tag != 1) {
                ShowMessage("Realize a troca da senha", false, 0, web::mtWarning,
                            web::ToastTopRight);
                return;
            }
            modulo.GravarTrocaSenha(trocaSenha->Edit_Password.Text());
        }

        modulo.html_main = dashboard.GerarGraficosCompartilhado();
        GetSession()->MarkSignedIn();

        TfrmMain* principal = frmMain();
        if (!principal) principal = &web::CreateInstance<TfrmMain>();
        // Signed in: a session id known before (a planted cookie) must not reach this session.
        if (sessao) sessao->RenewId();
        principal->Show();
    } catch (const std::exception& e) {
        ShowMessage(std::string("Erro no login ") + e.what(), false, 0, web::mtWarning,
                    web::ToastTopRight);
    }
}

void TForm_Login::FormDestroy() {
    web::DestroyInstance<TfrmTrocaSenha>();
}

TForm_Login* Form_Login() {
    return web::GetInstance<TForm_Login>();
}
