#include "server/primary_form.h"

#include "server/lista_web_app_global.h"

// The first page of every session: the sign-in page. This is the one place that names it;
// once TForm_Login exists, register it here:
//     controller.Prism().SetPrimaryFormClass<TForm_Login>();
void RegisterPrimaryForm(TlistaWebAppGlobal& controller) {
    controller.PrimaryFormClass = "TForm_Login";
}
