// One round trip through a real Firebird server over TCP, started by
// scripts/firebird-server.sh (test.sh exports where it is). In CI the server must be there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/db/query.h"

using namespace platform::db;

namespace {
// An unset variable reads as empty, so callers test emptiness for both unset and empty values.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
}  // namespace

TEST(FirebirdServer, CreatesWritesReadsAndReconnectsOverTcp) {
    std::string host = Env("PORTAL_FB_SERVER_HOST"), password = Env("PORTAL_FB_SERVER_PASSWORD"),
                dir = Env("PORTAL_FB_SERVER_DIR");
    // All three settings are needed; when CI is "true", missing settings fail the test instead of
    // skipping it.
    if (host.empty() || password.empty() || dir.empty()) {
        if (Env("CI") == "true")
            FAIL()
                << "PORTAL_FB_SERVER_HOST/PASSWORD/DIR are not set: run the tests through test.sh";
        GTEST_SKIP() << "no Firebird server (run scripts/firebird-server.sh start or test.sh)";
    }
    Connection conn;
    conn.Params.Add("DriverID", "FB");
    // The process id in the file name keeps concurrent runs on the same server folder from sharing
    // a database.
    conn.Params.Add("Database", dir + "/tcp-" + std::to_string(getpid()) + ".fdb");
    conn.Params.Add("User_name", "SYSDBA");
    conn.Params.Add("Password", password);
    conn.Params.Add("Protocol", "TCPIP");
    conn.Params.Add("Server", host);
    // The port falls back to 3050 when the variable is unset or empty.
    conn.Params.Add("Port",
                    Env("PORTAL_FB_SERVER_PORT").empty() ? "3050" : Env("PORTAL_FB_SERVER_PORT"));
    conn.CreateDatabase();
    conn.ExecuteImmediate(
        "create table pag_conv (cod_id integer not null primary key, valor numeric(18,2), "
        "\"DATA\" date)");

    Query q("qPaga_Conv", &conn);
    q.SQL.Add("select * from pag_conv where 1=2");
    q.Open();
    q.Append();
    q.FieldByName("COD_ID").SetAsInteger(1);
    // "1.234,57" reads as 1234.57, stored in numeric(18,2) and read back below as 12345700
    // four-decimal units.
    q.FieldByName("VALOR").SetAsString("1.234,57");
    q.FieldByName("DATA").SetAsDateTime(DateTime::EncodeDate(2025, 6, 30));
    q.Post();

    // Reading through a fresh connection shows the posted row was committed.
    conn.Close();
    conn.Open();
    Query r("r", &conn);
    r.SQL.Add("select valor, \"DATA\" from pag_conv where cod_id = :ID");
    // The SQL says :ID and the test sets "id", so the lookup ignores case.
    r.ParamByName("id").SetAsInteger(1);
    r.Open();
    ASSERT_EQ(r.RecordCount(), 1);
    EXPECT_EQ(r.FieldByName("VALOR").AsCurrency(), Money::FromUnits(12345700));
    EXPECT_EQ(r.FieldByName("DATA").AsString(), "30/06/2025");
    r.Close();
    conn.DropDatabase();

    Connection wrong;
    // A copy of the same parameters with only the password changed, so the refusal comes from the
    // password alone.
    wrong.Params = conn.Params;
    wrong.Params.Set("Password", password + "-wrong");
    try {
        wrong.Open();
        FAIL() << "a wrong password must be refused";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
    }
}
