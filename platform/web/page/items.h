#pragma once
// Page items: the tree a form declares in ExportD2Bridge (rows, form groups, controls, cards,
// tabs, popups, nested forms, side menu) and its rendering to Bootstrap HTML.
#include <memory>
#include <string>
#include <vector>

namespace platform::web {

class Control;
class Form;
class Image;
class Memo;
class Menu;
struct RenderContext;
class ItemList;
class FormGroupItem;
class PanelGroupItem;
class TabsItem;
class CardItem;
class CardGroupItem;
class PopupItem;

// What an item needs while it renders.
struct PageRender {
    RenderContext* ctx;
    Form* form;  // the form whose items these are
    std::string* out;
};

class Item {
  public:
    virtual ~Item() = default;
    virtual void Render(PageRender& r) = 0;
    // Items with an id (tabs) are found again through it.
    std::string ItemID;
    virtual Item* FindById(const std::string& id) { return ItemID == id ? this : nullptr; }
    virtual bool IsSideMenu() const { return false; }
};

class ItemList {
  public:
    ItemList() = default;
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;

    // A Bootstrap row; returns its items.
    ItemList& Row(const std::string& css = "");
    // A div with the given classes; returns its items.
    ItemList& HTMLDIV(const std::string& css = "", const std::string& id = "");
    // An element of the given tag with classes; returns its items.
    ItemList& HTMLElement(const std::string& tag, const std::string& css = "");
    // The memo's text as the system's own HTML (raw), shown again whenever its lines change.
    void HTMLElement(Memo& memo, const std::string& css = "");
    // Raw HTML text of the system itself.
    void HTML(const std::string& raw);
    FormGroupItem& FormGroup(const std::string& label = "", const std::string& css = "");
    void VCLObj(Control& control, const std::string& css = "");
    void VCLObj(Control& control, const std::string& validation_group, bool required,
                const std::string& css = "");
    PanelGroupItem& PanelGroup(const std::string& title = "", const std::string& css = "",
                               const std::string& col_size = "");
    TabsItem& Tabs(const std::string& item_id = "");
    CardItem& Card(const std::string& title = "", const std::string& css = "");
    CardGroupItem& CardGroup(const std::string& card_margin = "");
    void ImageFromTImage(Image& image, const std::string& css = "");
    void ImageICOFromTImage(Image& image, const std::string& css = "");
    PopupItem& Popup(const std::string& name, const std::string& title = "",
                     bool close_button = true, const std::string& css = "");
    // The page of the form nested under this name (Form::AddNested).
    void Nested(const std::string& name);
    void SideMenu(Menu& menu);

    void Render(PageRender& r);
    Item* FindById(const std::string& id);
    bool HasSideMenu() const;
    void RenderSideMenus(PageRender& r);
    void RenderWithoutSideMenus(PageRender& r);
    std::vector<std::unique_ptr<Item>>& Children() { return items_; }
    void Clear() { items_.clear(); }

  private:
    template <class T, class... A>
    T& Emplace(A&&... a) {
        auto p = std::make_unique<T>(std::forward<A>(a)...);
        T& ref = *p;
        items_.push_back(std::move(p));
        return ref;
    }
    std::vector<std::unique_ptr<Item>> items_;
};

class FormGroupItem : public Item {
  public:
    FormGroupItem(std::string label, std::string css)
        : label_(std::move(label)), css_(std::move(css)) {}
    FormGroupItem& AddVCLObj(Control& control, const std::string& css = "");
    FormGroupItem& AddVCLObj(Control& control, const std::string& validation_group, bool required,
                             const std::string& css = "");
    void Render(PageRender& r) override;

  private:
    std::string label_;
    std::string css_;
    std::vector<std::pair<Control*, std::string>> controls_;
};

class PanelGroupItem : public Item {
  public:
    PanelGroupItem(std::string title, std::string css, std::string col)
        : title_(std::move(title)), css_(std::move(css)), col_(std::move(col)) {}
    ItemList& Items() { return items_; }
    void Render(PageRender& r) override;
    Item* FindById(const std::string& id) override;

  private:
    std::string title_, css_, col_;
    ItemList items_;
};

class TabsItem : public Item {
  public:
    explicit TabsItem(std::string id) { ItemID = std::move(id); }
    // A new tab; returns its items.
    ItemList& AddTab(const std::string& title);
    bool ShowTabs = true;
    int ActiveTabIndex() const { return active_; }
    void SetActiveTabIndex(int index);
    size_t TabCount() const { return tabs_.size(); }
    void Render(PageRender& r) override;
    Item* FindById(const std::string& id) override;

  private:
    struct Tab {
        std::string title;
        std::unique_ptr<ItemList> items;
    };
    std::vector<Tab> tabs_;
    int active_ = 0;
};

class CardItem : public Item {
  public:
    CardItem(std::string title, std::string css) : Title(std::move(title)), CSS(std::move(css)) {}
    std::string Title;
    std::string CSS;
    std::string ColSize;
    std::string Text;
    ItemList& Items() { return items_; }
    // The picture shown at the top of the card.
    void ImageICOFromTImage(Image& image, const std::string& css = "");
    void Render(PageRender& r) override;
    Item* FindById(const std::string& id) override;

  private:
    ItemList items_;
    Image* icon_ = nullptr;
    std::string icon_css_;
};

class CardGroupItem : public Item {
  public:
    explicit CardGroupItem(std::string margin) : margin_(std::move(margin)) {}
    CardItem& AddCard(const std::string& title = "", const std::string& css = "");
    void Render(PageRender& r) override;
    Item* FindById(const std::string& id) override;

  private:
    std::string margin_;
    std::vector<std::unique_ptr<CardItem>> cards_;
};

class PopupItem : public Item {
  public:
    PopupItem(std::string name, std::string title, bool close_button, std::string css)
        : name_(std::move(name)),
          title_(std::move(title)),
          close_(close_button),
          css_(std::move(css)) {}
    ItemList& Items() { return items_; }
    void Nested(const std::string& name) { items_.Nested(name); }
    const std::string& Name() const { return name_; }
    void Render(PageRender& r) override;
    Item* FindById(const std::string& id) override;

  private:
    std::string name_, title_;
    bool close_;
    std::string css_;
    ItemList items_;
};

// Renders a control in place (its InitPrismControl first, then RenderPrismControl of its form).
void RenderControl(PageRender& r, Control& control, const std::string& css);

}  // namespace platform::web
