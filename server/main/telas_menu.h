#pragma once
// The screens that the main menu opens, and the city search form nested in the main page.
//
// Each screen plugs itself in by filling its function in telas_menu.cpp, usually with
// ShowScreen<TfrmX>(); until then the menu entry does nothing.
#include "platform/web/web.h"

// Shows the session's instance of the screen, creating it when the session has none.
template <class TTela>
void ShowScreen() {
    TTela* tela = platform::web::GetInstance<TTela>();
    if (!tela) tela = &platform::web::CreateInstance<TTela>();
    tela->Show();
}

void AbrirTelaClientes();     // "Clientes": TfrmClientes
void AbrirTelaContasCli();    // "Financeiro": TfrmContasCli
void AbrirTelaContas();       // "Liberações": TfrmContas
void AbrirTelaDadosRel();     // "Relatórios" / "Contas": TfrmDadosRel
void AbrirTelaDadosRelCli();  // "Relatórios" / "Clientes": TfrmDadosRelCli

// The session's city search form (TfrmPesqCidade), created when missing; nullptr while the
// screen does not exist. The main page nests it in its popup "CIDADES".
platform::web::Form* CriarPesqCidade();
