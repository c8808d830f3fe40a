// The billing summary's payment batch over a real database: one row per gathered bill due on
// the summary's payment date, the share to pass on as the amount, and the refusal without code.
#include "screens/receber/lote_repasse.h"

#include <gtest/gtest.h>

#include "data/tdm.h"
#include "tests/data/banco_teste.h"

using platform::db::DateTime;
using platform::db::Money;

namespace {

Money Reais(double v) {
    return Money::FromDouble(v);
}

// Each test starts on a fresh BancoTeste with reseller 6 and two gathered bills. Customer 201 has
// bill 11 for 100.00, due 10 Mar 2025; customer 202 has bill 12 for 50.50, due 5 Dec 2024. There
// is one summary row: 150.50 to pay, 60.2 to pass on, and payment date 20 Mar 2025.
class LoteRepasse : public ::testing::Test {
  protected:
    void SetUp() override {
        modulo = banco.NovoModulo();
        modulo->Cod_Revenda = 6;
        Selecao(201, 11, 100.00, DateTime::EncodeDate(2025, 3, 10));
        Selecao(202, 12, 50.50, DateTime::EncodeDate(2024, 12, 5));
        platform::db::MemTable& r = modulo->qTempPagamento;
        r.Open();
        r.Append();
        r.FieldByName("TOTAL_PAGAR_CLI").SetAsCurrency(Reais(150.50));
        r.FieldByName("TOTAL_REPASSE").SetAsCurrency(Reais(60.2));
        r.FieldByName("DATA_PAGAR").SetAsDateTime(pagar);
        r.Post();
    }
    void Selecao(int cliente, int conta, double valor, DateTime venc) {
        platform::db::MemTable& s = modulo->qContasSelec;
        // The selection is opened on the first call only, so the second bill is appended after the
        // first.
        if (!s.Active()) s.Open();
        s.Append();
        s.FieldByName("COD_CLI").SetAsInteger(cliente);
        s.FieldByName("COD_CONTA").SetAsInteger(conta);
        s.FieldByName("VALOR").SetAsCurrency(Reais(valor));
        s.FieldByName("VENCIMENTO").SetAsDateTime(venc);
        s.FieldByName("PAGO").SetAsString("NÃO");
        s.Post();
    }
    // Counts the batch rows written under header code cab.
    int64_t Linhas(int cab) {
        auto r =
            banco.Consultar("select count(*) from pag_conv where cod_cab = " + std::to_string(cab));
        return platform::db::ValueToInt64(r.rows.at(0).at(0));
    }

    BancoTeste banco;
    std::unique_ptr<Tdm> modulo;
    const DateTime pagar = DateTime::EncodeDate(2025, 3, 20);
};

// On a fresh database the first header code is 1. soma is 100.00 + 50.50, valor is the summary's
// share, and qPaga_Conv is left closed.
TEST_F(LoteRepasse, EveryGatheredBillDueOnThePaymentDate) {
    const DateTime hoje = DateTime::EncodeDate(2025, 3, 16);
    const LotePagamento lote = GravarLoteRepasse(*modulo, hoje);
    EXPECT_EQ(lote.id_cab, 1);
    EXPECT_EQ(lote.linhas, 2);
    EXPECT_EQ(lote.soma, Reais(150.50));
    EXPECT_EQ(lote.valor, Reais(60.2));
    EXPECT_FALSE(modulo->qPaga_Conv.Active());

    auto r = banco.Consultar(
        "select cod_cab, cod_conta, cod_cli, valor, pagar, vencimento, cod_conv, \"DATA\" "
        "from pag_conv order by cod_conta");
    ASSERT_EQ(r.rows.size(), 2u);
    const double valores[] = {100.00, 50.50};
    for (size_t i = 0; i < 2; ++i) {
        const auto& row = r.rows[i];
        EXPECT_EQ(platform::db::ValueToInt64(row[0]), 1);
        // Rows are ordered by bill: row 0 is bill 11 of customer 201, row 1 is bill 12 of 202.
        // Each row's value and amount to pay equal its bill's value, cod_conv is reseller 6, and
        // DATA is the day passed in.
        EXPECT_EQ(platform::db::ValueToInt64(row[1]), 11 + static_cast<int64_t>(i));
        EXPECT_EQ(platform::db::ValueToInt64(row[2]), 201 + static_cast<int64_t>(i));
        EXPECT_DOUBLE_EQ(platform::db::ValueToDouble(row[3]), valores[i]);
        EXPECT_DOUBLE_EQ(platform::db::ValueToDouble(row[4]), valores[i]);
        EXPECT_EQ(platform::db::ValueToDateTime(row[5]), pagar);  // not the bill's own date
        EXPECT_EQ(platform::db::ValueToInt64(row[6]), 6);
        EXPECT_EQ(platform::db::ValueToDateTime(row[7]), hoje);
    }
}

// Called without a date. The first batch does not consume the selection, so the second writes both
// bills again under code 2.
TEST_F(LoteRepasse, TwoPressesWriteTwoBatchesWithTheirOwnCodes) {
    const LotePagamento primeiro = GravarLoteRepasse(*modulo);
    const LotePagamento segundo = GravarLoteRepasse(*modulo);
    EXPECT_EQ(primeiro.id_cab, 1);
    EXPECT_EQ(segundo.id_cab, 2);
    EXPECT_EQ(Linhas(1), 2);
    EXPECT_EQ(Linhas(2), 2);
}

// The share is read from TOTAL_REPASSE of the summary row; an emptied or closed summary yields a
// zero Money.
TEST_F(LoteRepasse, SharePassedOnComesFromTheSummary) {
    EXPECT_EQ(ValorRepasse(*modulo), Reais(60.2));
    modulo->qTempPagamento.EmptyDataSet();
    EXPECT_EQ(ValorRepasse(*modulo), Money());
    modulo->qTempPagamento.Close();
    EXPECT_EQ(ValorRepasse(*modulo), Money());
}

TEST_F(LoteRepasse, NoBatchCodeWritesNothing) {
    // With the connection closed, no header code can be fetched. id_cab and linhas stay 0, DM_Erro
    // starts with the message prefix, and no row exists under code 0.
    modulo->FConexao.Close();
    const LotePagamento lote = GravarLoteRepasse(*modulo);
    EXPECT_EQ(lote.id_cab, 0);
    EXPECT_EQ(lote.linhas, 0);
    EXPECT_EQ(modulo->DM_Erro.rfind("Erro ao gerar o CodCabPag ", 0), 0u) << modulo->DM_Erro;
    EXPECT_EQ(Linhas(0), 0);
}

}  // namespace
