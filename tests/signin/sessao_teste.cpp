/*
 * Builds the demo database once per test program and gives the sign-in tests their helpers.
 * Executar runs SQL on a connection of its own, RestaurarUsuario writes a user's password and flag
 * back, and the waits poll a condition on the session's thread. PortalTeste writes Login.ini into
 * its own folder, makes that folder the working directory and creates the controller. It then
 * drives sessions by posting client events, each one preceded by a posted Flush. Its constructor
 * and destructor empty the server's sign-in counts, and the destructor also empties the database's
 * counts, so one test's failures never carry into the next.
 */
#include "tests/signin/sessao_teste.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "data/conectar_banco.h"
#include "data/tdm.h"
#include "db/demo_database.h"
#include "server/lista_web_app_global.h"
#include "server/login/tentativas_login.h"
#include "server/primary_form.h"

namespace web = platform::web;

// caminho_ is initialised from pasta_, which works only because pasta_ is declared before caminho_
// in the class; members are built in declaration order, not in the order of this list.
BancoDemo::BancoDemo() : caminho_(pasta_.File("demo.fdb")) {
    demo::CreateOptions opcoes;
    opcoes.database = caminho_;
    opcoes.schema_file = PORTAL_SCHEMA_FILE;
    opcoes.data.customers = 40;
    demo::CreateDemoDatabase(opcoes);
}

// Each call opens a new connection of its own as SYSDBA, apart from the sessions' pooled
// attachments; a failing open or statement throws out to the caller.
platform::db::Result BancoDemo::Executar(const std::string& sql,
                                         const std::vector<platform::db::Binding>& params) const {
    platform::db::Connection conexao;
    conexao.Params.Add("Database", caminho_);
    conexao.Params.Add("User_Name", "SYSDBA");
    conexao.Open();
    return conexao.Execute(sql, params);
}

// A function-local static is built by the first caller, once even under concurrent calls, and
// lives until the program exits, together with the temporary folder that holds the file.
const BancoDemo& BancoDemo::Instancia() {
    static const BancoDemo banco;
    return banco;
}

// Reads the row before the test changes it; zero or several matching rows throw, and since the
// constructor then never finishes, no destructor runs to write anything back.
RestaurarUsuario::RestaurarUsuario(const BancoDemo& banco, const std::string& nome)
    : banco_(banco), nome_(nome) {
    auto linhas =
        banco_.Executar("select senha, trocar_prim_acesso from usuario where nome = ?", {{nome_}})
            .rows;
    if (linhas.size() != 1) throw std::runtime_error("no user " + nome_);
    senha_ = linhas[0][0];
    trocar_ = linhas[0][1];
}

// A destructor must not throw, so a failed restore becomes a test failure that names the user.
RestaurarUsuario::~RestaurarUsuario() {
    try {
        banco_.Executar("update usuario set senha = ?, trocar_prim_acesso = ? where nome = ?",
                        {{senha_}, {trocar_}, {nome_}});
    } catch (const std::exception& e) {
        ADD_FAILURE() << "could not restore " << nome_ << ": " << e.what();
    }
}

// Polls every 5 ms for up to 30 s. Each check is a NaSessao round trip, so it also waits behind
// whatever the session has queued; a condition that holds on the third check returns true after
// about 10 ms.
bool EsperarNaSessao(web::Session& sessao, const std::function<bool()>& condicao) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limite) {
        if (NaSessao(sessao, condicao)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Page() is null until the session shows its first page, so it is tested before Name() is read.
bool EsperarPagina(web::Session& sessao, const std::string& nome) {
    return EsperarNaSessao(sessao, [&] { return sessao.Page() && sessao.Page()->Name() == nome; });
}

Valores Credenciais(const std::string& usuario, const std::string& senha) {
    return {{"Form_Login-Edit_UserName", usuario}, {"Form_Login-Edit_Password", senha}};
}

Valores NovaSenha(const std::string& senha, const std::string& repeticao) {
    return {{"frmTrocaSenha-Edit_Password", senha}, {"frmTrocaSenha-Edit_Password1", repeticao}};
}

namespace {

// The sign-in guard's counts that the sessions left in the database (a fresh database has
// none, and a test may use a path that is none).
void EsquecerTentativasNoBanco(const std::string& banco) {
    // Errors are swallowed because the path may not be a database at all; a failure on the first
    // table leaves the second one untouched.
    try {
        platform::db::Connection conexao;
        conexao.Params.Add("Database", banco);
        conexao.Params.Add("User_Name", "SYSDBA");
        conexao.Open();
        for (const char* tabela : {"login_falhas", "login_entradas"})
            conexao.Execute(std::string("delete from ") + tabela);
    } catch (const std::exception&) {
    }
}

}  // namespace

// Order: counts forgotten, Login.ini written, folder made current, and only then the controller
// created and the primary form registered.
PortalTeste::PortalTeste(const std::string& banco) : banco_(banco) {
    TentativasDoServidor().Esquecer();
    test_support::WriteFile(pasta_.File("Login.ini"), "[SERVIDOR]\r\nNOME=" + banco + "\r\n");
    dir_ = std::make_unique<test_support::ScopedWorkingDir>(pasta_.Path());
    controlador_ = std::make_unique<TlistaWebAppGlobal>();
    RegisterPrimaryForm(*controlador_);
}

// The controller goes first, so whatever its sessions record while they shut down is emptied by
// the two clears that follow.
PortalTeste::~PortalTeste() {
    controlador_.reset();
    TentativasDoServidor().Esquecer();
    EsquecerTentativasNoBanco(banco_);
}

std::shared_ptr<web::Session> PortalTeste::NovaSessao() {
    // The wait's result is ignored: after the 30 s guard time the session is returned anyway and
    // the caller's own waits fail instead.
    auto sessao = controlador_->Prism().NewSession();
    // The first page is shown by the session's second start-up event.
    EsperarNaSessao(*sessao, [&] { return sessao->Page() != nullptr; });
    NaSessao(*sessao, [&] { sessao->Flush(); });
    return sessao;
}

// ConectarBanco fills erro and returns false on failure, which becomes a runtime_error; clearing
// this connection's cache reaches the pooled attachments the sessions share.
void PortalTeste::PrepararComandosDeNovo() {
    platform::db::Connection conexao;  // the sessions' parameters: the same pooled attachments
    std::string erro;
    if (!ConectarBanco(conexao, "", erro)) throw std::runtime_error(erro);
    conexao.ClearStatementCache();
}

// Returns as soon as both are posted; callers wait for the outcome themselves.
void PortalTeste::Clicar(web::Session& sessao, const std::string& id, Valores valores) {
    // The browser clicks what it was last sent: render the state left by the earlier events.
    sessao.Post([&sessao] { sessao.Flush(); });
    web::ClientEvent evento;
    evento.kind = "click";
    evento.id = id;
    evento.values = std::move(valores);
    sessao.PostClientEvent(std::move(evento));
}

// Same as Clicar, but it carries arg instead of field values.
void PortalTeste::Evento(web::Session& sessao, const std::string& tipo, const std::string& id,
                         const std::string& arg) {
    sessao.Post([&sessao] { sessao.Flush(); });
    web::ClientEvent evento;
    evento.kind = tipo;
    evento.id = id;
    evento.arg = arg;
    sessao.PostClientEvent(std::move(evento));
}

// Dialogs() belongs to the session, so it is read on the session's thread; toasts and dialogs
// already closed are left out.
std::vector<std::string> PortalTeste::Dialogos(web::Session& sessao) {
    return NaSessao(sessao, [&] {
        std::vector<std::string> textos;
        for (const auto& d : sessao.Dialogs())
            if (!d.toast && !d.closed) textos.push_back(d.text);
        return textos;
    });
}

// The ids are collected on the session's thread, then one "dlg" event per id is posted from here;
// it returns without waiting, so callers poll until Dialogs() is empty.
void PortalTeste::FecharDialogos(web::Session& sessao) {
    std::vector<uint64_t> ids = NaSessao(sessao, [&] {
        std::vector<uint64_t> abertos;
        for (const auto& d : sessao.Dialogs())
            if (!d.closed) abertos.push_back(d.id);
        return abertos;
    });
    for (uint64_t id : ids) {
        web::ClientEvent evento;
        evento.kind = "dlg";
        evento.id = std::to_string(id);
        sessao.PostClientEvent(std::move(evento));
    }
}
