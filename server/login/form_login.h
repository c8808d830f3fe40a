#pragma once
// The sign-in page, the first page of every browser session: user name or code and password,
// the first-access password change in a popup, then the dashboard and the main page.
#include "platform/web/web.h"

class TForm_Login : public platform::web::Form {
  public:
    TForm_Login();

    void ExportD2Bridge() override;
    void Button_LoginClick();
    void FormDestroy();

    platform::web::Image Image_BackGround{this, "Image_BackGround"};
    platform::web::Image Image_Logo{this, "Image_Logo"};
    platform::web::Edit Edit_UserName{this, "Edit_UserName"};
    platform::web::Edit Edit_Password{this, "Edit_Password"};
    platform::web::Button Button_Login{this, "Button_Login", "Login"};
};

// The calling session's sign-in page, or nullptr when it was not created yet.
TForm_Login* Form_Login();
