// Receivables operations of Tdm: the search, its diagnostic text, the earliest overdue
// due date and the calculated fields of the receivables screen and report.
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include "data/calculo_contas.h"
#include "data/fechar_ao_sair.h"
#include "data/helpers.h"
#include "data/sql_contas.h"
#include "data/tdm.h"

using platform::db::Dataset;
using platform::db::DateTime;

namespace {

// Every session writes the same file: each writes a private temporary file and renames
// it over the target, so readers see one whole text and writers never fail each other.
void GravarTextoSql(const std::string& arquivo, const platform::db::SqlText& sql) {
    static std::atomic<uint64_t> contador{0};
    const std::string temporario =
        arquivo + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(contador.fetch_add(1));
    {
        std::ofstream out(temporario, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("Não foi possível criar o arquivo " + temporario);
        out << sql.Text();
        out.close();
        if (!out) {
            std::remove(temporario.c_str());
            throw std::runtime_error("Não foi possível gravar o arquivo " + temporario);
        }
    }
    std::error_code erro;
    std::filesystem::rename(temporario, arquivo, erro);
    if (erro) {
        std::remove(temporario.c_str());
        throw std::runtime_error("Não foi possível gravar o arquivo " + arquivo + ": " +
                                 erro.message());
    }
}

}  // namespace

void Tdm::CarregarContas(bool porData, DateTime dt_ini, DateTime dt_fim, int pCod_CLi,
                         int pCod_Revenda, int iSituacao, int iTipoTitulo, bool FiltrarLiberacao) {
    DM_Erro.clear();
    try {
        qryContas.Close();
        qryContas.SQL.Clear();
        const FiltroContas filtro{porData,   pCod_CLi,    pCod_Revenda,
                                  iSituacao, iTipoTitulo, FiltrarLiberacao};
        for (std::string& linha : LinhasCarregarContas(filtro)) qryContas.SQL.Add(std::move(linha));
        if (porData) {
            qryContas.ParamByName("dt_INI").SetAsDate(dt_ini);
            qryContas.ParamByName("DT_FIM").SetAsDate(dt_fim);
        }
        GravarTextoSql(ObterPastaApp("sql") + "qryContas.txt", qryContas.SQL);
        qryContas.Open();
    } catch (const std::exception& e) {
        qryContas.Close();
        DM_Erro = std::string("Erro ao carregar as contas\r\n") + e.what();
    }
}

DateTime Tdm::DataIniConta(int COD_CLI) {
    FecharAoSair fechar{qryAux};
    qryAux.Close();
    qryAux.SQL.Clear();
    for (std::string& linha : LinhasDataIniConta(COD_CLI)) qryAux.SQL.Add(std::move(linha));
    qryAux.ParamByName("COD_REVENDA").SetAsInteger(Cod_Revenda);
    qryAux.Open();
    return qryAux.Fields(0).AsDateTime();
}

void Tdm::qryContasCalcFields(Dataset& DataSet) {
    ContaAtualEntrada conta;
    conta.baixado = DataSet.FieldByName("BAIXADO").AsString();
    conta.vencimento = DataSet.FieldByName("CR_DATAVENC").AsDateTime();
    conta.valor = DataSet.FieldByName("CR_VALOR").AsCurrency();
    conta.abatimento = DataSet.FieldByName("CR_ABATIMENTO").AsCurrency();
    conta.jurosBanco = DataSet.FieldByName("JUROS").AsCurrency();
    conta.multaBanco = DataSet.FieldByName("MULTA").AsCurrency();
    conta.carenciaJuros = DataSet.FieldByName("CARENCIA_JUROS").AsInteger();

    const ContaAtualResultado r = CalcularValorAtual(conta, DateTime::Today(), pJurosGeral);
    DataSet.FieldByName("ValorAtual").SetAsCurrency(r.valorAtual);
    if (r.jurosCalculado)
        DataSet.FieldByName("JurosCalculado").SetAsCurrency(*r.jurosCalculado);
    else
        DataSet.FieldByName("JurosCalculado").Clear();
}

void Tdm::qRelReceberCalcFields(Dataset& DataSet) {
    try {
        ReceberRelEntrada conta;
        conta.vencimento = DataSet.FieldByName("CR_DATAVENC").AsDateTime();
        conta.valor = DataSet.FieldByName("CR_VALOR").AsCurrency();
        conta.abatimento = DataSet.FieldByName("CR_ABATIMENTO").AsCurrency();
        conta.vlrDesconto = DataSet.FieldByName("VLR_DESCONTO").AsCurrency();
        conta.vlrJuros = DataSet.FieldByName("VLR_JUROS").AsCurrency();
        conta.jurosBanco = DataSet.FieldByName("JUROS_BC").AsCurrency();
        conta.situacao = DataSet.FieldByName("SITUACAO").AsString();
        conta.carenciaJuros = DataSet.FieldByName("CARENCIA_JUROS").AsInteger();

        const ReceberRelResultado r = CalcularReceberRel(conta, DateTime::Today(), pJurosGeral);
        DataSet.FieldByName("CapitalPago").SetAsCurrency(r.capitalPago);
        DataSet.FieldByName("CapitalPendente").SetAsCurrency(r.capitalPendente);
        if (r.totJuros)
            DataSet.FieldByName("TotJuros").SetAsCurrency(*r.totJuros);
        else
            DataSet.FieldByName("TotJuros").Clear();
        DataSet.FieldByName("Total").SetAsCurrency(r.total);
    } catch (const std::exception& e) {
        DM_Erro = std::string("Erro em [ReceberCalc]\r\n") + e.what();
    }
}
