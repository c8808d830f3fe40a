// The receivables statements that the portal runs give exactly the rows, columns and order
// of their first, straightforward form (kept below as the reference), for every option
// combination, on a demo database with added edge cases (month ends, leap days, releases
// without dates or serial, bills without a due date or without a customer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "data/sql_contas.h"
#include "db/demo_database.h"
#include "platform/db/connection.h"
#include "platform/db/params.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::db::Binding;
using platform::db::Connection;
using platform::db::DateTime;
using platform::db::FieldType;
using platform::db::Result;
using platform::db::Value;

// ---- the reference statements ----

std::vector<std::string> ReferenciaCarregarContas(const FiltroContas& f) {
    // The statement is built as lines: the base select with its left joins, one AND line for each
    // active filter, an optional EXISTS on releases, and the ORDER BY last. Reseller, customer and
    // type codes are written into the text, and only when above 0; the period is bound through
    // :dt_INI and :DT_FIM.
    std::vector<std::string> l = {
        "  select  R.cr_codigo,  r.cr_abatimento, r.cr_datapgto , coalesce(r.baixado,'N') AS "
        "baixado, R.cr_cli, R.cr_datavenc, R.cr_dataemis, R.cr_valor, "
        "coalesce(R.cr_abatimento,0),",
        "   R.nossonumero, R.cr_parcela, R.data_boleto, coalesce(T.descricao,'BOLETO') AS "
        "TIPO_TITULO,",
        "   r.situacao_remessa,  B.juros, B.multa,  J.carencia_juros, r.cr_cupom , C.cpf, C.nome, "
        "current_date, R.conta,",
        "   R.agencia, R.banco , R.lodrane_banco, B.codcedente, B.codbanco , B.ua_posto, "
        "b.chave_token, b.token_master,",
        "   b.hora_venc_chave, b.data_venc_chave, r.GERA_REMESSA, J.pg_pix_on ,b.PIX_EXPIRA   FROM "
        "CONTASR R",
        "   LEFT JOIN CLIENTES C ON (C.codigo = R.cr_cli)",
        "   LEFT JOIN CLIENTEJURIDICO J on (j.codigo = c.cod_convenio)",
        "   LEFT JOIN TIPO_TITULO T ON (T.cod_tipo_titulo = R.cod_tipo_titulo)",
        "   LEFT JOIN BANCO B  ON (B.conta= R.conta AND B.codcedente = R.cedente)",
        "   WHERE R.cr_codigo > 0",
    };
    if (f.porData) l.push_back("AND r.cr_datavenc  >= :dt_INI AND r.cr_datavenc <= :DT_FIM");
    if (f.pCod_Revenda > 0) l.push_back("AND c.cod_convenio  = " + std::to_string(f.pCod_Revenda));
    if (f.pCod_CLi > 0) l.push_back("AND C.codigo  = " + std::to_string(f.pCod_CLi));
    if (f.iTipoTitulo > 0) l.push_back("AND r.cod_tipo_titulo =" + std::to_string(f.iTipoTitulo));
    // coalesce counts a null mark as 'N', so situation 1 takes pending and null marks and
    // situation 2 takes 'S'. An empty mark matches neither, and other situation values add no
    // condition.
    if (f.iSituacao == 1) l.push_back("AND  coalesce(r.baixado,'N')  = 'N'");
    if (f.iSituacao == 2) l.push_back("AND  coalesce(r.baixado,'N')  = 'S'");
    // A bill is kept when its customer has a release whose release date or expiry date is in the
    // bill's due month and year, with a serial other than 'SEM CHAVE GERADA'. A null serial passes
    // through coalesce. AND binds tighter than OR, so the unbracketed conditions group like the
    // bracketed ones in ReferenciaDataIniConta.
    if (f.FiltrarLiberacao) {
        l.insert(l.end(),
                 {
                     "   AND EXISTS (",
                     "   SELECT 1",
                     "   FROM LIBERACOES_LANC L",
                     "   WHERE",
                     "       L.COD_CLI = R.cr_cli  and coalesce(L.serial,'') <> 'SEM CHAVE GERADA'",
                     "       AND (",
                     "           EXTRACT(YEAR FROM L.DATA_LIBERACAO) = EXTRACT(YEAR FROM "
                     "R.cr_datavenc)",
                     "           AND EXTRACT(MONTH FROM L.DATA_LIBERACAO) = EXTRACT(MONTH FROM "
                     "R.cr_datavenc)",
                     "           OR",
                     "           EXTRACT(YEAR FROM L.DATA_VENCIMENTO) = EXTRACT(YEAR FROM "
                     "R.cr_datavenc)",
                     "           AND EXTRACT(MONTH FROM L.DATA_VENCIMENTO) = EXTRACT(MONTH FROM "
                     "R.cr_datavenc)",
                     "       )",
                     ")",
                 });
    }
    // Rows with equal due date and name have no set order, which Normalizado compensates for.
    l.push_back("   ORDER BY  R.cr_datavenc, C.nome");
    return l;
}

// Gives the earliest due date of pending bills due up to current_date that have a release in their
// due month. The reseller is bound through :COD_REVENDA, customers marked INATIVO are excluded (a
// null situation is kept), and the customer filter is added only when COD_CLI is above 0.
std::vector<std::string> ReferenciaDataIniConta(int COD_CLI) {
    std::vector<std::string> l = {
        "  ",
        "  SELECT",
        "      MIN(R.cr_datavenc) AS primeira_data_venc",
        "  FROM",
        "      CONTASR R",
        "  LEFT JOIN",
        "      CLIENTES C ON (C.codigo = R.cr_cli)",
        "  LEFT JOIN",
        "      CLIENTEJURIDICO J ON (J.codigo = C.cod_convenio)",
        "  LEFT JOIN",
        "      TIPO_TITULO T ON (T.cod_tipo_titulo = R.cod_tipo_titulo)",
        "  LEFT JOIN",
        "      BANCO B ON (B.conta = R.conta AND B.codcedente = R.cedente)",
        "  WHERE",
        "      R.cr_codigo > 0",
        "      AND R.cr_datavenc <= current_date",
        "      AND coalesce(R.baixado,'N') = 'N'",
        "      AND EXISTS (",
        "          SELECT 1",
        "          FROM LIBERACOES_LANC L",
        "          WHERE",
        "          L.COD_CLI = R.cr_cli  and coalesce(L.serial,'') <> 'SEM CHAVE GERADA'",
        "              AND (",
        "                  (EXTRACT(YEAR FROM L.DATA_LIBERACAO) = EXTRACT(YEAR FROM R.cr_datavenc)",
        "                   AND EXTRACT(MONTH FROM L.DATA_LIBERACAO) = EXTRACT(MONTH FROM "
        "R.cr_datavenc))",
        "                  OR",
        "                  (EXTRACT(YEAR FROM L.DATA_VENCIMENTO) = EXTRACT(YEAR FROM "
        "R.cr_datavenc)",
        "                   AND EXTRACT(MONTH FROM L.DATA_VENCIMENTO) = EXTRACT(MONTH FROM "
        "R.cr_datavenc))",
        "              )",
        "      )",
        "     and c.cod_convenio = :COD_REVENDA and coalesce(c.situacao,'') <> 'INATIVO'",
    };
    if (COD_CLI > 0) l.push_back(" and  C.codigo = " + std::to_string(COD_CLI));
    return l;
}

// ---- comparison ----

std::string Texto(const Value& v) {
    // Each kind of value gets its own prefix, so 1 as an integer ("i1") never equals "1" as text
    // ("s1"). Doubles use 17 significant digits, which tell any two distinct doubles apart, money
    // uses its units, and dates use days with nine decimals.
    struct Visitor {
        std::string operator()(std::monostate) const { return "<null>"; }
        std::string operator()(int64_t i) const { return "i" + std::to_string(i); }
        std::string operator()(double d) const {
            char buf[40];
            std::snprintf(buf, sizeof buf, "f%.17g", d);
            return buf;
        }
        std::string operator()(platform::db::Money m) const {
            return "m" + std::to_string(m.Units());
        }
        std::string operator()(DateTime d) const {
            char buf[40];
            std::snprintf(buf, sizeof buf, "d%.9f", d.Days());
            return buf;
        }
        std::string operator()(const std::string& s) const { return "s" + s; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
    };
    return std::visit(Visitor{}, v);
}

using Linha = std::vector<std::string>;

// The rows as texts. Rows with the same due date and customer name may come in any
// order (the statement orders by nothing else), so each run of such rows is sorted.
std::vector<Linha> Normalizado(const Result& r) {
    // columns.size() marks a column as not found. If either key column is missing, the rows are
    // compared in the order they arrived.
    size_t venc = r.columns.size(), nome = r.columns.size();
    for (size_t i = 0; i < r.columns.size(); ++i) {
        if (r.columns[i].name == "CR_DATAVENC") venc = i;
        if (r.columns[i].name == "NOME") nome = i;
    }
    std::vector<Linha> linhas;
    for (const auto& row : r.rows) {
        Linha l;
        for (const Value& v : row) l.push_back(Texto(v));
        linhas.push_back(std::move(l));
    }
    if (venc == r.columns.size() || nome == r.columns.size()) return linhas;
    auto mesmaChave = [&](const Linha& a, const Linha& b) {
        return a[venc] == b[venc] && a[nome] == b[nome];
    };
    // Each run of adjacent rows with the same due date and name is sorted as text. For keys A, A,
    // B the range [0, 2) is sorted, then [2, 3). Only adjacent rows are grouped, which is enough
    // because ORDER BY already puts equal keys together.
    for (size_t i = 0; i < linhas.size();) {
        size_t j = i + 1;
        while (j < linhas.size() && mesmaChave(linhas[i], linhas[j])) ++j;
        std::sort(linhas.begin() + static_cast<long>(i), linhas.begin() + static_cast<long>(j));
        i = j;
    }
    return linhas;
}

// Every line ends with CR/LF, including the last, so the statement's lines stay apart when joined.
std::string Juntar(const std::vector<std::string>& linhas) {
    std::string t;
    for (const auto& l : linhas) t += l + "\r\n";
    return t;
}

// ---- the database ----

const DateTime kPeriodoIni = DateTime::EncodeDate(2024, 12, 1);
// Rodar binds this period, together with kPeriodoIni, to :dt_INI and :DT_FIM.
const DateTime kPeriodoFim = DateTime::EncodeDate(2025, 3, 31);

class Equivalencia : public ::testing::Test {
  protected:
    // One database serves the whole suite: 300 demo customers with a fixed "today", plus the edge
    // cases. The objects are created with new and freed in TearDownTestSuite.
    static void SetUpTestSuite() {
        dir_ = new test_support::TempDir();
        demo::CreateOptions o;
        o.database = dir_->File("demo.fdb");
        o.schema_file = PORTAL_SCHEMA_FILE;
        o.data.customers = 300;
        o.data.today = DateTime::EncodeDate(2025, 6, 18);
        demo::CreateDemoDatabase(o);
        db_ = new Connection();
        db_->Params.Add("Database", o.database);
        db_->Params.Add("User_Name", "SYSDBA");
        db_->Open();
        CasosDeBorda(*db_);
    }
    static void TearDownTestSuite() {
        delete db_;
        delete dir_;
    }

    // Each helper pairs a value with a type hint. Nulo is a null typed as a date, and TextoOuNulo
    // turns a null pointer into a null string value.
    static Binding Data(int a, int m, int d) {
        return {Value(DateTime::EncodeDate(a, m, d)), FieldType::Date};
    }
    static Binding Nulo() { return {Value(), FieldType::Date}; }
    static Binding Inteiro(int64_t v) { return {Value(v), FieldType::Integer}; }
    static Binding TextoOuNulo(const char* v) {
        return {v ? Value(std::string(v)) : Value(), FieldType::String};
    }

    // Customers 900001.. of reseller 6 (situation empty), each with one bill (code 990000 +
    // the customer's number) and one release, at the edges of months and years; a bill
    // without a due date; a customer without a reseller; a bill without a customer; a bill
    // with a negative code.
    static void CasosDeBorda(Connection& db) {
        // Case n gets customer 900000 + n, bill 990000 + n and one release, so case 3 is customer
        // 900003 with bill 990003. revenda is pasted into the SQL text, so "null" gives the
        // customer no reseller. Every bill is of type 3, the type the filter loops use.
        int n = 0;
        auto caso = [&](Binding venc, const char* baixado, Binding lib, Binding libVenc,
                        const char* serial, const char* revenda = "6") {
            ++n;
            db.Execute("insert into clientes (codigo, nome, cpf, cod_convenio) values (?, ?, ?, " +
                           std::string(revenda) + ")",
                       {Inteiro(900000 + n), TextoOuNulo(("BORDA " + std::to_string(n)).c_str()),
                        TextoOuNulo(std::to_string(n).c_str())});
            db.Execute(
                "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, cr_abatimento, "
                "baixado, cod_tipo_titulo, conta, cedente, cr_marcado) "
                "values (?, ?, ?, 100, 0, ?, 3, '999', '999', 'N')",
                {Inteiro(990000 + n), Inteiro(900000 + n), venc, TextoOuNulo(baixado)});
            db.Execute(
                "insert into liberacoes_lanc (codigo, cod_cli, data_liberacao, data_vencimento, "
                "serial) values (0, ?, ?, ?, ?)",
                {Inteiro(900000 + n), lib, libVenc, TextoOuNulo(serial)});
        };
        // 1: due on the last day of the year, released on its first day: kept.
        caso(Data(2024, 12, 31), "N", Data(2024, 12, 1), Data(2025, 1, 1), nullptr);
        // 2: due 28/02 (not a leap year), released 02/03, inside first day + 30: not kept.
        caso(Data(2025, 2, 28), nullptr, Data(2025, 3, 2), Nulo(), "ABC");
        // 3: due in a leap February, only an expiry on the 29th, empty serial: kept.
        caso(Data(2024, 2, 29), "S", Nulo(), Data(2024, 2, 29), "");
        // 4: due in January 2025, released and expiring in January 2024: not kept.
        caso(Data(2025, 1, 31), "N", Data(2024, 1, 31), Data(2024, 1, 31), "XYZ");
        // 5: due 01/03, released and expiring the day before: not kept.
        caso(Data(2025, 3, 1), "N", Data(2025, 2, 28), Data(2025, 2, 28), "K");
        // 6: no due date: not kept.
        caso(Nulo(), "N", Data(2025, 1, 10), Data(2025, 1, 10), "");
        // 7: expiring in the due month but without a key: not kept.
        caso(Data(2025, 1, 10), "N", Data(2024, 12, 10), Data(2025, 1, 9), "SEM CHAVE GERADA");
        // 8: an empty paid mark (neither settled nor pending), released in the due month: kept.
        caso(Data(2025, 1, 20), "", Data(2025, 1, 5), Data(2025, 2, 5), "");
        // 9: a customer without a reseller.
        caso(Data(2025, 1, 10), "N", Data(2025, 1, 10), Data(2025, 2, 10), "", "null");
        // A bill whose customer does not exist, with a release.
        db.Execute(
            "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, cr_marcado) "
            "values (990100, 123456789, '2025-01-10', 5, 'N')");
        // The release for the customer that does not exist, so that only the missing customer can
        // keep that bill out.
        db.Execute(
            "insert into liberacoes_lanc (codigo, cod_cli, data_liberacao, data_vencimento) "
            "values (0, 123456789, '2025-01-10', '2025-01-10')");
        // A bill with a code below 1 is never listed.
        db.Execute(
            "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, cr_marcado) "
            "values (-1, 900001, '2025-01-10', 5, 'N')");
    }

    // Runs a statement given as lines, binding the parameters by name.
    static Result Rodar(const std::vector<std::string>& linhas, int revenda = 0) {
        // Parameters are bound by name, ignoring case: the two period dates and the reseller. Any
        // other name fails the test, though the statement still runs.
        const auto parsed = platform::db::ParseSqlParams(Juntar(linhas));
        std::vector<Binding> p(parsed.names.size());
        for (size_t i = 0; i < parsed.names.size(); ++i) {
            const std::string& nome = parsed.names[i];
            if (platform::db::EqualsNoCase(nome, "dt_INI")) {
                p[i].value = kPeriodoIni;
                p[i].hint = FieldType::Date;
            } else if (platform::db::EqualsNoCase(nome, "DT_FIM")) {
                p[i].value = kPeriodoFim;
                p[i].hint = FieldType::Date;
            } else if (platform::db::EqualsNoCase(nome, "COD_REVENDA")) {
                p[i].value = int64_t{revenda};
                p[i].hint = FieldType::Integer;
            } else {
                ADD_FAILURE() << "unexpected parameter " << nome;
            }
        }
        return db_->Execute(parsed.text, p);
    }

    static test_support::TempDir* dir_;
    static Connection* db_;
};
// Both are set in SetUpTestSuite and deleted in TearDownTestSuite.
test_support::TempDir* Equivalencia::dir_ = nullptr;
Connection* Equivalencia::db_ = nullptr;

// Column names, types, sizes, scales, relations and origins must match one by one before any row
// is compared. Both results are normalized, so ties in the ordering do not count as differences.
void EsperarIguais(const Result& ref, const Result& novo) {
    ASSERT_EQ(novo.columns.size(), ref.columns.size());
    for (size_t i = 0; i < ref.columns.size(); ++i) {
        SCOPED_TRACE(ref.columns[i].name);
        EXPECT_EQ(novo.columns[i].name, ref.columns[i].name);
        EXPECT_EQ(novo.columns[i].type, ref.columns[i].type);
        EXPECT_EQ(novo.columns[i].size, ref.columns[i].size);
        EXPECT_EQ(novo.columns[i].scale, ref.columns[i].scale);
        EXPECT_EQ(novo.columns[i].relation, ref.columns[i].relation);
        EXPECT_EQ(novo.columns[i].origin, ref.columns[i].origin);
    }
    ASSERT_EQ(novo.rows.size(), ref.rows.size());
    const auto a = Normalizado(ref), b = Normalizado(novo);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(b[i], a[i]) << "row " << i;
}

// cliente6 is the lowest ordinary customer of reseller 6, since codes below 900000 leave out the
// edge cases. The loops cover 4 × 5 × 2 × 3 × 2 × 2 = 480 filter combinations.
TEST_F(Equivalencia, CarregarContasEmCadaCombinacao) {
    const int cliente6 = std::get<int64_t>(
        db_->Execute("select min(codigo) from clientes where cod_convenio = 6 and codigo < 900000")
            .rows.at(0)
            .at(0));
    size_t linhasVistas = 0;
    for (int revenda : {0, 6, 7, 8})
        for (int cliente : {0, cliente6, 900001, 900008, 900009})
            for (bool porData : {false, true})
                for (int situacao : {0, 1, 2})
                    for (int tipo : {0, 3})
                        for (bool liberacao : {false, true}) {
                            const FiltroContas f{porData,  cliente, revenda,
                                                 situacao, tipo,    liberacao};
                            SCOPED_TRACE(Juntar(LinhasCarregarContas(f)));
                            const Result ref = Rodar(ReferenciaCarregarContas(f));
                            const Result novo = Rodar(LinhasCarregarContas(f));
                            EsperarIguais(ref, novo);
                            // An ASSERT failure inside EsperarIguais only leaves the helper, so
                            // the loop checks HasFatalFailure to stop at the first mismatch.
                            if (HasFatalFailure()) return;
                            linhasVistas += ref.rows.size();
                        }
    // The combinations are not all empty: the comparison saw real rows.
    EXPECT_GT(linhasVistas, 10000u);
}

// 4 resellers × 4 customers = 16 runs, with the reseller bound as :COD_REVENDA and the customer
// written into the text.
TEST_F(Equivalencia, DataIniContaDeCadaRevendaECliente) {
    for (int revenda : {0, 6, 7, 8})
        for (int cliente : {0, 900001, 900008, 900009}) {
            SCOPED_TRACE(std::to_string(revenda) + "/" + std::to_string(cliente));
            const Result ref = Rodar(ReferenciaDataIniConta(cliente), revenda);
            const Result novo = Rodar(LinhasDataIniConta(cliente), revenda);
            EsperarIguais(ref, novo);
        }
}

// The edge cases are there and the release condition decides them as intended.
TEST_F(Equivalencia, CasosDeBordaDaLiberacao) {
    // Filters are reseller 6 with the release condition and every other filter off. Column 4 is
    // cr_cli, so only edge-case customers above 900000 are kept. They arrive by due date, earliest
    // first: case 3, then 1, then 8. Case 9 has no reseller and is left out.
    const FiltroContas f{false, 0, 6, 0, 0, true};
    std::vector<int64_t> codigos;
    for (const auto& row : Rodar(LinhasCarregarContas(f)).rows)
        if (std::get<int64_t>(row.at(4)) > 900000) codigos.push_back(std::get<int64_t>(row.at(0)));
    EXPECT_EQ(codigos, (std::vector<int64_t>{990003, 990001, 990008}));
}

}  // namespace
