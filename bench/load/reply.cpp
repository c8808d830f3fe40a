/*
 * Reads the server's WebSocket replies in two independent ways. ParseReply streams the text
 * through ReplySax, which fills a Reply from the root object's string and ack members and aborts
 * on anything that is not exactly one JSON object. DescribeReply instead builds a whole document
 * and turns it into one diagnostic line. It uses TextsAfter, PageForm and Count to pick the form
 * name, message box and toast texts and invalid marks out of the page HTML. The two paths share no
 * state.
 */
#include "reply.h"

#include <nlohmann/json.hpp>

namespace bench::load {

namespace {

// Keeps the top-level "t", "ack", "title" and "html" of one object; skips everything else.
class ReplySax : public nlohmann::json_sax<nlohmann::json> {
  public:
    // Writes straight into the caller's Reply, so that Reply must outlive the parse.
    explicit ReplySax(Reply& out) : out_(out) {}

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t v) override {
        // Only a non-negative integer counts as an ack; a negative one is ignored and the parse
        // goes on.
        if (Top() && key_ == "ack" && v >= 0) {
            out_.ack = static_cast<uint64_t>(v);
            out_.has_ack = true;
        }
        return Value();
    }
    bool number_unsigned(number_unsigned_t v) override {
        if (Top() && key_ == "ack") {
            out_.ack = v;
            out_.has_ack = true;
        }
        return Value();
    }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    // The key from the latest key() call names this value, and Top() limits the match to members
    // of the root object. Strings inside nested objects or arrays, such as an html inside fx, are
    // therefore never stored.
    bool string(string_t& v) override {
        if (Top()) {
            if (key_ == "t") {
                out_.type = std::move(v);
            } else if (key_ == "title") {
                out_.title = std::move(v);
            } else if (key_ == "html") {
                out_.html = std::move(v);
                out_.has_html = true;
            }
        }
        return Value();
    }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override {
        // A second object at depth 0 means a second root value, so returning false ends the parse
        // and ParseReply fails. seen_root_ is also set by nested objects, but only a depth-0
        // object reaches this test.
        if (depth_ == 0 && seen_root_) return false;
        seen_root_ = true;
        if (depth_ == 0) object_root_ = true;
        ++depth_;
        return true;
    }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        // An array as the root aborts the parse. Arrays inside the object only raise the depth, so
        // their elements never count as top-level.
        if (depth_ == 0) return false;
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    // Any syntax error, such as truncated text or bytes after the root, ends the parse with false
    // instead of throwing.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    // True once the root value opened as an object; ParseReply requires this as well as a
    // successful parse.
    bool ObjectRoot() const { return object_root_; }

  private:
    bool Top() const { return depth_ == 1; }
    // A scalar outside any object is not a reply.
    bool Value() const { return depth_ > 0; }

    Reply& out_;
    // 0 outside the document, 1 directly inside the root object, higher inside nested values.
    int depth_ = 0;
    bool seen_root_ = false;
    bool object_root_ = false;
    // Last key seen at any depth; it is only consulted when the depth is 1.
    std::string key_;
};

}  // namespace

namespace {

// The texts of the elements whose opening tag ends with `marker` (message boxes, toasts), up to
// `end`; line breaks and other tags inside become " / ".
std::string TextsAfter(const std::string& html, const std::string& marker, const std::string& end) {
    // For each marker, copies the text up to the next end, or to the end of html when end is
    // absent. Tags are dropped and " / " is put where each tag began. Each text is quoted and
    // joined with ", ", so "Erro no login<br>sem banco" becomes "Erro no login / sem banco".
    std::string out;
    for (size_t at = html.find(marker); at != std::string::npos;
         at = html.find(marker, at + marker.size())) {
        const size_t from = at + marker.size();
        const size_t to = html.find(end, from);
        std::string text;
        bool in_tag = false;
        for (char c : html.substr(from, to == std::string::npos ? std::string::npos : to - from)) {
            if (c == '<') {
                in_tag = true;
                text += " / ";
            } else if (c == '>') {
                in_tag = false;
            } else if (!in_tag) {
                text += c;
            }
        }
        out += (out.empty() ? "\"" : ", \"") + text + "\"";
    }
    return out;
}

// The form of the page: the first control id (FORM-NAME) that is not the page frame's (wf-).
std::string PageForm(const std::string& html) {
    // Takes an id value up to its first dash, so id="Form_Login-Edit" yields Form_Login. Ids
    // starting with wf- are skipped, and so are ids with no dash before their closing quote.
    const std::string marker = " id=\"";
    for (size_t at = html.find(marker); at != std::string::npos;
         at = html.find(marker, at + marker.size())) {
        const size_t from = at + marker.size();
        const size_t quote = html.find('"', from);
        const size_t dash = html.find('-', from);
        if (dash == std::string::npos || dash > quote || html.compare(from, 3, "wf-") == 0)
            continue;
        return html.substr(from, dash - from);
    }
    return "";
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character past each match, so overlapping occurrences are each
    // counted.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

std::string DescribeReply(std::string_view text) {
    // Longest prefix of the raw text, the page or the effects that is copied into the line.
    constexpr size_t kStart = 160;
    std::string out = std::to_string(text.size()) + " bytes";
    // With exceptions off, bad JSON yields a discarded value, which is_object rejects like any
    // other non-object.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object())
        return out + ", not a JSON object: " + std::string(text.substr(0, kStart));
    // The type is shown only when it is a string other than the usual "r".
    if (auto t = json.find("t"); t != json.end() && t->is_string() && *t != "r")
        out += ", type " + t->get<std::string>();
    if (auto ack = json.find("ack"); ack != json.end()) out += ", ack " + ack->dump();
    auto html = json.find("html");
    if (html == json.end() || !html->is_string()) {
        out += ", no page";
    } else {
        const auto& page = html->get_ref<const std::string&>();
        if (auto title = json.find("title"); title != json.end()) out += ", title " + title->dump();
        if (auto form = PageForm(page); !form.empty()) out += ", form " + form;
        if (auto d = TextsAfter(page, "class=\"wf-dialog-text\">", "</div>"); !d.empty())
            out += ", message " + d;
        if (auto t = TextsAfter(page, "class=\"wf-toast-text\">", "</span>"); !t.empty())
            out += ", toast " + t;
        if (size_t n = Count(page, "is-invalid")) out += ", " + std::to_string(n) + " invalid";
        // The size is that of the decoded page string, not of its escaped form in the JSON text.
        out += ", html " + std::to_string(page.size()) + " bytes: " + page.substr(0, kStart);
    }
    if (auto fx = json.find("fx"); fx != json.end()) out += ", fx " + fx->dump().substr(0, kStart);
    return out;
}

bool ParseReply(std::string_view text, Reply& out) {
    // Resets out first, so nothing from an earlier reply survives a parse that stops early.
    out = Reply{};
    ReplySax sax(out);
    // The final true makes the parse strict: anything left after the root value is an error.
    bool ok = nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json, true);
    return ok && sax.ObjectRoot();
}

}  // namespace bench::load
