/*
 * Builds the signed-in main page and routes its menu to the other screens. The constructor
 * assembles the menu tree and binds each entry's click to a method that opens a screen through
 * telas_menu. It also attaches the report layouts. ExportD2Bridge lays out the side menu, the
 * dashboard edit and, when the city search form exists, a popup nesting it. RenderPrismControl
 * then replaces the edit's markup with the data module's dashboard text.
 */
#include "server/main/frm_main.h"

#include "data/tdm.h"
#include "server/main/telas_menu.h"

namespace web = platform::web;

TfrmMain::TfrmMain() : web::Form("frmMain") {
    // The page declares no title: the tab and the page's heading read the form's caption, the
    // name of the menu entry that shows it.
    Caption = "Inicio";
    MainMenu1.Add(Module11).Add(AppModule21).Add(Financeiro).Add(CoreModules1).Add(Modules1);
    Modules1.Add(menuRelContas).Add(menuRelClientes);
    // Hidden, "Liberações" is not offered in the menu, though its click stays bound below.
    CoreModules1.SetVisible(false);

    Module11.OnClick = [this] { Module11Click(); };
    AppModule21.OnClick = [this] { AppModule21Click(); };
    Financeiro.OnClick = [this] { FinanceiroClick(); };
    CoreModules1.OnClick = [this] { CoreModules1Click(); };
    menuRelContas.OnClick = [this] { menuRelContasClick(); };
    menuRelClientes.OnClick = [this] { menuRelClientesClick(); };
    // Pipelines are attached only if a data module exists at this point; the layouts are set
    // either way.
    LigarRelatorios();
}

void TfrmMain::ExportD2Bridge() {
    web::Form::ExportD2Bridge();
    Title.clear();
    SubTitle.clear();
    // Emptied because the edit's markup is replaced in RenderPrismControl.
    edtHtml.SetText("");
    TemplateMasterHTMLFile.clear();
    TemplatePageHTMLFile.clear();

    web::Form* pesqCidade = CriarPesqCidade();
    // A null form adds neither the nested form nor the popup below.
    if (pesqCidade) AddNested(*pesqCidade, pesqCidade->Name());

    Items().SideMenu(MainMenu1);
    Items().VCLObj(edtHtml);
    if (pesqCidade) {
        Items()
            .Popup(pesqCidade->Name(), "CIDADES", true, "modal-lg")
            .Items()
            .Nested(pesqCidade->Name());
    }
}

void TfrmMain::RenderPrismControl(web::Control& PrismControl, std::string& HTMLControl) {
    web::Form::RenderPrismControl(PrismControl, HTMLControl);
    // Every other control keeps the base rendering; an absent data module or an empty dashboard
    // leaves the edit's own markup.
    if (PrismControl.VCLComponent() != &edtHtml) return;
    // The dashboard is the system's own page text: it goes in as it is.
    if (Tdm* modulo = dm(); modulo && !modulo->html_main.empty()) HTMLControl = modulo->html_main;
}

void TfrmMain::Module11Click() {
    if (TfrmMain* principal = frmMain()) principal->Show();
}

void TfrmMain::AppModule21Click() {
    AbrirTelaClientes();
}

void TfrmMain::FinanceiroClick() {
    if (Tdm* modulo = dm()) {
        modulo->qryContas.Close();
        modulo->qPaga_Conv.Close();
    }
    AbrirTelaContasCli();
}

void TfrmMain::CoreModules1Click() {
    AbrirTelaContas();
}

void TfrmMain::menuRelContasClick() {
    AbrirTelaDadosRel();
}

void TfrmMain::menuRelClientesClick() {
    AbrirTelaDadosRelCli();
}

TfrmMain* frmMain() {
    return web::GetInstance<TfrmMain>();
}
