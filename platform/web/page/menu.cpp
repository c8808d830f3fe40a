/*
 * Renders a side menu as Bootstrap navigation HTML: Menu writes the nav wrapper and has each
 * MenuItem render itself, and an item with subitems writes a collapse toggle and a nested list,
 * recursing into its children. Items are held by pointer, so they must outlive the menu; clicks
 * reach an item through HandleEvent.
 */
#include "platform/web/page/menu.h"

#include "platform/web/page/html.h"
#include "platform/web/session.h"

namespace platform::web {

MenuItem::MenuItem(Form* owner, std::string name, std::string caption)
    : Control(owner, std::move(name)), caption_(std::move(caption)) {}

MenuItem& MenuItem::Add(MenuItem& item) {
    items_.push_back(&item);
    return *this;
}

void MenuItem::Render(RenderContext& ctx, const std::string&, std::string& out) {
    // A hidden item writes nothing and is not recorded in rendered_ids, so a hidden group also
    // hides its whole submenu.
    if (!Visible()) return;
    if (ctx.rendered_ids) ctx.rendered_ids->insert(Id());
    std::string icon =
        Icon.empty() ? "" : "<i class=\"" + EscapeHtml(Icon) + " me-2\" aria-hidden=\"true\"></i>";
    if (items_.empty()) {
        out +=
            "<li class=\"nav-item\"><a href=\"#\" class=\"nav-link text-white wf-menu-item\" "
            "id=\"" +
            EscapeHtml(Id()) + "\" data-wf-ev=\"click\">" + icon + EscapeHtml(caption_) +
            "</a></li>";
        return;
    }
    // The nested list's id, which the toggle's href and aria-controls point at; e.g. id "file"
    // gives "file-sub".
    std::string sub = Id() + "-sub";
    out += "<li class=\"nav-item\"><a href=\"#" + EscapeHtml(sub) +
           "\" class=\"nav-link text-white wf-menu-group\" data-bs-toggle=\"collapse\" "
           "role=\"button\" aria-expanded=\"false\" aria-controls=\"" +
           EscapeHtml(sub) + "\" data-wf-keep-class id=\"" + EscapeHtml(Id()) + "\">" + icon +
           EscapeHtml(caption_) +
           "<i class=\"fa fa-angle-down ms-2\" aria-hidden=\"true\"></i></a><ul class=\"nav "
           "flex-column ms-3 collapse\" "
           "data-wf-keep-class id=\"" +
           EscapeHtml(sub) + "\">";
    for (MenuItem* item : items_) item->Render(ctx, "", out);
    out += "</ul></li>";
}

void MenuItem::HandleEvent(const ClientEvent& event) {
    // Only click events run the handler, and only when one is set.
    if (event.kind == "click" && OnClick) OnClick();
}

Menu::Menu(Form* owner, std::string name) : Control(owner, std::move(name)) {}

Menu& Menu::Add(MenuItem& item) {
    items_.push_back(&item);
    return *this;
}

void Menu::Render(RenderContext& ctx, const std::string& css, std::string& out) {
    // The css argument adds classes to the nav element only; items get an empty css.
    out += "<nav class=\"" + EscapeHtml(JoinClasses("wf-sidemenu p-2", css)) + "\" id=\"" +
           EscapeHtml(Id()) + "\" aria-label=\"Menu principal\"><ul class=\"nav nav-pills flex-column\">";
    for (MenuItem* item : items_) item->Render(ctx, "", out);
    out += "</ul></nav>";
}

}  // namespace platform::web
