/*
 * Drives one session's customer list. The constructor binds the grid to the data module's
 * qClientes and wires the buttons, and FormShow runs the first search. Each search passes the
 * edit's text and the situation's index and text to MontarBuscaClientes, then opens the query. New
 * and Cadastro first call SelecionarCliente (-1, or the current row's CODIGO), check DM_Erro and
 * then show the registration screen with pNovoCad set. Closing closes qClientes, qCadCli and
 * qCidade and releases the form; hiding closes only qClientes.
 */
#include "screens/clientes/frm_clientes.h"

#include <exception>
#include <stdexcept>

#include "data/tdm.h"
#include "screens/cadcliente/frm_cad_cliente.h"
#include "screens/clientes/busca_clientes.h"
#include "server/main/form_template.h"

namespace web = platform::web;

namespace {

// Every handler reaches the data module through here, so a missing module raises logic_error
// instead of being dereferenced. The constructor calls it too, so no list is built without a
// module.
Tdm& Modulo() {
    Tdm* modulo = dm();
    if (!modulo) throw std::logic_error("customer list used without the session's data module");
    return *modulo;
}

}  // namespace

TfrmClientes::TfrmClientes() : web::Form("frmClientes") {
    // The search finds a code, a tax number or part of a name: no customer's name (80
    // characters) contains a longer text.
    Edit_Buscar.MaxLength = 80;
    cmbSituacao.Items.assign(std::begin(kSituacoesBusca), std::end(kSituacoesBusca));
    // Index 1 is "CLIENTE NORMAL" in kSituacoesFiltro, so the search run on show filters on that
    // situation rather than on all of them (index 0).
    cmbSituacao.SetItemIndex(1);

    dbgListaCli.SetDataSet(Modulo().qClientes);
    dbgListaCli.Columns.Add("CODIGO", "CODIGO");
    dbgListaCli.Columns.Add("NOME", "NOME", 200);
    dbgListaCli.Columns.Add("CIDADE", "CIDADE", 100);
    dbgListaCli.Columns.Add("ENDERECO", "ENDERECO", 100);
    dbgListaCli.Columns.Add("TELEFONE", "TELEFONE", 100);
    dbgListaCli.Columns.Add("CELULAR", "CELULAR", 100);

    cxButton_Buscar.Hint = "Buscar clientes";
    cxButton_Buscar.Default = true;
    cxButton_Buscar.OnClick = [this] { cxButton_BuscarClick(); };
    cxButton_Novo.OnClick = [this] { cxButton_NovoClick(); };
    cxButton_Editar.OnClick = [this] { cxButton_EditarClick(); };
    cxButton_Sair.OnClick = [this] { cxButton_SairClick(); };
    OnShow = [this] { FormShow(); };
    OnClose = [this] { FormClose(); };
    // Shown again, the list is searched anew (FormShow): its rows need not stay meanwhile.
    OnHide = [] {
        if (Tdm* modulo = dm()) modulo->qClientes.Close();
    };
}

void TfrmClientes::ExportD2Bridge() {
    web::Form::ExportD2Bridge();
    Title = "Busca de Clientes";
    TemplateClassForm<TD2BridgeFormTemplate>();
    TemplateMasterHTMLFile.clear();
    TemplatePageHTMLFile.clear();

    web::ItemList& busca = Items().Row();
    busca.FormGroup(pnBusca.Caption(), "col-xl-3 col-md-6 col-12")
        .AddVCLObj(Edit_Buscar)
        .AddVCLObj(cxButton_Buscar, "btn-primary [override-button-fa fa-search me-2]");
    busca.FormGroup("Situação", "col-auto").AddVCLObj(cmbSituacao);
    busca.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_Novo, "btn-success [override-button-fa fa-plus me-2]");
    busca.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_Editar, "btn-primary [override-button-fa fa-edit me-2]");
    busca.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_Sair, "btn-secondary [override-button-fa fa-sign-out me-2]");

    Items().Row().VCLObj(dbgListaCli);
}

void TfrmClientes::InitPrismControl(web::Control& PrismControl) {
    web::Form::InitPrismControl(PrismControl);
    web::DBGrid* grid = PrismControl.AsDBGrid();
    // InitPrismControl runs for every control; only the customer grid gets the paging, the
    // 2000-record cap and the action column.
    if (grid != &dbgListaCli) return;
    grid->RecordsPerPage = 10;
    grid->MaxRecords = 2000;
    // Inserted at position 0, before the data columns. Its button calls the same handler as
    // Cadastro, which acts on the list's current row.
    web::GridColumn& acoes = grid->Columns.Insert(0);
    acoes.Title = "Ações";
    acoes.Width = 65;
    web::GridButton& abrir = acoes.Buttons.Add("", web::ButtonModel::Edit);
    abrir.Hint = "Abrir cadastro";
    abrir.OnClick = [this] { cxButton_EditarClick(); };
}

void TfrmClientes::FormShow() {
    cxButton_BuscarClick();
}

void TfrmClientes::cxButton_BuscarClick() {
    // Any failure in building or opening the search, including a missing module, ends as an error
    // toast.
    try {
        Tdm& modulo = Modulo();
        MontarBuscaClientes(modulo.qClientes, modulo.Cod_Revenda, Edit_Buscar.Text(),
                            cmbSituacao.ItemIndex(), cmbSituacao.Text());
        modulo.qClientes.Open();
    } catch (const std::exception& e) {
        Mensagem(std::string("Erro na pesquisa de clientes\r\n") + e.what(), web::mtError);
    }
}

void TfrmClientes::cxButton_NovoClick() {
    Tdm& modulo = Modulo();
    // Cleared first, so a message left by an earlier call is not taken for this call's failure.
    modulo.DM_Erro.clear();
    modulo.SelecionarCliente(-1);
    if (!modulo.DM_Erro.empty()) {
        Mensagem(modulo.DM_Erro, web::mtError);
        return;
    }
    AbrirCadastro(true);
}

void TfrmClientes::cxButton_EditarClick() {
    Tdm& modulo = Modulo();
    // One row is selected at a time: the list's current row.
    if (!modulo.qClientes.Active() || modulo.qClientes.RecNo() <= 0) {
        Mensagem("Selecione um cadastro para visualizar", web::mtWarning);
        return;
    }
    modulo.DM_Erro.clear();
    // SelecionarCliente returns how many customers it found. A result of 0 with no DM_Erro gets
    // its own warning and opens nothing.
    const int encontrados =
        modulo.SelecionarCliente(modulo.qClientes.FieldByName("CODIGO").AsInteger());
    if (!modulo.DM_Erro.empty()) {
        Mensagem(modulo.DM_Erro, web::mtError);
        return;
    }
    if (encontrados == 0) {
        Mensagem("Sem cadastro selecionado para visualizar", web::mtWarning);
        return;
    }
    AbrirCadastro(false);
}

void TfrmClientes::AbrirCadastro(bool novo) {
    // The session's registration screen is reused when it exists and created otherwise. pNovoCad
    // is set before Show on both paths.
    TfrmCadCliente* cadastro = frmCadCliente();
    if (!cadastro) cadastro = &web::CreateInstance<TfrmCadCliente>();
    cadastro->pNovoCad = novo;
    cadastro->Show();
}

void TfrmClientes::cxButton_SairClick() {
    Close();
}

void TfrmClientes::FormClose() {
    // Uses dm(), so closing raises nothing without a module, and Release still runs.
    if (Tdm* modulo = dm()) {
        modulo->qClientes.Close();
        modulo->qCadCli.Close();
        modulo->qCidade.Close();
    }
    Release();
}

void TfrmClientes::Mensagem(const std::string& texto, web::DlgType tipo) {
    ShowMessage(texto, false, 4000, tipo, web::ToastTopRight);
}

TfrmClientes* frmClientes() {
    return web::GetInstance<TfrmClientes>();
}
