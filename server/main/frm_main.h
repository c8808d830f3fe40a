#pragma once
// The main page after sign-in: the application's menu as side menu and the session's dashboard
// in place of the edit edtHtml. Its menu entries open the reseller screens (main/telas_menu.h).
#include <string>
#include <vector>

#include "platform/report/report.h"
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

    // Reports (main/frm_main_relatorios.cpp): the report screens point Report at one of the
    // two components, print it to PDF and show it through the preview page.
    std::string carregaRTM_ParaPDF(const std::string& ArquivoRTM, const std::string& sPathPDF,
                                   const std::string& sNomePDF, bool BaixarWeb);
    void GerarHTML_Preview(const std::string& UrlPDF, std::vector<std::string>& shtml);

    platform::report::Report repContas;
    platform::report::Report repClientes;
    platform::report::Report* Report = nullptr;

  private:
    void LigarRelatorios();
};

// The calling session's own download folder, ending in "/": report PDFs are written there and
// served only to this session at /downloads/NAME.
std::string PastaDownloadsSessao();

// The calling session's main form, or nullptr when it was not created yet.
TfrmMain* frmMain();
