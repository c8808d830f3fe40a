/*
 * Tests an in-memory table whose fields are declared first and which takes rows only once opened.
 * Rows are appended, edited or inserted at a cursor and kept by Post, or dropped by Cancel. The
 * tests also cover locating rows, copying rows into another table, emptying it, required fields
 * and display formats. Calculated fields are filled by OnCalcFields each time a row is posted.
 */
#include <gtest/gtest.h>

#include "platform/db/memtable.h"

using namespace platform::db;

namespace {
void DeclareReceipts(MemTable& t) {
    t.AddField("MES_ANO", FieldType::String, 10);
    t.AddField("TOTAL", FieldType::Money).DisplayFormat("R$ #,0.0000");
    t.AddField("MES", FieldType::String, 2);
    t.AddField("ANO", FieldType::String, 4);
}
// Every receipt gets ANO "2025", so a Locate on MES and ANO finds a row by MES alone; Post leaves
// the cursor on the new row.
void AddReceipt(MemTable& t, const char* label, const char* mes, const char* total) {
    t.Append();
    t.FieldByName("MES_ANO").SetAsString(label);
    t.FieldByName("MES").SetAsString(mes);
    t.FieldByName("ANO").SetAsString("2025");
    t.FieldByName("TOTAL").SetAsString(total);
    t.Post();
}
}  // namespace

TEST(MemTable, AppendLocateEditEmptyAndCopy) {
    MemTable t("cdsReceberAtual");
    DeclareReceipts(t);
    // Append is refused until Open, so fields can only be declared while the table is closed.
    EXPECT_THROW(t.Append(), DbError);  // closed
    t.Open();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_TRUE(t.Eof());
    AddReceipt(t, "Jan", "1", "0");
    AddReceipt(t, "Fev", "2", "0");
    AddReceipt(t, "Mar", "3", "0");
    EXPECT_EQ(t.RecordCount(), 3);
    // Each Post after Append leaves the cursor on the appended row, here the third.
    EXPECT_EQ(t.RecNo(), 3);

    ASSERT_TRUE(t.Locate("MES;ANO", {Value(std::string("2")), Value(std::string("2025"))}));
    t.Edit();
    t.FieldByName("TOTAL").SetAsCurrency(Money::FromUnits(12345678));
    t.Post();
    // The format shows four decimals, so 12345678 units are 1234.5678 and display as "R$
    // 1.234,5678".
    EXPECT_EQ(t.FieldByName("TOTAL").DisplayText(), "R$ 1.234,5678");
    EXPECT_EQ(t.FieldByName("MES_ANO").AsString(), "Fev");

    MemTable copy("cdsAntReceber");
    DeclareReceipts(copy);
    copy.CopyDataSet(t);
    EXPECT_EQ(copy.RecordCount(), 3);
    // CopyDataSet reads every source row yet leaves the source cursor on the row Locate found.
    EXPECT_EQ(t.FieldByName("MES_ANO").AsString(), "Fev");  // source cursor kept
    copy.Last();
    EXPECT_EQ(copy.FieldByName("MES_ANO").AsString(), "Mar");
    copy.Prior();
    EXPECT_EQ(copy.FieldByName("TOTAL").AsCurrency(), Money::FromUnits(12345678));

    t.EmptyDataSet();
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.RecordCount(), 0);
    // Emptying one table leaves the copied rows of the other untouched.
    EXPECT_EQ(copy.RecordCount(), 3);
}

TEST(MemTable, InsertCancelDeleteAndRequiredFields) {
    MemTable t("qContasSelec");
    t.AddField("COD_CONTA", FieldType::Integer).LeftAligned();
    t.AddField("VALOR", FieldType::Money).Required();
    t.Open();
    t.Append();
    t.FieldByName("COD_CONTA").SetAsInteger(1);
    EXPECT_THROW(t.Post(), DbError);  // VALOR required
    // A failed Post keeps the row in Insert state, so Cancel can still discard it.
    EXPECT_EQ(t.State(), DatasetState::Insert);
    t.Cancel();
    EXPECT_TRUE(t.IsEmpty());
    for (int i = 1; i <= 3; ++i) {
        t.Append();
        t.FieldByName("COD_CONTA").SetAsInteger(i);
        t.FieldByName("VALOR").SetAsFloat(i * 10.0);
        t.Post();
    }
    t.First();
    t.Insert();  // before the first row
    t.FieldByName("COD_CONTA").SetAsInteger(0);
    t.FieldByName("VALOR").SetAsInteger(0);
    t.Post();
    EXPECT_EQ(t.RecNo(), 1);
    t.Last();
    t.Delete();
    EXPECT_EQ(t.RecordCount(), 3);
    // Deleting the last row leaves the cursor on the new last row, COD_CONTA 2, with Eof already
    // set.
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.FieldByName("COD_CONTA").AsInteger(), 2);
    Money sum;
    for (t.First(); !t.Eof(); t.Next()) sum += t.FieldByName("VALOR").AsCurrency();
    // After the row 30 is deleted, the rows hold 0, 10 and 20, which sum to 30, or 300000 units of
    // four decimals.
    EXPECT_EQ(sum, Money::FromUnits(300000));
    // The loop ends with the cursor still on the last row, and Money without a format shows two
    // decimals.
    EXPECT_EQ(t.FieldByName("VALOR").DisplayText(), "R$ 20,00");  // money without a format
    EXPECT_EQ(t.FieldByName("COD_CONTA").DisplayText(), "2");
    EXPECT_THROW(t.FieldByName("VALOR").SetAsString("dez"), DbError);
}

TEST(MemTable, CalculatedFieldsRecomputedOnPost) {
    MemTable t("qTempPagamento");
    t.AddField("TOTAL_GERAL_CLI", FieldType::Money);
    t.AddField("COMISSAO", FieldType::Float);
    t.AddField("TOTAL_REPASSE", FieldType::Money).Calculated();
    t.OnCalcFields = [](Dataset& d) {
        d.FieldByName("TOTAL_REPASSE")
            .SetAsCurrency(d.FieldByName("TOTAL_GERAL_CLI").AsCurrency() *
                           (d.FieldByName("COMISSAO").AsFloat() / 100));
    };
    // Append follows directly, so CreateDataSet must leave the table open.
    t.CreateDataSet();
    t.Append();
    t.FieldByName("TOTAL_GERAL_CLI").SetAsString("150,00");
    t.FieldByName("COMISSAO").SetAsFloat(50);
    t.Post();
    // 150,00 times 50 / 100 is 75, which is 750000 units.
    EXPECT_EQ(t.FieldByName("TOTAL_REPASSE").AsCurrency(), Money::FromUnits(750000));
    t.Edit();
    t.FieldByName("COMISSAO").SetAsFloat(30);
    t.Post();
    // Edit and Post run the calculation again: 150 times 30 / 100 is 45, which is 450000 units.
    EXPECT_EQ(t.FieldByName("TOTAL_REPASSE").AsCurrency(), Money::FromUnits(450000));
}

TEST(MemTable, RowIsKeptWhenItsCalculationFailsAfterPost) {
    MemTable t("t");
    t.AddField("A", FieldType::Integer);
    t.AddField("B", FieldType::Integer).Calculated();
    t.OnCalcFields = [](Dataset& d) {
        if (d.FieldByName("A").AsInteger() < 0) throw DbError("negative");
        d.FieldByName("B").SetAsInteger(d.FieldByName("A").AsInteger() * 2);
    };
    t.Open();
    t.Append();
    t.FieldByName("A").SetAsInteger(-1);
    // The row is stored before OnCalcFields runs, so a throwing calculation leaves it posted, in
    // Browse state, with B still null.
    EXPECT_THROW(t.Post(), DbError);
    EXPECT_EQ(t.State(), DatasetState::Browse);
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_TRUE(t.FieldByName("B").IsNull());
    t.Edit();
    t.FieldByName("A").SetAsInteger(4);
    t.Post();
    EXPECT_EQ(t.FieldByName("B").AsInteger(), 8);
    EXPECT_THROW(t.FieldByName("B").SetAsInteger(1), DbError);  // only inside OnCalcFields
}
