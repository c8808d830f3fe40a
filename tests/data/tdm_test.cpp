/*
 * These tests check the Tdm data module on its own: the fields of a new session, the persistent
 * fields declared on each dataset, the PIX state reset, and the per-thread module given by dm().
 * Against a test database, they check that a second failure replaces DM_Erro rather than adding to
 * it. They also check that each stored query opens once its parameters are set, that a statement
 * lacking a persistent column does not open, and that qPaga_Conv can append a row to an empty
 * result.
 */
#include "data/tdm.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/data/banco_teste.h"

using platform::db::DateTime;
using platform::db::Money;

namespace {

// A new module points at company 1, has every other session value zeroed or empty, is not
// connected, and has no open datasets.
TEST(Tdm, ValoresIniciaisDeUmaSessaoNova) {
    Tdm m;
    EXPECT_EQ(m.CodEmpresa, 1);
    EXPECT_EQ(m.Cod_Usuario, 0);
    EXPECT_EQ(m.Cod_Revenda, 0);
    EXPECT_EQ(m.Cod_Cli_Conv, 0);
    EXPECT_EQ(m.Dia_pg_Revenda, 0);
    EXPECT_EQ(m.comissao_Revenda, 0);
    EXPECT_EQ(m.pJurosGeral, 0);
    EXPECT_FALSE(m.xTrocarSenha);
    EXPECT_EQ(m.Total_Mensalidades, Money());
    EXPECT_TRUE(m.html_main.empty());
    EXPECT_TRUE(m.DM_Erro.empty());
    EXPECT_TRUE(m.FPix.id.empty());
    EXPECT_FALSE(m.FConexao.Connected());
    for (platform::db::Dataset* d : {static_cast<platform::db::Dataset*>(&m.qryContas),
                                     static_cast<platform::db::Dataset*>(&m.qContasSelec)})
        EXPECT_FALSE(d->Active());
}

TEST(Tdm, CamposPersistentesDeclarados) {
    Tdm m;
    struct Caso {
        platform::db::Dataset& dataset;
        size_t campos;
    };
    // The counts are the persistent fields declared on each dataset, independent of any statement.
    const Caso casos[] = {
        {m.qClientes, 25},         {m.qCadCli, 171},      {m.qCidade, 4},
        {m.qConvenio, 37},         {m.qLiberacoes, 5},    {m.qContasSelec, 8},
        {m.qRevenda, 37},          {m.qTempPagamento, 9}, {m.qPaga_Conv, 9},
        {m.qryContas, 37},         {m.qRelReceber, 84},   {m.cdsReceberAtual, 4},
        {m.cdsAntReceber, 4},      {m.qryCrediario, 4},   {m.qryRecebimentosAtual, 4},
        {m.qryRecebimentosAnt, 4},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.dataset.Name());
        EXPECT_EQ(c.dataset.FieldCount(), c.campos);
    }
    EXPECT_TRUE(m.qryContas.FieldByName("ValorAtual").IsCalculated());
    // ValorAtual is calculated and displayed with thousands separators and two decimals.
    EXPECT_EQ(m.qryContas.FieldByName("ValorAtual").Def().display_format, "#,##0.00");
    EXPECT_TRUE(m.qRelReceber.FieldByName("TotJuros").IsCalculated());
    // The report's CIDADE field is bound to the origin column NOME, which the statement selects
    // from cidades as cidade.
    EXPECT_EQ(m.qRelReceber.FieldByName("CIDADE").Def().origin, "NOME");
    EXPECT_EQ(m.dsCrediario.DataSet, &m.qryCrediario);
}

// LimparVars resets the payment's QR code, status, value and paid flag, but keeps the id so the
// same charge can be looked up again.
TEST(Tdm, LimparVarsMantemOId) {
    Tdm m;
    m.FPix.id = "abc-123";
    m.FPix.QrCode = "000201";
    m.FPix.status = "CONFIRMADO";
    m.FPix.valor = Money::FromDouble(10.5);
    m.FPix.Pago = 1;
    m.FPix.LimparVars();
    EXPECT_EQ(m.FPix.id, "abc-123");
    EXPECT_EQ(m.FPix.QrCode, "");
    EXPECT_EQ(m.FPix.status, "");
    EXPECT_EQ(m.FPix.valor, Money());
    EXPECT_EQ(m.FPix.Pago, 0);
}

// dm() gives one module per thread: it is null until CreateInstance runs, a repeated
// CreateInstance keeps the first module, and another thread starts with a fresh module of its own.
TEST(Tdm, DmSemModuloENuloEDepoisSempreOMesmo) {
    std::thread sessao([] {
        EXPECT_EQ(dm(), nullptr);
        Tdm::CreateInstance();
        Tdm* primeiro = dm();
        ASSERT_NE(primeiro, nullptr);
        Tdm::CreateInstance();  // a session never gets a second module
        EXPECT_EQ(dm(), primeiro);
        primeiro->Cod_Revenda = 6;
    });
    sessao.join();
    std::thread outra([] {
        EXPECT_EQ(dm(), nullptr);
        Tdm::CreateInstance();
        // Reseller 6 set on the first thread's module is not seen here.
        EXPECT_EQ(dm()->Cod_Revenda, 0);
    });
    outra.join();
}

// With pag_conv gone, CodCabPag returns 0, and two failures leave the phrase only once in DM_Erro.
TEST(Tdm, DmErroGuardaUmaSoFraseDepoisDeDuasFalhas) {
    BancoTeste banco;
    auto m = banco.NovoModulo();
    banco.Executar("drop table pag_conv");
    EXPECT_EQ(m->CodCabPag(), 0);
    EXPECT_EQ(m->CodCabPag(), 0);
    const std::string frase = "Erro ao gerar o CodCabPag ";
    EXPECT_EQ(m->DM_Erro.rfind(frase, 0), 0u) << m->DM_Erro;
    EXPECT_EQ(m->DM_Erro.find(frase, 1), std::string::npos) << m->DM_Erro;
    // Besides the phrase, the text carries the database's detail.
    EXPECT_GT(m->DM_Erro.size(), frase.size());

    banco.Executar("drop table usuario");
    m->GravarTrocaSenha("nova");  // a later failure replaces the text
    EXPECT_EQ(m->DM_Erro.rfind("Erro em [GravarTrocaSenha]\r\n", 0), 0u) << m->DM_Erro;
    EXPECT_EQ(m->DM_Erro.find("CodCabPag"), std::string::npos);
}

TEST(Tdm, ConsultasGuardadasAbremComTodosOsCampos) {
    BancoTeste banco;
    auto m = banco.NovoModulo();
    const DateTime ini = DateTime::EncodeDate(2025, 1, 1), fim = DateTime::EncodeDate(2025, 12, 31);
    struct Caso {
        platform::db::Query& query;
        std::vector<std::string> inteiros, datas;
    };
    const Caso casos[] = {
        {m->qClientes, {"cod_revenda"}, {}},
        {m->qCadCli, {"cod"}, {}},
        {m->qCidade, {"cod"}, {}},
        {m->qConvenio, {"cod"}, {}},
        {m->qLiberacoes, {"cod_revenda"}, {"dt_ini", "dt_fim"}},
        {m->qRevenda, {"cod"}, {}},
        {m->qPaga_Conv, {}, {}},
        {m->qryCrediario, {"filial", "cod_revenda"}, {"dt_ini", "dt_fim"}},
        {m->qryRecebimentosAtual, {"filial", "cod_revenda"}, {"dt_ini", "dt_fim"}},
        {m->qryRecebimentosAnt, {"filial", "cod_revenda"}, {"dt_ini", "dt_fim"}},
    };
    // Each query gets 1 for its integer parameters and the 2025 year as its date range before
    // opening.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.query.Name());
        for (const auto& p : c.inteiros) c.query.ParamByName(p).SetAsInteger(1);
        for (const auto& p : c.datas) c.query.ParamByName(p).SetAsDate(p == "dt_ini" ? ini : fim);
        EXPECT_NO_THROW(c.query.Open());
        EXPECT_TRUE(c.query.Active());
    }
    // The dashboard's credit summary always returns its one row.
    EXPECT_EQ(m->qryCrediario.FieldByName("LABEL").AsString(), "Comparativo");

    // A statement without one of the persistent columns does not open.
    for (platform::db::Query* q : {&m->qryContas, &m->qRelReceber}) {
        // With a statement of only two columns, the persistent fields cannot be bound, so Open
        // throws and the query stays closed.
        q->SQL.Clear();
        q->SQL.Add("select cr_codigo, cr_valor from contasr");
        EXPECT_ANY_THROW(q->Open());
        EXPECT_FALSE(q->Active());
    }
}

TEST(Tdm, PagConvAbreVazioEAcrescentaUmaLinha) {
    BancoTeste banco;
    auto m = banco.NovoModulo();
    m->qPaga_Conv.SQL.Clear();
    // "where 1=2" returns no rows but gives the dataset the table's columns, so a row can be
    // appended without reading existing ones.
    m->qPaga_Conv.SQL.Add("select * from pag_conv  where 1=2");
    m->qPaga_Conv.Open();
    EXPECT_TRUE(m->qPaga_Conv.IsEmpty());
    m->qPaga_Conv.Append();
    m->qPaga_Conv.FieldByName("COD_ID").SetAsInteger(0);
    m->qPaga_Conv.FieldByName("COD_CAB").SetAsInteger(5);
    m->qPaga_Conv.FieldByName("COD_CONTA").SetAsInteger(77);
    m->qPaga_Conv.FieldByName("DATA").SetAsDateTime(DateTime::EncodeDate(2025, 6, 1));
    m->qPaga_Conv.Post();
    // Reads the table back through qryAux to confirm that Post wrote the row with the values set.
    m->qryAux.SQL.Clear();
    m->qryAux.SQL.Add("select count(*), max(cod_cab), max(\"DATA\") from pag_conv");
    m->qryAux.Open();
    EXPECT_EQ(m->qryAux.Fields(0).AsInteger(), 1);
    EXPECT_EQ(m->qryAux.Fields(1).AsInteger(), 5);
    EXPECT_EQ(m->qryAux.Fields(2).AsDateTime(), DateTime::EncodeDate(2025, 6, 1));
}

}  // namespace
