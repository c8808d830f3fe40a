#pragma once
// The basic controls: label, edits, button, check box, radio button, combo box, date picker,
// memo, image, panel and timer.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/datetime.h"
#include "platform/db/money.h"
#include "platform/web/page/control.h"

namespace platform::web {

struct Color {
    uint8_t r = 0, g = 0, b = 0;
};

class Label : public Control {
  public:
    Label(Form* owner, std::string name, std::string caption = "");
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string c) { caption_ = std::move(c); }
    void Render(RenderContext& ctx, const std::string& css, std::string& out) override;

  private:
    std::string caption_;
};

// A panel or group box: not drawn by itself; its caption labels form groups, and it hides or
// disables the controls whose parent it is.
class Panel : public Control {
  public:
    Panel(Form* owner, std::string name, std::string caption = "");
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string c) { caption_ = std::move(c); }
    void Render(RenderContext&, const std::string&, std::string&) override {}

  private:
    std::string caption_;
};

enum class CharCase { Normal, Upper, Lower };

// Longest text, in characters (Unicode code points, as the database counts them), that a text
// input or memo keeps when it has no maximum length of its own. A value that arrives longer is
// cut there, and the input carries it as its maxlength so that the browser stops typing too.
inline constexpr int kFreeTextMaxLength = 4000;

// The number of characters (code points) of a UTF-8 text; a byte that starts no well-formed
// sequence counts as one character.
size_t Utf8Length(std::string_view text);
// The text's first `chars` characters, never cut inside a UTF-8 sequence.
std::string Utf8Prefix(std::string_view text, size_t chars);

class Edit : public Control {
  public:
    Edit(Form* owner, std::string name);
    const std::string& Text() const { return text_; }
    virtual void SetText(std::string text);
    std::string TextHint;   // placeholder
    char PasswordChar = 0;  // non-zero: a password input
    int MaxLength = 0;      // in characters; 0: kFreeTextMaxLength
    CharCase Case = CharCase::Normal;
    bool ReadOnly = false;
    bool Bold = false;
    // What the browser and password managers may fill in ("username", "current-password",
    // "new-password", ...); empty: a password input says "off", any other says nothing.
    std::string AutoComplete;
    bool HasFontColor = false;
    Color FontColor;
    void SetFontColor(Color c) {
        FontColor = c;
        HasFontColor = true;
    }
    std::function<void()> OnChange;
    std::function<void()> OnExit;

    // The limit in force: MaxLength, or kFreeTextMaxLength when it is not set.
    size_t MaxChars() const;

    bool IsBlank() const override;
    void Render(RenderContext& ctx, const std::string& css, std::string& out) override;
    bool ApplyValue(const std::string& value) override;
    void HandleEvent(const ClientEvent& event) override;
    bool AcceptsInput() const override { return Enabled() && !ReadOnly; }

  protected:
    virtual std::string InputType() const { return PasswordChar ? "password" : "text"; }
    std::string text_;
};

// A money input: shows a money text ("R$ 1.234,56"), reads back its numeric value; an empty or
// unreadable text is 0. It takes at most kMoneyMaxLength characters unless told otherwise.
class MoneyEdit : public Edit {
  public:
    // The longest money text, "-R$ 922.337.203.685.477,58", with a few blanks to spare.
    static constexpr int kMoneyMaxLength = 30;
    MoneyEdit(Form* owner, std::string name);
    platform::db::Money Value() const;
    void SetValue(platform::db::Money value);  // shows "R$ #,##0.00"
};

// "R$ #,##0.00" with Brazilian separators, and its reverse (currency sign, blanks and thousands
// points dropped, comma as decimal point; false when the text is no number or the amount
// is outside the money range).
std::string FormatMoneyText(platform::db::Money value);
bool ParseMoneyText(const std::string& text, platform::db::Money& out);

class Button : public Control {
  public:
    Button(Form* owner, std::string name, std::string caption = "");
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string c) { caption_ = std::move(c); }
    std::function<void()> OnClick;
    // The form's default button: Enter in a one-line input of its form presses it.
    bool Default = false;
    // A copy button: pressing it copies this input's text to the clipboard in the browser (the
    // server gets no event); where the browser refuses, the text is selected for the user.
    Control* CopiesTextOf = nullptr;
    void Render(RenderContext& ctx, const std::string& css, std::string& out) override;
    void HandleEvent(const ClientEvent& event) override;

  private:
    std::string caption_;
};

class CheckBox : public Control {
  public:
    CheckBox(Form* owner, std::string name, std::string caption = "");
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string c) { caption_ = std::move(c); }
    bool Checked() const { return checked_; }
    void SetChecked(bool c) { checked_ = c; }
    // Runs when the user ticks or unticks the box (after Checked changed).
    std::function<void()> OnClick;
    void Render(RenderContext& ctx, const std::string& css, std::string& out) override;
    bool ApplyValue(const std::string& value) override;
    void HandleEvent(const ClientEvent& event) override;

  private:
    std::string caption_;
    bool checked_ = false;
};

// Radio buttons of one form with the same GroupName exclude each other.
class RadioButton : public Control {
  public:
    RadioButton(Form* owner, std::string name, std::string caption = "",
                std::string group = "default");
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string c) { caption_ = std::move(c); }
    bool Checked() const { return checked_; }
    void SetChecked(bool c);
    std::string GroupName;
    std::function<void()> OnClick;
    void Render(RenderContext& ctx, const std::string& css, std::string& out) override;
    bool ApplyValue(const std::string& value) override;
    void HandleEvent(const ClientEvent& event) override;

  private:
    std::string caption_;
    bool checked_ = false;
};

// A drop-down list of texts (choice only).
class ComboBox : public Control {
  public:
    ComboBox(Form* owner, std::string name);
    std::vector<std::string> Items;
    int ItemIndex() const { return item_index_; }
    void SetItemIndex(int index);
    // The selected item's text, empty when none is selected.
    std::string Text() const;
    std::function<void()> OnChange;
    void Render(RenderContext& ctx, const std::string& css, std::string& out) override;
    bool ApplyValue(const std::string& value) override;
    void HandleEvent(const ClientEvent& event) override;

  private:
    int item_index_ = -1;
};

// A date picker. The browser shows it in its locale's short form (dd/mm/yyyy in pt-BR).
class DateEdit : public Control {
  public:
    DateEdit(Form* owner, std::string name);
    platform::db::DateTime Date() const { return date_; }
    void SetDate(platform::db::DateTime d) { date_ = d.DateOnly(); }
    // The zero date (30/12/1899) shows as an empty input unless this is cleared.
    bool EmptyWhenZero = true;
    std::function<void()> OnChange;
    bool IsBlank() const override;
    void Render(RenderContext& ctx, const std::string& css, std::string& out) override;
    bool ApplyValue(const std::string& value) override;
    void HandleEvent(const ClientEvent& event) override;

  private:
    platform::db::DateTime date_;
};

// Lines of text; shown as a text area, or, placed with Items.HTMLElement(memo), its text as
// the system's own HTML.
class Memo : public Control {
  public:
    Memo(Form* owner, std::string name);
    std::vector<std::string> Lines;
    std::string Text() const;  // lines joined with CR LF
    void SetText(const std::string& text);
    bool ReadOnly = false;
    bool ShowAsHtml = false;
    int MaxLength = 0;  // of the whole text, in characters; 0: kFreeTextMaxLength
    size_t MaxChars() const;
    void Render(RenderContext& ctx, const std::string& css, std::string& out) override;
    bool ApplyValue(const std::string& value) override;
    bool AcceptsInput() const override { return Enabled() && !ReadOnly && !ShowAsHtml; }
};

// A picture: PNG/JPEG bytes (sent inline) or a URL.
class Image : public Control {
  public:
    Image(Form* owner, std::string name);
    void SetPicture(std::string bytes, std::string mime_type = "image/png");
    void LoadFromFile(const std::filesystem::path& path);  // throws std::runtime_error
    void SetUrl(std::string url);
    void Clear();
    bool Empty() const { return bytes_.empty() && url_.empty(); }
    const std::string& Bytes() const { return bytes_; }
    bool Proportional = true;
    bool Stretch = false;
    void Render(RenderContext& ctx, const std::string& css, std::string& out) override;
    std::string Source() const;  // the src attribute value

  private:
    std::string bytes_;
    std::string mime_;
    std::string url_;
};

// Runs OnTimer every Interval ms while enabled, as an event of the session; the next run is
// counted from the end of the previous one, so runs never overlap.
class Timer : public Control {
  public:
    Timer(Form* owner, std::string name, int interval_ms = 1000);
    ~Timer() override;
    // Enabled means running (as a VCL timer); a timer is never drawn.
    bool Enabled() const { return timer_enabled_; }
    void SetEnabled(bool enabled);
    int Interval() const { return interval_; }
    void SetInterval(int ms);
    std::function<void()> OnTimer;
    uint64_t TimerId() const { return timer_id_; }
    void Render(RenderContext&, const std::string&, std::string&) override {}
    void Fire();  // platform: runs the handler and arms the next run

  private:
    bool timer_enabled_ = false;
    int interval_;
    uint64_t timer_id_;
    bool running_ = false;
};

}  // namespace platform::web
