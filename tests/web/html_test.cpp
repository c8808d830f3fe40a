// Escaping, CSS conventions, paths, cookies, money text, the page protocol and QR pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/web/application.h"
#include "platform/web/page/controls.h"
#include "platform/web/page/form.h"
#include "platform/web/page/html.h"
#include "platform/web/http/http_server.h"
#include "platform/web/page/protocol.h"
#include "platform/web/page/qrcode.h"

using namespace platform::web;

// EscapeHtml escapes the five characters <, >, &, " and ' and passes UTF-8 through unchanged.
// EscapeHtmlLines turns each CRLF, LF or CR into a single <br>, so CRLF does not give two, and
// escapes the rest.
TEST(Html, EscapesEverySpecialCharacter) {
    EXPECT_EQ(EscapeHtml("<a href=\"x\">'&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(EscapeHtml("São Paulo"), "São Paulo");
    EXPECT_EQ(EscapeHtmlLines("a\r\nb\nc\rd<"), "a<br>b<br>c<br>d&lt;");
}

// The bracketed part becomes the icon, with "override-button-fa" written as "fa". The remaining
// words become the classes, joined by single spaces. For example, "[override-button-fa fa-copy]
// btn-primary  btn-sm" gives icon "fa fa-copy" and classes "btn-primary btn-sm", so the bracket
// may come first.
TEST(Html, ButtonCssGivesClassesAndIcon) {
    struct Case {
        const char* css;
        const char* classes;
        const char* icon;
    } cases[] = {
        {"btn-primary [override-button-fa fa-search me-2]", "btn-primary", "fa fa-search me-2"},
        {"btn-success [override-button-fa fa-save me-2]", "btn-success", "fa fa-save me-2"},
        {"btn-secondary", "btn-secondary", ""},
        {"", "", ""},
        {"[override-button-fa fa-copy] btn-primary  btn-sm", "btn-primary btn-sm", "fa fa-copy"},
    };
    for (const auto& c : cases) {
        auto b = ParseButtonCss(c.css);
        // Streaming c.css names the failing case in the test output.
        EXPECT_EQ(b.classes, c.classes) << c.css;
        EXPECT_EQ(b.icon, c.icon) << c.css;
    }
}

// Percent-escapes are decoded before checking, so "%2e%2e" and "%2E%2E%2F" are refused like "..".
// Double slashes collapse. Any parent step, a segment starting with a dot, a NUL, a backslash, a
// malformed escape or a drive letter makes the result "".
TEST(Html, StaticPathsNeverLeaveTheRoot) {
    struct Case {
        const char* url;
        const char* rel;
    } cases[] = {
        {"/js/webform.js", "js/webform.js"},
        {"/vendor//css/x.css", "vendor/css/x.css"},
        {"/img/a%20b.png", "img/a b.png"},
        {"/../etc/passwd", ""},
        {"/js/../../etc/passwd", ""},
        {"/%2e%2e/etc/passwd", ""},
        {"/%2E%2E%2Fetc/passwd", ""},
        {"/.git/config", ""},
        {"/js/%00x", ""},
        {"/js\\..\\x", ""},
        {"/bad%zz", ""},
        {"/c:/windows", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeRelativePath(c.url), c.rel) << c.url;
}

// The id must be exactly 32 hex characters: 33 characters are refused, and 'G' is not hex. The
// name must be exactly "wfsid", so "xwfsid" does not match. The pair may appear anywhere in a ";
// "-separated list.
TEST(Html, SessionCookieMustBeWellFormed) {
    std::string id(32, 'a');
    EXPECT_EQ(SessionIdFromCookie("wfsid=" + id), id);
    EXPECT_EQ(SessionIdFromCookie("x=1; wfsid=" + id + "; y=2"), id);
    EXPECT_EQ(SessionIdFromCookie("wfsid=" + id + "0"), "");
    EXPECT_EQ(SessionIdFromCookie("wfsid=" + std::string(32, 'G')), "");
    EXPECT_EQ(SessionIdFromCookie("xwfsid=" + id), "");
    EXPECT_EQ(SessionIdFromCookie(""), "");
}

// 16 random bytes become 32 lowercase hex characters. Two draws are expected to differ.
TEST(Html, RandomIdsAre128BitHex) {
    auto a = RandomHex(16), b = RandomHex(16);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// One real is 10000 units, so 12345600 units prints as "R$ 1.234,56". The output uses dot
// thousands separators and a comma for decimals, with the sign before "R$".
TEST(Html, MoneyTextBothWays) {
    using platform::db::Money;
    EXPECT_EQ(FormatMoneyText(Money::FromUnits(12345600)), "R$ 1.234,56");
    EXPECT_EQ(FormatMoneyText(Money()), "R$ 0,00");
    EXPECT_EQ(FormatMoneyText(Money::FromUnits(-10000000000)), "-R$ 1.000.000,00");
    struct Case {
        const char* text;
        bool ok;
        int64_t units;
    } cases[] = {
        {"R$ 1.234,56", true, 12345600},
        {"", true, 0},
        {"1234", true, 12340000},
        {"0,5", true, 5000},
        {"-R$ 2,00", true, -20000},
        {"12,3456", true, 123456},
        {"abc", false, 0},
        {"1,2,3", false, 0},
        // The money range ends at 922.337.203.685.477,5807 either way; beyond it the text is
        // refused, never wrapped around into another amount.
        {"922.337.203.685.477,5807", true, INT64_MAX},
        {"-922.337.203.685.477,5807", true, -INT64_MAX},
        {"922.337.203.685.477,5808", false, 0},
        {"922337203685478", false, 0},
        {"999999999999999", false, 0},
        {"-999999999999999", false, 0},
        {"99999999999999999999999", false, 0},
        {"000000000000000000000001,50", true, 15000},
    };
    // Parsing accepts an empty text as 0, whole numbers with no comma, and up to four decimals:
    // "12,3456" gives 123456 units. Repeated commas are refused, and leading zeros never cause an
    // overflow. Units are checked only when the parse succeeds.
    for (const auto& c : cases) {
        Money m;
        EXPECT_EQ(ParseMoneyText(c.text, m), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(m.Units(), c.units) << c.text;
        }
    }
}

// The same ClientEvent is reused across parses, so each parse must overwrite its fields. After
// "edits":true, a later "edits":"yes" still reads as false, because only a JSON boolean sets it.
TEST(Protocol, AcceptsWellFormedMessagesOnly) {
    ClientEvent ev;
    std::string err;
    ASSERT_TRUE(ParseClientMessage(
        R"({"t":"ev","seq":3,"k":"click","id":"f-b","a":"","v":{"f-e":"x"}})", ev, err));
    EXPECT_EQ(ev.kind, "click");
    EXPECT_EQ(ev.id, "f-b");
    EXPECT_EQ(ev.seq, 3u);
    ASSERT_EQ(ev.values.size(), 1u);
    EXPECT_EQ(ev.values[0].second, "x");
    ASSERT_TRUE(ParseClientMessage(R"({"t":"hello","seq":0})", ev, err));
    EXPECT_EQ(ev.kind, "hello");
    EXPECT_FALSE(ev.edits);
    ASSERT_TRUE(ParseClientMessage(R"({"t":"hello","seq":4,"edits":true})", ev, err));
    EXPECT_TRUE(ev.edits);
    ASSERT_TRUE(ParseClientMessage(R"({"t":"hello","seq":4,"edits":"yes"})", ev, err));
    EXPECT_FALSE(ev.edits);
    // How many renders the page keeps: a number, and no more than the limit.
    const std::pair<const char*, size_t> keeps[] = {
        {R"({"t":"hello","seq":0,"edits":true,"keep":3})", 3u},
        {R"({"t":"hello","seq":0,"edits":true,"keep":100000})", 16u},
        {R"({"t":"hello","seq":0,"edits":true,"keep":-1})", 0u},
        {R"({"t":"hello","seq":0,"edits":true,"keep":"3"})", 0u},
        {R"({"t":"hello","seq":0,"edits":true})", 0u},
    };
    // keeps takes a non-negative number clamped to 16: 100000 gives 16. A negative, a string or a
    // missing value gives 0.
    for (const auto& [text, kept] : keeps) {
        ASSERT_TRUE(ParseClientMessage(text, ev, err)) << text;
        EXPECT_EQ(ev.keeps, kept) << text;
    }
    // Refused: any non-object, a missing or unknown kind or type, a non-string id or value, an
    // array for v, a negative seq, and an invalid UTF-8 byte inside a string.
    const char* bad[] = {
        "",
        "null",
        "[]",
        "{",
        R"({"t":"ev"})",
        R"({"t":"ev","k":"exec"})",
        R"({"t":"ev","k":"click","id":5})",
        R"({"t":"ev","k":"click","v":{"a":1}})",
        R"({"t":"ev","k":"click","v":[]})",
        R"({"t":"ev","k":"click","seq":-1})",
        R"({"t":"shutdown"})",
        "{\"t\":\"ev\",\"k\":\"click\",\"id\":\"\xff\"}",
    };
    for (const char* text : bad) EXPECT_FALSE(ParseClientMessage(text, ev, err)) << text;
    // A 300-character id is refused even though the message is otherwise well formed.
    std::string long_id(300, 'x');
    EXPECT_FALSE(ParseClientMessage(R"({"t":"ev","k":"click","id":")" + long_id + "\"}", ev, err));
}

// Round trip through an external decoder, skipped when zbarimg is not on PATH. The name QRCodeJPG
// notwithstanding, the bytes are checked to be PNG.
TEST(QrCode, PictureDecodesToItsText) {
    if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) GTEST_SKIP() << "zbarimg missing";
    std::string text =
        "00020126580014br.gov.bcb.pix0136a1b2c3d4-e5f6-7890-abcd-ef1234567890520400005303986540575."
        "005802BR";
    TD2BridgeAPIQRCode qr;
    qr.Text = text;
    std::string png = qr.QRCodeJPG();
    // Byte 0 of the PNG signature is not ASCII, so the check looks at bytes 1 to 3.
    ASSERT_EQ(png.substr(1, 3), "PNG");
    // The random suffix keeps runs in parallel from writing to the same file.
    auto path = std::filesystem::temp_directory_path() / ("wf-qr-" + RandomHex(4) + ".png");
    std::ofstream(path, std::ios::binary) << png;
    std::string cmd = "zbarimg --raw -q " + path.string();
    // Reads the decoder's whole output line by line. The file is removed before comparing, so it
    // is gone even when the check fails.
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    std::string out;
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    std::filesystem::remove(path);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    EXPECT_EQ(out, text);
    // An empty text has no picture, so QrCodePng throws.
    EXPECT_THROW(QrCodePng(""), std::runtime_error);
}

// A disabled edit of the class "wf-readable" stays readable: read-only and aria-disabled instead
// of disabled; every other edit keeps its plain disabled or enabled state. None takes input while
// disabled.
TEST(Html, ReadableEditIsReadOnlyWhileDisabled) {
    struct Case {
        const char* css;
        bool enabled;
        bool read_only;
        int readonly_marks;  // times " readonly" is written
        bool disabled;       // " disabled" written
        bool aria_disabled;  // aria-disabled="true" written
    } cases[] = {
        {"wf-readable", false, false, 1, false, true},
        {"col-xl-1 wf-readable", false, true, 1, false, true},
        {"wf-readable", true, false, 0, false, false},
        {"wf-readable", true, true, 1, false, false},
        {"", false, false, 0, true, false},
        {"wf-readable-not", false, false, 0, true, false},
    };
    // A new form and edit for each case, so no state carries over between cases.
    for (const auto& c : cases) {
        Form form{"frmT"};
        Edit edit{&form, "edNome"};
        edit.SetText("DISTRIBUIDORA");
        edit.SetEnabled(c.enabled);
        edit.ReadOnly = c.read_only;
        RenderContext ctx;
        std::string html;
        edit.Render(ctx, c.css, html);
        // Counts every occurrence of " readonly". In the second case, a disabled edit that is also
        // ReadOnly must still write it once, not twice.
        int marks = 0;
        for (size_t at = html.find(" readonly"); at != std::string::npos;
             at = html.find(" readonly", at + 1))
            ++marks;
        // Labels each failure with its class, state and the rendered HTML.
        const std::string where = std::string(c.css) + (c.enabled ? " enabled" : " disabled") +
                                  (c.read_only ? " read-only: " : ": ") + html;
        EXPECT_EQ(marks, c.readonly_marks) << where;
        EXPECT_EQ(html.find(" disabled") != std::string::npos, c.disabled) << where;
        EXPECT_EQ(html.find(" aria-disabled=\"true\"") != std::string::npos, c.aria_disabled)
            << where;
        // The value is written whatever the state, so a disabled or read-only edit still shows its
        // text.
        EXPECT_NE(html.find(" value=\"DISTRIBUIDORA\""), std::string::npos) << where;
        EXPECT_EQ(edit.AcceptsInput(), c.enabled && !c.read_only) << where;
    }
}

// Adds aria-hidden="true" to each <i> tag, even when a line break follows the tag name. Tags that
// already carry aria-hidden, other tags starting with "i" (img, input, iframe) and an unterminated
// "<i" are left as they are. WrapRawHtml applies the same step.
TEST(Html, IconsInRawHtmlAreHiddenFromScreenReaders) {
    const std::pair<const char*, const char*> cases[] = {
        {"<span><i class=\"fa fa-user\"></i> Total</span>",
         "<span><i class=\"fa fa-user\" aria-hidden=\"true\"></i> Total</span>"},
        {"<i>x</i><i\nclass=\"a\">",
         "<i aria-hidden=\"true\">x</i><i\nclass=\"a\" aria-hidden=\"true\">"},
        // Already said, or not an icon tag at all: left as it is.
        {"<i class=\"a\" aria-hidden=\"false\"></i>", "<i class=\"a\" aria-hidden=\"false\"></i>"},
        {"<img src=\"a.png\"><input id=\"b\"><iframe></iframe>",
         "<img src=\"a.png\"><input id=\"b\"><iframe></iframe>"},
        {"no tags <i", "no tags <i"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(HideIconsFromReaders(in), out) << in;
    EXPECT_NE(WrapRawHtml("<i class=\"fa fa-key\"></i>")
                  .find("<i class=\"fa fa-key\" aria-hidden=\"true\"></i>"),
              std::string::npos);
}
