#pragma once
// Statement lines of the receivables searches. Integer codes go into the text;
// dates are parameters (dt_INI, DT_FIM, COD_REVENDA) that the caller binds.
#include <string>
#include <vector>

struct FiltroContas {
    bool porData = false;
    int pCod_CLi = 0;
    int pCod_Revenda = 0;
    int iSituacao = 0;
    int iTipoTitulo = 0;
    bool FiltrarLiberacao = false;
};

std::vector<std::string> LinhasCarregarContas(const FiltroContas& filtro);
std::vector<std::string> LinhasDataIniConta(int COD_CLI);
