#pragma once
// What the registration screen writes into the customer row: the inputs as typed, cut to
// their columns, tax number, identity and postal code as digits only.
#include <optional>
#include <string>

#include "platform/db/datetime.h"
#include "platform/db/money.h"

namespace platform::db {
class Dataset;
}

// The registration tab's inputs at the moment of the save.
struct DadosCadCliente {
    std::string cpf_cnpj, rg, nome, razao, endereco, numero, bairro, cep;
    std::string email1, email2, telefone, celular;
    platform::db::Money mensalidade, implantacao, valor_tef;
    platform::db::DateTime data_ativa, data_tef;
    bool tef_ativo = false;
    double qtd_caixa = 1;  // see QtdCaixaParaGravar
    std::string situacao;  // the selected item's text, empty when none
    int cod_cidade = 0;
    std::optional<int> cod_convenio;  // only when the reseller list shows a reseller
};

// The first n characters (not bytes) of a UTF-8 text.
std::string PrimeirosCaracteres(const std::string& texto, size_t n);

// The number of cash registers as the edit shows it: a whole number without decimals,
// otherwise two decimals ("2,50").
std::string QtdCaixaTexto(double valor);

// The number of cash registers as the load put it into the edit.
struct QtdCaixaCarregada {
    std::string texto;
    std::optional<double> valor;  // the stored value an untouched edit keeps; none when new
};
// A loaded customer's number shows as QtdCaixaTexto and is kept while untouched. A new
// customer has nothing stored to keep: its 0 shows in the value format ("0,00"), which is
// not a whole number, so an untouched new customer is stored with 1.
QtdCaixaCarregada CarregarQtdCaixa(double valor, bool novoCadastro);
// The number to store: the kept value when the text is still the one shown on load, else
// the text as a whole number, 1 when it is empty or not a whole number.
double QtdCaixaParaGravar(const std::string& texto, const QtdCaixaCarregada& carregada);

// Assigns the columns of the customer row in insert or edit state, in the screen's order.
void GravarCamposCliente(platform::db::Dataset& qCadCli, const DadosCadCliente& dados);
