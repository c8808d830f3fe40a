// portal-demo-db's loader: a complete, repeatable database with the promised cases.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/helpers.h"
#include "db/demo_database.h"
#include "platform/db/connection.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::db::Binding;
using platform::db::Connection;
using platform::db::DateTime;
using platform::db::FieldType;
using platform::db::Value;

// Fixes the customer count and the loader's `today`, so every run gets the same inputs. The day
// written as a literal in PaidAndUnpaidFeesAndReceiptsForEveryReseller must stay equal to the date
// encoded here.
demo::CreateOptions Options(const std::string& path) {
    demo::CreateOptions o;
    o.database = path;
    o.schema_file = PORTAL_SCHEMA_FILE;
    o.data.customers = 40;
    o.data.today = DateTime::EncodeDate(2025, 6, 18);
    return o;
}

// Builds the demo database once for the whole suite and shares that one file. Each test only opens
// its own connection to it, so tests must leave its contents as they found them.
class DemoDatabaseTest : public ::testing::Test {
  protected:
    // Runs once before the first test. result_ keeps the summary the load reported, and the tests
    // compare it with what the file really holds.
    static void SetUpTestSuite() {
        dir_ = new test_support::TempDir();
        result_ = new demo::CreateResult(demo::CreateDemoDatabase(Options(dir_->File("demo.fdb"))));
    }
    // The result is freed first; the directory that holds the database file is freed last.
    static void TearDownTestSuite() {
        delete result_;
        delete dir_;
    }
    void SetUp() override {
        db_.Params.Add("Database", dir_->File("demo.fdb"));
        db_.Params.Add("User_Name", "SYSDBA");
        db_.Open();
    }

    std::vector<std::vector<Value>> Rows(const std::string& sql,
                                         const std::vector<Binding>& p = {}) {
        return db_.Execute(sql, p).rows;
    }
    // Reads the first column of the first row as an integer. at() throws when the query returns no
    // row, and std::get throws when the value is not an int64_t, for example a null.
    int64_t Int(const std::string& sql, const std::vector<Binding>& p = {}) {
        return std::get<int64_t>(Rows(sql, p).at(0).at(0));
    }
    static Binding IntParam(int64_t v) { return {Value(v), FieldType::Integer}; }
    static Binding TextParam(std::string v) { return {Value(std::move(v)), FieldType::String}; }

    static test_support::TempDir* dir_;
    static demo::CreateResult* result_;
    Connection db_;
};
test_support::TempDir* DemoDatabaseTest::dir_ = nullptr;
demo::CreateResult* DemoDatabaseTest::result_ = nullptr;

// Each table listed in the loader's summary must hold exactly the number of rows the summary
// reports for it.
TEST_F(DemoDatabaseTest, TablesHoldWhatTheModelEmitted) {
    for (const auto& [table, count] : result_->summary.counts) {
        SCOPED_TRACE(table);
        EXPECT_EQ(Int("select count(*) from " + table), count);
    }
    // The file is in place and no temporary file was left beside it.
    int files = 0;
    // Counts every entry in the directory. The database file alone gives 1, and any file left
    // beside it raises the count.
    for (const auto& entry : std::filesystem::directory_iterator(dir_->Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// A second load into another directory must report the same checksum and counts. The bills table
// must also agree when it is read back from both files.
TEST_F(DemoDatabaseTest, SecondRunGivesTheSameDatabase) {
    test_support::TempDir other;
    const auto again = demo::CreateDemoDatabase(Options(other.File("demo.fdb")));
    EXPECT_EQ(again.summary.checksum, result_->summary.checksum);
    EXPECT_EQ(again.summary.counts, result_->summary.counts);

    Connection second;
    second.Params.Add("Database", other.File("demo.fdb"));
    second.Open();
    // sum(cr_cli * cr_codigo) ties each bill to its customer. Bills 1 and 2 of customers 2 and 3
    // give 1*2 + 2*3 = 8, while the same bills swapped give 1*3 + 2*2 = 7, even though the count
    // and the plain sums stay equal.
    const char* fingerprint =
        "select count(*), sum(cr_valor), sum(coalesce(cr_abatimento, 0)), sum(cr_cli * cr_codigo), "
        "min(cr_datavenc), max(cr_datapgto) from contasr";
    EXPECT_EQ(db_.Execute(fingerprint).rows, second.Execute(fingerprint).rows);
}

TEST_F(DemoDatabaseTest, RefusesToOverwriteAnExistingFile) {
    const auto before = std::filesystem::file_size(dir_->File("demo.fdb"));
    // Closes this test's connection so the file is not held open while the loader is pointed at
    // it. The load must throw, and an unchanged size shows the existing file was not written.
    db_.Close();
    EXPECT_THROW(demo::CreateDemoDatabase(Options(dir_->File("demo.fdb"))), std::runtime_error);
    EXPECT_EQ(std::filesystem::file_size(dir_->File("demo.fdb")), before);
}

// Tries two failing schemas: a file that does not exist, and one whose first statement is valid
// while its second does not parse, so the failure comes partway through the script.
TEST_F(DemoDatabaseTest, AFailedRunLeavesNothingBehind) {
    test_support::TempDir other;
    test_support::WriteFile(other.File("broken.sql"),
                            "create table x (a integer);\ncreate tabel y;\n");
    for (const std::string& schema : {other.File("missing.sql"), other.File("broken.sql")}) {
        SCOPED_TRACE(schema);
        auto options = Options(other.File("demo.fdb"));
        options.schema_file = schema;
        EXPECT_THROW(demo::CreateDemoDatabase(options), std::runtime_error);
        // After each failure only .sql files may remain, which here means only broken.sql; a
        // database or any other file left behind fails the check.
        for (const auto& entry : std::filesystem::directory_iterator(other.Path()))
            EXPECT_EQ(entry.path().extension(), ".sql") << entry.path();
    }
}

// Uses the sign-in lookup. Resellers 6 and 8 must find exactly one customer row by their
// clientejuridico CNPJ with their own code as cod_convenio, and reseller 7 must find none.
TEST_F(DemoDatabaseTest, ResellerOwnCustomerRowAsTheSignInLooksItUp) {
    const char* sql =
        "select codigo, nome, razao_social, cpf, cod_cidade from clientes where cpf = ? and "
        "cod_convenio = ?";
    for (int revenda : {6, 7, 8}) {
        SCOPED_TRACE(revenda);
        const auto cnpj =
            Rows("select cnpj from clientejuridico where codigo = ?", {IntParam(revenda)});
        ASSERT_EQ(cnpj.size(), 1u);
        const auto own = Rows(sql, {{cnpj[0][0], FieldType::String}, IntParam(revenda)});
        EXPECT_EQ(own.size(), revenda == 7 ? 0u : 1u);
    }
}

// Each demo user goes through the sign-in query. Users marked inactive must be filtered out. Each
// active user needs exactly one row whose stored password equals CodificarSenha of the documented
// plain password, and whose first-access flag is 'S' exactly when trocar_senha is set.
TEST_F(DemoDatabaseTest, UsersSignInWithTheDocumentedPasswords) {
    const char* sql =
        "select CODIGO, NOME, SENHA, COD_ATENDENTE , COD_REVENDA, TROCAR_PRIM_ACESSO from usuario "
        "where coalesce(inativo,'N')<>'S' and nome = ?";
    for (const auto& user : demo::DemoUsers()) {
        SCOPED_TRACE(user.nome);
        const auto rows = Rows(sql, {TextParam(user.nome)});
        if (user.inativo) {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(std::get<std::string>(rows[0][2]), CodificarSenha(user.senha, "TEVRUL"));
        EXPECT_EQ(std::get<std::string>(rows[0][5]), user.trocar_senha ? "S" : "N");
    }
}

// For each reseller, the fee bills (cod_tipo_titulo 3) of its customers must include: at least one
// settled bill, one unsettled bill due on or before the loader's today, and one due after it.
// There must also be a cash entry on its bills that the receipts query counts, meaning tipo_lanc
// 'R' or quebra 'RB'.
TEST_F(DemoDatabaseTest, PaidAndUnpaidFeesAndReceiptsForEveryReseller) {
    for (int revenda : {6, 7, 8}) {
        SCOPED_TRACE(revenda);
        const std::string of_reseller =
            " from contasr r join clientes c on c.codigo = r.cr_cli where c.cod_convenio = ? and "
            "r.cod_tipo_titulo = 3";
        EXPECT_GT(
            Int("select count(*)" + of_reseller + " and r.baixado = 'S'", {IntParam(revenda)}), 0);
        // A null baixado counts as unsettled through coalesce.
        EXPECT_GT(Int("select count(*)" + of_reseller +
                          " and coalesce(r.baixado,'N') = 'N' and r.cr_datavenc <= '2025-06-18'",
                      {IntParam(revenda)}),
                  0);
        EXPECT_GT(Int("select count(*)" + of_reseller + " and r.cr_datavenc > '2025-06-18'",
                      {IntParam(revenda)}),
                  0);
        EXPECT_GT(
            Int("select count(*) from caixa_diario_lanc a join contasr r on r.cr_codigo = "
                "a.codreceber join clientes c on c.codigo = r.cr_cli where c.cod_convenio = ? "
                "and (a.tipo_lanc = 'R' or a.quebra = 'RB')",
                {IntParam(revenda)}),
            0);
    }
}

// gen_id(g, 0) reads a generator without moving it. Each generator must equal the highest loaded
// code, so the next value it hands out is one past that code and cannot collide with a loaded row.
TEST_F(DemoDatabaseTest, GeneratorsContinueAfterTheLoadedCodes) {
    struct Case {
        const char* generator;
        const char* max_code;
    };
    for (const Case& c : {Case{"GNT_CLIENTES", "select max(codigo) from clientes"},
                          Case{"GNT_CONTASR", "select max(cr_codigo) from contasr"},
                          Case{"GNT_CIDADES", "select max(codigo) from cidades"},
                          Case{"GNT_PAG_CONV", "select max(cod_id) from pag_conv"}}) {
        SCOPED_TRACE(c.generator);
        EXPECT_EQ(Int(std::string("select gen_id(") + c.generator + ", 0) from rdb$database"),
                  Int(c.max_code));
    }
    // The next batch code is max(cod_cab) + 1, so 4 means the loaded payment rows end at batch 3.
    EXPECT_EQ(Int("select coalesce(max(p.cod_cab),0) + 1 from pag_conv p"), 4);
}

// Once the load is over, the monitoring table must show forced writes on (1) and the page cache at
// demo::kPageBuffers.
TEST_F(DemoDatabaseTest, ForcedWritesBackOnAndALargerPageCache) {
    EXPECT_EQ(Int("select mon$forced_writes from mon$database"), 1);
    EXPECT_EQ(Int("select mon$page_buffers from mon$database"), demo::kPageBuffers);
}

}  // namespace
