// The demo model: deterministic, and showing every case the screens distinguish.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "data/helpers.h"
#include "db/demo_data.h"

namespace {

using platform::db::DateTime;
using platform::db::Money;

// A fixed today keeps BuildDemoData deterministic, and the checks compare due and payment dates
// against it.
demo::Options SmallDemo(int customers = 60) {
    demo::Options o;
    o.customers = customers;
    o.today = DateTime::EncodeDate(2025, 6, 18);
    return o;
}

// Collects every emitted row, keyed by table.
class CollectingSink : public demo::TableSink {
  public:
    // Holds one table's column names and rows. At finds a value by column name with a linear
    // search and throws std::out_of_range naming the column when it is absent.
    struct Rows {
        std::vector<std::string> columns;
        std::vector<std::vector<demo::Value>> rows;
        const demo::Value& At(size_t row, const std::string& column) const {
            for (size_t i = 0; i < columns.size(); ++i)
                if (columns[i] == column) return rows[row][i];
            throw std::out_of_range(column);
        }
    };
    // Points current_ at the map entry, creating it if new, and std::map keeps that pointer valid
    // as other tables are added. A repeated table name replaces the columns but keeps the earlier
    // rows.
    void BeginTable(const std::string& table, const std::vector<std::string>& columns) override {
        current_ = &tables[table];
        current_->columns = columns;
    }
    // Row must follow BeginTable, since current_ starts null. On a width mismatch ASSERT_EQ
    // returns from Row, so that row is reported and not stored.
    void Row(const std::vector<demo::Value>& values) override {
        ASSERT_EQ(values.size(), current_->columns.size());
        current_->rows.push_back(values);
    }
    void EndTable() override {}
    std::map<std::string, Rows> tables;

  private:
    Rows* current_ = nullptr;
};

TEST(DemoData, SameOptionsGiveTheSameRows) {
    const auto a = demo::Summarize(demo::BuildDemoData(SmallDemo()));
    const auto b = demo::Summarize(demo::BuildDemoData(SmallDemo()));
    EXPECT_EQ(a.checksum, b.checksum);
    EXPECT_EQ(a.counts, b.counts);

    auto later = SmallDemo();
    // Moving today by 40 days must change the checksum, so the generated rows depend on today.
    later.today = later.today.AddDays(40);
    EXPECT_NE(demo::Summarize(demo::BuildDemoData(later)).checksum, a.checksum);
}

TEST(DemoData, ScalesWithTheCustomerCount) {
    const auto d = demo::BuildDemoData(SmallDemo(1000));
    // 1000 customers plus the final consumer and two resellers' own rows.
    EXPECT_EQ(d.clientes.size(), 1003u);
    // On average this means more than twelve bills per customer.
    EXPECT_GT(d.contas.size(), 1000u * 12);
}

TEST(DemoData, ResellerWithoutItsOwnCustomerRow) {
    const auto d = demo::BuildDemoData(SmallDemo());
    std::map<int, int> own_rows;
    for (const auto& r : d.revendas)
        for (const auto& c : d.clientes)
            if (c.revenda == r.codigo && c.cpf == r.cnpj) ++own_rows[r.codigo];
    // A reseller's own row is a customer of that reseller whose cpf equals the reseller's cnpj.
    // Reseller 7 is the case without one.
    EXPECT_EQ(own_rows[6], 1);
    EXPECT_EQ(own_rows[7], 0);
    EXPECT_EQ(own_rows[8], 1);
    for (const auto& r : d.revendas) EXPECT_TRUE(ValidarCnpj(r.cnpj)) << r.cnpj;
}

TEST(DemoData, UsersCoverFirstAccessAndInactive) {
    int first_access = 0, inactive = 0;
    for (const auto& u : demo::DemoUsers()) {
        // The bool flags add as 0 or 1, so these sums count users.
        first_access += u.trocar_senha;
        inactive += u.inativo;
        EXPECT_LE(u.senha.size(), 6u) << "the password change accepts at most 6 characters";
    }
    EXPECT_EQ(first_access, 1);
    EXPECT_EQ(inactive, 1);

    CollectingSink sink;
    auto options = SmallDemo();
    demo::EmitTables(demo::BuildDemoData(options), sink);
    const auto& users = sink.tables.at("USUARIO");
    ASSERT_EQ(users.rows.size(), demo::DemoUsers().size());
    for (size_t i = 0; i < users.rows.size(); ++i) {
        const auto& stored = std::get<std::string>(users.At(i, "SENHA"));
        // Applying CodificarSenha with the same key to the stored value must give back the plain
        // password. USUARIO rows come in DemoUsers order.
        EXPECT_EQ(CodificarSenha(stored, options.password_key), demo::DemoUsers()[i].senha);
    }
}

TEST(DemoData, EveryResellerHasPaidOverdueAndOpenFeesAndEverySituation) {
    const auto options = SmallDemo();
    const auto d = demo::BuildDemoData(options);
    const DateTime today = options.today;
    for (int revenda : {6, 7, 8}) {
        int paid = 0, overdue = 0, not_due = 0;
        std::set<std::string> situations;
        for (const auto& c : d.clientes)
            if (c.revenda == revenda) situations.insert(c.situacao);
        for (const auto& conta : d.contas) {
            // Customer codes index d.clientes from 1, so conta.cliente - 1 is that customer's
            // position. Only bills of tipo 3 are counted.
            if (d.clientes[conta.cliente - 1].revenda != revenda || conta.tipo != 3) continue;
            // A bill not paid and due on today itself counts as overdue, not as still open.
            if (conta.baixado == "S")
                ++paid;
            else if (conta.vencimento <= today)
                ++overdue;
            else
                ++not_due;
        }
        SCOPED_TRACE(revenda);
        EXPECT_GT(paid, 0);
        EXPECT_GT(overdue, 0);
        EXPECT_GT(not_due, 0);
        for (const char* s : {"CLIENTE NORMAL", "CLIENTE BLOQUEADO", "INATIVO", "CLIENTE ESPECIAL",
                              "BLOQ S/ JUROS", "CLIENTE VIP"})
            EXPECT_TRUE(situations.count(s)) << s;
    }
}

TEST(DemoData, FeesRunForTwoYearsAndPaymentsMatchTheCashBook) {
    const auto options = SmallDemo();
    const auto d = demo::BuildDemoData(options);
    DateTime first = options.today;
    std::map<int, Money> received;
    // Adds bruto - desconto of every cash entry per bill. A bill with no entries compares against
    // the default Money that operator[] inserts.
    for (const auto& l : d.lancamentos) received[l.conta] += l.bruto - l.desconto;
    std::set<std::string> kinds;
    for (const auto& l : d.lancamentos) kinds.insert(l.tipo_lanc + "/" + l.quebra);
    for (const auto& c : d.contas) {
        if (c.tipo == 3 && c.vencimento < first) first = c.vencimento;
        EXPECT_EQ(c.abatimento, received[c.codigo]) << "bill " << c.codigo;
        if (c.baixado == "S") {
            EXPECT_LE(c.pagamento, options.today);
            // A paid bill needs a real payment date, after the default DateTime and no later than
            // today.
            EXPECT_GT(c.pagamento, DateTime());
        }
    }
    // Bills are stored as a real database receives them: by issue date, codes in that order.
    for (size_t i = 1; i < d.contas.size(); ++i) {
        // Issue dates never decrease, and codes run 1, 2, 3 in vector order.
        EXPECT_LE(d.contas[i - 1].emissao, d.contas[i].emissao);
        EXPECT_EQ(d.contas[i].codigo, static_cast<int>(i) + 1);
    }
    // The earliest fee falls in June 2023, two years before the 2025-06-18 today.
    EXPECT_EQ(first.Year(), 2023);
    EXPECT_EQ(first.Month(), 6);
    EXPECT_TRUE(kinds.count("R/"));
    EXPECT_TRUE(kinds.count("B/RB"));
}

TEST(DemoData, ReleasesIncludeBlockedKeysAndKeepTheCustomersKeyDates) {
    const auto d = demo::BuildDemoData(SmallDemo());
    int sem_chave = 0;
    std::map<int, DateTime> last;
    for (const auto& l : d.liberacoes) {
        // Releases with no key generated are counted separately and never move a customer's latest
        // key date.
        if (l.serial == "SEM CHAVE GERADA")
            ++sem_chave;
        else if (l.vencimento > last[l.cliente])
            last[l.cliente] = l.vencimento;
    }
    EXPECT_GT(sem_chave, 0);
    // A customer with no dated release compares against the default DateTime that operator[]
    // inserts.
    for (const auto& c : d.clientes) EXPECT_EQ(c.venc_chave, last[c.codigo]) << c.codigo;
}

TEST(DemoData, TaxNumbersCarryValidCheckDigits) {
    const auto d = demo::BuildDemoData(SmallDemo());
    for (const auto& c : d.clientes) {
        if (c.cpf.empty()) continue;
        // Numbers with eleven digits are checked as CPF and any other length as CNPJ; empty
        // numbers are skipped above.
        EXPECT_TRUE(c.cpf.size() == 11 ? ValidarCpf(c.cpf) : ValidarCnpj(c.cpf)) << c.cpf;
    }
    // CompletarCpf turns nine digits into eleven, and CompletarCnpj turns twelve into fourteen.
    EXPECT_EQ(demo::CompletarCpf("529982247"), "52998224725");
    EXPECT_EQ(demo::CompletarCnpj("112223330001"), "11222333000181");
}

TEST(DemoData, PaymentBatchesReferToPaidFeesOfTheirReseller) {
    const auto d = demo::BuildDemoData(SmallDemo());
    ASSERT_FALSE(d.pagamentos.empty());
    std::set<int> batches;
    for (const auto& p : d.pagamentos) {
        batches.insert(p.cod_cab);
        // Like customer codes, cod_conta indexes its vector from 1.
        const auto& conta = d.contas[p.cod_conta - 1];
        EXPECT_EQ(conta.baixado, "S");
        EXPECT_EQ(d.clientes[conta.cliente - 1].revenda, p.cod_conv);
    }
    // The largest batch code must equal the number of distinct codes: codes {1, 2, 3} pass, while
    // {1, 3} fails because 3 is not 2.
    EXPECT_EQ(*batches.rbegin(), static_cast<int>(batches.size()));
}

}  // namespace
