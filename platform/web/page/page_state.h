#pragma once
// What the session shows: the page with its history, the modal pages, the open popups and the
// session's forms; hands the browser's values and events to the controls of the last render.
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/web/page/client_event.h"

namespace platform::web {

class Control;
class Form;

class PageState {
  public:
    Form* Page() const { return page_; }
    void ShowPage(Form& form);
    // Marks the form a modal page (shown next): it stays one until it is closed.
    void AddModal(Form& form) { modal_pages_.push_back(&form); }
    bool ModalOpen(const Form& form) const;
    void ClosePage(Form& form);
    void ShowPopup(const std::string& name);
    void ClosePopup(const std::string& name);
    bool PopupOpen(const std::string& name) const;
    void CloseOpenPopups();
    const std::vector<std::string>& OpenPopups() const { return popups_; }
    // Whether the event is for a control of the popup or of a popup opened over it.
    bool InPopup(const ClientEvent& event, const std::string& popup) const;

    void AddForm(Form* form);
    void RemoveForm(Form* form);
    // The form leaves the pages (it is being freed).
    void Forget(Form* form);
    Form* FindForm(const std::string& name) const;
    Control* FindControl(const std::string& id) const;
    // Ids of the controls of the last render: only they take values and events.
    std::unordered_set<std::string>& RenderedIds() { return rendered_ids_; }

    // Gives the event's changed values to their controls; false when a control kept less than
    // its value (cut to its maximum length).
    bool ApplyValues(const ClientEvent& event);
    // Runs a popup close, a tab change or a control's event; `where` is set to what runs (for
    // error reports).
    void Dispatch(const ClientEvent& event, std::string& where);
    // Forgets the pages and popups (the session ends).
    void Clear();

  private:
    Form* PopupForm(const std::string& name) const;
    bool ValidationBlocks(Control& control);

    Form* page_ = nullptr;
    std::vector<Form*> history_;
    std::vector<Form*> modal_pages_;
    std::vector<std::string> popups_;
    std::vector<Form*> forms_;
    std::unordered_set<std::string> rendered_ids_;
};

}  // namespace platform::web
