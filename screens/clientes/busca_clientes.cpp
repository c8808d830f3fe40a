#include "screens/clientes/busca_clientes.h"

#include <charconv>

#include "data/helpers.h"
#include "data/texto_utf.h"
#include "platform/db/query.h"

namespace {

constexpr size_t kCaracteresCpf = 25, kCaracteresNome = 80;
// A search that no row can match: the list comes back empty, as for an unknown customer.
constexpr const char* kNenhumCliente = "and 1 = 0";

// The text as a 32-bit integer (VerificarInteiro accepts it), 0 when it does not convert.
int32_t ComoInteiro(const std::string& texto) {
    size_t inicio = texto.find_first_not_of(" \t");
    if (inicio == std::string::npos) return 0;
    if (texto[inicio] == '+') ++inicio;
    int32_t valor = 0;
    const char* fim = texto.data() + texto.size();
    auto [ptr, ec] = std::from_chars(texto.data() + inicio, fim, valor);
    return (ec == std::errc() && ptr == fim) ? valor : 0;
}

}  // namespace

void MontarBuscaClientes(platform::db::Query& qClientes, int cod_revenda, const std::string& busca,
                         int indiceSituacao, const std::string& situacao) {
    qClientes.Close();
    qClientes.SQL.Clear();
    qClientes.SQL.Add("select  * from vw_listaclientes where CODIGO > 1");
    qClientes.SQL.Add("and cod_convenio = :cod_revenda");
    qClientes.ParamByName("cod_revenda").SetAsInteger(cod_revenda);

    if (!busca.empty()) {
        if (VerificarInteiro(busca)) {
            qClientes.SQL.Add("and CODIGO = :busca  ");
            qClientes.ParamByName("busca").SetAsInteger(ComoInteiro(busca));
        } else if (const std::string digitos = ExtrairNumeros(busca); digitos.size() >= 11) {
            // CPF holds 25 characters: more digits than that are no customer's.
            if (digitos.size() > kCaracteresCpf) {
                qClientes.SQL.Add(kNenhumCliente);
            } else {
                qClientes.SQL.Add("and CPF = :busca");
                qClientes.ParamByName("busca").SetAsString(digitos);
            }
        } else if (const auto nome = TextoDaColuna(busca, kCaracteresNome); !nome) {
            // No name of 80 characters contains a longer text.
            qClientes.SQL.Add(kNenhumCliente);
        } else {
            qClientes.SQL.Add("and NOME CONTAINING  :busca  ");
            qClientes.ParamByName("busca").SetAsString(*nome);
        }
    }

    if (indiceSituacao > 0) {
        qClientes.SQL.Add("and coalesce(situacao,'CLIENTE NORMAL') = :situacao");
        qClientes.ParamByName("situacao").SetAsString(situacao);
    }
}
