#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "tests/db/temp_database.h"

using namespace platform::db;

class QueryTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        conn_ = new Connection();
        portal_test::CreateTempDatabase(*conn_, "query");
        conn_->ExecuteImmediate(
            "create table clientes (codigo integer not null primary key, nome varchar(80), "
            "contr_valor numeric(18,2), ponto numeric(18,4), valor9 numeric(9,2), "
            "data_cad date, alterado timestamp, hora time, sigla char(3), obs blob sub_type text, "
            "\"DATA\" varchar(15), fator double precision, qtd smallint, grande bigint)");
        conn_->ExecuteImmediate(
            "insert into clientes (codigo, nome, contr_valor, ponto, valor9, data_cad, alterado, "
            "hora, sigla, obs, \"DATA\", fator, qtd, grande) values (1, 'Ana Souza', 89.90, "
            "1234.5678, 12.34, '2025-03-05', '2025-03-05 13:45:10', '08:30:00', 'AB', "
            "'observação longa', 'x', 1.5, 7, 9000000000)");
        conn_->ExecuteImmediate("insert into clientes (codigo, nome) values (2, 'Bruno')");
    }
    static void TearDownTestSuite() {
        delete conn_;
        conn_ = nullptr;
    }
    static Connection* conn_;
};
Connection* QueryTest::conn_ = nullptr;

TEST_F(QueryTest, OpensWithParameterMatchedInAnyCase) {
    Query q("q", conn_);
    q.SQL.Add("select * from clientes");
    q.SQL.Add("where codigo = :Cod");
    q.ParamByName("COD").SetAsInteger(1);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("nome").AsString(), "Ana Souza");
    EXPECT_EQ(q.FieldByName("CONTR_VALOR").AsCurrency(), Money::FromUnits(899000));
    EXPECT_EQ(q.FieldByName("PONTO").AsCurrency(), Money::FromUnits(12345678));
    EXPECT_EQ(q.FieldByName("VALOR9").AsCurrency(), Money::FromUnits(123400));
    EXPECT_EQ(q.FieldByName("DATA_CAD").AsDateTime(), DateTime::EncodeDate(2025, 3, 5));
    EXPECT_EQ(q.FieldByName("ALTERADO").AsString(), "05/03/2025 13:45:10");
    EXPECT_EQ(q.FieldByName("HORA").AsString(), "08:30:00");
    EXPECT_EQ(q.FieldByName("SIGLA").AsString(), "AB");
    EXPECT_EQ(q.FieldByName("OBS").AsString(), "observação longa");
    EXPECT_EQ(q.FieldByName("DATA").AsString(), "x");
    EXPECT_DOUBLE_EQ(q.FieldByName("FATOR").AsFloat(), 1.5);
    EXPECT_EQ(q.FieldByName("QTD").AsInteger(), 7);
    EXPECT_EQ(q.FieldByName("GRANDE").AsInt64(), 9000000000);
}
