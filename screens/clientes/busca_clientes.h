#pragma once
// The customer list's search statement: the reseller's customers of vw_listaclientes by
// code, tax number or name, and by situation. User values go in as parameters only.
#include <string>

#include "screens/clientes/situacoes_cliente.h"

namespace platform::db {
class Query;
}

// Items of the situation filter, index 0 ("TODOS") to 13 (the empty text).
inline constexpr auto& kSituacoesBusca = kSituacoesFiltro;

// Clears the query's text and writes the search, with its parameters:
//  - a text that is a 32-bit integer searches the code;
//  - else 11 or more digits search CPF with the digits alone;
//  - else the name contains the text as typed.
// An index above 0 filters on the situation text (no situation counts as "CLIENTE NORMAL").
// The query is closed, not opened.
void MontarBuscaClientes(platform::db::Query& qClientes, int cod_revenda, const std::string& busca,
                         int indiceSituacao, const std::string& situacao);
