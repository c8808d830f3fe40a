// Values of the payment API's requests taken from the session's data module.
#include "data/protocolo_pix.h"
#include "data/tdm.h"

// CodEmp is fixed at 1. Email and Celular stay empty, so Adicionar drops the EMAIL and CELULAR
// headers.
DadosGeraPix DadosGeraPixDaSessao(const Tdm& dm, platform::db::Money valor, int32_t codCab) {
    DadosGeraPix d;
    d.CodCli = dm.Cod_Cli_Conv;
    d.CodEmp = 1;
    d.Fantasia = dm.Nome_Cli_Conv;
    d.Razao = dm.Razao_Cli_Conv;
    d.CnpjCpf = dm.Cnpj_Cli_Conv;
    d.Valor = valor;
    d.CodCab = codCab;
    d.Usuario = dm.Nome_Usuario;
    return d;
}

// Only the reseller's code is read from the session. The charge's identifiers, the bill code and
// the date are passed through unchanged.
DadosConsultarPix DadosConsultarPixDaSessao(const Tdm& dm, const std::string& txId,
                                            const std::string& id, int32_t codCab,
                                            platform::db::DateTime data) {
    DadosConsultarPix d;
    d.TxId = txId;
    d.Id = id;
    d.Data = data;
    d.CodCab = codCab;
    d.CodRevenda = dm.Cod_Revenda;
    return d;
}
