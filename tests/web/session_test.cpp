// Sessions without a browser: instance registry, blocking calls, timers, validation, errors.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "tests/web/test_forms.h"
#include "tests/web/test_support.h"

using namespace platform::web;
using webtest::Browser;

namespace {

// Returns the text between the quotes of the first attr="..." found in html, or "" if that
// attribute is absent. For html containing data-wf-dlg="42" and attr "data-wf-dlg", p moves past
// the name plus the two characters =" and the result is "42". If there is no closing quote, substr
// takes the rest of the string.
std::string AttrValue(const std::string& html, const std::string& attr) {
    auto p = html.find(attr + "=\"");
    if (p == std::string::npos) return "";
    p += attr.size() + 2;
    return html.substr(p, html.find('"', p) - p);
}

// Atomic because the test thread reads it, while a Counted may be destroyed wherever the session
// frees its instances.
std::atomic<int> g_destroyed{0};
// Each destroyed Counted adds one to g_destroyed, which is how a test can see that a session freed
// its instances.
struct Counted {
    ~Counted() { ++g_destroyed; }
    int value = 7;
};

// Session data that registers one Counted when it is constructed, so every session of the fixture
// has one from the start.
struct TestData : SessionData {
    TestData() { CreateInstance<Counted>(); }
};

class SessionTest : public ::testing::Test {
  protected:
    // A fresh Application per test. Every new session gets TestData, and TestForm is the page a
    // session opens with.
    SessionTest() : app(webtest::QuietConfig()) {
        app.OnNewSession = [](Session& s) { s.SetData(std::make_unique<TestData>()); };
        app.SetPrimaryFormClass<testforms::TestForm>();
    }
    Application app;
};

// Runs fn on the session's thread and returns its result.
template <class F>
auto OnSession(Session& s, F fn) -> decltype(fn()) {
    // Capturing done and fn by reference is enough here, because get() below keeps this frame
    // alive until the posted lambda has set the value. Callers with nothing to return give back 0.
    std::promise<decltype(fn())> done;
    s.Post([&] { done.set_value(fn()); });
    // Also serves as a barrier: the session runs posted work in order, so when this returns,
    // everything queued before it has run.
    return done.get_future().get();
}

}  // namespace

TEST_F(SessionTest, RegistryIsPerSessionAndBoundToTheCallingThread) {
    Browser a(app), b(app);
    // Waiting for a control's id means the first page was rendered, so each session and its data
    // exist.
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnGo"));
    ASSERT_TRUE(b.sink->WaitFor("frmTest-btnGo"));
    // The new-session handler ran before the first page: the session object exists.
    Counted* ca = OnSession(*a.session, [] { return GetInstance<Counted>(); });
    Counted* cb = OnSession(*b.session, [] { return GetInstance<Counted>(); });
    ASSERT_NE(ca, nullptr);
    ASSERT_NE(cb, nullptr);
    // Different pointers: each session keeps its own registry.
    EXPECT_NE(ca, cb);
    // Created once: a second CreateInstance returns the same instance.
    EXPECT_EQ(OnSession(*a.session, [] { return &CreateInstance<Counted>(); }), ca);
    // A thread without a session finds nothing.
    EXPECT_EQ(GetInstance<Counted>(), nullptr);
    // Nothing until created.
    EXPECT_EQ(OnSession(*a.session, [] { return GetInstance<testforms::SecondForm>(); }), nullptr);
}

// A renewal token works once; a newer one of the same session or the session's end voids it,
// and none is kept for a session that is gone (browsers that never fetch theirs leave nothing).
TEST_F(SessionTest, RenewalTokensWorkOnceAndGoWithTheirSession) {
    auto s = app.NewSession();
    // The second renewal of the same session replaces the first, which is why only one token is
    // pending.
    const std::string first = app.RenewSessionId(*s);
    const std::string second = app.RenewSessionId(*s);
    EXPECT_EQ(app.PendingRenewals(), 1u);
    // The replaced token yields ""; the newer one maps to the session id exactly once.
    EXPECT_EQ(app.TakeRenewal(first), "");
    EXPECT_EQ(app.TakeRenewal(second), s->Id());
    EXPECT_EQ(app.TakeRenewal(second), "");
    EXPECT_EQ(app.PendingRenewals(), 0u);

    std::vector<std::string> ids, tokens;
    // Twenty sessions each leave one pending token; ending them must drop all twenty, and none of
    // their tokens may resolve afterwards.
    for (int i = 0; i < 20; ++i) {
        auto other = app.NewSession();
        tokens.push_back(app.RenewSessionId(*other));
        ids.push_back(other->Id());
    }
    EXPECT_EQ(app.PendingRenewals(), 20u);
    for (const auto& id : ids) app.EndSession(id);
    EXPECT_EQ(app.PendingRenewals(), 0u);
    for (const auto& token : tokens) EXPECT_EQ(app.TakeRenewal(token), "");
}

TEST_F(SessionTest, EndingASessionFreesItsInstances) {
    // Read before the Browser exists; its session's TestData adds one Counted, which must be
    // destroyed exactly once.
    int before = g_destroyed;
    {
        Browser a(app);
        ASSERT_TRUE(a.sink->WaitFor("frmTest-btnGo"));
        app.EndSession(a.session->Id());
        // Polls up to 2000 times 5 ms, that is 10 s, for the session's thread to finish after
        // EndSession.
        for (int i = 0; i < 2000 && !a.session->Finished(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(a.session->Finished());
    }
    EXPECT_EQ(g_destroyed, before + 1);
    // The ended session is also gone from the application's count.
    EXPECT_EQ(app.SessionCount(), 0u);
}

TEST_F(SessionTest, ModalPopupWaitsUntilItsOwnButtonClosesIt) {
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnPopup"));
    // The click's handler calls ShowPopupModal and stays blocked until the popup closes.
    a.Click("frmTest-btnPopup");
    ASSERT_TRUE(a.sink->WaitFor("data-wf-popup=\"frmPopup\""));
    // The popup's own dialog runs while the opener waits.
    a.Click("frmPopup-btnInner");
    ASSERT_TRUE(a.sink->WaitFor("Mensagem de dentro"));
    a.Send("dlg", AttrValue(a.sink->Html(), "data-wf-dlg"));
    // WaitFor with false waits for the text to disappear, which shows the inner message was
    // dismissed while the opener was still waiting.
    ASSERT_TRUE(a.sink->WaitFor("Mensagem de dentro", false));
    // Required input blank: the confirm button does not run.
    a.Click("frmPopup-btnOk");
    ASSERT_TRUE(a.sink->WaitFor("is-invalid"));
    // With edValue filled in, btnOk sets Tag to 1 and closes the popup, and the opener's handler
    // resumes and reports the value.
    a.Click("frmPopup-btnOk", {{"frmPopup-edValue", "abc"}});
    ASSERT_TRUE(a.sink->WaitFor("popup ok: abc"));
    EXPECT_EQ(a.sink->Html().find("data-wf-popup="), std::string::npos);
}

TEST_F(SessionTest, PopupClosedByItsFrameButtonEndsTheWaitUnconfirmed) {
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnPopup"));
    a.Click("frmTest-btnPopup");
    ASSERT_TRUE(a.sink->WaitFor("data-wf-popup=\"frmPopup\""));
    // A "popup" message naming the form closes it the way the frame's close button does; Tag keeps
    // the 0 set by OnShow, so the opener reports cancelled.
    a.Send("popup", "frmPopup");
    ASSERT_TRUE(a.sink->WaitFor("popup cancelled"));
}

TEST_F(SessionTest, ToastEndsByItself) {
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnToast"));
    a.Click("frmTest-btnToast");
    ASSERT_TRUE(a.sink->WaitFor("Aviso rápido"));
    // The caption is set by the line after ShowMessage, so it appears only once the toast's
    // blocking call has returned.
    ASSERT_TRUE(a.sink->WaitFor("toast closed"));
    EXPECT_EQ(a.sink->Html().find("Aviso rápido"), std::string::npos);
}

TEST_F(SessionTest, ASessionWaitingInADialogDoesNotHoldUpAnother) {
    Browser a(app), b(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnDialog"));
    ASSERT_TRUE(b.sink->WaitFor("frmTest-btnGo"));
    a.Click("frmTest-btnDialog");
    // The message's \r\n became <br> and its <2> was escaped.
    ASSERT_TRUE(a.sink->WaitFor("Linha 1<br>Linha &lt;2&gt;"));
    // b is served while a's handler is still blocked in its dialog.
    b.Click("frmTest-btnGo", {{"frmTest-edName", "Bia"}, {"frmTest-edPass", "x"}});
    ASSERT_TRUE(b.sink->WaitFor("Olá, Bia"));
    // a's handler has not resumed yet; it resumes only after the dialog id is sent back.
    EXPECT_EQ(a.sink->Html().find("dialog closed"), std::string::npos);
    a.Send("dlg", AttrValue(a.sink->Html(), "data-wf-dlg"));
    ASSERT_TRUE(a.sink->WaitFor("dialog closed"));
}

TEST_F(SessionTest, EndingASessionUnwindsAHandlerWaitingInADialog) {
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnDialog"));
    a.Click("frmTest-btnDialog");
    ASSERT_TRUE(a.sink->WaitFor("data-wf-dlg"));
    // The handler is blocked inside ShowMessage; ending the session has to unwind it so that the
    // thread can finish.
    app.EndSession(a.session->Id());
    for (int i = 0; i < 2000 && !a.session->Finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(a.session->Finished());
}

TEST_F(SessionTest, RequiredInputsOfTheGroupKeepTheClickFromRunning) {
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnGo"));
    // A name of only spaces counts as blank for the required edName in group G1, so btnGo's
    // handler does not run.
    a.Click("frmTest-btnGo", {{"frmTest-edName", "   "}, {"frmTest-edPass", "x"}});
    ASSERT_TRUE(a.sink->WaitFor("is-invalid"));
    EXPECT_EQ(a.sink->Html().find("Olá"), std::string::npos);
    // Validation marks from the handler: message under the input.
    a.Click("frmTest-btnGo", {{"frmTest-edName", "Ana"}, {"frmTest-edPass", "bad"}});
    ASSERT_TRUE(a.sink->WaitFor("Usuário e\\ou senha inválidos"));
}

TEST_F(SessionTest, HandlerErrorIsLoggedAndThePageGoesOn) {
    std::atomic<int> errors{0};
    std::string message;
    // The handler runs for an exception thrown by a control's click, with the message, form name
    // and control name.
    app.OnException = [&](Session&, const HandlerError& e) {
        message = e.message + "|" + e.form + "|" + e.control;
        ++errors;
    };
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnError"));
    a.Click("frmTest-btnError");
    // This second click is handled normally, which shows the session survived the exception.
    a.Click("frmTest-btnGo", {{"frmTest-edName", "Ana"}, {"frmTest-edPass", "x"}});
    ASSERT_TRUE(a.sink->WaitFor("Olá, Ana"));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(message, "detalhe interno do erro|frmTest|btnError");
    // The exception's text reaches only OnException, never the page.
    EXPECT_EQ(a.sink->Html().find("detalhe interno"), std::string::npos);
}

TEST_F(SessionTest, TimerRunsAsSessionEventsUntilSwitchedOff) {
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnTimer"));
    a.Click("frmTest-btnTimer");
    // The label stops at 3 because the timer handler disables the timer on its third tick.
    ASSERT_TRUE(a.sink->WaitFor("id=\"frmTest-lblTimer\">3<"));
    bool enabled =
        OnSession(*a.session, [] { return GetInstance<testforms::TestForm>()->tm.Enabled(); });
    EXPECT_FALSE(enabled);
}

TEST_F(SessionTest, GridTicksKeepTheirOrderAndRowsMoveTheCurrentRecord) {
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-grid"));
    // Rows 3, 1 and 2 are ticked, then 2 is unticked; row 99 is past the 12 records and is
    // ignored. The result keeps tick order: "3,1".
    a.Send("grid", "frmTest-grid", "tick:3:1");
    a.Send("grid", "frmTest-grid", "tick:1:1");
    a.Send("grid", "frmTest-grid", "tick:2:1");
    a.Send("grid", "frmTest-grid", "tick:2:0");
    a.Send("grid", "frmTest-grid", "tick:99:1");  // beyond the rows: ignored
    a.Click("frmTest-btnTicked");
    ASSERT_TRUE(a.sink->WaitFor("ticked: 3,1"));
    // A double click on row 4 moves the current record there before OnDblClick reads CODIGO, which
    // equals the row number in this data.
    a.Send("grid", "frmTest-grid", "dbl:4");
    ASSERT_TRUE(a.sink->WaitFor("dbl: 4"));
    // Page 3 of 5-row pages holds rows 11 and 12 only (at most 12 records).
    a.Send("grid", "frmTest-grid", "page:2");
    ASSERT_TRUE(a.sink->WaitFor("data-wf-row=\"12\""));
    std::string html = a.sink->Html();
    EXPECT_EQ(html.find("data-wf-row=\"13\""), std::string::npos);
    EXPECT_NE(html.find("Cliente &lt;11&gt;"), std::string::npos);
    // The edit button of row 11 in the inserted actions column moves the current record to row 11
    // before its handler runs.
    a.Send("grid", "frmTest-grid", "btn:0:0:11");
    ASSERT_TRUE(a.sink->WaitFor("edit: 11"));
}

TEST_F(SessionTest, ValuesOfInputsReachTheControls) {
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnRead"));
    // Change events carry the inputs' values. The checkbox's change also runs ckAtivo.OnClick,
    // which sets the "ativo" caption.
    a.Send("change", "frmTest-rb2", "", {{"frmTest-rb2", "1"}});
    a.Send("change", "frmTest-ckAtivo", "", {{"frmTest-ckAtivo", "1"}});
    ASSERT_TRUE(a.sink->WaitFor(">ativo<"));
    // Expected conversions: cbSit index 2 gives its third item, the ISO date comes back as
    // day/month/year, "R$ 1.234,56" becomes 1234.5600, and edUpper's text is upper-cased.
    a.Click("frmTest-btnRead", {{"frmTest-cbSit", "2"},
                                {"frmTest-dtIni", "2026-12-11"},
                                {"frmTest-edMoney", "R$ 1.234,56"},
                                {"frmTest-edUpper", "são paulo"}});
    ASSERT_TRUE(
        a.sink->WaitFor("rb=2 cb=CLIENTE VIP date=11/12/2026 money=1234.5600 ck=1 up=SÃO PAULO"));
}

// A page that has attached but whose hello is not handled yet gets nothing: a render under way
// when it attached may show the session as it was before, even before its first page.
TEST_F(SessionTest, APageGetsNothingBeforeItsHelloIsHandled) {
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnGo"));
    // Attached to the same session, but its hello is not sent yet.
    Browser late(a.session, false);
    a.Click("frmTest-btnGo", {{"frmTest-edName", "Ana"}, {"frmTest-edPass", "x"}});
    ASSERT_TRUE(a.sink->WaitFor("Olá, Ana"));
    // The click's replies all went out before the session runs what was queued after it.
    OnSession(*a.session, [] { return 0; });
    // The barrier above guarantees the click's replies have all been sent, and none reached the
    // page that has not said hello.
    EXPECT_EQ(late.sink->Messages(), 0);
    late.Send("hello", "");
    // After its hello, the page gets the session's current state, greeting included.
    EXPECT_TRUE(late.sink->WaitFor("Olá, Ana"));
}

TEST_F(SessionTest, EventsForControlsNotOnThePageAreIgnored) {
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnTab2"));
    // btnTab1 sits on the hidden second tab; frmSecond is not shown.
    a.Click("frmTest-btnTab1");
    a.Click("frmSecond-btnBack");
    a.Click("frmTest-nothing");
    a.Click("frmTest-btnTab2");
    ASSERT_TRUE(a.sink->WaitFor("Segunda aba"));
    a.Click("frmTest-btnTab1");
    ASSERT_TRUE(a.sink->WaitFor("Segunda aba", false));
}

TEST_F(SessionTest, FramedPageShowsTheSideMenuAndTagAndCloseReturns) {
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnPage2"));
    a.Click("frmTest-btnPage2");
    ASSERT_TRUE(a.sink->WaitFor("Página dois"));
    std::string html = a.sink->Html();
    // The frame's tag was replaced by FramedTemplate, and its side menu is TestForm's menu.
    EXPECT_NE(html.find("Name of User"), std::string::npos);
    EXPECT_NE(html.find("frmTest-miSecond"), std::string::npos);
    // miHome shows TestForm again; btnBack later closes SecondForm and returns to TestForm too.
    a.Click("frmTest-miHome");
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnPage2"));
    a.Click("frmTest-btnPage2");
    ASSERT_TRUE(a.sink->WaitFor("Página dois"));
    a.Click("frmSecond-btnBack");
    ASSERT_TRUE(a.sink->WaitFor("Página dois", false));
    EXPECT_NE(a.sink->Html().find("frmTest-btnPage2"), std::string::npos);
}

TEST_F(SessionTest, DataIsEscapedButSystemHtmlIsNot) {
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnGo"));
    a.Click("frmTest-btnGo",
            {{"frmTest-edName", "<script>alert(1)</script>\"x"}, {"frmTest-edPass", "x"}});
    // Typed data is escaped both in the label and in the input's value attribute.
    ASSERT_TRUE(a.sink->WaitFor("Olá, &lt;script&gt;alert(1)&lt;/script&gt;&quot;x"));
    EXPECT_NE(a.sink->Html().find("value=\"&lt;script&gt;alert(1)&lt;/script&gt;&quot;x\""),
              std::string::npos);
    a.Click("frmTest-btnHtml");
    // Text of a control placed with HTMLElement goes out as markup.
    ASSERT_TRUE(a.sink->WaitFor("<b id=\"rawhtml\">negrito</b>"));
    // rawHtml is changed on the session's thread; the next click's render then puts it in place of
    // edRaw's markup.
    OnSession(*a.session, [] {
        GetInstance<testforms::TestForm>()->rawHtml = "<div id=\"dash\">painel</div>";
        return 0;
    });
    a.Click("frmTest-btnRead");
    ASSERT_TRUE(a.sink->WaitFor("<div id=\"dash\">painel</div>"));
}

// The page names its form's default button, a nested form its own; a copy button names its input
// instead of sending an event; an edit's autocomplete replaces a password's "off".
TEST_F(SessionTest, DefaultButtonsCopyButtonsAndAutocompleteAreRendered) {
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnGo"));
    const auto npos = std::string::npos;
    // With no AutoComplete set, the password input renders autocomplete="off".
    EXPECT_NE(a.sink->Html().find("autocomplete=\"off\""), npos) << "a password without one";
    EXPECT_EQ(a.sink->Html().find("data-wf-default"), npos) << "no default button yet";
    // These settings change only on the session's thread; the popup click below makes a render
    // that shows them.
    OnSession(*a.session, [] {
        auto* f = GetInstance<testforms::TestForm>();
        f->btnGo.Default = true;
        f->btnRead.CopiesTextOf = &f->edName;
        f->edPass.AutoComplete = "current-password";
        GetInstance<testforms::PopupForm>()->btnOk.Default = true;
        return 0;
    });
    a.Click("frmTest-btnPopup");
    // The nested popup form names its own default button on its own element.
    ASSERT_TRUE(a.sink->WaitFor("data-wf-form=\"frmPopup\" data-wf-default=\"frmPopup-btnOk\""));
    const std::string html = a.sink->Html();
    EXPECT_NE(html.find("class=\"wf-page d-flex\" data-wf-default=\"frmTest-btnGo\""), npos);
    const size_t copy = html.find("id=\"frmTest-btnRead\"");
    ASSERT_NE(copy, npos);
    // Cuts out just the opening tag of the copy button, up to its first '>'.
    const std::string button = html.substr(copy, html.find('>', copy) - copy);
    EXPECT_NE(button.find("data-wf-copy=\"frmTest-edName\""), npos) << button;
    EXPECT_EQ(button.find("data-wf-ev"), npos) << button;
    EXPECT_NE(html.find("autocomplete=\"current-password\""), npos);
    EXPECT_EQ(html.find("autocomplete=\"off\""), npos);
}

TEST_F(SessionTest, AFormLeavingThePageHistoryIsToldSoAndClosingIsNotHiding) {
    Browser a(app);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnGo"));
    // Held by shared_ptr because OnHide keeps a copy of it inside the session's SecondForm, which
    // outlives this frame.
    auto hides = std::make_shared<std::atomic<int>>(0);
    OnSession(*a.session, [&] {
        auto& second = CreateInstance<testforms::SecondForm>();
        second.OnHide = [hides] { ++*hides; };
        second.Show();
        return 0;
    });
    EXPECT_EQ(*hides, 0);
    // The first page shown again from the history: the second one leaves it.
    OnSession(*a.session, [&] {
        // Showing TestForm from the history takes SecondForm off it, and that fires OnHide once.
        GetInstance<testforms::TestForm>()->Show();
        return 0;
    });
    EXPECT_EQ(*hides, 1);
    // Shown again and then closed: closing is not hiding.
    std::string page = OnSession(*a.session, [&] {
        GetInstance<testforms::SecondForm>()->Show();
        GetInstance<testforms::SecondForm>()->Close();
        return a.session->Page()->Name();
    });
    EXPECT_EQ(page, "frmTest");
    EXPECT_EQ(*hides, 1);
}

// A page that takes edits gets a small change as edits of the HTML it holds, which leave it
// the same as a whole render (a page opened afterwards); a page that does not gets it whole.
TEST_F(SessionTest, ASmallChangeGoesAsEditsSmallerThanThePage) {
    // The true makes this page one that takes edits; the pages built with false get whole renders.
    Browser a(app, true);
    ASSERT_TRUE(a.sink->WaitFor("frmTest-btnGo"));
    Browser whole(a.session, false);
    whole.Send("hello", "");
    ASSERT_TRUE(whole.sink->WaitFor("frmTest-btnGo"));
    a.Click("frmTest-btnGo", {{"frmTest-edName", "Ana"}, {"frmTest-edPass", "x"}});
    ASSERT_TRUE(a.sink->WaitFor("Olá, Ana"));
    ASSERT_TRUE(whole.sink->WaitFor("Olá, Ana"));
    // The click reached a as a single edit message, while whole got no edits.
    EXPECT_EQ(a.sink->Edits(), 1);
    EXPECT_EQ(whole.sink->Edits(), 0);
    const size_t page_size = whole.sink->LastMessageSize();
    // The edit message is under a quarter of the size of the whole page sent to the other browser.
    EXPECT_LT(a.sink->LastMessageSize() * 4, page_size);
    Browser fresh(a.session, false);
    fresh.Send("hello", "");
    ASSERT_TRUE(fresh.sink->WaitFor("Olá, Ana"));
    // A page opened after the change gets a full render, and it must match the HTML that a built
    // by applying the edit.
    EXPECT_EQ(a.sink->Html(), fresh.sink->Html());
    EXPECT_EQ(a.sink->Html(), whole.sink->Html());
}
