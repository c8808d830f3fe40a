#include "screens/dadosrel/frm_dados_rel.h"

#include <exception>
#include <filesystem>
#include <stdexcept>

#include "data/helpers.h"
#include "data/tdm.h"
#include "platform/report/template_file.h"
#include "screens/dadosrel/consultas_relatorio.h"
#include "screens/dadosrel/preview_relatorio.h"
#include "server/main/form_template.h"
#include "server/main/frm_main.h"

namespace web = platform::web;

TfrmDadosRel::TfrmDadosRel() : web::Form("frmDadosRel") {
    cmbSituacao.Items.assign(std::begin(kSituacoesRelatorio), std::end(kSituacoesRelatorio));
    cmbSituacao.SetItemIndex(0);
    cxButton_salvar.OnClick = [this] { cxButton_salvarClick(); };
    cxButton_sair.OnClick = [this] { cxButton_sairClick(); };
    OnShow = [this] { FormShow(); };
    OnClose = [this] { FormClose(); };
    FormCreate();
}

void TfrmDadosRel::ExportD2Bridge() {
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
    opcoes.VCLObj(rbPendente);
    opcoes.VCLObj(rbBaixado);
    opcoes.VCLObj(rbTodos);

    web::ItemList& botoes = Items().Row();
    botoes.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_salvar, "btn-primary [override-button-fa fa-external-link me-2]");
    botoes.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_sair, "btn-secondary [override-button-fa fa-sign-out me-2]");

    mHtml.Lines.clear();
    Items().HTMLElement(mHtml);
}

void TfrmDadosRel::InitPrismControl(web::Control& PrismControl) {
    web::Form::InitPrismControl(PrismControl);
}

void TfrmDadosRel::RenderPrismControl(web::Control& PrismControl, std::string& HTMLControl) {
    web::Form::RenderPrismControl(PrismControl, HTMLControl);
}

void TfrmDadosRel::FormCreate() {
    mHtml.Lines.clear();
}

void TfrmDadosRel::FormShow() {
    mHtml.Lines.clear();
    rbPendente.SetChecked(true);
    dtIni.SetDate(PrimeiroDiaMes());
    dtFim.SetDate(UltimoDiaMes());
}

void TfrmDadosRel::cxButton_salvarClick() {
    Tdm* modulo = dm();
    TfrmMain* principal = frmMain();
    try {
        if (!modulo || !principal) throw std::logic_error("report screen without its session");
        const EstadoBaixa baixa = rbPendente.Checked()  ? EstadoBaixa::Pendente
                                  : rbBaixado.Checked() ? EstadoBaixa::Baixado
                                                        : EstadoBaixa::Todos;
        MontarRelContas(modulo->qRelReceber, cmbSituacao.ItemIndex(), cmbSituacao.Text(), baixa,
                        modulo->Cod_Revenda, dtIni.Date(), dtFim.Date());
        // The last statement stays on disk for diagnosis, also when it fails to open.
        platform::report::WriteFileAtomically(ObterPastaApp("sql") + "relcontas.txt",
                                              modulo->qRelReceber.SQL.Text());
        modulo->qRelReceber.Open();
        const bool tem_registros = !modulo->qRelReceber.IsEmpty();

        const std::string arquivo_rtm = ObterPastaApp("relatorio") + "relreceber.rtm";
        const std::string pasta_pdf = PastaDownloadsSessao();
        principal->Report = &principal->repContas;
        if (!tem_registros) {
            ShowMessage("Sem registros para gerar relatório ", true, 4000, web::mtWarning,
                        web::ToastTopRight);
        } else {
            MostrarRelatorio(*this, *principal, arquivo_rtm, pasta_pdf, "relreceber.pdf", mHtml);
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

void TfrmDadosRel::cxButton_sairClick() {
    Close();
}

void TfrmDadosRel::FormClose() {
    if (Tdm* modulo = dm()) modulo->qRelReceber.Close();
}

TfrmDadosRel* frmDadosRel() {
    return web::GetInstance<TfrmDadosRel>();
}
