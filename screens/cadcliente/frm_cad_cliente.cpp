/*
 * Builds and drives the customer registration screen. The constructor parents the registration
 * inputs to pnCadastro and the TEF inputs to gbTEF, sets their limits and letter case, wires the
 * buttons to their handlers and ends with FormCreate's defaults. ExportD2Bridge nests the PIX and
 * city popups and lays out both tabs. FormShow copies the opener's qCadCli row into the inputs
 * through LerDadosCadCli. cxButton_salvarClick validates the inputs, gathers them into
 * DadosCadCliente and writes them back to qCadCli with Insert or Edit and then Post. FormClose
 * closes qCadCli, reruns the customer list's search and releases the screen.
 */
#include "screens/cadcliente/frm_cad_cliente.h"

#include <cctype>
#include <exception>
#include <stdexcept>

#include "data/helpers.h"
#include "data/tdm.h"
#include "data/texto_utf.h"
#include "screens/cadcliente/gravar_cad_cliente.h"
#include "screens/clientes/frm_clientes.h"
#include "screens/clientes/situacoes_cliente.h"
#include "screens/contascli/busca_contas.h"
#include "screens/contascli/frm_contas_cli.h"
#include "screens/pagpix/frm_pag_pix.h"
#include "screens/pesqcidade/frm_pesq_cidade.h"
#include "server/main/form_template.h"

namespace web = platform::web;
using platform::db::DateTime;

namespace {

// The session's data module. A missing one throws std::logic_error, so callers get a reference
// instead of checking for null.
Tdm& Modulo() {
    Tdm* modulo = dm();
    if (!modulo)
        throw std::logic_error("registration screen used without the session's data module");
    return *modulo;
}

// Letter case ignored for ASCII letters (the situation items are ASCII).
bool IgualSemCaixa(const std::string& a, const std::string& b) {
    // Strings of different byte lengths never match. For example "Ativo" and "ATIVO" match, while
    // "Ativo" and "Ativa" don't.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Characters as the name check counts them (16-bit units; blanks count).
size_t QuantidadeCaracteres(const std::string& texto) {
    // In UTF-8, "JOÃO" is 5 bytes but 4 units here. So under the save's check "JO" (2) is refused
    // and "ANA" (3) passes.
    return Utf8ParaUtf16(texto).size();
}

// A date column is filled only after the empty-date marker 01/01/1900.
bool DataPreenchida(DateTime data) {
    // The comparison is strict, so a date equal to the marker also counts as empty. Callers then
    // fall back to another date.
    return data > ObterDataNula();
}

}  // namespace

TfrmCadCliente::TfrmCadCliente() : web::Form("frmCadCliente") {
    // The registration inputs live in pnCadastro so that enabling the panel from ckCadastro locks
    // or unlocks them together. gbTEF is among them, so the TEF inputs follow both check boxes.
    for (web::Control* c : std::initializer_list<web::Control*>{&edCodigo,
                                                                &edCNPJ_CPF,
                                                                &btnBuscaCNPJ,
                                                                &edRg,
                                                                &edNome,
                                                                &edRazao,
                                                                &edEndereco,
                                                                &edNumero,
                                                                &edCep,
                                                                &btnCEP,
                                                                &edBairro,
                                                                &edtCidade,
                                                                &btnCid,
                                                                &edEmail1,
                                                                &edEmail2,
                                                                &edFone1,
                                                                &edCelular,
                                                                &edMensalidade,
                                                                &edVlrImplantacao,
                                                                &edDataAtiva,
                                                                &cbSituacao,
                                                                &dblookConvenio,
                                                                &ckTEF,
                                                                &gbTEF})
        c->SetParent(&pnCadastro);
    // These TEF inputs sit inside gbTEF, which ckTEFClick enables from ckTEF.
    for (web::Control* c :
         std::initializer_list<web::Control*>{&edQtdCaixa, &edValorTEF, &edDataTEFAtivo})
        c->SetParent(&gbTEF);

    // The code is shown but never typed. A new registration writes 0 into CODIGO on insert.
    edCodigo.SetEnabled(false);
    for (web::Edit* e : {&edNome, &edRazao, &edEndereco, &edNumero, &edBairro, &edEmail1, &edEmail2,
                         &edFone1, &edCelular})
        e->Case = web::CharCase::Upper;
    // The city is set only through the city popup, which also sets xcod_cidade.
    edtCidade.ReadOnly = true;
    // The sizes of the clientes columns the save writes (NOME and RAZAO_AUX as the save keeps
    // them: their first 80 characters); the city's name is cidades.NOME.
    edCNPJ_CPF.MaxLength = 25;
    edRg.MaxLength = 25;
    edNome.MaxLength = 80;
    edRazao.MaxLength = 80;
    edEndereco.MaxLength = 50;
    edNumero.MaxLength = 10;
    edCep.MaxLength = 11;
    edBairro.MaxLength = 50;
    edtCidade.MaxLength = 50;
    edEmail1.MaxLength = 150;
    edEmail2.MaxLength = 150;
    edFone1.MaxLength = 100;
    edCelular.MaxLength = 15;
    edDataAtiva.EmptyWhenZero = false;
    edDataTEFAtivo.EmptyWhenZero = false;
    // LerDadosCadCli matches the stored SITUACAO against these items ignoring case, and a new
    // registration picks item 0.
    cbSituacao.Items.assign(kSituacoesCadastro.begin(), kSituacoesCadastro.end());

    // The lookup lists qConvenio rows by FANTASIA. Its key value is the row's CODIGO, which the
    // save converts to an integer for COD_CONVENIO.
    dblookConvenio.SetListDataSet(Modulo().qConvenio);
    dblookConvenio.KeyField = "CODIGO";
    dblookConvenio.ListField = "FANTASIA";

    dtIniConta.EmptyWhenZero = false;
    dtFimConta.EmptyWhenZero = false;
    edTotal.ReadOnly = true;
    edPendente.ReadOnly = true;
    MontarGradeContas(dbgFinan, Modulo(), 60, 35);

    ckCadastro.OnClick = [this] { ckCadastroClick(); };
    ckTEF.OnClick = [this] { ckTEFClick(); };
    btnCid.Hint = "Pesquisar cidade";
    btnBuscaCNPJ.Hint = "Consultar CNPJ";
    btnCEP.Hint = "Consultar CEP";
    btnCid.OnClick = [this] { btnCidClick(); };
    btnBuscaCNPJ.OnClick = [this] { btnBuscaCNPJClick(); };
    btnCEP.OnClick = [this] { btnCEPClick(); };
    cxButton_salvar.OnClick = [this] { cxButton_salvarClick(); };
    cxButton_sair.OnClick = [this] { cxButton_sairClick(); };
    btnFinanceiro.OnClick = [this] { btnFinanceiroClick(); };
    cxButton_BuscarContas.OnClick = [this] { cxButton_BuscarContasClick(); };
    btnPagar.OnClick = [this] { btnPagarClick(); };
    btnSairConta.OnClick = [this] { btnSairContaClick(); };
    OnShow = [this] { FormShow(); };
    OnClose = [this] { FormClose(); };
    OnDestroy = [this] { FormDestroy(); };

    // FormCreate runs last, once every handler is wired, and sets the defaults each new screen
    // starts from.
    FormCreate();
}

// The default period is the current month: on any day of March it runs from 1 March to the month's
// last day. Pending bills are the default filter.
void TfrmCadCliente::FormCreate() {
    xcod_cidade = 0;
    pNovoCad = false;
    SomaTotal = platform::db::Money();
    SomaPend = platform::db::Money();
    rbPendente.SetChecked(true);
    const DateTime hoje = DateTime::Today();
    dtIniConta.SetDate(hoje.StartOfMonth());
    dtFimConta.SetDate(hoje.EndOfMonth());
}

void TfrmCadCliente::ExportD2Bridge() {
    web::Form::ExportD2Bridge();
    Title = "Cadastro de cliente";
    TemplateClassForm<TD2BridgeFormTemplate>();
    TemplateMasterHTMLFile.clear();
    TemplatePageHTMLFile.clear();

    TfrmPagPix& pix = GarantirPagPix();
    AddNested(pix);
    TfrmPesqCidade& pesq = GarantirPesqCidade();
    AddNested(pesq);

    web::TabsItem& abas = Items().Row().Tabs("TabControl1");
    // Tab headers are hidden, so only btnFinanceiroClick and btnSairContaClick switch tabs, by
    // index.
    abas.ShowTabs = false;
    ExportAbaCadastro(abas.AddTab("Cadastro"));
    ExportAbaContas(abas.AddTab("Financeiro"));

    // Each popup is registered under its nested form's Name, the key ShowPopupModal is given in
    // btnCidClick.
    Items().Popup(pix.Name(), "PIX", true, "modal-lg").Nested(pix.Name());
    Items().Popup(pesq.Name(), "CIDADES", true, "modal-lg").Nested(pesq.Name());
}

void TfrmCadCliente::ExportAbaCadastro(web::ItemList& aba) {
    const char* kCol1 = "col-xl-1 col-md-6 col-12";
    const char* kCol2 = "col-xl-2 col-md-6 col-12";
    const char* kCol3 = "col-xl-3 col-md-6 col-12";
    const char* kCol5 = "col-xl-5 col-md-6 col-12";
    // The edits stay readable while the registration box is unticked: the keyboard reaches
    // them and a long name or e-mail can be scrolled to its end.
    const char* kReadable = "wf-readable";

    aba.Row().VCLObj(ckCadastro);

    web::ItemList& codigo = aba.Row();
    // Captions come from the label panels, so the text a panel is created with is the caption its
    // group shows.
    codigo.FormGroup(pnCodigo.Caption(), kCol1).AddVCLObj(edCodigo, kReadable);
    codigo.FormGroup(pnCpf.Caption(), kCol2)
        .AddVCLObj(edCNPJ_CPF, kReadable)
        .AddVCLObj(btnBuscaCNPJ, "btn-primary [override-button-fa fa-search me-2]");
    codigo.FormGroup(pnRG.Caption(), kCol2).AddVCLObj(edRg, kReadable);

    aba.FormGroup(pnNome.Caption(), kCol5).AddVCLObj(edNome, kReadable);
    aba.FormGroup(pnRazao.Caption(), kCol5).AddVCLObj(edRazao, kReadable);

    web::ItemList& endereco = aba.Row();
    endereco.FormGroup(pnEndereco.Caption(), kCol3).AddVCLObj(edEndereco, kReadable);
    endereco.FormGroup(pnNumero.Caption(), kCol1).AddVCLObj(edNumero, kReadable);
    endereco.FormGroup(pnCep.Caption(), kCol2)
        .AddVCLObj(edCep, kReadable)
        .AddVCLObj(btnCEP, "btn-primary [override-button-fa fa-search me-2]");

    web::ItemList& bairro = aba.Row();
    bairro.FormGroup(pnBairro.Caption(), kCol3).AddVCLObj(edBairro, kReadable);
    bairro.FormGroup(pnCidade.Caption(), kCol3)
        .AddVCLObj(edtCidade, kReadable)
        .AddVCLObj(btnCid, "btn-primary [override-button-fa fa-search me-2]");

    web::ItemList& emails = aba.Row();
    emails.FormGroup(pnEmail.Caption(), kCol3).AddVCLObj(edEmail1, kReadable);
    emails.FormGroup(pnEmail2.Caption(), kCol3).AddVCLObj(edEmail2, kReadable);

    web::ItemList& fones = aba.Row();
    fones.FormGroup(pnTelefone.Caption(), kCol3).AddVCLObj(edFone1, kReadable);
    fones.FormGroup(pnCelular.Caption(), kCol3).AddVCLObj(edCelular, kReadable);

    web::ItemList& valores = aba.Row();
    valores.FormGroup(pnMensalidade.Caption(), kCol1).AddVCLObj(edMensalidade, kReadable);
    valores.FormGroup(pnImplatacao.Caption(), kCol1).AddVCLObj(edVlrImplantacao, kReadable);
    valores.FormGroup(pnDataAtiva.Caption(), kCol2).AddVCLObj(edDataAtiva);
    valores.FormGroup(pnSituacao.Caption(), kCol2).AddVCLObj(cbSituacao);

    aba.Row().FormGroup(pnConvenio.Caption(), kCol3).AddVCLObj(dblookConvenio);

    web::ItemList& tef = aba.Row();
    tef.VCLObj(ckTEF, "col-xl-6 col-md-6 col-12");
    tef.FormGroup(pnQtdCaixa.Caption(), kCol2).AddVCLObj(edQtdCaixa, kReadable);
    tef.FormGroup(pnValorTEF.Caption(), kCol2).AddVCLObj(edValorTEF, kReadable);
    tef.FormGroup(pndataTEF.Caption(), kCol2).AddVCLObj(edDataTEFAtivo);

    web::ItemList& botoes = aba.Row();
    botoes.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_salvar, "btn-success [override-button-fa fa-save me-2]");
    botoes.FormGroup("", "col-auto")
        .AddVCLObj(btnFinanceiro, "btn-primary [override-button-fa fa-sliders me-2]");
    botoes.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_sair, "btn-secondary [override-button-fa fa-sign-out me-2]");
}

// Runs for each control. Only dbgFinan is changed: it gets 20 rows a page, and its BAIXADO column,
// when present, is drawn with the receivables screen's paid badge.
void TfrmCadCliente::InitPrismControl(web::Control& PrismControl) {
    web::Form::InitPrismControl(PrismControl);
    web::DBGrid* grid = PrismControl.AsDBGrid();
    if (grid != &dbgFinan) return;
    grid->RecordsPerPage = 20;
    if (web::GridColumn* pago = grid->Columns.ColumnByDataField("BAIXADO"))
        pago->HTML = TfrmContasCli::kBadgeBaixado;
}

void TfrmCadCliente::FormShow() {
    Tdm& modulo = Modulo();
    LerDadosCadCli();
    // Only users of resellers 1 and 2 may move a customer to another reseller.
    dblookConvenio.SetEnabled(modulo.Cod_Revenda <= 2);
    // qClientes is closed only after LerDadosCadCli, which takes the city name from it while it is
    // still open.
    modulo.qClientes.Close();
    // For a new registration the box is ticked so the inputs open unlocked. The convention is set
    // to the user's reseller, with the first situation and no city.
    if (pNovoCad) {
        ckCadastro.SetCaption("Novo Cadastro");
        ckCadastro.SetChecked(true);
        dblookConvenio.SetKeyValue(modulo.Cod_Revenda);
        cbSituacao.SetItemIndex(0);
        edtCidade.SetText("");
        xcod_cidade = 0;
    } else {
        ckCadastro.SetCaption("Editar Cadastro");
    }
    // Applies the box to the panel and the save button. For an edit the box keeps its current
    // state.
    ckCadastroClick();
}

// Copies the current qCadCli row into the inputs. Text fields are read as strings and money fields
// through FormatarMoeda.
void TfrmCadCliente::LerDadosCadCli() {
    Tdm& modulo = Modulo();
    platform::db::Query& q = modulo.qCadCli;
    auto texto = [&](const char* campo) { return q.FieldByName(campo).AsString(); };

    edCodigo.SetText(texto("CODIGO"));
    // A null CODIGO leaves the input blank, whatever its text read gave.
    if (q.FieldByName("CODIGO").IsNull()) edCodigo.SetText("");
    edCNPJ_CPF.SetText(texto("CPF"));
    edRg.SetText(texto("RG"));
    edNome.SetText(texto("NOME"));
    edRazao.SetText(texto("RAZAO_AUX"));
    edEndereco.SetText(texto("ENDERECO"));
    edNumero.SetText(texto("NUMCASA"));
    edCep.SetText(texto("CEP"));
    edBairro.SetText(texto("BAIRRO"));
    edEmail1.SetText(texto("EMAIL1"));
    edEmail2.SetText(texto("EMAIL2"));
    edFone1.SetText(texto("TELEFONE"));
    edCelular.SetText(texto("CELULAR"));
    edMensalidade.SetText(FormatarMoeda(q.FieldByName("CONTR_VALOR").AsCurrency()));
    edVlrImplantacao.SetText(FormatarMoeda(q.FieldByName("VLR_LICENCA").AsCurrency()));

    const DateTime licenca = q.FieldByName("DATA_LICENCA").AsDateTime();
    // A DATA_LICENCA at or before the marker shows DATA_CAD instead. A missing TEF activation date
    // shows today.
    edDataAtiva.SetDate(DataPreenchida(licenca) ? licenca : q.FieldByName("DATA_CAD").AsDateTime());
    const DateTime ativaTef = q.FieldByName("DT_ATIVA_TEF").AsDateTime();
    edDataTEFAtivo.SetDate(DataPreenchida(ativaTef) ? ativaTef : DateTime::Today());

    ckTEF.SetChecked(q.FieldByName("TEF_ATIVO").AsInteger() == 1);
    // Keeps the loaded value with its text, so the save can tell an untouched input from an edited
    // one.
    qtd_caixa_carregada_ = CarregarQtdCaixa(q.FieldByName("QTD_CX_TEF").AsFloat(), pNovoCad);
    edQtdCaixa.SetText(qtd_caixa_carregada_.texto);
    edValorTEF.SetText(
        FormatarMoeda(platform::db::Money::FromDouble(q.FieldByName("VLR_TEF").AsFloat())));

    // Cleared first so that a SITUACAO matching no item leaves the combo unselected. The first
    // match wins.
    cbSituacao.SetItemIndex(-1);
    const std::string situacao = texto("SITUACAO");
    for (size_t i = 0; i < cbSituacao.Items.size(); ++i) {
        if (IgualSemCaixa(cbSituacao.Items[i], situacao)) {
            cbSituacao.SetItemIndex(static_cast<int>(i));
            break;
        }
    }
    // Enables gbTEF from the TEF_ATIVO tick just loaded.
    ckTEFClick();
    xcod_cidade = q.FieldByName("COD_CIDADE").AsInteger();
    dblookConvenio.SetKeyValue(q.FieldByName("COD_CONVENIO").AsInt64());
    // The city name comes from qClientes only while that query is open; otherwise it is blank.
    edtCidade.SetText(modulo.qClientes.Active() ? modulo.qClientes.FieldByName("CIDADE").AsString()
                                                : std::string());
}

void TfrmCadCliente::ckCadastroClick() {
    pnCadastro.SetEnabled(ckCadastro.Checked());
    cxButton_salvar.SetEnabled(ckCadastro.Checked());
}

void TfrmCadCliente::ckTEFClick() {
    gbTEF.SetEnabled(ckTEF.Checked());
}

void TfrmCadCliente::btnCidClick() {
    TfrmPesqCidade& pesq = GarantirPesqCidade();
    ShowPopupModal(pesq.Name());
    // The popup may have been freed while it was open (the session ended or another page
    // freed it): read it again.
    TfrmPesqCidade* escolha = frmPesqCidade();
    // Tag 1 marks a city chosen in the popup. Any other tag leaves the city and xcod_cidade
    // unchanged.
    if (escolha && escolha->Tag == 1) {
        edtCidade.SetText(escolha->pNome_Cidade);
        xcod_cidade = escolha->pCod_Cidade;
    }
}

// The checks run in order and stop at the first failure, with focus on that input: the CPF/CNPJ, a
// name of at least 3 characters, then each money input.
void TfrmCadCliente::cxButton_salvarClick() {
    Tdm& modulo = Modulo();
    platform::db::Query& q = modulo.qCadCli;
    try {
        const std::string cpf = ExtrairNumeros(edCNPJ_CPF.Text());
        if (!ValidarCpfCnpj(cpf)) {
            Mensagem("CPF/CNPJ inválido.", web::mtWarning, 4000);
            edCNPJ_CPF.SetFocus();
            return;
        }
        if (QuantidadeCaracteres(edNome.Text()) < 3) {
            Mensagem("Nome inválido.", web::mtWarning, 4000);
            edNome.SetFocus();
            return;
        }

        // A money input whose text is no amount would be stored as 0: it is refused instead.
        for (web::MoneyEdit* valor : {&edMensalidade, &edVlrImplantacao, &edValorTEF}) {
            platform::db::Money lido;
            if (!web::ParseMoneyText(valor->Text(), lido)) {
                Validation(*valor, false, "Valor inválido.");
                valor->SetFocus();
                return;
            }
        }

        DadosCadCliente dados;
        dados.cpf_cnpj = edCNPJ_CPF.Text();
        dados.rg = edRg.Text();
        dados.nome = edNome.Text();
        dados.razao = edRazao.Text();
        dados.endereco = edEndereco.Text();
        dados.numero = edNumero.Text();
        dados.bairro = edBairro.Text();
        dados.cep = edCep.Text();
        dados.email1 = edEmail1.Text();
        dados.email2 = edEmail2.Text();
        dados.telefone = edFone1.Text();
        dados.celular = edCelular.Text();
        dados.mensalidade = edMensalidade.Value();
        dados.implantacao = edVlrImplantacao.Value();
        dados.data_ativa = edDataAtiva.Date();
        dados.tef_ativo = ckTEF.Checked();
        // An untouched quantity keeps the loaded value. Text that is not an integer is saved as 1.
        dados.qtd_caixa = QtdCaixaParaGravar(edQtdCaixa.Text(), qtd_caixa_carregada_);
        dados.valor_tef = edValorTEF.Value();
        dados.data_tef = edDataTEFAtivo.Date();
        dados.situacao = cbSituacao.Text();
        dados.cod_cidade = xcod_cidade;
        // An empty lookup leaves cod_convenio unset, so the save doesn't touch COD_CONVENIO. A key
        // that is not a number makes std::stoi throw, which ends in the error toast below.
        if (!dblookConvenio.Text().empty())
            dados.cod_convenio = std::stoi(dblookConvenio.KeyValue());

        try {
            if (pNovoCad) {
                q.Insert();
                q.FieldByName("CODIGO").SetAsInteger(0);
            } else {
                q.Edit();
            }
            GravarCamposCliente(q, dados);
            q.Post();
        } catch (...) {
            // The row set goes back to browsing; the inputs keep what was typed.
            if (q.State() == platform::db::DatasetState::Insert ||
                q.State() == platform::db::DatasetState::Edit)
                q.Cancel();
            // Rethrown so the outer catch shows the error toast.
            throw;
        }
        // The message is chosen from pNovoCad before the box is cleared.
        ShowMessage(pNovoCad ? "Cadastro Realizado." : "Cadastro Alterado.");
        // After the save the inputs are locked until the box is ticked again.
        ckCadastro.SetChecked(false);
        ckCadastroClick();
    } catch (const std::exception& e) {
        Mensagem(std::string("Erro ao salvar cadastro\r\n") + e.what(), web::mtError, 4000);
    }
}

void TfrmCadCliente::cxButton_sairClick() {
    Close();
}

void TfrmCadCliente::FormClose() {
    // dm() is checked here instead of going through Modulo, which would throw when the session's
    // module is gone.
    if (Tdm* modulo = dm()) modulo->qCadCli.Close();
    // Reruns the customer list's search when the session has that screen.
    if (TfrmClientes* lista = frmClientes()) lista->cxButton_BuscarClick();
    Release();
}

// Errors while destroying are swallowed, so a failure with one popup doesn't stop the other or the
// screen's destruction.
void TfrmCadCliente::FormDestroy() {
    // Other pages of the session nest these popups by name and create them again when they
    // need them.
    try {
        web::DestroyInstance<TfrmPagPix>();
    } catch (const std::exception&) {
    }
    try {
        web::DestroyInstance<TfrmPesqCidade>();
    } catch (const std::exception&) {
    }
}

// For example "125" gives 125. Text VerificarInteiro rejects, or a value beyond int's range
// (std::stoi throws), gives 0.
int TfrmCadCliente::CodigoDoCliente() const {
    const std::string& texto = edCodigo.Text();
    if (!VerificarInteiro(texto)) return 0;
    try {
        return std::stoi(texto);
    } catch (const std::exception&) {
        return 0;
    }
}

// A toast at the top right of type tipo, kept for ms, with false as ShowMessage's second argument.
void TfrmCadCliente::Mensagem(const std::string& texto, web::DlgType tipo, int ms) {
    ShowMessage(texto, false, ms, tipo, web::ToastTopRight);
}

void TfrmCadCliente::Toast(const std::string& texto) {
    // Always an error toast for 4000 ms, with true as ShowMessage's second argument.
    ShowMessage(texto, true, 4000, web::mtError, web::ToastTopRight);
}

TfrmCadCliente* frmCadCliente() {
    return web::GetInstance<TfrmCadCliente>();
}
