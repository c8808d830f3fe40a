// A whole sign-in as the browser's click runs it on the server: connect the session's data
// module, check the user, build the dashboard, show the main page and render it. Each
// iteration signs in a new session of ANA (the session's creation is not timed).
// PORTAL_BENCH_DEMO_DB names an existing demo database; otherwise portal-demo-db makes one
// of the default size in a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/conectar_banco.h"
#include "data/tdm.h"
#include "platform/web/web.h"
#include "screens/dashboard/frm_dash_revenda.h"
#include "server/lista_web_app_global.h"
#include "server/primary_form.h"

namespace {

namespace web = platform::web;

// Runs f on the session's thread after everything posted before it, and returns its result.
template <class F>
auto NaSessao(web::Session& sessao, F f) -> decltype(f()) {
    auto promessa = std::make_shared<std::promise<decltype(f())>>();
    auto futuro = promessa->get_future();
    sessao.Post([promessa, f] { promessa->set_value(f()); });
    return futuro.get();
}

// A working folder with Login.ini on the demo database, made the current directory.
std::string PrepararPasta() {
    std::string pasta =
        std::filesystem::temp_directory_path().string() + "/portal-bench-signin.XXXXXX";
    if (!mkdtemp(pasta.data())) throw std::runtime_error("no temporary folder");
    if (!std::getenv("FIREBIRD_LOCK")) setenv("FIREBIRD_LOCK", (pasta + "/lock").c_str(), 1);
    std::string banco;
    if (const char* db = std::getenv("PORTAL_BENCH_DEMO_DB"); db && *db) {
        banco = db;
    } else {
        banco = pasta + "/demo.fdb";
        const std::string cmd =
            std::string("'") + PORTAL_DEMO_DB_EXE + "' '" + banco + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("portal-demo-db failed");
    }
    std::ofstream(pasta + "/Login.ini") << "[SERVIDOR]\r\nNOME=" << banco << "\r\n";
    if (chdir(pasta.c_str()) != 0) throw std::runtime_error("cannot enter " + pasta);
    return pasta;
}

TlistaWebAppGlobal& Controlador() {
    static const std::string pasta = PrepararPasta();
    static TlistaWebAppGlobal controlador;
    static const bool registrado = (RegisterPrimaryForm(controlador), true);
    (void)registrado;
    return controlador;
}

std::shared_ptr<web::Session> SessaoNaPaginaDeLogin() {
    auto sessao = Controlador().Prism().NewSession();
    NaSessao(*sessao, [&] {
        sessao->Flush();  // the browser's first page: its controls take events from now on
        return sessao->Page() != nullptr;
    });
    return sessao;
}

void EntrarComDashboard(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sessao = SessaoNaPaginaDeLogin();
        web::ClientEvent clique;
        clique.kind = "click";
        clique.id = "Form_Login-Button_Login";
        clique.values = {{"Form_Login-Edit_UserName", "ANA"},
                         {"Form_Login-Edit_Password", "ana123"}};
        state.ResumeTiming();

        sessao->PostClientEvent(clique);
        const std::string pagina = NaSessao(*sessao, [&] {
            sessao->Flush();
            return sessao->Page() ? sessao->Page()->Name() : std::string();
        });

        state.PauseTiming();
        if (pagina != "frmMain") {
            state.SkipWithError("the sign-in did not reach the main page");
            return;
        }
        bytes = sessao->LastHtml().size();
        Controlador().Prism().EndSession(sessao->Id());
        state.ResumeTiming();
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(EntrarComDashboard)->Unit(benchmark::kMillisecond)->UseRealTime();

// The part before the dashboard: a new session's data module connects and checks the user.
void ConectarEValidar(benchmark::State& state) {
    Controlador();  // the working folder with Login.ini
    for (auto _ : state) {
        Tdm modulo;
        std::string erro;
        if (!ConectarBanco(modulo.FConexao, erro) || !modulo.ValidarLogin("ANA", "ana123")) {
            state.SkipWithError(("sign-in failed: " + erro + modulo.DM_Erro).c_str());
            return;
        }
    }
}
BENCHMARK(ConectarEValidar)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident memory of this process (VmRSS), in kB.
long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// One signed-in session's data module as the sign-in page leaves it: connected, user
// checked, dashboard built, the sign-in's statements dropped.
std::unique_ptr<Tdm> SessaoEntrou() {
    auto modulo = std::make_unique<Tdm>();
    std::string erro;
    if (!ConectarBanco(modulo->FConexao, erro) || !modulo->ValidarLogin("ANA", "ana123"))
        throw std::runtime_error("sign-in failed: " + erro + modulo->DM_Erro);
    TFrmDashRevenda dash(*modulo);
    modulo->html_main = dash.GerarGraficos();
    modulo->FConexao.ClearStatementCache();
    return modulo;
}

// Memory held per signed-in session: RSS growth over 50 sessions kept signed in at once
// (after 5 warm-up ones), divided by 50. Not a timing: read the kB_per_session counter.
void MemoriaPorSessao(benchmark::State& state) {
    Controlador();
    constexpr int kSessoes = 50;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Tdm>> sessoes;
        for (int i = 0; i < 5; ++i) sessoes.push_back(SessaoEntrou());
        const long antes = RssKb();
        for (int i = 0; i < kSessoes; ++i) sessoes.push_back(SessaoEntrou());
        const long depois = RssKb();
        state.counters["kB_per_session"] = static_cast<double>(depois - antes) / kSessoes;
    }
}
BENCHMARK(MemoriaPorSessao)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
