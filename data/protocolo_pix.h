#pragma once
// The two requests of the payment API and the reading of their replies into TDadosPix.
//
// The PIX popup sends each request with its own client:
//
//   TdmAPI_Brisquen api;
//   api.ConfigurarConexao();          // errors here are not "Erro ao criar pagamento"
//   TDadosPix& pix = dm->FPix;
//   try {
//       DadosGeraPix dados = DadosGeraPixDaSessao(*dm, VALOR_PG, id_cab);
//       if (!EnviarGeraPix(api, dados, pix)) { /* empty reply: nothing stored */ }
//   } catch (const platform::http::HttpError& e) { /* "Erro ao criar pagamento\r\n" + e.what() */ }
//
// The request headers travel as 7-bit ASCII: a character outside ASCII (or a control
// character) is sent as "?", and a header with an empty value is not sent.
#include <cstdint>
#include <string>

#include "data/api_brisquen.h"
#include "data/dados_pix.h"
#include "platform/db/datetime.h"
#include "platform/db/money.h"

// Values of the "/GeraPix" request (create a charge).
struct DadosGeraPix {
    int32_t CodCli = 0;         // COD_CLI: Cod_Cli_Conv
    int32_t CodEmp = 1;         // COD_EMP
    std::string Fantasia;       // FANTASIA: Nome_Cli_Conv
    std::string Razao;          // RAZAO: Razao_Cli_Conv
    std::string CnpjCpf;        // CNPJ_CPF: Cnpj_Cli_Conv, as stored
    std::string Email;          // EMAIL: no value in this system
    std::string Celular;        // CELULAR: no value in this system
    platform::db::Money Valor;  // VALOR: amount to charge
    int32_t CodCab = 0;         // CUPOM, and CONTASR as "R" + code
    std::string Usuario;        // USUARIO: Nome_Usuario
};

// Values of the "/ConsultarPix" request (query a charge).
struct DadosConsultarPix {
    std::string TxId;             // TXID: "txId" of the charge reply
    std::string Id;               // AID: "id" of the charge reply
    platform::db::DateTime Data;  // DATAPIX: the date the query starts
    int32_t CodCab = 0;           // COD_CONTA as "R" + code
    int32_t CodRevenda = 0;       // CODCLI: Cod_Revenda
};

class Tdm;

// Request values from the session's fields: the reseller's own customer record and the
// signed-in user for the charge; the reseller's code for the query.
DadosGeraPix DadosGeraPixDaSessao(const Tdm& dm, platform::db::Money valor, int32_t codCab);
DadosConsultarPix DadosConsultarPixDaSessao(const Tdm& dm, const std::string& txId,
                                            const std::string& id, int32_t codCab,
                                            platform::db::DateTime data);

// Header value as sent: ASCII only, other characters as "?".
std::string TextoCabecalho(const std::string& valor);

// Clear the client's custom headers and add those of the request, in the protocol's order.
void DefinirCabecalhosGeraPix(TdmAPI_Brisquen& api, const DadosGeraPix& dados);
void DefinirCabecalhosConsultarPix(TdmAPI_Brisquen& api, const DadosConsultarPix& dados);

// Value of the first line "nome=..." (name without regard to case); empty when none.
std::string ValorDaLinha(const std::string& corpo, const std::string& nome);

// Charge reply: false for an empty body (pix untouched); otherwise pix is emptied with
// LimparVars and filled; Hora := hh:mm of `agora`.
bool LerRespostaGeraPix(const std::string& corpo, TDadosPix& pix,
                        platform::db::DateTime agora = platform::db::DateTime::Now());

enum class RespostaConsulta {
    Vazia,    // empty body: nothing stored
    ErroApi,  // "ER..." body: pix untouched, the message in `mensagem`
    Lida,     // pix emptied and filled; Pago set
};
RespostaConsulta LerRespostaConsultarPix(const std::string& corpo, TDadosPix& pix,
                                         std::string& mensagem);

// One request each: set the headers, GET the path, read the reply into pix.
// Errors of the request (platform::http::HttpError) pass to the caller.
bool EnviarGeraPix(TdmAPI_Brisquen& api, const DadosGeraPix& dados, TDadosPix& pix);
RespostaConsulta EnviarConsultarPix(TdmAPI_Brisquen& api, const DadosConsultarPix& dados,
                                    TDadosPix& pix, std::string& mensagem);
