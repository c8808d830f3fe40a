#pragma once
// The billing summary: the summary row of the last release billing (qTempPagamento) and its
// gathered bills (qContasSelec). "Gerar PIX" writes a payment batch of those bills and opens
// the PIX popup for the reseller's share. Shown modally by the release billing screen, which
// frees it when it closes.
#include <cstdint>
#include <string>

#include "platform/web/web.h"

class TfrmReceber : public platform::web::Form {
  public:
    TfrmReceber();

    void ExportD2Bridge() override;
    void InitPrismControl(platform::web::Control& PrismControl) override;

    void FormShow();
    void cxButton_salvarClick();
    void cxButton_sairClick();
    // The PIX popup's close handler, installed by "Gerar PIX".
    void FormClosePix();

    int32_t id_cab = 0;

    platform::web::Panel pnPeriodo{this, "pnPeriodo", "Período"};
    platform::web::Edit edPeriodo{this, "edPeriodo"};
    platform::web::Panel pnNome{this, "pnNome", "Nome:"};
    platform::web::Edit edNome{this, "edNome"};
    platform::web::Panel pnTotalCliente{this, "pnTotalCliente", "Total de Clientes"};
    platform::web::Edit edTotalCliente{this, "edTotalCliente"};
    platform::web::Panel pnCliLiberado{this, "pnCliLiberado", "Clientes Liberados"};
    platform::web::Edit edCliLiberado{this, "edCliLiberado"};
    platform::web::Panel pnTotalGeral{this, "pnTotalGeral", "Total Geral"};
    platform::web::Edit edTotalGeral{this, "edTotalGeral"};
    platform::web::Panel pnTotalFat{this, "pnTotalFat", "Total Faturado"};
    platform::web::Edit edTotalFat{this, "edTotalFat"};
    platform::web::Panel pnRepasse{this, "pnRepasse", "Valor a Repassar"};
    platform::web::Edit edValorRepasse{this, "edValorRepasse"};
    platform::web::Panel pnDataPagar{this, "pnDataPagar", "Data de Pagamento:"};
    platform::web::Edit edDataPagar{this, "edDataPagar"};
    platform::web::Button cxButton_salvar{this, "cxButton_salvar", "Gerar PIX"};
    platform::web::Button cxButton_sair{this, "cxButton_sair", "Sair"};
    platform::web::DBGrid dbgContasSelec{this, "dbgContasSelec"};

  private:
    void Mensagem(const std::string& texto, platform::web::DlgType tipo, int ms);
};

// The calling session's billing summary, or nullptr while none exists.
TfrmReceber* frmReceber();
