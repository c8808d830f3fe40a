#pragma once
// The main page after sign-in: the application's menu as side menu and the session's dashboard
// in place of the edit edtHtml. Its menu entries open the reseller screens (main/telas_menu.h).
#include <string>

#include "platform/web/web.h"

class TfrmMain : public platform::web::Form {
  public:
    TfrmMain();

    void ExportD2Bridge() override;
    void RenderPrismControl(platform::web::Control& PrismControl,
                            std::string& HTMLControl) override;

    void Module11Click();
    void AppModule21Click();
    void FinanceiroClick();
    void CoreModules1Click();
    void menuRelContasClick();
    void menuRelClientesClick();

    platform::web::Menu MainMenu1{this, "MainMenu1"};
    platform::web::MenuItem Module11{this, "Module11", "Inicio"};
    platform::web::MenuItem AppModule21{this, "AppModule21", "Clientes"};
    platform::web::MenuItem Financeiro{this, "Financeiro", "Financeiro"};
    platform::web::MenuItem CoreModules1{this, "CoreModules1", "Liberações"};
    platform::web::MenuItem Modules1{this, "Modules1", "Relatórios"};
    platform::web::MenuItem menuRelContas{this, "menuRelContas", "Contas"};
    platform::web::MenuItem menuRelClientes{this, "menuRelClientes", "Clientes"};

    platform::web::Edit edtHtml{this, "edtHtml"};
};

// The calling session's main form, or nullptr when it was not created yet.
TfrmMain* frmMain();
