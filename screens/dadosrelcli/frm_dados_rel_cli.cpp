#include "screens/dadosrelcli/frm_dados_rel_cli.h"

#include <exception>
#include <stdexcept>

#include "data/helpers.h"
#include "data/tdm.h"
#include "screens/dadosrel/consultas_relatorio.h"
#include "screens/dadosrel/preview_relatorio.h"
#include "server/main/form_template.h"
#include "server/main/frm_main.h"

namespace web = platform::web;

TfrmDadosRelCli::TfrmDadosRelCli() : web::Form("frmDadosRelCli") {
    cmbSituacao.Items.assign(std::begin(kSituacoesRelatorio), std::end(kSituacoesRelatorio));
    cmbSituacao.SetItemIndex(0);
    cxButton_salvar.OnClick = [this] { cxButton_salvarClick(); };
    cxButton_sair.OnClick = [this] { cxButton_sairClick(); };
    OnShow = [this] { FormShow(); };
    FormCreate();
}

void TfrmDadosRelCli::ExportD2Bridge() {
    web::Form::ExportD2Bridge();
    Title = "Relatorio de Contas Receber/Recebidas";
    TemplateClassForm<TD2BridgeFormTemplate>();
    TemplateMasterHTMLFile.clear();
    TemplatePageHTMLFile.clear();

    web::ItemList& datas = Items().Row();
    datas.FormGroup(pnDataIni.Caption(), "col-xl-2 col-md-6 col-12").AddVCLObj(dtIni);
    datas.FormGroup(pnDataFim.Caption(), "col-xl-2 col-md-6 col-12").AddVCLObj(dtFim);
    datas.FormGroup("CLIENTE", "col-xl-2 col-md-6 col-12").AddVCLObj(cmbSituacao);

    web::ItemList& opcoes = Items().Row();
    opcoes.FormGroup("OPÇÕES", "col-xl-2 col-md-6 col-12");
    opcoes.VCLObj(rbdataCad);
    opcoes.VCLObj(rbDataLib);
    opcoes.VCLObj(rbDataVencChave);
    opcoes.VCLObj(rbDataTodos);

    web::ItemList& botoes = Items().Row();
    botoes.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_salvar, "btn-primary [override-button-fa fa-external-link me-2]");
    botoes.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_sair, "btn-secondary [override-button-fa fa-sign-out me-2]");

    mHtml.Lines.clear();
    Items().HTMLElement(mHtml);
}

void TfrmDadosRelCli::InitPrismControl(web::Control& PrismControl) {
    web::Form::InitPrismControl(PrismControl);
}

void TfrmDadosRelCli::RenderPrismControl(web::Control& PrismControl, std::string& HTMLControl) {
    web::Form::RenderPrismControl(PrismControl, HTMLControl);
}

void TfrmDadosRelCli::FormCreate() {
    mHtml.Lines.clear();
}

void TfrmDadosRelCli::FormShow() {
    dtIni.SetDate(PrimeiroDiaMes());
    dtFim.SetDate(UltimoDiaMes());
}

void TfrmDadosRelCli::cxButton_salvarClick() {
    Tdm* modulo = dm();
    TfrmMain* principal = frmMain();
    bool tem_registros = false;
    std::string arquivo_rtm;
    try {
        if (!modulo || !principal) throw std::logic_error("report screen without its session");
        const DataCliente data = rbdataCad.Checked()         ? DataCliente::Cadastro
                                 : rbDataLib.Checked()       ? DataCliente::Liberacao
                                 : rbDataVencChave.Checked() ? DataCliente::VencChave
                                                             : DataCliente::Nenhuma;
        MontarRelClientes(modulo->qClientes, cmbSituacao.ItemIndex(), cmbSituacao.Text(), data,
                          modulo->Cod_Revenda, dtIni.Date(), dtFim.Date());
        modulo->qClientes.Open();
        tem_registros = !modulo->qClientes.IsEmpty();
        arquivo_rtm = ObterPastaApp("relatorio") + "relclientes.rtm";
        principal->Report = &principal->repClientes;
    } catch (const std::exception& e) {
        ShowMessage(std::string("Erro na pesquisa de clientes\r\n") + e.what(), false, 4000,
                    web::mtError, web::ToastTopRight);
    }
    try {
        if (!tem_registros) {
            ShowMessage("Sem registros para gerar relatório ", true, 4000, web::mtWarning,
                        web::ToastTopRight);
        } else if (!arquivo_rtm.empty()) {
            MostrarRelatorio(*this, *principal, arquivo_rtm, PastaDownloadsSessao(),
                             "relclientes.pdf", mHtml);
        }
    } catch (const std::exception& e) {
        ShowMessage(std::string("Erro ao gerar relatorio \r\n") + e.what(), false, 4000,
                    web::mtError, web::ToastTopRight);
    }
    if (modulo) {
        modulo->qClientes.Close();
        modulo->qRelReceber.Close();
    }
}

void TfrmDadosRelCli::cxButton_sairClick() {
    Close();
}

TfrmDadosRelCli* frmDadosRelCli() {
    return web::GetInstance<TfrmDadosRelCli>();
}
