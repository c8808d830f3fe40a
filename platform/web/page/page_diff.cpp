#include "platform/web/page/page_diff.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "platform/web/page/json_text.h"

namespace platform::web {

namespace {

// A piece of the HTML: a tag with the text that follows it (or the text before the first tag).
struct Token {
    size_t begin;
    size_t end;
    size_t hash;
};

std::vector<Token> Tokenize(std::string_view text) {
    std::vector<Token> tokens;
    tokens.reserve(text.size() / 24 + 1);
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('<', begin + 1);
        if (end == std::string_view::npos) end = text.size();
        tokens.push_back(
            {begin, end, std::hash<std::string_view>{}(text.substr(begin, end - begin))});
        begin = end;
    }
    return tokens;
}

// Token ranges [a0, a1) of the old text replaced by [b0, b1) of the new one.
struct Hunk {
    size_t a0, a1, b0, b1;
};

// Patience diff on tokens: the common start and end are trimmed; tokens found exactly once on
// each side, in the longest run that keeps their order on both, anchor the two sides, and each
// gap between anchors is trimmed the same way and replaced by what is left. The page's tags
// mostly carry ids, so the anchors are many. Uniqueness is counted once over the whole texts (a
// flat hash table), which keeps the work linear: the diff runs on every update of every page.
class Differ {
  public:
    Differ(std::string_view a_text, std::string_view b_text)
        : a_text_(a_text), b_text_(b_text), a_(Tokenize(a_text)), b_(Tokenize(b_text)) {}

    std::vector<Hunk> Run() {
        size_t a0 = 0, a1 = a_.size(), b0 = 0, b1 = b_.size();
        Trim(a0, a1, b0, b1);
        for (auto [i, j] : Anchors(a0, a1, b0, b1)) {
            Gap(a0, i, b0, j);
            a0 = i + 1;
            b0 = j + 1;
        }
        Gap(a0, a1, b0, b1);
        return std::move(hunks_);
    }
    const std::vector<Token>& A() const { return a_; }
    const std::vector<Token>& B() const { return b_; }

  private:
    std::string_view Text(std::string_view text, const Token& t) const {
        return text.substr(t.begin, t.end - t.begin);
    }
    bool Same(size_t i, size_t j) const {
        return a_[i].hash == b_[j].hash && Text(a_text_, a_[i]) == Text(b_text_, b_[j]);
    }
    void Trim(size_t& a0, size_t& a1, size_t& b0, size_t& b1) const {
        while (a0 < a1 && b0 < b1 && Same(a0, b0)) ++a0, ++b0;
        while (a0 < a1 && b0 < b1 && Same(a1 - 1, b1 - 1)) --a1, --b1;
    }
    void Gap(size_t a0, size_t a1, size_t b0, size_t b1) {
        Trim(a0, a1, b0, b1);
        if (a0 < a1 || b0 < b1) hunks_.push_back({a0, a1, b0, b1});
    }

    // Pairs of equal tokens unique on both sides, in increasing order on both.
    std::vector<std::pair<size_t, size_t>> Anchors(size_t a0, size_t a1, size_t b0, size_t b1) {
        // Where a token stands on each side: kNone (not there), kMany (more than once) or its
        // index.
        constexpr uint32_t kNone = UINT32_MAX, kMany = UINT32_MAX - 1;
        struct Slot {
            size_t hash = 0;
            uint32_t at_a = kNone, at_b = kNone;
        };
        size_t capacity = 16;
        while (capacity < 2 * (a1 - a0 + b1 - b0)) capacity *= 2;
        std::vector<Slot> slots(capacity);
        const size_t mask = capacity - 1;
        const auto slot = [&](size_t hash) -> Slot& {
            size_t k = hash & mask;
            while ((slots[k].at_a != kNone || slots[k].at_b != kNone) && slots[k].hash != hash)
                k = (k + 1) & mask;
            slots[k].hash = hash;
            return slots[k];
        };
        const auto seen = [&](uint32_t& at, size_t i) {
            at = at == kNone ? static_cast<uint32_t>(i) : kMany;
        };
        for (size_t i = a0; i < a1; ++i) seen(slot(a_[i].hash).at_a, i);
        for (size_t j = b0; j < b1; ++j) seen(slot(b_[j].hash).at_b, j);
        std::vector<std::pair<size_t, size_t>> pairs;  // in the old text's order
        for (size_t i = a0; i < a1; ++i) {
            const Slot& s = slot(a_[i].hash);
            if (s.at_a == i && s.at_b < kMany && Same(i, s.at_b)) pairs.emplace_back(i, s.at_b);
        }
        // Longest increasing run of the new text's positions (patience sorting).
        std::vector<size_t> tails;  // per run length, the index into pairs of its smallest end
        std::vector<size_t> before(pairs.size());
        for (size_t k = 0; k < pairs.size(); ++k) {
            auto pos = std::lower_bound(tails.begin(), tails.end(), pairs[k].second,
                                        [&](size_t t, size_t b) { return pairs[t].second < b; });
            before[k] = pos == tails.begin() ? SIZE_MAX : *(pos - 1);
            if (pos == tails.end())
                tails.push_back(k);
            else
                *pos = k;
        }
        std::vector<std::pair<size_t, size_t>> run;
        for (size_t k = tails.empty() ? SIZE_MAX : tails.back(); k != SIZE_MAX; k = before[k])
            run.push_back(pairs[k]);
        std::reverse(run.begin(), run.end());
        return run;
    }

    std::string_view a_text_, b_text_;
    std::vector<Token> a_, b_;
    std::vector<Hunk> hunks_;
};

size_t Offset(const std::vector<Token>& tokens, size_t i, size_t size) {
    return i < tokens.size() ? tokens[i].begin : size;
}

// The bytes both texts start with and end with, each cut where a tag starts, so that the
// middles tokenize as they would inside the whole texts. Most updates change a small part of a
// page: this spares tokenizing and hashing the rest.
struct CommonEnds {
    size_t start;   // of the middles, in both texts
    size_t a_end;   // of the old text's middle
    size_t b_end;   // of the new text's middle
};

CommonEnds FindCommonEnds(std::string_view a, std::string_view b) {
    const size_t shorter = std::min(a.size(), b.size());
    const size_t same_start =
        static_cast<size_t>(std::mismatch(a.begin(), a.begin() + shorter, b.begin()).first -
                            a.begin());
    size_t start = 0;
    if (same_start > 0) {
        const size_t tag = a.substr(0, same_start).rfind('<');
        start = tag == std::string_view::npos ? 0 : tag;
    }
    const size_t limit = shorter - start;
    const size_t same_end = static_cast<size_t>(
        std::mismatch(a.rbegin(), a.rbegin() + limit, b.rbegin()).first - a.rbegin());
    size_t a_end = a.find('<', a.size() - same_end);
    if (a_end == std::string_view::npos || same_end == 0) a_end = a.size();
    return {start, a_end, a_end - a.size() + b.size()};
}

}  // namespace

size_t Utf16Length(std::string_view utf8) {
    size_t n = 0;
    for (size_t i = 0; i < utf8.size();) {
        if (i + 8 <= utf8.size() && AsciiWord(utf8.data() + i)) {
            n += 8;
            i += 8;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(utf8[i++]);
        if ((c & 0xC0) != 0x80) ++n;  // a sequence's first byte
        if (c >= 0xF0) ++n;           // above U+FFFF: a surrogate pair
    }
    return n;
}

bool AppendPageEdits(std::string_view before, std::string_view after, std::string& out) {
    if (!IsUtf8(before) || !IsUtf8(after)) return false;
    const CommonEnds ends = FindCommonEnds(before, after);
    const std::string_view a_middle = before.substr(ends.start, ends.a_end - ends.start);
    const std::string_view b_middle = after.substr(ends.start, ends.b_end - ends.start);
    Differ differ(a_middle, b_middle);
    const std::vector<Hunk> hunks = differ.Run();
    const size_t start = out.size();
    out += '[';
    size_t kept_from = 0;  // byte offset in `before` after the last edit
    for (const Hunk& h : hunks) {
        const size_t a0 = ends.start + Offset(differ.A(), h.a0, a_middle.size());
        const size_t a1 = ends.start + Offset(differ.A(), h.a1, a_middle.size());
        const size_t b0 = ends.start + Offset(differ.B(), h.b0, b_middle.size());
        const size_t b1 = ends.start + Offset(differ.B(), h.b1, b_middle.size());
        if (out.size() > start + 1) out += ',';
        out += std::to_string(Utf16Length(before.substr(kept_from, a0 - kept_from)));
        out += ',';
        out += std::to_string(Utf16Length(before.substr(a0, a1 - a0)));
        out += ',';
        AppendJsonString(out, after.substr(b0, b1 - b0));
        kept_from = a1;
        if (out.size() - start >= after.size()) break;
    }
    out += ']';
    if (out.size() - start >= after.size()) {
        out.resize(start);
        return false;
    }
    return true;
}

std::string ApplyPageEdits(std::string_view before, std::string_view edits_json) {
    return ApplyParsedPageEdits(before, nlohmann::json::parse(edits_json, nullptr, false));
}

std::string ApplyParsedPageEdits(std::string_view before, const nlohmann::json& edits) {
    if (!edits.is_array() || edits.size() % 3 != 0) throw std::invalid_argument("not page edits");
    // Byte offset in `before` that lies `units` UTF-16 code units past `from`.
    const auto advance = [&](size_t from, size_t units) {
        size_t at = from;
        while (units > 0 && at < before.size()) {
            const unsigned char c = static_cast<unsigned char>(before[at]);
            const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            const size_t width = length == 4 ? 2 : 1;
            if (width > units) throw std::invalid_argument("edit inside a character");
            units -= width;
            at += length;
        }
        if (units > 0 || at > before.size()) throw std::invalid_argument("edit past the end");
        return at;
    };
    std::string out;
    size_t at = 0;
    for (size_t i = 0; i < edits.size(); i += 3) {
        if (!edits[i].is_number_unsigned() || !edits[i + 1].is_number_unsigned() ||
            !edits[i + 2].is_string())
            throw std::invalid_argument("not page edits");
        const size_t kept = advance(at, edits[i].get<size_t>());
        out.append(before.substr(at, kept - at));
        out += edits[i + 2].get_ref<const std::string&>();
        at = advance(kept, edits[i + 1].get<size_t>());
    }
    out.append(before.substr(at));
    return out;
}

}  // namespace platform::web
