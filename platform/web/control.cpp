/*
 * Each control registers with its owning form on construction and unregisters on destruction, so
 * the form must outlive it. It renders the HTML attributes its markup shares and an
 * invalid-feedback block. Its id joins the form's name and its own with a dash: form "login" and
 * control "user" give "login-user".
 */
#include "platform/web/control.h"

#include <stdexcept>

#include "platform/web/form.h"
#include "platform/web/html.h"
#include "platform/web/session.h"

namespace platform::web {

Control::Control(Form* owner, std::string name)
    : owner_(owner), name_(std::move(name)), id_(owner->Name() + "-" + name_) {
    owner_->AddControl(this);
}

Control::~Control() {
    owner_->RemoveControl(this);
}

// Focuses this control's id through the form's session, and does nothing while the form has no
// session.
void Control::SetFocus() {
    if (Session* s = owner_->GetSession()) s->Focus(id_);
}

void Control::SetInvalid(bool invalid, const std::string& message) {
    invalid_ = invalid;
    // The message is kept only while invalid, so clearing the flag also clears any text Feedback
    // would show.
    invalid_message_ = invalid ? message : "";
}

// Every interpolated value is HTML-escaped. `for_input` marks the element with data-wf-in, and
// empty group or hint strings add no attribute.
std::string Control::CommonAttributes(bool for_input) const {
    std::string a = " id=\"" + EscapeHtml(id_) + "\"";
    if (!Enabled()) a += " disabled";
    if (for_input) a += " data-wf-in";
    if (!ValidationGroup.empty()) a += " data-wf-group=\"" + EscapeHtml(ValidationGroup) + "\"";
    if (Required) a += " data-wf-required";
    if (!Hint.empty()) a += " title=\"" + EscapeHtml(Hint) + "\"";
    return a;
}

std::string Control::Feedback() const {
    // Shows nothing unless the control is invalid and has a message.
    if (!invalid_ || invalid_message_.empty()) return "";
    return "<div class=\"invalid-feedback d-block\">" + EscapeHtmlLines(invalid_message_) +
           "</div>";
}

}  // namespace platform::web
