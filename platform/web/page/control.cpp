#include "platform/web/page/control.h"

#include <stdexcept>

#include "platform/web/page/form.h"
#include "platform/web/page/html.h"
#include "platform/web/session.h"

namespace platform::web {

Control::Control(Form* owner, std::string name)
    : owner_(owner), name_(std::move(name)), id_(owner->Name() + "-" + name_) {
    owner_->AddControl(this);
}

Control::~Control() {
    owner_->RemoveControl(this);
}

void Control::SetFocus() {
    if (Session* s = owner_->GetSession()) s->Focus(id_);
}

void Control::SetInvalid(bool invalid, const std::string& message) {
    invalid_ = invalid;
    invalid_message_ = invalid ? message : "";
}

std::string Control::CommonAttributes(bool for_input, bool disabled_as_readonly) const {
    std::string a = " id=\"" + EscapeHtml(id_) + "\"";
    if (!Enabled()) a += disabled_as_readonly ? " readonly aria-disabled=\"true\"" : " disabled";
    if (for_input) a += " data-wf-in";
    if (!ValidationGroup.empty()) a += " data-wf-group=\"" + EscapeHtml(ValidationGroup) + "\"";
    // The browser marks a blank required input with this message before anything is sent.
    if (Required) a += " data-wf-required=\"" + EscapeHtml(kRequiredMessage) + "\"";
    if (!Hint.empty()) a += " title=\"" + EscapeHtml(Hint) + "\"";
    if (for_input && invalid_) a += InvalidAttributes();
    return a;
}

std::string Control::FeedbackId() const {
    return id_ + "-feedback";
}

// Screen readers hear an invalid input as such, with its message as its description. An input
// marked without a message of its own (the user name beside a refused password) is described by
// the message of its validation group.
std::string Control::InvalidAttributes() const {
    std::string a = " aria-invalid=\"true\"";
    const Control* described = invalid_message_.empty() ? nullptr : this;
    if (!described && !ValidationGroup.empty()) {
        for (const Control* c : owner_->Controls())
            if (c->invalid_ && !c->invalid_message_.empty() &&
                c->ValidationGroup == ValidationGroup && c->Visible()) {
                described = c;
                break;
            }
    }
    if (described) a += " aria-describedby=\"" + EscapeHtml(described->FeedbackId()) + "\"";
    return a;
}

std::string Control::Feedback() const {
    if (!invalid_ || invalid_message_.empty()) return "";
    return "<div class=\"invalid-feedback d-block\" id=\"" + EscapeHtml(FeedbackId()) + "\">" +
           EscapeHtmlLines(invalid_message_) + "</div>";
}

}  // namespace platform::web
