#pragma once
// Base of the controls of a form. A control is a member of its form, constructed with the
// form and its object name; its id in the page is "<form name>-<object name>".
#include <functional>
#include <string>
#include <unordered_set>

namespace platform::web {

class Form;
class Session;
class DBGrid;
struct ClientEvent;

struct RenderContext {
    Session* session = nullptr;
    std::unordered_set<std::string>* rendered_ids = nullptr;
};

// The message of a required input left blank.
inline constexpr const char* kRequiredMessage = "Preencha este campo.";

class Control {
  public:
    Control(Form* owner, std::string name);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    Form& Owner() const { return *owner_; }
    const std::string& Name() const { return name_; }
    const std::string& Id() const { return id_; }

    // Visible and enabled as set on the control; a hidden or disabled parent hides or disables
    // its children.
    bool Visible() const { return visible_ && (!parent_ || parent_->Visible()); }
    bool Enabled() const { return enabled_ && (!parent_ || parent_->Enabled()); }
    void SetVisible(bool v) { visible_ = v; }
    void SetEnabled(bool v) { enabled_ = v; }
    void SetParent(Control* parent) { parent_ = parent; }
    Control* Parent() const { return parent_; }
    int Tag = 0;
    // Tooltip; also the accessible name of a control that has no caption or label of its own
    // (a button with only an icon, an input without label, a picture).
    std::string Hint;

    // Moves the browser's input focus to this control after the event.
    void SetFocus();

    // Validation mark shown under the control (Form::Validation).
    void SetInvalid(bool invalid, const std::string& message = "");
    bool Invalid() const { return invalid_; }
    const std::string& InvalidMessage() const { return invalid_message_; }
    // Validation group and required flag, set by the page declaration.
    std::string ValidationGroup;
    bool Required = false;
    // A required input counts as blank when its text is empty or only blanks.
    virtual bool IsBlank() const { return false; }

    // What InitPrismControl and RenderPrismControl receive: the control itself.
    Control* VCLComponent() { return this; }
    virtual DBGrid* AsDBGrid() { return nullptr; }
    bool IsDBGrid() { return AsDBGrid() != nullptr; }

    // --- platform side ---
    // Writes the control's HTML; css comes from the page item that places the control.
    virtual void Render(RenderContext& ctx, const std::string& css, std::string& out) = 0;
    // Takes a value typed or chosen in the browser. False when the control keeps less than the
    // value (cut to its maximum length): the page then shows more than the server holds.
    virtual bool ApplyValue(const std::string& value) {
        (void)value;
        return true;
    }
    // Runs the control's handler for a browser event.
    virtual void HandleEvent(const ClientEvent& event) { (void)event; }
    // Whether the control takes values from the browser (enabled, not read-only).
    virtual bool AcceptsInput() const { return Enabled(); }
    bool initialized = false;  // InitPrismControl ran

  protected:
    // Common attributes: id, disabled, validation group and required marks. A disabled control
    // `disabled_as_readonly` is written read-only and aria-disabled instead of disabled.
    std::string CommonAttributes(bool for_input, bool disabled_as_readonly = false) const;
    // The invalid-feedback element when the control is marked invalid.
    std::string Feedback() const;
    // The id of that element.
    std::string FeedbackId() const;

  private:
    std::string InvalidAttributes() const;

    Form* owner_;
    std::string name_;
    std::string id_;
    Control* parent_ = nullptr;
    bool visible_ = true;
    bool enabled_ = true;
    bool invalid_ = false;
    std::string invalid_message_;
};

using PrismControl = Control;

}  // namespace platform::web
