/*
 * Checks DecodeKey, which takes bytes from the front of a buffer and returns one Key per call, or
 * nothing when it needs more bytes. DecodeAll drains a buffer by calling DecodeKey until it
 * returns nothing. Describe then flattens the keys into one string, with a tag for each non-text
 * kind, so each case compares as a single string.
 */
#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

namespace platform::console {
namespace {

using Kind = Key::Kind;

struct Decoded {
    Kind kind;
    std::string text;
};

// The buffer is taken by value and shrinks as each call consumes its key. Bytes still left when
// the loop stops are dropped.
std::vector<Decoded> DecodeAll(std::string bytes, bool more_may_come) {
    std::vector<Decoded> keys;
    while (auto key = DecodeKey(bytes, more_may_come)) keys.push_back({key->kind, key->text});
    return keys;
}

std::string Describe(const std::vector<Decoded>& keys) {
    std::string out;
    for (const Decoded& k : keys) {
        switch (k.kind) {
            case Kind::kEnter:
                out += "<enter>";
                break;
            case Kind::kBackspace:
                out += "<bs>";
                break;
            case Kind::kIgnored:
                out += "<ignored>";
                break;
            case Kind::kText:
                out += k.text;
                break;
        }
    }
    return out;
}

TEST(KeyDecoderTest, TerminalBytesBecomeKeys) {
    struct Case {
        std::string bytes;
        std::string keys;
    };
    // CR, LF and a CRLF pair each give one Enter, and the delete and backspace bytes both give
    // Backspace. A NUL, each escape sequence and the invalid byte give one Ignored key each, and
    // the byte that follows still decodes on its own.
    const Case cases[] = {
        {"80\r", "80<enter>"},
        {"80\n", "80<enter>"},
        {"a\r\nb", "a<enter>b"},
        {"\x7f\x08", "<bs><bs>"},
        {std::string("\0x", 2), "<ignored>x"},
        {"\x1b[A\x1b[B\x1b[1;5C", "<ignored><ignored><ignored>"},  // arrows, Ctrl+Right
        {"\x1b[15~x", "<ignored>x"},                               // F5
        {"\x1bOPx", "<ignored>x"},                                 // F1
        {"\x1bx", "<ignored>x"},                                   // Alt+x
        {"S\xC3\xA3o", "S\xC3\xA3o"},                              // accented letter
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},                          // euro sign
        {"\xFFz", "<ignored>z"},                                   // not UTF-8
        {"\t", "\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(Describe(DecodeAll(c.bytes, true)), c.keys);
    }
}

TEST(KeyDecoderTest, StartOfASequenceWaitsForTheRestUnlessNothingMoreComes) {
    for (std::string start : {"\x1b", "\x1b[", "\x1b[1;", "\xC3", "\xE2\x82"}) {
        std::string bytes = start;
        // When more bytes may come, an incomplete escape or multibyte start returns nothing and
        // leaves the buffer as it was, so later bytes can complete it. When no more bytes can
        // come, the fragment is consumed whole as one Ignored key.
        EXPECT_FALSE(DecodeKey(bytes, true).has_value());
        EXPECT_EQ(bytes, start);
        auto key = DecodeKey(bytes, false);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->kind, Kind::kIgnored);
        EXPECT_TRUE(bytes.empty());
    }
}

}  // namespace
}  // namespace platform::console
