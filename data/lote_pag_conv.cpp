#include "data/lote_pag_conv.h"

#include <exception>
#include <string>
#include <vector>

#include "data/tdm.h"
#include "platform/db/errors.h"

namespace {

// Never written: a transaction reserving it for protected write holds the batch lock.
const std::vector<std::string> kTravaLotes = {"PAG_CONV_TRAVA"};

// A wait for the lock that times out (another batch held it for the whole lock time-out)
// tries again; the bound stops a database that keeps refusing.
constexpr int kTentativas = 5;

// Starts the batch's transaction holding the lock; on failure DM_Erro says why.
bool IniciarLote(Tdm& dm) {
    platform::db::Connection& conexao = dm.FConexao;
    for (int tentativa = 1;; ++tentativa) {
        try {
            conexao.StartTransaction(kTravaLotes);
            return true;
        } catch (const platform::db::DbError& e) {
            if (e.ConcurrentTransactionWon() && tentativa < kTentativas) continue;
            dm.DM_Erro = std::string("Erro ao gerar o CodCabPag ") + e.what();
            return false;
        } catch (const std::exception& e) {
            dm.DM_Erro = std::string("Erro ao gerar o CodCabPag ") + e.what();
            return false;
        }
    }
}

}  // namespace

int32_t GravarLotePagConv(Tdm& dm, const std::function<void(int32_t id_cab)>& gravar) {
    if (!IniciarLote(dm)) return 0;
    platform::db::Connection& conexao = dm.FConexao;
    const int32_t id_cab = dm.CodCabPag();
    if (id_cab <= 0) {
        conexao.Rollback();
        return 0;
    }
    try {
        gravar(id_cab);
        conexao.Commit();
    } catch (...) {
        conexao.Rollback();
        throw;
    }
    return id_cab;
}
