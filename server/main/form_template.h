#pragma once
// The page template of the framed screens: the main form's menu as the page's side menu, and
// the template tag "UserName".
#include <string>

#include "platform/web/web.h"

class TD2BridgeFormTemplate : public platform::web::PageTemplate {
  public:
    explicit TD2BridgeFormTemplate(platform::web::Form& page);

    void TagHTML(const std::string& TagString, std::string& ReplaceTag);
};
