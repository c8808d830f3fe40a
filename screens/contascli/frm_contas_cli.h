#pragma once
// The reseller's receivables screen: the bills of the reseller's customers over a period,
// filtered by paid state, with their totals; PAGAR writes a payment batch of the ticked
// bills and opens the PIX popup with the reseller's commission share.
#include <cstdint>
#include <string>

#include "platform/db/money.h"
#include "platform/web/web.h"

class TfrmContasCli : public platform::web::Form {
  public:
    TfrmContasCli();
    ~TfrmContasCli() override;

    void ExportD2Bridge() override;
    void InitPrismControl(platform::web::Control& PrismControl) override;

    void FormShow();
    void FormClose();
    void FormDestroy();
    void cxButton_BuscarClick();
    void btnPagarClick();
    void cxButton_sairClick();
    // The PIX popup's close handler, installed by the payment batch.
    void FormClosePix();

    int32_t id_cab = 0;
    platform::db::Money SomaTotal;
    platform::db::Money SomaPend;

    platform::web::Panel pnDataIni{this, "pnDataIni", "Data Inicial:"};
    platform::web::Panel pnDataFim{this, "pnDataFim", "Data Final:"};
    platform::web::DateEdit dtIni{this, "dtIni"};
    platform::web::DateEdit dtFim{this, "dtFim"};
    platform::web::RadioButton rbPendente{this, "rbPendente", "Pendente", "situacao"};
    platform::web::RadioButton rbBaixado{this, "rbBaixado", "Baixado", "situacao"};
    platform::web::RadioButton rbTodos{this, "rbTodos", "Todos", "situacao"};
    platform::web::Button cxButton_Buscar{this, "cxButton_Buscar", "Buscar"};
    platform::web::DBGrid dbgFinan{this, "dbgFinan"};
    platform::web::Panel gbTotal{this, "gbTotal", "TOTAL"};
    platform::web::Edit edTotal{this, "edTotal"};
    platform::web::Edit edPendente{this, "edPendente"};
    platform::web::Button btnPagar{this, "btnPagar", "PAGAR"};
    platform::web::Button cxButton_sair{this, "cxButton_sair", "Sair"};

    // The cell template of the paid column: a green pill for "S", a red one otherwise.
    static constexpr const char* kBadgeBaixado =
        "<span class=\"badge ${value === 'S' ? 'bg-success' : 'bg-danger'} rounded-pill p-2\" "
        "style=\"width: 7em;\">${value}</span>";

  private:
    void Mensagem(const std::string& texto, platform::web::DlgType tipo, int ms);
};

// The calling session's receivables screen, or nullptr before it was created.
TfrmContasCli* frmContasCli();
