/*
 * City search popup. The grid shows the session data module's qCidade. FormShow lists the first 20
 * cities from the client's city code on, and the search button lists up to 200 cities by name
 * prefix. A double click copies the row's code and name, sets Tag to 1 and closes.
 */
#include "screens/pesqcidade/frm_pesq_cidade.h"

#include <exception>
#include <stdexcept>

#include "data/tdm.h"

namespace web = platform::web;

namespace {

// Throws logic_error when the session has no Tdm. FormShow and btBuscarClick turn it into an error
// toast; the constructor and the double-click handler pass it on.
Tdm& Modulo() {
    Tdm* modulo = dm();
    if (!modulo) throw std::logic_error("city search used without the session's data module");
    return *modulo;
}

}  // namespace

TfrmPesqCidade::TfrmPesqCidade() : web::Form("frmPesqCidade") {
    Edit_Buscar.MaxLength = 50;
    Edit_Buscar.TextHint = "Cidade...";

    dbgListaCid.SetDataSet(Modulo().qCidade);
    dbgListaCid.Columns.Add("NOME", "Cidade", 200);
    dbgListaCid.Columns.Add("UF", "UF", 25);

    btBuscar.Hint = "Buscar cidade";
    btBuscar.Default = true;
    btBuscar.OnClick = [this] { btBuscarClick(); };
    dbgListaCid.OnDblClick = [this] { dbgListaCidDblClick(); };
    OnShow = [this] { FormShow(); };
}

void TfrmPesqCidade::ExportD2Bridge() {
    web::Form::ExportD2Bridge();
    Title = "Localizar Cidade";
    TemplateMasterHTMLFile.clear();
    TemplatePageHTMLFile.clear();

    web::ItemList& busca = Items().Row();
    busca.FormGroup("Cidade: ", "col-auto").AddVCLObj(Edit_Buscar);
    busca.FormGroup("", "col-auto")
        .AddVCLObj(btBuscar, "btn-primary [override-button-fa fa-search me-2]");
    Items().Row().VCLObj(dbgListaCid);
}

void TfrmPesqCidade::InitPrismControl(web::Control& PrismControl) {
    web::Form::InitPrismControl(PrismControl);
    if (web::DBGrid* grid = PrismControl.AsDBGrid()) {
        grid->RecordsPerPage = 10;
        grid->MaxRecords = 200;
    }
}

void TfrmPesqCidade::FormShow() {
    // Tag 0 and empty results mean no city was chosen, so an opener reading Tag after a cancelled
    // popup never sees the previous pick.
    Tag = 0;
    pCod_Cidade = 0;
    pNome_Cidade.clear();
    try {
        Tdm& modulo = Modulo();
        modulo.qCidade.Close();
        modulo.qCidade.SQL.Clear();
        modulo.qCidade.SQL.Add("select first 20 c.*  from cidades C where c.codigo >= :cod ");
        modulo.qCidade.ParamByName("cod").SetAsInteger(modulo.Cod_Cid_Cli_Conv);
        modulo.qCidade.Open();
    } catch (const std::exception& e) {
        MostrarErro(e.what());
    }
}

void TfrmPesqCidade::btBuscarClick() {
    try {
        platform::db::Query& cidade = Modulo().qCidade;
        cidade.Close();
        cidade.SQL.Clear();
        // codigo>0 leaves out rows with code 0 or below. The name filter is added only when text
        // was typed, so an empty box lists the first 200 cities.
        cidade.SQL.Add("select first 200 c.*  from cidades C where c.codigo>0");
        if (!Edit_Buscar.Text().empty()) {
            cidade.SQL.Add("and c.nome starting WITH  :cid ");
            cidade.ParamByName("cid").SetAsString(Edit_Buscar.Text());
        }
        cidade.Open();
        // Visits the last row before RecordCount is read, then returns to the first so the grid
        // starts at the top.
        cidade.Last();
        cidade.First();
        if (cidade.RecordCount() > 0)
            dbgListaCid.SetFocus();
        else
            Edit_Buscar.SetFocus();
    } catch (const std::exception& e) {
        MostrarErro(e.what());
    }
}

void TfrmPesqCidade::dbgListaCidDblClick() {
    platform::db::Query& cidade = Modulo().qCidade;
    // Without an open query or a row nothing is chosen, and Tag stays 0.
    if (!cidade.Active() || cidade.IsEmpty()) return;
    pCod_Cidade = cidade.FieldByName("CODIGO").AsInteger();
    pNome_Cidade = cidade.FieldByName("NOME").AsString();
    Tag = 1;
    Close();
}

void TfrmPesqCidade::MostrarErro(const std::string& texto) {
    ShowMessage(texto, false, 0, web::mtError, web::ToastTopRight);
}

TfrmPesqCidade* frmPesqCidade() {
    return web::GetInstance<TfrmPesqCidade>();
}

TfrmPesqCidade& GarantirPesqCidade() {
    if (TfrmPesqCidade* pesq = frmPesqCidade()) return *pesq;
    return web::CreateInstance<TfrmPesqCidade>();
}
