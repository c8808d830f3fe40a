// A session's database command that finds every attachment in use waits without holding a
// worker thread: the session's fiber is suspended, the thread serves other sessions' events,
// the session's own later events wait, the borrowers are served in order of arrival, and a
// session ended while waiting gives its turn on.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/attachment_pool.h"
#include "platform/db/connection.h"
#include "platform/db/fb_client.h"
#include "tests/db/pool_places.h"
#include "tests/db/temp_database.h"
#include "tests/web/test_support.h"

using namespace platform::web;
using platform::db::AttachmentKey;
using platform::db::AttachmentPool;
using platform::db::Connection;
using platform::db::DbError;
using webtest::Browser;
using webtest::WaitUntilTrue;

namespace {

class CountForm : public Form {
  public:
    CountForm() : Form("frmCount") {
        btnCount.OnClick = [this] { lblCount.SetCaption("contagem " + std::to_string(++count)); };
    }
    void ExportD2Bridge() override {
        Items().VCLObj(lblCount);
        Items().VCLObj(btnCount);
    }
    Label lblCount{this, "lblCount"};
    Button btnCount{this, "btnCount", "Contar"};
    int count = 0;
};

// The key of an attachment to the database as SYSDBA (what the pool is asked for directly).
AttachmentKey SysdbaKey(const std::string& path) {
    namespace fb = platform::db::fb;
    return fb::Call([&](fb::Status* st) {
        Firebird::IXpbBuilder* b =
            fb::Util()->getXpbBuilder(st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        b->insertString(st, isc_dpb_user_name, "SYSDBA");
        const unsigned char* buf = b->getBuffer(st);
        AttachmentKey key{path, std::vector<unsigned char>(buf, buf + b->getBufferLength(st))};
        b->dispose();
        return key;
    });
}

// A session whose event runs one database command, and a later event of the same session.
// Shared with its posted events, so that a failing test leaves them nothing dangling.
struct DbSession : std::enable_shared_from_this<DbSession> {
    std::shared_ptr<Session> session;
    Connection conn;                  // open, for commands through a connection
    std::atomic<int64_t> served{-1};  // the sequence's value: the order of the turns
    std::atomic<bool> ended{false};
    std::atomic<bool> later_ran{false};
    std::atomic<bool> later_ran_first{false};

    void PostCommand(std::function<int64_t()> command) {
        session->Post([self = shared_from_this(), command] {
            try {
                self->served = command();
            } catch (const SessionEnded&) {
                self->ended = true;
                throw;
            }
        });
        session->Post([self = shared_from_this()] {
            self->later_ran_first = self->served < 0;
            self->later_ran = true;
        });
    }
};

class AttachmentWaitTest : public ::testing::Test {
  protected:
    static constexpr size_t kThreads = 2;

    static void SetUpTestSuite() {
        creator_ = new Connection();
        path_ = portal_test::CreateTempDatabase(*creator_, "attwait");
        creator_->ExecuteImmediate("create sequence ordem");
    }
    static void TearDownTestSuite() {
        delete creator_;
        creator_ = nullptr;
    }
    static ServerConfig Config() {
        ServerConfig c;
        c.downloads_root = std::filesystem::temp_directory_path() / ("wf-attwait-" + RandomHex(4));
        c.worker_threads = kThreads;
        c.keep_worker_threads = 1;
        return c;
    }

    AttachmentWaitTest() : app(Config()) { app.SetPrimaryFormClass<CountForm>(); }

    std::shared_ptr<DbSession> NewDbSession() {
        auto s = std::make_shared<DbSession>();
        s->conn.Params.Add("Database", path_);
        s->conn.Params.Add("User_Name", "SYSDBA");
        s->conn.Open();
        s->session = app.NewSession();
        return s;
    }
    // Posts the session's command and waits until it is queued for an attachment.
    bool StartWaiting(DbSession& s, std::function<int64_t()> command) {
        const size_t before = AttachmentPool::Instance().Waiting();
        s.PostCommand(std::move(command));
        return WaitUntilTrue([&] { return AttachmentPool::Instance().Waiting() == before + 1; });
    }
    // Every attachment open is idle: none lent, no place kept by nobody.
    static bool NothingLent() {
        return AttachmentPool::Instance().Waiting() == 0 &&
               AttachmentPool::Instance().OpenCount() ==
                   AttachmentPool::Instance().IdleCount(path_);
    }

    static Connection* creator_;
    static std::string path_;
    Application app;
};
Connection* AttachmentWaitTest::creator_ = nullptr;
std::string AttachmentWaitTest::path_;

}  // namespace

// More sessions wait for the only attachment than there are worker threads: another session's
// event that needs no database is still answered, the waiting sessions' later events stay
// queued, one ended while waiting leaves the queue, and the rest are served in order.
TEST_F(AttachmentWaitTest, SessionsWaitingForAnAttachmentHoldNoThreadAndAreServedInOrder) {
    constexpr int kSessions = 5;  // more than the threads
    constexpr int kEnded = 2;
    std::vector<std::shared_ptr<DbSession>> sessions;
    for (int i = 0; i < kSessions; ++i) sessions.push_back(NewDbSession());
    Browser other(app);
    ASSERT_TRUE(other.sink->WaitFor("frmCount-btnCount"));

    portal_test::PoolLimit limit(1);
    portal_test::PlaceHolder holder(path_);
    ASSERT_TRUE(holder.Holding());
    for (int i = 0; i < kSessions; ++i) {
        Connection& conn = sessions[i]->conn;
        ASSERT_TRUE(StartWaiting(*sessions[i], [&conn] {
            // The sequence counts the commands in the order they got the attachment.
            return std::get<int64_t>(
                conn.Execute("select gen_id(ordem, 1) from rdb$database").rows.at(0).at(0));
        })) << i;
    }

    other.Click("frmCount-btnCount");
    EXPECT_TRUE(other.sink->WaitFor("contagem 1"));
    EXPECT_EQ(AttachmentPool::Instance().Waiting(), static_cast<size_t>(kSessions));
    EXPECT_LE(app.Workers().PeakThreads(), kThreads);

    app.EndSession(sessions[kEnded]->session->Id());
    ASSERT_TRUE(WaitUntilTrue([&] { return sessions[kEnded]->session->Finished(); }));
    EXPECT_TRUE(sessions[kEnded]->ended);
    EXPECT_EQ(AttachmentPool::Instance().Waiting(), static_cast<size_t>(kSessions - 1));
    for (auto& s : sessions) {
        EXPECT_EQ(s->served, -1);
        EXPECT_FALSE(s->later_ran);
    }

    holder.LetGo();
    int64_t previous = -1;
    for (int i = 0; i < kSessions; ++i) {
        if (i == kEnded) continue;
        DbSession& s = *sessions[i];
        ASSERT_TRUE(WaitUntilTrue([&] { return s.later_ran.load(); })) << i;
        EXPECT_FALSE(s.later_ran_first) << i;
        if (previous >= 0) {
            EXPECT_EQ(s.served, previous + 1) << i;
        }
        previous = s.served;
    }
    EXPECT_EQ(sessions[kEnded]->served, -1);
    EXPECT_TRUE(WaitUntilTrue(NothingLent));
    EXPECT_LE(AttachmentPool::Instance().PeakOpen(), 1u);
}

// A session ended after its turn came (a free place, or an attachment given back, was handed to
// it) but before its fiber ran again gives the turn on to the next waiter: nothing leaks, and a
// handed attachment is reused rather than closed.
TEST_F(AttachmentWaitTest, ASessionEndedAfterItsTurnCameGivesItOn) {
    const AttachmentKey key = SysdbaKey(path_);
    AttachmentPool& pool = AttachmentPool::Instance();
    for (const bool hand_attachment : {false, true}) {
        SCOPED_TRACE(hand_attachment ? "an attachment given back" : "a free place");
        auto first = NewDbSession();
        auto second = NewDbSession();
        // Sessions whose events keep every worker thread busy until the gate opens.
        struct Gate {
            std::promise<void> promise;
            std::shared_future<void> opened = promise.get_future().share();
            std::atomic<size_t> busy{0};
            std::atomic<bool> is_open{false};
            void Open() {
                if (!is_open.exchange(true)) promise.set_value();
            }
        };
        auto gate = std::make_shared<Gate>();
        struct OpenAtExit {
            Gate& gate;
            ~OpenAtExit() { gate.Open(); }
        } open_at_exit{*gate};
        std::vector<std::shared_ptr<Session>> blockers;
        for (size_t i = 0; i < kThreads; ++i) blockers.push_back(app.NewSession());

        portal_test::PoolLimit limit(1);
        std::unique_ptr<portal_test::PlaceHolder> place_holder;
        std::unique_ptr<platform::db::Attachment> held;
        struct ReleaseAtExit {
            const AttachmentKey& key;
            std::unique_ptr<platform::db::Attachment>& held;
            ~ReleaseAtExit() { AttachmentPool::Instance().Release(key, std::move(held), false); }
        } release_at_exit{key, held};
        if (hand_attachment) {
            held = pool.Acquire(key);
        } else {
            place_holder = std::make_unique<portal_test::PlaceHolder>(path_);
            ASSERT_TRUE(place_holder->Holding());
        }
        const size_t attached = pool.Attached();
        const auto borrow = [&pool, key] {
            pool.Release(key, pool.Acquire(key), false);
            return int64_t{1};
        };
        ASSERT_TRUE(StartWaiting(*first, borrow));
        ASSERT_TRUE(StartWaiting(*second, borrow));
        for (auto& b : blockers)
            b->Post([gate] {
                ++gate->busy;
                gate->opened.wait();
            });
        ASSERT_TRUE(WaitUntilTrue([&] { return gate->busy == kThreads; }));

        // The turn passes to the first session, which finds no thread to run on.
        if (hand_attachment)
            pool.Release(key, std::move(held), false);
        else
            place_holder->LetGo();
        ASSERT_TRUE(WaitUntilTrue([&] { return pool.Waiting() == 1; }));
        app.EndSession(first->session->Id());
        gate->Open();

        ASSERT_TRUE(WaitUntilTrue([&] { return second->later_ran.load(); }));
        EXPECT_EQ(second->served, 1);
        ASSERT_TRUE(WaitUntilTrue([&] { return first->session->Finished(); }));
        EXPECT_TRUE(first->ended);
        EXPECT_EQ(first->served, -1);
        EXPECT_TRUE(WaitUntilTrue(NothingLent));
        EXPECT_LE(pool.PeakOpen(), 1u);
        if (hand_attachment) {
            EXPECT_EQ(pool.Attached(), attached);
        }
    }
}

// Work of an ending session (its close handler, its instances' destructors) still runs its
// database commands: once the session has ended they wait for an attachment on the thread.
TEST_F(AttachmentWaitTest, AnEndedSessionsCloseHandlerStillGetsItsAttachment) {
    auto closing = NewDbSession();
    std::atomic<int64_t> served{-1};
    app.OnCloseSession = [&closing, &served](Session& s) {
        if (&s != closing->session.get()) return;
        served = std::get<int64_t>(
            closing->conn.Execute("select gen_id(ordem, 1) from rdb$database").rows.at(0).at(0));
    };
    portal_test::PoolLimit limit(1);
    {
        portal_test::PlaceHolder holder(path_);
        ASSERT_TRUE(holder.Holding());
        app.EndSession(closing->session->Id());
        ASSERT_TRUE(WaitUntilTrue([] { return AttachmentPool::Instance().Waiting() == 1; }));
    }
    EXPECT_TRUE(WaitUntilTrue([&] { return closing->session->Finished(); }));
    EXPECT_GE(served, 0);
    EXPECT_TRUE(WaitUntilTrue(NothingLent));
}
