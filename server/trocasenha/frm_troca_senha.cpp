/*
 * Password-change form. The constructor sets both edits alike and binds the button, and
 * ExportD2Bridge lays out two form groups and the button. Button_LoginClick accepts only matching
 * entries of at least three characters, then sets Tag to 1 and closes. Otherwise it shows a
 * warning toast and Tag keeps its value.
 */
#include "server/trocasenha/frm_troca_senha.h"

#include "data/texto_utf.h"

namespace web = platform::web;

TfrmTrocaSenha::TfrmTrocaSenha() : web::Form("frmTrocaSenha") {
    for (web::Edit* edit : {&Edit_Password, &Edit_Password1}) {
        edit->MaxLength = 6;
        edit->PasswordChar = '*';
        edit->AutoComplete = "new-password";
    }
    Edit_Password.TextHint = "Nova Senha";
    Edit_Password1.TextHint = "Repita a Senha";
    Button_Login.Default = true;
    Button_Login.OnClick = [this] { Button_LoginClick(); };
}

void TfrmTrocaSenha::ExportD2Bridge() {
    web::Form::ExportD2Bridge();
    Title = "Trocar Senha";
    TemplateMasterHTMLFile.clear();
    TemplatePageHTMLFile.clear();

    Items().FormGroup("Nova Senha:", "col-xl-4 col-md-6 col-12").AddVCLObj(Edit_Password);
    Items().FormGroup("Repita a Senha:", "col-xl-4 col-md-6 col-12").AddVCLObj(Edit_Password1);
    Items()
        .FormGroup("", "col-auto")
        .AddVCLObj(Button_Login, "btn-success [override-button-fa fa-save me-2]");
}

void TfrmTrocaSenha::Button_LoginClick() {
    if (Edit_Password.Text() != Edit_Password1.Text()) {
        ShowMessage("As senhas informadas não são iguais.", false, 4000, web::mtWarning,
                    web::ToastTopRight);
        return;
    }
    // Counts UTF-16 units, not bytes: "ção" is five UTF-8 bytes but three units, so it passes.
    if (Utf8ParaUtf16(Edit_Password.Text()).size() < 3) {
        ShowMessage("As nova senha  precisa ter no mínimo 3 caracteres.", false, 4000,
                    web::mtWarning, web::ToastTopRight);
        return;
    }
    Tag = 1;
    Close();
}

TfrmTrocaSenha* frmTrocaSenha() {
    return web::GetInstance<TfrmTrocaSenha>();
}
