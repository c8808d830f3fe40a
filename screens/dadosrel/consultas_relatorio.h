#pragma once
// Statements of the two report screens, built on their queries with the parameters set.
#include <string>

#include "platform/db/datetime.h"
#include "platform/db/query.h"
#include "screens/clientes/situacoes_cliente.h"

// Situations offered by the report screens: index 0 "TODOS" adds no condition, the last
// item is the empty text.
inline constexpr auto& kSituacoesRelatorio = kSituacoesFiltro;

enum class EstadoBaixa { Pendente, Baixado, Todos };

// The receivables report statement of the reseller's customers due within [data1, data2].
void MontarRelContas(platform::db::Query& q, int situacao_index, const std::string& situacao,
                     EstadoBaixa baixa, int cod_revenda, platform::db::DateTime data1,
                     platform::db::DateTime data2);

enum class DataCliente { Nenhuma, Cadastro, Liberacao, VencChave };

// The customer report statement: the reseller's customers with code above 1.
void MontarRelClientes(platform::db::Query& q, int situacao_index, const std::string& situacao,
                       DataCliente data, int cod_revenda, platform::db::DateTime data1,
                       platform::db::DateTime data2);

// First and last day of the current month.
platform::db::DateTime PrimeiroDiaMes();
platform::db::DateTime UltimoDiaMes();
