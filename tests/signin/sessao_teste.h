#pragma once
// Fixtures of the sign-in tests: a demo database in a private working folder with its
// Login.ini, and a web application whose sessions get a Tdm and the sign-in page, driven
// without a browser through events posted to the sessions.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/db/connection.h"
#include "platform/web/web.h"
#include "server/lista_web_app_global.h"
#include "tests/support/temp_dir.h"

// Values a browser sends with an event: (control id, value).
using Valores = std::vector<std::pair<std::string, std::string>>;

// The sign-in page's and the password popup's fields filled in.
Valores Credenciais(const std::string& usuario, const std::string& senha);
Valores NovaSenha(const std::string& senha, const std::string& repeticao);

// A whole number read from the database (a code, a count).
inline int64_t Inteiro(const platform::db::Value& v) {
    return platform::db::ValueToInt64(v);
}

// The demo database, made once per test program (it takes a few seconds).
class BancoDemo {
  public:
    static const BancoDemo& Instancia();
    const std::string& Caminho() const { return caminho_; }
    // Runs one statement on a connection of its own; returns the rows of a select.
    platform::db::Result Executar(const std::string& sql,
                                  const std::vector<platform::db::Binding>& params = {}) const;

  private:
    BancoDemo();
    test_support::TempDir pasta_;
    std::string caminho_;
};

// Puts a user's password and first-access flag back as they were when made (a test that signs
// in with a password change leaves the database as it found it).
class RestaurarUsuario {
  public:
    RestaurarUsuario(const BancoDemo& banco, const std::string& nome);
    ~RestaurarUsuario();
    RestaurarUsuario(const RestaurarUsuario&) = delete;
    RestaurarUsuario& operator=(const RestaurarUsuario&) = delete;

  private:
    const BancoDemo& banco_;
    std::string nome_;
    platform::db::Value senha_, trocar_;
};

// Runs f on the session's thread and returns its result (also while a handler of the
// session waits in a dialog or popup: the session's nested loop runs it).
template <class F>
auto NaSessao(platform::web::Session& sessao, F f) -> decltype(f()) {
    using R = decltype(f());
    auto promessa = std::make_shared<std::promise<R>>();
    auto futuro = promessa->get_future();
    sessao.Post([promessa, f]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                f();
                promessa->set_value();
            } else {
                promessa->set_value(f());
            }
        } catch (...) {
            promessa->set_exception(std::current_exception());
        }
    });
    return futuro.get();
}

// Waits until the condition, checked on the session's thread, holds; false when it still
// does not after a generous guard time (the test then fails instead of hanging).
bool EsperarNaSessao(platform::web::Session& sessao, const std::function<bool()>& condicao);

// Waits until the session shows the page named `nome` (false after the guard time).
bool EsperarPagina(platform::web::Session& sessao, const std::string& nome);

// A working folder with Login.ini pointing at `banco`, made the current directory, and the
// portal's server controller (not listening) whose sessions start on the sign-in page. The
// server's counts of sign-in failures (its own and the database's) start empty and are
// emptied again at the end.
class PortalTeste {
  public:
    explicit PortalTeste(const std::string& banco);
    ~PortalTeste();

    std::shared_ptr<platform::web::Session> NovaSessao();
    // The sessions' statements are prepared once per pooled attachment, and the pool outlives
    // the tests (the sign-in keeps the database open for the process). Firebird runs a
    // statement on the table format it was prepared for: a test that changes the schema calls
    // this afterwards, so that the sessions prepare their statements on the new one.
    static void PrepararComandosDeNovo();
    const std::string& Pasta() const { return pasta_.Path(); }

    // Posts a click on the control with the given browser values (id, value).
    static void Clicar(platform::web::Session& sessao, const std::string& id, Valores valores = {});
    // Posts a client event of another kind ("grid", "popup", ...) on the rendered state.
    static void Evento(platform::web::Session& sessao, const std::string& tipo,
                       const std::string& id, const std::string& arg = "");
    // The open dialogs' texts (not the toasts), on the session's thread.
    static std::vector<std::string> Dialogos(platform::web::Session& sessao);
    static void FecharDialogos(platform::web::Session& sessao);

  private:
    std::string banco_;
    test_support::TempDir pasta_;
    std::unique_ptr<test_support::ScopedWorkingDir> dir_;
    std::unique_ptr<TlistaWebAppGlobal> controlador_;
};
