#include "screens/dadosrel/frm_dados_rel_base.h"

#include <iterator>

#include "screens/dadosrel/consultas_relatorio.h"
#include "server/main/form_template.h"

namespace web = platform::web;

TfrmDadosRelBase::TfrmDadosRelBase(std::string name) : web::Form(std::move(name)) {
    cmbSituacao.Items.assign(std::begin(kSituacoesRelatorio), std::end(kSituacoesRelatorio));
    cmbSituacao.SetItemIndex(0);
    cxButton_sair.OnClick = [this] { cxButton_sairClick(); };
    // FormCreate is called directly from the constructor rather than being wired as an event.
    FormCreate();
}

void TfrmDadosRelBase::ExportarTelaRelatorio(std::initializer_list<web::RadioButton*> opcoes) {
    web::Form::ExportD2Bridge();
    Title = "Relatorio de Contas Receber/Recebidas";
    TemplateClassForm<TD2BridgeFormTemplate>();
    TemplateMasterHTMLFile.clear();
    TemplatePageHTMLFile.clear();

    web::ItemList& datas = Items().Row();
    datas.FormGroup(pnDataIni.Caption(), "col-xl-2 col-md-6 col-12").AddVCLObj(dtIni);
    datas.FormGroup(pnDataFim.Caption(), "col-xl-2 col-md-6 col-12").AddVCLObj(dtFim);
    datas.FormGroup("CLIENTE", "col-xl-2 col-md-6 col-12").AddVCLObj(cmbSituacao);

    web::ItemList& linha_opcoes = Items().Row();
    // This group holds only the caption; the radios are added to the row after it, in the order
    // given.
    linha_opcoes.FormGroup("OPÇÕES", "col-xl-2 col-md-6 col-12");
    for (web::RadioButton* opcao : opcoes) linha_opcoes.VCLObj(*opcao);

    web::ItemList& botoes = Items().Row();
    botoes.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_salvar, "btn-primary [override-button-fa fa-external-link me-2]");
    botoes.FormGroup("", "col-auto")
        .AddVCLObj(cxButton_sair, "btn-secondary [override-button-fa fa-sign-out me-2]");

    // Cleared again so that the page is exported without an old preview.
    mHtml.Lines.clear();
    Items().HTMLElement(mHtml);
}

void TfrmDadosRelBase::InitPrismControl(web::Control& PrismControl) {
    web::Form::InitPrismControl(PrismControl);
}

void TfrmDadosRelBase::RenderPrismControl(web::Control& PrismControl, std::string& HTMLControl) {
    web::Form::RenderPrismControl(PrismControl, HTMLControl);
}

void TfrmDadosRelBase::FormCreate() {
    mHtml.Lines.clear();
}

void TfrmDadosRelBase::cxButton_sairClick() {
    Close();
}
