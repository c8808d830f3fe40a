/*
 * Small forms for the web-form layer's tests: TestForm is the primary page, PopupForm is nested in
 * it as a modal popup, and SecondForm is a second page wrapped in FramedTemplate. Each form lays
 * out its controls in ExportD2Bridge, and its handlers report results by setting the caption of a
 * label, which the tests then look for in the rendered HTML. Forms reach one another through the
 * session's instance registry (CreateInstance/GetInstance), so a handler that needs another form
 * asks for that session's instance rather than holding a pointer. TestForm also overrides
 * InitPrismControl and RenderPrismControl to adjust its grid and to swap in raw HTML.
 */
#pragma once
#include <chrono>
#include <thread>
// Small forms that exercise every kind of control and page item of the web-form layer; used by
// the C++ tests and served by web_test_forms_server for the browser tests.
#include <stdexcept>
#include <string>

#include "platform/web/web.h"

namespace testforms {

using namespace platform::web;

// Tag is the popup's result: OnShow sets it to 0 each time the popup appears, and only btnOk sets
// it to 1 before closing. The opener reads it after ShowPopupModal returns, so any other way of
// closing leaves 0.
class PopupForm : public Form {
  public:
    PopupForm() : Form("frmPopup") {
        btnOk.OnClick = [this] {
            Tag = 1;
            Close();
        };
        btnInner.OnClick = [this] {
            // A message that does not close by itself, shown from inside the popup while the
            // opener's handler is still waiting; the test dismisses it by sending "dlg" with the
            // id taken from data-wf-dlg.
            ShowMessage("Mensagem de dentro", false, 0, mtError, ToastTopRight);
        };
        OnShow = [this] {
            Tag = 0;
            shows++;
        };
    }
    // edValue and btnOk share group "GP", and edValue is added with true, so the test sees a blank
    // edValue keep btnOk's click from running.
    void ExportD2Bridge() override {
        Title = "Popup";
        Items().FormGroup("Valor:", "col-12").AddVCLObj(edValue, "GP", true);
        auto& row = Items().Row();
        row.FormGroup("", "col-auto")
            .AddVCLObj(btnOk, "GP", false, "btn-success [override-button-fa fa-save me-2]");
        row.FormGroup("", "col-auto").AddVCLObj(btnInner, "btn-secondary");
    }
    Edit edValue{this, "edValue"};
    Button btnOk{this, "btnOk", "Confirmar"};
    Button btnInner{this, "btnInner", "Aviso"};
    // Counts OnShow calls; it is never reset, so it grows by one each time the popup is shown.
    int shows = 0;
};

class FramedTemplate;

// The primary form of every test session. Most handlers end by setting lblOut's caption, and that
// text is what the tests wait for.
class TestForm : public Form {
  public:
    TestForm();
    void ExportD2Bridge() override;
    // For the grid only: pages of 5 with at most 12 records, so of the 14 sample rows, page
    // indexes 0, 1 and 2 hold rows 1–5, 6–10 and 11–12. An actions column is inserted at position
    // 0, and its edit button reads CODIGO of the current record; the grid test shows a row's
    // button moves the current record to that row first.
    void InitPrismControl(Control& c) override {
        if (auto* g = c.AsDBGrid()) {
            g->RecordsPerPage = 5;
            g->MaxRecords = 12;
            if (auto* col = g->Columns.ColumnByDataField("PAGO"))
                col->HTML =
                    "<span class=\"badge ${value === 'S' ? 'bg-success' : "
                    "'bg-danger'}\">${value}</span>";
            auto& acts = g->Columns.Insert(0);
            acts.Title = "Ações";
            acts.Buttons.Add("", ButtonModel::Edit).OnClick = [this] {
                lblOut.SetCaption("edit: " + rows.FieldText("CODIGO"));
            };
        }
    }
    // Replaces edRaw's markup with rawHtml only when rawHtml is non-empty; otherwise the control
    // keeps its default rendering.
    void RenderPrismControl(Control& c, std::string& html) override {
        if (&c == &edRaw && !rawHtml.empty()) html = rawHtml;
    }

    // Controls
    Label lblOut{this, "lblOut"};
    Edit edName{this, "edName"};
    Edit edPass{this, "edPass"};
    Button btnGo{this, "btnGo", "Entrar"};
    Button btnDialog{this, "btnDialog", "Diálogo"};
    Button btnToast{this, "btnToast", "Toast"};
    Button btnPopup{this, "btnPopup", "Popup"};
    CheckBox ckAtivo{this, "ckAtivo", "Ativo"};
    RadioButton rb1{this, "rb1", "Pendente", "sit"};
    RadioButton rb2{this, "rb2", "Baixado", "sit"};
    RadioButton rb3{this, "rb3", "Todos", "sit"};
    ComboBox cbSit{this, "cbSit"};
    DateEdit dtIni{this, "dtIni"};
    MoneyEdit edMoney{this, "edMoney"};
    Edit edUpper{this, "edUpper"};
    Button btnRead{this, "btnRead", "Ler"};
    DBGrid grid{this, "grid"};
    Button btnTicked{this, "btnTicked", "Marcados"};
    Label lblTimer{this, "lblTimer", "0"};
    Button btnTimer{this, "btnTimer", "Timer"};
    // The third argument is 100; tm.OnTimer below switches it off after its third tick.
    Timer tm{this, "tm", 100};
    Button btnTab2{this, "btnTab2", "Aba 2"};
    Label lblTab2{this, "lblTab2", "Segunda aba"};
    Button btnTab1{this, "btnTab1", "Aba 1"};
    Memo mHtml{this, "mHtml"};
    Button btnHtml{this, "btnHtml", "HTML"};
    Image imgQR{this, "imgQR"};
    Button btnQR{this, "btnQR", "QR"};
    Button btnFile{this, "btnFile", "Arquivo"};
    Button btnRenew{this, "btnRenew", "Renovar"};
    Button btnError{this, "btnError", "Erro"};
    Button btnPage2{this, "btnPage2", "Página 2"};
    Edit edRaw{this, "edRaw"};
    Button btnScript{this, "btnScript", "Script"};
    Menu menu{this, "menu"};
    MenuItem miHome{this, "miHome", "Inicio"};
    MenuItem miGroup{this, "miGroup", "Relatórios"};
    MenuItem miSecond{this, "miSecond", "Segunda"};

    // In-memory table behind the grid, filled in the constructor from SampleRows with columns
    // CODIGO, NOME and PAGO.
    MemoryDataSource rows;
    // When set, this text replaces edRaw's rendered HTML (see RenderPrismControl); btnScript and
    // the tests set it.
    std::string rawHtml;
    int ticks = 0;
};

// A page shown on top of TestForm; btnBack's Close returns to the page shown before it.
class SecondForm : public Form {
  public:
    SecondForm() : Form("frmSecond") {
        btnBack.OnClick = [this] { Close(); };
    }
    void ExportD2Bridge() override;
    Button btnBack{this, "btnBack", "Voltar"};
    Label lblSecond{this, "lblSecond", "Página dois"};
};

// Page frame for SecondForm. It fills the "UserName" tag with fixed text, and it adds TestForm's
// menu as a side menu only when the session already has a TestForm instance.
class FramedTemplate : public PageTemplate {
  public:
    explicit FramedTemplate(Form& page) : PageTemplate(page) {
        OnTagHTML = [](const std::string& tag, std::string& replace) {
            if (tag == "UserName") replace = "Name of User";
        };
        if (auto* main = GetInstance<TestForm>()) Items().SideMenu(main->menu);
    }
};

// TemplateClassForm<FramedTemplate> wraps this page in the frame, which is how the framed-page
// test finds the user name and the side menu entries.
inline void SecondForm::ExportD2Bridge() {
    Title = "Segunda página";
    TemplateClassForm<FramedTemplate>();
    Items()
        .Row()
        .FormGroup("", "col-auto")
        .AddVCLObj(btnBack, "btn-secondary [override-button-fa fa-sign-out me-2]");
    Items().VCLObj(lblSecond);
}

// Builds 14 rows of {code, name, paid}; for i = 3 this gives {"3", "Cliente <3>", "S"}. The angle
// brackets in each name let tests check escaping, and PAGO is "S" only for multiples of 3.
inline std::vector<std::vector<std::string>> SampleRows() {
    std::vector<std::vector<std::string>> r;
    for (int i = 1; i <= 14; ++i)
        r.push_back(
            {std::to_string(i), "Cliente <" + std::to_string(i) + ">", i % 3 == 0 ? "S" : "N"});
    return r;
}

// Constructor wiring. rows is built in the initializer list so that grid.SetDataSource can point
// at it in the body. The three radio buttons share the group "sit", and MultiSelect lets grid rows
// be ticked.
inline TestForm::TestForm() : Form("frmTest"), rows({"CODIGO", "NOME", "PAGO"}, SampleRows()) {
    edName.TextHint = "Nome";
    edPass.TextHint = "Senha";
    edPass.PasswordChar = '*';
    edPass.MaxLength = 6;
    edUpper.Case = CharCase::Upper;
    cbSit.Items = {"TODOS", "CLIENTE NORMAL", "CLIENTE VIP"};
    cbSit.SetItemIndex(1);
    rb1.SetChecked(true);
    grid.SetDataSource(&rows);
    grid.MultiSelect = true;
    grid.Columns.Add("CODIGO", "Cód.", 50);
    grid.Columns.Add("NOME", "Nome", 200);
    grid.Columns.Add("PAGO", "Pago", 60);
    menu.Add(miHome).Add(miGroup);
    miGroup.Add(miSecond);

    // The password "bad" marks both inputs invalid and puts the message under edPass, without
    // greeting; any other password greets with the name as typed.
    btnGo.OnClick = [this] {
        if (edPass.Text() == "bad") {
            Validation(edName, false);
            Validation(edPass, false, "Usuário e\\ou senha inválidos");
            return;
        }
        lblOut.SetCaption("Olá, " + edName.Text());
    };
    btnDialog.OnClick = [this] {
        // The \r\n and <2> here come out in the page as "<br>" and "&lt;2&gt;". The caption after
        // the call is only set once the message is dismissed.
        ShowMessage("Linha 1\r\nLinha <2>", false, 0, mtWarning, ToastTopRight);
        lblOut.SetCaption("dialog closed");
    };
    btnToast.OnClick = [this] {
        // The true and 1500 arguments give a toast that closes with no client reply; the caption
        // then proves the call returned.
        ShowMessage("Aviso rápido", true, 1500, mtInformation, ToastTopRight);
        lblOut.SetCaption("toast closed");
    };
    btnPopup.OnClick = [this] {
        // Blocks this handler until the popup closes. The result is then read from the session's
        // PopupForm, and a missing instance or a Tag other than 1 counts as cancelled.
        ShowPopupModal("frmPopup");
        auto* p = GetInstance<PopupForm>();
        lblOut.SetCaption(p && p->Tag == 1 ? "popup ok: " + p->edValue.Text() : "popup cancelled");
    };
    ckAtivo.OnClick = [this] { lblOut.SetCaption(ckAtivo.Checked() ? "ativo" : "inativo"); };
    // A slow change handler: a button pressed right after typing arrives while it runs.
    edUpper.OnChange = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    btnRead.OnClick = [this] {
        // The first checked radio wins; with none checked, rb is "0".
        std::string rb = rb1.Checked() ? "1" : rb2.Checked() ? "2" : rb3.Checked() ? "3" : "0";
        lblOut.SetCaption("rb=" + rb + " cb=" + cbSit.Text() + " date=" +
                          dtIni.Date().FormatDate() + " money=" + edMoney.Value().ToString() +
                          " ck=" + (ckAtivo.Checked() ? "1" : "0") + " up=" + edUpper.Text());
    };
    btnTicked.OnClick = [this] {
        std::string list;
        // SelectedRows comes back in the order rows were ticked, so ticks on 3 then 1 give "3,1".
        // SetRecNo moves the current record so that FieldText reads that row.
        for (int r : grid.SelectedRows()) {
            rows.SetRecNo(r);
            list += (list.empty() ? "" : ",") + rows.FieldText("CODIGO");
        }
        lblOut.SetCaption("ticked: " + list);
    };
    grid.OnDblClick = [this] { lblOut.SetCaption("dbl: " + rows.FieldText("CODIGO")); };
    // ticks is reset first, so each press counts again from 1.
    btnTimer.OnClick = [this] {
        ticks = 0;
        tm.SetEnabled(true);
    };
    // Runs as a session event; on the third tick the timer disables itself, leaving the label at
    // "3" and Enabled() false.
    tm.OnTimer = [this] {
        ++ticks;
        lblTimer.SetCaption(std::to_string(ticks));
        if (ticks >= 3) tm.SetEnabled(false);
    };
    // Tabs1 is laid out with ShowTabs false, so these two buttons are the only way to switch tabs;
    // index 1 is the "Dois" tab.
    btnTab2.OnClick = [this] { AsTabs("Tabs1").SetActiveTabIndex(1); };
    btnTab1.OnClick = [this] { AsTabs("Tabs1").SetActiveTabIndex(0); };
    // mHtml is placed with HTMLElement, so this text goes into the page as markup, which the
    // escaping test relies on.
    btnHtml.OnClick = [this] { mHtml.SetText("<b id=\"rawhtml\">negrito</b>\r\n<i>itálico</i>"); };
    btnQR.OnClick = [this] {
        TD2BridgeAPIQRCode qr;
        qr.Text = "PIX-TEST-123";
        imgQR.SetPicture(qr.QRCodeJPG(), TD2BridgeAPIQRCode::QRCodeMimeType());
    };
    btnRenew.OnClick = [this] {
        GetSession()->RenewId();
        lblOut.SetCaption("renovada para " + GetSession()->ClientAddress());
    };
    // If fopen fails, nothing is written, but SendFile is still called with the path.
    btnFile.OnClick = [this] {
        auto path = GetSession()->DownloadFolder() / "relatorio.txt";
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (f) {
            std::fputs("conteudo do relatorio\n", f);
            std::fclose(f);
        }
        SendFile(path.string(), false, "relatorio.txt");
        lblOut.SetCaption("file sent");
    };
    // The exception escapes the handler; the session passes it to Application::OnException with
    // this form and control, and the page goes on.
    btnError.OnClick = [] { throw std::runtime_error("detalhe interno do erro"); };
    // Stores a whole HTML document as rawHtml, which then replaces edRaw's markup on the next
    // render.
    btnScript.OnClick = [this] {
        // A whole document, as the dashboard's error page is.
        rawHtml =
            "<!DOCTYPE html><html><head><title>t</title></head><body>"
            "<div id=\"scr\"></div><script>window.__runs = (window.__runs || 0) + 1; "
            "document.getElementById('scr').textContent = 'ran ' + window.__runs;</script>"
            "</body></html>";
    };
    // CreateInstance returns the session's existing SecondForm when there is one, so repeated
    // clicks show the same form.
    btnPage2.OnClick = [] { CreateInstance<SecondForm>().Show(); };
    miHome.OnClick = [this] { Show(); };
    miSecond.OnClick = [] { CreateInstance<SecondForm>().Show(); };
}

// PopupForm must be created before AddNested, because GetInstance returns null for a form that was
// not created. edName and edPass are required members of group G1 together with btnGo, so a blank
// name keeps btnGo from running. The popup is declared at the end with the form name that
// ShowPopupModal uses.
inline void TestForm::ExportD2Bridge() {
    Title = "Formulário de teste";
    CreateInstance<PopupForm>();
    AddNested(*GetInstance<PopupForm>());
    Items().SideMenu(menu);
    Items().VCLObj(lblOut, "fs-5 fw-bold");
    auto& r1 = Items().Row();
    r1.FormGroup("Nome:", "col-md-4").AddVCLObj(edName, "G1", true);
    r1.FormGroup("Senha:", "col-md-4").AddVCLObj(edPass, "G1", true);
    r1.FormGroup("", "col-auto")
        .AddVCLObj(btnGo, "G1", false, "btn-primary [override-button-fa fa-sign-in me-2]");
    auto& r2 = Items().Row();
    r2.FormGroup("", "col-auto").AddVCLObj(btnDialog, "btn-warning");
    r2.FormGroup("", "col-auto").AddVCLObj(btnToast, "btn-info");
    r2.FormGroup("", "col-auto").AddVCLObj(btnPopup);
    r2.FormGroup("", "col-auto").AddVCLObj(btnError, "btn-danger");
    r2.FormGroup("", "col-auto").AddVCLObj(btnPage2, "btn-secondary");
    auto& r3 = Items().Row();
    r3.FormGroup("SITUAÇÃO", "col-auto").AddVCLObj(rb1);
    r3.FormGroup("", "col-auto").AddVCLObj(rb2);
    r3.FormGroup("", "col-auto").AddVCLObj(rb3);
    r3.VCLObj(ckAtivo, "col-auto");
    r3.FormGroup("Situação", "col-md-2").AddVCLObj(cbSit);
    r3.FormGroup("Data Inicial:", "col-md-2").AddVCLObj(dtIni);
    r3.FormGroup("Valor:", "col-md-2").AddVCLObj(edMoney);
    r3.FormGroup("Maiúsculas:", "col-md-2").AddVCLObj(edUpper);
    r3.FormGroup("", "col-auto").AddVCLObj(btnRead);
    Items().VCLObj(grid);
    auto& r4 = Items().Row();
    r4.FormGroup("", "col-auto").AddVCLObj(btnTicked);
    r4.FormGroup("", "col-auto").AddVCLObj(btnTimer);
    r4.FormGroup("Ticks", "col-auto").AddVCLObj(lblTimer);
    r4.FormGroup("", "col-auto").AddVCLObj(btnHtml);
    r4.FormGroup("", "col-auto").AddVCLObj(btnQR);
    r4.FormGroup("", "col-auto").AddVCLObj(btnFile);
    r4.FormGroup("", "col-auto").AddVCLObj(btnRenew);
    r4.FormGroup("", "col-auto").AddVCLObj(btnScript);
    auto& tabs = Items().Tabs("Tabs1");
    tabs.ShowTabs = false;
    tabs.AddTab("Um").Row().FormGroup("", "col-auto").AddVCLObj(btnTab2);
    auto& t2 = tabs.AddTab("Dois");
    t2.VCLObj(lblTab2);
    t2.Row().FormGroup("", "col-auto").AddVCLObj(btnTab1);
    Items().HTMLElement(mHtml);
    Items().HTMLDIV("col-3").ImageFromTImage(imgQR);
    Items().VCLObj(edRaw);
    Items().Popup("frmPopup", "Popup de teste", true, "modal-lg").Nested("frmPopup");
}

}  // namespace testforms
