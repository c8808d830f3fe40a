#pragma once
// The receivables report screen: due-date range, customer situation and paid state; prints
// the receivables report to PDF and shows it inside the page.
#include <string>

#include "platform/web/web.h"

class TfrmDadosRel : public platform::web::Form {
  public:
    TfrmDadosRel();

    void ExportD2Bridge() override;
    void InitPrismControl(platform::web::Control& PrismControl) override;
    void RenderPrismControl(platform::web::Control& PrismControl,
                            std::string& HTMLControl) override;

    void FormCreate();
    void FormShow();
    void FormClose();
    void cxButton_salvarClick();
    void cxButton_sairClick();

    platform::web::Panel pnDataIni{this, "pnDataIni", "Data Inicial:"};
    platform::web::DateEdit dtIni{this, "dtIni"};
    platform::web::Panel pnDataFim{this, "pnDataFim", "Data Final:"};
    platform::web::DateEdit dtFim{this, "dtFim"};
    platform::web::ComboBox cmbSituacao{this, "cmbSituacao"};
    platform::web::RadioButton rbPendente{this, "rbPendente", "  Pendente", "baixa"};
    platform::web::RadioButton rbBaixado{this, "rbBaixado", "  Baixado", "baixa"};
    platform::web::RadioButton rbTodos{this, "rbTodos", "  Todos", "baixa"};
    platform::web::Button cxButton_salvar{this, "cxButton_salvar", "Gerar Relatório"};
    platform::web::Button cxButton_sair{this, "cxButton_sair", "Sair"};
    platform::web::Memo mHtml{this, "mHtml"};
};

// The calling session's receivables report screen, or nullptr before it was created.
TfrmDadosRel* frmDadosRel();
