#pragma once
// Tdm: the per-session data module. It owns the session's database connection, every
// query and in-memory table the screens use, the facts about the signed-in user and
// reseller, the dashboard HTML, the current PIX charge and the last data error.
//
// Error convention of the operations: a failure sets DM_Erro to a fixed phrase followed
// by the error's text (replacing what it held) and returns 0, false or nothing.
// DataIniConta, and the reading part of CriarContaCli, raise instead.
#include <cstdint>
#include <functional>
#include <string>

#include "data/dados_pix.h"
#include "platform/db/connection.h"
#include "platform/db/datetime.h"
#include "platform/db/memtable.h"
#include "platform/db/money.h"
#include "platform/db/query.h"

class Tdm {
  public:
    Tdm();
    ~Tdm();
    Tdm(const Tdm&) = delete;
    Tdm& operator=(const Tdm&) = delete;

    // Creates the calling session's module in its instance registry (see SetTdmRegistry).
    static void CreateInstance();

    void DataModuleCreate(void* Sender);
    void DataModuleDestroy(void* Sender);

    platform::db::Connection FConexao;

    // Datasets, in the module's order.
    platform::db::Query qryAux{"qryAux", &FConexao};
    platform::db::Query qryUserLogin{"qryUserLogin", &FConexao};
    platform::db::Query qClientes{"qClientes", &FConexao};
    platform::db::Query qCadCli{"qCadCli", &FConexao};
    platform::db::Query qCidade{"qCidade", &FConexao};
    platform::db::Query qConvenio{"qConvenio", &FConexao};
    platform::db::Query qLiberacoes{"qLiberacoes", &FConexao};
    platform::db::MemTable qContasSelec{"qContasSelec"};
    platform::db::Query qRevenda{"qRevenda", &FConexao};
    platform::db::MemTable qTempPagamento{"qTempPagamento"};
    platform::db::Query qPaga_Conv{"qPaga_Conv", &FConexao};
    platform::db::Query qryContas{"qryContas", &FConexao};
    platform::db::Query qRelReceber{"qRelReceber", &FConexao};
    platform::db::MemTable cdsReceberAtual{"cdsReceberAtual"};
    platform::db::MemTable cdsAntReceber{"cdsAntReceber"};
    platform::db::DataSource dsRecebimentoAtual{&cdsReceberAtual};
    platform::db::DataSource dsRecebimentoAnt{&cdsAntReceber};
    platform::db::Query qryCrediario{"qryCrediario", &FConexao};
    platform::db::DataSource dsCrediario{&qryCrediario};
    platform::db::Query qryRecebimentosAtual{"qryRecebimentosAtual", &FConexao};
    platform::db::Query qryRecebimentosAnt{"qryRecebimentosAnt", &FConexao};

    // Session fields, set to their defaults by DataModuleCreate.
    TDadosPix FPix;
    std::string Nome_Usuario;
    int32_t Cod_Usuario = 0;
    int32_t Cod_Revenda = 0;
    std::string Cnpj_Revenda;
    int32_t CodEmpresa = 1;
    int32_t Cod_Cid_Cli_Conv = 0;
    int32_t Cod_Cli_Conv = 0;
    std::string Cnpj_Cli_Conv;
    std::string Razao_Cli_Conv;
    std::string Nome_Cli_Conv;
    double pJurosGeral = 0;
    int32_t Qtd_Clientes = 0;
    platform::db::Money Total_Mensalidades;
    double comissao_Revenda = 0;
    uint16_t Dia_pg_Revenda = 0;
    bool xTrocarSenha = false;
    // The session's dashboard page; replaced as a whole by the dashboard builder.
    std::string html_main;
    std::string DM_Erro;

    // Sign-in and password.
    bool ValidarLogin(const std::string& Usuario, const std::string& Senha);
    // What ValidarLogin looks a typed user up by, as one text: "#" and the code for a code
    // (so "7", "+07" and " 007" are one), "=" and the name as the column compares it (blanks at
    // the end do not count) otherwise.
    static std::string ChaveDoUsuario(const std::string& Usuario);
    int CarregarRevenda(int cod);
    void GravarTrocaSenha(const std::string& nSenha);

    // Customer record, monthly fee and payment-batch code.
    int SelecionarCliente(int cod);
    bool CriarContaCli(int cod_cli, platform::db::DateTime data_base);
    int CodCabPag();

    // Receivables.
    void CarregarContas(bool porData, platform::db::DateTime dt_ini, platform::db::DateTime dt_fim,
                        int pCod_CLi, int pCod_Revenda, int iSituacao, int iTipoTitulo,
                        bool FiltrarLiberacao);
    platform::db::DateTime DataIniConta(int COD_CLI);
    void qryContasCalcFields(platform::db::Dataset& DataSet);
    void qRelReceberCalcFields(platform::db::Dataset& DataSet);

  private:
    void DeclararDatasets();
};

// The calling session's module, or nullptr when it has none (or no session is bound).
Tdm* dm();

// How CreateInstance and dm reach the per-session instance registry. The web layer
// plugs its registry in at start-up, before any session runs; until then each thread counts as one
// session holding at most one module (used by tests and tools).
struct TdmRegistry {
    std::function<Tdm*()> Find;
    std::function<void()> Create;
};
void SetTdmRegistry(TdmRegistry registry);
