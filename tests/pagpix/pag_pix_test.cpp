// The PIX popup in a real web session (no browser) against the payment-API double: the
// charge, its QR image, the status queries until confirmation, closing, errors and reuse.
#include "screens/pagpix/frm_pag_pix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/settings.h"
#include "data/tdm.h"
#include "platform/http/client.h"
#include "screens/pagpix/intervalo_consulta.h"
#include "tests/support/double_process.h"
#include "tests/support/temp_dir.h"

namespace web = platform::web;
using platform::db::Money;

namespace {

constexpr int kIntervaloMs = 40;

// A page that pays by PIX as the screens do, and remembers what its close handler saw.
class TfrmAbrePix : public web::Form {
  public:
    // The click handler is bound here, so each click event on btnPagar runs Pagar on the session's
    // thread.
    TfrmAbrePix() : web::Form("frmAbrePix") {
        btnPagar.OnClick = [this] { Pagar(); };
    }
    // GarantirPagPix runs before the popup is declared, so the nested form exists when the page
    // renders. The popup is a large modal whose content is that nested form, under the form's own
    // name.
    void ExportD2Bridge() override {
        web::Form::ExportD2Bridge();
        TfrmPagPix& pix = GarantirPagPix();
        AddNested(pix);
        Items().VCLObj(btnPagar);
        Items().Popup(pix.Name(), "PIX", true, "modal-lg").Nested(pix.Name());
    }
    void Pagar() {
        // The variables are reset before the amount and batch code 57 are set, and both handlers
        // are set again on every call. A popup reused for a second payment therefore starts clean
        // and reports to this opener.
        TfrmPagPix& pix = GarantirPagPix();
        pix.IniciarVars();
        pix.VALOR_PG = valor;
        pix.COD_CAB_PG = 57;
        // The handler reads pix_pago through frmPagPix() when it runs, so it sees the state of
        // whichever popup instance is current at closing time.
        pix.OnClose = [this] {
            ++fechamentos;
            pagoAoFechar = frmPagPix()->pix_pago;
        };
        // Each batch code handed back is recorded. Throwing when falhaAoRemover is set lets the
        // tests see how the popup reports a failed removal.
        pix.OnSemCobranca = [this](int32_t id_cab) {
            lotesSemCobranca.push_back(id_cab);
            if (!falhaAoRemover.empty()) throw std::runtime_error(falhaAoRemover);
        };
        ShowPopup(pix.Name());
    }
    // This amount is shown as "R$ 75,00" in the first test.
    // SecondPaymentReusesThePopupWithTheNewAmount changes it between payments.
    Money valor = Money::FromDouble(75);
    std::vector<int32_t> lotesSemCobranca;
    // When set, removing a batch without charge fails with this text.
    std::string falhaAoRemover;
    int fechamentos = 0;
    bool pagoAoFechar = false;
    web::Button btnPagar{this, "btnPagar", "Pagar"};
};

// Posts f to the session's thread and blocks the calling thread on the future until f has run,
// then returns its result. This is how the tests touch session objects such as forms, dialogs and
// rendered ids.
template <class F>
auto NaSessao(web::Session& s, F f) -> decltype(f()) {
    // The promise is held by a shared pointer captured by the posted lambda. It therefore stays
    // alive for as long as the queued task does.
    auto promessa = std::make_shared<std::promise<decltype(f())>>();
    auto futuro = promessa->get_future();
    s.Post([promessa, f]() mutable {
        // if constexpr chooses set_value() with no argument for a void f, because set_value(f())
        // would not compile when f returns nothing.
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            promessa->set_value();
        } else {
            promessa->set_value(f());
        }
    });
    return futuro.get();
}

// Waits for a condition with a generous guard, so that a fault fails instead of hanging.
bool Esperar(const std::function<bool()>& condicao) {
    // Checks every 5 ms for at most 20 seconds. It returns false on timeout, so the ASSERT around
    // it fails instead of the test hanging.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limite) {
        if (condicao()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Writes the PNG bytes to a temporary file and reads zbarimg's raw, quiet output from a pipe. It
// returns an empty string if the process cannot be started.
std::string DecodificarQr(const std::string& png) {
    test_support::TempDir pasta;
    {
        // The stream lives in its own scope, so it is closed and the bytes are on disk before
        // zbarimg opens the file.
        std::ofstream f(pasta.File("qr.png"), std::ios::binary);
        f << png;
    }
    std::string texto;
    // The path is put in single quotes for the shell that popen starts.
    FILE* p = popen(("zbarimg --raw -q '" + pasta.File("qr.png") + "'").c_str(), "r");
    if (!p) return texto;
    // Output is read in chunks of up to 512 bytes until fread returns 0. The trailing CR/LF are
    // then stripped, so the text can be compared with the copy-and-paste code.
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) texto.append(buf, n);
    pclose(p);
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
    return texto;
}

// A picture of the test's own (two pixels, green and red), put where the popup looks for
// "confirmado.png": the "img" folder of the working directory.
const std::string kFotoConfirmado(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00"
    "\x00\x01\x08\x02\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c"
    "\x63\x90\x7f\xcc\xf9\x8a\x81\x0d\x00\x08\x18\x01\xfc\xf8\x70\x56\xac\x00\x00\x00\x00\x49"
    "\x45\x4e\x44\xae\x42\x60\x82",
    72);

class PagPix : public ::testing::Test {
  protected:
    // Runs once for the suite. It sets the polling interval for the popup and routes the Tdm
    // lookups to the per-session instance functions, so the code under test finds the Tdm created
    // in OnNewSession.
    static void SetUpTestSuite() {
        setenv("PORTAL_PIX_POLL_MS", std::to_string(kIntervaloMs).c_str(), 1);
        SetTdmRegistry({
            .Find = [] { return web::GetInstance<Tdm>(); },
            .Create = [] { web::CreateInstance<Tdm>(); },
        });
    }

    // The steps run in this order: start the double, which confirms at the second status query;
    // write the confirmation picture; enter the temporary folder; point the settings at the
    // double; and only then open the session. The page therefore sees all of these from its first
    // event.
    PagPix() : app_(Config()) {
        api_ =
            test_support::StartNodeDouble("tools/payment-api-double.mjs", {"--confirm-after", "2"});
        std::filesystem::create_directory(pasta_.File("img"));
        test_support::WriteFile(pasta_.File("img/confirmado.png"), kFotoConfirmado);
        pasta_atual_ = std::make_unique<test_support::ScopedWorkingDir>(pasta_.Path());
        Settings s;
        s.PaymentHomePage = api_->Url() + "/";
        SetAppSettings(s);
        // Each new session gets a Tdm filled with reseller and customer 6, their names and a user.
        // The popup reads these from there.
        app_.OnNewSession = [](web::Session&) {
            Tdm& m = web::CreateInstance<Tdm>();
            m.Cod_Revenda = 6;
            m.Cod_Cli_Conv = 6;
            m.Nome_Cli_Conv = "ALFA AUTOMAÇÃO";
            m.Razao_Cli_Conv = "ALFA AUTOMACAO LTDA";
            m.Cnpj_Cli_Conv = "11222333000181";
            m.Nome_Usuario = "ANA";
        };
        app_.SetPrimaryFormClass<TfrmAbrePix>();
        sessao_ = app_.NewSession();
        // Descarte throws away everything the session sends. The socket id returned is the one
        // every later event must carry.
        socket_ = sessao_->Attach(std::make_shared<Descarte>());
        // The "hello" event triggers the first render. Clicks are only accepted once btnPagar is
        // among the rendered ids, hence the wait that follows.
        Enviar("hello", "");
        // Clicks count only on controls of the page as last rendered.
        EXPECT_TRUE(Esperar([&] {
            return NaSessao(
                *sessao_, [&] { return sessao_->RenderedIds().count("frmAbrePix-btnPagar") > 0; });
        }));
    }
    // The session is ended before the members are destroyed in reverse order of declaration.
    // Because of that order, pasta_atual_ goes before pasta_.
    ~PagPix() override { app_.EndSession(sessao_->Id()); }

    static web::ServerConfig Config() {
        web::ServerConfig c;
        // Each fixture gets its own downloads folder with a random suffix, so runs do not share
        // files.
        c.downloads_root = std::filesystem::temp_directory_path() / ("pagpix-" + web::RandomHex(4));
        return c;
    }
    struct Descarte : web::ClientSink {
        void Send(std::string) override {}
    };

    // Each event gets the next sequence number (1, 2, ...) and the socket from Attach.
    // PostClientEvent queues it, so its effect is not yet visible when this returns.
    void Enviar(const std::string& tipo, const std::string& id) {
        web::ClientEvent ev;
        ev.kind = tipo;
        ev.id = id;
        ev.socket = socket_;
        ev.seq = ++seq_;
        sessao_->PostClientEvent(std::move(ev));
    }
    void Pagar() { Enviar("click", "frmAbrePix-btnPagar"); }
    // A "popup" event with the popup's id is how the client closes it. The opener's OnClose then
    // runs on the session's thread.
    void FecharPopup() { Enviar("popup", "frmPagPix"); }

    template <class F>
    auto Popup(F f) {
        // Runs f on the current popup instance on the session's thread. frmPagPix() must not be
        // null at that moment.
        return NaSessao(*sessao_, [f] { return f(*frmPagPix()); });
    }
    TfrmAbrePix& Abridor() {
        return *NaSessao(*sessao_, [] { return web::GetInstance<TfrmAbrePix>(); });
    }
    bool PopupAberto() {
        return NaSessao(*sessao_, [&] { return sessao_->PopupOpen("frmPagPix"); });
    }
    std::string Status() {
        return Popup([](TfrmPagPix& p) { return p.edtStatus.Text(); });
    }
    // The open dialogs' texts.
    std::vector<std::string> Dialogos() {
        // Only dialogs not yet marked closed are listed, in the session's order, so at(0) is the
        // oldest open one.
        return NaSessao(*sessao_, [&] {
            std::vector<std::string> textos;
            for (const auto& d : sessao_->Dialogs())
                if (!d.closed) textos.push_back(d.text);
            return textos;
        });
    }
    void FecharDialogos() {
        // The ids are gathered on the session's thread, but the "dlg" events go through the queue.
        // Callers must wait for Dialogos() to become empty before relying on the dialogs being
        // gone.
        auto ids = NaSessao(*sessao_, [&] {
            std::vector<uint64_t> r;
            for (const auto& d : sessao_->Dialogs())
                if (!d.closed) r.push_back(d.id);
            return r;
        });
        for (uint64_t id : ids) Enviar("dlg", std::to_string(id));
    }

    void Controle(const std::string& consulta) {
        // A GET to the double's /_control/ path, such as "reset" or "set?gera=http-error", changes
        // how it answers later requests. The reply is ignored.
        platform::http::Client c;
        c.Get(api_->Url() + "/_control/" + consulta);
    }
    int Pedidos(const std::string& caminho) {
        platform::http::Client c;
        // Counts the logged requests whose path starts with caminho; rfind(caminho, 0) == 0 is a
        // prefix test.
        auto log = nlohmann::json::parse(c.Get(api_->Url() + "/_control/log").body);
        int n = 0;
        for (const auto& e : log["requests"])
            if (e.value("path", "").rfind(caminho, 0) == 0) ++n;
        return n;
    }
    // Several polling intervals pass with the session idle.
    void DeixarPassar() {
        // Sleeps 8 × 40 ms = 320 ms, then runs an empty task on the session. It returns only after
        // the session has handled what was queued during the sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(8 * kIntervaloMs));
        NaSessao(*sessao_, [] {});
    }

    // The working directory of the portal: its "img" folder holds the test's picture.
    test_support::TempDir pasta_;
    std::unique_ptr<test_support::ScopedWorkingDir> pasta_atual_;
    std::unique_ptr<test_support::DoubleProcess> api_;
    web::Application app_;
    std::shared_ptr<web::Session> sessao_;
    uint64_t socket_ = 0;
    uint64_t seq_ = 0;
};

TEST_F(PagPix, ChargeIsShownPolledUntilConfirmedThenTheQueriesStop) {
    // Either status is accepted, because with confirmation at the second query the popup may
    // already show the confirmation by the first check.
    Pagar();
    ASSERT_TRUE(Esperar([&] {
        return Status().rfind("AGUARDANDO PAGAMENTO ", 0) == 0 ||
               Status().rfind("Pagamento confirmado", 0) == 0;
    }));
    const std::string codigo = Popup([](TfrmPagPix& p) { return p.edPixCopiaCola.Text(); });
    EXPECT_EQ(codigo.rfind("000201", 0), 0u) << codigo;
    // The receiver comes from the double's charge reply.
    EXPECT_EQ(Popup([](TfrmPagPix& p) { return p.edtRecebedor.Text(); }), "BRISQUEN SISTEMAS LTDA");
    EXPECT_EQ(Popup([](TfrmPagPix& p) { return p.edValor.Text(); }), "R$ 75,00");
    EXPECT_FALSE(Popup([](TfrmPagPix& p) { return p.TX_ID_PIX; }).empty());
    EXPECT_FALSE(Popup([](TfrmPagPix& p) { return p.ID_PIX; }).empty());
    const std::string qr =
        Popup([](TfrmPagPix& p) { return p.imgPIX.Visible() ? p.imgPIX.Bytes() : std::string(); });
    // The QR image is decoded only where zbarimg is installed; std::system returns 0 when command
    // -v finds it.
    if (std::system("command -v zbarimg >/dev/null 2>&1") == 0) {
        EXPECT_EQ(DecodificarQr(qr), codigo);
    }

    // The double confirms at the second query.
    ASSERT_TRUE(Esperar([&] { return Popup([](TfrmPagPix& p) { return p.pix_pago; }); }));
    EXPECT_EQ(Status().rfind("Pagamento confirmado ", 0), 0u) << Status();
    const web::Color cor = Popup([](TfrmPagPix& p) { return p.edtStatus.FontColor; });
    EXPECT_EQ(std::tuple(cor.r, cor.g, cor.b), std::tuple(31, 227, 9));
    // Once the payment is confirmed, every one of these controls is hidden and the polling timer
    // is off.
    EXPECT_FALSE(Popup([](TfrmPagPix& p) {
        return p.edtStatus.Visible() || p.edPixCopiaCola.Visible() || p.btnPix.Visible() ||
               p.edtRecebedor.Visible() || p.edValor.Visible() || p.tmConsultarPagto.Enabled();
    }));
    // The QR image is replaced by the picture the fixture wrote to img/confirmado.png in the
    // working directory.
    EXPECT_EQ(Popup([](TfrmPagPix& p) { return p.imgPIX.Bytes(); }), kFotoConfirmado);
    DeixarPassar();
    // After eight more intervals there are still exactly two queries: the one that confirmed was
    // the last.
    EXPECT_EQ(Pedidos("/ConsultarPix"), 2);

    // Closing tells the opener that the payment was confirmed.
    FecharPopup();
    ASSERT_TRUE(Esperar([&] { return Abridor().fechamentos == 1; }));
    EXPECT_TRUE(Abridor().pagoAoFechar);
}

TEST_F(PagPix, ClosingWhileWaitingStopsTheQueries) {
    // confirmAfter=1000000 keeps the charge pending for the whole test, so only closing can stop
    // the polling.
    Controle("set?confirmAfter=1000000");
    Pagar();
    ASSERT_TRUE(Esperar([&] { return Pedidos("/ConsultarPix") >= 1; }));
    FecharPopup();
    ASSERT_TRUE(Esperar([&] { return Abridor().fechamentos == 1; }));
    EXPECT_FALSE(Abridor().pagoAoFechar);
    EXPECT_FALSE(Popup([](TfrmPagPix& p) { return p.tmConsultarPagto.Enabled(); }));
    // The count is taken after closing; DeixarPassar then shows that no later query was sent.
    const int antes = Pedidos("/ConsultarPix");
    DeixarPassar();
    EXPECT_EQ(Pedidos("/ConsultarPix"), antes);
}

TEST_F(PagPix, ClosingWhileAQueryHoldsItsDialogStopsTheQueries) {
    // Every status query fails with an HTTP error and opens a dialog, and the query stays in it
    // until the dialog is closed.
    Controle("set?consulta=http-error");
    Pagar();
    ASSERT_TRUE(Esperar([&] { return !Dialogos().empty(); }));
    // The query waits in its error dialog; the popup is closed meanwhile.
    FecharPopup();
    ASSERT_TRUE(Esperar([&] { return Abridor().fechamentos == 1; }));
    // Closing the dialog after the popup has closed must not turn the timer back on.
    FecharDialogos();
    ASSERT_TRUE(Esperar([&] { return Dialogos().empty(); }));
    EXPECT_FALSE(Popup([](TfrmPagPix& p) { return p.tmConsultarPagto.Enabled(); }));
    const int antes = Pedidos("/ConsultarPix");
    DeixarPassar();
    EXPECT_EQ(Pedidos("/ConsultarPix"), antes);
}

TEST_F(PagPix, ChargeErrorShowsTheErrorAndStartsNoQueries) {
    // The charge request fails, so the popup stays open with an empty code and status, and the
    // timer is never started.
    Controle("set?gera=http-error");
    Pagar();
    ASSERT_TRUE(Esperar([&] { return !Dialogos().empty(); }));
    const auto textos = Dialogos();
    ASSERT_EQ(textos.size(), 1u);
    // The message starts with the fixed heading and CR/LF, and carries the reply's status 500
    // after it.
    EXPECT_EQ(textos[0].rfind("Erro ao criar pagamento\r\n", 0), 0u) << textos[0];
    EXPECT_NE(textos[0].find("500"), std::string::npos) << textos[0];
    FecharDialogos();
    DeixarPassar();
    EXPECT_TRUE(PopupAberto());
    EXPECT_EQ(Popup([](TfrmPagPix& p) { return p.edPixCopiaCola.Text() + p.edtStatus.Text(); }),
              "");
    EXPECT_FALSE(Popup([](TfrmPagPix& p) { return p.tmConsultarPagto.Enabled(); }));
    EXPECT_EQ(Pedidos("/ConsultarPix"), 0);
}

// The opener learns of a batch without a charge (to remove it) exactly when no charge can
// exist: refused, or never sent. A request that went out and got no reply keeps its batch.
TEST_F(PagPix, BatchWithoutChargeIsHandedBackOnlyWhenNoChargeCanExist) {
    // controle configures the double, inicioDaMensagem is the expected start of the dialog,
    // semCobranca says whether batch 57 is handed back, and pedidosGeraPix is the expected number
    // of charge requests.
    struct Caso {
        const char* controle;
        const char* inicioDaMensagem;
        bool semCobranca;
        int pedidosGeraPix;
    };
    // Only "gera=drop" sends the charge request and gets no reply, so it is the only case where
    // the batch is kept. The home and address cases fail before /GeraPix, hence 0 charge requests.
    const Caso casos[] = {
        {"gera=http-error", "Erro ao criar pagamento\r\nHTTP/1.1 500", true, 1},
        {"gera=no-qrcode", "Não foi possível gerar o PIX", true, 1},
        {"home=http-error", "Erro ao criar pagamento\r\nHTTP/1.1 500", true, 0},
        {"apiAddress=127.0.0.1:1", "Erro ao criar pagamento\r\n", true, 0},
        // The address page's request got no reply: the charge request never went out.
        {"home=drop", "Erro ao criar pagamento\r\n", true, 0},
        {"gera=drop", "Erro ao criar pagamento\r\n", false, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.controle);
        // Each case starts from a reset double and an empty list. It ends with dialogs and popup
        // closed, so one case cannot leak into the next.
        Controle("reset");
        Controle(std::string("set?") + c.controle);
        NaSessao(*sessao_, [] { web::GetInstance<TfrmAbrePix>()->lotesSemCobranca.clear(); });
        Pagar();
        ASSERT_TRUE(Esperar([&] { return !Dialogos().empty(); }));
        const std::string texto = Dialogos().at(0);
        EXPECT_EQ(texto.rfind(c.inicioDaMensagem, 0), 0u) << texto;
        // The dialog must carry more than its heading, namely the error's own text.
        EXPECT_GT(texto.size(), std::string(c.inicioDaMensagem).size()) << "the error's text";
        EXPECT_EQ(
            NaSessao(*sessao_, [] { return web::GetInstance<TfrmAbrePix>()->lotesSemCobranca; }),
            c.semCobranca ? std::vector<int32_t>{57} : std::vector<int32_t>{});
        EXPECT_EQ(Pedidos("/GeraPix"), c.pedidosGeraPix);
        FecharDialogos();
        ASSERT_TRUE(Esperar([&] { return Dialogos().empty(); }));
        if (PopupAberto()) FecharPopup();
        ASSERT_TRUE(Esperar([&] { return !PopupAberto(); }));
    }
}

// The opener's handler that removes a batch without charge may fail: the user learns it in
// the charge's own message, once, and not again at the next payment.
TEST_F(PagPix, FailureOfTheBatchRemovalIsToldWithTheChargeErrorOnlyThatTime) {
    // The text that the opener's removal handler throws, expected after a CR/LF in the charge's
    // message.
    const std::string falha = "lote 57 não removido";
    struct Caso {
        const char* controle;
        const char* inicioDaMensagem;
    };
    const Caso casos[] = {
        {"gera=http-error", "Erro ao criar pagamento\r\nHTTP/1.1 500"},
        {"gera=no-qrcode", "Não foi possível gerar o PIX Pagamento instantâneo \r\n"},
        {"home=http-error", "Erro ao criar pagamento\r\nHTTP/1.1 500"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.controle);
        Controle("reset");
        Controle(std::string("set?") + c.controle);
        // For each case the first payment has a failing removal, and its message must contain the
        // failure. The second payment succeeds, and its message must not contain it, so the
        // failure is told only once.
        for (bool falhando : {true, false}) {
            SCOPED_TRACE(falhando ? "removal fails" : "removal succeeds, next payment");
            NaSessao(*sessao_, [&] {
                web::GetInstance<TfrmAbrePix>()->falhaAoRemover = falhando ? falha : "";
            });
            Pagar();
            ASSERT_TRUE(Esperar([&] { return !Dialogos().empty(); }));
            const std::string texto = Dialogos().at(0);
            EXPECT_EQ(texto.rfind(c.inicioDaMensagem, 0), 0u) << texto;
            const bool contada = texto.find("\r\n" + falha) != std::string::npos;
            EXPECT_EQ(contada, falhando) << texto;
            FecharDialogos();
            ASSERT_TRUE(Esperar([&] { return Dialogos().empty(); }));
            if (PopupAberto()) FecharPopup();
            ASSERT_TRUE(Esperar([&] { return !PopupAberto(); }));
        }
    }
}

TEST_F(PagPix, AddressLookupFailureWhileQueryingShowsTheQueryError) {
    // The charge stays pending. Once a query has gone out, the address page starts failing, and
    // the next query must show the query's error text.
    Controle("set?confirmAfter=1000000");
    Pagar();
    ASSERT_TRUE(Esperar([&] { return Pedidos("/ConsultarPix") >= 1; }));
    Controle("set?home=http-error");
    ASSERT_TRUE(Esperar([&] { return !Dialogos().empty(); }));
    EXPECT_EQ(Dialogos().at(0),
              "Erro ao consultar pagamento\r\nHTTP/1.1 500 Internal Server Error");
    FecharPopup();
    ASSERT_TRUE(Esperar([&] { return Abridor().fechamentos == 1; }));
    FecharDialogos();
}

TEST_F(PagPix, ChargeWithoutCodeWarnsAndClosesThePopup) {
    // The charge reply has no QR code. The dialog holds the reason, and closing it also closes the
    // popup, which runs the opener's OnClose exactly once.
    Controle("set?gera=no-qrcode");
    Pagar();
    ASSERT_TRUE(Esperar([&] { return !Dialogos().empty(); }));
    EXPECT_EQ(
        Dialogos().at(0),
        "Não foi possível gerar o PIX Pagamento instantâneo \r\nCliente não habilitado para PIX");
    FecharDialogos();
    ASSERT_TRUE(Esperar([&] { return !PopupAberto(); }));
    EXPECT_EQ(Abridor().fechamentos, 1);
    EXPECT_EQ(Pedidos("/ConsultarPix"), 0);
}

TEST_F(PagPix, EmptyChargeReplyShowsNothingAndStartsNoQueries) {
    // The charge reply is empty. After exactly one /GeraPix and eight intervals there is no
    // dialog, the popup is still open and no queries were sent.
    Controle("set?gera=empty");
    Pagar();
    ASSERT_TRUE(Esperar([&] { return Pedidos("/GeraPix") == 1; }));
    DeixarPassar();
    EXPECT_TRUE(Dialogos().empty());
    EXPECT_TRUE(PopupAberto());
    EXPECT_EQ(Pedidos("/ConsultarPix"), 0);
}

TEST_F(PagPix, QueryRepliesThatDoNotConfirmKeepPolling) {
    // dialogo and status are C strings, and an empty one means the case has no dialog or leaves
    // the status unchanged. cor is checked only in cases without a dialog.
    struct Caso {
        const char* consulta;
        const char* dialogo;  // empty: none
        const char* status;   // start of the status line; empty: unchanged
        web::Color cor;
    };
    const Caso casos[] = {
        {"cancelado", "", "Cobrança cancelada pelo recebedor ", TfrmPagPix::kCorOutro},
        {"er", "Erro ao criar lista de pagamento\r\nFalha na consulta ao banco", "", {}},
        {"erro-s", "Falha ao consultar o PSP", "", {}},
        {"http-error", "Erro ao consultar pagamento\r\n", "", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.consulta);
        Controle("reset");
        Controle(std::string("set?confirmAfter=1000000&consulta=") + c.consulta);
        Pagar();
        ASSERT_TRUE(Esperar([&] { return Pedidos("/ConsultarPix") >= 1; }));
        // *c.dialogo is the first character, so this branch runs for a non-empty text.
        if (*c.dialogo) {
            ASSERT_TRUE(Esperar([&] { return !Dialogos().empty(); }));
            EXPECT_EQ(Dialogos().at(0).rfind(c.dialogo, 0), 0u) << Dialogos().at(0);
            // The timer stays off while the dialog holds the query.
            EXPECT_FALSE(Popup([](TfrmPagPix& p) { return p.tmConsultarPagto.Enabled(); }));
            FecharDialogos();
        } else {
            ASSERT_TRUE(Esperar([&] { return Status().rfind(c.status, 0) == 0; })) << Status();
            const web::Color cor = Popup([](TfrmPagPix& p) { return p.edtStatus.FontColor; });
            EXPECT_EQ(std::tuple(cor.r, cor.g, cor.b), std::tuple(c.cor.r, c.cor.g, c.cor.b));
        }
        // A reply without a receiver leaves the charge's on screen.
        EXPECT_EQ(Popup([](TfrmPagPix& p) { return p.edtRecebedor.Text(); }),
                  "BRISQUEN SISTEMAS LTDA");
        // A further query follows.
        const int feitas = Pedidos("/ConsultarPix");
        // FecharDialogos is called inside the wait, because each further query in the error cases
        // opens a new dialog that holds the polling.
        ASSERT_TRUE(Esperar([&] {
            FecharDialogos();
            return Pedidos("/ConsultarPix") > feitas;
        }));
        EXPECT_FALSE(Popup([](TfrmPagPix& p) { return p.pix_pago; }));
        FecharPopup();
        // Dialogs that keep opening are also closed while waiting for the popup to close.
        ASSERT_TRUE(Esperar([&] {
            FecharDialogos();
            return !PopupAberto();
        }));
    }
}

TEST_F(PagPix, PendingReplyRewritesTheWaitingLine) {
    Controle("set?confirmAfter=1000000");
    Pagar();
    ASSERT_TRUE(Esperar([&] { return Status().rfind("AGUARDANDO PAGAMENTO ", 0) == 0; }));
    // Mark the line between two events of the session: a pending reply that arrives later
    // has to write the waiting text again, in the waiting colour.
    const int antes = NaSessao(*sessao_, [&] {
        frmPagPix()->edtStatus.SetText("marca");
        frmPagPix()->edtStatus.SetFontColor(TfrmPagPix::kCorOutro);
        return Pedidos("/ConsultarPix");
    });
    // Queries never overlap: once a second one after the mark was sent, the first has ended.
    ASSERT_TRUE(Esperar([&] { return Pedidos("/ConsultarPix") >= antes + 2; }));
    const std::string status = Status();
    EXPECT_EQ(status.rfind("AGUARDANDO PAGAMENTO ", 0), 0u) << status;
    const web::Color cor = Popup([](TfrmPagPix& p) { return p.edtStatus.FontColor; });
    // The waiting colour, compared by its components.
    EXPECT_EQ(std::tuple(cor.r, cor.g, cor.b), std::tuple(32, 149, 162));
    EXPECT_TRUE(Dialogos().empty());
    EXPECT_FALSE(Popup([](TfrmPagPix& p) { return p.pix_pago; }));
}

TEST_F(PagPix, SecondPaymentReusesThePopupWithTheNewAmount) {
    // The first payment is confirmed and the popup closed. Its address is kept to show that the
    // second payment uses the same instance.
    Pagar();
    ASSERT_TRUE(Esperar([&] { return Popup([](TfrmPagPix& p) { return p.pix_pago; }); }));
    FecharPopup();
    ASSERT_TRUE(Esperar([&] { return !PopupAberto(); }));
    TfrmPagPix* primeiro = NaSessao(*sessao_, [] { return frmPagPix(); });

    Controle("set?confirmAfter=1000000");
    // 1234.5 is shown as "R$ 1.234,50". The second charge never confirms, so the controls hidden
    // by the first confirmation must be visible again and the image must not be the confirmation
    // picture.
    NaSessao(*sessao_, [] { web::GetInstance<TfrmAbrePix>()->valor = Money::FromDouble(1234.5); });
    Pagar();
    ASSERT_TRUE(Esperar([&] { return Status().rfind("AGUARDANDO PAGAMENTO ", 0) == 0; }));
    EXPECT_EQ(NaSessao(*sessao_, [] { return frmPagPix(); }), primeiro);
    EXPECT_EQ(Popup([](TfrmPagPix& p) { return p.edValor.Text(); }), "R$ 1.234,50");
    EXPECT_FALSE(Popup([](TfrmPagPix& p) { return p.pix_pago; }));
    EXPECT_TRUE(Popup([](TfrmPagPix& p) {
        return p.edtStatus.Visible() && p.edPixCopiaCola.Visible() && p.edValor.Visible();
    }));
    EXPECT_NE(Popup([](TfrmPagPix& p) { return p.imgPIX.Bytes(); }), kFotoConfirmado);
}

TEST_F(PagPix, FreedPopupIsCreatedAgainForThePagesNestingIt) {
    // With the instance freed, the click must go through GarantirPagPix, which creates the popup
    // again before it opens.
    NaSessao(*sessao_, [] { web::DestroyInstance<TfrmPagPix>(); });
    EXPECT_EQ(NaSessao(*sessao_, [] { return frmPagPix(); }), nullptr);
    Pagar();
    ASSERT_TRUE(Esperar([&] { return Pedidos("/GeraPix") == 1; }));
    EXPECT_TRUE(PopupAberto());
    EXPECT_NE(NaSessao(*sessao_, [] { return frmPagPix(); }), nullptr);
}

// A charge that is shown after the popup was closed (its show came late, or an opener closed
// it) starts no status queries: only an open popup polls.
TEST_F(PagPix, ChargeShownOnAClosedPopupStartsNoQueries) {
    // The charge is shown again by calling QrCodePagamento directly on the closed popup. The timer
    // must stay off and no query may follow.
    Controle("set?confirmAfter=1000000");
    Pagar();
    ASSERT_TRUE(Esperar([&] { return Status().rfind("AGUARDANDO PAGAMENTO ", 0) == 0; }));
    FecharPopup();
    ASSERT_TRUE(Esperar([&] { return Abridor().fechamentos == 1; }));
    const int antes = NaSessao(*sessao_, [&] {
        frmPagPix()->QrCodePagamento();
        return Pedidos("/ConsultarPix");
    });
    EXPECT_FALSE(Popup([](TfrmPagPix& p) { return p.tmConsultarPagto.Enabled(); }));
    DeixarPassar();
    EXPECT_EQ(Pedidos("/ConsultarPix"), antes);
}

// The batch stays exactly when the failed charge request may have created the charge.
TEST(CobrancaPodeExistir, OnlyWhenTheRequestWentOutAndNoReplyRefusedIt) {
    using platform::http::HttpError;
    // From the cases: when the request had not begun, the result is false. Once it had begun, it
    // is false for a reply with a status and for a refused connection, and true for an error with
    // no reply and for any non-HTTP exception.
    struct Caso {
        const char* quando;
        bool pedidoIniciado;
        std::exception_ptr erro;
        bool podeExistir;
    };
    const Caso casos[] = {
        {"address page refused", false, std::make_exception_ptr(HttpError("HTTP/1.1 500", 500)),
         false},
        {"address page without reply", false,
         std::make_exception_ptr(HttpError("Empty reply", 0, true)), false},
        {"other failure before the request", false,
         std::make_exception_ptr(std::runtime_error("x")), false},
        {"charge refused with a status", true,
         std::make_exception_ptr(HttpError("HTTP/1.1 500", 500)), false},
        {"connection refused", true, std::make_exception_ptr(HttpError("refused", 0, false)),
         false},
        {"sent, no reply", true, std::make_exception_ptr(HttpError("timeout", 0, true)), true},
        {"other failure after the request began", true,
         std::make_exception_ptr(std::runtime_error("x")), true},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(CobrancaPodeExistir(c.pedidoIniciado, c.erro), c.podeExistir) << c.quando;
}

TEST(IntervaloConsultaPix, DefaultsToTenSeconds) {
    // With no variable and no setting the interval is 10000 ms. A value in the settings file is
    // read on the next call, a variable above 0 takes precedence over it, and "0" is ignored.
    unsetenv("PORTAL_PIX_POLL_MS");
    test_support::TempDir pasta;
    setenv("PORTAL_SETTINGS_FILE", pasta.File("settings.ini").c_str(), 1);
    EXPECT_EQ(IntervaloConsultaPixMs(), 10000);
    test_support::WriteFile(pasta.File("settings.ini"), "[payment_api]\npoll_interval_ms=250\n");
    EXPECT_EQ(IntervaloConsultaPixMs(), 250);
    setenv("PORTAL_PIX_POLL_MS", "0", 1);  // not above 0: ignored
    EXPECT_EQ(IntervaloConsultaPixMs(), 250);
    setenv("PORTAL_PIX_POLL_MS", "75", 1);
    EXPECT_EQ(IntervaloConsultaPixMs(), 75);
    unsetenv("PORTAL_SETTINGS_FILE");
    // The variable is restored to the suite's 40 ms, so that tests run after this one in the same
    // process poll quickly again.
    setenv("PORTAL_PIX_POLL_MS", std::to_string(kIntervaloMs).c_str(), 1);
}

}  // namespace
