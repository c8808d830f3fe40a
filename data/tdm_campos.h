#pragma once
// Persistent field lists of Tdm's datasets (qConvenio shares qRevenda's list,
// cdsAntReceber cdsReceberAtual's, qryRecebimentosAnt qryRecebimentosAtual's).
#include <span>

#include "platform/db/dataset.h"

namespace tdm_campos {

std::span<const platform::db::FieldDef> qClientes();
std::span<const platform::db::FieldDef> qCadCli();
std::span<const platform::db::FieldDef> qCidade();
std::span<const platform::db::FieldDef> qLiberacoes();
std::span<const platform::db::FieldDef> qContasSelec();
std::span<const platform::db::FieldDef> qRevenda();
std::span<const platform::db::FieldDef> qTempPagamento();
std::span<const platform::db::FieldDef> qPaga_Conv();
std::span<const platform::db::FieldDef> qryContas();
std::span<const platform::db::FieldDef> qRelReceber();
std::span<const platform::db::FieldDef> cdsReceberAtual();
std::span<const platform::db::FieldDef> qryCrediario();
std::span<const platform::db::FieldDef> qryRecebimentosAtual();

// The dataset's fields refer to the list, which is static: every session shares it.
void Declarar(platform::db::Dataset& dataset, std::span<const platform::db::FieldDef> campos);

}  // namespace tdm_campos
