// Pages that keep the last render of their recent forms get a form shown again as edits of its
// own last render; every page ends as a whole render would leave it.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "platform/web/page/page_copy.h"
#include "platform/web/page/protocol.h"
#include "tests/web/test_forms.h"
#include "tests/web/test_support.h"

using namespace platform::web;
using webtest::Browser;

namespace {

// Pages with nothing in common but their frame, so that edits of another form are large; each
// render of a page tells how many times it was shown.
template <int N>
class NumberedPage : public Form {
  public:
    NumberedPage() : Form("frmPage" + std::to_string(N)) {}
    void ExportD2Bridge() override {
        Title = "Página " + std::to_string(N);
        Items().VCLObj(lblText);
        Items().VCLObj(lblVisits);
    }
    Label lblText{this, "lblText", Text()};
    Label lblVisits{this, "lblVisits"};
    int visits = 0;
    static std::string Text() {
        std::string text = "Texto da página " + std::to_string(N) + ":";
        for (int i = 0; i < 200; ++i) text += " " + std::to_string(N * 1000 + i);
        return text;
    }
};

template <int N>
void Show(Session& session) {
    std::promise<void> done;
    session.Post([&] {
        auto* page = GetInstance<NumberedPage<N>>();
        if (!page) page = &CreateInstance<NumberedPage<N>>();
        page->lblVisits.SetCaption("visita " + std::to_string(++page->visits));
        page->Show();
        done.set_value();
    });
    done.get_future().get();
}

class KeptPagesTest : public ::testing::Test {
  protected:
    KeptPagesTest() : app(webtest::QuietConfig()) {
        app.SetPrimaryFormClass<testforms::TestForm>();
    }
    Application app;
};

}  // namespace

TEST_F(KeptPagesTest, AFormShownAgainGoesAsEditsOfItsLastRenderWhereThePageKeepsIt) {
    Browser keeps3(app, true, 3);
    ASSERT_TRUE(keeps3.sink->WaitFor("frmTest-btnGo"));
    Session& session = *keeps3.session;
    Browser keeps2(keeps3.session, false, true, 2), plain(keeps3.session, false, true, 0);
    keeps2.Send("hello", "");
    plain.Send("hello", "");
    std::unique_ptr<Browser> late;  // opened on the second step: it holds no render before it

    // Each step shows a page; the pages' counts of updates that came as edits of a kept render.
    // Kept after each step (most recent first): 1 | 2 1 | 1 2 | 3 1 2 | 2 3 1 | 4 2 3 | 1 4 2.
    struct Step {
        void (*show)(Session&);
        const char* text;
        int keeps3_back, keeps2_back, late_back;
    };
    const Step steps[] = {
        {Show<1>, "Texto da página 1", 0, 0, 0}, {Show<2>, "Texto da página 2", 0, 0, 0},
        {Show<1>, "Texto da página 1", 1, 1, 0}, {Show<3>, "Texto da página 3", 1, 1, 0},
        {Show<2>, "Texto da página 2", 2, 1, 1}, {Show<4>, "Texto da página 4", 2, 1, 1},
        {Show<1>, "Texto da página 1", 2, 1, 1},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        steps[i].show(session);
        std::vector<Browser*> pages = {&keeps3, &keeps2, &plain};
        if (late) pages.push_back(late.get());
        for (Browser* b : pages) ASSERT_TRUE(b->sink->WaitFor(steps[i].text));
        if (i == 1) {
            late = std::make_unique<Browser>(keeps3.session, false, true, 3);
            late->Send("hello", "");
            ASSERT_TRUE(late->sink->WaitFor(steps[i].text));
        }
        EXPECT_EQ(keeps3.sink->BackEdits(), steps[i].keeps3_back);
        EXPECT_EQ(keeps2.sink->BackEdits(), steps[i].keeps2_back);
        EXPECT_EQ(plain.sink->BackEdits(), 0);
        if (late) {
            EXPECT_EQ(late->sink->BackEdits(), steps[i].late_back);
        }
        const std::string whole = plain.sink->Html();
        for (Browser* b : {&keeps3, &keeps2, late.get()}) {
            if (!b) continue;
            EXPECT_EQ(b->sink->Html(), whole);
        }
    }
    Browser fresh(keeps3.session, false);
    fresh.Send("hello", "");
    ASSERT_TRUE(fresh.sink->WaitFor("Texto da página 1"));
    EXPECT_EQ(plain.sink->Html(), fresh.sink->Html());
}

TEST_F(KeptPagesTest, AFormShownAgainCostsLittleMoreThanWhatChangedInIt) {
    Browser keeper(app, true, 3);
    ASSERT_TRUE(keeper.sink->WaitFor("frmTest-btnGo"));
    Browser plain(keeper.session, false, true, 0);
    plain.Send("hello", "");
    Show<1>(*keeper.session);
    ASSERT_TRUE(keeper.sink->WaitFor("Texto da página 1"));
    Show<2>(*keeper.session);
    ASSERT_TRUE(keeper.sink->WaitFor("Texto da página 2"));
    Show<1>(*keeper.session);
    ASSERT_TRUE(keeper.sink->WaitFor("Texto da página 1"));
    ASSERT_TRUE(plain.sink->WaitFor("Texto da página 1"));
    EXPECT_EQ(keeper.sink->BackEdits(), 1);
    // The render changed in its visit count alone: that edit, the title and the frame.
    EXPECT_LT(keeper.sink->LastMessageSize(), 200u);
    EXPECT_LT(keeper.sink->LastMessageSize() * 4, plain.sink->LastMessageSize());
    EXPECT_EQ(keeper.sink->Html(), plain.sink->Html());
}

// The copy of the page that C++ clients (benchmarks) keep follows the same updates to the same
// page, and refuses edits of a render it does not keep.
TEST_F(KeptPagesTest, TheCopyOfCppClientsFollowsThePageAsTheBrowserDoes) {
    struct CopySink : ClientSink {
        void Send(std::string text) override {
            std::lock_guard lock(mu);
            try {
                copy.Apply(nlohmann::json::parse(text));
            } catch (const std::invalid_argument&) {
                ++refused;
            }
        }
        std::mutex mu;
        PageCopy copy;
        int refused = 0;
    };
    Browser browser(app, true, 3);
    ASSERT_TRUE(browser.sink->WaitFor("frmTest-btnGo"));
    auto sink = std::make_shared<CopySink>();
    const uint64_t socket = browser.session->Attach(sink);
    ClientEvent hello;  // as the copy's page says it
    std::string error;
    ASSERT_TRUE(ParseClientMessage(sink->copy.Hello(1), hello, error)) << error;
    hello.socket = socket;
    browser.session->PostClientEvent(hello);
    const std::pair<void (*)(Session&), const char*> steps[] = {
        {Show<1>, "Texto da página 1"}, {Show<2>, "Texto da página 2"},
        {Show<1>, "Texto da página 1"}, {Show<3>, "Texto da página 3"},
        {Show<2>, "Texto da página 2"}};
    for (const auto& [show, text] : steps) {
        show(*browser.session);
        ASSERT_TRUE(browser.sink->WaitFor(text));
        ASSERT_TRUE(webtest::WaitUntilTrue([&] {
            std::lock_guard lock(sink->mu);
            return sink->copy.Html() == browser.sink->Html();
        }));
    }
    EXPECT_EQ(sink->refused, 0);
    EXPECT_EQ(browser.sink->BackEdits(), 2);

    PageCopy copy(3);
    EXPECT_TRUE(copy.Apply(nlohmann::json::parse(R"({"t":"r","html":"<p>a</p>","k":"frmA"})")));
    EXPECT_FALSE(copy.Apply(nlohmann::json::parse(R"({"t":"r","ack":2})")));
    EXPECT_THROW(copy.Apply(nlohmann::json::parse(R"({"t":"r","b":"frmB","edit":[],"n":8})")),
                 std::invalid_argument);
    EXPECT_THROW(copy.Apply(nlohmann::json::parse(R"({"t":"r","edit":[3,1,"b"],"n":9})")),
                 std::invalid_argument);
    EXPECT_TRUE(copy.Apply(nlohmann::json::parse(R"({"t":"r","edit":[3,1,"b"],"n":8})")));
    EXPECT_EQ(copy.Html(), "<p>b</p>");
}
