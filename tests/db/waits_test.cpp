// Database commands tell the thread's pool that the thread waits (see platform/threads), each
// once and for no longer than the command.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/query.h"
#include "tests/db/temp_database.h"
#include "tests/support/blocking_recorder.h"

using namespace platform::db;

TEST(DatabaseWaits, EveryCommandCountsAsAWaitOfItsThread) {
    Connection conn;
    portal_test::CreateTempDatabase(conn, "waits");
    Query insert("insert", &conn);
    insert.SQL.Add("insert into t (id) values (1)");
    Query select("select", &conn);
    select.SQL.Add("select count(*) as n from t");

    test_support::BlockingRecorder waits;
    const std::vector<std::pair<std::string, std::function<void()>>> commands = {
        {"ExecuteImmediate", [&] { conn.ExecuteImmediate("create table t (id integer)"); }},
        {"ExecSQL", [&] { insert.ExecSQL(); }},
        {"Open", [&] { select.Open(); }},
        {"StartTransaction", [&] { conn.StartTransaction(); }},
        {"ExecSQL in a transaction", [&] { insert.ExecSQL(); }},
        {"Commit", [&] { conn.Commit(); }},
    };
    for (const auto& [name, command] : commands) {
        const int before = waits.entered.load();
        command();
        EXPECT_GT(waits.entered, before) << name;
        EXPECT_EQ(waits.entered, waits.left) << name;
    }
    select.Close();
    select.Open();
    EXPECT_EQ(select.FieldByName("N").AsInteger(), 2);
}

TEST(DatabaseWaits, ACommandWaitingForARowLockIsMarkedWhileItWaits) {
    Connection writer;
    std::string path = portal_test::CreateTempDatabase(writer, "row_lock_wait");
    writer.ExecuteImmediate("create table t (id integer not null primary key, n integer)");
    writer.ExecuteImmediate("insert into t (id, n) values (1, 0)");
    writer.StartTransaction();
    writer.ExecuteImmediate("update t set n = 1 where id = 1");

    Connection waiter;
    waiter.Params.Add("Database", path);
    waiter.Open();
    test_support::BlockingRecorder waits;
    // Rolls the writer back once the waiter's update is marked (or after a bound, so a fault
    // fails the test instead of hanging it); a rollback, not a commit, so that the waiting
    // update goes on without a conflict.
    bool marked_while_waiting = false;
    std::thread ender([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (!waits.Inside() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        marked_while_waiting = waits.Inside();
        writer.Rollback();
    });
    // The row is locked: the update waits (up to the write wait) for the writer to end.
    std::string error;
    try {
        waiter.ExecuteImmediate("update t set n = 2 where id = 1");
    } catch (const std::exception& e) {
        error = e.what();
    }
    ender.join();
    EXPECT_EQ(error, "");
    EXPECT_TRUE(marked_while_waiting);
    EXPECT_FALSE(waits.Inside());
}
