// What runs while a handler waits: a blocking call runs nested only what can end its wait (its
// dialog's answer, its popup's own controls) or must not wait (a page's greeting, timers); a
// client clicking a waiting button thousands of times over a real WebSocket leaves the server
// and its other sessions working. And a renewed session id: a page looked up by the old id is
// not attached, and events of pages closed at the renewal are dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/web/test_support.h"
#include "tests/web/ws_page.h"

using namespace platform::web;
using webtest::Browser;
using webtest::WsPage;

namespace {

// Handlers running at once in the popup that opens itself again (the deepest seen).
std::atomic<int> g_again_active{0};
std::atomic<int> g_again_deepest{0};

// A popup whose button opens it modally again: each click waits one level deeper.
class AgainForm : public Form {
  public:
    AgainForm() : Form("frmAgain") {
        btnAgain.OnClick = [this] {
            struct Active {
                Active() {
                    const int now = ++g_again_active;
                    int seen = g_again_deepest;
                    while (now > seen && !g_again_deepest.compare_exchange_weak(seen, now)) {
                    }
                }
                ~Active() { --g_again_active; }
            } active;
            ShowPopupModal("frmAgain");
        };
        btnInner.OnClick = [this] { ShowMessage("Aviso do popup"); };
        btnOk.OnClick = [this] { Close(); };
    }
    void ExportD2Bridge() override {
        Items().VCLObj(btnAgain);
        Items().VCLObj(btnInner);
        Items().VCLObj(btnOk);
    }
    Button btnAgain{this, "btnAgain", "De novo"};
    Button btnInner{this, "btnInner", "Aviso"};
    Button btnOk{this, "btnOk", "Fechar"};
};

constexpr auto kSignInDelay = std::chrono::milliseconds(1500);

class OtherForm : public Form {
  public:
    OtherForm() : Form("frmOther") {
        btnBack.OnClick = [this] { Close(); };
    }
    void ExportD2Bridge() override { Items().VCLObj(btnBack); }
    Button btnBack{this, "btnBack", "Voltar"};
};

class FloodForm : public Form {
  public:
    FloodForm() : Form("frmFlood") {
        // Shows a dialog and waits for its answer.
        btnAsk.OnClick = [this] {
            ++asks;
            ShowMessage("Pergunta " + std::to_string(asks));
            lblOut.SetCaption("respondida " + std::to_string(asks));
        };
        // As a sign-in page that delays attempts after repeated failures: from the fourth
        // attempt on, each waits its turn first, the session going on with other events.
        btnEnter.OnClick = [this] {
            ++attempts;
            if (failures >= 3)
                GetSession()->WaitUntil([] { return false; },
                                        std::chrono::steady_clock::now() + kSignInDelay);
            if (edPass.Text() != "certa") {
                ++failures;
                lblOut.SetCaption("inválida " + std::to_string(failures));
                return;
            }
            lblOut.SetCaption("entrou na tentativa " + std::to_string(attempts));
        };
        btnCount.OnClick = [this] { lblCount.SetCaption("contagem " + std::to_string(++count)); };
        btnMark.OnClick = [this] { lblMark.SetCaption("marcado"); };
        btnPopup.OnClick = [this] {
            ShowPopupModal("frmAgain");
            lblOut.SetCaption("popup fechado");
        };
        btnLeave.OnClick = [this] {
            ShowMessage("Sair?");
            CreateInstance<OtherForm>().Show();
        };
        btnRenew.OnClick = [this] {
            ShowMessage("Renovar?");
            GetSession()->RenewId();
            lblOut.SetCaption("renovada");
        };
    }
    void ExportD2Bridge() override {
        AddNested(CreateInstance<AgainForm>());
        Items().VCLObj(lblOut);
        Items().VCLObj(lblCount);
        Items().VCLObj(lblMark);
        Items().VCLObj(edPass);
        for (Button* b : {&btnAsk, &btnEnter, &btnCount, &btnMark, &btnPopup, &btnLeave, &btnRenew})
            Items().VCLObj(*b);
        Items().Popup("frmAgain", "De novo", true, "modal-lg").Nested("frmAgain");
    }
    Label lblOut{this, "lblOut"};
    Label lblCount{this, "lblCount"};
    Label lblMark{this, "lblMark"};
    Edit edPass{this, "edPass"};
    Button btnAsk{this, "btnAsk", "Perguntar"};
    Button btnEnter{this, "btnEnter", "Entrar"};
    Button btnCount{this, "btnCount", "Contar"};
    Button btnMark{this, "btnMark", "Marcar"};
    Button btnPopup{this, "btnPopup", "Popup"};
    Button btnLeave{this, "btnLeave", "Sair"};
    Button btnRenew{this, "btnRenew", "Renovar"};
    int asks = 0;
    int attempts = 0;
    int failures = 0;
    int count = 0;
};

class NestingTest : public ::testing::Test {
  protected:
    NestingTest() : root(std::filesystem::temp_directory_path() / ("wf-nest-" + RandomHex(4))) {
        ServerConfig c = webtest::LoopbackConfig(root);
        // The floods here must reach the event queue's bound within the sign-in delay: the
        // upload budget, which would read them at 64 a second, is not what these tests are about.
        c.ws_read_bytes_per_second = c.ws_read_bytes_per_second_per_address = 1 << 30;
        app = std::make_unique<Application>(c);
        app->SetPrimaryFormClass<FloodForm>();
        app->Start();
        port = app->Port();
    }
    ~NestingTest() override {
        app.reset();
        std::filesystem::remove_all(root);
    }
    // A new session's cookie, as the first page request sets it.
    std::string NewCookie() { return "wfsid=" + app->NewSession()->Id(); }
    // Waits until the session of the cookie has no page attached (the flooding one closed).
    bool NoPageLeft(const std::string& cookie) {
        auto session = app->FindSession(cookie.substr(cookie.find('=') + 1));
        return session && webtest::WaitUntilTrue([&] { return session->ConnectionCount() == 0; });
    }
    // Opens a page of the session and waits for its first render.
    bool Open(WsPage& page, const std::string& cookie, const std::string& shows) {
        return page.Connect(port, cookie) && page.Hello() && page.ReadUntil(shows);
    }
    // Another session works meanwhile: its button answers.
    void ExpectAnotherSessionWorks() {
        WsPage other;
        ASSERT_TRUE(Open(other, NewCookie(), "frmFlood-btnCount"));
        ASSERT_TRUE(other.Click("frmFlood-btnCount"));
        EXPECT_TRUE(other.ReadUntil("contagem 1"));
    }

    std::filesystem::path root;
    std::unique_ptr<Application> app;
    uint16_t port = 0;
};

constexpr int kFloodClicks = 5000;

std::string DialogId(const std::string& html) {
    auto p = html.find("data-wf-dlg=\"");
    if (p == std::string::npos) return "";
    p += 13;
    return html.substr(p, html.find('"', p) - p);
}

}  // namespace

// Before sign-in: three wrong passwords, then thousands of clicks on the sign-in button sent
// without waiting for answers, while the fourth attempt waits its turn.
TEST_F(NestingTest, AFloodOfSignInClicksDuringTheDelayLeavesTheServerWorking) {
    const std::string cookie = NewCookie();
    WsPage page;
    ASSERT_TRUE(Open(page, cookie, "frmFlood-btnEnter"));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(page.Click("frmFlood-btnEnter", {{"frmFlood-edPass", "errada"}}));
        ASSERT_TRUE(page.ReadUntil("inválida " + std::to_string(i)));
    }
    // The fourth attempt waits its turn.
    ASSERT_TRUE(page.Click("frmFlood-btnEnter", {{"frmFlood-edPass", "errada"}}));
    ASSERT_TRUE(page.ReadUntilAcked());
    int sent = 0;
    while (sent < kFloodClicks && page.Click("frmFlood-btnEnter", {{"frmFlood-edPass", "errada"}}))
        ++sent;
    EXPECT_GE(sent, static_cast<int>(Session::kMaxQueuedEvents));
    // The clicks wait in the queue instead of nesting: at its bound the flooding page is closed.
    EXPECT_TRUE(page.ClosedWithin(std::chrono::seconds(20)));
    ASSERT_TRUE(NoPageLeft(cookie));
    ExpectAnotherSessionWorks();

    // A page of the same session that connects while the attempt waits is greeted at once.
    WsPage again;
    ASSERT_TRUE(Open(again, cookie, "inválida 3"));
    // The attempt that waited ends; the closed page's other clicks are dropped with it; the
    // right password then signs in at the fifth attempt.
    ASSERT_TRUE(again.ReadUntil("inválida 4"));
    ASSERT_TRUE(again.Click("frmFlood-btnEnter", {{"frmFlood-edPass", "certa"}}));
    EXPECT_TRUE(again.ReadUntil("entrou na tentativa 5"));
}

// After sign-in: a button whose handler shows a dialog, clicked thousands of times while the
// dialog waits for its answer.
TEST_F(NestingTest, AFloodOfClicksOnAButtonWaitingInADialogLeavesTheServerWorking) {
    const std::string cookie = NewCookie();
    WsPage page;
    ASSERT_TRUE(Open(page, cookie, "frmFlood-btnAsk"));
    ASSERT_TRUE(page.Click("frmFlood-btnAsk"));
    ASSERT_TRUE(page.ReadUntil("Pergunta 1"));
    int sent = 0;
    while (sent < kFloodClicks && page.Click("frmFlood-btnAsk")) ++sent;
    EXPECT_GE(sent, static_cast<int>(Session::kMaxQueuedEvents));
    EXPECT_TRUE(page.ClosedWithin(std::chrono::seconds(20)));
    ASSERT_TRUE(NoPageLeft(cookie));
    ExpectAnotherSessionWorks();

    // The page reconnects and finds its dialog; the answer ends the wait, and the clicks of
    // the closed page are gone with it: no second question.
    WsPage again;
    ASSERT_TRUE(Open(again, cookie, "Pergunta 1"));
    ASSERT_TRUE(again.Send("dlg", again.Attr("data-wf-dlg")));
    ASSERT_TRUE(again.ReadUntil("respondida 1"));
    ASSERT_TRUE(again.Click("frmFlood-btnCount"));
    ASSERT_TRUE(again.ReadUntil("contagem 1"));
    EXPECT_EQ(again.Html().find("Pergunta 2"), std::string::npos);
}

// While the opener waits in a modal popup, the popup's own controls run (a dialog opened inside
// the popup included); a click on the page behind it waits until the popup closes.
TEST_F(NestingTest, AModalPopupRunsItsOwnControlsAndKeepsThePagesEventsForLater) {
    WsPage page;
    ASSERT_TRUE(Open(page, NewCookie(), "frmFlood-btnPopup"));
    ASSERT_TRUE(page.Click("frmFlood-btnPopup"));
    ASSERT_TRUE(page.ReadUntil("data-wf-popup=\"frmAgain\""));
    ASSERT_TRUE(page.Click("frmFlood-btnCount"));
    ASSERT_TRUE(page.Click("frmAgain-btnInner"));
    ASSERT_TRUE(page.ReadUntil("Aviso do popup"));
    EXPECT_EQ(page.Html().find("contagem 1"), std::string::npos) << "ran while the popup waits";
    ASSERT_TRUE(page.Send("dlg", page.Attr("data-wf-dlg")));
    ASSERT_TRUE(page.Click("frmAgain-btnOk"));
    ASSERT_TRUE(page.ReadUntil("contagem 1"));
    EXPECT_NE(page.Html().find("popup fechado"), std::string::npos);
    EXPECT_EQ(page.Html().find("data-wf-popup=\"frmAgain\""), std::string::npos);
}

// A click kept while a dialog waits runs after the handler, and only on what the page then
// shows: here the handler went on to another page, so the click is not run.
TEST_F(NestingTest, AKeptClickActsOnlyOnWhatThePageShowsWhenItsTurnComes) {
    WsPage page;
    ASSERT_TRUE(Open(page, NewCookie(), "frmFlood-btnLeave"));
    ASSERT_TRUE(page.Click("frmFlood-btnLeave"));
    ASSERT_TRUE(page.ReadUntil("Sair?"));
    ASSERT_TRUE(page.Click("frmFlood-btnMark"));
    ASSERT_TRUE(page.Send("dlg", page.Attr("data-wf-dlg")));
    ASSERT_TRUE(page.ReadUntil("frmOther-btnBack"));
    ASSERT_TRUE(page.Click("frmOther-btnBack"));
    ASSERT_TRUE(page.ReadUntil("frmFlood-btnMark"));
    EXPECT_EQ(page.Html().find("marcado"), std::string::npos);
}

// Nesting that the screens allow (a popup control opening its own popup again) stops at the
// bound: further clicks are refused with a logged line; the popup's close still ends it all.
TEST_F(NestingTest, NestingStopsAtItsBoundWithALoggedRefusal) {
    g_again_deepest = 0;
    WsPage page;
    ASSERT_TRUE(Open(page, NewCookie(), "frmFlood-btnPopup"));
    ASSERT_TRUE(page.Click("frmFlood-btnPopup"));
    ASSERT_TRUE(page.ReadUntil("data-wf-popup=\"frmAgain\""));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(page.Click("frmAgain-btnAgain"));
    ASSERT_TRUE(page.Send("popup", "frmAgain"));
    const bool closed = page.ReadUntil("popup fechado");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(closed);
    // The page's click and the popup's are the outermost two of the bound.
    EXPECT_EQ(g_again_deepest, Session::kMaxNestedEvents - 1);
    EXPECT_NE(log.find("web: event refused: " + std::to_string(Session::kMaxNestedEvents) +
                       " events nest already (click frmAgain-btnAgain)"),
              std::string::npos)
        << log;
    ExpectAnotherSessionWorks();
}

// A page looked up by the session's id before RenewId and attached after it is refused; under
// the new id it is attached.
TEST_F(NestingTest, APageLookedUpByTheIdBeforeARenewalIsNotAttached) {
    Browser victim(*app);
    ASSERT_TRUE(victim.sink->WaitFor("frmFlood-btnRenew"));
    const std::string looked_up = victim.session->Id();
    ASSERT_EQ(app->FindSession(looked_up), victim.session);
    victim.Click("frmFlood-btnRenew");
    ASSERT_TRUE(victim.sink->WaitFor("Renovar?"));
    victim.Send("dlg", DialogId(victim.sink->Html()));
    ASSERT_TRUE(victim.sink->WaitFor("renovada"));
    ASSERT_NE(victim.session->Id(), looked_up);
    const size_t pages = victim.session->ConnectionCount();
    auto late = std::make_shared<webtest::PageSink>();
    EXPECT_EQ(victim.session->Attach(late, "127.0.0.1", looked_up), 0u);
    EXPECT_EQ(victim.session->ConnectionCount(), pages);
    EXPECT_NE(victim.session->Attach(late, "127.0.0.1", victim.session->Id()), 0u);
}

// Events of a page closed at the renewal are dropped: queued while the sign-in waited, or
// still in flight on its connection when it was closed.
TEST_F(NestingTest, EventsOfAPageClosedAtTheRenewalAreDropped) {
    auto session = app->NewSession();
    Browser victim(session, true), planted(session, true);
    ASSERT_TRUE(victim.sink->WaitFor("frmFlood-btnRenew"));
    ASSERT_TRUE(planted.sink->WaitFor("frmFlood-btnMark"));
    victim.Click("frmFlood-btnRenew");
    ASSERT_TRUE(victim.sink->WaitFor("Renovar?"));
    planted.Click("frmFlood-btnMark");
    victim.Send("dlg", DialogId(victim.sink->Html()));
    ASSERT_TRUE(victim.sink->WaitFor("renovada"));
    planted.Click("frmFlood-btnMark");
    victim.Click("frmFlood-btnCount");
    ASSERT_TRUE(victim.sink->WaitFor("contagem 1"));
    EXPECT_EQ(victim.sink->Html().find("marcado"), std::string::npos);
    EXPECT_EQ(session->ConnectionCount(), 1u);
}
