#pragma once
// The customer report screen: customer situation and an optional range on one of three
// customer dates; prints the customer report to PDF and shows it inside the page.
#include "screens/dadosrel/frm_dados_rel_base.h"

class TfrmDadosRelCli : public TfrmDadosRelBase {
  public:
    TfrmDadosRelCli();

    void ExportD2Bridge() override;

    void FormShow();
    void cxButton_salvarClick();

    platform::web::RadioButton rbdataCad{this, "rbdataCad", "  Cadastro", "datacli"};
    platform::web::RadioButton rbDataLib{this, "rbDataLib", "  Liberação", "datacli"};
    platform::web::RadioButton rbDataVencChave{this, "rbDataVencChave", "  Venc. Chave", "datacli"};
    platform::web::RadioButton rbDataTodos{this, "rbDataTodos", "  Todos", "datacli"};
};

// The calling session's customer report screen, or nullptr before it was created.
TfrmDadosRelCli* frmDadosRelCli();
