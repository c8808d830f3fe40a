// The schema script on a fresh database: every object is there, every statement of the
// portal runs against it, and rows inserted with code 0 get their code from a generator.
#include <gtest/gtest.h>

#include <set>

#include "db/demo_database.h"
#include "platform/db/connection.h"
#include "platform/db/params.h"
#include "tests/schema/portal_statements.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::db::Binding;
using platform::db::Connection;
using platform::db::FieldType;
using platform::db::Value;

// Each test creates its own database from the schema script alone, in a new temporary directory.
// No demo rows are loaded, so tests start from empty tables and may insert freely. The file must
// exist before Open is called.
class SchemaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.File("schema.fdb");
        demo::CreateDatabaseFile(path_, PORTAL_SCHEMA_FILE);
        db_.Params.Add("Database", path_);
        db_.Params.Add("User_Name", "SYSDBA");
        db_.Open();
    }

    // System tables hold names in fixed-width blank-padded columns, so trailing blanks are cut
    // before a name is stored. "USUARIO" padded to the column width becomes "USUARIO" again. A
    // name made only of blanks becomes empty, because npos + 1 wraps to 0.
    std::set<std::string> Names(const std::string& sql) {
        std::set<std::string> names;
        for (const auto& row : db_.Execute(sql).rows) {
            std::string name = std::get<std::string>(row[0]);
            name.erase(name.find_last_not_of(' ') + 1);
            names.insert(name);
        }
        return names;
    }

    int64_t Int(const std::string& sql, const std::vector<Binding>& params = {}) {
        return std::get<int64_t>(db_.Execute(sql, params).rows.at(0).at(0));
    }

    test_support::TempDir dir_;
    std::string path_;
    Connection db_;
};

// The user tables (no system flag, no view BLR) only need to contain each listed name, so extra
// tables pass. The generators are checked the same way.
TEST_F(SchemaTest, CreatesEveryTableViewAndGenerator) {
    const auto tables = Names(
        "select rdb$relation_name from rdb$relations where rdb$system_flag = 0 and rdb$view_blr is "
        "null");
    for (const char* t : {"USUARIO", "CLIENTES", "CLIENTEJURIDICO", "CONTASR", "TIPO_TITULO",
                          "BANCO", "CONFIGURACAO", "PAG_CONV", "CIDADES", "LIBERACOES_LANC",
                          "CAIXA_DIARIO_LANC", "PAG_CONV_TRAVA", "LOGIN_FALHAS",
                          "LOGIN_ENTRADAS"})
        EXPECT_TRUE(tables.count(t)) << t;
    // The view list must equal the expected set exactly. This query has no system-flag filter, so
    // any other view fails the check.
    EXPECT_EQ(Names("select rdb$relation_name from rdb$relations where rdb$view_blr is not null"),
              std::set<std::string>{"VW_LISTACLIENTES"});
    const auto generators =
        Names("select rdb$generator_name from rdb$generators where rdb$system_flag = 0");
    for (const char* g : {"GNT_CONTASR", "GNT_CIDADES", "GNT_CLIENTES", "GNT_PAG_CONV"})
        EXPECT_TRUE(generators.count(g)) << g;
    EXPECT_EQ(Names("select rdb$character_set_name from rdb$database"),
              std::set<std::string>{"UTF8"});
}

// Exact column counts, views included. Adding a column to one of these tables or to the view in
// the schema script means updating the number here.
TEST_F(SchemaTest, ColumnCountsOfTheWideTables) {
    auto columns = [&](const char* table) {
        return Int("select count(*) from rdb$relation_fields where rdb$relation_name = ?",
                   {{Value(std::string(table)), FieldType::String}});
    };
    EXPECT_EQ(columns("CLIENTES"), 171);
    EXPECT_EQ(columns("CLIENTEJURIDICO"), 37);
    EXPECT_EQ(columns("CONTASR"), 64);
    EXPECT_EQ(columns("VW_LISTACLIENTES"), 25);
}

// Runs every statement inside one transaction and rolls it back at the end, so the inserts and
// updates leave no rows. Only whether each statement prepares and executes is checked; results are
// not.
TEST_F(SchemaTest, EveryPortalStatementRuns) {
    db_.StartTransaction();
    for (const auto& statement : PortalStatements()) {
        SCOPED_TRACE(statement.name);
        const auto parsed = platform::db::ParseSqlParams(statement.sql);
        // Every parameter is bound to a null typed as String, one binding per name that
        // ParseSqlParams found.
        std::vector<Binding> nulls(parsed.names.size(), Binding{Value(), FieldType::String});
        EXPECT_NO_THROW(db_.Execute(parsed.text, nulls));
    }
    db_.Rollback();
}

// A code of 0 or null takes the next generator value, and an explicit 500 is kept as given.
// Ordered by name, A, B, C, D get 1, 2, 500, 3, which shows that the explicit code did not advance
// the generator.
TEST_F(SchemaTest, CodeZeroOrNullTakesTheNextGeneratorValue) {
    db_.Execute("insert into clientes (codigo, nome) values (0, 'A')");
    db_.Execute("insert into clientes (codigo, nome) values (null, 'B')");
    db_.Execute("insert into clientes (codigo, nome) values (500, 'C')");  // explicit code kept
    db_.Execute("insert into clientes (codigo, nome) values (0, 'D')");
    const auto rows = db_.Execute("select codigo, nome from clientes order by nome").rows;
    ASSERT_EQ(rows.size(), 4u);
    const int64_t expected[] = {1, 2, 500, 3};
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(std::get<int64_t>(rows[i][0]), expected[i]);

    // Two pag_conv rows inserted with cod_id 0 receive 1 and 2, distinct from each other.
    for (int i = 0; i < 2; ++i)
        db_.Execute("insert into pag_conv (cod_id, cod_cab, cod_conta) values (0, 7, ?)",
                    {{Value(int64_t{i + 10}), FieldType::Integer}});
    EXPECT_EQ(Int("select max(cod_id) from pag_conv"), 2);
    EXPECT_EQ(Int("select count(distinct cod_id) from pag_conv"), 2);
}

// Customer 10 of reseller 6 has two bills paid on the same day: bill 1 settled, bill 2 with a null
// baixado. The four cash entries are: 50 in cash of type 'R' on bill 1, which counts; 30 by card
// with break 'RB' on bill 1, which counts; 999 of type 'D', excluded by type; and 999 'R' on the
// unsettled bill 2, excluded. That leaves one month row totalling 80.
TEST_F(SchemaTest, ReceiptQueryCountsOnlyReceiptEntriesOfSettledBills) {
    db_.Execute("insert into clientes (codigo, nome, cod_convenio) values (10, 'X', 6)");
    const char* bills[] = {
        "insert into contasr (cr_codigo, cr_cli, cr_filial, cr_valor, baixado, cr_datapgto) "
        "values (1, 10, 1, 100, 'S', '2025-03-10')",
        "insert into contasr (cr_codigo, cr_cli, cr_filial, cr_valor, baixado, cr_datapgto) "
        "values (2, 10, 1, 100, null, '2025-03-10')"};
    for (const char* b : bills) db_.Execute(b);
    const char* entries[] = {
        "insert into caixa_diario_lanc (codigo, codreceber, cod_cli, tipo_lanc, avista) values (1, "
        "1, 10, 'R', 50)",
        "insert into caixa_diario_lanc (codigo, codreceber, cod_cli, tipo_lanc, quebra, cartao) "
        "values (2, 1, 10, 'B', 'RB', 30)",
        "insert into caixa_diario_lanc (codigo, codreceber, cod_cli, tipo_lanc, avista) values (3, "
        "1, 10, 'D', 999)",
        "insert into caixa_diario_lanc (codigo, codreceber, cod_cli, tipo_lanc, avista) values (4, "
        "2, 10, 'R', 999)"};
    for (const char* e : entries) db_.Execute(e);
    const auto statements = PortalStatements();
    // The iterator is dereferenced directly, so the name must match the entry in PortalStatements
    // exactly.
    const auto& receipts = *std::find_if(
        statements.begin(), statements.end(),
        [](const PortalStatement& s) { return std::string(s.name) == "receipts per month"; });
    const auto parsed = platform::db::ParseSqlParams(receipts.sql);
    const Binding filial{Value(int64_t{1}), FieldType::Integer};
    const Binding revenda{Value(int64_t{6}), FieldType::Integer};
    const Binding inicio{Value(platform::db::DateTime::EncodeDate(2025, 1, 1)), FieldType::Date};
    const Binding fim{Value(platform::db::DateTime::EncodeDate(2025, 12, 31)), FieldType::Date};
    // Binding is positional, so the parsed names must come in this order to line up with params.
    ASSERT_EQ(parsed.names,
              (std::vector<std::string>{"FILIAL", "cod_revenda", "dt_ini", "dt_fim"}));
    const std::vector<Binding> params = {filial, revenda, inicio, fim};
    const auto rows = db_.Execute(parsed.text, params).rows;
    ASSERT_EQ(rows.size(), 1u);
    // The expected 80 is written as Money::FromUnits(800000), which is 10000 units per whole.
    EXPECT_EQ(platform::db::ValueToMoney(rows[0][1]), platform::db::Money::FromUnits(80 * 10000));
}

}  // namespace
