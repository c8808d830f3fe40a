#pragma once
// The receivables report screen: due-date range, customer situation and paid state; prints
// the receivables report to PDF and shows it inside the page.
#include "screens/dadosrel/frm_dados_rel_base.h"

class TfrmDadosRel : public TfrmDadosRelBase {
  public:
    TfrmDadosRel();

    void ExportD2Bridge() override;

    void FormShow();
    void FormClose();
    void cxButton_salvarClick();

    platform::web::RadioButton rbPendente{this, "rbPendente", "  Pendente", "baixa"};
    platform::web::RadioButton rbBaixado{this, "rbBaixado", "  Baixado", "baixa"};
    platform::web::RadioButton rbTodos{this, "rbTodos", "  Todos", "baixa"};
};

// The calling session's receivables report screen, or nullptr before it was created.
TfrmDadosRel* frmDadosRel();
