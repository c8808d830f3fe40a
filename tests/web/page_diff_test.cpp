// Edits between two renders of a page: applied as the browser applies them (on UTF-16
// strings), they give the new render exactly, and they are smaller than it or not made.
#include "platform/web/page/page_diff.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/web/test_support.h"

using platform::web::AppendPageEdits;
using platform::web::Utf16Length;

namespace {

// A page of `rows` rows around a small change, so that edits pay.
std::string Page(const std::string& middle, int rows = 20) {
    // The menu carries accented text so that multibyte UTF-8 comes before every row, and the rows
    // go on both sides of `middle` so that a change there sits between long unchanged stretches:
    // with the default 20 rows, r0 to r19 come before `middle` and r20 to r39 after it.
    std::string html = "<nav id=\"menu\"><a id=\"m1\">Início</a><a id=\"m2\">Clientes</a></nav>";
    for (int i = 0; i < rows; ++i)
        html += "<div id=\"r" + std::to_string(i) + "\" class=\"row\">linha " + std::to_string(i) +
                "</div>";
    html += middle;
    for (int i = rows; i < 2 * rows; ++i)
        html += "<div id=\"r" + std::to_string(i) + "\" class=\"row\">linha " + std::to_string(i) +
                "</div>";
    return html;
}

// One case of the table below: the two renders, a name for SCOPED_TRACE, and whether
// AppendPageEdits is expected to report that it made edits.
struct EditCase {
    const char* name;
    std::string before;
    std::string after;
    bool edits_pay;  // whether edits are made (smaller than the whole new text)
};

}  // namespace

TEST(PageDiffTest, EditsRebuildTheNewPageExactly) {
    const EditCase cases[] = {
        {"identical", Page("<p>x</p>"), Page("<p>x</p>"), true},
        {"insert", Page(""), Page("<p id=\"novo\">novo</p>"), true},
        {"delete", Page("<p id=\"velho\">velho</p>"), Page(""), true},
        {"replace", Page("<span id=\"s\">antes</span>"), Page("<span id=\"s\">depois</span>"),
         true},
        {"attribute", Page("<input id=\"e\" value=\"a\">"), Page("<input id=\"e\" value=\"ab\">"),
         true},
        {"text before the first tag", "antes" + Page(""), "depois" + Page(""), true},
        {"both ends", "<b>1</b>" + Page("") + "<i>1</i>", "<b>2</b>" + Page("") + "<i>2</i>", true},
        {"repeated tags", Page("<td>1</td><td>1</td><td>1</td>"),
         Page("<td>1</td><td>2</td><td>1</td>"), true},
        {"moved block", Page("<p id=\"a\">a</p><p id=\"b\">b</p>"),
         Page("<p id=\"b\">b</p><p id=\"a\">a</p>"), true},
        // Two-byte and three-byte UTF-8 before the change: offsets count UTF-16 units, not bytes.
        {"accents before", Page("<p>ação é café</p><b>x</b>"), Page("<p>ação é café</p><b>y</b>"),
         true},
        {"euro sign changed", Page("<p>10 €</p>"), Page("<p>10 ₤</p>"), true},
        // Above U+FFFF: one character, two UTF-16 units.
        {"emoji before", Page("<p>😀😀</p><b>x</b>"), Page("<p>😀😀</p><b>y</b>"), true},
        {"emoji replaced", Page("<p>😀</p>"), Page("<p>🙂 ok</p>"), true},
        {"appended at the end", Page(""), Page("") + "<p>fim</p>", true},
        {"removed at the end", Page("") + "<p>fim</p>", Page(""), true},
        {"text after the last tag", Page("") + "fim", Page("") + "final", true},
        {"inside a tag, alike on both sides", Page("<p class=\"ab\">x</p>"),
         Page("<p class=\"aab\">x</p>"), true},
        // "ä" is C3 A4 and "Ĥ" C4 A4: the texts end alike from inside a character.
        {"a character's last byte alike", Page("<p>ä</p>"), Page("<p>Ĥ</p>"), true},
        {"quotes and controls", Page("<p>\"a\"\t\\</p>"), Page("<p>\"b\"\n\\</p>"), true},
        {"empty before", "", Page(""), false},
        {"empty after", Page(""), "", false},
        {"all different", "<p>um</p><p>dois</p>", "<div>três</div><div>quatro</div>", false},
        {"not UTF-8 before", Page("<p>\xC3</p>"), Page("<p>ok</p>"), false},
        {"not UTF-8 after", Page("<p>ok</p>"), Page("<p>\xE2\x82</p>"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The leading "x" shows that edits are appended after what `out` already holds and that a
        // refusal leaves it exactly as it was.
        std::string out = "x";  // edits are appended
        const bool made = AppendPageEdits(c.before, c.after, out);
        ASSERT_EQ(made, c.edits_pay);
        if (!made) {
            EXPECT_EQ(out, "x");
            continue;
        }
        // Only the text after the leading "x" is the edits, a JSON array in which each triple
        // reads as offset, units to delete and text to insert, as the last check of
        // EditsThatDoNotFitAreRefused shows.
        const auto edits = nlohmann::json::parse(out.substr(1));
        ASSERT_TRUE(edits.is_array());
        // The edits are applied twice: once by the test's own applier, which works on UTF-16
        // strings as the browser does, and once by the library's applier.
        EXPECT_EQ(webtest::ApplyPageEdits(c.before, edits), c.after);
        EXPECT_EQ(platform::web::ApplyPageEdits(c.before, out.substr(1)), c.after);
        // Edits are only made when they are shorter than the whole new render; otherwise the
        // caller sends the render itself.
        EXPECT_LT(out.size() - 1, c.after.size());
        // Two identical renders give an empty array, which is still shorter than the page.
        if (c.before == c.after) {
            EXPECT_EQ(out, "x[]");
        }
    }
}

TEST(PageDiffTest, AChangeInTheMiddleSendsLittleMoreThanItself) {
    // With 200 rows on each side the page runs to several kilobytes, while the edits must stay
    // under 60 bytes and still carry the new word.
    const std::string before = Page("<span id=\"s\">antes</span>", 200);
    const std::string after = Page("<span id=\"s\">depois</span>", 200);
    std::string out;
    ASSERT_TRUE(AppendPageEdits(before, after, out));
    EXPECT_LT(out.size(), 60u) << out;
    EXPECT_NE(out.find("depois"), std::string::npos);
}

TEST(PageDiffTest, EditsThatDoNotFitAreRefused) {
    // Each of these is refused on "a😀", which is 3 UTF-16 units long: offset 5 lies past the end,
    // deleting 5 units from 0 runs past the end, offset 2 falls between the emoji's two units, a
    // triple lacks its text, an object is not an array, and a quoted number is not an offset.
    for (const char* edits :
         {"[5,0,\"x\"]", "[0,5,\"\"]", "[2,0,\"x\"]", "[0,1]", "{}", "[\"1\",0,\"\"]"}) {
        SCOPED_TRACE(edits);
        EXPECT_THROW(platform::web::ApplyPageEdits("a😀", edits), std::invalid_argument);
    }
    // At offset 1, deleting 2 units removes the whole emoji and inserting "b" gives "ab".
    EXPECT_EQ(platform::web::ApplyPageEdits("a😀", "[1,2,\"b\"]"), "ab");
}

TEST(PageDiffTest, Utf16LengthCountsWhatJavaScriptCounts) {
    EXPECT_EQ(Utf16Length(""), 0u);
    EXPECT_EQ(Utf16Length("abc"), 3u);
    // "ã" and "ç" are two bytes each in UTF-8 but one unit each in UTF-16, so the four characters
    // count 4.
    EXPECT_EQ(Utf16Length("ação"), 4u);
    EXPECT_EQ(Utf16Length("€"), 1u);
    // A character above U+FFFF takes a surrogate pair, so the emoji counts 2 units where UTF-8
    // spends 4 bytes.
    EXPECT_EQ(Utf16Length("😀"), 2u);
    EXPECT_EQ(Utf16Length("a😀é"), webtest::Utf16("a😀é").size());
}

// Random pages from a small vocabulary (repeated tags, multibyte text, ids) and random
// changes: the edits always rebuild the new page.
TEST(PageDiffTest, RandomChangesAreRebuiltExactly) {
    const std::vector<std::string> pieces = {
        "<div>",        "</div>", "<td>1</td>", "<td>ação</td>", "<p id=\"a\">",
        "<p id=\"b\">", "texto",  "😀",          "<br>",          "<span class=\"x\">€</span>",
        "<i>",          "</i>",   "<tr>",       "</tr>",         "<input value=\"é\">",
        "\"aspas\"",
    };
    // A fixed seed repeats the same 500 rounds on every run, so the round number in a failure
    // message can be reproduced.
    std::mt19937 random(20);
    auto piece = [&] { return pieces[random() % pieces.size()]; };
    int made = 0;
    for (int round = 0; round < 500; ++round) {
        std::vector<std::string> page;
        // Pages of 0 to 79 pieces; an empty page is possible, and that is one of the cases where
        // AppendPageEdits refuses.
        for (size_t n = random() % 80; n > 0; --n) page.push_back(piece());
        std::vector<std::string> changed = page;
        // Between 0 and 5 changes, each an insert, an erase or a replacement at a random piece.
        for (size_t n = random() % 6; n > 0; --n) {
            // On an empty page `at` is 0, which is still a valid place to insert; the erase and
            // the replacement are skipped there.
            const size_t at = changed.empty() ? 0 : random() % changed.size();
            switch (random() % 3) {
                case 0:
                    changed.insert(changed.begin() + static_cast<long>(at), piece());
                    break;
                case 1:
                    if (!changed.empty()) changed.erase(changed.begin() + static_cast<long>(at));
                    break;
                default:
                    if (!changed.empty()) changed[at] = piece();
            }
        }
        std::string before, after;
        for (const auto& p : page) before += p;
        for (const auto& p : changed) after += p;
        std::string out;
        // Rounds whose edits would not pay are skipped; only rounds with edits check the rebuild.
        if (!AppendPageEdits(before, after, out)) continue;
        ++made;
        ASSERT_EQ(webtest::ApplyPageEdits(before, nlohmann::json::parse(out)), after)
            << "round " << round << "\nbefore: " << before << "\nafter: " << after
            << "\nedits: " << out;
        ASSERT_EQ(platform::web::ApplyPageEdits(before, out), after);
    }
    // More than half of the rounds must make edits, so the rebuild check above is not met by
    // skipping almost every round.
    EXPECT_GT(made, 250);
}
