/*
 * Checks that DatasetSource reads a whole column of a MemTable as texts or numbers by walking
 * every row. The table's cursor is put back where it was afterwards, including when a read throws
 * part-way. A closed dataset yields empty results. The fixture fills a three-row table with a
 * string column and a money column.
 */
#include "platform/charts/dataset_source.h"

#include <gtest/gtest.h>

#include "platform/db/errors.h"
#include "platform/db/memtable.h"

namespace platform::charts {
namespace {

using platform::db::FieldType;
using platform::db::MemTable;
using platform::db::Money;

class DatasetSourceTest : public ::testing::Test {
  protected:
    MemTable meses_{"meses"};

    void SetUp() override {
        meses_.AddField("MES_ANO", FieldType::String, 10);
        meses_.AddField("TOTAL", FieldType::Money);
        meses_.CreateDataSet();
        // Each row is Append, set fields, Post; after the last Post the cursor sits on row 3,
        // which the failed-read check relies on.
        for (auto [rotulo, total] : {std::pair{"Dez", 10.5}, {"Jan", 0.0}, {"Fev", 1234.5678}}) {
            meses_.Append();
            meses_.FieldByName("MES_ANO").SetAsString(rotulo);
            meses_.FieldByName("TOTAL").SetAsCurrency(Money::FromDouble(total));
            meses_.Post();
        }
    }
};

TEST_F(DatasetSourceTest, ReadsEveryRowAndPutsTheCursorBack) {
    // Starting mid-table shows that reading still covers rows 1 to 3 and then returns the cursor
    // to row 2.
    meses_.SetRecNo(2);
    DatasetSource source(meses_);
    EXPECT_EQ(source.Texts("MES_ANO"), (std::vector<std::string>{"Dez", "Jan", "Fev"}));
    // The lower-case "total" still finds TOTAL, and the money value keeps all four decimals,
    // 1234.5678.
    EXPECT_EQ(source.Numbers("total"), (std::vector<double>{10.5, 0, 1234.5678}));
    EXPECT_EQ(meses_.RecNo(), 2);
    // A text that is no number fails half-way; the cursor still goes back.
    EXPECT_THROW(source.Numbers("MES_ANO"), platform::db::DbError);
    EXPECT_EQ(meses_.RecNo(), 2);
}

TEST_F(DatasetSourceTest, ClosedDatasetHasNoRowsAndUnknownFieldFails) {
    DatasetSource source(meses_);
    EXPECT_THROW(source.Numbers("NOPE"), platform::db::DbError);
    EXPECT_EQ(meses_.RecNo(), 3);  // Post left it on the last row; a failed read moves nothing
    // With the dataset closed there are no rows, so even an unknown field name yields an empty
    // vector instead of an error.
    meses_.Close();
    EXPECT_TRUE(source.Texts("MES_ANO").empty());
    EXPECT_TRUE(source.Numbers("NOPE").empty());
}

}  // namespace
}  // namespace platform::charts
