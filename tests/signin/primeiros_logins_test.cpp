// The first sign-ins to a database, in a test program of their own (the connection a sign-in
// keeps open is kept for the process's life, so only a process's first sign-ins open it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "data/settings.h"
#include "platform/db/attachment_pool.h"
#include "tests/db/pool_places.h"
#include "tests/signin/sessao_teste.h"

namespace {

// A sign-in waiting for a database attachment suspends its handler and lends the thread to
// other sessions. With one worker thread and one attachment, the first two sign-ins to a
// database both wait inside the sign-in's own database calls: neither may hold a lock there
// that the other then takes on the only thread, or neither ever goes on.
TEST(FirstSignIns, SignInsWaitingForTheOnlyAttachmentOnTheOnlyThreadBothFinish) {
    const BancoDemo& banco = BancoDemo::Instancia();
    const Settings antes = AppSettings();
    Settings um = antes;
    um.WorkerThreads = 1;
    um.MaxAttachments = 1;
    SetAppSettings(um);
    struct Restaurar {
        Settings s;
        ~Restaurar() { SetAppSettings(s); }
    } restaurar{antes};
    portal_test::PoolLimit limite(1);
    const std::string& caminho = banco.Caminho();
    PortalTeste portal(caminho);
    auto ana = portal.NovaSessao();
    auto diego = portal.NovaSessao();

    portal_test::PlaceHolder lugar(caminho);
    ASSERT_TRUE(lugar.Holding());
    PortalTeste::Clicar(*ana, "Form_Login-Button_Login", Credenciais("ANA", "ana123"));
    PortalTeste::Clicar(*diego, "Form_Login-Button_Login", Credenciais("DIEGO", "diego1"));
    auto& pool = platform::db::AttachmentPool::Instance();
    const auto limite_espera = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pool.Waiting() < 2 && std::chrono::steady_clock::now() < limite_espera)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(pool.Waiting(), 2u);
    lugar.LetGo();

    // A stuck worker thread would leave the checks below waiting for ever: bounded here.
    auto paginas = std::async(std::launch::async, [&] {
        return EsperarPagina(*ana, "frmMain") && EsperarPagina(*diego, "frmMain");
    });
    if (paginas.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the sign-ins never finished: the only worker thread is stuck";
        std::_Exit(1);  // its threads cannot be stopped: end the test program here
    }
    EXPECT_TRUE(paginas.get());
}

}  // namespace
