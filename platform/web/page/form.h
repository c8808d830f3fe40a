#pragma once
// A web form: a page declared by ExportD2Bridge, with controls as members, hooks, and the
// session services a form uses (Show, messages, popups, validation).
//
// A form must be created on its session's thread, through CreateInstance<T>().
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/page/items.h"
#include "platform/web/page/messages.h"

namespace platform::web {

class Control;
class Session;
class Form;

// The frame a page template puts around a page: its own items (side menu, ...) and the
// replacement of template tags. Derive from it and name the class with TemplateClassForm.
class PageTemplate {
  public:
    explicit PageTemplate(Form& page) : page_(page) {}
    virtual ~PageTemplate() = default;
    Form& PageForm() { return page_; }
    ItemList& Items() { return items_; }
    // Replaces a template tag ("UserName", ...): set replace to the text shown for it.
    std::function<void(const std::string& tag, std::string& replace)> OnTagHTML;
    // The text of a tag after OnTagHTML (escaped when written into the page).
    std::string TagText(const std::string& tag);

  private:
    Form& page_;
    ItemList items_;
};

class Form {
  public:
    explicit Form(std::string name);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& Name() const { return name_; }
    Session* GetSession() const { return session_; }

    // --- hooks ---
    virtual void ExportD2Bridge() {}
    virtual void InitPrismControl(Control& control) { (void)control; }
    virtual void RenderPrismControl(Control& control, std::string& html) {
        (void)control;
        (void)html;
    }
    // The platform's own close step of a form shown in a popup or as a page, before OnClose
    // (e.g. stopping the form's timers); an opener's OnClose does not replace it.
    virtual void Closing() {}

    std::function<void()> OnShow;
    std::function<void()> OnClose;
    std::function<void()> OnDestroy;  // runs before the instance is freed
    // Runs when the form leaves the page history without being closed (an earlier page shown
    // again, e.g. from the menu). It can come back only through Show, which runs OnShow: what
    // OnShow makes anew need not be kept meanwhile.
    std::function<void()> OnHide;

    // --- page declaration (in ExportD2Bridge) ---
    std::string Title;
    std::string SubTitle;
    // The form's caption: the page's title when the declaration sets no Title.
    std::string Caption;
    // What the browser shows as the page's title and the page's one top heading.
    const std::string& PageTitle() const { return Title.empty() ? Caption : Title; }
    std::string BodyStyle;  // style of the page's body, e.g. "background-color: #f0f0f0;"
    std::string TemplateMasterHTMLFile;  // kept for the declarations; unused
    std::string TemplatePageHTMLFile;
    template <class T>
    void TemplateClassForm() {
        template_factory_ = [](Form& f) { return std::unique_ptr<PageTemplate>(new T(f)); };
    }
    void AddNested(Form& form, const std::string& name = "");
    Form* NestedForm(const std::string& name) const;
    ItemList& Items() { return items_; }
    // The tab control declared with this item id (throws std::out_of_range when absent).
    TabsItem& AsTabs(const std::string& item_id);
    int Tag = 0;

    // --- session services ---
    void Show();
    void ShowModal();
    void Close();
    void ShowMessage(const std::string& text);
    void ShowMessage(const std::string& text, bool use_toast, int timer_ms, DlgType kind,
                     ToastPosition position = ToastTopRight);
    void ShowPopup(const std::string& name);
    void ShowPopupModal(const std::string& name);
    void ClosePopup(const std::string& name);
    void Validation(Control& control, bool valid, const std::string& message = "");
    void SendFile(const std::string& path, bool open_on_finish = false,
                  const std::string& web_file_name = "");
    // Frees this form at the end of the current event.
    void Release();

    // --- platform side ---
    void EnsureExported();
    PageTemplate* Template() { return template_.get(); }
    void AddControl(Control* control);
    void RemoveControl(Control* control);
    Control* FindControl(const std::string& name) const;
    const std::vector<Control*>& Controls() const { return controls_; }
    // The whole page of this form as the session's page.
    void RenderPage(RenderContext& ctx, std::string& out);
    // The form's items only (nested in a popup).
    void RenderContent(RenderContext& ctx, std::string& out);
    // ` data-wf-default="<id>"` naming the form's default button (Button::Default) on the
    // element that holds the form, or nothing when it has none.
    std::string DefaultButtonAttribute() const;
    void RunShow();   // runs OnShow
    void RunClose();  // runs Closing and OnClose
    bool ShownInPopup() const;

  private:
    std::string name_;
    Session* session_;
    ItemList items_;
    bool exported_ = false;
    std::function<std::unique_ptr<PageTemplate>(Form&)> template_factory_;
    std::unique_ptr<PageTemplate> template_;
    std::map<std::string, std::string> nested_;  // nested name -> form name
    std::vector<Control*> controls_;
};

}  // namespace platform::web
