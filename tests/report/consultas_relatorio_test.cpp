// The two report statements on a real database: which bills and which customers they return.
#include "screens/dadosrel/consultas_relatorio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/data/banco_teste.h"

namespace {

using platform::db::DateTime;
using platform::db::FieldType;
using ::testing::ElementsAreArray;

// Checks the SQL that MontarRelContas and MontarRelClientes build by running it against a test
// database filled in SetUp and comparing the codes returned, in order. The fixture inserts two
// cities, four customers, five key releases and seven bills. Each case rebuilds one query of the
// module from NovoModulo, opens it, reads its code column through Codigos and closes it. Reseller
// 6 is passed in every case, so Caio (reseller 7) and his bill 15 never appear. Expected lists are
// ordered, so they pin the report's sort as well as its filter.
DateTime Dia(int y, int m, int d) {
    return DateTime::EncodeDate(y, m, d);
}

class ConsultasRelatorio : public ::testing::Test {
  protected:
    // Holds every row SetUp inserts; both tests read them back through the module that NovoModulo
    // returns.
    BancoTeste banco_;

    void SetUp() override {
        banco_.Executar("insert into cidades (codigo, nome) values (1, 'Araras')");
        banco_.Executar("insert into cidades (codigo, nome) values (2, 'Bauru')");
        // code, name, reseller, situation (null when empty C++ text "-"), city, registered
        Cliente(2, "Ana", 6, nullptr, 2, Dia(2024, 12, 1));
        // Bia and Eva are in city 1 and Ana in city 2, so every ordered result lists Bia, then
        // Eva, then Ana.
        Cliente(3, "Bia", 6, "CLIENTE VIP", 1, Dia(2024, 11, 30));
        Cliente(4, "Caio", 7, nullptr, 1, Dia(2024, 12, 15));  // another reseller
        // Eva's situation is an empty string, not null: only situation index 13 selects her, while
        // index 1 selects Ana's null situation alone.
        Cliente(5, "Eva", 6, "", 1, Dia(2024, 12, 31));

        // A release's serial decides whether a bill's month counts: "SEM CHAVE GERADA" does not
        // (bill 13 is dropped), while a null serial does (bill 14 is kept).
        Liberacao(1, 2, Dia(2024, 12, 3), Dia(2025, 1, 3), "ABC");
        Liberacao(2, 3, Dia(2024, 12, 3), Dia(2025, 1, 3), "SEM CHAVE GERADA");
        Liberacao(3, 3, Dia(2024, 10, 1), Dia(2024, 11, 1), nullptr);  // no serial: counts
        Liberacao(4, 4, Dia(2024, 12, 3), Dia(2025, 1, 3), "X");
        Liberacao(5, 5, Dia(2024, 11, 3), Dia(2024, 12, 3), "Y");  // by its expiry month

        Conta(10, 2, Dia(2024, 12, 10), nullptr);  // Ana, December 2024, unpaid
        Conta(11, 2, Dia(2023, 12, 10), "N");      // Ana, no release in December 2023
        Conta(12, 2, Dia(2024, 12, 20), "S");      // Ana, paid
        Conta(13, 3, Dia(2024, 12, 10), "N");      // Bia: only a release without key in Dec
        Conta(14, 3, Dia(2024, 11, 5), "N");       // Bia: the release of Oct/Nov has no serial
        Conta(15, 4, Dia(2024, 12, 10), "N");      // Caio: another reseller
        Conta(16, 5, Dia(2024, 12, 1), "N");       // Eva
    }

    // Inserts one customer with contract value 100; the reseller goes into cod_convenio, and a
    // null situacao pointer stores SQL null instead of text.
    void Cliente(int codigo, const char* nome, int revenda, const char* situacao, int cidade,
                 DateTime cadastro) {
        banco_.Executar(
            "insert into clientes (codigo, nome, cod_convenio, situacao, cod_cidade, data_cad, "
            "contr_valor) values (?, ?, ?, ?, ?, ?, 100)",
            {{int64_t{codigo}},
             {std::string(nome)},
             {int64_t{revenda}},
             {situacao ? platform::db::Value(std::string(situacao)) : platform::db::Value()},
             {int64_t{cidade}},
             {cadastro, FieldType::Date}});
    }

    // Inserts one key release with both dates typed as dates; a null serial pointer stores SQL
    // null.
    void Liberacao(int codigo, int cliente, DateTime liberacao, DateTime vencimento,
                   const char* serial) {
        banco_.Executar(
            "insert into liberacoes_lanc (codigo, cod_cli, data_liberacao, data_vencimento, "
            "serial) values (?, ?, ?, ?, ?)",
            {{int64_t{codigo}},
             {int64_t{cliente}},
             {liberacao, FieldType::Date},
             {vencimento, FieldType::Date},
             {serial ? platform::db::Value(std::string(serial)) : platform::db::Value()}});
    }

    // Inserts a bill worth 50 with no discount; "S" marks it paid, while "N" and null both count
    // as unpaid in the pendentes case (bills 14 and 10).
    void Conta(int codigo, int cliente, DateTime vencimento, const char* baixado) {
        banco_.Executar(
            "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, cr_abatimento, "
            "baixado) values (?, ?, ?, 50, 0, ?)",
            {{int64_t{codigo}},
             {int64_t{cliente}},
             {vencimento, FieldType::Date},
             {baixado ? platform::db::Value(std::string(baixado)) : platform::db::Value()}});
    }

    // Reads the integer column campo from every row, starting at First, so the vector keeps the
    // query's own order; no rows give an empty vector.
    static std::vector<int> Codigos(platform::db::Query& q, const char* campo) {
        std::vector<int> codigos;
        for (q.First(); !q.Eof(); q.Next()) codigos.push_back(q.FieldByName(campo).AsInteger());
        return codigos;
    }
};

TEST_F(ConsultasRelatorio, ReceivablesByPaidStateSituationAndReleaseMonth) {
    struct Caso {
        const char* nome;
        int situacao;
        EstadoBaixa baixa;
        DateTime ini, fim;
        std::vector<int> contas;  // in report order: city code, customer name, due date
    };
    // Worked case pendentes: bill 11 has no release in its month, 12 is paid, 13's month has only
    // a keyless release and 15 belongs to reseller 7. That leaves 14 and 16 (Bia, Eva, city 1),
    // then 10 (Ana, city 2). In "ambas as pontas", bills due on Dec 1 and Dec 10 both return, so
    // both ends of the range are inclusive.
    const Caso casos[] = {
        {"pendentes", 0, EstadoBaixa::Pendente, Dia(2023, 1, 1), Dia(2024, 12, 31), {14, 16, 10}},
        {"todos", 0, EstadoBaixa::Todos, Dia(2023, 1, 1), Dia(2024, 12, 31), {14, 16, 10, 12}},
        {"baixados", 0, EstadoBaixa::Baixado, Dia(2023, 1, 1), Dia(2024, 12, 31), {12}},
        {"ambas as pontas", 0, EstadoBaixa::Todos, Dia(2024, 12, 1), Dia(2024, 12, 10), {16, 10}},
        {"cliente normal inclui sem situação",
         1,
         EstadoBaixa::Todos,
         Dia(2023, 1, 1),
         Dia(2024, 12, 31),
         {10, 12}},
        {"situação vazia", 13, EstadoBaixa::Todos, Dia(2023, 1, 1), Dia(2024, 12, 31), {16}},
        {"datas invertidas", 0, EstadoBaixa::Todos, Dia(2024, 12, 31), Dia(2024, 1, 1), {}},
    };
    auto modulo = banco_.NovoModulo();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The situation index and its text from kSituacoesRelatorio are passed together; index 0
        // filters nothing here, since Bia's VIP bill 14 and Ana's null-situation bills both come
        // back.
        MontarRelContas(modulo->qRelReceber, c.situacao, kSituacoesRelatorio[c.situacao], c.baixa,
                        6, c.ini, c.fim);
        modulo->qRelReceber.Open();
        EXPECT_THAT(Codigos(modulo->qRelReceber, "CR_CODIGO"), ElementsAreArray(c.contas));
        // Closed before the next case rebuilds the statement on the same query object.
        modulo->qRelReceber.Close();
    }
}

TEST_F(ConsultasRelatorio, CustomersBySituationAndDateKind) {
    struct Caso {
        const char* nome;
        int situacao;
        DataCliente data;
        DateTime ini, fim;
        std::vector<int> clientes;  // city code, then name
    };
    // Nenhuma ignores the dates: the 1990 range matches no registration, yet all three reseller-6
    // customers return. With Cadastro, December keeps Ana (Dec 1) and Eva (Dec 31) at both ends
    // and drops Bia (Nov 30).
    const Caso casos[] = {
        {"todos", 0, DataCliente::Nenhuma, Dia(1990, 1, 1), Dia(1990, 1, 2), {3, 5, 2}},
        {"cadastro em dezembro",
         0,
         DataCliente::Cadastro,
         Dia(2024, 12, 1),
         Dia(2024, 12, 31),
         {5, 2}},
        {"cadastro invertido", 0, DataCliente::Cadastro, Dia(2024, 12, 31), Dia(2024, 12, 1), {}},
        {"situação vazia", 13, DataCliente::Nenhuma, Dia(1990, 1, 1), Dia(1990, 1, 2), {5}},
        {"vip", 5, DataCliente::Nenhuma, Dia(1990, 1, 1), Dia(1990, 1, 2), {3}},
    };
    auto modulo = banco_.NovoModulo();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Same reseller 6 as the receivables test, so Caio is never listed.
        MontarRelClientes(modulo->qClientes, c.situacao, kSituacoesRelatorio[c.situacao], c.data, 6,
                          c.ini, c.fim);
        modulo->qClientes.Open();
        EXPECT_THAT(Codigos(modulo->qClientes, "CODIGO"), ElementsAreArray(c.clientes));
        modulo->qClientes.Close();
    }
}

}  // namespace
