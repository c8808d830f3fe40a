#pragma once
// What the two report screens share: a date range, the customer situation, a row of options,
// the generate and leave buttons and the PDF shown inside the page. Each screen adds its own
// options and what its generate button prints.
#include <initializer_list>
#include <string>

#include "platform/web/web.h"

class TfrmDadosRelBase : public platform::web::Form {
  public:
    explicit TfrmDadosRelBase(std::string name);

    void InitPrismControl(platform::web::Control& PrismControl) override;
    void RenderPrismControl(platform::web::Control& PrismControl,
                            std::string& HTMLControl) override;

    void FormCreate();
    void cxButton_sairClick();

    platform::web::Panel pnDataIni{this, "pnDataIni", "Data Inicial:"};
    platform::web::DateEdit dtIni{this, "dtIni"};
    platform::web::Panel pnDataFim{this, "pnDataFim", "Data Final:"};
    platform::web::DateEdit dtFim{this, "dtFim"};
    platform::web::ComboBox cmbSituacao{this, "cmbSituacao"};
    platform::web::Button cxButton_salvar{this, "cxButton_salvar", "Gerar Relatório"};
    platform::web::Button cxButton_sair{this, "cxButton_sair", "Sair"};
    platform::web::Memo mHtml{this, "mHtml"};

  protected:
    // Lays the page out with `opcoes` in the options row.
    void ExportarTelaRelatorio(std::initializer_list<platform::web::RadioButton*> opcoes);
};
