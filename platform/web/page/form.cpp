/*
 * Implements forms: each registers with the session current at construction and unregisters on
 * destruction, and its session services forward to that session, throwing std::logic_error when
 * there is none. Declaration is lazy: EnsureExported runs ExportD2Bridge and builds the optional
 * template once, before items are looked up or rendered. RenderPage writes the full page shell
 * (side menu, template top bar and items, then the form's own items), while RenderContent writes
 * only the form's items.
 */
#include "platform/web/page/form.h"

#include <algorithm>
#include <stdexcept>

#include "platform/web/page/control.h"
#include "platform/web/page/controls.h"
#include "platform/web/page/html.h"
#include "platform/web/session.h"

namespace platform::web {

std::string PageTemplate::TagText(const std::string& tag) {
    std::string text;
    // Without an OnTagHTML handler, or when the handler leaves replace untouched, the tag's text
    // is empty.
    if (OnTagHTML) OnTagHTML(tag, text);
    return text;
}

// Binds to CurrentSession() at construction; a form built with no current session keeps a null
// session and every session service below throws.
Form::Form(std::string name) : name_(std::move(name)), session_(CurrentSession()) {
    if (session_) session_->AddForm(this);
}

Form::~Form() {
    if (session_) session_->RemoveForm(this);
}

void Form::AddNested(Form& form, const std::string& name) {
    // Stores the form's name, not a pointer, so NestedForm finds the form through the session on
    // each call. An empty name uses the form's own name; a repeated name replaces the earlier
    // entry.
    nested_[name.empty() ? form.Name() : name] = form.Name();
}

Form* Form::NestedForm(const std::string& name) const {
    auto it = nested_.find(name);
    if (it == nested_.end() || !session_) return nullptr;
    return session_->FindForm(it->second);
}

TabsItem& Form::AsTabs(const std::string& item_id) {
    EnsureExported();
    // Exports first so items declared in ExportD2Bridge exist; an item with this id that is not a
    // TabsItem also throws.
    if (auto* tabs = dynamic_cast<TabsItem*>(items_.FindById(item_id))) return *tabs;
    throw std::out_of_range("no tab control " + item_id + " in " + name_);
}

namespace {
Session& Need(Session* s) {
    // Turns a null session into an exception instead of a null dereference in each service.
    if (!s) throw std::logic_error("form used outside a session");
    return *s;
}
}  // namespace

void Form::Show() {
    Need(session_).ShowPage(*this);
}
void Form::ShowModal() {
    Need(session_).ShowPageModal(*this);
}
void Form::Close() {
    Need(session_).ClosePage(*this);
}
void Form::ShowMessage(const std::string& text) {
    Need(session_).ShowMessage(text);
}
void Form::ShowMessage(const std::string& text, bool use_toast, int timer_ms, DlgType kind,
                       ToastPosition position) {
    Need(session_).ShowMessage(text, use_toast, timer_ms, kind, position);
}
void Form::ShowPopup(const std::string& name) {
    Need(session_).ShowPopup(name);
}
void Form::ShowPopupModal(const std::string& name) {
    Need(session_).ShowPopupModal(name);
}
void Form::ClosePopup(const std::string& name) {
    Need(session_).ClosePopup(name);
}
void Form::Validation(Control& control, bool valid, const std::string& message) {
    // Needs no session: it only sets the control's invalid state and message.
    control.SetInvalid(!valid, message);
}
void Form::SendFile(const std::string& path, bool open_on_finish,
                    const std::string& web_file_name) {
    Need(session_).SendFile(path, open_on_finish, web_file_name);
}
void Form::Release() {
    Need(session_).Release(this);
}

void Form::EnsureExported() {
    if (exported_) return;
    // Set before ExportD2Bridge runs, so a call back into EnsureExported from inside the
    // declaration returns at once instead of running it again.
    exported_ = true;
    ExportD2Bridge();
    // The template is built after the declaration, so TemplateClassForm has effect only when
    // called before or during the first export; a later call is never used.
    if (template_factory_) template_ = template_factory_(*this);
}

void Form::AddControl(Control* control) {
    controls_.push_back(control);
}

void Form::RemoveControl(Control* control) {
    // Removes every occurrence of the pointer.
    std::erase(controls_, control);
}

Control* Form::FindControl(const std::string& name) const {
    // The first control with this name wins.
    for (Control* c : controls_)
        if (c->Name() == name) return c;
    return nullptr;
}

void Form::RunShow() {
    if (OnShow) OnShow();
}

void Form::RunClose() {
    // Closing always runs, before OnClose and whether or not OnClose is set.
    Closing();
    if (OnClose) OnClose();
}

void Form::RenderContent(RenderContext& ctx, std::string& out) {
    EnsureExported();
    PageRender r{&ctx, this, &out};
    items_.Render(r);
}

std::string Form::DefaultButtonAttribute() const {
    // The first control that is a Button with Default set decides; later default buttons are
    // ignored.
    for (Control* c : controls_) {
        auto* b = dynamic_cast<Button*>(c);
        if (b && b->Default) return " data-wf-default=\"" + EscapeHtml(b->Id()) + "\"";
    }
    return {};
}

namespace {
// The button that opens the side menu below the md breakpoint (hidden at wider screens).
std::string SideMenuToggle() {
    return "<button type=\"button\" class=\"btn btn-outline-secondary btn-sm d-md-none me-2 "
           "wf-side-toggle\" id=\"wf-side-toggle\" data-bs-toggle=\"offcanvas\" "
           "data-bs-target=\"#wf-side\" aria-controls=\"wf-side\" aria-label=\"Menu\"><i "
           "class=\"fa fa-bars\" aria-hidden=\"true\"></i></button>";
}
}  // namespace

void Form::RenderPage(RenderContext& ctx, std::string& out) {
    EnsureExported();
    PageRender r{&ctx, this, &out};
    // With a template the side menu comes from the template's items, else from the form's own
    // items.
    bool framed = template_ != nullptr;
    bool side = framed ? template_->Items().HasSideMenu() : items_.HasSideMenu();
    out += "<div class=\"wf-page d-flex\"" + DefaultButtonAttribute();
    if (!BodyStyle.empty()) out += " style=\"" + EscapeHtml(BodyStyle) + "\"";
    out += ">";
    if (side) {
        // Below Bootstrap's md breakpoint the side menu is an offcanvas: hidden until its
        // toggle opens it over the page. The browser script keeps its open state across morphs.
        // A div, not an aside: open over the page it becomes Bootstrap's dialog.
        out +=
            "<div class=\"wf-side offcanvas-md offcanvas-start bg-dark text-white "
            "flex-shrink-0\" id=\"wf-side\" tabindex=\"-1\" aria-labelledby=\"wf-side-title\" "
            "data-wf-keep-class><div class=\"offcanvas-header py-2\"><span class=\"h6 m-0\" "
            "id=\"wf-side-title\">Menu</span><button type=\"button\" class=\"btn-close "
            "btn-close-white\" data-bs-dismiss=\"offcanvas\" data-bs-target=\"#wf-side\" "
            "aria-label=\"Fechar\"></button></div>";
        if (framed) {
            // The template's side menus render with the same context and output as the form's.
            PageRender tr{&ctx, this, &out};
            template_->Items().RenderSideMenus(tr);
        } else {
            items_.RenderSideMenus(r);
        }
        out += "</div>";
    }
    out += "<main class=\"wf-main flex-grow-1\">";
    // Only an unframed page gets this bar; a framed page puts the toggle in its top bar below, so
    // the toggle appears once either way.
    if (side && !framed)
        out +=
            "<div class=\"wf-menubar d-flex d-md-none align-items-center px-3 py-2 border-bottom "
            "bg-light\">" +
            SideMenuToggle() + "</div>";
    if (framed) {
        out +=
            "<header class=\"wf-topbar d-flex align-items-center justify-content-between "
            "px-3 py-2 border-bottom bg-light\"><div class=\"d-flex align-items-center\">" +
            (side ? SideMenuToggle() : std::string()) +
            "<div><h1 class=\"h5 m-0 wf-title\" tabindex=\"-1\">" + EscapeHtml(PageTitle()) +
            "</h1>";
        if (!SubTitle.empty())
            out += "<div class=\"small text-muted\">" + EscapeHtml(SubTitle) + "</div>";
        out +=
            "</div></div><div class=\"wf-user\"><i class=\"fa fa-user me-2\" "
            "aria-hidden=\"true\"></i><span "
            "class=\"wf-tag-username\">" +
            EscapeHtml(template_->TagText("UserName")) + "</span></div></header>";
        PageRender tr{&ctx, this, &out};
        // The template's other items come after the top bar and before the form's content area.
        template_->Items().RenderWithoutSideMenus(tr);
    }
    out += "<div class=\"wf-content container-fluid py-3\">";
    // A page without the frame's title bar still has its title as its one top heading.
    if (!framed && !PageTitle().empty())
        out += "<h1 class=\"visually-hidden wf-title\" tabindex=\"-1\">" + EscapeHtml(PageTitle()) +
               "</h1>";
    // The form's side menus were written into the side panel above, so they are left out here.
    items_.RenderWithoutSideMenus(r);
    out += "</div></main></div>";
}

bool Form::ShownInPopup() const {
    // A form without a session is never in a popup; otherwise the session decides by the form's
    // name.
    if (!session_) return false;
    return session_->PopupOpen(name_);
}

}  // namespace platform::web
