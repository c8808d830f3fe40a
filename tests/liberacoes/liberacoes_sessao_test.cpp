// The release billing screen and its billing summary in a real session on the demo database,
// driven as a browser would (clicks, ticks, popup and dialog closes), with the payment-API
// double behind the PIX popup. The screen's menu entry is hidden, so the tests run its menu
// handler on the session's thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/helpers.h"
#include "data/settings.h"
#include "data/tdm.h"
#include "screens/contas/frm_contas.h"
#include "screens/contascli/lote_pagamento.h"
#include "screens/pagpix/frm_pag_pix.h"
#include "screens/receber/frm_receber.h"
#include "server/main/frm_main.h"
#include "tests/signin/sessao_teste.h"
#include "tests/support/double_process.h"

namespace web = platform::web;
using platform::db::DateTime;
using platform::db::Money;

namespace {

// Customers 9001..9003 of ANA's reseller, released in January 2015 (the demo data are recent):
// 9001 has no fee yet, 9002 owes December 2014's, 9003 paid January's.
class Liberacoes : public ::testing::Test {
  protected:
    // Runs once for the whole suite. The environment variable is set before any portal or session
    // exists, and the three customers are rebuilt from scratch so that each run starts from the
    // same rows.
    static void SetUpTestSuite() {
        setenv("PORTAL_PIX_POLL_MS", "40", 1);
        const BancoDemo& banco = BancoDemo::Instancia();
        // ANA's reseller code. Every listed customer is later checked against it, and each batch
        // row's cod_conv must equal it. at(0) throws if there is no user ANA.
        revenda_ = Inteiro(
            banco.Executar("select cod_revenda from usuario where nome = 'ANA'").rows.at(0).at(0));
        // Rows left by an earlier run are removed first, dependents before the customers they
        // point to.
        banco.Executar("delete from liberacoes_lanc where codigo >= 99001");
        banco.Executar("delete from contasr where cr_cli >= 9001 and cr_cli <= 9003");
        banco.Executar("delete from clientes where codigo >= 9001 and codigo <= 9003");
        const char* nomes[] = {"ANDRE TESTE", "BEATRIZ TESTE", "CAIO TESTE"};
        // Codes 9001..9003, each with a monthly value of 100 and payment day 10. Each gets one
        // release, 99001..99003 (code + 90000), released 12 Jan 2015.
        for (int i = 0; i < 3; ++i) {
            const int64_t codigo = 9001 + i;
            banco.Executar(
                "insert into clientes (codigo, nome, cod_convenio, contr_valor, contr_diapgto, "
                "situacao) values (?, ?, ?, 100, 10, 'CLIENTE NORMAL')",
                {{codigo}, {std::string(nomes[i])}, {revenda_}});
            banco.Executar(
                "insert into liberacoes_lanc (codigo, cod_cli, cpnj, data_liberacao, "
                "data_vencimento, serial) values (?, ?, '1', '2015-01-12', '2015-02-12', 'X')",
                {{codigo + 90000}, {codigo}});
        }
        // 9002's unpaid December fee of 80, which the summary must bring in for that customer.
        banco.Executar(
            "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, baixado, "
            "cod_tipo_titulo) values (990002, 9002, '2014-12-10', 80, 'N', 3)");
        // 9003's January fee, fully paid (abatimento equal to the value, baixado S), so 9003 has
        // nothing to bill.
        banco.Executar(
            "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, cr_abatimento, "
            "baixado, cod_tipo_titulo) values (990003, 9003, '2015-01-10', 100, 100, 'S', 3)");
    }

    void SetUp() override {
        const std::string fonte = test_support::SourceDir();  // before the folder changes
        // The double runs as a separate process, and its URL is written into the settings before
        // the portal and session are made.
        api_ =
            test_support::StartNodeDouble("tools/payment-api-double.mjs", {"--confirm-after", "2"});
        Settings s;
        s.PaymentHomePage = api_->Url() + "/";
        SetAppSettings(s);
        portal_ = std::make_unique<PortalTeste>(BancoDemo::Instancia().Caminho());
        // The confirmation picture, where the popup looks for it.
        std::filesystem::create_directories(portal_->Pasta() + "/img");
        std::filesystem::copy_file(fonte + "/img/confirmado.png",
                                   portal_->Pasta() + "/img/confirmado.png");
        sessao_ = portal_->NovaSessao();
        // Signs in as ANA through the login form, posting the user and password fields with the
        // click as a browser would.
        PortalTeste::Clicar(
            *sessao_, "Form_Login-Button_Login",
            {{"Form_Login-Edit_UserName", "ANA"}, {"Form_Login-Edit_Password", "ana123"}});
        ASSERT_TRUE(EsperarPagina(*sessao_, "frmMain"));
        NaSessao(*sessao_, [] { frmMain()->CoreModules1Click(); });
        ASSERT_TRUE(EsperarPagina(*sessao_, "frmContas"));
    }
    // The session is released before the portal that created it. Then 9001's new fees, 9002's fees
    // other than the seeded 990002, and all batch rows of the three customers are deleted, leaving
    // only the suite's seed rows.
    void TearDown() override {
        // The fees created by a test go, so that every test starts alike.
        sessao_.reset();
        portal_.reset();
        BancoDemo::Instancia().Executar(
            "delete from contasr where cr_cli = 9001 or (cr_cli = 9002 and cr_codigo <> 990002)");
        BancoDemo::Instancia().Executar(
            "delete from pag_conv where cod_cli >= 9001 and cod_cli <= 9003");
    }

    // Polls on the session thread until an open dialog shows exactly this text. Closed dialogs
    // never match, which is why tests close dialogs before waiting for the next one.
    bool EsperarDialogo(const std::string& texto) {
        return EsperarNaSessao(*sessao_, [&] {
            for (const auto& d : sessao_->Dialogs())
                if (!d.closed && d.text == texto) return true;
            return false;
        });
    }
    std::vector<std::string> Dialogos() { return PortalTeste::Dialogos(*sessao_); }
    void Clicar(const std::string& id, Valores valores = {}) {
        PortalTeste::Clicar(*sessao_, id, std::move(valores));
    }
    // Searches January 2015 and waits for the three customers.
    void BuscarJaneiro() {
        // The dates are sent as field values with the click, the way the browser posts the form.
        Clicar("frmContas-cxButton_Buscar",
               {{"frmContas-dtIni", "2015-01-01"}, {"frmContas-dtFim", "2015-01-31"}});
        ASSERT_TRUE(EsperarNaSessao(*sessao_, [] { return dm()->qLiberacoes.RecordCount() == 3; }));
    }
    // Ticks the customers' rows in the grid.
    void Marcar(const std::vector<int>& clientes) {
        for (int c : clientes) {
            // The grid row is the customer's record number in qLiberacoes, found on the session
            // thread. The tick event then carries that number as tick:<row>:1.
            const int linha = NaSessao(*sessao_, [c] {
                EXPECT_TRUE(dm()->qLiberacoes.Locate("COD_CLI", int64_t{c}));
                return dm()->qLiberacoes.RecNo();
            });
            PortalTeste::Evento(*sessao_, "grid", "frmContas-dbgContas",
                                "tick:" + std::to_string(linha) + ":1");
        }
        // Waits until the grid's selection size matches the number of customers ticked, so the
        // next click sees every tick.
        ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] {
            return frmContas()->dbgContas.SelectedRows().size() == clientes.size();
        }));
    }
    // January 2015 billed for 9001..9003: the summary screen is shown.
    void AbrirResumo() {
        BuscarJaneiro();
        Marcar({9001, 9002, 9003});
        Clicar("frmContas-cxButton_salvar");
        ASSERT_TRUE(EsperarPagina(*sessao_, "frmReceber"));
    }
    // Batch rows of the three test customers in pag_conv; the tests that refuse PIX expect 0.
    int64_t LinhasPagConv() {
        return Inteiro(
            BancoDemo::Instancia()
                .Executar("select count(*) from pag_conv where cod_cli >= 9001 and cod_cli <= 9003")
                .rows.at(0)
                .at(0));
    }

    // Shared by all tests and filled once in SetUpTestSuite.
    static inline int64_t revenda_ = 0;
    std::unique_ptr<test_support::DoubleProcess> api_;
    std::unique_ptr<PortalTeste> portal_;
    std::shared_ptr<web::Session> sessao_;
};

// Before any search, the screen shows the current month up to today rather than January 2015. The
// test ends by searching January to show that the seed rows are listed.
TEST_F(Liberacoes, OpensOnTheCurrentMonthUpToTodayWithTheResellersReleases) {
    NaSessao(*sessao_, [] {
        TfrmContas* tela = frmContas();
        ASSERT_NE(tela, nullptr);
        EXPECT_EQ(tela->dtIni.Date(), DateTime::Today().StartOfMonth());
        EXPECT_EQ(tela->dtFim.Date(), DateTime::Today());
        EXPECT_TRUE(dm()->qLiberacoes.Active());
    });
    // Every listed customer belongs to the signed-in reseller.
    const std::vector<int64_t> listados = NaSessao(*sessao_, [] {
        std::vector<int64_t> r;
        platform::db::Query& q = dm()->qLiberacoes;
        for (q.First(); !q.Eof(); q.Next()) r.push_back(q.FieldByName("COD_CLI").AsInt64());
        q.First();
        return r;
    });
    for (int64_t c : listados) {
        auto r = BancoDemo::Instancia().Executar(
            "select cod_convenio from clientes where codigo = ?", {{c}});
        EXPECT_EQ(Inteiro(r.rows.at(0).at(0)), revenda_) << c;
    }
    // Flush and LastHtml run together on the session thread. The checks only look for the button
    // and title texts in the page.
    const std::string html = NaSessao(*sessao_, [&] {
        sessao_->Flush();
        return sessao_->LastHtml();
    });
    EXPECT_NE(html.find("Gerar Financeiro"), std::string::npos);
    EXPECT_NE(html.find("Liberações"), std::string::npos);

    BuscarJaneiro();
}

TEST_F(Liberacoes, SearchAndBillingRefusals) {
    BuscarJaneiro();
    // Two months: refused, the list stays.
    Clicar("frmContas-cxButton_Buscar",
           {{"frmContas-dtIni", "2015-01-20"}, {"frmContas-dtFim", "2015-02-10"}});
    // 20 Jan to 10 Feb spans two months and is refused. The count check shows the earlier January
    // list was not replaced.
    ASSERT_TRUE(EsperarDialogo("Selecione um periodo dentro do mesmo mês"));
    EXPECT_EQ(NaSessao(*sessao_, [] { return dm()->qLiberacoes.RecordCount(); }), 3);
    PortalTeste::FecharDialogos(*sessao_);

    BuscarJaneiro();
    // Saving with no row ticked is refused before any bill is gathered.
    Clicar("frmContas-cxButton_salvar");
    ASSERT_TRUE(EsperarDialogo("Nenhum registro selecionado"));
    PortalTeste::FecharDialogos(*sessao_);

    // Only a customer who paid the month: nothing to bill, no summary.
    Marcar({9003});
    Clicar("frmContas-cxButton_salvar");
    ASSERT_TRUE(EsperarDialogo("Sem contas para serem geradas"));
    PortalTeste::FecharDialogos(*sessao_);
    // The refusal keeps the list screen, and no summary screen is created.
    EXPECT_TRUE(EsperarPagina(*sessao_, "frmContas"));
    EXPECT_EQ(NaSessao(*sessao_, [] { return frmReceber(); }), nullptr);
}

TEST_F(Liberacoes, PaymentDayMissingInTheMonthStopsBeforeTheSummary) {
    // With only 9002 released in February and the payment day set to 30, the payment date asked
    // for is 30 Feb, which does not exist.
    BancoDemo::Instancia().Executar(
        "update liberacoes_lanc set data_liberacao = '2015-02-12' where codigo = 99002");
    NaSessao(*sessao_, [] { dm()->Dia_pg_Revenda = 30; });
    Clicar("frmContas-cxButton_Buscar",
           {{"frmContas-dtIni", "2015-02-01"}, {"frmContas-dtFim", "2015-02-28"}});
    ASSERT_TRUE(EsperarNaSessao(*sessao_, [] { return dm()->qLiberacoes.RecordCount() == 1; }));
    Marcar({9002});
    Clicar("frmContas-cxButton_salvar");
    // The dialog is matched by its prefix only: rfind(prefix, 0) == 0 holds for any text that
    // starts with it.
    const bool falhou = EsperarNaSessao(*sessao_, [&] {
        for (const auto& d : sessao_->Dialogs())
            if (!d.closed && d.text.rfind("Erro ao ler os dados das contas", 0) == 0) return true;
        return false;
    });
    // The release date is restored before the ASSERT, so a failure cannot leave 9002 released in
    // February for later tests.
    BancoDemo::Instancia().Executar(
        "update liberacoes_lanc set data_liberacao = '2015-01-12' where codigo = 99002");
    ASSERT_TRUE(falhou);
    PortalTeste::FecharDialogos(*sessao_);
    EXPECT_EQ(NaSessao(*sessao_, [] { return frmReceber(); }), nullptr);
}

TEST_F(Liberacoes, SummaryPaidByPixThenLeftForASearchAgain) {
    AbrirResumo();
    struct Resumo {
        std::vector<std::string> campos;
        std::vector<int64_t> contas;
        Money total, repasse;
        DateTime pagar;
        std::string fantasia;
    };
    // Collected on the session thread: the eight edits' texts in the listed order, so campos[3] is
    // edCliLiberado and campos[7] is edDataPagar. It also recomputes the expected share and the
    // payment date from the module's commission and its payment day in January 2015.
    const Resumo r = NaSessao(*sessao_, [] {
        Resumo r;
        TfrmReceber* t = frmReceber();
        for (web::Edit* e : {&t->edPeriodo, &t->edNome, &t->edTotalCliente, &t->edCliLiberado,
                             &t->edTotalGeral, &t->edTotalFat, &t->edValorRepasse, &t->edDataPagar})
            r.campos.push_back(e->Text());
        platform::db::MemTable& s = dm()->qContasSelec;
        for (s.First(); !s.Eof(); s.Next()) {
            r.contas.push_back(s.FieldByName("COD_CLI").AsInt64());
            r.total += s.FieldByName("VALOR").AsCurrency();
        }
        r.repasse = ValorComissao(r.total, dm()->comissao_Revenda);
        r.pagar = DateTime::EncodeDate(2015, 1, dm()->Dia_pg_Revenda);
        r.fantasia = dm()->qRevenda.FieldByName("FANTASIA").AsString();
        return r;
    });
    // 9001 gets January's new fee at once, 9002 its December fee; 9003 paid.
    EXPECT_EQ(r.contas, (std::vector<int64_t>{9001, 9002}));
    EXPECT_EQ(r.campos[0], "01/01/2015 - 31/01/2015");
    EXPECT_EQ(r.campos[1], r.fantasia);
    EXPECT_EQ(r.campos[3], "2");
    EXPECT_EQ(r.campos[5], FormatarMoeda(r.total));
    EXPECT_EQ(r.campos[6], FormatarMoeda(r.repasse));
    EXPECT_EQ(r.campos[7], r.pagar.FormatDate());
    EXPECT_GE(r.total, Money::FromDouble(180));  // 100 + 80 and any interest
    // 9001 had no fee, so billing created exactly one, due on its payment day, 10 Jan 2015.
    auto novas =
        BancoDemo::Instancia().Executar("select cr_datavenc from contasr where cr_cli = 9001");
    ASSERT_EQ(novas.rows.size(), 1u);
    EXPECT_EQ(platform::db::ValueToDateTime(novas.rows[0][0]), DateTime::EncodeDate(2015, 1, 10));

    // Gerar PIX: one batch row per bill, due on the payment date; the popup asks for the share.
    Clicar("frmReceber-cxButton_salvar");
    // Once the popup is open, the batch header code is set and its rows can be read from pag_conv.
    ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] { return sessao_->PopupOpen("frmPagPix"); }));
    const int id_cab = NaSessao(*sessao_, [] { return frmReceber()->id_cab; });
    EXPECT_GT(id_cab, 0);
    // The popup's amount is the share computed above, not the bills' total.
    EXPECT_EQ(NaSessao(*sessao_, [] { return frmPagPix()->VALOR_PG; }), r.repasse);
    auto lote = BancoDemo::Instancia().Executar(
        "select cod_cli, vencimento, valor, cod_conv from pag_conv where cod_cab = ? order by "
        "cod_cli",
        {{int64_t{id_cab}}});
    ASSERT_EQ(lote.rows.size(), 2u);
    for (const auto& linha : lote.rows) {
        EXPECT_EQ(platform::db::ValueToDateTime(linha[1]), r.pagar);
        EXPECT_EQ(Inteiro(linha[3]), revenda_);
    }

    // Confirmed, closed: the summary says so.
    ASSERT_TRUE(EsperarNaSessao(*sessao_, [] { return frmPagPix()->pix_pago; }));
    // The close event is sent only after the double has confirmed and pix_pago is true. The
    // summary then shows the confirmation dialog.
    PortalTeste::Evento(*sessao_, "popup", "frmPagPix");
    ASSERT_TRUE(EsperarDialogo("PAGAMENTO CONFIRMADO"));
    PortalTeste::FecharDialogos(*sessao_);

    // Sair: back on the list, searched again, nothing ticked, the summary gone.
    Clicar("frmReceber-cxButton_sair");
    ASSERT_TRUE(EsperarPagina(*sessao_, "frmContas"));
    NaSessao(*sessao_, [] {
        EXPECT_EQ(frmReceber(), nullptr);
        EXPECT_TRUE(frmContas()->dbgContas.SelectedRows().empty());
        // qTempPagamento and qRevenda, which the summary opened, are closed again.
        EXPECT_FALSE(dm()->qTempPagamento.Active());
        EXPECT_FALSE(dm()->qRevenda.Active());
        EXPECT_EQ(dm()->qLiberacoes.RecordCount(), 3);
        EXPECT_EQ(dm()->qContasSelec.RecordCount(), 2);  // kept until the next billing
        // The dates posted for January survive the reload.
        EXPECT_EQ(frmContas()->dtIni.Date(), DateTime::EncodeDate(2015, 1, 1));
    });

    // A second billing of the month creates no further fee.
    Marcar({9001});
    Clicar("frmContas-cxButton_salvar");
    ASSERT_TRUE(EsperarPagina(*sessao_, "frmReceber"));
    // 9001's January fee already exists, so the second billing reuses it and the count stays 1.
    EXPECT_EQ(Inteiro(BancoDemo::Instancia()
                          .Executar("select count(*) from contasr where cr_cli = 9001")
                          .rows.at(0)
                          .at(0)),
              1);
    Clicar("frmReceber-cxButton_sair");
    ASSERT_TRUE(EsperarPagina(*sessao_, "frmContas"));

    // Sair frees the screen and closes its datasets.
    Clicar("frmContas-cxButton_sair");
    ASSERT_TRUE(EsperarPagina(*sessao_, "frmMain"));
    NaSessao(*sessao_, [] {
        EXPECT_EQ(frmContas(), nullptr);
        EXPECT_FALSE(dm()->qContasSelec.Active());
        EXPECT_FALSE(dm()->qLiberacoes.Active());
    });
}

// Each case breaks one precondition of Gerar PIX on the open summary. It then checks that the
// refusal opened no popup, set no header code and wrote no batch row.
TEST_F(Liberacoes, GerarPixRefusalsWriteNoBatch) {
    struct Caso {
        const char* nome;
        void (*preparar)(Tdm&);
        const char* aviso;
    };
    const Caso casos[] = {
        {"sem cadastro proprio", [](Tdm& m) { m.Cod_Cli_Conv = 0; },
         "Seu cadastro para pagamento não esta habilitado.\r\n"
         "Solicite a Brisquen, a vinculação do seu cadastro."},
        {"sem repasse",
         [](Tdm& m) {
             // Zeroing the share means editing the summary row in place, with Edit and Post around
             // the change.
             m.qTempPagamento.Edit();
             m.qTempPagamento.FieldByName("TOTAL_REPASSE").SetAsCurrency(Money());
             m.qTempPagamento.Post();
         },
         "Sem valor de repasse para pagamento"},
    };
    // One summary serves both cases. The module's Cod_Cli_Conv is saved before each case and
    // restored after it, so the second case fails only because of its zero share.
    AbrirResumo();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const int32_t conv = NaSessao(*sessao_, [] { return dm()->Cod_Cli_Conv; });
        NaSessao(*sessao_, [&] { c.preparar(*dm()); });
        Clicar("frmReceber-cxButton_salvar");
        ASSERT_TRUE(EsperarDialogo(c.aviso));
        PortalTeste::FecharDialogos(*sessao_);
        EXPECT_FALSE(NaSessao(*sessao_, [&] { return sessao_->PopupOpen("frmPagPix"); }));
        EXPECT_EQ(NaSessao(*sessao_, [] { return frmReceber()->id_cab; }), 0);
        EXPECT_EQ(LinhasPagConv(), 0);
        NaSessao(*sessao_, [&] { dm()->Cod_Cli_Conv = conv; });
    }
}

}  // namespace

namespace {

// Leaving first frees frmContas and closes qLiberacoes, so the checks below show that the click
// reopened nothing.
TEST_F(Liberacoes, SairFreesTheScreenAndTheHiddenEntryCannotBeClickedFromAPage) {
    Clicar("frmContas-cxButton_sair");
    ASSERT_TRUE(EsperarPagina(*sessao_, "frmMain"));
    // A page sends a click on the hidden entry: it is not on the page, so nothing opens.
    Clicar("frmMain-CoreModules1");
    NaSessao(*sessao_, [&] {
        EXPECT_EQ(sessao_->Page()->Name(), "frmMain");
        EXPECT_EQ(frmContas(), nullptr);
        EXPECT_FALSE(dm()->qLiberacoes.Active());
    });
}

}  // namespace
