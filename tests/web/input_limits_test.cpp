// Values typed into inputs: each input keeps at most its maximum length (counted in characters,
// never cut inside a UTF-8 sequence), says it to the browser as maxlength, and a page whose
// value was cut is sent the server's value again. What a visitor's inputs make the session hold
// stays small whatever the page sends.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "tests/web/test_support.h"

using namespace platform::web;
using webtest::Browser;
using webtest::WaitUntilTrue;

namespace {

class LimitsForm : public Form {
  public:
    LimitsForm() : Form("frmLim") {
        edShort.MaxLength = 5;
        edUpper.MaxLength = 3;
        edUpper.Case = CharCase::Upper;
    }
    void ExportD2Bridge() override {
        Items().VCLObj(edShort);
        Items().VCLObj(edFree);
        Items().VCLObj(edUpper);
        Items().VCLObj(edMoney);
        Items().VCLObj(mNotes);
    }
    Edit edShort{this, "edShort"};
    Edit edFree{this, "edFree"};
    Edit edUpper{this, "edUpper"};
    MoneyEdit edMoney{this, "edMoney"};
    Memo mNotes{this, "mNotes"};
};

class InputLimitsTest : public ::testing::Test {
  protected:
    InputLimitsTest() : app(webtest::QuietConfig()) { app.SetPrimaryFormClass<LimitsForm>(); }

    // The text the control holds, read on the session's thread.
    static std::string Held(Session& s, const std::string& control) {
        std::promise<std::string> done;
        s.Post([&] {
            auto* form = GetInstance<LimitsForm>();
            if (control == "mNotes") return done.set_value(form->mNotes.Text());
            Edit* edits[] = {&form->edShort, &form->edFree, &form->edUpper, &form->edMoney};
            for (Edit* e : edits)
                if (e->Name() == control) return done.set_value(e->Text());
            done.set_value("(no such control)");
        });
        return done.get_future().get();
    }
    Application app;
};

std::string Repeat(const std::string& text, size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// The opening tag of the element with that id ("" when there is none).
std::string TagOf(const std::string& html, const std::string& id) {
    const auto at = html.find("id=\"" + id + "\"");
    if (at == std::string::npos) return "";
    const auto start = html.rfind('<', at);
    return html.substr(start, html.find('>', at) - start + 1);
}

const size_t kFree = static_cast<size_t>(kFreeTextMaxLength);

}  // namespace

TEST(Utf8Text, CountsAndCutsByCharacters) {
    struct Case {
        std::string text;
        size_t chars;
        size_t keep;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"abcdef", 6, 3, "abc"},
        {"ãéí", 3, 2, "ãé"},  // 2 bytes each
        {"€€€", 3, 1, "€"},   // 3 bytes each
        {"😀😀😀", 3, 2, "😀😀"},  // 4 bytes each
        {"a😀é€b", 5, 4, "a😀é€"},
        {"ab", 2, 5, "ab"},
        {"\x80\x80\x80", 3, 2, "\x80\x80"},  // stray continuation bytes count one each
        {"a\xE2\x82", 3, 2, "a\xE2"},        // a sequence cut short: one each too
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8Length(c.text), c.chars) << c.text;
        EXPECT_EQ(Utf8Prefix(c.text, c.keep), c.prefix) << c.text;
    }
}

TEST_F(InputLimitsTest, ValuesLongerThanTheirInputAreCutByCharacters) {
    struct Case {
        std::string control;
        std::string sent;
        std::string held;
    };
    const std::vector<Case> cases = {
        {"edShort", "abcdefgh", "abcde"},
        {"edShort", "abcde", "abcde"},
        {"edShort", "ãéíõúç", "ãéíõú"},
        {"edShort", "€€€€€€€", "€€€€€"},
        {"edShort", "😀😀😀😀😀😀", "😀😀😀😀😀"},
        {"edShort", "ab😀cdé", "ab😀cd"},
        {"edUpper", "ção!", "ÇÃO"},
        {"edFree", Repeat("x", kFree + 1), Repeat("x", kFree)},
        {"edFree", Repeat("é", kFree + 10), Repeat("é", kFree)},
        {"edFree", Repeat("😀", kFree), Repeat("😀", kFree)},
        {"edMoney", "R$ " + Repeat("9", 100), "R$ " + Repeat("9", 27)},
        {"mNotes", Repeat("a\r\n", kFree), Repeat("a\r\n", kFree / 3) + "a"},
    };
    Browser page(app);
    ASSERT_TRUE(page.sink->WaitFor("frmLim-edShort"));
    for (const auto& c : cases) {
        page.Send("values", "", "", {{"frmLim-" + c.control, c.sent}});
        EXPECT_EQ(Held(*page.session, c.control), c.held)
            << c.control << " sent " << c.sent.substr(0, 40);
    }
}

TEST_F(InputLimitsTest, InputsCarryTheirMaximumLength) {
    Browser page(app);
    ASSERT_TRUE(page.sink->WaitFor("frmLim-edShort"));
    const std::string html = page.sink->Html();
    const std::string free = "maxlength=\"" + std::to_string(kFree) + "\"";
    EXPECT_NE(TagOf(html, "frmLim-edShort").find("maxlength=\"5\""), std::string::npos) << html;
    EXPECT_NE(TagOf(html, "frmLim-edUpper").find("maxlength=\"3\""), std::string::npos);
    EXPECT_NE(TagOf(html, "frmLim-edFree").find(free), std::string::npos);
    EXPECT_NE(TagOf(html, "frmLim-mNotes").find(free), std::string::npos);
    EXPECT_NE(TagOf(html, "frmLim-edMoney").find("maxlength=\"30\""), std::string::npos);
}

// The page shows what the server holds: the cut value is rendered, and a page whose value was
// cut to what the server held already (the render unchanged) is sent the whole page again, so
// that its input loses the longer text; a value kept whole is only acknowledged.
TEST_F(InputLimitsTest, APageWhoseValueWasCutGetsTheServersValueAgain) {
    Browser page(app);
    ASSERT_TRUE(page.sink->WaitFor("frmLim-edShort"));
    page.Send("values", "", "", {{"frmLim-edShort", "abcdefgh"}});
    ASSERT_TRUE(page.sink->WaitFor("value=\"abcde\""));
    EXPECT_EQ(page.sink->Html().find("abcdefgh"), std::string::npos);

    const size_t whole_page = page.sink->Html().size();
    struct Case {
        std::string sent;
        bool whole_page_again;
    };
    for (const Case& c : {Case{"abcde", false}, Case{"abcdexyz", true}}) {
        const int before = page.sink->Messages();
        page.Send("values", "", "", {{"frmLim-edShort", c.sent}});
        ASSERT_TRUE(WaitUntilTrue([&] { return page.sink->Messages() > before; }));
        EXPECT_EQ(page.sink->LastMessageSize() > whole_page, c.whole_page_again) << c.sent;
        EXPECT_NE(page.sink->Html().find("value=\"abcde\""), std::string::npos);
    }
}

// 250 KiB of '&' (five bytes each once escaped) into every input of a visitor's page: the
// session holds the inputs' limits, not what was sent.
TEST_F(InputLimitsTest, AVisitorsSessionStaysSmallWhateverItsInputsReceive) {
    Browser page(app);
    ASSERT_TRUE(page.sink->WaitFor("frmLim-edShort"));
    const size_t before = page.session->LastHtml().size();
    const std::string flood(250 * 1024, '&');
    for (int round = 0; round < 3; ++round)
        page.Send("values", "", "",
                  {{"frmLim-edShort", flood},
                   {"frmLim-edFree", flood},
                   {"frmLim-edUpper", flood},
                   {"frmLim-edMoney", flood},
                   {"frmLim-mNotes", flood}});
    ASSERT_TRUE(page.sink->WaitFor("value=\"&amp;&amp;&amp;&amp;&amp;\""));
    size_t held = 0;
    for (const char* c : {"edShort", "edFree", "edUpper", "edMoney", "mNotes"})
        held += Held(*page.session, c).size();
    EXPECT_EQ(held, 5 + kFree + 3 + 30 + kFree);
    // The kept render: the page before, and each value escaped once.
    EXPECT_LE(page.session->LastHtml().size(), before + 5 * held + 64);
    EXPECT_LE(page.sink->Html().size(), before + 5 * held + 64);
}
