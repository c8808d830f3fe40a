// The menu's screens. Each screen fills its own function below (include its header above it).
#include "server/main/telas_menu.h"

#include "screens/clientes/frm_clientes.h"
#include "screens/contas/frm_contas.h"
#include "screens/contascli/frm_contas_cli.h"
#include "screens/dadosrel/frm_dados_rel.h"
#include "screens/dadosrelcli/frm_dados_rel_cli.h"
#include "screens/pesqcidade/frm_pesq_cidade.h"

void AbrirTelaClientes() {
    ShowScreen<TfrmClientes>();
}

void AbrirTelaContasCli() {
    ShowScreen<TfrmContasCli>();
}

void AbrirTelaContas() {
    ShowScreen<TfrmContas>();
}

void AbrirTelaDadosRel() {
    ShowScreen<TfrmDadosRel>();
}

void AbrirTelaDadosRelCli() {
    ShowScreen<TfrmDadosRelCli>();
}

platform::web::Form* CriarPesqCidade() {
    return &GarantirPesqCidade();
}
