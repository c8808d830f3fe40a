/*
 * Keeps what the session shows: a stack of shown pages (history_) whose top is page_, the modal
 * pages, the names of open popups in opening order and the registered forms. ShowPage and
 * ClosePage move along history_ and close the open popups first, so a popup does not outlive the
 * page it was opened over. A popup name resolves to a form nested in the current page before a
 * registered form of that name. ApplyValues and Dispatch reach a control only when its id is in
 * rendered_ids_, so ids that were not in the last render are ignored; a control id is the form
 * name, a dash, then the control name.
 */
#include "platform/web/page/page_state.h"

#include <algorithm>
#include <stdexcept>

#include "platform/web/page/control.h"
#include "platform/web/page/controls.h"
#include "platform/web/page/form.h"

namespace platform::web {

// A form already in history_ is gone back to: the pages above it are cut off and their OnHide runs
// newest first, after page_ already points at the form. E.g. history A,B,C and ShowPage(A):
// history becomes A, then C's OnHide runs, then B's. A form not in history_ is pushed on top.
void PageState::ShowPage(Form& form) {
    CloseOpenPopups();
    std::vector<Form*> left;
    auto it = std::find(history_.begin(), history_.end(), &form);
    if (it != history_.end()) {
        left.assign(it + 1, history_.end());
        history_.erase(it + 1, history_.end());
    } else {
        history_.push_back(&form);
    }
    page_ = &form;
    for (auto f = left.rbegin(); f != left.rend(); ++f)
        if ((*f)->OnHide) (*f)->OnHide();
    form.EnsureExported();
    form.RunShow();
}

bool PageState::ModalOpen(const Form& form) const {
    return std::find(modal_pages_.begin(), modal_pages_.end(), &form) != modal_pages_.end();
}

// A form open as a popup is only closed as a popup. Otherwise it leaves history and the modals;
// when it was the page, its popups close first and the page below it becomes current (null when
// none). RunClose runs last, once the state no longer holds the form.
void PageState::ClosePage(Form& form) {
    for (const auto& name : popups_) {
        Form* nested = page_ ? page_->NestedForm(name) : nullptr;
        if (!nested) nested = FindForm(name);
        if (nested == &form) {
            ClosePopup(name);
            return;
        }
    }
    bool was_page = page_ == &form;
    if (was_page) CloseOpenPopups();
    std::erase(history_, &form);
    std::erase(modal_pages_, &form);
    if (was_page) page_ = history_.empty() ? nullptr : history_.back();
    if (page_) page_->EnsureExported();
    form.RunClose();
}

// An open popup is not opened twice, so RunShow runs once per opening; the name is kept even when
// no form has it.
void PageState::ShowPopup(const std::string& name) {
    if (PopupOpen(name)) return;
    popups_.push_back(name);
    Form* f = page_ ? page_->NestedForm(name) : nullptr;
    if (!f) f = FindForm(name);
    if (f) {
        f->EnsureExported();
        f->RunShow();
    }
}

void PageState::ClosePopup(const std::string& name) {
    auto it = std::find(popups_.begin(), popups_.end(), name);
    if (it == popups_.end()) return;
    // The name leaves popups_ before RunClose, so code run by RunClose already sees the popup
    // closed.
    popups_.erase(it);
    Form* f = page_ ? page_->NestedForm(name) : nullptr;
    if (!f) f = FindForm(name);
    if (f) f->RunClose();
}

bool PageState::PopupOpen(const std::string& name) const {
    return std::find(popups_.begin(), popups_.end(), name) != popups_.end();
}

// Closes newest first, in reverse order of opening; each ClosePopup removes the name, so the loop
// ends.
void PageState::CloseOpenPopups() {
    while (!popups_.empty()) ClosePopup(popups_.back());
}

// Looks at the named popup and every popup opened after it; an event is a form's when its id is
// the form name followed by a dash. E.g. popup "dlgA": "dlgA-btnOk" matches, "dlgAB-x" does not. A
// popup that is not open gives false.
bool PageState::InPopup(const ClientEvent& ev, const std::string& popup) const {
    auto open = std::find(popups_.begin(), popups_.end(), popup);
    for (auto it = open; it != popups_.end(); ++it) {
        const Form* f = PopupForm(*it);
        if (f && ev.id.size() > f->Name().size() && ev.id.starts_with(f->Name()) &&
            ev.id[f->Name().size()] == '-')
            return true;
    }
    return false;
}

Form* PageState::PopupForm(const std::string& name) const {
    Form* f = page_ ? page_->NestedForm(name) : nullptr;
    return f ? f : FindForm(name);
}

// A form of the same name is replaced, so a name finds the latest form added.
void PageState::AddForm(Form* form) {
    std::erase_if(forms_, [&](Form* f) { return f->Name() == form->Name(); });
    forms_.push_back(form);
}

void PageState::RemoveForm(Form* form) {
    std::erase(forms_, form);
    Forget(form);
}

// The popups are left open; a forgotten current page gives way to the page below.
void PageState::Forget(Form* form) {
    std::erase(history_, form);
    std::erase(modal_pages_, form);
    if (page_ == form) page_ = history_.empty() ? nullptr : history_.back();
}

Form* PageState::FindForm(const std::string& name) const {
    for (Form* f : forms_)
        if (f->Name() == name) return f;
    return nullptr;
}

// Splits at the first dash: "frmX-btnOk" gives form "frmX" and control "btnOk"; an id without a
// dash has no control.
Control* PageState::FindControl(const std::string& id) const {
    auto dash = id.find('-');
    if (dash == std::string::npos) return nullptr;
    Form* f = FindForm(id.substr(0, dash));
    return f ? f->FindControl(id.substr(dash + 1)) : nullptr;
}

// Unknown, unrendered and non-input controls are skipped silently. ApplyValue runs for every value
// even after a false, because it comes first in the &&; each accepted value clears the control's
// invalid mark. No values gives true.
bool PageState::ApplyValues(const ClientEvent& ev) {
    bool whole = true;
    for (const auto& [id, value] : ev.values) {
        Control* c = FindControl(id);
        if (!c || !rendered_ids_.count(id) || !c->AcceptsInput()) continue;
        whole = c->ApplyValue(value) && whole;
        c->SetInvalid(false);
    }
    return whole;
}

// `where` is set only when something runs: closing a popup that is not open leaves it unchanged.
void PageState::Dispatch(const ClientEvent& ev, std::string& where) {
    if (ev.kind == "popup") {
        if (PopupOpen(ev.id)) {
            where = ev.id + " close";
            ClosePopup(ev.id);
        }
        return;
    }
    if (ev.kind == "tab") {
        auto dash = ev.id.find('-');
        Form* f = dash == std::string::npos ? nullptr : FindForm(ev.id.substr(0, dash));
        if (!f || !rendered_ids_.count(ev.id)) return;
        // Any std::exception from reading the index in ev.arg or from the tabs is dropped, so a
        // bad tab event does nothing.
        try {
            f->AsTabs(ev.id.substr(dash + 1)).SetActiveTabIndex(std::stoi(ev.arg));
        } catch (const std::exception&) {
        }
        return;
    }
    Control* c = FindControl(ev.id);
    // Events for controls that are disabled, hidden or not in the last render are ignored.
    if (!c || !rendered_ids_.count(ev.id) || !c->Enabled() || !c->Visible()) return;
    if (ev.kind == "click" && !c->ValidationGroup.empty() && ValidationBlocks(*c)) return;
    where = c->Owner().Name() + "." + c->Name() + " " + ev.kind;
    c->HandleEvent(ev);
}

// Marks every blank required control of the same form and group that was rendered and is enabled,
// instead of stopping at the first, so all show their message at once; the clicked control is not
// checked.
bool PageState::ValidationBlocks(Control& control) {
    bool blocked = false;
    for (Control* c : control.Owner().Controls()) {
        if (c == &control || !c->Required || c->ValidationGroup != control.ValidationGroup)
            continue;
        if (!rendered_ids_.count(c->Id()) || !c->Enabled()) continue;
        if (c->IsBlank()) {
            c->SetInvalid(true, kRequiredMessage);
            blocked = true;
        }
    }
    return blocked;
}

// rendered_ids_ and the registered forms are kept.
void PageState::Clear() {
    popups_.clear();
    page_ = nullptr;
    history_.clear();
    modal_pages_.clear();
}

}  // namespace platform::web
