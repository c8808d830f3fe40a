// One process paying the same bills in batch after batch, as a server process of the portal
// does, for the test of batch codes shared by several processes on one database.
//   contascli_lote_processo CONNECTION_TEXT FOLDER BATCHES
// Connects (CONNECTION_TEXT as Login.ini would hold it), lists reseller 6's bills, prints
// "pronto", waits for a line on its standard input, then writes every batch's code on a line
// of its own. Exit code 0, or 1 with the reason on standard error.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "data/conectar_banco.h"
#include "data/tdm.h"
#include "screens/contascli/lote_pagamento.h"

int main(int argc, char** argv) {
    if (argc != 4 || chdir(argv[2]) != 0) {
        std::cerr << "usage: contascli_lote_processo CONNECTION_TEXT FOLDER BATCHES\n";
        return 1;
    }
    Tdm modulo;
    std::string erro;
    if (!ConectarBanco(modulo.FConexao, argv[1], erro)) {
        std::cerr << erro << "\n";
        return 1;
    }
    modulo.Cod_Revenda = 6;
    modulo.comissao_Revenda = 50;
    modulo.CarregarContas(false, {}, {}, 0, 6, 0, 0, false);
    if (!modulo.DM_Erro.empty() || modulo.qryContas.IsEmpty()) {
        std::cerr << "no bills: " << modulo.DM_Erro << "\n";
        return 1;
    }
    std::vector<int> todas;
    for (int recno = 1; recno <= modulo.qryContas.RecordCount(); ++recno) todas.push_back(recno);

    std::cout << "pronto" << std::endl;
    std::string inicio;
    std::getline(std::cin, inicio);
    const int lotes = std::stoi(argv[3]);
    for (int i = 0; i < lotes; ++i) {
        modulo.DM_Erro.clear();
        const LotePagamento lote = GravarLotePagamento(modulo, todas);
        if (lote.id_cab == 0) {
            std::cerr << modulo.DM_Erro << "\n";
            return 1;
        }
        std::cout << lote.id_cab << "\n";
    }
    std::cout.flush();
    return 0;
}
