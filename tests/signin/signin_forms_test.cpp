// The sign-in page, the password-change popup, the main page and the page template, each
// driven through a real session on the demo database.
#include <gtest/gtest.h>

#include "data/helpers.h"
#include "data/settings.h"
#include "data/tdm.h"
#include "server/login/form_login.h"
#include "server/main/form_template.h"
#include "server/main/frm_main.h"
#include "server/trocasenha/frm_troca_senha.h"
#include "tests/signin/sessao_teste.h"

namespace web = platform::web;

namespace {

// Each test gets BRUNO reset to a known state, a fresh PortalTeste and one session already on the
// sign-in page.
class SignInPage : public ::testing::Test {
  protected:
    void SetUp() override {
        // BRUNO starts every test with his demo password and the first-access flag, and is
        // left as he was found.
        restaurarBruno_ = std::make_unique<RestaurarUsuario>(banco_, "BRUNO");
        // The password is encoded with the application's PasswordKey so that "bruno1" signs in,
        // and flag 'S' makes the sign-in open the password popup. The restorer is made before this
        // update, so it captures and later restores the earlier values.
        banco_.Executar(
            "update usuario set trocar_prim_acesso = 'S', senha = ? where nome = 'BRUNO'",
            {{std::string(CodificarSenha("bruno1", AppSettings().PasswordKey))}});
        // Created after the database changes, so its constructor's clearing of counts and its
        // first session see BRUNO already reset.
        portal_ = std::make_unique<PortalTeste>(banco_.Caminho());
        sessao_ = portal_->NovaSessao();
    }

    // Only posts the click; callers wait for its effect.
    void Entrar(const std::string& usuario, const std::string& senha) {
        PortalTeste::Clicar(*sessao_, "Form_Login-Button_Login", Credenciais(usuario, senha));
    }
    // An empty name stands for no page shown.
    std::string Pagina() {
        return NaSessao(*sessao_, [&] { return sessao_->Page() ? sessao_->Page()->Name() : ""; });
    }
    // Waits until the popup's state equals aberto, so the same helper waits for the popup to open
    // or to close.
    bool EsperarPopup(bool aberto) {
        return EsperarNaSessao(*sessao_,
                               [&] { return sessao_->PopupOpen("frmTrocaSenha") == aberto; });
    }
    bool EsperarDialogo() {
        return EsperarNaSessao(*sessao_, [&] { return !sessao_->Dialogs().empty(); });
    }
    // The page as the session renders it now.
    std::string Html() {
        // Flush and LastHtml run in one posted call, so no other event can change the page between
        // rendering and reading.
        return NaSessao(*sessao_, [&] {
            sessao_->Flush();
            return sessao_->LastHtml();
        });
    }
    // at() throws on a missing row, and std::get throws if the column's value is not a string.
    std::string TrocarPrimAcessoDeBruno() {
        auto linhas =
            banco_.Executar("select trocar_prim_acesso from usuario where nome = 'BRUNO'").rows;
        return std::get<std::string>(linhas.at(0).at(0));
    }

    // Reverse of SetUp: the session and the controller go before the restorer writes BRUNO's row
    // back, so no session still works on the user while he is restored.
    void TearDown() override {
        sessao_.reset();
        portal_.reset();
        restaurarBruno_.reset();
    }

    const BancoDemo& banco_ = BancoDemo::Instancia();
    std::unique_ptr<RestaurarUsuario> restaurarBruno_;
    std::unique_ptr<PortalTeste> portal_;
    std::shared_ptr<web::Session> sessao_;
};

TEST_F(SignInPage, WrongCredentialsMarkBothInputsWithoutADialog) {
    struct Caso {
        const char* usuario;
        const char* senha;
    };
    const Caso casos[] = {
        {"ANA", "errada"},     // wrong password
        {"ANA", "ANA123"},     // case counts
        {"NINGUEM", "x"},      // unknown name
        {"999", "ana123"},     // unknown code
        {"EDUARDO", "edu123"}  // inactive user
    };
    // All cases share one session, so each one also checks that the page recovers from the failure
    // before it.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.usuario + std::string("/") + caso.senha);
        Entrar(caso.usuario, caso.senha);
        // The check is posted after the click, so it runs on the session's thread once the click
        // handler has finished; the test relies on that order.
        NaSessao(*sessao_, [&] {
            TForm_Login* login = Form_Login();
            ASSERT_NE(login, nullptr);
            EXPECT_TRUE(sessao_->Dialogs().empty());
            EXPECT_TRUE(login->Edit_UserName.Invalid());
            // Only the password input carries the message; the user name is just marked.
            EXPECT_EQ(login->Edit_UserName.InvalidMessage(), "");
            EXPECT_TRUE(login->Edit_Password.Invalid());
            EXPECT_EQ(login->Edit_Password.InvalidMessage(), "Usuário e\\ou senha inválidos");
            EXPECT_EQ(sessao_->Page(), login);
        });
    }
}

TEST_F(SignInPage, UserCodeSignsInToTheMainPageWithItsDashboard) {
    // "1" is a user code, not a name, and it resolves to ANA.
    Entrar("1", "ana123");
    ASSERT_TRUE(EsperarPagina(*sessao_, "frmMain"));
    NaSessao(*sessao_, [&] {
        EXPECT_EQ(dm()->Nome_Usuario, "ANA");
        EXPECT_NE(dm()->html_main.find("data-webchart"), std::string::npos);
        // The sign-in page stays registered with its popup form.
        EXPECT_NE(Form_Login(), nullptr);
        EXPECT_NE(frmTrocaSenha(), nullptr);
    });
}

TEST_F(SignInPage, PasswordChangeChecksBothTextsThenStoresTheNewPassword) {
    Entrar("BRUNO", "bruno1");
    ASSERT_TRUE(EsperarPopup(true));

    struct Caso {
        const char* senha;
        const char* repeticao;
        const char* aviso;
    };
    // Comparison is case-sensitive ("abc" against "ABC"), and at least three characters are
    // required; the warning texts are compared exactly as the form shows them.
    const Caso recusados[] = {
        {"abc", "abd", "As senhas informadas não são iguais."},
        {"abc", "ABC", "As senhas informadas não são iguais."},
        {"ab", "ab", "As nova senha  precisa ter no mínimo 3 caracteres."},
        {"", "", "As nova senha  precisa ter no mínimo 3 caracteres."},
    };
    for (const Caso& caso : recusados) {
        SCOPED_TRACE(caso.senha + std::string("/") + caso.repeticao);
        PortalTeste::Clicar(*sessao_, "frmTrocaSenha-Button_Login",
                            NovaSenha(caso.senha, caso.repeticao));
        ASSERT_TRUE(EsperarDialogo());
        NaSessao(*sessao_, [&] {
            ASSERT_EQ(sessao_->Dialogs().size(), 1u);
            EXPECT_EQ(sessao_->Dialogs()[0].text, caso.aviso);
            EXPECT_EQ(sessao_->Dialogs()[0].kind, web::mtWarning);
            // Tag stays 0 while the popup has not been confirmed.
            EXPECT_EQ(frmTrocaSenha()->Tag, 0);
        });
        PortalTeste::FecharDialogos(*sessao_);
        // After the warning is closed, the popup is still open for another try.
        ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] { return sessao_->Dialogs().empty(); }));
        EXPECT_TRUE(NaSessao(*sessao_, [&] { return sessao_->PopupOpen("frmTrocaSenha"); }));
    }

    // Three accented characters are three characters.
    PortalTeste::Clicar(*sessao_, "frmTrocaSenha-Button_Login", NovaSenha("áéí", "áéí"));
    ASSERT_TRUE(EsperarPagina(*sessao_, "frmMain"));
    EXPECT_FALSE(NaSessao(*sessao_, [&] { return sessao_->PopupOpen("frmTrocaSenha"); }));
    // A successful change clears the first-access flag to "N".
    EXPECT_EQ(TrocarPrimAcessoDeBruno(), "N");

    // The stored password is the new one.
    auto outra = portal_->NovaSessao();
    // A second session proves the new password was stored: it signs in with it.
    PortalTeste::Clicar(*outra, "Form_Login-Button_Login", Credenciais("BRUNO", "áéí"));
    // Page() is safe here because NovaSessao already waited for the first page.
    EXPECT_TRUE(EsperarNaSessao(*outra, [&] { return outra->Page()->Name() == "frmMain"; }));
}

TEST_F(SignInPage, ClosingThePasswordPopupWarnsAndDoesNotSignIn) {
    // Run twice, so closing the popup leaves the sign-in repeatable, with the same warning and
    // nothing stored.
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        Entrar("BRUNO", "bruno1");
        ASSERT_TRUE(EsperarPopup(true));
        web::ClientEvent fechar;
        fechar.kind = "popup";
        // A "popup" event with the form's id closes the popup without confirming it.
        fechar.id = "frmTrocaSenha";
        sessao_->PostClientEvent(fechar);
        ASSERT_TRUE(EsperarDialogo());
        EXPECT_EQ(PortalTeste::Dialogos(*sessao_),
                  std::vector<std::string>{"Realize a troca da senha"});
        PortalTeste::FecharDialogos(*sessao_);
        ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] { return sessao_->Dialogs().empty(); }));
        EXPECT_EQ(Pagina(), "Form_Login");
        EXPECT_EQ(TrocarPrimAcessoDeBruno(), "S");
    }
}

TEST_F(SignInPage, AConfirmationOfAnEarlierShowingDoesNotCountAgain) {
    // A popup confirmed in an earlier attempt (whose sign-in then failed) left Tag at 1; closing
    // the next showing without confirming must not count as a confirmation.
    NaSessao(*sessao_, [] { frmTrocaSenha()->Tag = 1; });
    Entrar("BRUNO", "bruno1");
    ASSERT_TRUE(EsperarPopup(true));
    web::ClientEvent fechar;
    fechar.kind = "popup";
    fechar.id = "frmTrocaSenha";
    sessao_->PostClientEvent(fechar);
    ASSERT_TRUE(EsperarDialogo());
    EXPECT_EQ(PortalTeste::Dialogos(*sessao_),
              std::vector<std::string>{"Realize a troca da senha"});
    EXPECT_EQ(TrocarPrimAcessoDeBruno(), "S");
}

TEST(SignInDatabase, UnreachableDatabaseShowsTheConnectionErrorDialog) {
    // The path does not exist, so the connection fails; PortalTeste's destructor tolerates the
    // failing cleanup of the database's counts.
    PortalTeste portal("/nao/existe/banco.fdb");
    auto sessao = portal.NovaSessao();
    PortalTeste::Clicar(*sessao, "Form_Login-Button_Login", Credenciais("ANA", "ana123"));
    ASSERT_TRUE(EsperarNaSessao(*sessao, [&] { return !sessao->Dialogs().empty(); }));
    NaSessao(*sessao, [&] {
        const auto& dialogo = sessao->Dialogs().at(0);
        // rfind with position 0 returning 0 is a starts-with test; the text goes on after "\r"
        // with the connection's own error.
        EXPECT_EQ(dialogo.text.rfind("Erro na conexão com BD\r", 0), 0u) << dialogo.text;
        EXPECT_EQ(dialogo.kind, web::mtError);
        EXPECT_FALSE(dialogo.toast);
        // A connection error does not mark the credentials as wrong.
        EXPECT_FALSE(Form_Login()->Edit_Password.Invalid());
    });
}

TEST_F(SignInPage, StaleDataErrorDoesNotHideWrongCredentials) {
    // A leftover error text in the data module from an earlier operation.
    NaSessao(*sessao_, [] { dm()->DM_Erro = "Erro em [GravarTrocaSenha]\r\nantigo"; });
    Entrar("ANA", "errada");
    NaSessao(*sessao_, [&] {
        EXPECT_TRUE(sessao_->Dialogs().empty());
        EXPECT_TRUE(Form_Login()->Edit_Password.Invalid());
    });
}

TEST_F(SignInPage, ADataModuleErrorDuringTheCheckIsShownInAnInformationDialog) {
    // The check's statement names a column that is gone for the time of this test.
    banco_.Executar("alter table usuario alter column trocar_prim_acesso to trocar_sumiu");
    // Without this, the pooled attachments would keep statements prepared for the old table format
    // instead of failing on the missing column.
    PortalTeste::PrepararComandosDeNovo();
    Entrar("ANA", "ana123");
    const bool mostrou = EsperarDialogo();
    std::string texto;
    web::DlgType tipo = web::mtCustom;
    // Results are copied out before any assertion, because the column must be restored whatever
    // happens.
    if (mostrou) {
        NaSessao(*sessao_, [&] {
            texto = sessao_->Dialogs().at(0).text;
            tipo = sessao_->Dialogs().at(0).kind;
        });
        PortalTeste::FecharDialogos(*sessao_);
    }
    sessao_.reset();
    portal_.reset();  // closes the session's connection before the column comes back
    banco_.Executar("alter table usuario alter column trocar_sumiu to trocar_prim_acesso");

    // The assertions come only after the restore: a failing ASSERT returns from the test, and
    // placed earlier it would leave the column renamed for the tests that follow.
    ASSERT_TRUE(mostrou);
    EXPECT_EQ(texto.rfind("Erro na validação do login\r\n", 0), 0u) << texto;
    EXPECT_EQ(tipo, web::mtInformation);
}

TEST_F(SignInPage, AnErrorOfTheSignInItselfIsAWarningThatNamesIt) {
    // A session that lost its data module cannot sign in; the page says so and stays.
    NaSessao(*sessao_, [] { web::DestroyInstance<Tdm>(); });
    Entrar("ANA", "ana123");
    ASSERT_TRUE(EsperarDialogo());
    NaSessao(*sessao_, [&] {
        const auto& dialogo = sessao_->Dialogs().at(0);
        EXPECT_EQ(dialogo.text.rfind("Erro no login ", 0), 0u) << dialogo.text;
        // The message must go on past the prefix, naming the error.
        EXPECT_GT(dialogo.text.size(), std::string("Erro no login ").size());
        EXPECT_EQ(dialogo.kind, web::mtWarning);
        EXPECT_FALSE(dialogo.toast);
        EXPECT_EQ(sessao_->Page()->Name(), "Form_Login");
    });
}

// --- main page and page template ---

class FramedScreen : public web::Form {
  public:
    // A form of its own ("frmTeste") that uses the page template, to see what the template adds
    // around a single edit.
    FramedScreen() : web::Form("frmTeste") {}
    void ExportD2Bridge() override {
        Title = "Tela";
        TemplateClassForm<TD2BridgeFormTemplate>();
        Items().VCLObj(edt);
    }
    web::Edit edt{this, "edt"};
};

TEST_F(SignInPage, MainPageShowsMenuAndDashboardAndFramedPagesShareTheMenu) {
    Entrar("ANA", "ana123");
    ASSERT_TRUE(EsperarPagina(*sessao_, "frmMain"));
    std::string principal = Html();
    // Prefixing ">" matches each item as text just after a tag closes, not inside an attribute or
    // an id.
    for (const char* item : {"Inicio", "Clientes", "Financeiro", "Relatórios", "Contas"})
        EXPECT_NE(principal.find(std::string(">") + item), std::string::npos) << item;
    EXPECT_EQ(principal.find("frmMain-CoreModules1"), std::string::npos);  // "Liberações" hidden
    EXPECT_EQ(principal.find("frmMain-edtHtml"), std::string::npos);  // replaced by the dashboard
    EXPECT_NE(principal.find("data-webchart"), std::string::npos);

    // A framed screen carries the same side menu and the fixed user tag.
    NaSessao(*sessao_, [] { web::CreateInstance<FramedScreen>().Show(); });
    // Rendered after the framed screen was shown, so the page checked is the template's.
    std::string moldurada = Html();
    EXPECT_NE(moldurada.find("frmMain-Module11"), std::string::npos);
    EXPECT_NE(moldurada.find("frmMain-menuRelClientes"), std::string::npos);
    EXPECT_EQ(moldurada.find("frmMain-CoreModules1"), std::string::npos);
    EXPECT_NE(moldurada.find("Name of User"), std::string::npos);

    // "Inicio" there brings the main page back.
    PortalTeste::Clicar(*sessao_, "frmMain-Module11");
    // The click was posted without waiting; this waits for the page change.
    EXPECT_TRUE(EsperarPagina(*sessao_, "frmMain"));
}

TEST_F(SignInPage, EmptyDashboardLeavesTheEmptyEdit) {
    Entrar("ANA", "ana123");
    ASSERT_TRUE(EsperarPagina(*sessao_, "frmMain"));
    // With no dashboard HTML, the page keeps the plain edit that the dashboard otherwise replaces.
    NaSessao(*sessao_, [&] { dm()->html_main.clear(); });
    EXPECT_NE(Html().find("frmMain-edtHtml"), std::string::npos);
}

TEST_F(SignInPage, FinanceiroClosesTheReceivablesAndBatchQueries) {
    Entrar("ANA", "ana123");
    ASSERT_TRUE(EsperarPagina(*sessao_, "frmMain"));
    NaSessao(*sessao_, [] {
        // Opened first, so the closing done by Financeiro can be observed.
        dm()->qPaga_Conv.Open();
        ASSERT_TRUE(dm()->qPaga_Conv.Active());
    });
    PortalTeste::Clicar(*sessao_, "frmMain-Financeiro");
    // The receivables screen then opens qryContas again with its own search.
    ASSERT_TRUE(EsperarPagina(*sessao_, "frmContasCli"));
    // Checked once the receivables page is showing, so the click's handler has finished.
    NaSessao(*sessao_, [] { EXPECT_FALSE(dm()->qPaga_Conv.Active()); });
}

}  // namespace

// The user name and the password hold what usuario.NOME and usuario.SENHA hold: 50 characters.
// Longer values are cut where they arrive (by characters, accented ones included), the inputs
// say so to the browser, and the page the session keeps stays small.
TEST_F(SignInPage, SignInInputsKeepTheColumnsLength) {
    // "ANA" followed by 250 KiB of X; cut to 50 characters, it is "ANA" plus 47 X.
    const std::string nome = "ANA" + std::string(250 * 1024, 'X');
    std::string senha;
    // In UTF-8, "ã" is two bytes, so a byte cut at 50 would split characters; the expected 50 "ã"
    // are 100 bytes.
    for (int i = 0; i < 128 * 1024; ++i) senha += "ã";  // 256 KiB, two bytes each
    Entrar(nome, senha);
    // Waiting for the password to be marked invalid waits until the click has been handled.
    ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] {
        TForm_Login* login = Form_Login();
        return login && login->Edit_Password.Invalid();
    }));
    NaSessao(*sessao_, [&] {
        TForm_Login* login = Form_Login();
        EXPECT_EQ(login->Edit_UserName.Text(), nome.substr(0, 50));
        std::string cinquenta;
        for (int i = 0; i < 50; ++i) cinquenta += "ã";
        EXPECT_EQ(login->Edit_Password.Text(), cinquenta);
    });
    const std::string html = Html();
    for (const char* id : {"Form_Login-Edit_UserName", "Form_Login-Edit_Password"}) {
        const auto at = html.find(std::string("id=\"") + id + "\"");
        ASSERT_NE(at, std::string::npos) << id;
        // The tag runs from the last '<' before the id up to the next '>' after it; the length
        // passed is that end minus the start.
        const auto tag = html.substr(html.rfind('<', at), html.find('>', at) - html.rfind('<', at));
        EXPECT_NE(tag.find("maxlength=\"50\""), std::string::npos) << tag;
    }
    // About 506 KiB were sent, but the rendered page must stay under 64 KiB.
    EXPECT_LT(html.size(), 64u * 1024) << "the page kept for the visitor";
}
