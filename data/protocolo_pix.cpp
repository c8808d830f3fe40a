/*
 * Fills the custom headers of the two payment requests, sends each as a GET through the API
 * client, and reads the "name=value" reply lines into TDadosPix. Each header setter clears the
 * client's custom headers first, so nothing from the other request is carried over. Every value
 * passes through TextoCabecalho, and an empty one is dropped. The readers fetch each field with
 * ValorDaLinha, which splits the body again on every call.
 */
#include "data/protocolo_pix.h"

#include <algorithm>
#include <cctype>

#include "data/helpers.h"
#include "data/lista_texto.h"
#include "data/texto_utf.h"

using platform::db::DateTime;

namespace {

// Numbers turned into text with std::to_string are never empty, so COD_CLI, COD_EMP, CUPOM and
// CODCLI are sent even when their value is 0.
void Adicionar(TdmAPI_Brisquen& api, const char* nome, const std::string& valor) {
    if (valor.empty()) return;  // a header with an empty value is not sent
    api.IdhttpApi.AddCustomHeader(nome, TextoCabecalho(valor));
}

// Both requests name the bill this way: code 57 travels as "R57" in CONTASR and in COD_CONTA.
std::string Referencia(int32_t codCab) {
    return "R" + std::to_string(codCab);
}

// The size check comes first, so std::equal never reads past the end of b. The bytes reach tolower
// as unsigned char because a negative char value is not allowed there. Example: "TxId" matches
// "txid".
bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

std::string TextoCabecalho(const std::string& valor) {
    // After ParaAscii, each remaining byte below 0x20 and DEL (0x7F) is replaced one for one, e.g.
    // "a\tb" becomes "a?b".
    std::string texto = ParaAscii(valor, false);
    // Control characters would break the header line: they travel as "?" too.
    std::replace_if(
        texto.begin(), texto.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
    return texto;
}

// The bill code goes out twice: CUPOM carries it plain and CONTASR carries it prefixed, e.g. 57
// gives "57" and "R57".
void DefinirCabecalhosGeraPix(TdmAPI_Brisquen& api, const DadosGeraPix& d) {
    api.IdhttpApi.ClearCustomHeaders();
    Adicionar(api, "COD_CLI", std::to_string(d.CodCli));
    Adicionar(api, "COD_EMP", std::to_string(d.CodEmp));
    Adicionar(api, "FANTASIA", d.Fantasia);
    Adicionar(api, "RAZAO", d.Razao);
    Adicionar(api, "CNPJ_CPF", d.CnpjCpf);
    Adicionar(api, "EMAIL", d.Email);
    Adicionar(api, "CELULAR", d.Celular);
    Adicionar(api, "VALOR", FormatarNumeroGeral(d.Valor));
    Adicionar(api, "CUPOM", std::to_string(d.CodCab));
    Adicionar(api, "CONTASR", Referencia(d.CodCab));
    Adicionar(api, "USUARIO", d.Usuario);
}

// DATAPIX carries the date only, and CODCLI here holds the reseller's code, not a customer's.
void DefinirCabecalhosConsultarPix(TdmAPI_Brisquen& api, const DadosConsultarPix& d) {
    api.IdhttpApi.ClearCustomHeaders();
    Adicionar(api, "TXID", d.TxId);
    Adicionar(api, "AID", d.Id);
    Adicionar(api, "DATAPIX", d.Data.FormatDate());
    Adicionar(api, "COD_CONTA", Referencia(d.CodCab));
    Adicionar(api, "CODCLI", std::to_string(d.CodRevenda));
}

// The name is compared whole and the line is cut at its first '=', so "qrcode=abc==" yields
// "abc==" and the line "txid=9" never matches "id". A line without '=' is skipped, and for a
// repeated name the first line wins.
std::string ValorDaLinha(const std::string& corpo, const std::string& nome) {
    for (const std::string& linha : LinhasDoTexto(corpo)) {
        size_t igual = linha.find('=');
        if (igual != std::string::npos && EqualsNoCase(linha.substr(0, igual), nome)) {
            return linha.substr(igual + 1);
        }
    }
    return {};
}

bool LerRespostaGeraPix(const std::string& corpo, TDadosPix& pix, DateTime agora) {
    // An empty body returns before LimparVars, so the charge read before stays in pix. Any field
    // missing from the reply ends up empty.
    if (corpo.empty()) return false;
    pix.LimparVars();
    pix.QrCode = ValorDaLinha(corpo, "qrcode");
    pix.id = ValorDaLinha(corpo, "id");
    pix.txId = ValorDaLinha(corpo, "txId");
    pix.status = ValorDaLinha(corpo, "status");
    pix.retorno = ValorDaLinha(corpo, "retorno");
    pix.e2e = ValorDaLinha(corpo, "e2e");
    pix.Erro = ValorDaLinha(corpo, "erro");
    pix.Recebedor = ValorDaLinha(corpo, "recebedor");
    pix.Hora = agora.FormatDateTime().substr(11, 5);  // "dd/mm/yyyy hh:nn:ss" -> "hh:nn"
    return true;
}

RespostaConsulta LerRespostaConsultarPix(const std::string& corpo, TDadosPix& pix,
                                         std::string& mensagem) {
    mensagem.clear();
    if (corpo.empty()) return RespostaConsulta::Vazia;
    // This test comes before LimparVars, so an error reply leaves pix as it was. Any body starting
    // with these two letters counts as an error, e.g. "ERsaldo" gives the message "saldo". A
    // one-character body fails the comparison and is read normally.
    if (corpo.compare(0, 2, "ER") == 0) {
        mensagem = corpo.substr(2);
        return RespostaConsulta::ErroApi;
    }
    pix.LimparVars();
    pix.status = ValorDaLinha(corpo, "status");
    pix.retorno = ValorDaLinha(corpo, "retorno");
    pix.e2e = ValorDaLinha(corpo, "e2e");
    pix.Erro = ValorDaLinha(corpo, "erro");
    pix.Recebedor = ValorDaLinha(corpo, "recebedor");
    pix.Pagador = ValorDaLinha(corpo, "pagador");
    pix.Hora = ValorDaLinha(corpo, "hora");
    platform::db::Money valor;
    // A "valor" line that is missing or that LerMoedaBr cannot parse stores a default Money, not a
    // partial value.
    pix.valor = LerMoedaBr(ValorDaLinha(corpo, "valor"), valor) ? valor : platform::db::Money();
    // The status comparison is exact, unlike the name lookup: "confirmado" gives Pago 0, and so
    // does "CONFIRMADO" with erro "S".
    pix.Pago = (pix.Erro != "S" && pix.status == "CONFIRMADO") ? 1 : 0;
    return RespostaConsulta::Lida;
}

bool EnviarGeraPix(TdmAPI_Brisquen& api, const DadosGeraPix& dados, TDadosPix& pix) {
    // The headers stay set on the client after the call, until the next request clears them.
    DefinirCabecalhosGeraPix(api, dados);
    return LerRespostaGeraPix(api.EnviarGet("/GeraPix"), pix);
}

RespostaConsulta EnviarConsultarPix(TdmAPI_Brisquen& api, const DadosConsultarPix& dados,
                                    TDadosPix& pix, std::string& mensagem) {
    DefinirCabecalhosConsultarPix(api, dados);
    return LerRespostaConsultarPix(api.EnviarGet("/ConsultarPix"), pix, mensagem);
}
