#pragma once
// A main menu with items and submenus, shown by a page as its side menu.
#include <functional>
#include <string>
#include <vector>

#include "platform/web/page/control.h"

namespace platform::web {

class MenuItem : public Control {
  public:
    MenuItem(Form* owner, std::string name, std::string caption = "");
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string c) { caption_ = std::move(c); }
    std::string Icon;  // optional Font Awesome classes, e.g. "fa fa-home"
    std::function<void()> OnClick;
    // Adds a submenu item (kept by pointer: items are members of the form).
    MenuItem& Add(MenuItem& item);
    const std::vector<MenuItem*>& Items() const { return items_; }

    void Render(RenderContext& ctx, const std::string& css, std::string& out) override;
    void HandleEvent(const ClientEvent& event) override;

  private:
    std::string caption_;
    std::vector<MenuItem*> items_;
};

class Menu : public Control {
  public:
    Menu(Form* owner, std::string name);
    Menu& Add(MenuItem& item);
    const std::vector<MenuItem*>& Items() const { return items_; }
    // The side menu: a vertical navigation list with collapsible submenus.
    void Render(RenderContext& ctx, const std::string& css, std::string& out) override;

  private:
    std::vector<MenuItem*> items_;
};

}  // namespace platform::web
