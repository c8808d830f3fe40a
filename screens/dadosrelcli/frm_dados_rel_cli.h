#pragma once
// The customer report screen: customer situation and an optional range on one of three
// customer dates; prints the customer report to PDF and shows it inside the page.
#include <string>

#include "platform/web/web.h"

class TfrmDadosRelCli : public platform::web::Form {
  public:
    TfrmDadosRelCli();

    void ExportD2Bridge() override;
    void InitPrismControl(platform::web::Control& PrismControl) override;
    void RenderPrismControl(platform::web::Control& PrismControl,
                            std::string& HTMLControl) override;

    void FormCreate();
    void FormShow();
    void cxButton_salvarClick();
    void cxButton_sairClick();

    platform::web::Panel pnDataIni{this, "pnDataIni", "Data Inicial:"};
    platform::web::DateEdit dtIni{this, "dtIni"};
    platform::web::Panel pnDataFim{this, "pnDataFim", "Data Final:"};
    platform::web::DateEdit dtFim{this, "dtFim"};
    platform::web::ComboBox cmbSituacao{this, "cmbSituacao"};
    platform::web::RadioButton rbdataCad{this, "rbdataCad", "  Cadastro", "datacli"};
    platform::web::RadioButton rbDataLib{this, "rbDataLib", "  Liberação", "datacli"};
    platform::web::RadioButton rbDataVencChave{this, "rbDataVencChave", "  Venc. Chave", "datacli"};
    platform::web::RadioButton rbDataTodos{this, "rbDataTodos", "  Todos", "datacli"};
    platform::web::Button cxButton_salvar{this, "cxButton_salvar", "Gerar Relatório"};
    platform::web::Button cxButton_sair{this, "cxButton_sair", "Sair"};
    platform::web::Memo mHtml{this, "mHtml"};
};

// The calling session's customer report screen, or nullptr before it was created.
TfrmDadosRelCli* frmDadosRelCli();
