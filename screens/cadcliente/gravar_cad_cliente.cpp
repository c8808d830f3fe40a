/*
 * Turns the screen's inputs into clientes columns. GravarCamposCliente writes a DadosCadCliente
 * into the current row of a dataset that is already in insert or edit state. Text is cut to the
 * column sizes counted in UTF-16 units, while CPF, RG and CEP pass through ExtrairNumeros.
 * CarregarQtdCaixa and QtdCaixaParaGravar form a pair that lets an untouched cash-register
 * quantity be saved exactly as it was loaded.
 */
#include "screens/cadcliente/gravar_cad_cliente.h"

#include <cmath>
#include <string_view>

#include "data/helpers.h"
#include "data/texto_utf.h"
#include "platform/db/dataset.h"

// For example, with n = 3 the text "AÇÚCAR" keeps "AÇÚ". Text already within n units comes back
// unchanged.
std::string PrimeirosCaracteres(const std::string& texto, size_t n) {
    const std::u16string unidades = Utf8ParaUtf16(texto);
    if (unidades.size() <= n) return texto;
    return Utf16ParaUtf8(std::u16string_view(unidades).substr(0, n));
}

std::string QtdCaixaTexto(double valor) {
    // Whole values below 1e15 show without decimals, so 3.0 becomes "3". Any other value goes
    // through FormatarValor.
    if (std::isfinite(valor) && valor == std::floor(valor) && std::fabs(valor) < 1e15)
        return std::to_string(static_cast<int64_t>(valor));
    return FormatarValor(valor);
}

QtdCaixaCarregada CarregarQtdCaixa(double valor, bool novoCadastro) {
    // A new registration keeps no value, so its quantity is always parsed from the text on save.
    if (novoCadastro) return {.texto = FormatarValor(valor), .valor = std::nullopt};
    return {.texto = QtdCaixaTexto(valor), .valor = valor};
}

double QtdCaixaParaGravar(const std::string& texto, const QtdCaixaCarregada& carregada) {
    // Loaded 2.5 with its text unchanged saves 2.5. A typed "4" saves 4. Text VerificarInteiro
    // rejects saves 1.
    if (carregada.valor && texto == carregada.texto) return *carregada.valor;
    if (!VerificarInteiro(texto)) return 1;
    size_t i = texto.find_first_not_of(" \t");
    return static_cast<double>(std::stoll(texto.substr(i)));
}

void GravarCamposCliente(platform::db::Dataset& q, const DadosCadCliente& d) {
    q.FieldByName("CPF").SetAsString(ExtrairNumeros(d.cpf_cnpj));
    q.FieldByName("RG").SetAsString(ExtrairNumeros(d.rg).substr(0, 25));
    q.FieldByName("NOME").SetAsString(PrimeirosCaracteres(d.nome, 80));
    q.FieldByName("RAZAO_AUX").SetAsString(PrimeirosCaracteres(d.razao, 80));
    q.FieldByName("ENDERECO").SetAsString(PrimeirosCaracteres(d.endereco, 50));
    q.FieldByName("NUMCASA").SetAsString(PrimeirosCaracteres(d.numero, 10));
    q.FieldByName("BAIRRO").SetAsString(PrimeirosCaracteres(d.bairro, 50));
    q.FieldByName("CEP").SetAsString(ExtrairNumeros(d.cep).substr(0, 11));
    q.FieldByName("EMAIL1").SetAsString(PrimeirosCaracteres(d.email1, 150));
    q.FieldByName("EMAIL2").SetAsString(PrimeirosCaracteres(d.email2, 150));
    q.FieldByName("TELEFONE").SetAsString(PrimeirosCaracteres(d.telefone, 100));
    q.FieldByName("CELULAR").SetAsString(PrimeirosCaracteres(d.celular, 15));
    q.FieldByName("CONTR_VALOR").SetAsCurrency(d.mensalidade);
    q.FieldByName("VLR_LICENCA").SetAsCurrency(d.implantacao);
    q.FieldByName("DATA_LICENCA").SetAsDateTime(d.data_ativa);
    q.FieldByName("TEF_ATIVO").SetAsInteger(ConverterBoolInteiro(d.tef_ativo));
    q.FieldByName("QTD_CX_TEF").SetAsFloat(d.qtd_caixa);
    q.FieldByName("VLR_TEF").SetAsFloat(d.valor_tef.ToDouble());
    q.FieldByName("DT_ATIVA_TEF").SetAsDateTime(d.data_tef);
    q.FieldByName("SITUACAO").SetAsString(d.situacao);
    q.FieldByName("COD_CIDADE").SetAsInteger(d.cod_cidade);
    // Without a convention, COD_CONVENIO keeps the value the row already has.
    if (d.cod_convenio) q.FieldByName("COD_CONVENIO").SetAsInteger(*d.cod_convenio);
}
