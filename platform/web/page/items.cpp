/*
 * Builds the page tree a form declares and writes it out as Bootstrap HTML. ItemList's factory
 * methods create each item, keep it through an owning pointer and return the item or its child
 * list for further declaration. Render walks the tree depth first, with each item appending to the
 * one output string in PageRender. Controls always go through RenderControl, which runs the form's
 * one-time init and its prism hook. FindById searches the same tree, and IsSideMenu lets a list
 * render its side menus apart from its other items.
 */
#include "platform/web/page/items.h"

#include <algorithm>

#include "platform/web/page/control.h"
#include "platform/web/page/controls.h"
#include "platform/web/page/form.h"
#include "platform/web/page/html.h"
#include "platform/web/page/menu.h"
#include "platform/web/session.h"

namespace platform::web {

namespace {

// Builds an attribute with a leading blank; only the value is escaped, so names must be fixed
// text.
std::string Attr(const std::string& name, const std::string& value) {
    return " " + name + "=\"" + EscapeHtml(value) + "\"";
}

// Element names of HTMLElement items: letters and digits only.
std::string SafeTag(const std::string& tag) {
    // An empty tag, a tag over ten characters or any non-alphanumeric character falls back to
    // "div": "section" is kept, "my-tag" becomes "div".
    if (tag.empty() || tag.size() > 10) return "div";
    for (char c : tag)
        if (!std::isalnum(static_cast<unsigned char>(c))) return "div";
    return tag;
}

class ContainerItem : public Item {
  public:
    ContainerItem(std::string tag, std::string css, std::string id)
        : tag_(SafeTag(tag)), css_(std::move(css)), id_(std::move(id)) {}
    ItemList& Items() { return items_; }
    void Render(PageRender& r) override {
        *r.out += "<" + tag_;
        if (!css_.empty()) *r.out += Attr("class", css_);
        // The rendered id is prefixed with the form's name: id "x" in form "F" becomes "F-x".
        if (!id_.empty()) *r.out += Attr("id", r.form->Name() + "-" + id_);
        *r.out += ">";
        items_.Render(r);
        *r.out += "</" + tag_ + ">";
    }
    Item* FindById(const std::string& id) override {
        // Matches ItemID, not the id given to the constructor, then searches the children.
        return ItemID == id ? this : items_.FindById(id);
    }

  private:
    std::string tag_, css_, id_;
    ItemList items_;
};

class ControlItem : public Item {
  public:
    ControlItem(Control& c, std::string css) : control_(c), css_(std::move(css)) {}
    void Render(PageRender& r) override {
        // An invisible control leaves nothing, not even its column wrapper.
        if (!control_.Visible()) return;
        std::string cols, rest;
        // Column classes go on a wrapping div and the rest on the control: "col-md-4 text-end"
        // gives a div with "col-md-4" around a control styled "text-end".
        SplitColumnClasses(css_, cols, rest);
        if (cols.empty()) {
            RenderControl(r, control_, rest);
            return;
        }
        *r.out += "<div" + Attr("class", cols) + ">";
        RenderControl(r, control_, rest);
        *r.out += "</div>";
    }

  private:
    Control& control_;
    std::string css_;
};

class RawItem : public Item {
  public:
    explicit RawItem(std::string html) : html_(std::move(html)) {}
    void Render(PageRender& r) override { *r.out += WrapRawHtml(html_); }

  private:
    std::string html_;
};

class NestedItem : public Item {
  public:
    explicit NestedItem(std::string name) : name_(std::move(name)) {}
    void Render(PageRender& r) override {
        // The form's own nested forms are tried first, then the session's forms by name.
        Form* f = r.form->NestedForm(name_);
        if (!f && r.ctx->session) f = r.ctx->session->FindForm(name_);
        // Nothing is written when no form is found, or when the name leads back to the form being
        // rendered, which would otherwise render its own content inside itself again.
        if (!f || f == r.form) return;
        *r.out += "<div class=\"wf-nested\" data-wf-form=\"" + EscapeHtml(f->Name()) + "\"" +
                  f->DefaultButtonAttribute() + ">";
        f->RenderContent(*r.ctx, *r.out);
        *r.out += "</div>";
    }

  private:
    std::string name_;
};

class SideMenuItem : public Item {
  public:
    explicit SideMenuItem(Menu& menu) : menu_(menu) {}
    void Render(PageRender& r) override { RenderControl(r, menu_, ""); }
    // Reporting itself as a side menu lets RenderSideMenus and RenderWithoutSideMenus split it
    // from the other items.
    bool IsSideMenu() const override { return true; }

  private:
    Menu& menu_;
};

}  // namespace

void RenderControl(PageRender& r, Control& control, const std::string& css) {
    if (!control.Visible()) return;
    Form& owner = control.Owner();
    // The flag is set before InitPrismControl runs, so each control is initialized once at most,
    // on its first visible render.
    if (!control.initialized) {
        control.initialized = true;
        owner.InitPrismControl(control);
    }
    std::string html;
    control.Render(*r.ctx, css, html);
    // The control's own HTML is kept so a change made by the form's RenderPrismControl can be
    // detected; only changed output is wrapped as raw HTML.
    std::string own = html;
    owner.RenderPrismControl(control, html);
    if (html != own) html = WrapRawHtml(html);
    // Records the control's id when the context collects rendered ids.
    if (r.ctx->rendered_ids) r.ctx->rendered_ids->insert(control.Id());
    *r.out += html;
}

// ---------------------------------------------------------------- ItemList

ItemList& ItemList::Row(const std::string& css) {
    // Row classes come first, then the caller's: css "justify-content-end" gives "row g-2 mb-2
    // justify-content-end".
    return Emplace<ContainerItem>("div", JoinClasses("row g-2 mb-2", css), "").Items();
}

ItemList& ItemList::HTMLDIV(const std::string& css, const std::string& id) {
    // The returned list belongs to the new item, which this list owns; it stays valid as more
    // items are added, since only the owning pointers move.
    return Emplace<ContainerItem>("div", css, id).Items();
}

ItemList& ItemList::HTMLElement(const std::string& tag, const std::string& css) {
    return Emplace<ContainerItem>(tag, css, "").Items();
}

void ItemList::HTMLElement(Memo& memo, const std::string& css) {
    // The memo is switched to HTML display when it is declared, before any render.
    memo.ShowAsHtml = true;
    Emplace<ControlItem>(memo, css);
}

void ItemList::HTML(const std::string& raw) {
    Emplace<RawItem>(raw);
}

FormGroupItem& ItemList::FormGroup(const std::string& label, const std::string& css) {
    return Emplace<FormGroupItem>(label, css);
}

void ItemList::VCLObj(Control& control, const std::string& css) {
    Emplace<ControlItem>(control, css);
}

void ItemList::VCLObj(Control& control, const std::string& validation_group, bool required,
                      const std::string& css) {
    // The control's validation settings are set at declaration, then it is placed like any other
    // control.
    control.ValidationGroup = validation_group;
    control.Required = required;
    Emplace<ControlItem>(control, css);
}

PanelGroupItem& ItemList::PanelGroup(const std::string& title, const std::string& css,
                                     const std::string& col_size) {
    return Emplace<PanelGroupItem>(title, css, col_size);
}

TabsItem& ItemList::Tabs(const std::string& item_id) {
    return Emplace<TabsItem>(item_id);
}

CardItem& ItemList::Card(const std::string& title, const std::string& css) {
    return Emplace<CardItem>(title, css);
}

CardGroupItem& ItemList::CardGroup(const std::string& card_margin) {
    return Emplace<CardGroupItem>(card_margin);
}

void ItemList::ImageFromTImage(Image& image, const std::string& css) {
    Emplace<ControlItem>(image, css);
}

void ItemList::ImageICOFromTImage(Image& image, const std::string& css) {
    Emplace<ControlItem>(image, JoinClasses("wf-ico", css));
}

PopupItem& ItemList::Popup(const std::string& name, const std::string& title, bool close_button,
                           const std::string& css) {
    return Emplace<PopupItem>(name, title, close_button, css);
}

void ItemList::Nested(const std::string& name) {
    Emplace<NestedItem>(name);
}

void ItemList::SideMenu(Menu& menu) {
    Emplace<SideMenuItem>(menu);
}

void ItemList::Render(PageRender& r) {
    for (auto& item : items_) item->Render(r);
}

void ItemList::RenderSideMenus(PageRender& r) {
    for (auto& item : items_)
        if (item->IsSideMenu()) item->Render(r);
}

void ItemList::RenderWithoutSideMenus(PageRender& r) {
    for (auto& item : items_)
        if (!item->IsSideMenu()) item->Render(r);
}

bool ItemList::HasSideMenu() const {
    // Looks at direct children only; a side menu inside a row or panel is not counted.
    return std::any_of(items_.begin(), items_.end(), [](const auto& i) { return i->IsSideMenu(); });
}

Item* ItemList::FindById(const std::string& id) {
    // Returns the first match in declaration order, searching each item's subtree before the next
    // item.
    for (auto& item : items_)
        if (Item* found = item->FindById(id)) return found;
    return nullptr;
}

// ---------------------------------------------------------------- FormGroup

FormGroupItem& FormGroupItem::AddVCLObj(Control& control, const std::string& css) {
    // Only a pointer is kept, so the control must outlive this item; returning *this lets calls be
    // chained.
    controls_.emplace_back(&control, css);
    return *this;
}

FormGroupItem& FormGroupItem::AddVCLObj(Control& control, const std::string& validation_group,
                                        bool required, const std::string& css) {
    control.ValidationGroup = validation_group;
    control.Required = required;
    return AddVCLObj(control, css);
}

void FormGroupItem::Render(PageRender& r) {
    bool any = std::any_of(controls_.begin(), controls_.end(),
                           [](const auto& c) { return c.first->Visible(); });
    // A group with no visible control, or no control at all, leaves nothing.
    if (!any) return;
    *r.out +=
        "<div" + Attr("class", JoinClasses(css_.empty() ? "col-12" : css_, "wf-group mb-2")) + ">";
    Control* first = controls_.empty() ? nullptr : controls_.front().first;
    // The label points at the first control's id, even when that control is hidden.
    std::string for_id = first ? first->Id() : "";
    // Without a label an input is named by its hint, told only to screen readers (a button
    // names itself by its caption or hint).
    if (label_.empty() && first && !first->Hint.empty() && !dynamic_cast<Button*>(first))
        *r.out += "<label class=\"form-label d-block wf-label-empty\"" + Attr("for", for_id) +
                  ">&nbsp;<span class=\"visually-hidden\">" + EscapeHtml(first->Hint) +
                  "</span></label>";
    else if (label_.empty())
        *r.out += "<label class=\"form-label d-block wf-label-empty\">&nbsp;</label>";
    else
        *r.out += "<label class=\"form-label\"" + Attr("for", for_id) + ">" + EscapeHtml(label_) +
                  "</label>";
    // Two or more controls share one input-group, so they sit side by side under one label.
    bool group = controls_.size() > 1;
    if (group) *r.out += "<div class=\"input-group has-validation\">";
    for (auto& [c, css] : controls_) RenderControl(r, *c, css);
    if (group) *r.out += "</div>";
    *r.out += "</div>";
}

// ---------------------------------------------------------------- PanelGroup

void PanelGroupItem::Render(PageRender& r) {
    *r.out += "<div" + Attr("class", col_.empty() ? "col-12" : col_) + "><div" +
              Attr("class", JoinClasses("card mb-2 wf-panel", css_)) + ">";
    // A panel without a title has no card header.
    if (!title_.empty()) *r.out += "<div class=\"card-header\">" + EscapeHtml(title_) + "</div>";
    *r.out += "<div class=\"card-body\">";
    items_.Render(r);
    *r.out += "</div></div></div>";
}

Item* PanelGroupItem::FindById(const std::string& id) {
    return ItemID == id ? this : items_.FindById(id);
}

// ---------------------------------------------------------------- Tabs

ItemList& TabsItem::AddTab(const std::string& title) {
    // A tab's items are held through a pointer because ItemList cannot be copied; the returned
    // reference stays valid as more tabs are added.
    tabs_.push_back(Tab{title, std::make_unique<ItemList>()});
    return *tabs_.back().items;
}

void TabsItem::SetActiveTabIndex(int index) {
    // An out-of-range index is ignored: index 3 with two tabs keeps the current tab.
    if (index >= 0 && index < static_cast<int>(tabs_.size())) active_ = index;
}

void TabsItem::Render(PageRender& r) {
    std::string id = r.form->Name() + "-" + ItemID;
    // The tabs container's id is recorded like a rendered control's.
    if (r.ctx->rendered_ids) r.ctx->rendered_ids->insert(id);
    *r.out += "<div class=\"wf-tabs mb-2\"" + Attr("id", id) + ">";
    if (ShowTabs) {
        *r.out += "<ul class=\"nav nav-tabs mb-2\" role=\"tablist\">";
        for (size_t i = 0; i < tabs_.size(); ++i) {
            bool active = static_cast<int>(i) == active_;
            *r.out += "<li class=\"nav-item\" role=\"presentation\"><button type=\"button\" "
                      "role=\"tab\" class=\"nav-link";
            if (active) *r.out += " active";
            *r.out += "\"" + Attr("id", id + "-tab" + std::to_string(i)) +
                      " aria-selected=\"" + (active ? "true" : "false") + "\"" +
                      Attr("data-wf-tabs", id) + " data-wf-tab=\"" + std::to_string(i) + "\">" +
                      EscapeHtml(tabs_[i].title) + "</button></li>";
        }
        *r.out += "</ul>";
    }
    *r.out += "<div class=\"tab-content\">";
    // Only the active tab's items are written; the other tabs leave no HTML at all. With no tabs,
    // the content stays empty.
    if (active_ < static_cast<int>(tabs_.size())) {
        *r.out += "<div class=\"tab-pane show active\"";
        if (ShowTabs)
            *r.out += " role=\"tabpanel\"" + Attr("aria-labelledby", id + "-tab" + std::to_string(active_));
        *r.out += " data-wf-tab-index=\"" + std::to_string(active_) + "\">";
        // Without the tab bar the tab's title is its heading, where the focus goes as it opens.
        if (!ShowTabs && !tabs_[active_].title.empty())
            *r.out += "<h2 class=\"visually-hidden wf-tab-title\" tabindex=\"-1\">" +
                      EscapeHtml(tabs_[active_].title) + "</h2>";
        tabs_[active_].items->Render(r);
        *r.out += "</div>";
    }
    *r.out += "</div></div>";
}

Item* TabsItem::FindById(const std::string& id) {
    if (ItemID == id) return this;
    // Searches every tab, not only the active one.
    for (auto& t : tabs_)
        if (Item* found = t.items->FindById(id)) return found;
    return nullptr;
}

// ---------------------------------------------------------------- Card

void CardItem::ImageICOFromTImage(Image& image, const std::string& css) {
    // The picture is only remembered here and is rendered at the top of the card by Render.
    icon_ = &image;
    icon_css_ = css;
}

void CardItem::Render(PageRender& r) {
    if (!ColSize.empty()) *r.out += "<div" + Attr("class", ColSize) + ">";
    *r.out += "<div" + Attr("class", JoinClasses("card mb-2", CSS)) + ">";
    if (icon_) {
        *r.out += "<div class=\"wf-card-ico text-center pt-3\">";
        std::string cols, rest;
        // Column classes on the icon place it in a centered row; the other classes go to the
        // picture itself.
        SplitColumnClasses(icon_css_, cols, rest);
        if (!cols.empty())
            *r.out +=
                "<div class=\"row justify-content-center g-0\"><div" + Attr("class", cols) + ">";
        RenderControl(r, *icon_, rest);
        if (!cols.empty()) *r.out += "</div></div>";
        *r.out += "</div>";
    }
    if (!Title.empty())
        *r.out += "<div class=\"card-header fw-bold\">" + EscapeHtml(Title) + "</div>";
    *r.out += "<div class=\"card-body\">";
    // The card text is escaped, and its line breaks become <br>.
    if (!Text.empty()) *r.out += "<p class=\"card-text\">" + EscapeHtmlLines(Text) + "</p>";
    items_.Render(r);
    *r.out += "</div></div>";
    if (!ColSize.empty()) *r.out += "</div>";
}

Item* CardItem::FindById(const std::string& id) {
    return ItemID == id ? this : items_.FindById(id);
}

CardItem& CardGroupItem::AddCard(const std::string& title, const std::string& css) {
    // The group's margin comes before the card's own classes: margin "m-1" and css "shadow" give
    // "m-1 shadow".
    cards_.push_back(std::make_unique<CardItem>(title, JoinClasses(margin_, css)));
    return *cards_.back();
}

void CardGroupItem::Render(PageRender& r) {
    *r.out += "<div class=\"card-group\">";
    for (auto& c : cards_) c->Render(r);
    *r.out += "</div>";
}

Item* CardGroupItem::FindById(const std::string& id) {
    if (ItemID == id) return this;
    for (auto& c : cards_)
        if (Item* found = c->FindById(id)) return found;
    return nullptr;
}

// ---------------------------------------------------------------- Popup

void PopupItem::Render(PageRender& r) {
    Session* s = r.ctx->session;
    // A popup renders only while the session lists it as open.
    if (!s || !s->PopupOpen(name_)) return;
    const auto& open = s->OpenPopups();
    // The level is the popup's place in the session's open list; each level adds 20: the second
    // open popup (level 1) gets 1080, and its backdrop, always 5 lower, gets 1075, so a later
    // popup covers earlier ones.
    int level = static_cast<int>(std::find(open.begin(), open.end(), name_) - open.begin());
    int z = 1060 + level * 20;
    *r.out += "<div class=\"modal-backdrop show\" style=\"z-index: " + std::to_string(z - 5) +
              "\"></div>";
    // The title's id, built from the popup name, ties the dialog's aria-labelledby to its heading.
    std::string title_id = "wf-popup-title-" + name_;
    *r.out +=
        "<div class=\"modal d-block wf-popup\" tabindex=\"-1\" role=\"dialog\" "
        "aria-modal=\"true\"" +
        Attr("aria-labelledby", title_id) + Attr("data-wf-popup", name_) +
        " style=\"z-index: " + std::to_string(z) + "\">";
    *r.out += "<div" + Attr("class", JoinClasses("modal-dialog modal-dialog-scrollable", css_)) +
              "><div class=\"modal-content\"><div class=\"modal-header\"><h2 class=\"modal-title "
              "h5\"" +
              Attr("id", title_id) + ">" + EscapeHtml(title_) + "</h2>";
    // The close button carries the popup's name, so the page can tell which popup to close.
    if (close_)
        *r.out += "<button type=\"button\" class=\"btn-close\" aria-label=\"Fechar\"" +
                  Attr("data-wf-popup-close", name_) + "></button>";
    *r.out += "</div><div class=\"modal-body\">";
    items_.Render(r);
    *r.out += "</div></div></div></div>";
}

Item* PopupItem::FindById(const std::string& id) {
    // Matches ItemID, then searches the popup's items, whether or not the popup is open.
    return ItemID == id ? this : items_.FindById(id);
}

}  // namespace platform::web
