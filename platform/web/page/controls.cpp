/*
 * Renders the basic form controls as HTML strings and writes browser-submitted values and events
 * back into their state. Each control's Render appends markup to a shared output string;
 * ApplyValue takes the raw posted value, normalises it (cutting to a UTF-8 character limit,
 * changing case, parsing money or dates) and reports whether it was kept whole; HandleEvent maps a
 * client event kind to the control's callback. Free helpers count and cut UTF-8 text and convert
 * Brazilian money text in both directions. Timers arm and disarm themselves through the owning
 * form's session, and a run re-arms the next one only when it ends.
 */
#include "platform/web/page/controls.h"

#include <algorithm>
#include <boost/beast/core/detail/base64.hpp>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/web/page/form.h"
#include "platform/web/page/html.h"
#include "platform/web/session.h"

namespace platform::web {

namespace {

// Bytes of the UTF-8 character that starts at `at`: its whole sequence when well formed, else 1.
size_t Utf8CharBytes(std::string_view s, size_t at) {
    // Lead bytes below 0xC2 (ASCII, stray continuation bytes and the overlong C0/C1 leads) and
    // above 0xF4 count as one byte; for example "é" is C3 A9, so it takes 2.
    const auto lead = static_cast<unsigned char>(s[at]);
    const size_t n = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    // A sequence cut short by the end of the text, or one with a byte that is not 10xxxxxx, falls
    // back to a single byte, so callers always advance and never read past the end.
    if (at + n > s.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[at + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// Returns the attribute with a leading space so it can be appended straight after a tag name or
// another attribute; only the value is escaped, so names must be fixed strings.
std::string Attr(const std::string& name, const std::string& value) {
    return " " + name + "=\"" + EscapeHtml(value) + "\"";
}

// Letters a-z and the accented Latin-1 letters (à..þ, as in "São Paulo") to capitals, or
// the reverse; other characters unchanged. Each change keeps the text's length in bytes.
std::string AsciiCase(std::string s, CharCase c) {
    for (size_t i = 0; i < s.size(); ++i) {
        char& ch = s[i];
        if (c == CharCase::Upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        if (c == CharCase::Lower && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
        // A two-byte sequence led by C3 is handled as a whole: for example "ã" (C3 A3) becomes "Ã"
        // (C3 83) for Upper. The ASCII checks above never match 0xC3, so they cannot disturb the
        // lead byte.
        if (static_cast<unsigned char>(ch) == 0xC3 && i + 1 < s.size()) {
            auto next = static_cast<unsigned char>(s[i + 1]);
            // U+00E0..U+00FE are the small forms of U+00C0..U+00DE, but for ÷ (U+00F7).
            if (c == CharCase::Upper && next >= 0xA0 && next <= 0xBE && next != 0xB7) {
                s[i + 1] = static_cast<char>(next - 0x20);
            }
            if (c == CharCase::Lower && next >= 0x80 && next <= 0x9E && next != 0x97) {
                s[i + 1] = static_cast<char>(next + 0x20);
            }
            // Skips the second byte whether or not it changed, so a continuation byte is never
            // taken for a character of its own.
            ++i;
        }
    }
    return s;
}

// Whether the space-separated class list css holds the class name.
bool HasClass(const std::string& css, std::string_view name) {
    // Splits on any whitespace, so tabs and repeated blanks separate classes too, and only a whole
    // word matches: "wf-readable-x" does not count as "wf-readable".
    std::istringstream words(css);
    std::string word;
    while (words >> word)
        if (word == name) return true;
    return false;
}

bool Blank(const std::string& s) {
    // An empty string counts as blank, since all_of is true on an empty range.
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

// ---------------------------------------------------------------- Label, Panel

Label::Label(Form* owner, std::string name, std::string caption)
    : Control(owner, std::move(name)), caption_(std::move(caption)) {}

void Label::Render(RenderContext&, const std::string& css, std::string& out) {
    out += "<span class=\"" + EscapeHtml(JoinClasses("wf-label", css)) + "\"" + Attr("id", Id()) +
           ">" + EscapeHtmlLines(caption_) + "</span>";
}

Panel::Panel(Form* owner, std::string name, std::string caption)
    : Control(owner, std::move(name)), caption_(std::move(caption)) {}

size_t Utf8Length(std::string_view text) {
    size_t chars = 0;
    // Steps one character at a time; for example "São" is 4 bytes and gives 3.
    for (size_t at = 0; at < text.size(); at += Utf8CharBytes(text, at)) ++chars;
    return chars;
}

std::string Utf8Prefix(std::string_view text, size_t chars) {
    size_t at = 0;
    // Stops at the end of the text when it has fewer than `chars` characters, so asking for too
    // many returns the whole text.
    for (; at < text.size() && chars > 0; --chars) at += Utf8CharBytes(text, at);
    return std::string(text.substr(0, at));
}

namespace {
// Cuts the text to `max` characters; false when it had more.
bool KeepAtMost(std::string& text, size_t max) {
    if (text.size() <= max) return true;  // never more characters than bytes
    std::string cut = Utf8Prefix(text, max);
    // The text may have more bytes than max but no more than max characters (for example
    // multi-byte letters); it is then kept unchanged and counted as whole.
    if (cut.size() == text.size()) return true;
    text = std::move(cut);
    return false;
}
}  // namespace

// ---------------------------------------------------------------- Edit

Edit::Edit(Form* owner, std::string name) : Control(owner, std::move(name)) {}

void Edit::SetText(std::string text) {
    text_ = std::move(text);
}

bool Edit::IsBlank() const {
    return Blank(text_);
}

// Classes are built first (invalid, bold, upper-case look) and the attributes are then appended in
// a fixed order, ending with the closing ">" and the feedback markup that follows the input.
void Edit::Render(RenderContext&, const std::string& css, std::string& out) {
    std::string cls = JoinClasses("form-control", css);
    if (Invalid()) cls = JoinClasses(cls, "is-invalid");
    if (Bold) cls = JoinClasses(cls, "fw-bold");
    if (Case == CharCase::Upper) cls = JoinClasses(cls, "text-uppercase");
    // A disabled edit of the class "wf-readable" is written read-only and marked aria-disabled
    // instead (the class gives it the disabled look): the keyboard still reaches it and a value
    // longer than its box can be scrolled and read in full. It takes no input either way.
    const bool shown_read_only = !Enabled() && HasClass(css, "wf-readable");
    out += "<input type=\"" + InputType() + "\"" + Attr("class", cls) +
           CommonAttributes(true, shown_read_only);
    out += Attr("value", text_);
    if (!TextHint.empty()) out += Attr("placeholder", TextHint);
    // An input named only by its placeholder keeps that name as a label of its own, one that
    // does not go away with typing and that its description (when invalid) does not stand for.
    if (!TextHint.empty() && Hint.empty()) out += Attr("aria-label", TextHint);
    // The browser limit and the server cut in ApplyValue both use MaxChars, so typing and posting
    // stop at the same length.
    out += " maxlength=\"" + std::to_string(MaxChars()) + "\"";
    if (ReadOnly && !shown_read_only) out += " readonly";
    if (Case == CharCase::Upper) out += " data-wf-upper";
    // Marks the input for change events only when a handler exists, so inputs without OnChange or
    // OnExit send none.
    if (OnChange || OnExit) out += " data-wf-change";
    if (HasFontColor)
        out += " style=\"color: rgb(" + std::to_string(FontColor.r) + ", " +
               std::to_string(FontColor.g) + ", " + std::to_string(FontColor.b) + ");\"";
    // An explicit AutoComplete wins; a password input with none gets "off"; any other input gets
    // no attribute.
    if (!AutoComplete.empty())
        out += Attr("autocomplete", AutoComplete);
    else if (PasswordChar)
        out += " autocomplete=\"off\"";
    out += ">";
    out += Feedback();
}

size_t Edit::MaxChars() const {
    return static_cast<size_t>(MaxLength > 0 ? MaxLength : kFreeTextMaxLength);
}

bool Edit::ApplyValue(const std::string& value) {
    std::string v = value;
    // Cut before the case change; AsciiCase keeps the byte length, so the cut text stays within
    // the limit. The result is false when the posted value was longer than the limit.
    const bool whole = KeepAtMost(v, MaxChars());
    if (Case != CharCase::Normal) v = AsciiCase(std::move(v), Case);
    text_ = std::move(v);
    return whole;
}

void Edit::HandleEvent(const ClientEvent& event) {
    // Only "change" is handled; both handlers run for it, OnChange first, since the page sends no
    // separate exit event.
    if (event.kind != "change") return;
    if (OnChange) OnChange();
    if (OnExit) OnExit();
}

// ---------------------------------------------------------------- MoneyEdit

MoneyEdit::MoneyEdit(Form* owner, std::string name) : Edit(owner, std::move(name)) {
    // Set in the constructor, so a caller can still raise or lower MaxLength afterwards.
    MaxLength = kMoneyMaxLength;
}

platform::db::Money MoneyEdit::Value() const {
    platform::db::Money m;
    // Unreadable text and text outside the money range both give the default Money rather than an
    // error.
    return ParseMoneyText(text_, m) ? m : platform::db::Money();
}

void MoneyEdit::SetValue(platform::db::Money value) {
    text_ = FormatMoneyText(value);
}

std::string FormatMoneyText(platform::db::Money value) {
    int64_t cents = value.Cents().Units() / 100;
    bool negative = cents < 0;
    uint64_t abs = negative ? static_cast<uint64_t>(-cents) : static_cast<uint64_t>(cents);
    std::string whole = std::to_string(abs / 100);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        // Puts a point before each group of three digits counted from the right; for example
        // "1234567" becomes "1.234.567", and "123" gets none.
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
        grouped += whole[i];
    }
    char frac[4];
    // The cents are always two digits with a leading zero, so 5 cents prints as "05".
    std::snprintf(frac, sizeof frac, "%02u", static_cast<unsigned>(abs % 100));
    return std::string(negative ? "-R$ " : "R$ ") + grouped + "," + frac;
}

bool ParseMoneyText(const std::string& text, platform::db::Money& out) {
    std::string digits;
    bool negative = false, seen_comma = false;
    int decimals = 0;
    // Collects the digits of the whole and decimal parts into one string and counts the decimals
    // seen after the comma.
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (seen_comma) {
                // Decimals beyond the fourth are dropped, not rounded: "1,23456" reads as 1,2345.
                if (decimals == 4) continue;
                ++decimals;
            }
            digits += c;
        } else if (c == ',') {
            if (seen_comma) return false;
            seen_comma = true;
        } else if (c == '-') {
            // A minus sign anywhere in the text makes the amount negative, and repeated signs do
            // not cancel.
            negative = true;
        } else if (c == '.' || c == ' ' || c == 'R' || c == '$' || c == '\t') {
            continue;
        } else if (static_cast<unsigned char>(c) == 0xC2 || static_cast<unsigned char>(c) == 0xA0) {
            continue;  // no-break space
        } else {
            return false;
        }
    }
    // Text with no digits at all, such as "" or "R$ ", reads as zero and succeeds.
    if (digits.empty()) {
        out = platform::db::Money();
        return true;
    }
    // An amount outside the money range is no amount: refused like any other bad text.
    int64_t units = 0;
    // Builds the integer from the digits, refusing the text when the value would not fit in
    // int64_t.
    for (char c : digits)
        if (__builtin_mul_overflow(units, int64_t{10}, &units) ||
            __builtin_add_overflow(units, int64_t{c - '0'}, &units))
            return false;
    // Scales to four decimal places; for example "R$ 1.234,56" gives the digits 123456 with 2
    // decimals, so the units are 12345600.
    for (int i = decimals; i < 4; ++i)
        if (__builtin_mul_overflow(units, int64_t{10}, &units)) return false;
    out = platform::db::Money::FromUnits(negative ? -units : units);
    return true;
}

// ---------------------------------------------------------------- Button

Button::Button(Form* owner, std::string name, std::string caption)
    : Control(owner, std::move(name)), caption_(std::move(caption)) {}

void Button::Render(RenderContext&, const std::string& css, std::string& out) {
    ButtonCss b = ParseButtonCss(css);
    std::string cls = b.classes;
    // Any class containing "btn-" counts as a chosen style; otherwise "btn-primary" is added so
    // the button always has a colour.
    if (cls.find("btn-") == std::string::npos) cls = JoinClasses("btn-primary", cls);
    out += "<button type=\"button\"" + Attr("class", JoinClasses("btn", cls)) +
           CommonAttributes(false);
    // A button showing only its icon is named by its hint, which says what it does.
    if (caption_.empty() && !Hint.empty()) out += Attr("aria-label", Hint);
    // A copy button carries the target's id instead of the click marker, so pressing it sends the
    // server no event and OnClick never runs.
    if (CopiesTextOf)
        out += Attr("data-wf-copy", CopiesTextOf->Id()) + ">";
    else
        out += " data-wf-ev=\"click\">";
    if (!b.icon.empty()) out += "<i" + Attr("class", b.icon) + " aria-hidden=\"true\"></i>";
    out += EscapeHtml(caption_) + "</button>";
}

void Button::HandleEvent(const ClientEvent& event) {
    if (event.kind == "click" && OnClick) OnClick();
}

// ---------------------------------------------------------------- CheckBox

CheckBox::CheckBox(Form* owner, std::string name, std::string caption)
    : Control(owner, std::move(name)), caption_(std::move(caption)) {}

void CheckBox::Render(RenderContext&, const std::string& css, std::string& out) {
    out += "<div" + Attr("class", JoinClasses("form-check", css)) +
           "><input type=\"checkbox\" "
           "class=\"form-check-input\"" +
           CommonAttributes(true) + " data-wf-change";
    if (checked_) out += " checked";
    out += "><label class=\"form-check-label\" for=\"" + EscapeHtml(Id()) + "\">" +
           EscapeHtml(caption_) + "</label>" + Feedback() + "</div>";
}

bool CheckBox::ApplyValue(const std::string& value) {
    // Any value other than "1" or "true", including an empty one, unticks the box.
    checked_ = value == "1" || value == "true";
    return true;
}

void CheckBox::HandleEvent(const ClientEvent& event) {
    if (event.kind == "change" && OnClick) OnClick();
}

// ---------------------------------------------------------------- RadioButton

RadioButton::RadioButton(Form* owner, std::string name, std::string caption, std::string group)
    : Control(owner, std::move(name)), GroupName(std::move(group)), caption_(std::move(caption)) {}

void RadioButton::SetChecked(bool c) {
    checked_ = c;
    if (!c) return;
    // Walks every control of the owning form and unticks the others with the same group name,
    // keeping at most one ticked in a group on the server.
    for (Control* other : Owner().Controls()) {
        auto* r = dynamic_cast<RadioButton*>(other);
        if (r && r != this && r->GroupName == GroupName) r->checked_ = false;
    }
}

void RadioButton::Render(RenderContext&, const std::string& css, std::string& out) {
    out += "<div" + Attr("class", JoinClasses("form-check", css)) +
           "><input type=\"radio\" "
           "class=\"form-check-input\"" +
           CommonAttributes(true) + " data-wf-change" +
           Attr("name", Owner().Name() + "-" + GroupName);
    if (checked_) out += " checked";
    out += "><label class=\"form-check-label\" for=\"" + EscapeHtml(Id()) + "\">" +
           EscapeHtml(caption_) + "</label></div>";
}

bool RadioButton::ApplyValue(const std::string& value) {
    // A false value leaves the button as it is; it is unticked only when another button of its
    // group is ticked.
    if (value == "1" || value == "true") SetChecked(true);
    return true;
}

void RadioButton::HandleEvent(const ClientEvent& event) {
    if (event.kind == "change" && OnClick) OnClick();
}

// ---------------------------------------------------------------- ComboBox

ComboBox::ComboBox(Form* owner, std::string name) : Control(owner, std::move(name)) {}

void ComboBox::SetItemIndex(int index) {
    // Any index outside Items, for example 5 with three items, becomes -1 (nothing selected).
    item_index_ = index >= 0 && index < static_cast<int>(Items.size()) ? index : -1;
}

std::string ComboBox::Text() const {
    return item_index_ >= 0 && item_index_ < static_cast<int>(Items.size()) ? Items[item_index_]
                                                                            : std::string();
}

void ComboBox::Render(RenderContext&, const std::string& css, std::string& out) {
    std::string cls = JoinClasses("form-select", css);
    if (Invalid()) cls = JoinClasses(cls, "is-invalid");
    out += "<select" + Attr("class", cls) + CommonAttributes(true) + " data-wf-change>";
    // With nothing selected, a hidden empty option is the selected one, so the browser shows a
    // blank choice rather than the first item.
    if (item_index_ < 0) out += "<option value=\"-1\" selected hidden></option>";
    for (size_t i = 0; i < Items.size(); ++i) {
        out += "<option value=\"" + std::to_string(i) + "\"";
        if (static_cast<int>(i) == item_index_) out += " selected";
        out += ">" + EscapeHtml(Items[i]) + "</option>";
    }
    out += "</select>" + Feedback();
}

bool ComboBox::ApplyValue(const std::string& value) {
    // A value that is not a number leaves the selection unchanged; a number out of range clears it
    // through SetItemIndex.
    try {
        SetItemIndex(std::stoi(value));
    } catch (const std::exception&) {
    }
    return true;
}

void ComboBox::HandleEvent(const ClientEvent& event) {
    if (event.kind == "change" && OnChange) OnChange();
}

// ---------------------------------------------------------------- DateEdit

DateEdit::DateEdit(Form* owner, std::string name) : Control(owner, std::move(name)) {}

bool DateEdit::IsBlank() const {
    // A zero date counts as blank only while EmptyWhenZero is set; otherwise the zero date is a
    // real value.
    return date_.WholeDays() == 0 && EmptyWhenZero;
}

void DateEdit::Render(RenderContext&, const std::string& css, std::string& out) {
    std::string cls = JoinClasses("form-control", css);
    if (Invalid()) cls = JoinClasses(cls, "is-invalid");
    std::string value;
    // The zero date is sent as an empty value when EmptyWhenZero is set, so the picker shows no
    // date.
    if (!(EmptyWhenZero && date_.WholeDays() == 0)) value = date_.IsoDate();
    out += "<input type=\"date\"" + Attr("class", cls) + CommonAttributes(true) +
           Attr("value", value) + " data-wf-change>" + Feedback();
}

bool DateEdit::ApplyValue(const std::string& value) {
    int y = 0, m = 0, d = 0;
    if (value.empty()) {
        date_ = platform::db::DateTime();
        return true;
    }
    // The browser's ISO form (yyyy-mm-dd) is tried first; a date that does not exist, such as
    // 2023-02-30, leaves the old date in place.
    if (std::sscanf(value.c_str(), "%4d-%2d-%2d", &y, &m, &d) == 3) {
        platform::db::DateTime dt;
        if (platform::db::DateTime::TryEncodeDate(y, m, d, dt)) date_ = dt;
        return true;
    }
    platform::db::DateTime dt;
    // Text in another form goes to the Brazilian date parser and keeps only the date part; text
    // that fails it also leaves the old date. Every value is reported as kept whole.
    if (platform::db::DateTime::TryParseBr(value, dt)) date_ = dt.DateOnly();
    return true;
}

void DateEdit::HandleEvent(const ClientEvent& event) {
    if (event.kind == "change" && OnChange) OnChange();
}

// ---------------------------------------------------------------- Memo

Memo::Memo(Form* owner, std::string name) : Control(owner, std::move(name)) {}

std::string Memo::Text() const {
    std::string t;
    for (size_t i = 0; i < Lines.size(); ++i) {
        // Lines are joined with CR LF and the last one gets no line break.
        if (i) t += "\r\n";
        t += Lines[i];
    }
    return t;
}

void Memo::SetText(const std::string& text) {
    Lines.clear();
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF, a lone CR and a lone LF each end one line; CR LF is taken as one break, not
            // two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            Lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // A final line is kept only when non-empty, so "a\r\nb\n" gives ["a", "b"], and a text ending
    // in a line break gets no empty last line.
    if (!line.empty()) Lines.push_back(line);
}

void Memo::Render(RenderContext&, const std::string& css, std::string& out) {
    if (ShowAsHtml) {
        // The memo holds the system's own HTML (e.g. a preview page): written as it is.
        std::string html;
        // Every line, the last included, ends with LF here, unlike Text().
        for (const auto& l : Lines) html += l + "\n";
        out += "<div" + Attr("class", JoinClasses("wf-html", css)) + Attr("id", Id()) + ">" +
               WrapRawHtml(html) + "</div>";
        return;
    }
    std::string cls = JoinClasses("form-control", css);
    if (Invalid()) cls = JoinClasses(cls, "is-invalid");
    out += "<textarea" + Attr("class", cls) + CommonAttributes(true) + " rows=\"5\"";
    out += " maxlength=\"" + std::to_string(MaxChars()) + "\"";
    if (ReadOnly) out += " readonly";
    out += ">" + EscapeHtml(Text()) + "</textarea>" + Feedback();
}

size_t Memo::MaxChars() const {
    return static_cast<size_t>(MaxLength > 0 ? MaxLength : kFreeTextMaxLength);
}

bool Memo::ApplyValue(const std::string& value) {
    std::string v = value;
    // The limit applies to the whole posted text, line breaks included, before it is split into
    // lines.
    const bool whole = KeepAtMost(v, MaxChars());
    SetText(v);
    return whole;
}

// ---------------------------------------------------------------- Image

Image::Image(Form* owner, std::string name) : Control(owner, std::move(name)) {}

void Image::SetPicture(std::string bytes, std::string mime_type) {
    bytes_ = std::move(bytes);
    mime_ = std::move(mime_type);
    // Picture bytes and a URL exclude each other: setting bytes drops the URL.
    url_.clear();
}

void Image::LoadFromFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Não foi possível abrir a imagem " + path.filename().string());
    std::ostringstream data;
    data << in.rdbuf();
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    // The type comes from the lower-cased file extension only; an unknown extension is sent as
    // PNG.
    std::string mime = ext == ".jpg" || ext == ".jpeg" ? "image/jpeg"
                       : ext == ".svg"                 ? "image/svg+xml"
                       : ext == ".gif"                 ? "image/gif"
                                                       : "image/png";
    SetPicture(data.str(), mime);
}

void Image::SetUrl(std::string url) {
    url_ = std::move(url);
    // The old MIME type stays, but Source ignores it once the bytes are cleared.
    bytes_.clear();
}

void Image::Clear() {
    bytes_.clear();
    url_.clear();
}

std::string Image::Source() const {
    if (!url_.empty()) return url_;
    if (bytes_.empty()) return "";
    // The buffer is sized for the longest encoding, then cut to the length encode reports.
    std::string b64(boost::beast::detail::base64::encoded_size(bytes_.size()), '\0');
    b64.resize(boost::beast::detail::base64::encode(b64.data(), bytes_.data(), bytes_.size()));
    return "data:" + mime_ + ";base64," + b64;
}

void Image::Render(RenderContext&, const std::string& css, std::string& out) {
    std::string cls = css;
    // Both classes are put before any classes of the caller's own.
    if (Proportional) cls = JoinClasses("img-fluid", cls);
    if (Stretch) cls = JoinClasses("w-100", cls);
    // The hint is the picture's text for those who cannot see it; none marks it as decoration.
    out += "<img" + Attr("class", cls) + Attr("id", Id()) + Attr("src", Source()) +
           Attr("alt", Hint) + ">";
}

// ---------------------------------------------------------------- Timer

namespace {
// Shared by all timers of the process; the atomic increment gives each timer its own id even when
// forms are built on different threads.
std::atomic<uint64_t> g_next_timer{1};
}

Timer::Timer(Form* owner, std::string name, int interval_ms)
    : Control(owner, std::move(name)), interval_(interval_ms), timer_id_(g_next_timer++) {}

Timer::~Timer() {
    // Disarms only when the form still has a session; with none there is nothing armed to cancel.
    if (Session* s = Owner().GetSession()) s->DisarmTimer(*this);
}

void Timer::SetEnabled(bool enabled) {
    // Setting the same state again does nothing, so a running timer is never armed twice.
    if (enabled == timer_enabled_) return;
    timer_enabled_ = enabled;
    Session* s = Owner().GetSession();
    if (!s) return;
    // Enabling a timer whose handler is running does not arm it; the Rearm guard in Fire arms it
    // when the run ends.
    if (!enabled)
        s->DisarmTimer(*this);
    else if (!running_)
        s->ArmTimer(*this);
}

void Timer::SetInterval(int ms) {
    interval_ = ms;
    Session* s = Owner().GetSession();
    // Re-arms with the new interval only when enabled and not running; a running timer picks it up
    // when Fire's run ends.
    if (s && timer_enabled_ && !running_) s->ArmTimer(*this);
}

void Timer::Fire() {
    // Returns at once while a run is in progress, so a handler that leads to another Fire does not
    // nest.
    if (!timer_enabled_ || running_) return;
    running_ = true;
    // The guard's destructor clears running_ and arms the next run even when OnTimer throws, and
    // only when the handler left the timer enabled.
    struct Rearm {
        Timer& t;
        ~Rearm() {
            t.running_ = false;
            Session* s = t.Owner().GetSession();
            if (s && t.timer_enabled_) s->ArmTimer(t);
        }
    } rearm{*this};
    if (OnTimer) OnTimer();
}

}  // namespace platform::web
