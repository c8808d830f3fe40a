// Session fibers and the worker-thread cap: a handler waiting for its user holds no thread,
// resumes with its own state, and unwinds when its session ends; work beyond the cap waits in
// order.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/fiber_stacks.h"
#include "tests/web/test_support.h"

using namespace platform::web;
using webtest::Browser;
using webtest::WaitUntilTrue;

namespace {

std::atomic<int> g_unwound{0};
struct UnwindCounter {
    ~UnwindCounter() { ++g_unwound; }
};

// A handler with state on its stack that waits in a dialog, and one that waits inside a catch
// block and rethrows after the dialog (the exception being handled must survive the wait).
class WaitForm : public Form {
  public:
    WaitForm() : Form("frmWait") {
        btnAsk.OnClick = [this] {
            UnwindCounter guard;
            const std::string mine = edName.Text() + "#" + std::to_string(++asks);
            char pattern[4096];
            for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = static_cast<char>(i * 7);
            ShowMessage("Pergunta " + mine);
            bool intact = true;
            for (size_t i = 0; i < sizeof pattern; ++i)
                intact = intact && pattern[i] == static_cast<char>(i * 7);
            lblOut.SetCaption("resposta " + mine + (intact ? " ok" : " corrompida"));
        };
        btnCaught.OnClick = [this] {
            try {
                throw std::runtime_error("falha de " + edName.Text());
            } catch (const std::exception& e) {
                ShowMessage(std::string("Erro: ") + e.what());
                try {
                    throw;
                } catch (const std::runtime_error& again) {
                    lblOut.SetCaption(std::string("relançada ") + again.what());
                }
            }
        };
        btnCount.OnClick = [this] { lblCount.SetCaption("contagem " + std::to_string(++count)); };
    }
    void ExportD2Bridge() override {
        Items().VCLObj(lblOut);
        Items().VCLObj(lblCount);
        Items().FormGroup("Nome:", "col-4").AddVCLObj(edName);
        Items().VCLObj(btnAsk);
        Items().VCLObj(btnCaught);
        Items().VCLObj(btnCount);
    }
    Label lblOut{this, "lblOut"};
    Label lblCount{this, "lblCount"};
    Edit edName{this, "edName"};
    Button btnAsk{this, "btnAsk", "Perguntar"};
    Button btnCaught{this, "btnCaught", "Falhar"};
    Button btnCount{this, "btnCount", "Contar"};
    int asks = 0;
    int count = 0;
};

std::string DialogId(const std::string& html) {
    auto p = html.find("data-wf-dlg=\"");
    if (p == std::string::npos) return "";
    p += 13;
    return html.substr(p, html.find('"', p) - p);
}

ServerConfig CappedConfig(size_t threads) {
    ServerConfig c;
    c.downloads_root = std::filesystem::temp_directory_path() / ("wf-fiber-" + RandomHex(4));
    c.worker_threads = threads;
    c.keep_worker_threads = 1;
    return c;
}

class FiberTest : public ::testing::Test {
  protected:
    static constexpr size_t kThreads = 3;
    FiberTest() : app(CappedConfig(kThreads)) { app.SetPrimaryFormClass<WaitForm>(); }
    Application app;
};


}  // namespace

TEST_F(FiberTest, AThousandSessionsWaitingInADialogHoldNoThread) {
    constexpr int kSessions = 1000;
    const size_t stacks_before = FiberStackPool::Instance().InUse();
    std::vector<std::unique_ptr<Browser>> waiting;
    for (int i = 0; i < kSessions; ++i) waiting.push_back(std::make_unique<Browser>(app));
    for (int i = 0; i < kSessions; ++i) {
        ASSERT_TRUE(waiting[i]->sink->WaitFor("frmWait-btnAsk"));
        waiting[i]->Click(i % 2 ? "frmWait-btnAsk" : "frmWait-btnCaught",
                          {{"frmWait-edName", "s" + std::to_string(i)}});
    }
    for (int i = 0; i < kSessions; ++i)
        ASSERT_TRUE(waiting[i]->sink->WaitFor(i % 2 ? "Pergunta s" + std::to_string(i) + "#1"
                                                    : "Erro: falha de s" + std::to_string(i)))
            << i;
    // Every one waits on a suspended fiber, none on a thread.
    EXPECT_LE(app.Workers().ThreadCount(), kThreads);
    EXPECT_LE(app.Workers().PeakThreads(), kThreads);
    EXPECT_GE(FiberStackPool::Instance().InUse(), stacks_before + kSessions);

    // Another session's events run meanwhile; the waiting sessions' own further events wait
    // for the dialog's answer (they cannot end the wait).
    Browser other(app);
    ASSERT_TRUE(other.sink->WaitFor("frmWait-btnCount"));
    other.Click("frmWait-btnCount");
    ASSERT_TRUE(other.sink->WaitFor("contagem 1"));
    for (int i = 0; i < kSessions; i += 100) waiting[i]->Click("frmWait-btnCount");
    Browser later(app);
    ASSERT_TRUE(later.sink->WaitFor("frmWait-btnCount"));
    later.Click("frmWait-btnCount");
    ASSERT_TRUE(later.sink->WaitFor("contagem 1"));
    for (int i = 0; i < kSessions; i += 100)
        EXPECT_EQ(waiting[i]->sink->Html().find("contagem 1"), std::string::npos) << i;

    // Closing each dialog resumes its own handler, on whichever thread, with its state intact.
    for (int i = kSessions - 1; i >= 0; --i)
        waiting[i]->Send("dlg", DialogId(waiting[i]->sink->Html()));
    for (int i = 0; i < kSessions; ++i) {
        const std::string name = "s" + std::to_string(i);
        ASSERT_TRUE(waiting[i]->sink->WaitFor(i % 2 ? "resposta " + name + "#1 ok"
                                                    : "relançada falha de " + name))
            << i;
        if (i % 100 == 0) {
            ASSERT_TRUE(waiting[i]->sink->WaitFor("contagem 1")) << i;
        }
    }
    EXPECT_LE(app.Workers().PeakThreads(), kThreads);
    // Fibers end with their last event: their stacks are back.
    EXPECT_TRUE(WaitUntilTrue([&] { return FiberStackPool::Instance().InUse() <= stacks_before; }))
        << FiberStackPool::Instance().InUse();
}

TEST_F(FiberTest, EndingSessionsWaitingInADialogUnwindsTheirHandlersAndFreesTheirStacks) {
    constexpr int kSessions = 50;
    const size_t stacks_before = FiberStackPool::Instance().InUse();
    const int unwound_before = g_unwound;
    std::vector<std::unique_ptr<Browser>> waiting;
    for (int i = 0; i < kSessions; ++i) waiting.push_back(std::make_unique<Browser>(app));
    for (auto& b : waiting) {
        ASSERT_TRUE(b->sink->WaitFor("frmWait-btnAsk"));
        b->Click("frmWait-btnAsk");
    }
    for (auto& b : waiting) ASSERT_TRUE(b->sink->WaitFor("Pergunta #1"));
    EXPECT_EQ(g_unwound, unwound_before);
    for (auto& b : waiting) app.EndSession(b->session->Id());
    for (auto& b : waiting) ASSERT_TRUE(WaitUntilTrue([&] { return b->session->Finished(); }));
    EXPECT_EQ(g_unwound, unwound_before + kSessions);
    EXPECT_TRUE(WaitUntilTrue([&] { return FiberStackPool::Instance().InUse() <= stacks_before; }))
        << FiberStackPool::Instance().InUse();
}

// A session whose last owner lets go while a handler waits (it was never ended) unwinds the
// handler as an end would, with SessionEnded, while the session's parts still exist.
TEST_F(FiberTest, ASessionDroppedWhileAHandlerWaitsUnwindsItAsAnEndWould) {
    const int unwound_before = g_unwound;
    std::atomic<bool> waiting{false};
    std::atomic<bool> saw_end{false};
    std::atomic<bool> freed{false};
    struct Marker : SessionData {
        std::atomic<bool>& freed;
        explicit Marker(std::atomic<bool>& f) : freed(f) {}
        ~Marker() override { freed = true; }
    };
    auto session = std::make_shared<Session>(app, RandomHex(16));
    session->SetData(std::make_unique<Marker>(freed));
    session->Post([&] {
        UnwindCounter guard;
        waiting = true;
        try {
            CurrentSession()->WaitUntil([] { return false; });
        } catch (const SessionEnded&) {
            saw_end = true;
            throw;
        }
    });
    ASSERT_TRUE(WaitUntilTrue([&] { return waiting.load(); }));
    session.reset();
    ASSERT_TRUE(WaitUntilTrue([&] { return freed.load(); }));
    EXPECT_TRUE(saw_end);
    EXPECT_EQ(g_unwound, unwound_before + 1);
}

TEST(IoThreadsTest, AnExceptionOutOfAnIoHandlerIsLoggedAndTheThreadGoesOn) {
    ServerConfig c = CappedConfig(2);
    c.io_threads = 1;
    Application app(c);
    boost::asio::post(app.Io(), [] { throw std::runtime_error("no memory for this one"); });
    std::promise<void> ran;
    boost::asio::post(app.Io(), [&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// A wait for a notice from elsewhere (a result several sessions share): the fiber is suspended,
// so more such waiters than threads hold none, and the session's other events stay queued until
// the notice (they do not run nested as in a dialog). The deadline and the session's end also
// end the wait.
TEST_F(FiberTest, ASessionWaitingForANoticeHoldsNoThreadAndRunsNoOtherEventMeanwhile) {
    constexpr int kWaiters = 10;  // more than the threads
    struct Waiter {
        std::shared_ptr<Session> session;
        std::atomic<bool> suspending{false};
        std::atomic<int> result{-1};  // 1 notified, 0 deadline, 2 session ended
        std::atomic<bool> later_ran{false};
        std::atomic<bool> later_ran_before_result{false};
    };
    std::vector<std::unique_ptr<Waiter>> waiters;
    const auto far = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (int i = 0; i < kWaiters + 2; ++i) {
        auto w = std::make_unique<Waiter>();
        w->session = app.NewSession();
        Waiter* raw = w.get();
        // Waiter kWaiters waits until a near deadline; kWaiters + 1 until its session ends.
        const auto deadline =
            i == kWaiters ? std::chrono::steady_clock::now() + std::chrono::milliseconds(50) : far;
        w->session->Post([raw, deadline] {
            Session* s = CurrentSession();
            raw->suspending = true;
            try {
                raw->result = s->SuspendUntilNotified(deadline) ? 1 : 0;
            } catch (const SessionEnded&) {
                raw->result = 2;
                throw;
            }
        });
        waiters.push_back(std::move(w));
    }
    for (auto& w : waiters) ASSERT_TRUE(WaitUntilTrue([&] { return w->suspending.load(); }));
    for (int i = 0; i < kWaiters; ++i) {
        Waiter* raw = waiters[i].get();
        waiters[i]->session->Post([raw] {
            raw->later_ran_before_result = raw->result < 0;
            raw->later_ran = true;
        });
    }
    // The deadline ends its wait; every other waiter still waits, holding no thread.
    EXPECT_TRUE(WaitUntilTrue([&] { return waiters[kWaiters]->result == 0; }));
    Browser other(app);
    ASSERT_TRUE(other.sink->WaitFor("frmWait-btnCount"));
    other.Click("frmWait-btnCount");
    ASSERT_TRUE(other.sink->WaitFor("contagem 1"));
    for (int i = 0; i < kWaiters; ++i) {
        EXPECT_EQ(waiters[i]->result, -1) << i;
        EXPECT_FALSE(waiters[i]->later_ran) << i;
    }
    EXPECT_LE(app.Workers().PeakThreads(), kThreads);

    for (int i = 0; i < kWaiters; ++i) waiters[i]->session->Notify();
    for (int i = 0; i < kWaiters; ++i) {
        ASSERT_TRUE(WaitUntilTrue([&] { return waiters[i]->later_ran.load(); })) << i;
        EXPECT_EQ(waiters[i]->result, 1) << i;
        EXPECT_FALSE(waiters[i]->later_ran_before_result) << i;
    }
    app.EndSession(waiters[kWaiters + 1]->session->Id());
    EXPECT_TRUE(WaitUntilTrue([&] { return waiters[kWaiters + 1]->result == 2; }));

    // A notice that came first ends the next wait at once; outside a session fiber it is refused.
    auto early = app.NewSession();
    early->Notify();
    std::promise<bool> got;
    early->Post([&] { got.set_value(CurrentSession()->SuspendUntilNotified(far)); });
    EXPECT_TRUE(got.get_future().get());
    EXPECT_THROW(early->SuspendUntilNotified(far), std::logic_error);
}

TEST(FiberStackPoolTest, KeptStacksGiveTheirPagesBackAndAreReusedAfterwards) {
    FiberStackPool pool(64 * 1024, 2);
    boost::context::stack_context sc = pool.Allocate();
    char* near_top = static_cast<char*>(sc.sp) - 100;
    near_top[0] = 'x';  // a used stack page
    pool.Deallocate(sc);
    ASSERT_EQ(pool.Kept(), 1u);
    EXPECT_EQ(near_top[0], 'x');  // kept as it was until released
    pool.ReleaseKeptPages();
    EXPECT_EQ(near_top[0], 0);  // the page went back: it reads as a fresh one
    boost::context::stack_context again = pool.Allocate();
    EXPECT_EQ(again.sp, sc.sp);  // the mapping itself stays for reuse
    static_cast<char*>(again.sp)[-100] = 'y';
    EXPECT_EQ(near_top[0], 'y');
    pool.Deallocate(again);
}
