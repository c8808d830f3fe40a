// Queries against a fresh embedded database: parameters, exact decimals, nulls, dates,
// text blobs, writing back (reserved column names), calculated fields, failures, reconnect.
#include <gtest/gtest.h>

#include <string>

#include "platform/db/query.h"
#include "tests/db/temp_database.h"

using namespace platform::db;

namespace {

// M turns decimal text into an expected Money through the same text-to-money conversion the
// library applies to string values, so expectations such as M("89.90") are built the way a text
// parameter would be read rather than from a floating-point literal.
Money M(const char* text) {
    return ValueToMoney(Value(std::string(text)));
}

}  // namespace

// The whole suite shares one static connection and one database file: SetUpTestSuite builds the
// schema once, SetUp resets the rows before each test, and TearDownTestSuite frees the connection
// after the last test.
class QueryTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The connection is heap-allocated and held in a static so it outlives every fixture
        // instance; the TEST outside the fixture uses its own Connection instead.
        conn_ = new Connection();
        // CreateTempDatabase removes any earlier query.fdb in the test folder, creates the file
        // and leaves conn_ connected, so the DDL below can run at once.
        path_ = portal_test::CreateTempDatabase(*conn_, "query");
        // The quoted "DATA" columns keep a reserved upper-case name for the write-back tests,
        // semchave has no primary key, the trigger takes cod_id from gnt_pag whenever it arrives
        // null or zero, and registra inserts one log row and then returns the running count.
        const char* ddl[] = {
            "create table clientes (codigo integer not null primary key, nome varchar(80), "
            "contr_valor numeric(18,2), ponto numeric(18,4), valor9 numeric(9,2), "
            "data_cad date, alterado timestamp, hora time, sigla char(3), obs blob sub_type text, "
            "\"DATA\" varchar(15), fator double precision, qtd smallint, grande bigint, "
            "ativo boolean)",
            "create generator gnt_pag",
            "create table pag_conv (cod_id integer not null primary key, cod_cab integer, "
            "valor double precision, pagar numeric(18,4), vencimento date, \"DATA\" date)",
            "create trigger pag_conv_bi for pag_conv before insert as begin "
            "if (coalesce(new.cod_id, 0) = 0) then new.cod_id = gen_id(gnt_pag, 1); end",
            "create table semchave (a integer, b varchar(10))",
            "create table log_proc (id integer)",
            "create procedure registra returns (total integer) as begin "
            "insert into log_proc (id) values (1); select count(*) from log_proc into :total; "
            "suspend; end",
        };
        // The statements run in array order, so gnt_pag and pag_conv must come before the trigger
        // that uses both, and log_proc before registra.
        for (const char* s : ddl) conn_->ExecuteImmediate(s);
    }
    // Every test starts from the same three customers and empty other tables, whatever the
    // tests before it (in any order) changed.
    void SetUp() override {
        // Only rows are deleted, so the generator gnt_pag keeps counting across tests; the tests
        // therefore check generated keys only for being positive or for growing by one.
        for (const char* table : {"clientes", "pag_conv", "semchave", "log_proc"})
            conn_->ExecuteImmediate(std::string("delete from ") + table);
        // Customer 1 fills every column, one value per type checked by
        // ReadsEveryColumnTypeWithParameterMatchedInAnyCase; customers 2 and 3 get only code and
        // name, leaving their other columns null.
        conn_->ExecuteImmediate(
            "insert into clientes (codigo, nome, contr_valor, ponto, valor9, data_cad, alterado, "
            "hora, sigla, obs, \"DATA\", fator, qtd, grande, ativo) values (1, 'Ana Souza', 89.90, "
            "1234.5678, 12.34, '2025-03-05', '2025-03-05 13:45:10', '08:30:00', 'AB', "
            "'observação longa', 'x', 1.5, 7, 9000000000, true)");
        conn_->ExecuteImmediate("insert into clientes (codigo, nome) values (2, 'Bruno')");
        conn_->ExecuteImmediate("insert into clientes (codigo, nome) values (3, 'Célia')");
    }
    // Runs once after the last test; conn_ is reset to null after the delete so no later code sees
    // the freed pointer.
    static void TearDownTestSuite() {
        delete conn_;
        conn_ = nullptr;
    }
    // conn_ is shared by every test of the suite; each Query receives this same pointer.
    static Connection* conn_;
    static std::string path_;
};
Connection* QueryTest::conn_ = nullptr;
std::string QueryTest::path_;

// The SQL names the parameter :Cod and the test sets "COD", and field names are looked up as
// "nome" and "NOME", so both lookups ignore case.
TEST_F(QueryTest, ReadsEveryColumnTypeWithParameterMatchedInAnyCase) {
    Query q("q", conn_);
    q.SQL.Add("select * from clientes");
    q.SQL.Add("where codigo = :Cod");
    q.ParamByName("COD").SetAsInteger(1);
    q.Open();
    // ASSERT stops the test when the row is missing, because every FieldByName read below needs a
    // current record.
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("nome").AsString(), "Ana Souza");
    EXPECT_EQ(q.FieldByName("CONTR_VALOR").AsCurrency(), M("89.90"));
    // PONTO is numeric(18,4), so all four decimals of 1234.5678 must survive the read.
    EXPECT_EQ(q.FieldByName("PONTO").AsCurrency(), M("1234.5678"));
    EXPECT_EQ(q.FieldByName("VALOR9").AsCurrency(), M("12.34"));
    EXPECT_EQ(q.FieldByName("CONTR_VALOR").DataType(), FieldType::Decimal);
    EXPECT_EQ(q.FieldByName("DATA_CAD").AsDateTime(), DateTime::EncodeDate(2025, 3, 5));
    // Dates are shown as dd/mm/yyyy: the stored 2025-03-05 reads as "05/03/2025".
    EXPECT_EQ(q.FieldByName("DATA_CAD").AsString(), "05/03/2025");
    EXPECT_EQ(q.FieldByName("ALTERADO").AsString(), "05/03/2025 13:45:10");
    EXPECT_EQ(q.FieldByName("HORA").AsString(), "08:30:00");
    EXPECT_EQ(q.FieldByName("SIGLA").AsString(), "AB");  // CHAR padding trimmed
    EXPECT_EQ(q.FieldByName("OBS").AsString(), "observação longa");
    EXPECT_EQ(q.FieldByName("DATA").AsString(), "x");
    EXPECT_DOUBLE_EQ(q.FieldByName("FATOR").AsFloat(), 1.5);
    EXPECT_EQ(q.FieldByName("QTD").AsInteger(), 7);
    // 9000000000 is past the 32-bit range, so the bigint column is read through AsInt64.
    EXPECT_EQ(q.FieldByName("GRANDE").AsInt64(), 9000000000);
    EXPECT_TRUE(q.FieldByName("ATIVO").AsBoolean());
    // An unknown field name raises DbError rather than yielding a null field.
    EXPECT_THROW(q.FieldByName("NAO_EXISTE"), DbError);
}

TEST_F(QueryTest, SameParameterTwiceAndUnknownParameterRaises) {
    Query q("q", conn_);
    // :c and :C are one parameter because names match in any case, so the single value 2 binds
    // both places: codigo from 2 to 3, which gives customers 2 and 3.
    q.SQL.Add("select codigo from clientes where codigo >= :c and codigo <= :C + 1 order by 1");
    q.ParamByName("c").SetAsInteger(2);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 2);
    // Asking for a name that does not occur in the SQL raises instead of creating a parameter.
    EXPECT_THROW(q.ParamByName("other"), DbError);
}

// Each amount goes into a numeric(18,2) and a numeric(18,4) column and comes back unchanged; for
// "-0.07", ponto holds -0.0699 and the database sum is -0.1399.
TEST_F(QueryTest, ExactDecimalsRoundTripThroughParameters) {
    // The largest amount, doubled in soma, is about 2e14, which is still under the Money limit of
    // about 9.22e14 shown in value_test.
    const char* amounts[] = {"0.01", "-0.07", "99999999999999.99", "0.30"};
    // Keys start at 100, clear of the seeded customers 1 to 3.
    int id = 100;
    for (const char* a : amounts) {
        Query ins("ins", conn_);
        ins.SQL.Add("insert into clientes (codigo, contr_valor, ponto) values (:id, :v, :p)");
        ins.ParamByName("id").SetAsInteger(id);
        ins.ParamByName("v").SetAsCurrency(M(a));
        ins.ParamByName("p").SetAsCurrency(M(a) + M("0.0001"));
        ins.ExecSQL();
        // RowsAffected is unsigned, hence the 1u.
        EXPECT_EQ(ins.RowsAffected(), 1u);
        Query q("q", conn_);
        q.SQL.Add(
            "select contr_valor, ponto, contr_valor + ponto as soma from clientes where codigo = "
            ":id");
        // The key is used and then incremented, so the next amount gets a fresh row.
        q.ParamByName("id").SetAsInteger(id++);
        q.Open();
        EXPECT_EQ(q.FieldByName("CONTR_VALOR").AsCurrency(), M(a)) << a;
        EXPECT_EQ(q.FieldByName("PONTO").AsCurrency(), M(a) + M("0.0001")) << a;
        EXPECT_EQ(q.FieldByName("SOMA").AsCurrency(), M(a) + M(a) + M("0.0001")) << a;
    }
    // 0.1 + 0.2 computed by the database stays exact.
    Query sum("sum", conn_);
    // In binary floating point 0.1 + 0.2 is not exactly 0.3; casting both to numeric makes the
    // database add exact decimals, which must equal M("0.3").
    sum.SQL.Add("select cast(0.1 as numeric(18,2)) + cast(0.2 as numeric(18,2)) from rdb$database");
    sum.Open();
    EXPECT_EQ(sum.Fields(0).AsCurrency(), M("0.3"));
}

TEST_F(QueryTest, NullParametersAndNullValues) {
    Query ins("ins", conn_);
    ins.SQL.Add(
        "insert into clientes (codigo, nome, contr_valor, data_cad) values (:id, :n, :v, :d)");
    ins.ParamByName("id").SetAsInteger(200);
    // Clear makes :n explicitly null.
    ins.ParamByName("n").Clear();
    ins.ExecSQL();  // :v and :d never set: null as well
    Query q("q", conn_);
    q.SQL.Add("select * from clientes where codigo = 200");
    q.Open();
    EXPECT_TRUE(q.FieldByName("NOME").IsNull());
    // A null reads as an empty string, zero Money, kZeroDate and 0, the same rules
    // ValueConversion.NullReadsAsZeroEmptyAndZeroDate checks without a database.
    EXPECT_EQ(q.FieldByName("NOME").AsString(), "");
    EXPECT_TRUE(q.FieldByName("CONTR_VALOR").IsNull());
    EXPECT_EQ(q.FieldByName("CONTR_VALOR").AsCurrency(), Money());
    EXPECT_EQ(q.FieldByName("DATA_CAD").AsDateTime(), kZeroDate);
    EXPECT_EQ(q.FieldByName("QTD").AsInteger(), 0);
    // The display text of a null date is empty rather than the text of the zero date.
    EXPECT_EQ(q.FieldByName("DATA_CAD").DisplayText(), "");
}

TEST_F(QueryTest, DatesTimestampsAndBrazilianDateText) {
    Query ins("ins", conn_);
    ins.SQL.Add(
        "insert into clientes (codigo, data_cad, alterado, hora) values (300, :d, :ts, :h)");
    // A date column keeps only the day, so the 23:59 passed here reads back as plain 29 February
    // 2024, a leap day.
    ins.ParamByName("d").SetAsDate(DateTime::EncodeDateTime(2024, 2, 29, 23, 59, 0));
    ins.ParamByName("ts").SetAsDateTime(DateTime::EncodeDateTime(2024, 12, 31, 7, 8, 9));
    // Only the time of day in this value reaches the time column.
    ins.ParamByName("h").SetAsTime(DateTime::EncodeDateTime(1899, 12, 30, 18, 0, 1));
    ins.ExecSQL();
    Query q("q", conn_);
    // Both bounds are the same day, one given as dd/mm/yyyy text and one as a Date; row 300 is the
    // only row on that day, because the seeded dates are 2025-03-05 or null.
    q.SQL.Add("select data_cad, alterado, hora from clientes where data_cad between :a and :b");
    q.ParamByName("a").SetAsString("29/02/2024");  // text is read as dd/mm/yyyy
    q.ParamByName("b").SetAsDate(DateTime::EncodeDate(2024, 2, 29));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("DATA_CAD").AsDateTime(), DateTime::EncodeDate(2024, 2, 29));
    EXPECT_EQ(q.FieldByName("ALTERADO").AsString(), "31/12/2024 07:08:09");
    EXPECT_EQ(q.FieldByName("HORA").AsString(), "18:00:01");
    Query today("today", conn_);
    today.SQL.Add("select current_date from rdb$database");
    today.Open();
    EXPECT_EQ(today.FieldByName("CURRENT_DATE").AsDateTime(), DateTime::Today());
}

TEST_F(QueryTest, TextBlobsLongerThanASegment) {
    std::string big;
    // 9000 copies of a 7-byte UTF-8 word make 63000 bytes of multi-byte text, which must come back
    // byte for byte.
    for (int i = 0; i < 9000; ++i) big += "ação ";
    Query ins("ins", conn_);
    ins.SQL.Add("insert into clientes (codigo, obs) values (400, :obs)");
    ins.ParamByName("obs").SetAsString(big);
    ins.ExecSQL();
    Query q("q", conn_);
    q.SQL.Add("select obs from clientes where codigo = 400");
    q.Open();
    // A text blob column is exposed as a Memo field.
    EXPECT_EQ(q.FieldByName("OBS").DataType(), FieldType::Memo);
    EXPECT_EQ(q.FieldByName("OBS").AsString(), big);
}

TEST_F(QueryTest, AppendAndPostInsertsWithReservedColumnNameAndGeneratedKey) {
    // The declared fields fix names, types and the key before Open; COD_ID is never set, so the
    // trigger fills it and Post must read the generated value back into the field.
    Query q("qPaga_Conv", conn_);
    q.AddField("COD_ID", FieldType::Integer).Key();
    q.AddField("COD_CAB", FieldType::Integer);
    q.AddField("VALOR", FieldType::Float);
    q.AddField("PAGAR", FieldType::Decimal, 0, 4);
    q.AddField("VENCIMENTO", FieldType::Date);
    q.AddField("DATA", FieldType::Date);
    // where 1=2 opens an empty result that still carries every column, so rows can be appended to
    // it.
    q.SQL.Add("select * from pag_conv  where 1=2");
    q.Open();
    EXPECT_TRUE(q.IsEmpty());
    for (int i = 1; i <= 2; ++i) {
        q.Append();
        q.FieldByName("COD_CAB").SetAsInteger(7);
        // VALOR is 100 for the first row and 50 for the second.
        q.FieldByName("VALOR").SetAsFloat(100.0 / i);
        q.FieldByName("PAGAR").SetAsCurrency(M("33.3333"));
        q.FieldByName("VENCIMENTO").SetAsDateTime(DateTime::EncodeDate(2025, 1, 10));
        q.FieldByName("DATA").SetAsDateTime(DateTime::EncodeDate(2025, 1, 11));
        q.Post();
        EXPECT_GT(q.FieldByName("COD_ID").AsInteger(), 0);  // filled by the trigger
    }
    EXPECT_EQ(q.RecordCount(), 2);
    Query check("check", conn_);
    check.SQL.Add("select count(*), sum(pagar), max(\"DATA\") from pag_conv where cod_cab = 7");
    check.Open();
    EXPECT_EQ(check.Fields(0).AsInteger(), 2);
    // Two rows of 33.3333 sum to 66.6666 exactly in the numeric(18,4) column, and max("DATA")
    // confirms the reserved column was written.
    EXPECT_EQ(check.Fields(1).AsCurrency(), M("66.6666"));
    EXPECT_EQ(check.Fields(2).AsDateTime(), DateTime::EncodeDate(2025, 1, 11));
}

TEST_F(QueryTest, EditPostUpdatesChangedColumnsByPrimaryKeyAndDeleteRemoves) {
    Query q("qCadCli", conn_);
    q.SQL.Add("select  * from clientes where codigo = :cod");
    q.ParamByName("cod").SetAsInteger(2);
    q.Open();
    q.Edit();
    EXPECT_EQ(q.State(), DatasetState::Edit);
    q.FieldByName("NOME").SetAsString("Bruno Lima");
    q.FieldByName("DATA").SetAsString("reservada");
    // Text is read with a dot between thousands and a comma before decimals, so "1.234,56" becomes
    // 1234.56.
    q.FieldByName("CONTR_VALOR").SetAsString("1.234,56");
    q.Post();
    EXPECT_EQ(q.State(), DatasetState::Browse);
    EXPECT_EQ(q.FieldByName("NOME").AsString(), "Bruno Lima");

    // A separate query reads the committed row, so the check does not rely on the edited dataset's
    // own buffer.
    Query check("check", conn_);
    check.SQL.Add("select nome, \"DATA\", contr_valor from clientes where codigo = 2");
    check.Open();
    EXPECT_EQ(check.FieldByName("NOME").AsString(), "Bruno Lima");
    EXPECT_EQ(check.FieldByName("DATA").AsString(), "reservada");
    EXPECT_EQ(check.FieldByName("CONTR_VALOR").AsCurrency(), M("1234.56"));

    // Delete removes the only row, leaving q empty; Close and Open on check re-run its select to
    // confirm the row is gone from the table.
    q.Delete();
    EXPECT_TRUE(q.IsEmpty());
    check.Close();
    check.Open();
    EXPECT_TRUE(check.IsEmpty());
}

TEST_F(QueryTest, PostOfARowGoneFromTheTableFailsAndKeepsTheEdit) {
    conn_->ExecuteImmediate("insert into clientes (codigo, nome) values (500, 'Temp')");
    Query q("q", conn_);
    q.SQL.Add("select codigo, nome from clientes where codigo = 500");
    q.Open();
    // The row is deleted behind the open dataset, so the update sent by Post affects no rows and
    // the error reports the expected count of one.
    conn_->ExecuteImmediate("delete from clientes where codigo = 500");
    q.Edit();
    q.FieldByName("NOME").SetAsString("Outro");
    try {
        q.Post();
        FAIL() << "Post should fail";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("instead of [1]"), std::string::npos) << e.what();
    }
    // A failed Post keeps the dataset in Edit, so the change is not lost; Cancel then restores the
    // value read at Open.
    EXPECT_EQ(q.State(), DatasetState::Edit);
    q.Cancel();
    EXPECT_EQ(q.FieldByName("NOME").AsString(), "Temp");
}

TEST_F(QueryTest, ReadOnlyAndCalculatedFieldsAreNotWritten) {
    Query q("q", conn_);
    q.AddField("CODIGO", FieldType::Integer).Key();
    q.AddField("NOME", FieldType::String, 80);
    // Dobro is filled only by OnCalcFields; TOTAL is an expression column marked ReadOnly.
    q.AddField("Dobro", FieldType::Money).Calculated();
    q.AddField("TOTAL", FieldType::Decimal, 0, 2).ReadOnly();
    q.SQL.Add(
        "select c.codigo, c.nome, c.contr_valor * 2 as total from clientes c where codigo = 1");
    q.OnCalcFields = [](Dataset& d) {
        d.FieldByName("Dobro").SetAsCurrency(d.FieldByName("TOTAL").AsCurrency());
    };
    q.Open();
    // contr_valor 89.90 doubled gives TOTAL 179.80, which OnCalcFields copies into Dobro.
    EXPECT_EQ(q.FieldByName("Dobro").AsCurrency(), M("179.80"));
    q.Edit();
    // A ReadOnly field refuses writes even in Edit state.
    EXPECT_THROW(q.FieldByName("TOTAL").SetAsInteger(1), DbError);
    q.FieldByName("NOME").SetAsString("Ana S.");
    q.Post();
    // After Post the calculated value is still there, although the table has no column for it.
    EXPECT_EQ(q.FieldByName("Dobro").AsCurrency(), M("179.80"));
    // Post returns the dataset to Browse, so field writes are refused again.
    EXPECT_THROW(q.FieldByName("NOME").SetAsString("x"), DbError);  // not in edit mode
}

TEST_F(QueryTest, CalculatedFieldsComputedForEveryRowAndEmptyWhenUnset) {
    Query q("qryContas", conn_);
    // Declared fields limit the dataset to these four, although select * returns every column, as
    // FieldCount confirms below.
    q.AddField("ValorAtual", FieldType::Money).Calculated().DisplayFormat("#,##0.00");
    q.AddField("JurosCalculado", FieldType::Money).Calculated();
    q.AddField("CODIGO", FieldType::Integer).Key();
    q.AddField("CONTR_VALOR", FieldType::Decimal, 0, 2);
    q.SQL.Add("select * from clientes where codigo in (1, 3) order by codigo");
    int calls = 0;
    q.OnCalcFields = [&](Dataset& d) {
        ++calls;
        Money v = d.FieldByName("CONTR_VALOR").AsCurrency();
        d.FieldByName("ValorAtual").SetAsCurrency(v * 1.1);
        // Units() > 0 picks the rows with a positive amount: customer 1 gets 1.5, while customer
        // 3, whose null amount reads as zero, gets nothing.
        if (v.Units() > 0) d.FieldByName("JurosCalculado").SetAsCurrency(M("1.5"));
    };
    q.Open();
    // OnCalcFields ran once for each of the two rows during Open.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(q.FieldCount(), 4u);
    // 89.90 * 1.1 = 98.89, shown through the "#,##0.00" format with a comma as "98,89".
    EXPECT_EQ(q.FieldByName("ValorAtual").AsCurrency(), M("98.89"));
    EXPECT_EQ(q.FieldByName("ValorAtual").DisplayText(), "98,89");
    EXPECT_EQ(q.FieldByName("JurosCalculado").AsCurrency(), M("1.5"));
    q.Next();
    EXPECT_EQ(q.FieldByName("CODIGO").AsInteger(), 3);
    // A calculated field that OnCalcFields never set stays null; ValorAtual was set to zero (0 *
    // 1.1), so it is not null.
    EXPECT_TRUE(q.FieldByName("JurosCalculado").IsNull());
    EXPECT_FALSE(q.FieldByName("ValorAtual").IsNull());
}

// A failed Open raises DbError carrying the server's own text, including the table name in upper
// case, and leaves the query inactive.
TEST_F(QueryTest, FailingStatementLeavesTheQueryClosedWithFirebirdsMessage) {
    Query q("q", conn_);
    q.SQL.Add("select * from tabela_que_nao_existe");
    try {
        q.Open();
        FAIL() << "Open should fail";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("Table unknown"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("TABELA_QUE_NAO_EXISTE"), std::string::npos);
    }
    EXPECT_FALSE(q.Active());

    // A declared field the statement does not return fails the open too.
    Query p("qryContas", conn_);
    p.AddField("CODIGO", FieldType::Integer);
    p.AddField("CR_VALOR", FieldType::Decimal, 0, 2);
    p.SQL.Add("select codigo from clientes");
    EXPECT_THROW(p.Open(), DbError);
    EXPECT_FALSE(p.Active());

    // An error raised by OnCalcFields also leaves it closed.
    Query c("c", conn_);
    c.AddField("CODIGO", FieldType::Integer);
    c.AddField("X", FieldType::Money).Calculated();
    c.SQL.Add("select codigo from clientes");
    // An exception thrown from OnCalcFields during Open propagates to the caller.
    c.OnCalcFields = [](Dataset&) { throw DbError("calc failed"); };
    EXPECT_THROW(c.Open(), DbError);
    EXPECT_FALSE(c.Active());

    Query w("w", conn_);
    // Key 1 belongs to a seeded customer, so the insert breaks the primary key.
    w.SQL.Add("insert into clientes (codigo) values (1)");  // duplicate key
    try {
        w.ExecSQL();
        FAIL() << "ExecSQL should fail";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("PRIMARY"), std::string::npos) << e.what();
    }
    Query u("u", conn_);
    u.SQL.Add("update clientes set nome = 'x' where codigo = 1");
    // The check below proves the update never ran.
    EXPECT_THROW(u.Open(), DbError);  // no result set: refused before it runs
    Query check("check", conn_);
    check.SQL.Add("select nome from clientes where codigo = 1");
    check.Open();
    EXPECT_NE(check.FieldByName("NOME").AsString(), "x");
}

TEST_F(QueryTest, NavigationLocateAndBookmarks) {
    Query q("q", conn_);
    q.SQL.Add("select codigo, nome from clientes where codigo in (1, 3) order by codigo");
    q.Open();
    // Right after Open the first record is current, so Bof is already true while Eof is false.
    EXPECT_TRUE(q.Bof());
    EXPECT_FALSE(q.Eof());
    EXPECT_EQ(q.RecNo(), 1);
    std::vector<int> seen;
    for (q.First(); !q.Eof(); q.Next()) seen.push_back(q.FieldByName("CODIGO").AsInteger());
    EXPECT_EQ(seen, (std::vector<int>{1, 3}));
    // Next past the last row sets Eof and leaves RecNo on the last row, 2.
    EXPECT_EQ(q.RecNo(), 2);
    q.Prior();
    EXPECT_EQ(q.FieldByName("CODIGO").AsInteger(), 1);
    q.Prior();
    // A Prior from the first row sets Bof.
    EXPECT_TRUE(q.Bof());
    // The default Locate is exact and case-sensitive, so "célia" does not match "Célia".
    EXPECT_TRUE(q.Locate("NOME", Value(std::string("célia"))) == false);
    EXPECT_TRUE(q.Locate("nome", Value(std::string("Cél")),
                         {.case_insensitive = true, .partial_key = true}));
    EXPECT_EQ(q.FieldByName("CODIGO").AsInteger(), 3);
    Dataset::Bookmark third = q.GetBookmark();
    EXPECT_TRUE(q.Locate("CODIGO", Value(int64_t{1})));
    // A failed Locate leaves the current record where it was, on customer 1, as the next line
    // checks.
    EXPECT_FALSE(q.Locate("CODIGO", Value(int64_t{99})));
    EXPECT_EQ(q.FieldByName("CODIGO").AsInteger(), 1);
    EXPECT_TRUE(q.GotoBookmark(third));
    EXPECT_EQ(q.FieldByName("CODIGO").AsInteger(), 3);
}

TEST_F(QueryTest, ObserversHearOpenScrollPostAndClose) {
    Query q("q", conn_);
    q.SQL.Add("select codigo, nome from clientes where codigo in (1, 3) order by codigo");
    std::vector<DatasetEvent> events;
    // The returned id is what RemoveObserver takes; after removal the final Open adds no event.
    int id = q.AddObserver([&](Dataset&, DatasetEvent e) { events.push_back(e); });
    q.Open();
    q.Next();
    q.Edit();
    q.FieldByName("NOME").SetAsString("Célia Ramos");
    q.Post();
    q.DisableControls();
    q.First();
    q.Next();
    q.EnableControls();
    q.Close();
    q.RemoveObserver(id);
    q.Open();
    // Each call maps to one event in order: Open, Next, Edit, Post. While controls are disabled,
    // First and Next add nothing, and EnableControls sends one Opened; the field write itself adds
    // no event.
    EXPECT_EQ(events, (std::vector<DatasetEvent>{
                          DatasetEvent::Opened, DatasetEvent::Scrolled, DatasetEvent::StateChanged,
                          DatasetEvent::DataChanged, DatasetEvent::Opened, DatasetEvent::Closed}));
}

TEST_F(QueryTest, ReplacingTheTextClosesTheQuery) {
    // Rows of its own: other tests of the suite rename the shared ones.
    conn_->ExecuteImmediate("insert into clientes (codigo, nome) values (501, 'Rosa Prado')");
    Query q("q", conn_);
    q.SQL.Add("select codigo from clientes");
    q.Open();
    // Changing the SQL text closes an active query.
    q.SQL.Clear();
    EXPECT_FALSE(q.Active());
    // The new text's :nome is parsed when added, so ParamByName finds it.
    q.SQL.Add("select count(*) as n from clientes where nome = :nome");
    q.ParamByName("nome").SetAsString("Rosa Prado");
    q.Open();
    EXPECT_EQ(q.FieldByName("N").AsInteger(), 1);
    // Refresh re-runs the statement and gives the same count.
    q.Refresh();
    EXPECT_EQ(q.FieldByName("N").AsInteger(), 1);
}

TEST_F(QueryTest, FieldOfAQueryWithoutDeclaredFieldsStaysUsableAcrossClose) {
    conn_->ExecuteImmediate("insert into clientes (codigo, nome) values (502, 'Íris')");
    Query q("qryAux", conn_);
    q.SQL.Add("select nome from clientes where codigo = :c");
    q.ParamByName("c").SetAsInteger(1);
    q.Open();
    // Without declared fields, the fields come from the result columns; this reference is kept
    // across Close and Open.
    Field& nome = q.FieldByName("NOME");
    q.Close();
    EXPECT_TRUE(nome.IsNull());  // closed: reads null, never a dangling field
    q.ParamByName("c").SetAsInteger(502);
    q.Open();
    // Reopening with the same SQL reuses the very same Field object.
    EXPECT_EQ(&q.FieldByName("NOME"), &nome);
    EXPECT_EQ(nome.AsString(), "Íris");
    q.SQL.Clear();
    // New SQL with other columns rebuilds the fields, now two.
    q.SQL.Add("select codigo, nome from clientes where codigo = 502");
    q.Open();
    EXPECT_EQ(q.FieldCount(), 2u);
    EXPECT_EQ(q.FieldByName("CODIGO").AsInteger(), 502);
}

TEST_F(QueryTest, TableWithoutKeyCannotBeUpdatedButCanBeInserted) {
    Query q("q", conn_);
    q.SQL.Add("select * from semchave");
    q.Open();
    q.Append();
    q.FieldByName("A").SetAsInteger(1);
    // An insert needs no key, so appending to the keyless table works.
    q.Post();
    q.Edit();
    q.FieldByName("B").SetAsString("x");
    // With no primary key there is no way to name the row to update, so Post refuses.
    EXPECT_THROW(q.Post(), DbError);
    // Cancel takes the dataset out of Edit after the refused Post.
    q.Cancel();
}

TEST_F(QueryTest, SelectWithGeneratorRunsAndExplicitTransactionRollsBack) {
    Query g("g", conn_);
    g.SQL.Add("select gen_id(gnt_pag, 1) from rdb$database");
    g.Open();
    int64_t first = g.Fields(0).AsInt64();
    g.Close();
    g.Open();
    // Each Open runs the select again, so the generator moves by one between the two opens.
    EXPECT_EQ(g.Fields(0).AsInt64(), first + 1);

    conn_->StartTransaction();
    // Execute binds positional ? markers in the order of the Binding list.
    conn_->Execute("insert into clientes (codigo, nome) values (?, ?)",
                   {Binding{int64_t{600}}, Binding{std::string("Rollback")}});
    // The insert is visible inside the transaction before Rollback.
    EXPECT_EQ(conn_->Execute("select count(*) from clientes where codigo = 600").rows[0][0],
              Value(int64_t{1}));
    conn_->Rollback();
    EXPECT_EQ(conn_->Execute("select count(*) from clientes where codigo = 600").rows[0][0],
              Value(int64_t{0}));
}

TEST_F(QueryTest, SelectFromAProcedureThatWritesRunsInAWriteTransaction) {
    Query q("q", conn_);
    q.SQL.Add("select total from registra");
    q.Open();
    EXPECT_EQ(q.FieldByName("TOTAL").AsInteger(), 1);
    q.Close();
    q.Open();
    // The second run sees two log rows, so the insert made by the first run was committed.
    EXPECT_EQ(q.FieldByName("TOTAL").AsInteger(), 2);  // the first call was committed
}

TEST_F(QueryTest, MemoWrittenByPostAndStaleBookmarkAfterDelete) {
    std::string text(40000, 'x');
    text += "fim ç";
    Query q("q", conn_);
    // SetUp leaves no row with codigo >= 800, so the query opens empty.
    q.SQL.Add("select codigo, obs from clientes where codigo >= 800");
    q.Open();
    q.Append();
    q.FieldByName("CODIGO").SetAsInteger(800);
    // 40005 bytes of text, written to the blob column by the insert of Post.
    q.FieldByName("OBS").SetAsString(text);
    q.Post();
    q.Append();
    q.FieldByName("CODIGO").SetAsInteger(801);
    q.Post();
    q.Edit();
    q.FieldByName("OBS").SetAsString("curta");
    q.Post();
    // The bookmark is taken on row 801, which is deleted next, so it can no longer be reached.
    Dataset::Bookmark gone = q.GetBookmark();
    q.Delete();
    EXPECT_FALSE(q.GotoBookmark(gone));
    // Only row 800 is left in the dataset.
    EXPECT_EQ(q.RecordCount(), 1);
    q.Close();
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    // After reopening, the long memo of row 800 reads back whole.
    EXPECT_EQ(q.FieldByName("OBS").AsString(), text);
}

TEST_F(QueryTest, ReconnectKeepsWorkingAndCommittedDataStays) {
    // Execute prepares and caches statements, so the cache is non-empty here.
    conn_->Execute("insert into clientes (codigo, nome) values (700, 'Persistente')");
    EXPECT_GT(conn_->CachedStatements(), 0u);
    conn_->Open();  // reopening an open connection reconnects
    EXPECT_TRUE(conn_->Connected());
    // The reconnect drops every cached statement.
    EXPECT_EQ(conn_->CachedStatements(), 0u);
    conn_->Close();
    EXPECT_FALSE(conn_->Connected());
    Query q("q", conn_);
    q.SQL.Add("select nome from clientes where codigo = 700");
    // On a closed connection Open raises and the query stays inactive.
    EXPECT_THROW(q.Open(), DbError);
    EXPECT_FALSE(q.Active());
    conn_->Open();
    q.Open();
    // The row inserted before the reconnect is still there, so Execute outside an explicit
    // transaction committed it.
    EXPECT_EQ(q.FieldByName("NOME").AsString(), "Persistente");
}

TEST(ConnectionTest, OpeningAMissingFileRaisesFirebirdsMessage) {
    Connection c;
    c.Params.Add("DriverID", "FB");
    c.Params.Add("Database", portal_test::TestTempDir() + "/nao-existe.fdb");
    c.Params.Add("User_name", "SYSDBA");
    c.Params.Add("Password", "x");
    c.Params.Add("Protocol", "TCPIP");
    c.Params.Add("Server", "");
    c.Params.Add("Port", "3050");
    // With an empty Server the connection string is the bare file path.
    EXPECT_EQ(c.ConnectionString(), portal_test::TestTempDir() + "/nao-existe.fdb");
    try {
        c.Open();
        FAIL() << "Open should fail";
    } catch (const DbError& e) {
        // The error names the missing file, and the connection stays disconnected.
        EXPECT_NE(std::string(e.what()).find("nao-existe.fdb"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(c.Connected());
    // The later entry with the key in lower case changes the server, and the string becomes
    // host/port:path.
    c.Params.Add("server", "db.example");
    EXPECT_EQ(c.ConnectionString(),
              "db.example/3050:" + portal_test::TestTempDir() + "/nao-existe.fdb");
}
