// The registration tab's lookups: company registry by CNPJ and address by CEP. They fill
// the inputs and the city code; nothing reaches the customer row before "Salvar".
#include <chrono>
#include <exception>
#include <thread>

#include "data/consultas.h"
#include "data/fechar_ao_sair.h"
#include "data/helpers.h"
#include "data/leitura_json.h"
#include "data/lista_texto.h"
#include "data/tdm.h"
#include "platform/threads/blocking_call.h"
#include "screens/cadcliente/frm_cad_cliente.h"
#include "screens/cadcliente/gravar_cad_cliente.h"

namespace web = platform::web;

namespace {

// Shown when the lookup answered but the field checked first came back empty.
constexpr const char* kSemDados =
    "A consulta não retornou dados, tente novamente em alguns minutos...";

// Letters a to z in capitals; every other character (accented ones too) unchanged.
std::string MaiusculasAscii(std::string texto) {
    // Works byte by byte, so UTF-8 accented letters keep their case: "são paulo" becomes "SãO
    // PAULO".
    for (char& c : texto)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return texto;
}

// Prefix match: "CAMPINAS" also finds every name that starts with it. Leaves qryAux open on the
// result for the caller.
void BuscarCidadePorNome(platform::db::Query& aux, const std::string& municipio) {
    aux.Close();
    aux.SQL.Clear();
    aux.SQL.Add("select codigo, nome, uf from cidades where nome like :nome");
    aux.ParamByName("nome").SetAsString(municipio + "%");
    aux.Open();
}

}  // namespace

// Needs qryAux open with at least one row; both callers check RecordCount() first.
void TfrmCadCliente::SelecionarCidadeAux(const std::string& uf) {
    platform::db::Query& aux = dm()->qryAux;
    // Whether or not the state matches, the current row is taken (the first one otherwise).
    aux.Locate("UF", uf, {.case_insensitive = true, .partial_key = true});
    edtCidade.SetText(aux.FieldByName("nome").AsString());
    xcod_cidade = aux.FieldByName("codigo").AsInteger();
}

void TfrmCadCliente::btnBuscaCNPJClick() {
    const std::string cnpj = ExtrairNumeros(edCNPJ_CPF.Text());
    // Fewer than 14 digits, such as an 11-digit CPF, stops before any lookup.
    if (cnpj.size() < 14) {
        Toast("Essea consulta funciona apenas para CNPJ");
        return;
    }
    if (!ValidarCnpj(cnpj)) {
        Toast("CNPJ Inválido");
        return;
    }
    ListaTexto resposta;
    if (!ConsultarCnpj(cnpj, resposta)) return;
    const std::string json = TextoDaLista(resposta);

    edRazao.SetText(LerValorJson(json, "nome"));
    // An empty company name counts as no data: the other inputs are left untouched.
    if (edRazao.Text().empty()) {
        Mensagem(kSemDados, web::mtError, 400);
        return;
    }
    edNome.SetText(LerValorJson(json, "fantasia"));
    edEndereco.SetText(LerValorJson(json, "logradouro"));
    edNumero.SetText(LerValorJson(json, "numero"));
    edBairro.SetText(LerValorJson(json, "bairro"));
    const std::string municipio = LerValorJson(json, "municipio");
    const std::string uf = LerValorJson(json, "uf");
    edCep.SetText(LerValorJson(json, "cep"));
    edEmail1.SetText(LerValorJson(json, "email"));
    edFone1.SetText(LerValorJson(json, "telefone"));

    platform::db::Query& aux = dm()->qryAux;
    FecharAoSair fechar{aux};
    BuscarCidadePorNome(aux, municipio);
    // With no matching city, edtCidade and xcod_cidade keep their previous values.
    if (aux.RecordCount() > 0) SelecionarCidadeAux(uf);
}

void TfrmCadCliente::btnCEPClick() {
    const std::string cep = ExtrairNumeros(edCep.Text());
    if (cep.size() < 8) {
        Toast("Essea consulta funciona apenas para CEP");
        return;
    }
    ListaTexto resposta;
    if (!ConsultarCep(cep, resposta)) return;

    // This first read only tests whether the answer has data; the fields are then read again with
    // LerCampoResposta and put in capitals.
    edEndereco.SetText(LerValorJson(TextoDaLista(resposta), "logradouro"));
    if (edEndereco.Text().empty()) {
        Mensagem(kSemDados, web::mtError, 400);
        return;
    }
    edEndereco.SetText(MaiusculasAscii(LerCampoResposta(resposta, "logradouro")));
    edBairro.SetText(MaiusculasAscii(LerCampoResposta(resposta, "bairro")));
    const std::string localidade = MaiusculasAscii(LerCampoResposta(resposta, "localidade"));
    const std::string uf = MaiusculasAscii(LerCampoResposta(resposta, "uf"));
    const std::string ibge = MaiusculasAscii(LerCampoResposta(resposta, "ibge"));

    platform::db::Query& aux = dm()->qryAux;
    FecharAoSair fechar{aux};
    BuscarCidadePorNome(aux, localidade);
    try {
        if (aux.RecordCount() == 0) {
            aux.Close();
            aux.SQL.Clear();
            // A missing city is inserted, with its code from the gnt_cidades generator and its
            // values cut to 50, 2 and 7 characters.
            aux.SQL.Add("insert into CIDADES (CODIGO, NOME, UF, CODMUN_IBGE) ");
            aux.SQL.Add("values (GEN_ID(gnt_cidades,1), :NOME, :UF, :IBGE) ");
            aux.ParamByName("NOME").SetAsString(PrimeirosCaracteres(localidade, 50));
            aux.ParamByName("UF").SetAsString(PrimeirosCaracteres(uf, 2));
            aux.ParamByName("IBGE").SetAsString(PrimeirosCaracteres(ibge, 7));
            aux.ExecSQL();
            {
                // Inside a BlockingCall the pause counts as a blocking wait, so the worker pool
                // may start another thread in its place.
                platform::threads::BlockingCall pausing;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            BuscarCidadePorNome(aux, localidade);
        }
    } catch (const std::exception& e) {
        Mensagem(std::string("Erro ao cadastrar cidade  ") + e.what(), web::mtError, 400);
    }
    // Active() is checked because a failed insert can leave qryAux closed after the Close above.
    if (aux.Active() && aux.RecordCount() > 0) SelecionarCidadeAux(uf);
}
