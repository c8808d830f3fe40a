#pragma once
// The customer list: searches the signed-in reseller's customers by code, tax number or name
// and by situation, and opens the registration screen for a new or the selected customer.
#include <string>

#include "platform/web/web.h"

class TfrmClientes : public platform::web::Form {
  public:
    TfrmClientes();

    void ExportD2Bridge() override;
    void InitPrismControl(platform::web::Control& PrismControl) override;

    void FormShow();
    void FormClose();
    void cxButton_BuscarClick();
    void cxButton_NovoClick();
    void cxButton_EditarClick();
    void cxButton_SairClick();
    // Typing in the search edit does nothing; it is not wired, so the browser sends no event.
    void Edit_BuscarChange() {}

    platform::web::Panel pnBusca{this, "pnBusca", "Busca:"};
    platform::web::Edit Edit_Buscar{this, "Edit_Buscar"};
    platform::web::Button cxButton_Buscar{this, "cxButton_Buscar"};
    platform::web::ComboBox cmbSituacao{this, "cmbSituacao"};
    platform::web::Button cxButton_Novo{this, "cxButton_Novo", "Novo"};
    platform::web::Button cxButton_Editar{this, "cxButton_Editar", "Cadastro"};
    platform::web::Button cxButton_Sair{this, "cxButton_Sair", "Sair"};
    platform::web::DBGrid dbgListaCli{this, "dbgListaCli"};

  private:
    void Mensagem(const std::string& texto, platform::web::DlgType tipo);
    void AbrirCadastro(bool novo);
};

// The calling session's customer list, or nullptr before it was created.
TfrmClientes* frmClientes();
