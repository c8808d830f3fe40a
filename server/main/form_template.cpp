#include "server/main/form_template.h"

#include "server/main/frm_main.h"

TD2BridgeFormTemplate::TD2BridgeFormTemplate(platform::web::Form& page)
    : platform::web::PageTemplate(page) {
    OnTagHTML = [this](const std::string& tag, std::string& replace) { TagHTML(tag, replace); };
    // Framed screens are opened from the main menu, so the main form exists by now.
    if (TfrmMain* principal = frmMain()) Items().SideMenu(principal->MainMenu1);
}

void TD2BridgeFormTemplate::TagHTML(const std::string& TagString, std::string& ReplaceTag) {
    if (TagString == "UserName") ReplaceTag = "Name of User";
}
