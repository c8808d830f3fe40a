// The receivables screen in a signed-in session on the demo database: the start date it opens
// with, the release condition of its search, and a payment batch that the database refuses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/tdm.h"
#include "screens/contascli/frm_contas_cli.h"
#include "server/main/frm_main.h"
#include "tests/signin/sessao_teste.h"

namespace web = platform::web;
using platform::db::DateTime;

namespace {

// Customer 9201 of ANA's reseller owes two bills of 2015, long before the demo's own bills:
// March's, released in its month, and April's, without a release in April. The database
// refuses payment rows of this customer.
class ContasReceber : public ::testing::Test {
  protected:
    // The database is the process's own: its rows are written once, however often the
    // suite runs (--gtest_repeat).
    static bool DadosGravados() {
        static bool gravados = false;
        return !std::exchange(gravados, true);
    }
    static void SetUpTestSuite() {
        if (!DadosGravados()) return;
        const BancoDemo& banco = BancoDemo::Instancia();
        banco.Executar(
            "insert into clientes (codigo, nome, cod_convenio, situacao) values (9201, "
            "'RECEBER TESTE', (select cod_revenda from usuario where nome = 'ANA'), "
            "'CLIENTE NORMAL')");
        banco.Executar(
            "insert into liberacoes_lanc (codigo, cod_cli, cpnj, data_liberacao, "
            "data_vencimento, serial) values (99201, 9201, '1', '2015-03-05', '2015-03-25', 'X')");
        banco.Executar(
            "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, baixado, "
            "cod_tipo_titulo) values (990201, 9201, '2015-03-10', 80, 'N', 3)");
        banco.Executar(
            "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, baixado, "
            "cod_tipo_titulo) values (990202, 9201, '2015-04-10', 90, 'N', 3)");
        banco.Executar(
            "create or alter exception e_teste_pagamento 'pagamento recusado pelo teste'");
        banco.Executar(
            "create or alter trigger t_teste_pag_conv for pag_conv before insert as begin "
            "if (new.cod_cli = 9201) then exception e_teste_pagamento; end");
    }

    void SetUp() override {
        portal_ = std::make_unique<PortalTeste>(BancoDemo::Instancia().Caminho());
        sessao_ = portal_->NovaSessao();
        PortalTeste::Clicar(
            *sessao_, "Form_Login-Button_Login",
            {{"Form_Login-Edit_UserName", "ANA"}, {"Form_Login-Edit_Password", "ana123"}});
        ASSERT_TRUE(EsperarPagina(*sessao_, "frmMain"));
        NaSessao(*sessao_, [] { frmMain()->FinanceiroClick(); });
        ASSERT_TRUE(EsperarPagina(*sessao_, "frmContasCli"));
        ASSERT_TRUE(EsperarNaSessao(*sessao_, [] { return dm()->qryContas.Active(); }));
    }

    std::vector<int64_t> ContasListadasDoCliente() {
        return NaSessao(*sessao_, [] {
            std::vector<int64_t> codigos;
            platform::db::Query& q = dm()->qryContas;
            for (q.First(); !q.Eof(); q.Next())
                if (q.FieldByName("CR_CLI").AsInteger() == 9201)
                    codigos.push_back(q.FieldByName("CR_CODIGO").AsInt64());
            q.First();
            return codigos;
        });
    }

    std::unique_ptr<PortalTeste> portal_;
    std::shared_ptr<web::Session> sessao_;
};

TEST_F(ContasReceber, OpensAtTheEarliestOverdueBillAndListsOnlyReleasedMonths) {
    // The earliest overdue unpaid bill of the reseller that passes the release condition.
    EXPECT_EQ(NaSessao(*sessao_, [] { return frmContasCli()->dtIni.Date(); }),
              DateTime::EncodeDate(2015, 3, 10));
    EXPECT_EQ(NaSessao(*sessao_, [] { return frmContasCli()->dtFim.Date(); }),
              DateTime::Today().EndOfMonth());
    EXPECT_TRUE(NaSessao(*sessao_, [] { return frmContasCli()->rbPendente.Checked(); }));
    // April's bill has no release in its month: the screen's search leaves it out.
    EXPECT_EQ(ContasListadasDoCliente(), std::vector<int64_t>{990201});
    EXPECT_TRUE(PortalTeste::Dialogos(*sessao_).empty());
}

TEST_F(ContasReceber, PaymentBatchRefusedByTheDatabaseIsReported) {
    const int linha = NaSessao(*sessao_, [] {
        EXPECT_TRUE(dm()->qryContas.Locate("CR_CODIGO", int64_t{990201}));
        return dm()->qryContas.RecNo();
    });
    PortalTeste::Evento(*sessao_, "grid", "frmContasCli-dbgFinan",
                        "tick:" + std::to_string(linha) + ":1");
    ASSERT_TRUE(EsperarNaSessao(
        *sessao_, [] { return frmContasCli()->dbgFinan.SelectedRows().size() == 1; }));

    PortalTeste::Clicar(*sessao_, "frmContasCli-btnPagar");
    ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] { return !sessao_->Dialogs().empty(); }));
    const std::vector<std::string> dialogos = PortalTeste::Dialogos(*sessao_);
    ASSERT_EQ(dialogos.size(), 1u);
    EXPECT_EQ(dialogos[0].rfind("Erro ao criar  pagamento\r\n", 0), 0u) << dialogos[0];
    EXPECT_NE(dialogos[0].find("pagamento recusado pelo teste"), std::string::npos) << dialogos[0];
    EXPECT_EQ(NaSessao(*sessao_, [&] { return sessao_->Dialogs().back().kind; }), web::mtError);
    PortalTeste::FecharDialogos(*sessao_);
    EXPECT_FALSE(NaSessao(*sessao_, [&] { return sessao_->PopupOpen("frmPagPix"); }));
    EXPECT_EQ(Inteiro(BancoDemo::Instancia()
                          .Executar("select count(*) from pag_conv where cod_cli = 9201")
                          .rows.at(0)
                          .at(0)),
              0);
}

}  // namespace
