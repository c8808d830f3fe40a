#include "server/primary_form.h"

#include "server/lista_web_app_global.h"

// The sign-in page is the first page of every session. The one place that names it.
void RegisterPrimaryForm(TlistaWebAppGlobal& controller) {
    controller.PrimaryFormClass = "TForm_Login";
}
