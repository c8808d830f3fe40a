#include "platform/console/key_decoder.h"

namespace platform::console {
namespace {

constexpr unsigned char kEscape = 0x1B;

// Length of the escape sequence at the front of `b` (b[0] is Escape), or 0 when it is
// not complete yet.
size_t EscapeSequenceLength(const std::string& b) {
    if (b.size() < 2) return 0;
    if (b[1] == 'O') return b.size() >= 3 ? 3 : 0;  // SS3: F1-F4, keypad
    if (b[1] != '[') return 1;                      // Escape alone, then another key
    for (size_t i = 2; i < b.size(); ++i) {
        auto c = static_cast<unsigned char>(b[i]);
        if (c >= 0x40 && c <= 0x7E) return i + 1;  // final byte
        if (c < 0x20 || c > 0x3F) return i;        // malformed: stop before it
    }
    return 0;
}

// Expected length of the UTF-8 sequence that starts with `lead`; 0 when `lead` cannot
// start one.
size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::optional<Key> DecodeKey(std::string& bytes, bool more_may_come) {
    if (bytes.empty()) return std::nullopt;
    auto first = static_cast<unsigned char>(bytes[0]);
    auto take = [&bytes](size_t n, Key key) {
        bytes.erase(0, n);
        return key;
    };

    if (first == '\r') return take(bytes.size() >= 2 && bytes[1] == '\n' ? 2 : 1, Key::Enter());
    if (first == '\n') return take(1, Key::Enter());
    if (first == 0x08 || first == 0x7F) return take(1, Key::Backspace());
    if (first == 0) return take(1, Key::Ignored());
    if (first == kEscape) {
        size_t n = EscapeSequenceLength(bytes);
        if (n == 0) {
            if (more_may_come) return std::nullopt;
            n = bytes.size() >= 2 && bytes[1] != '[' && bytes[1] != 'O' ? 1 : bytes.size();
        }
        return take(n, Key::Ignored());
    }
    if (first < 0x80) return take(1, Key::Text(std::string(1, bytes[0])));

    size_t n = Utf8Length(first);
    if (n == 0) return take(1, Key::Ignored());
    for (size_t i = 1; i < n; ++i) {
        if (i >= bytes.size()) {
            if (more_may_come) return std::nullopt;
            return take(i, Key::Ignored());
        }
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return take(i, Key::Ignored());
    }
    return take(n, Key::Text(bytes.substr(0, n)));
}

}  // namespace platform::console
