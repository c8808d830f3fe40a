// Sign-in of several browser sessions at once: a session whose handler waits in a dialog
// inside the password-change popup does not hold up another session's sign-in, and each
// session keeps its own data module and forms.
#include <gtest/gtest.h>

#include "data/helpers.h"
#include "data/settings.h"
#include "data/tdm.h"
#include "platform/web/page/html.h"
#include "server/login/form_login.h"
#include "server/main/frm_main.h"
#include "server/trocasenha/frm_troca_senha.h"
#include "tests/signin/sessao_teste.h"

namespace web = platform::web;

namespace {

TEST(SignInSessions, OneSessionWaitsInADialogWhileAnotherSignsIn) {
    const BancoDemo& banco = BancoDemo::Instancia();
    RestaurarUsuario restaurar(banco, "BRUNO");
    banco.Executar("update usuario set trocar_prim_acesso = 'S', senha = ? where nome = 'BRUNO'",
                   {{std::string(CodificarSenha("bruno1", AppSettings().PasswordKey))}});
    PortalTeste portal(banco.Caminho());
    auto bruno = portal.NovaSessao();
    auto ana = portal.NovaSessao();

    // BRUNO must change his password: the sign-in waits inside the popup, and two different
    // texts put a warning dialog over it.
    PortalTeste::Clicar(*bruno, "Form_Login-Button_Login", Credenciais("BRUNO", "bruno1"));
    ASSERT_TRUE(EsperarNaSessao(*bruno, [&] { return bruno->PopupOpen("frmTrocaSenha"); }));
    PortalTeste::Clicar(*bruno, "frmTrocaSenha-Button_Login", NovaSenha("abc", "abd"));
    ASSERT_TRUE(EsperarNaSessao(*bruno, [&] { return !bruno->Dialogs().empty(); }));
    EXPECT_EQ(PortalTeste::Dialogos(*bruno),
              std::vector<std::string>{"As senhas informadas não são iguais."});

    // Meanwhile ANA signs in and reaches the main page with her dashboard.
    PortalTeste::Clicar(*ana, "Form_Login-Button_Login", Credenciais("ANA", "ana123"));
    ASSERT_TRUE(EsperarPagina(*ana, "frmMain"));
    NaSessao(*ana, [&] {
        ASSERT_NE(dm(), nullptr);
        EXPECT_EQ(dm()->Nome_Usuario, "ANA");
        EXPECT_FALSE(dm()->html_main.empty());
    });

    // BRUNO is still where he was, and goes on from there.
    NaSessao(*bruno, [&] {
        EXPECT_EQ(bruno->Page()->Name(), "Form_Login");
        EXPECT_TRUE(bruno->PopupOpen("frmTrocaSenha"));
        EXPECT_EQ(frmMain(), nullptr);
        EXPECT_EQ(dm()->Nome_Usuario, "BRUNO");
    });
    PortalTeste::FecharDialogos(*bruno);
    PortalTeste::Clicar(*bruno, "frmTrocaSenha-Button_Login", NovaSenha("xyz", "xyz"));
    ASSERT_TRUE(EsperarPagina(*bruno, "frmMain"));

    Tdm* moduloAna = NaSessao(*ana, [] { return dm(); });
    Tdm* moduloBruno = NaSessao(*bruno, [] { return dm(); });
    EXPECT_NE(moduloAna, moduloBruno);
    auto linhas =
        banco.Executar("select senha, trocar_prim_acesso from usuario where nome = 'BRUNO'").rows;
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(std::get<std::string>(linhas[0][0]),
              CodificarSenha("xyz", AppSettings().PasswordKey));
    EXPECT_EQ(std::get<std::string>(linhas[0][1]), "N");
}

TEST(SignInSessions, SessionsOfTwoResellersKeepTheirOwnResellerAndDashboard) {
    const BancoDemo& banco = BancoDemo::Instancia();
    PortalTeste portal(banco.Caminho());
    auto ana = portal.NovaSessao();
    auto diego = portal.NovaSessao();

    struct Sessao {
        web::Session& sessao;
        int revenda;
        double comissao;
        std::string dashboard;
    };
    // ALFA (6) pays 30 % and GAMA (8) 40 %; each dashboard counts its own customers.
    Sessao sessoes[] = {{*ana, 6, 30, ""}, {*diego, 8, 40, ""}};

    PortalTeste::Clicar(*ana, "Form_Login-Button_Login", Credenciais("ANA", "ana123"));
    ASSERT_TRUE(EsperarPagina(*ana, "frmMain"));
    sessoes[0].dashboard = NaSessao(*ana, [] { return dm()->html_main; });
    // The second sign-in runs while the first session is signed in, and after it.
    PortalTeste::Clicar(*diego, "Form_Login-Button_Login", Credenciais("DIEGO", "diego1"));
    ASSERT_TRUE(EsperarPagina(*diego, "frmMain"));
    sessoes[1].dashboard = NaSessao(*diego, [] { return dm()->html_main; });
    ASSERT_FALSE(sessoes[0].dashboard.empty());
    ASSERT_FALSE(sessoes[1].dashboard.empty());
    EXPECT_NE(sessoes[0].dashboard, sessoes[1].dashboard);

    for (const Sessao& s : sessoes) {
        SCOPED_TRACE(s.revenda);
        NaSessao(s.sessao, [&] {
            EXPECT_EQ(dm()->Cod_Revenda, s.revenda);
            EXPECT_EQ(dm()->comissao_Revenda, s.comissao);
            EXPECT_EQ(dm()->html_main, s.dashboard);
            // The main page shows the session's own dashboard (its icons hidden from screen
            // readers).
            s.sessao.Flush();
            EXPECT_NE(s.sessao.LastHtml().find(web::HideIconsFromReaders(s.dashboard)),
                      std::string::npos);
        });
    }
    // A dashboard built for a reseller is the same whichever session built it.
    auto outra = portal.NovaSessao();
    PortalTeste::Clicar(*outra, "Form_Login-Button_Login", Credenciais("ANA", "ana123"));
    ASSERT_TRUE(EsperarPagina(*outra, "frmMain"));
    EXPECT_EQ(NaSessao(*outra, [] { return dm()->html_main; }), sessoes[0].dashboard);
}

}  // namespace
