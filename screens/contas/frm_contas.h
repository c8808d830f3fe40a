#pragma once
// The release billing screen: the reseller's customers with a release in one month; "Gerar
// Financeiro" gathers the ticked customers' monthly fees and shows the billing summary
// (TfrmReceber) modally, from which the reseller's share is paid by PIX.
#include <string>

#include "platform/web/web.h"

class TfrmContas : public platform::web::Form {
  public:
    TfrmContas();

    void ExportD2Bridge() override;
    void InitPrismControl(platform::web::Control& PrismControl) override;

    void FormShow();
    void FormClose();
    void cxButton_BuscarClick();
    void cxButton_salvarClick();
    void cxButton_sairClick();

    platform::web::Panel pnDataIni{this, "pnDataIni", "Data Inicial:"};
    platform::web::DateEdit dtIni{this, "dtIni"};
    platform::web::Panel pnDataFim{this, "pnDataFim", "Data Final:"};
    platform::web::DateEdit dtFim{this, "dtFim"};
    platform::web::Button cxButton_Buscar{this, "cxButton_Buscar", "Buscar"};
    platform::web::DBGrid dbgContas{this, "dbgContas"};
    platform::web::Button cxButton_salvar{this, "cxButton_salvar", "Gerar Financeiro"};
    platform::web::Button cxButton_sair{this, "cxButton_sair", "Sair"};

  private:
    // After the summary: frees it, clears the ticks, empties the summary and searches again.
    void AposResumo();
    void Mensagem(const std::string& texto, platform::web::DlgType tipo, int ms);
};

// The calling session's release billing screen, or nullptr before it was created.
TfrmContas* frmContas();
