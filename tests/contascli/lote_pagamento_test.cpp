// The payment batch over a real database: rows per ticked unpaid bill under one batch code,
// the commission share as the amount, and the refusal when no batch code can be had.
#include "screens/contascli/lote_pagamento.h"
#include "screens/contascli/busca_contas.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/data/banco_teste.h"

using platform::db::DateTime;
using platform::db::Money;

namespace {

// Builds Money from a double so expected amounts can be written as plain numbers.
Money Reais(double v) {
    return Money::FromDouble(v);
}

TEST(ValorComissao, ShareWithFourDecimals) {
    struct Caso {
        double soma, comissao, esperado;
    };
    // The expected amount is sum times percentage over 100, kept to four decimals. For example,
    // 123.45 × 33.33 / 100 = 41.145885, which becomes 41.1459, and 1234.56 × 30% is 370.368.
    const Caso casos[] = {
        {150.00, 50, 75.00},      {180.00, 50, 90.00}, {150.00, 0, 0},         {0, 50, 0},
        {123.45, 33.33, 41.1459}, {0.01, 30, 0.003},   {1234.56, 30, 370.368}, {100.00, 12.5, 12.5},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(ValorComissao(Reais(c.soma), c.comissao), Reais(c.esperado))
            << c.soma << " x " << c.comissao << "%";
    }
}

class Lote : public ::testing::Test {
  protected:
    // Each test gets a fresh BancoTeste with reseller 6, two of its customers and three bills. Two
    // of them are unpaid and due in 20 days, and one is settled and due 40 days earlier.
    void SetUp() override {
        banco.Executar(
            "insert into clientejuridico (codigo, cnpj, carencia_juros) values (6, '1', 0)");
        banco.Executar("insert into clientes (codigo, nome, cod_convenio) values (201, 'Ana', 6)");
        banco.Executar(
            "insert into clientes (codigo, nome, cod_convenio) values (202, 'Bruno', 6)");
        const DateTime venc = DateTime::Today().AddDays(20);
        Conta(11, 201, venc, 100.00, 0, "N");
        Conta(12, 202, venc, 50.00, 0, "N");
        Conta(13, 201, venc.AddDays(-40), 80.00, 80.00, "S");
        modulo = banco.NovoModulo();
        modulo->Cod_Revenda = 6;
        modulo->comissao_Revenda = 50;
        // Every bill of the reseller, in due-date order: 13 (settled), 11, 12.
        modulo->CarregarContas(false, DateTime(), DateTime(), 0, 6, 0, 0, false);
        // An empty DM_Erro and three records confirm that the search worked before any test body
        // runs.
        ASSERT_EQ(modulo->DM_Erro, "");
        ASSERT_EQ(modulo->qryContas.RecordCount(), 3);
    }
    void Conta(int codigo, int cliente, DateTime venc, double valor, double abatido,
               const std::string& baixado) {
        // Parameters bind in column order, with the due date as a Date field and both amounts as
        // Money.
        banco.Executar(
            "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, cr_abatimento, "
            "baixado) values (?, ?, ?, ?, ?, ?)",
            {{int64_t{codigo}},
             {int64_t{cliente}},
             {venc, platform::db::FieldType::Date},
             {Money::FromDouble(valor)},
             {Money::FromDouble(abatido)},
             {baixado}});
    }
    // Record number of the bill in qryContas.
    int Linha(int crCodigo) {
        // Locate moves qryContas onto the bill, so the returned record number is the row the batch
        // functions take for that bill.
        EXPECT_TRUE(modulo->qryContas.Locate("CR_CODIGO", int64_t{crCodigo}));
        return modulo->qryContas.RecNo();
    }
    std::multiset<int64_t> CodigosGravados() {
        std::multiset<int64_t> codigos;
        // A multiset keeps one entry per row, so a batch of two bills shows its code twice.
        for (const auto& row : banco.Consultar("select cod_cab from pag_conv").rows)
            codigos.insert(platform::db::ValueToInt64(row.at(0)));
        return codigos;
    }
    int64_t LinhasGravadas() {
        auto r = banco.Consultar("select count(*) from pag_conv");
        return platform::db::ValueToInt64(r.rows.at(0).at(0));
    }

    BancoTeste banco;
    std::unique_ptr<Tdm> modulo;
};

TEST_F(Lote, SearchTotalsEveryRowAndTheUnpaidOnes) {
    platform::web::Form tela("frmTotais");
    platform::web::Edit edTotal{&tela, "edTotal"}, edPendente{&tela, "edPendente"};
    struct Caso {
        int situacao;
        const char *total, *pendente;
    };
    // Settled bill 13 counts its paid 80.00 in the total only.
    const Caso casos[] = {{0, "R$ 230,00", "R$ 150,00"}, {1, "R$ 150,00", "R$ 150,00"},
                          {2, "R$ 80,00", "R$ 0,00"}};
    // Situations 0, 1 and 2 list all, unpaid and settled bills. The unpaid total is 100 + 50 =
    // 150, and the full total adds the settled 80 for 230.
    for (const Caso& c : casos) {
        Money total, pendente;
        std::string aviso;
        BuscarContasComTotais(
            *modulo,
            [&] {
                modulo->CarregarContas(false, DateTime(), DateTime(), 0, 6, c.situacao, 0, false);
            },
            {total, pendente, edTotal, edPendente}, [&](const std::string& e) { aviso = e; });
        EXPECT_EQ(edTotal.Text(), c.total) << c.situacao;
        EXPECT_EQ(edPendente.Text(), c.pendente) << c.situacao;
        EXPECT_EQ(aviso, "");
        EXPECT_EQ(modulo->qryContas.RecNo(), 1);  // back on the first row
    }
    // A failed search shows zero totals and says why.
    modulo->FConexao.Close();
    Money total, pendente;
    std::string aviso;
    BuscarContasComTotais(
        *modulo, [&] { modulo->CarregarContas(false, DateTime(), DateTime(), 0, 6, 0, 0, false); },
        {total, pendente, edTotal, edPendente}, [&](const std::string& e) { aviso = e; });
    EXPECT_EQ(edTotal.Text(), "R$ 0,00");
    EXPECT_EQ(edPendente.Text(), "R$ 0,00");
    EXPECT_EQ(aviso.rfind("Erro ao carregar as contas\r\n", 0), 0u) << aviso;
}

TEST_F(Lote, TwoUnpaidBillsShareOneCodeAndPayTheCommission) {
    const DateTime hoje = DateTime::Today();
    // The first batch code on a fresh database is 1. The sum is 100 + 50 = 150, and 50% commission
    // makes the amount 75, with qPaga_Conv closed again afterwards.
    LotePagamento lote = GravarLotePagamento(*modulo, {Linha(11), Linha(12)}, hoje);
    EXPECT_EQ(lote.id_cab, 1);
    EXPECT_EQ(lote.linhas, 2);
    EXPECT_EQ(lote.soma, Reais(150));
    EXPECT_EQ(lote.valor, Reais(75));
    EXPECT_FALSE(modulo->qPaga_Conv.Active());

    auto r = banco.Consultar(
        "select cod_id, cod_cab, cod_conta, cod_cli, valor, pagar, vencimento, cod_conv, \"DATA\" "
        "from pag_conv order by cod_conta");
    ASSERT_EQ(r.rows.size(), 2u);
    const double valores[] = {100.0, 50.0};
    const int64_t clientes[] = {201, 202};
    for (size_t i = 0; i < 2; ++i) {
        const auto& row = r.rows[i];
        EXPECT_GT(platform::db::ValueToInt64(row[0]), 0);  // from the table's generator
        EXPECT_EQ(platform::db::ValueToInt64(row[1]), 1);
        // Rows are ordered by bill code, so row i is bill 11 + i. Its value and pagar both hold
        // the bill's amount, its due date is the bill's, and its date is the day passed in.
        EXPECT_EQ(platform::db::ValueToInt64(row[2]), 11 + static_cast<int64_t>(i));
        EXPECT_EQ(platform::db::ValueToInt64(row[3]), clientes[i]);
        EXPECT_DOUBLE_EQ(platform::db::ValueToDouble(row[4]), valores[i]);
        EXPECT_DOUBLE_EQ(platform::db::ValueToDouble(row[5]), valores[i]);
        EXPECT_EQ(platform::db::ValueToDateTime(row[6]), hoje.AddDays(20));
        EXPECT_EQ(platform::db::ValueToInt64(row[7]), 6);
        EXPECT_EQ(platform::db::ValueToDateTime(row[8]), hoje);
    }

    // The next batch gets the next code.
    EXPECT_EQ(GravarLotePagamento(*modulo, {Linha(12)}, hoje).id_cab, 2);
}

TEST_F(Lote, SettledBillAddsItsPaidAmountButGetsNoRow) {
    // Settled bill 13 adds its paid 80, so 100 + 80 = 180 and half of that is 90, yet only bill 11
    // gets a row.
    LotePagamento lote = GravarLotePagamento(*modulo, {Linha(11), Linha(13)});
    EXPECT_EQ(lote.linhas, 1);
    EXPECT_EQ(lote.soma, Reais(180));
    EXPECT_EQ(lote.valor, Reais(90));
    EXPECT_EQ(LinhasGravadas(), 1);
}

TEST_F(Lote, NothingTickedWritesNothingAndHasNoAmount) {
    LotePagamento lote = GravarLotePagamento(*modulo, {});
    // A batch code is still taken when no row is ticked.
    EXPECT_GT(lote.id_cab, 0);
    EXPECT_EQ(lote.linhas, 0);
    EXPECT_EQ(lote.valor, Money());
    EXPECT_EQ(LinhasGravadas(), 0);
}

TEST_F(Lote, ZeroCommissionWritesTheRowsWithoutAmount) {
    // With 0% commission the rows are still written, but the amount is zero.
    modulo->comissao_Revenda = 0;
    LotePagamento lote = GravarLotePagamento(*modulo, {Linha(11)});
    EXPECT_EQ(lote.linhas, 1);
    EXPECT_EQ(lote.valor, Money());
    EXPECT_EQ(LinhasGravadas(), 1);
}

TEST_F(Lote, AFailureWhileWritingRemovesTheRowsAlreadyWritten) {
    // The first bill is written, then the grid hands a row that is no longer there.
    EXPECT_THROW(GravarLotePagamento(*modulo, {Linha(11), Linha(12), 99}), platform::db::DbError);
    EXPECT_EQ(LinhasGravadas(), 0);
}

TEST_F(Lote, RemovingABatchLeavesTheOtherBatches) {
    const int32_t lotes[] = {GravarLotePagamento(*modulo, {Linha(11)}).id_cab,
                             GravarLotePagamento(*modulo, {Linha(11), Linha(12)}).id_cab,
                             GravarLotePagamento(*modulo, {Linha(12)}).id_cab};
    // The second batch holds two rows, so its code appears twice.
    ASSERT_EQ(CodigosGravados(), (std::multiset<int64_t>{lotes[0], lotes[1], lotes[1], lotes[2]}));
    RemoverLotePagamento(*modulo, lotes[1]);  // one between others
    EXPECT_EQ(CodigosGravados(), (std::multiset<int64_t>{lotes[0], lotes[2]}));
    RemoverLotePagamento(*modulo, lotes[0]);  // the lowest
    EXPECT_EQ(CodigosGravados(), (std::multiset<int64_t>{lotes[2]}));
    RemoverLotePagamento(*modulo, lotes[2]);  // the highest
    EXPECT_EQ(LinhasGravadas(), 0);
}

TEST_F(Lote, RowsComeWithCodIdZeroForTheDatabaseToNumber) {
    // A database whose trigger numbers only the rows that come with COD_ID 0.
    banco.Executar(
        "alter trigger pag_conv_bi as begin if (new.cod_id = 0) then new.cod_id = "
        "gen_id(gnt_pag_conv, 1); end");
    // Two distinct positive COD_IDs show that each row was sent with 0 and then numbered by the
    // trigger.
    LotePagamento lote = GravarLotePagamento(*modulo, {Linha(11), Linha(12)});
    EXPECT_EQ(lote.linhas, 2);
    auto r = banco.Consultar("select count(distinct cod_id) from pag_conv where cod_id > 0");
    EXPECT_EQ(platform::db::ValueToInt64(r.rows.at(0).at(0)), 2);
}

TEST_F(Lote, NoBatchCodeRefusesTheBatchBeforeWriting) {
    // The bills stay listed, but the database is gone for the batch code.
    modulo->FConexao.Close();
    // Without a connection no batch code can be generated. The result is all zeros, the reason
    // goes to DM_Erro, and no row is written.
    LotePagamento lote = GravarLotePagamento(*modulo, {Linha(11), Linha(12)});
    EXPECT_EQ(lote.id_cab, 0);
    EXPECT_EQ(lote.linhas, 0);
    EXPECT_EQ(lote.valor, Money());
    EXPECT_EQ(modulo->DM_Erro.rfind("Erro ao gerar o CodCabPag ", 0), 0u) << modulo->DM_Erro;
    EXPECT_FALSE(modulo->qPaga_Conv.Active());
    EXPECT_EQ(LinhasGravadas(), 0);
}

}  // namespace
