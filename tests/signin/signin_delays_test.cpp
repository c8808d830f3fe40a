// The sign-in delays through the sign-in page, with pages connected from given client addresses.
// The delay step is an hour here: an attempt that is held is never answered during a test, and
// one that is answered was not held. Whether an attempt is held is seen against a witness: a
// sign-in sent after it, on another name and address, is answered while it is not.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "server/login/tentativas_login.h"
#include "tests/signin/sessao_teste.h"

namespace web = platform::web;

namespace {

// What a browser page is sent: the number of the last event handled and the page's HTML.
class Tela : public web::ClientSink {
  public:
    void Send(std::string text) override {
        auto j = nlohmann::json::parse(text, nullptr, false);
        if (!j.is_object()) return;
        std::lock_guard lock(mu_);
        if (j.contains("ack")) ack_ = std::max(ack_, j["ack"].get<uint64_t>());
        if (j.contains("html")) html_ = j["html"].get<std::string>();
        cv_.notify_all();
    }
    // Waits until the event numbered `seq` was answered (false after a generous guard time).
    bool Respondido(uint64_t seq) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return ack_ >= seq; });
    }
    bool JaRespondido(uint64_t seq) {
        std::lock_guard lock(mu_);
        return ack_ >= seq;
    }
    bool Mostra(const std::string& texto) {
        std::lock_guard lock(mu_);
        return html_.find(texto) != std::string::npos;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    uint64_t ack_ = 0;
    std::string html_;
};

// A new session's sign-in page, open in a browser at `endereco`.
class Pagina {
  public:
    Pagina(PortalTeste& portal, const std::string& endereco) : sessao_(portal.NovaSessao()) {
        socket_ = sessao_->Attach(tela_, endereco);
        Enviar("hello", {});
    }
    ~Pagina() { sessao_->End(); }  // an attempt still held ends without an answer

    // Presses Login; returns the click's number.
    uint64_t Entrar(const std::string& usuario, const std::string& senha) {
        return Enviar("click", Credenciais(usuario, senha));
    }
    bool Respondido(uint64_t clique) { return tela_->Respondido(clique); }
    bool JaRespondido(uint64_t clique) { return tela_->JaRespondido(clique); }
    bool NaPaginaPrincipal() { return tela_->Mostra("frmMain-Module11"); }
    bool CredenciaisInvalidas() { return tela_->Mostra("Usuário e\\ou senha inválidos"); }

  private:
    uint64_t Enviar(const std::string& tipo, Valores valores) {
        web::ClientEvent evento;
        evento.kind = tipo;
        evento.id = tipo == "click" ? "Form_Login-Button_Login" : "";
        evento.values = std::move(valores);
        evento.socket = socket_;
        evento.seq = ++seq_;
        sessao_->PostClientEvent(std::move(evento));
        return seq_;
    }

    std::shared_ptr<web::Session> sessao_;
    std::shared_ptr<Tela> tela_ = std::make_shared<Tela>();
    uint64_t socket_ = 0;
    uint64_t seq_ = 0;
};

class SignInDelays : public ::testing::Test {
  protected:
    void SetUp() override {
        TentativasLogin& t = TentativasDoServidor();
        passo_ = t.Passo();
        maximo_ = t.Maximo();
        t.MudarPasso(std::chrono::hours(1), std::chrono::hours(30));
    }
    void TearDown() override {
        paginas_.clear();
        portal_.reset();
        TentativasDoServidor().MudarPasso(passo_, maximo_);
    }

    Pagina& NovaPagina(const std::string& endereco) {
        paginas_.push_back(std::make_unique<Pagina>(*portal_, endereco));
        return *paginas_.back();
    }
    // A wrong password, answered as wrong credentials.
    void Errar(const std::string& usuario, const std::string& endereco) {
        SCOPED_TRACE(usuario + " from " + endereco);
        Pagina& p = NovaPagina(endereco);
        ASSERT_TRUE(p.Respondido(p.Entrar(usuario, "errada")));
        EXPECT_TRUE(p.CredenciaisInvalidas());
    }
    // A right sign-in from an address, sent after what is being looked at, reaches the main page.
    void Testemunha(const std::string& endereco) {
        Pagina& p = NovaPagina(endereco);
        ASSERT_TRUE(p.Respondido(p.Entrar("DIEGO", "diego1")));
        ASSERT_TRUE(p.NaPaginaPrincipal());
    }

    const BancoDemo& banco_ = BancoDemo::Instancia();
    std::unique_ptr<PortalTeste> portal_ = std::make_unique<PortalTeste>(banco_.Caminho());
    std::vector<std::unique_ptr<Pagina>> paginas_;
    std::chrono::milliseconds passo_{}, maximo_{};
};

TEST_F(SignInDelays, AnOfficesTyposDoNotHoldUpRightSignInsFromItsAddress) {
    const std::string escritorio = "10.20.0.1";
    const char* usuarios[][2] = {{"ANA", "ana123"}, {"CARLA", "carla1"}, {"DIEGO", "diego1"}};
    // Two typos each: six failures over three names from one address.
    for (int vez = 0; vez < 2; ++vez)
        for (const auto& u : usuarios) Errar(u[0], escritorio);
    // Then everyone signs in at once, from new pages at the same address.
    std::vector<std::pair<Pagina*, uint64_t>> cliques;
    for (const auto& u : usuarios) {
        Pagina& p = NovaPagina(escritorio);
        cliques.emplace_back(&p, p.Entrar(u[0], u[1]));
    }
    for (auto& [pagina, clique] : cliques) {
        ASSERT_TRUE(pagina->Respondido(clique));
        EXPECT_TRUE(pagina->NaPaginaPrincipal());
    }
}

TEST_F(SignInDelays, OneAddressTryingManyNamesIsHeldPastItsFreeFailures) {
    const std::string endereco = "10.30.0.1";
    // A name that signed in from the address before.
    Pagina& ana = NovaPagina(endereco);
    ASSERT_TRUE(ana.Respondido(ana.Entrar("ANA", "ana123")));
    ASSERT_TRUE(ana.NaPaginaPrincipal());
    // Unknown names, each tried once: free up to the address's free failures.
    Pagina& spray = NovaPagina(endereco);
    for (int i = 0; i < TentativasLogin::kFalhasLivresEndereco; ++i) {
        ASSERT_TRUE(spray.Respondido(spray.Entrar("NOME" + std::to_string(i), "verao2026")));
        ASSERT_TRUE(spray.CredenciaisInvalidas()) << i;
    }
    // The next unknown name waits; the name known at the address does not, nor other addresses.
    const uint64_t retida = spray.Entrar("NOMEX", "verao2026");
    Pagina& deNovo = NovaPagina(endereco);
    ASSERT_TRUE(deNovo.Respondido(deNovo.Entrar("ANA", "ana123")));
    EXPECT_TRUE(deNovo.NaPaginaPrincipal());
    Testemunha("10.30.0.2");
    EXPECT_FALSE(spray.JaRespondido(retida));
}

TEST_F(SignInDelays, EverySpellingOfAUserCodeCountsForThatUser) {
    // "+1", "+01" and "+001" are all user code 1 (ANA): three failures of one name.
    const char* grafias[] = {"+1", "+01", "+001"};
    int i = 0;
    for (const char* grafia : grafias) Errar(grafia, "10.40.0." + std::to_string(++i));
    Pagina& quarta = NovaPagina("10.40.1.1");
    const uint64_t clique = quarta.Entrar("1", "errada");
    Testemunha("10.40.2.1");
    EXPECT_FALSE(quarta.JaRespondido(clique));
}

TEST_F(SignInDelays, WrongAttemptsSentAtOnceGetOnlyTheFreeOnes) {
    // The pages are open first, then all press Login at once.
    std::vector<Pagina*> paginas;
    for (int i = 0; i < 10; ++i) paginas.push_back(&NovaPagina("10.50.0." + std::to_string(i)));
    std::vector<std::pair<Pagina*, uint64_t>> cliques;
    for (Pagina* p : paginas) cliques.emplace_back(p, p->Entrar("CARLA", "errada"));
    const auto respondidas = [&] {
        int n = 0;
        for (auto& [pagina, clique] : cliques) n += pagina->JaRespondido(clique);
        return n;
    };
    // The free ones are answered; the others are not, even after a later sign-in was.
    for (int i = 0; i < 6000 && respondidas() < TentativasLogin::kFalhasLivres; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Testemunha("10.50.1.1");
    EXPECT_EQ(respondidas(), TentativasLogin::kFalhasLivres);
    for (auto& [pagina, clique] : cliques)
        if (pagina->JaRespondido(clique)) {
            EXPECT_TRUE(pagina->CredenciaisInvalidas());
        }
}

TEST_F(SignInDelays, OneAccountOnSeveralMachinesAtOnceSignsInEverywhere) {
    // Attempts held behind those under way go ahead once those turn out right.
    std::vector<Pagina*> paginas;
    for (int i = 0; i < 40; ++i) paginas.push_back(&NovaPagina("10.60.0." + std::to_string(i)));
    std::vector<std::pair<Pagina*, uint64_t>> cliques;
    for (Pagina* p : paginas) cliques.emplace_back(p, p->Entrar("ANA", "ana123"));
    for (auto& [pagina, clique] : cliques) {
        ASSERT_TRUE(pagina->Respondido(clique));
        EXPECT_TRUE(pagina->NaPaginaPrincipal());
    }
}

}  // namespace
