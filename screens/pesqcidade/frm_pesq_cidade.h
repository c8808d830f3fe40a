#pragma once
// The city search popup: finds a city of the table cidades by the beginning of its name and
// hands the double-clicked one back to its opener. One instance per session, nested by every
// page that asks for a city.
//
// An opener, in its ExportD2Bridge:
//   TfrmPesqCidade& pesq = GarantirPesqCidade();
//   AddNested(pesq);
//   Items().Popup(pesq.Name(), "CIDADES", true, "modal-lg").Nested(pesq.Name());
// and to ask for a city:
//   ShowPopupModal(GarantirPesqCidade().Name());
//   if (frmPesqCidade()->Tag == 1) { ... pNome_Cidade, pCod_Cidade ... }
#include <cstdint>
#include <string>

#include "platform/web/web.h"

class TfrmPesqCidade : public platform::web::Form {
  public:
    TfrmPesqCidade();

    void ExportD2Bridge() override;
    void InitPrismControl(platform::web::Control& PrismControl) override;

    void FormShow();
    void btBuscarClick();
    void dbgListaCidDblClick();

    int32_t pCod_Cidade = 0;
    std::string pNome_Cidade;

    platform::web::Edit Edit_Buscar{this, "Edit_Buscar"};
    platform::web::Button btBuscar{this, "btBuscar"};
    platform::web::DBGrid dbgListaCid{this, "dbgListaCid"};

  private:
    void MostrarErro(const std::string& texto);
};

// The calling session's popup, or nullptr before it was created.
TfrmPesqCidade* frmPesqCidade();
// The session's popup, created when missing (a screen that freed it leaves other pages
// nesting it by name; the next one that needs it creates it again).
TfrmPesqCidade& GarantirPesqCidade();
