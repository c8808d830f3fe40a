// Sessions run on their own threads, each with its own connection to the same database.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/attachment.h"
#include "platform/db/query.h"
#include "tests/db/temp_database.h"

using namespace platform::db;

namespace {

// The wait of the selects for a row's writer, for one test.
class ReadWaitForTest {
  public:
    explicit ReadWaitForTest(std::chrono::seconds wait) : before_(Attachment::ReadWait()) {
        Attachment::SetReadWait(wait);
    }
    ~ReadWaitForTest() { Attachment::SetReadWait(before_); }
    ReadWaitForTest(const ReadWaitForTest&) = delete;
    ReadWaitForTest& operator=(const ReadWaitForTest&) = delete;

  private:
    std::chrono::seconds before_;
};

// A fresh database whose table saldo has rows 1..`rows` (valor 10 * id), and `writer`
// connected to it in a transaction of its own (it keeps an attachment until it ends).
void SaldoWithAWriterInATransaction(Connection& setup, Connection& writer, const std::string& name,
                                    int rows) {
    std::string path = portal_test::CreateTempDatabase(setup, name);
    setup.ExecuteImmediate("create table saldo (id integer not null primary key, valor integer)");
    for (int64_t id = 1; id <= rows; ++id)
        setup.Execute("insert into saldo (id, valor) values (?, ?)",
                      {Binding{id}, Binding{10 * id}});
    writer.Params.Add("Database", path);
    writer.Params.Add("User_Name", "SYSDBA");
    writer.Open();
    writer.StartTransaction();
}

}  // namespace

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

// A select that meets a row of a transaction kept open never reads past it: it runs again, and
// once every run's wait has run out it fails saying why; the attachments' shared read
// transactions take the new wait at their next select.
TEST(Concurrency, ASelectNeverReadsPastATransactionKeptOpen) {
    Connection setup, writer;
    SaldoWithAWriterInATransaction(setup, writer, "keptopen", 2);
    // The reader's attachment, with its read transaction started with the default wait.
    setup.Execute("select valor from saldo");

    ReadWaitForTest no_wait(std::chrono::seconds{0});
    writer.Execute("update saldo set valor = 11 where id = 1");
    const uint64_t run_again = Attachment::ReadsRunAgain();
    const uint64_t given_up = Attachment::ReadsGivenUp();
    try {
        Result r = setup.Execute("select id, valor from saldo order by id");
        ADD_FAILURE() << "read " << r.rows.size() << " rows past the open transaction";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("Read not done: a row it reads"), std::string::npos)
            << e.what();
        EXPECT_TRUE(e.ConcurrentTransactionWon());
    }
    EXPECT_EQ(Attachment::ReadsRunAgain(), run_again + 2);
    EXPECT_EQ(Attachment::ReadsGivenUp(), given_up + 1);
    // Isolation mode 3: read committed, newest versions only (the shared read transaction).
    Result waits = setup.Execute(
        "select mon$lock_timeout from mon$transactions "
        "where mon$isolation_mode = 3 and mon$attachment_id = current_connection");
    ASSERT_EQ(waits.rows.size(), 1u);
    EXPECT_EQ(ValueToInt64(waits.rows[0][0]), 0);
    // Rows the writer does not hold are read as ever.
    EXPECT_EQ(setup.Execute("select valor from saldo where id = 2").rows.size(), 1u);
    writer.Rollback();
}

// A select whose wait for a writer ran out and that runs again reads what the writer
// committed meanwhile.
TEST(Concurrency, ASelectRunAgainReadsWhatTheWriterCommittedMeanwhile) {
    Connection setup, writer;
    SaldoWithAWriterInATransaction(setup, writer, "runagain", 1);
    writer.Execute("update saldo set valor = 11 where id = 1");

    ReadWaitForTest one_second(std::chrono::seconds{1});
    const uint64_t run_again = Attachment::ReadsRunAgain();
    std::thread committer([&] {
        // Once the reader's first wait has run out, the writer commits (within 20 s anyway).
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Attachment::ReadsRunAgain() == run_again && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        writer.Commit();
    });
    Result r;
    try {
        r = setup.Execute("select valor from saldo where id = 1");
    } catch (const DbError& e) {
        ADD_FAILURE() << e.what();
    }
    committer.join();
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(ValueToInt64(r.rows[0][0]), 11);
    EXPECT_GT(Attachment::ReadsRunAgain(), run_again);
}

// A select sees every committed row, even one that another connection is updating and
// committing at that moment (the select must not depend on a previous version of the row that
// the database may collect as soon as the new one commits). Updaters on their own rows and
// readers of the whole table race until the readers have read enough times. The readers
// either wait for a row's writer (as selects do), or do not wait at all, so that every select
// that meets a row being written runs again as it would after a writer kept open; such a
// select may then fail saying so (every run met a writer), but never return a short list.
class ReadersAndUpdaters : public ::testing::TestWithParam<std::chrono::seconds> {
  protected:
    ReadWaitForTest wait_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Concurrency, ReadersAndUpdaters,
                         ::testing::Values(std::chrono::seconds{1}, std::chrono::seconds{0}),
                         [](const auto& info) {
                             return info.param.count() ? "WaitingForTheWriter"
                                                       : "RunningAgainAfterTheWriter";
                         });

TEST_P(ReadersAndUpdaters, ReadersNeverMissARowThatIsBeingUpdated) {
    Connection setup;
    std::string path =
        portal_test::CreateTempDatabase(setup, "updating" + std::to_string(GetParam().count()));
    // Commits without waiting for the disk: many more updates, so many more chances to race.
    setup.Params.Add("ForcedWrites", "false");
    setup.Open();
    setup.ExecuteImmediate(
        "create table saldo (id integer not null primary key, valor integer, texto varchar(6000))");
    constexpr int kRows = 2, kReaders = 2, kReads = 30000;
    // Long rows that do not compress: reading one takes longer, so the reader lingers
    // between a row's versions.
    std::string texto;
    for (uint32_t x = 1; texto.size() < 6000;)
        texto += static_cast<char>('!' + (x = x * 1103515245 + 12345) % 90);
    for (int i = 1; i <= kRows; ++i)
        setup.Execute("insert into saldo (id, valor, texto) values (?, 0, ?)",
                      {Binding{int64_t{i}}, Binding{texto}});

    const uint64_t run_again_before = Attachment::ReadsRunAgain();
    std::atomic<bool> reading{true};
    std::atomic<int> readers_left{kReaders}, short_results{0}, given_up{0};
    std::vector<std::string> errors(kRows + kReaders);
    std::vector<std::thread> threads;
    auto connect = [&](Connection& c) {
        c.Params.Add("Database", path);
        c.Params.Add("User_Name", "SYSDBA");
        c.Open();
    };
    for (int t = 0; t < kRows; ++t)
        threads.emplace_back([&, t] {
            try {
                Connection c;
                connect(c);
                while (reading)
                    c.Execute("update saldo set valor = valor + 1 where id = ?",
                              {Binding{int64_t{t + 1}}});
            } catch (const std::exception& e) {
                errors[t] = e.what();
            }
        });
    for (int t = 0; t < kReaders; ++t)
        threads.emplace_back([&, t] {
            try {
                Connection c;
                connect(c);
                for (int n = 0; n < kReads && short_results == 0; ++n) {
                    try {
                        if (c.Execute("select id, valor from saldo where id >= ? order by id",
                                      {Binding{int64_t{1}}})
                                .rows.size() != kRows)
                            ++short_results;
                    } catch (const DbError& e) {
                        if (std::string(e.what()).find("Read not done") != 0) throw;
                        ++given_up;
                    }
                }
            } catch (const std::exception& e) {
                errors[kRows + t] = e.what();
            }
            if (--readers_left == 0) reading = false;
        });
    for (auto& th : threads) th.join();
    for (const std::string& e : errors) EXPECT_EQ(e, "");
    EXPECT_EQ(short_results.load(), 0);
    // Without the wait, the selects did meet rows being written and ran again (about one in a
    // hundred met one in each of its runs and gave up); with it, the writers' commits always
    // came within it.
    if (GetParam().count() == 0) {
        EXPECT_GT(Attachment::ReadsRunAgain(), run_again_before);
        EXPECT_LT(given_up.load(), kReaders * kReads / 2);
    } else {
        EXPECT_EQ(given_up.load(), 0);
    }
    RecordProperty("given_up", given_up.load());
}
