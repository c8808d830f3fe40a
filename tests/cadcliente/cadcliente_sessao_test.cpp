// The customer list, the registration screen with its lookups, its accounts tab and the city
// popup, in a signed-in session on the demo database, driven as a browser would (clicks,
// grid events, popup and dialog closes), with the lookup doubles behind the two lookups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/tdm.h"
#include "screens/cadcliente/frm_cad_cliente.h"
#include "screens/clientes/frm_clientes.h"
#include "screens/pesqcidade/frm_pesq_cidade.h"
#include "server/main/frm_main.h"
#include "tests/services/test_services.h"
#include "tests/signin/sessao_teste.h"

namespace web = platform::web;
using platform::db::DateTime;

namespace {

// Customer 9101 of ANA's reseller owes two bills of 2015: March's, released in its month, and
// April's, without a release in April. A save of a customer named "FALHA AO GRAVAR" and the
// insert of the city MANAUS are refused by the database.
class Cadastro : public ::testing::Test {
  protected:
    // The database is the process's own: its rows are written once, however often the
    // suite runs (--gtest_repeat).
    static bool DadosGravados() {
        // Returns true only on the first call of the process: std::exchange sets the flag and
        // yields its old value, which is false the first time.
        static bool gravados = false;
        return !std::exchange(gravados, true);
    }
    static void SetUpTestSuite() {
        // Created before the early return, so every run of the suite gets its lookup doubles while
        // the rows are written only once.
        consultas_ = new services_test::LookupDoubles();
        if (!DadosGravados()) return;
        const BancoDemo& banco = BancoDemo::Instancia();
        // Customer 9101 takes ANA's reseller code as cod_convenio, which puts it in her customer
        // list.
        const int64_t revenda = Inteiro(
            banco.Executar("select cod_revenda from usuario where nome = 'ANA'").rows.at(0).at(0));
        banco.Executar(
            "insert into clientes (codigo, nome, cod_convenio, situacao) values "
            "(9101, 'CONTAS TESTE', ?, 'CLIENTE NORMAL')",
            {{revenda}});
        // The only release row is dated in March; April's bill has none.
        banco.Executar(
            "insert into liberacoes_lanc (codigo, cod_cli, cpnj, data_liberacao, "
            "data_vencimento, serial) values (99101, 9101, '1', '2015-03-05', '2015-03-25', 'X')");
        banco.Executar(
            "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, baixado, "
            "cod_tipo_titulo) values (990101, 9101, '2015-03-10', 80, 'N', 3)");
        banco.Executar(
            "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, baixado, "
            "cod_tipo_titulo) values (990102, 9101, '2015-04-10', 90, 'N', 3)");
        // The create or alter statements succeed whether or not the exception and triggers already
        // exist in the database.
        banco.Executar("create or alter exception e_teste_recusa 'recusado pelo teste'");
        banco.Executar(
            "create or alter trigger t_teste_cliente for clientes before insert or update as begin "
            "if (new.nome = 'FALHA AO GRAVAR') then exception e_teste_recusa; end");
        // MANAUS is removed first so the postal-code lookup has to insert it, which the trigger
        // then refuses.
        banco.Executar("delete from cidades where nome = 'MANAUS'");
        banco.Executar(
            "create or alter trigger t_teste_cidade for cidades before insert as begin "
            "if (new.nome = 'MANAUS') then exception e_teste_recusa; end");
    }
    // Deleted once per run of the suite, matching its creation in SetUpTestSuite.
    static void TearDownTestSuite() {
        delete consultas_;
        consultas_ = nullptr;
    }

    void SetUp() override {
        // Each test starts a fresh portal and session, signs in as ANA and opens the customer
        // list, so no test sees another's pages or dialogs.
        portal_ = std::make_unique<PortalTeste>(BancoDemo::Instancia().Caminho());
        sessao_ = portal_->NovaSessao();
        Clicar("Form_Login-Button_Login",
               {{"Form_Login-Edit_UserName", "ANA"}, {"Form_Login-Edit_Password", "ana123"}});
        ASSERT_TRUE(EsperarPagina(*sessao_, "frmMain"));
        // Run inside the session so that frmMain() resolves to this session's main form.
        NaSessao(*sessao_, [] { frmMain()->AppModule21Click(); });
        ASSERT_TRUE(EsperarPagina(*sessao_, "frmClientes"));
    }
    void TearDown() override {
        // The session goes before the portal it was created by.
        sessao_.reset();
        portal_.reset();
    }

    // Valores carries the inputs' values sent along with the click, as the browser would send
    // them.
    void Clicar(const std::string& id, Valores valores = {}) {
        PortalTeste::Clicar(*sessao_, id, std::move(valores));
    }
    // The first open message once there is one: dialogs and toasts alike.
    web::Session::Dialog EsperarMensagem() {
        web::Session::Dialog aberta;
        // EXPECT, not ASSERT: on a timeout the default Dialog is returned and the caller's own
        // checks fail.
        EXPECT_TRUE(EsperarNaSessao(*sessao_, [&] {
            for (const auto& d : sessao_->Dialogs())
                if (!d.closed) {
                    aberta = d;
                    return true;
                }
            return false;
        }));
        return aberta;
    }
    void FecharMensagens() {
        PortalTeste::FecharDialogos(*sessao_);
        // Waits until every dialog of the session is marked closed.
        ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] {
            for (const auto& d : sessao_->Dialogs())
                if (!d.closed) return false;
            return true;
        }));
    }
    // The customer list searched for `texto`, waiting until the search ran.
    void Buscar(const std::string& texto) {
        // Closed first so that Active() can only turn true once the new search ran; a dialog means
        // the search failed instead.
        NaSessao(*sessao_, [] { dm()->qClientes.Close(); });
        Clicar("frmClientes-cxButton_Buscar", {{"frmClientes-Edit_Buscar", texto}});
        ASSERT_TRUE(EsperarNaSessao(
            *sessao_, [&] { return dm()->qClientes.Active() || !sessao_->Dialogs().empty(); }));
    }
    // The registration screen of one customer, opened from the list.
    void AbrirCliente(int codigo) {
        Buscar(std::to_string(codigo));
        // The code must select exactly one customer before Editar opens it.
        ASSERT_EQ(NaSessao(*sessao_, [] { return dm()->qClientes.RecordCount(); }), 1);
        Clicar("frmClientes-cxButton_Editar");
        ASSERT_TRUE(EsperarPagina(*sessao_, "frmCadCliente"));
    }
    void AbrirNovoCliente() {
        // Novo opens the registration screen for a new customer.
        Clicar("frmClientes-cxButton_Novo");
        ASSERT_TRUE(EsperarPagina(*sessao_, "frmCadCliente"));
    }
    template <class F>
    auto Cadastro_(F f) {
        // f is copied into the lambda run inside the session; frmCadCliente() must already exist
        // there.
        return NaSessao(*sessao_, [f] { return f(*frmCadCliente()); });
    }
    template <class F>
    auto Cidade(F f) {
        return NaSessao(*sessao_, [f] { return f(*frmPesqCidade()); });
    }
    bool CidadesAberto() {
        // Asked inside the session: true while the city popup is shown.
        return NaSessao(*sessao_, [&] { return sessao_->PopupOpen("frmPesqCidade"); });
    }
    void AbrirCidades() {
        // The list stays open after the popup closes: close it to see the new one come.
        NaSessao(*sessao_, [] { dm()->qCidade.Close(); });
        Clicar("frmCadCliente-btnCid");
        ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] {
            // Waits for both conditions: the popup shown and its list loaded again.
            return sessao_->PopupOpen("frmPesqCidade") && dm()->qCidade.Active();
        }));
    }
    // Codes of the cities listed by the popup.
    std::vector<int64_t> CodigosListados() {
        return NaSessao(*sessao_, [] {
            std::vector<int64_t> codigos;
            platform::db::Query& q = dm()->qCidade;
            for (q.First(); !q.Eof(); q.Next())
                codigos.push_back(q.FieldByName("CODIGO").AsInt64());
            // Rewound after reading so the popup's grid stays on its first row.
            q.First();
            return codigos;
        });
    }
    std::vector<std::string> NomesListados() {
        return NaSessao(*sessao_, [] {
            std::vector<std::string> nomes;
            platform::db::Query& q = dm()->qCidade;
            for (q.First(); !q.Eof(); q.Next()) nomes.push_back(q.FieldByName("NOME").AsString());
            q.First();
            return nomes;
        });
    }

    static inline services_test::LookupDoubles* consultas_ = nullptr;
    std::unique_ptr<PortalTeste> portal_;
    std::shared_ptr<web::Session> sessao_;
};

// ---------------------------------------------------------------- customer list

TEST_F(Cadastro, ListMessagesWhenNothingCanBeOpened) {
    // No row: nothing to open.
    Buscar("NINGUEM TEM ESTE NOME");
    ASSERT_EQ(NaSessao(*sessao_, [] { return dm()->qClientes.RecordCount(); }), 0);
    Clicar("frmClientes-cxButton_Editar");
    web::Session::Dialog aviso = EsperarMensagem();
    EXPECT_EQ(aviso.text, "Selecione um cadastro para visualizar");
    EXPECT_EQ(aviso.kind, web::mtWarning);
    EXPECT_FALSE(aviso.toast);
    FecharMensagens();

    // A listed customer that is gone from the database by the time it is opened.
    BancoDemo::Instancia().Executar(
        "update or insert into clientes (codigo, nome, cod_convenio, situacao) values "
        "(9103, 'APAGADO TESTE', (select cod_revenda from usuario where nome = 'ANA'), "
        "'CLIENTE NORMAL') matching (codigo)");
    Buscar("9103");
    ASSERT_EQ(NaSessao(*sessao_, [] { return dm()->qClientes.RecordCount(); }), 1);
    // Deleted after the list was loaded, so the list still shows the row that Editar then fails to
    // find.
    BancoDemo::Instancia().Executar("delete from clientes where codigo = 9103");
    Clicar("frmClientes-cxButton_Editar");
    aviso = EsperarMensagem();
    EXPECT_EQ(aviso.text, "Sem cadastro selecionado para visualizar");
    EXPECT_EQ(aviso.kind, web::mtWarning);
    FecharMensagens();
    // Neither failure leaves the customer list.
    EXPECT_EQ(NaSessao(*sessao_, [&] { return sessao_->Page()->Name(); }), "frmClientes");
}

TEST_F(Cadastro, ListSearchThatTheDatabaseRefusesIsReported) {
    // The session's connection is gone when the search runs.
    NaSessao(*sessao_, [] { dm()->FConexao.Close(); });
    Clicar("frmClientes-cxButton_Buscar", {{"frmClientes-Edit_Buscar", "ANA"}});
    const web::Session::Dialog erro = EsperarMensagem();
    // rfind at position 0 tests a prefix; the next check makes sure the database's own text
    // follows it.
    EXPECT_EQ(erro.text.rfind("Erro na pesquisa de clientes\r\n", 0), 0u) << erro.text;
    EXPECT_GT(erro.text.size(), std::string("Erro na pesquisa de clientes\r\n").size());
    EXPECT_EQ(erro.kind, web::mtError);
    EXPECT_FALSE(erro.toast);
    FecharMensagens();
    // The failed search leaves the list's query closed.
    EXPECT_FALSE(NaSessao(*sessao_, [] { return dm()->qClientes.Active(); }));
}

// ---------------------------------------------------------------- registration tab

TEST_F(Cadastro, RefusedSaveIsReportedAndTheRowGoesBackToBrowsing) {
    AbrirNovoCliente();
    // The CPF's check digits are right, so only the trigger's refusal of the name can stop the
    // save.
    const Valores dados = {{"frmCadCliente-edCNPJ_CPF", "529.982.247-25"},
                           {"frmCadCliente-edNome", "FALHA AO GRAVAR"}};
    Clicar("frmCadCliente-cxButton_salvar", dados);
    const web::Session::Dialog erro = EsperarMensagem();
    EXPECT_EQ(erro.text.rfind("Erro ao salvar cadastro\r\n", 0), 0u) << erro.text;
    EXPECT_NE(erro.text.find("recusado pelo teste"), std::string::npos) << erro.text;
    EXPECT_EQ(erro.kind, web::mtError);
    FecharMensagens();
    // The refused post leaves the dataset in Browse.
    EXPECT_EQ(NaSessao(*sessao_, [] { return dm()->qCadCli.State(); }),
              platform::db::DatasetState::Browse);
    // What was typed stays, and the box stays ticked for another try.
    EXPECT_EQ(Cadastro_([](TfrmCadCliente& c) { return c.edNome.Text(); }), "FALHA AO GRAVAR");
    EXPECT_TRUE(Cadastro_(
        [](TfrmCadCliente& c) { return c.ckCadastro.Checked() && c.cxButton_salvar.Enabled(); }));

    // Corrected, the same screen saves.
    Clicar("frmCadCliente-cxButton_salvar", {{"frmCadCliente-edNome", "GRAVADO DEPOIS DA FALHA"}});
    // The corrected save reports success with this exact text.
    EXPECT_EQ(EsperarMensagem().text, "Cadastro Realizado.");
    FecharMensagens();
    // The count is 1: the refused name never reached the table and the corrected one was stored
    // once.
    EXPECT_EQ(Inteiro(BancoDemo::Instancia()
                          .Executar("select count(*) from clientes where nome in "
                                    "('FALHA AO GRAVAR', 'GRAVADO DEPOIS DA FALHA')")
                          .rows.at(0)
                          .at(0)),
              1);
    // Removed so a repeated run starts without it.
    BancoDemo::Instancia().Executar("delete from clientes where nome = 'GRAVADO DEPOIS DA FALHA'");
}

TEST_F(Cadastro, LookupMessages) {
    struct Caso {
        const char* nome;
        const char* botao;
        Valores valores;
        const char* modo;  // of the lookup doubles
        const char* texto;
        bool toast;
        bool inicio;  // the text starts the message (the error's own text follows)
    };
    const char* semDados = "A consulta não retornou dados, tente novamente em alguns minutos...";
    // The first case expects a toast and the other three a dialog, all of kind mtError.
    const Caso casos[] = {
        {"check digits",
         "btnBuscaCNPJ",
         {{"frmCadCliente-edCNPJ_CPF", "11.222.333/0001-80"}},
         "ok",
         "CNPJ Inválido",
         true,
         false},
        {"registry without name",
         "btnBuscaCNPJ",
         {{"frmCadCliente-edCNPJ_CPF", "11.222.333/0001-81"}},
         "not-found",
         semDados,
         false,
         false},
        {"postal code without street",
         "btnCEP",
         {{"frmCadCliente-edCep", "78890-000"}},
         "ok",
         semDados,
         false,
         false},
        {"city the database refuses",
         "btnCEP",
         {{"frmCadCliente-edCep", "69005-040"}},
         "ok",
         "Erro ao cadastrar cidade  ",
         false,
         true},
    };
    AbrirNovoCliente();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Both doubles get the case's mode, so whichever button is clicked meets it.
        services_test::Control(consultas_->cnpj->Url("https"), std::string("set?mode=") + c.modo,
                               consultas_->ca);
        services_test::Control(consultas_->cep->Url("https"), std::string("set?mode=") + c.modo,
                               consultas_->ca);
        Clicar(std::string("frmCadCliente-") + c.botao, c.valores);
        const web::Session::Dialog m = EsperarMensagem();
        // For the refused city, the database's error text follows the expected start.
        if (c.inicio) {
            EXPECT_EQ(m.text.rfind(c.texto, 0), 0u) << m.text;
            EXPECT_GT(m.text.size(), std::string(c.texto).size());
        } else {
            EXPECT_EQ(m.text, c.texto);
        }
        EXPECT_EQ(m.toast, c.toast);
        EXPECT_EQ(m.kind, web::mtError);
        FecharMensagens();
    }
    // The refused city was not added and the city input was left as it was.
    EXPECT_EQ(Inteiro(BancoDemo::Instancia()
                          .Executar("select count(*) from cidades where nome = 'MANAUS'")
                          .rows.at(0)
                          .at(0)),
              0);
    // None of the four lookups filled the city input.
    EXPECT_EQ(Cadastro_([](TfrmCadCliente& c) { return c.edtCidade.Text(); }), "");
    // The failed city insert leaves qryAux closed.
    EXPECT_FALSE(NaSessao(*sessao_, [] { return dm()->qryAux.Active(); }));
}

// ---------------------------------------------------------------- city popup

TEST_F(Cadastro, CityPopupStartsEmptyOnEveryOpening) {
    AbrirNovoCliente();
    AbrirCidades();
    // A double click on a grid row makes the choice and closes the popup.
    PortalTeste::Evento(*sessao_, "grid", "frmPesqCidade-dbgListaCid", "dbl:2");
    ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] { return !sessao_->PopupOpen("frmPesqCidade"); }));
    const auto escolha =
        Cidade([](TfrmPesqCidade& p) { return std::tuple(p.Tag, p.pCod_Cidade, p.pNome_Cidade); });
    // Tag 1 and a city code above 0 mark a choice; the chosen name then appears in the screen's
    // city input.
    ASSERT_EQ(std::get<0>(escolha), 1);
    ASSERT_GT(std::get<1>(escolha), 0);
    EXPECT_TRUE(EsperarNaSessao(
        *sessao_, [&] { return frmCadCliente()->edtCidade.Text() == std::get<2>(escolha); }));

    // Opened again: nothing of the earlier choice until a new double click.
    AbrirCidades();
    EXPECT_EQ(
        Cidade([](TfrmPesqCidade& p) { return std::tuple(p.Tag, p.pCod_Cidade, p.pNome_Cidade); }),
        std::tuple(0, 0, std::string()));
    // Closed without a choice: the opener keeps its city.
    PortalTeste::Evento(*sessao_, "popup", "frmPesqCidade");
    ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] { return !sessao_->PopupOpen("frmPesqCidade"); }));
    EXPECT_EQ(Cadastro_([](TfrmCadCliente& c) { return c.edtCidade.Text(); }),
              std::get<2>(escolha));
}

TEST_F(Cadastro, CityPopupFirstListIsTwentyCitiesFromTheResellersOwnCity) {
    // Codes read straight from the database; the set below sorts them and drops repeats.
    const auto todas = BancoDemo::Instancia().Executar("select codigo from cidades").rows;
    std::set<int64_t> codigos;
    for (const auto& linha : todas) codigos.insert(Inteiro(linha.at(0)));
    ASSERT_GT(codigos.size(), 25u);
    // The fifth-largest code: with codes ending 96 to 100 it is 96, and exactly five codes are at
    // or above it.
    const int64_t perto_do_fim = *std::next(codigos.rbegin(), 4);  // five codes from it on
    // The third-smallest code: the ASSERT above leaves at least 24 codes from it on, so its list
    // is still full at 20.
    const int64_t terceiro = *std::next(codigos.begin(), 2);

    AbrirNovoCliente();
    struct Caso {
        int64_t cidade_propria;
        size_t linhas;
    };
    // Code 0 lists the first 20 cities; a reseller city code lists at most 20 codes at or above
    // it, and only 5 near the end.
    const Caso casos[] = {{0, 20}, {terceiro, 20}, {perto_do_fim, 5}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.cidade_propria);
        // The reseller's city code is set in the session before the popup opens and builds its
        // first list.
        NaSessao(*sessao_,
                 [&] { dm()->Cod_Cid_Cli_Conv = static_cast<int32_t>(c.cidade_propria); });
        AbrirCidades();
        const std::vector<int64_t> listados = CodigosListados();
        EXPECT_EQ(listados.size(), c.linhas);
        // No code below the reseller's city code may be listed.
        for (int64_t codigo : listados) EXPECT_GE(codigo, c.cidade_propria);
        PortalTeste::Evento(*sessao_, "popup", "frmPesqCidade");
        ASSERT_TRUE(
            EsperarNaSessao(*sessao_, [&] { return !sessao_->PopupOpen("frmPesqCidade"); }));
    }
}

TEST_F(Cadastro, CitySearchMatchesTheStartOfTheNameAsTyped) {
    const int64_t cidades =
        Inteiro(BancoDemo::Instancia().Executar("select count(*) from cidades").rows.at(0).at(0));
    struct Caso {
        const char* texto;
        std::set<std::string> nomes;
    };
    const Caso casos[] = {
        {"CAMP", {"CAMPINAS", "CAMPO GRANDE"}},
        {"SÃO", {"SÃO PAULO", "SÃO LUÍS"}},
        {"GRANDE", {}},  // only inside a name
        {"camp", {}},    // the case counts
        {" CAMP", {}},   // nothing is trimmed
    };
    AbrirNovoCliente();
    AbrirCidades();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        // Closed each time so that Active() signals this case's search, not the previous one.
        NaSessao(*sessao_, [] { dm()->qCidade.Close(); });
        Clicar("frmPesqCidade-btBuscar", {{"frmPesqCidade-Edit_Buscar", c.texto}});
        ASSERT_TRUE(EsperarNaSessao(*sessao_, [] { return dm()->qCidade.Active(); }));
        const std::vector<std::string> nomes = NomesListados();
        EXPECT_EQ(std::set<std::string>(nomes.begin(), nomes.end()), c.nomes);
        // The set comparison ignores repeats; equal sizes make sure no name is listed twice.
        EXPECT_EQ(nomes.size(), c.nomes.size());
    }
    // An empty text lists every city with a code above 0, up to 200.
    NaSessao(*sessao_, [] { dm()->qCidade.Close(); });
    Clicar("frmPesqCidade-btBuscar", {{"frmPesqCidade-Edit_Buscar", ""}});
    ASSERT_TRUE(EsperarNaSessao(*sessao_, [] { return dm()->qCidade.Active(); }));
    // With 150 cities all 150 are listed; with 500, only 200.
    EXPECT_EQ(static_cast<int64_t>(CodigosListados().size()), std::min<int64_t>(cidades, 200));
}

// ---------------------------------------------------------------- accounts tab

TEST_F(Cadastro, AccountsTabStartsAtTheCustomersEarliestOverdueBillWithoutTheReleaseCondition) {
    AbrirCliente(9101);
    Clicar("frmCadCliente-btnFinanceiro");
    // Waits for the accounts query that the button opens.
    ASSERT_TRUE(EsperarNaSessao(*sessao_, [] { return dm()->qryContas.Active(); }));
    // The earliest overdue bill is 990101, due 2015-03-10, so the tab starts at that date.
    EXPECT_EQ(Cadastro_([](TfrmCadCliente& c) { return c.dtIniConta.Date(); }),
              DateTime::EncodeDate(2015, 3, 10));
    // April's bill has no release in its month and is listed all the same.
    const std::vector<int64_t> contas = NaSessao(*sessao_, [] {
        std::vector<int64_t> codigos;
        platform::db::Query& q = dm()->qryContas;
        for (q.First(); !q.Eof(); q.Next()) codigos.push_back(q.FieldByName("CR_CODIGO").AsInt64());
        q.First();
        return codigos;
    });
    // Both bills are listed, March's first.
    EXPECT_EQ(contas, (std::vector<int64_t>{990101, 990102}));
    // Opening the tab raised no message.
    EXPECT_TRUE(PortalTeste::Dialogos(*sessao_).empty());
}

}  // namespace
