// Connections borrow attachments from the process's pool for each command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/attachment_pool.h"
#include "platform/db/connection.h"
#include "platform/db/fb_client.h"
#include "platform/db/fiber_wait.h"
#include "tests/db/pool_places.h"
#include "tests/db/temp_database.h"

using platform::db::AttachmentKey;
using platform::db::AttachmentPool;
using platform::db::Binding;
using platform::db::Connection;
using platform::db::DbError;

namespace {

int64_t AttachmentId(Connection& c) {
    return std::get<int64_t>(
        c.Execute("select current_connection from rdb$database").rows.at(0).at(0));
}

int64_t Count(Connection& c, const std::string& sql) {
    return std::get<int64_t>(c.Execute(sql).rows.at(0).at(0));
}

// The pool's idle lifetime for one test, back to the default afterwards.
struct IdleLifetime {
    explicit IdleLifetime(std::chrono::milliseconds lifetime) {
        AttachmentPool::Instance().SetIdleLifetime(lifetime);
    }
    ~IdleLifetime() {
        AttachmentPool::Instance().SetIdleLifetime(AttachmentPool::kDefaultIdleLifetime);
    }
};

// A thread standing in for a session's fiber: its waits for an attachment suspend it the way
// a fiber is suspended, and once woken it resumes only when the test lets it run (a woken
// fiber first waits for a worker thread).
class StandInFiber {
  public:
    void Suspend() {
        std::unique_lock lock(mu_);
        ++suspends_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return wakes_ > 0 && may_run_; });
        wakes_ = 0;
    }
    void Wake() {
        std::lock_guard lock(mu_);
        ++wakes_;
        cv_.notify_all();
    }
    void MayRun(bool may) {
        std::lock_guard lock(mu_);
        may_run_ = may;
        cv_.notify_all();
    }
    int Suspends() {
        std::lock_guard lock(mu_);
        return suspends_;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    int wakes_ = 0, suspends_ = 0;
    bool may_run_ = false;
};

thread_local StandInFiber* t_stand_in = nullptr;

std::optional<platform::db::FiberWait> StandInFiberWait() {
    StandInFiber* f = t_stand_in;
    if (!f) return std::nullopt;
    return platform::db::FiberWait{[f] { f->Suspend(); }, [f] { f->Wake(); }};
}

bool WaitUntilTrue(const std::function<bool()>& check) {
    for (int i = 0; i < 4000 && !check(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return check();
}

class PoolTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        creator_ = new Connection();
        path_ = portal_test::CreateTempDatabase(*creator_, "pool");
        creator_->ExecuteImmediate(
            "create table itens (id integer not null primary key, nome "
            "varchar(20))");
    }
    static void TearDownTestSuite() {
        delete creator_;
        creator_ = nullptr;
    }
    static void Connect(Connection& c) {
        c.Params.Add("Database", path_);
        c.Params.Add("User_Name", "SYSDBA");
        c.Open();
    }
    // `n` attachments of the test database given back one after the other: their ids,
    // oldest first. Each is taken by a transaction of its own, so they are all distinct.
    static std::vector<int64_t> GiveBackInTurn(size_t n) {
        std::vector<Connection> holders(n);
        std::vector<int64_t> ids;
        for (auto& c : holders) {
            Connect(c);
            c.StartTransaction();
            ids.push_back(AttachmentId(c));
        }
        for (auto& c : holders) c.Commit();
        return ids;
    }
    // The attachments Firebird has open on the test database (its own excepted).
    static std::set<int64_t> OpenAttachments() {
        std::set<int64_t> ids;
        for (const auto& row : creator_
                                   ->Execute("select mon$attachment_id from mon$attachments "
                                             "where mon$system_flag = 0")
                                   .rows)
            ids.insert(std::get<int64_t>(row.at(0)));
        return ids;
    }
    // An attachment to the test database lent by the pool under a key of its own.
    static std::unique_ptr<platform::db::Attachment> BorrowOwnKey(const AttachmentKey& key) {
        return AttachmentPool::Instance().AcquireNew(key, [&] {
            return platform::db::fb::Call([&](platform::db::fb::Status* st) {
                Firebird::IProvider* provider = platform::db::fb::Master()->getDispatcher();
                Firebird::IAttachment* a = nullptr;
                try {
                    a = provider->attachDatabase(st, key.target.c_str(),
                                                 static_cast<unsigned>(key.dpb.size()),
                                                 key.dpb.data());
                } catch (...) {
                    provider->release();
                    throw;
                }
                provider->release();
                return a;
            });
        });
    }
    static Connection* creator_;
    static std::string path_;
};
Connection* PoolTest::creator_ = nullptr;
std::string PoolTest::path_;

TEST_F(PoolTest, ConnectionsOfTheSameParametersReuseOneAttachment) {
    Connection a, b;
    Connect(a);
    Connect(b);
    const size_t attached = AttachmentPool::Instance().Attached();
    const int64_t id = AttachmentId(a);
    EXPECT_EQ(AttachmentId(b), id);
    EXPECT_EQ(AttachmentId(*creator_), id);
    EXPECT_EQ(AttachmentPool::Instance().Attached(), attached);
    // Another parameter (the character set) is another attachment.
    Connection other;
    other.Params.Add("CharacterSet", "WIN1252");
    Connect(other);
    EXPECT_NE(AttachmentId(other), id);
}

TEST_F(PoolTest, ATransactionKeepsItsAttachmentUntilCommitOrRollback) {
    Connection a, b;
    Connect(a);
    Connect(b);
    a.StartTransaction();
    const int64_t pinned = AttachmentId(a);
    a.Execute("insert into itens (id, nome) values (?, ?)",
              {Binding{int64_t{1}}, Binding{std::string("pendente")}});
    EXPECT_EQ(AttachmentId(a), pinned);
    EXPECT_NE(AttachmentId(b), pinned);  // lent elsewhere meanwhile
    {
        // Outside the transaction the row being written is not read: not without its commit.
        const std::chrono::seconds wait = platform::db::Attachment::ReadWait();
        platform::db::Attachment::SetReadWait(std::chrono::seconds{0});
        EXPECT_THROW(Count(b, "select count(*) from itens where id = 1"), DbError);
        platform::db::Attachment::SetReadWait(wait);
    }
    EXPECT_EQ(Count(a, "select count(*) from itens where id = 1"), 1);
    a.Commit();
    EXPECT_FALSE(a.InTransaction());
    EXPECT_EQ(Count(b, "select count(*) from itens where id = 1"), 1);

    a.StartTransaction();
    a.Execute("delete from itens where id = 1");
    a.Rollback();
    EXPECT_EQ(Count(b, "select count(*) from itens where id = 1"), 1);
    // Closing in the middle of a transaction rolls it back and gives the attachment back.
    a.StartTransaction();
    a.Execute("delete from itens where id = 1");
    a.Close();
    EXPECT_EQ(Count(b, "select count(*) from itens where id = 1"), 1);
    b.Execute("delete from itens where id = 1");
}

TEST_F(PoolTest, ThreadsNeverShareAnAttachmentAtOnce) {
    for (int i = 100; i < 110; ++i)
        creator_->Execute("insert into itens (id, nome) values (?, ?)",
                          {Binding{int64_t{i}}, Binding{"item " + std::to_string(i)}});
    constexpr int kThreads = 8;
    const size_t attached = AttachmentPool::Instance().Attached();
    std::atomic<int> wrong{0}, errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Connection c;
            Connect(c);
            for (int n = 0; n < 150; ++n) {
                try {
                    // The same text on every thread: one cached statement per attachment,
                    // which two threads at once would find with its cursor still open.
                    auto r =
                        c.Execute("select id, nome from itens where id between ? and ? order by id",
                                  {Binding{int64_t{100}}, Binding{int64_t{109}}});
                    if (r.rows.size() != 10 || std::get<std::string>(r.rows[9][1]) != "item 109")
                        ++wrong;
                    c.Execute("update itens set nome = nome where id = ?",
                              {Binding{int64_t{100 + t}}});
                } catch (const DbError& e) {
                    ADD_FAILURE() << e.what();
                    ++errors;
                }
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(errors.load(), 0);
    // Grown to the commands run at once, never beyond one per thread.
    EXPECT_LE(AttachmentPool::Instance().Attached() - attached, size_t{kThreads});
}

TEST_F(PoolTest, FailingOpenReportsFirebirdsTextEvenWithPooledAttachments) {
    Connection c;
    c.Params.Add("Database", path_ + ".missing");
    c.Params.Add("User_Name", "SYSDBA");
    try {
        c.Open();
        FAIL() << "opened a missing database";
    } catch (const DbError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("I/O error"), std::string::npos) << text;
        EXPECT_NE(text.find(path_ + ".missing"), std::string::npos) << text;
    }
    EXPECT_FALSE(c.Connected());
    EXPECT_THROW(c.Execute("select 1 from rdb$database"), DbError);
}

TEST_F(PoolTest, ClosedConnectionRefusesCommandsAndReopens) {
    Connection c;
    Connect(c);
    EXPECT_TRUE(c.Connected());
    c.Close();
    EXPECT_FALSE(c.Connected());
    for (auto command : std::vector<std::function<void()>>{
             [&] { c.Execute("select 1 from rdb$database"); },
             [&] { c.ExecuteImmediate("delete from itens"); }, [&] { c.StartTransaction(); },
             [&] { c.DropDatabase(); }}) {
        try {
            command();
            ADD_FAILURE() << "a closed connection ran a command";
        } catch (const DbError& e) {
            EXPECT_STREQ(e.what(), "Connection is not active");
        }
    }
    c.Open();
    EXPECT_EQ(Count(c, "select count(*) from rdb$database"), 1);
}

TEST_F(PoolTest, ClearingStatementsOfOneConnectionLetsItDropWhatOthersPrepared) {
    Connection a, b;
    Connect(a);
    Connect(b);
    // The same connection: the select's read transaction held the table too.
    a.ExecuteImmediate("create table rascunho2 (x integer)");
    a.Execute("select count(*) from rascunho2");
    a.ClearStatementCache();
    a.ExecuteImmediate("drop table rascunho2");
    // Another connection of the same parameters.
    a.ExecuteImmediate("create table rascunho (x integer)");
    a.Execute("select count(*) from rascunho");
    EXPECT_GT(b.CachedStatements(), 0u);  // shared through the attachment
    b.ClearStatementCache();
    EXPECT_EQ(a.CachedStatements(), 0u);
    b.ExecuteImmediate("drop table rascunho");
    EXPECT_THROW(a.Execute("select count(*) from rascunho"), DbError);
}

TEST_F(PoolTest, IdleAttachmentsCloseWithTheLastConnection) {
    const std::string path = portal_test::TestTempDir() + "/pool_last.fdb";
    {
        Connection c;
        c.Params.Add("Database", path);
        c.Params.Add("User_Name", "SYSDBA");
        c.CreateDatabase();
        EXPECT_EQ(AttachmentPool::Instance().IdleCount(path), 1u);
        Connection d;
        d.Params = c.Params;
        d.Open();
        c.Close();
        EXPECT_EQ(AttachmentPool::Instance().IdleCount(path), 1u);  // d still uses the key
    }
    EXPECT_EQ(AttachmentPool::Instance().IdleCount(path), 0u);
    // Dropping closes the idle attachments first: Firebird refuses a file in use.
    Connection e, f;
    e.Params.Add("Database", path);
    e.Params.Add("User_Name", "SYSDBA");
    f.Params = e.Params;
    e.Open();
    f.Open();
    e.DropDatabase();
    EXPECT_FALSE(e.Connected());
    EXPECT_THROW(f.Execute("select 1 from rdb$database"), DbError);
}

TEST_F(PoolTest, ABurstNeverOpensMoreAttachmentsThanTheLimitAndEveryCommandRuns) {
    constexpr int kThreads = 12, kCommands = 25;
    for (int i = 200; i < 200 + kThreads; ++i)
        creator_->Execute("insert into itens (id, nome) values (?, ?)",
                          {Binding{int64_t{i}}, Binding{"burst " + std::to_string(i)}});
    portal_test::PoolLimit limit(3);
    EXPECT_LE(AttachmentPool::Instance().OpenCount(), 3u);  // idle ones beyond it closed
    std::atomic<int> wrong{0}, errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Connection c;
            Connect(c);
            for (int n = 0; n < kCommands; ++n) {
                try {
                    auto r = c.Execute("select count(*) from itens where id between ? and ?",
                                       {Binding{int64_t{200}}, Binding{int64_t{199 + kThreads}}});
                    if (std::get<int64_t>(r.rows.at(0).at(0)) != kThreads) ++wrong;
                    c.Execute("update itens set nome = nome where id = ?",
                              {Binding{int64_t{200 + t}}});
                } catch (const DbError& e) {
                    ADD_FAILURE() << e.what();
                    ++errors;
                }
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(errors.load(), 0);
    EXPECT_LE(AttachmentPool::Instance().PeakOpen(), 3u);
    EXPECT_EQ(AttachmentPool::Instance().Waiting(), 0u);
}

TEST_F(PoolTest, BorrowersWaitForTheLimitInOrderOfArrival) {
    creator_->ExecuteImmediate("create sequence ordem");
    portal_test::PoolLimit limit(1);
    constexpr int kBorrowers = 5;
    std::vector<Connection> connections(kBorrowers);
    for (auto& c : connections) Connect(c);
    // A holder keeps the only place while its attach waits for the gate.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    auto holder = std::async(std::launch::async, [&] {
        try {
            AttachmentPool::Instance().AcquireNew(AttachmentKey{"holder", {}},
                                                  [&]() -> Firebird::IAttachment* {
                                                      open.wait();
                                                      throw DbError("the holder lets go");
                                                  });
        } catch (const DbError&) {
        }
    });
    EXPECT_TRUE(WaitUntilTrue([&] {
        return AttachmentPool::Instance().OpenCount() == 1 &&
               AttachmentPool::Instance().IdleCount(path_) == 0;
    }));
    std::vector<int64_t> served(kBorrowers);
    std::vector<std::thread> borrowers;
    for (int i = 0; i < kBorrowers; ++i) {
        borrowers.emplace_back([&, i] {
            // The sequence counts the commands in the order they got the attachment.
            served[i] = Count(connections[i], "select gen_id(ordem, 1) from rdb$database");
        });
        if (!WaitUntilTrue([&] {
                return AttachmentPool::Instance().Waiting() == static_cast<size_t>(i + 1);
            })) {
            ADD_FAILURE() << "borrower " << i << " did not wait";
            break;
        }
    }
    gate.set_value();
    holder.get();
    for (auto& b : borrowers) b.join();
    for (int i = 1; i < kBorrowers; ++i) EXPECT_EQ(served[i], served[i - 1] + 1) << i;
    EXPECT_LE(AttachmentPool::Instance().PeakOpen(), 1u);
    creator_->ExecuteImmediate("drop sequence ordem");
}

TEST_F(PoolTest, AnOpenTransactionDoesNotKeepOthersFromTheLimit) {
    Connection a, b;
    Connect(a);
    Connect(b);
    portal_test::PoolLimit limit(1);
    // A transaction may span a wait for the user: its attachment leaves the limit meanwhile.
    a.StartTransaction();
    a.Execute("insert into itens (id, nome) values (?, ?)",
              {Binding{int64_t{300}}, Binding{std::string("pendente")}});
    auto other = std::async(std::launch::async,
                            [&] { return Count(b, "select count(*) from itens where id = 301"); });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    a.Commit();  // lets the other command go in any case
    EXPECT_EQ(other.get(), 0);
    EXPECT_EQ(Count(b, "select count(*) from itens where id = 300"), 1);
    EXPECT_LE(AttachmentPool::Instance().OpenCount(), 1u);
    b.Execute("delete from itens where id = 300");
}

TEST_F(PoolTest, ABurstAttachesOneAfterTheOther) {
    // Attaches to one database at the same moment make Firebird stall each for about a second.
    portal_test::PoolLimit limit(8);
    constexpr int kThreads = 6;
    std::atomic<int> in_attach{0}, most{0}, ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            ++ready;
            while (ready < kThreads) std::this_thread::yield();
            try {
                AttachmentPool::Instance().AcquireNew(
                    AttachmentKey{"burst", {}}, [&]() -> Firebird::IAttachment* {
                        int now = ++in_attach;
                        int seen = most;
                        while (now > seen && !most.compare_exchange_weak(seen, now)) {
                        }
                        for (int i = 0; i < 2000; ++i) std::this_thread::yield();
                        --in_attach;
                        throw DbError("no database behind this key");
                    });
            } catch (const DbError&) {
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_LE(AttachmentPool::Instance().PeakOpen(), 8u);
}

TEST_F(PoolTest, IdleAttachmentsPastTheirLifetimeCloseWithoutAnyComingBack) {
    AttachmentPool& pool = AttachmentPool::Instance();
    IdleLifetime lifetime(std::chrono::hours(1));
    portal_test::PoolLimit limit(8);
    // Lent while the others expire: one pinned by a transaction, one within the limit.
    Connection in_transaction;
    Connect(in_transaction);
    in_transaction.StartTransaction();
    const int64_t pinned = AttachmentId(in_transaction);
    in_transaction.Execute("insert into itens (id, nome) values (?, ?)",
                           {Binding{int64_t{400}}, Binding{std::string("durante")}});
    const std::string dpb = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A'};
    const AttachmentKey own_key{path_, {dpb.begin(), dpb.end()}};
    std::unique_ptr<platform::db::Attachment> lent = BorrowOwnKey(own_key);
    // Given back also when an assertion ends the test early: a place never given back would
    // leave later tests waiting under their limit for good.
    struct GiveBack {
        const AttachmentKey& key;
        std::unique_ptr<platform::db::Attachment>& attachment;
        ~GiveBack() {
            if (attachment) AttachmentPool::Instance().Release(key, std::move(attachment), false);
        }
    } give_back{own_key, lent};
    const int64_t lent_id = std::get<int64_t>(
        lent->Execute("select current_connection from rdb$database", {}, false, nullptr)
            .rows.at(0)
            .at(0));

    constexpr size_t kIdle = 5;
    pool.CloseIdle(path_);  // those earlier tests left idle
    const std::vector<int64_t> ids = GiveBackInTurn(kIdle);
    ASSERT_EQ(pool.IdleCount(path_), kIdle);
    EXPECT_EQ(pool.CloseExpired(), 0u);  // none idle for its lifetime yet
    EXPECT_EQ(pool.IdleCount(path_), kIdle);

    pool.SetIdleLifetime(std::chrono::milliseconds(0));  // every idle one is past it now
    const size_t open_before = pool.OpenCount();
    EXPECT_EQ(pool.CloseExpired(), kIdle - AttachmentPool::kKeepIdle);
    EXPECT_EQ(pool.OpenCount(), open_before - (kIdle - AttachmentPool::kKeepIdle));
    EXPECT_EQ(pool.IdleCount(path_), AttachmentPool::kKeepIdle);
    EXPECT_EQ(pool.CloseExpired(), 0u);  // the kept ones stay, however long idle
    // Firebird's own view: the newest given back and the lent ones are open, the rest closed.
    std::set<int64_t> expected(ids.end() - AttachmentPool::kKeepIdle, ids.end());
    expected.insert(pinned);
    expected.insert(lent_id);
    EXPECT_EQ(OpenAttachments(), expected);
    // The pool's count of open attachments is Firebird's, the pinned one aside.
    EXPECT_EQ(pool.OpenCount(), OpenAttachments().size() - 1);

    // The lent ones still work.
    EXPECT_EQ(Count(in_transaction, "select count(*) from itens where id = 400"), 1);
    in_transaction.Commit();
    EXPECT_EQ(Count(*creator_, "select count(*) from itens where id = 400"), 1);
    EXPECT_EQ(std::get<int64_t>(
                  lent->Execute("select count(*) from itens where id = 400", {}, false, nullptr)
                      .rows.at(0)
                      .at(0)),
              1);
    pool.Release(own_key, std::move(lent), false);
    creator_->Execute("delete from itens where id = 400");
}

TEST_F(PoolTest, AfterIdleOnesExpireTheLimitStillHoldsAndEveryCommandRuns) {
    AttachmentPool& pool = AttachmentPool::Instance();
    IdleLifetime lifetime(std::chrono::hours(1));
    portal_test::PoolLimit limit(4);
    GiveBackInTurn(4);
    pool.SetIdleLifetime(std::chrono::milliseconds(0));
    pool.CloseExpired();
    ASSERT_EQ(pool.IdleCount(path_), AttachmentPool::kKeepIdle);
    pool.ResetPeak();
    // A burst bigger than the limit: the places the closed ones left are taken anew, no more.
    constexpr int kThreads = 8;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            Connection c;
            Connect(c);
            for (int n = 0; n < 20; ++n)
                if (Count(c, "select count(*) from rdb$database") != 1) ++wrong;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(pool.PeakOpen(), 4u);
    EXPECT_EQ(pool.Waiting(), 0u);
    EXPECT_EQ(pool.OpenCount(), OpenAttachments().size());
}

}  // namespace

// An attachment that comes back while a fiber waits for one goes idle and the fiber is woken;
// a command that is running and asks before the fiber runs again takes it, and the fiber
// waits, first in the queue, for the next one. After kMaxLost such losses the next one is
// handed to the fiber itself.
TEST_F(PoolTest, AnAttachmentComingBackGoesToARunningCommandBeforeAFiberStillToResume) {
    AttachmentPool& pool = AttachmentPool::Instance();
    portal_test::PoolLimit limit(1);
    pool.CloseIdle(path_);
    const std::string dpb = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A'};
    const AttachmentKey key{path_, {dpb.begin(), dpb.end()}};
    platform::db::SetFiberWaitSource(&StandInFiberWait);
    struct NoFibers {
        ~NoFibers() { platform::db::SetFiberWaitSource(nullptr); }
    } no_fibers;
    std::unique_ptr<platform::db::Attachment> held = BorrowOwnKey(key);

    StandInFiber fiber;
    std::atomic<bool> fiber_served{false};
    auto fiber_command = std::async(std::launch::async, [&] {
        t_stand_in = &fiber;
        std::unique_ptr<platform::db::Attachment> a = pool.Acquire(key);
        fiber_served = true;
        pool.Release(key, std::move(a), false);
    });
    ASSERT_TRUE(WaitUntilTrue([&] { return pool.Waiting() == 1; }));
    for (int lost = 1; lost <= AttachmentPool::kMaxLost; ++lost) {
        fiber.MayRun(false);
        const int suspends = fiber.Suspends();
        pool.Release(key, std::move(held), false);
        auto running = std::async(std::launch::async, [&] { return pool.Acquire(key); });
        ASSERT_TRUE(WaitUntilTrue([&] {
            return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
                   pool.Waiting() > 0;
        }));
        const bool took_it = running.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        EXPECT_TRUE(took_it) << "loss " << lost;
        fiber.MayRun(true);  // resumes: finds it taken, waits again
        held = running.get();
        EXPECT_TRUE(WaitUntilTrue([&] {
            return fiber.Suspends() == suspends + 1 && pool.Waiting() == 1;
        })) << "loss "
            << lost;
        EXPECT_FALSE(fiber_served);
    }
    // Lost enough: the next one is the fiber's, and a command asking meanwhile waits.
    fiber.MayRun(false);
    pool.Release(key, std::move(held), false);
    auto running = std::async(std::launch::async, [&] { return pool.Acquire(key); });
    EXPECT_TRUE(WaitUntilTrue([&] { return pool.Waiting() == 1; }));
    EXPECT_FALSE(fiber_served);
    fiber.MayRun(true);
    EXPECT_TRUE(WaitUntilTrue([&] { return fiber_served.load(); }));
    pool.Release(key, running.get(), false);  // then the fiber is served in any case
    fiber_command.get();
}
