// Sessions run on their own threads, each with its own connection to the same database.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/query.h"
#include "tests/db/temp_database.h"

using namespace platform::db;

TEST(Concurrency, ConnectionsOnSeveralThreadsWriteAndReadTheSameDatabase) {
    Connection setup;
    std::string path = portal_test::CreateTempDatabase(setup, "concurrency");
    setup.ExecuteImmediate(
        "create table pag_conv (cod_id integer not null primary key, cod_cab integer)");

    constexpr int kThreads = 4, kRows = 40;
    std::atomic<int> failures{0};
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                Connection conn;
                conn.Params.Add("Database", path);
                conn.Open();
                Query ins("ins", &conn);
                ins.SQL.Add("insert into pag_conv (cod_id, cod_cab) values (:id, :cab)");
                Query count("count", &conn);
                count.SQL.Add("select count(*) as n from pag_conv where cod_cab = :cab");
                for (int i = 0; i < kRows; ++i) {
                    ins.ParamByName("id").SetAsInteger(t * 1000 + i);
                    ins.ParamByName("cab").SetAsInteger(t);
                    ins.ExecSQL();
                    count.Close();
                    count.ParamByName("cab").SetAsInteger(t);
                    count.Open();
                    // Each commit is seen at once by the shared read transaction.
                    if (count.FieldByName("N").AsInteger() != i + 1) ++failures;
                }
            } catch (const std::exception& e) {
                errors[t] = e.what();
                ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    for (const std::string& e : errors) EXPECT_EQ(e, "");
    EXPECT_EQ(failures.load(), 0);
    Result r = setup.Execute("select count(*) from pag_conv");
    EXPECT_EQ(r.rows[0][0], Value(int64_t{kThreads * kRows}));
}
