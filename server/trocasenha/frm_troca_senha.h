#pragma once
// The password-change popup of the sign-in page: the new password typed twice. Its confirm
// button sets Tag to 1 and closes the popup; the sign-in reads Tag once the popup has closed.
#include "platform/web/web.h"

class TfrmTrocaSenha : public platform::web::Form {
  public:
    TfrmTrocaSenha();

    void ExportD2Bridge() override;
    void Button_LoginClick();

    platform::web::Edit Edit_Password{this, "Edit_Password"};
    platform::web::Edit Edit_Password1{this, "Edit_Password1"};
    platform::web::Button Button_Login{this, "Button_Login", "Login"};
};

// The calling session's password-change form, or nullptr when it was not created yet.
TfrmTrocaSenha* frmTrocaSenha();
