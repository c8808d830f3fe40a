#include "server/primary_form.h"

#include "server/lista_web_app_global.h"
#include "server/login/form_login.h"

// The first page of every session: the sign-in page. This is the one place that names it.
void RegisterPrimaryForm(TlistaWebAppGlobal& controller) {
    controller.PrimaryFormClass = "TForm_Login";
    controller.Prism().SetPrimaryFormClass<TForm_Login>();
}
