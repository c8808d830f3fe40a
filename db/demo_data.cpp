/*
 * Builds the whole demo data set in memory from a fixed seed. Builder::Build runs steps that
 * depend on each other's order: the three resellers and their own customer rows, then the
 * generated customers, then each generated customer's fees through AddConta, which also writes the
 * receipt and key release, then InDateOrder renumbers everything by date, and last AddPagamentos
 * picks PIX batches from the renumbered bills. All randomness comes from one splitmix64 stream, so
 * equal Options give equal rows. CompletarCpf and CompletarCnpj add mod-11 check digits to the
 * generated tax numbers.
 */
#include "db/demo_data.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "db/demo_catalog.h"

namespace demo {

namespace {

// Fees run from this many months before the current one: two full years, and the
// dashboard's earlier receipts period (from December of the year before last) is always
// covered.
constexpr int kMesesAntes = 24;

constexpr uint64_t kSeed = 0x42524953'5155454EULL;  // fixed: the demo never changes

// splitmix64: small, fast and the same on every platform (std distributions are not).
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    // Each call advances the state once, so every value depends on how many draws came before:
    // adding or removing a draw anywhere shifts all later values of the demo.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Inclusive on both ends and needs hi >= lo; Int(1, 100) takes Next() modulo 100 and adds 1.
    int Int(int lo, int hi) {
        return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1));
    }
    // Chance(0) never holds and Chance(100) always does; Chance(30) holds for a draw of 1 to 30.
    bool Chance(int percent) { return Int(1, 100) <= percent; }
    template <typename T>
    const T& Pick(std::span<const T> items) {
        return items[Next() % items.size()];
    }

  private:
    uint64_t state_;
};

Money Reais(int64_t cents) {
    return Money::FromUnits(cents * 100);
}

std::string Digits(Rng& rng, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + rng.Int(0, 9));
    return s;
}

// Mod-11 check digit over the first weights.size() characters: a weighted sum of 162 leaves 8, so
// the digit is 11 - 8 = 3; remainders 0 and 1 give 11 and 10, which become 0.
int CheckDigit(const std::string& digits, const std::vector<int>& weights) {
    int sum = 0;
    for (size_t i = 0; i < weights.size(); ++i) sum += (digits[i] - '0') * weights[i];
    int d = 11 - sum % 11;
    return d >= 10 ? 0 : d;
}

// Paired by index with kPesoSituacao; the empty last entry is stored as a null situation.
const char* const kSituacoes[] = {"CLIENTE NORMAL",
                                  "CLIENTE BLOQUEADO",
                                  "CLIENTE ESPECIAL",
                                  "CLIENTE VIP",
                                  "INATIVO",
                                  "BLOQ S/ JUROS",
                                  "RECADASTRAR",
                                  "SPC",
                                  ""};
// Share of each situation above, in percent.
constexpr std::array<int, 9> kPesoSituacao = {72, 6, 5, 4, 5, 3, 2, 1, 2};

// The first customers of each reseller take these situations, so that even a small
// demo shows every case the screens distinguish.
const char* const kSituacoesIniciais[] = {"CLIENTE NORMAL", "CLIENTE NORMAL",   "CLIENTE BLOQUEADO",
                                          "INATIVO",        "CLIENTE ESPECIAL", "BLOQ S/ JUROS",
                                          "CLIENTE VIP"};

const Money kMensalidades[] = {Reais(8990),  Reais(9900),  Reais(11990),
                               Reais(14990), Reais(19990), Reais(24990)};
const Money kLicencas[] = {Reais(0), Reais(50000), Reais(80000), Reais(120000)};
const int kDiasPgto[] = {5, 10, 15, 20, 0};

// The weights sum to 100, so the loop always returns for a draw of 1 to 100: a draw of 80 passes
// 72 (leaving 8) and 6 (leaving 2) and lands on "CLIENTE ESPECIAL".
std::string Situacao(Rng& rng) {
    int r = rng.Int(1, 100);
    for (size_t i = 0; i < kPesoSituacao.size(); ++i) {
        if (r <= kPesoSituacao[i]) return kSituacoes[i];
        r -= kPesoSituacao[i];
    }
    return kSituacoes[0];
}

// Keeps upper-case ASCII letters, lowered, and digits; spaces and every byte of an accented letter
// are dropped, so "PADARIA SÃO JORGE" gives "padariasojorge". At most 30 characters; "cliente"
// when nothing is left.
std::string Slug(const std::string& text) {
    std::string s;
    for (unsigned char c : text) {
        if (c >= 'A' && c <= 'Z')
            s += static_cast<char>(c - 'A' + 'a');
        else if (c >= '0' && c <= '9')
            s += static_cast<char>(c);
    }
    return s.empty() ? "cliente" : s.substr(0, 30);
}

std::string Telefone(const Cidade& cidade, Rng& rng, bool celular) {
    char buf[32];
    if (celular)
        std::snprintf(buf, sizeof buf, "(%s) 9%04d-%04d", std::string(cidade.ddd).c_str(),
                      rng.Int(6000, 9999), rng.Int(0, 9999));
    else
        std::snprintf(buf, sizeof buf, "(%s) %04d-%04d", std::string(cidade.ddd).c_str(),
                      rng.Int(2000, 3999), rng.Int(0, 9999));
    return buf;
}

std::string Serial(Rng& rng) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (int block = 0; block < 4; ++block) {
        if (block) s += '-';
        for (int i = 0; i < 5; ++i) s += kHex[rng.Int(0, 15)];
    }
    return s;
}

DateTime Min(DateTime a, DateTime b) {
    return a < b ? a : b;
}

class Builder {
  public:
    // Today is cut to its date and the stored options carry that date; the window starts on the
    // first day of the month kMesesAntes months before today's month.
    explicit Builder(const Options& options) : rng_(kSeed), today_(options.today.DateOnly()) {
        data_.options = options;
        data_.options.today = today_;
        window_start_ = today_.StartOfMonth().IncMonth(-kMesesAntes);
    }

    // Fees start at own_rows_, so the final consumer and the resellers' own rows get none.
    // InDateOrder must precede AddPagamentos, which walks bills in date order by their new codes.
    // data_ is moved out, so a Builder builds once.
    DemoData Build() {
        AddRevendas();
        AddClientes();
        for (size_t i = own_rows_; i < data_.clientes.size(); ++i) AddHistorico(data_.clientes[i]);
        InDateOrder();
        AddPagamentos();
        return std::move(data_);
    }

  private:
    // Fields in Revenda order: codigo, razao, fantasia, cnpj, contato, cidade index, comissao,
    // dia_pgto, carencia_juros, pg_pix_on, banco, cliente_proprio. Codes 6, 7 and 8 are the ones
    // DemoUsers and AddPagamentos use.
    void AddRevendas() {
        // Alfa has its own customer row and pays by PIX; Beta has none (payment refused);
        // Gama has grace days and a payment day of its own.
        data_.revendas = {
            {6, "ALFA AUTOMAÇÃO COMERCIAL LTDA", "ALFA AUTOMAÇÃO", CompletarCnpj("123456780001"),
             "RENATA LIMA", 0, 30, 15, 3, 1, 1, true},
            {7, "BETA SISTEMAS E SERVIÇOS LTDA", "BETA SISTEMAS", CompletarCnpj("234567890001"),
             "MARCOS ALVES", 2, 0, 0, 0, 1, 2, false},
            {8, "GAMA TECNOLOGIA EM AUTOMAÇÃO LTDA", "GAMA TECNOLOGIA",
             CompletarCnpj("345678900001"), "LUCIANA ROCHA", 4, 40, 5, 5, 0, 3, true},
        };
        // Code 1, with revenda 0 (no reseller) from value-initialisation, registered a year before
        // the window.
        Cliente consumidor{};
        consumidor.codigo = 1;
        consumidor.nome = consumidor.razao = "CONSUMIDOR FINAL";
        consumidor.situacao = "CLIENTE NORMAL";
        consumidor.data_cad = window_start_.IncMonth(-12);
        data_.clientes.push_back(consumidor);
        for (const auto& r : data_.revendas) {
            if (!r.cliente_proprio) continue;
            Cliente c{};
            // A customer's code is always its position plus one; AddPagamentos looks customers up
            // by code - 1.
            c.codigo = static_cast<int>(data_.clientes.size()) + 1;
            c.revenda = r.codigo;
            c.pessoa_juridica = true;
            c.nome = r.fantasia;
            c.razao = r.razao;
            c.cpf = r.cnpj;
            c.rg = Digits(rng_, 12);
            c.situacao = "CLIENTE NORMAL";
            c.cidade = r.cidade;
            FillAddress(c);
            c.data_cad = window_start_.IncMonth(-12);
            data_.clientes.push_back(c);
        }
        own_rows_ = data_.clientes.size();
    }

    // Expects nome and cidade set: the email comes from the slug of nome, the postal code from the
    // city's prefix plus three digits.
    void FillAddress(Cliente& c) {
        const Cidade& cidade = Cidades()[c.cidade];
        c.endereco = std::string(rng_.Pick(Logradouros()));
        c.numero = std::to_string(rng_.Int(10, 2999));
        c.bairro = std::string(rng_.Pick(Bairros()));
        c.cep = std::string(cidade.cep_prefixo) + Digits(rng_, 3);
        c.telefone = Telefone(cidade, rng_, false);
        c.celular = Telefone(cidade, rng_, true);
        c.email = "contato@" + Slug(c.nome) + ".com.br";
    }

    void AddClientes() {
        const int n = data_.options.customers;
        const int iniciais = static_cast<int>(std::size(kSituacoesIniciais)) * 3;
        for (int i = 0; i < n; ++i) {
            Cliente c{};
            c.codigo = static_cast<int>(data_.clientes.size()) + 1;
            const Revenda* r;
            if (i < iniciais) {
                // Customers go round-robin to the resellers and take situation i / 3, so each
                // reseller gets one of each entry: i = 7 goes to Beta as "CLIENTE BLOQUEADO".
                r = &data_.revendas[i % 3];
                c.situacao = kSituacoesIniciais[i / 3];
            } else {
                int p = rng_.Int(1, 100);
                r = &data_.revendas[p <= 50 ? 0 : p <= 75 ? 1 : 2];
                c.situacao = Situacao(rng_);
            }
            c.revenda = r->codigo;
            // 70% live in the reseller's city or the one after it in Cidades(); the rest anywhere.
            c.cidade = rng_.Chance(70) ? r->cidade + rng_.Int(0, 1)
                                       : rng_.Int(0, static_cast<int>(Cidades().size()) - 1);
            c.pessoa_juridica = rng_.Chance(70);
            if (c.pessoa_juridica) {
                c.nome =
                    std::string(rng_.Pick(Ramos())) + " " + std::string(rng_.Pick(NomesFantasia()));
                static const char* const kTipos[] = {" LTDA", " ME", " EIRELI", " COMÉRCIO LTDA"};
                c.razao = c.nome + kTipos[rng_.Int(0, 3)];
                c.cpf = CompletarCnpj(Digits(rng_, 8) + "0001");
                c.rg = Digits(rng_, 12);
            } else {
                c.nome = std::string(rng_.Pick(PrimeirosNomes())) + " " +
                         std::string(rng_.Pick(Sobrenomes())) + " " +
                         std::string(rng_.Pick(Sobrenomes()));
                c.razao = c.nome;
                c.cpf = CompletarCpf(Digits(rng_, 9));
                c.rg = Digits(rng_, 9);
            }
            FillAddress(c);
            // Most customers are older than the two years of fees; some joined since.
            c.data_cad = rng_.Chance(75) ? window_start_.AddDays(-rng_.Int(30, 1500))
                                         : window_start_.AddDays(rng_.Int(0, 700));
            // Registration can land up to 700 days after the window's start, past today; such
            // dates are pulled back to 1 to 20 days before today.
            if (c.data_cad > today_) c.data_cad = today_.AddDays(-rng_.Int(1, 20));
            c.mensalidade =
                kMensalidades[rng_.Int(0, static_cast<int>(std::size(kMensalidades)) - 1)];
            c.licenca = kLicencas[rng_.Int(0, 3)];
            c.dia_pgto = kDiasPgto[rng_.Int(0, 4)];
            c.tef = rng_.Chance(30);
            c.caixas = rng_.Int(1, 4);
            data_.clientes.push_back(c);
        }
    }

    // Fees from the later of the window's start and the month after registration up to
    // the current month; an inactive customer's stop some months ago, a blocked one's
    // stay unpaid since the block.
    void AddHistorico(Cliente& c) {
        // -1 means no stop or no block.
        int stop_months_ago = -1, block_months_ago = -1;
        if (c.situacao == "INATIVO") stop_months_ago = rng_.Int(3, 15);
        if (c.situacao == "CLIENTE BLOQUEADO") block_months_ago = rng_.Int(1, 4);
        const Revenda& r = *std::find_if(data_.revendas.begin(), data_.revendas.end(),
                                         [&](const Revenda& x) { return x.codigo == c.revenda; });
        DateTime first = c.data_cad.StartOfMonth().IncMonth(1);
        if (first < window_start_) first = window_start_;

        // The licence bill (type 4, parcela 1) exists only for a licence above zero and a
        // registration inside the window, due ten days after it.
        if (c.licenca > Money() && c.data_cad >= window_start_)
            AddConta(c, r, 4, 1, c.data_cad, c.data_cad.AddDays(10), c.licenca, 0, false);

        // Stored day 0 means day 5; the due day is also capped at the month's length.
        const int dia = c.dia_pgto == 0 ? 5 : c.dia_pgto;
        // m counts months before today's month, oldest first. With stop_months_ago 5, months m =
        // 24 down to 5 are billed, and m = 6 and 5 stay unpaid as the last active ones.
        for (int m = kMesesAntes; m >= 0; --m) {
            DateTime mes = today_.StartOfMonth().IncMonth(-m);
            if (mes < first) continue;
            if (stop_months_ago >= 0 && m < stop_months_ago) break;
            DateTime venc =
                DateTime::EncodeDate(mes.Year(), mes.Month(),
                                     std::min(dia, DateTime::DaysInMonth(mes.Year(), mes.Month())));
            const bool bloqueada = block_months_ago >= 0 && m <= block_months_ago;
            const bool ultima_ativa = stop_months_ago >= 0 && m <= stop_months_ago + 1;
            // A blocked customer gets no key after the month of the block.
            const int liberacao = !bloqueada ? 1 : m == block_months_ago ? 2 : 0;
            // Monthly fees are type 3 with parcela 998, issued ten days before they fall due.
            AddConta(c, r, 3, 998, venc.AddDays(-10), venc, c.mensalidade, liberacao,
                     bloqueada || ultima_ativa);
        }
    }

    int PercentPaid(const Cliente& c) const {
        if (c.situacao == "CLIENTE VIP") return 98;
        if (c.situacao == "SPC") return 40;
        if (c.situacao == "BLOQ S/ JUROS" || c.situacao == "INATIVO") return 85;
        return 90;
    }

    // One bill with its payment, cash-book entry and key release.
    // liberacao: 0 none, 1 a key, 2 "SEM CHAVE GERADA". sem_pagamento: left unpaid.
    void AddConta(Cliente& c, const Revenda& r, int tipo, int parcela, DateTime emissao,
                  DateTime venc, Money valor, int liberacao, bool sem_pagamento) {
        Conta conta{};
        conta.codigo = static_cast<int>(data_.contas.size()) + 1;
        conta.cliente = c.codigo;
        conta.tipo = tipo;
        conta.parcela = parcela;
        conta.banco = rng_.Chance(90) ? r.banco : 0;
        conta.emissao = emissao;
        conta.vencimento = venc;
        conta.valor = valor;

        // A bill not yet due is paid with chance 30; one due within 45 days takes 70% of the base,
        // so 90 becomes 63; sem_pagamento forces 0.
        int paid = PercentPaid(c);
        if (venc > today_)
            paid = 30;  // paid in advance
        else if (today_ - venc <= 45)
            paid = paid * 7 / 10;  // recent bills are often still open
        if (sem_pagamento) paid = 0;

        DateTime pagamento;
        if (rng_.Chance(paid)) {
            // 70% pay 0 to 5 days early, 25% 1 to 20 days late and 5% 21 to 60 days late, never
            // after today; a bill not yet due is paid 1 to 5 days before its due date.
            int r100 = rng_.Int(1, 100);
            int atraso = r100 <= 70   ? -rng_.Int(0, 5)
                         : r100 <= 95 ? rng_.Int(1, 20)
                                      : rng_.Int(21, 60);
            pagamento = Min(venc.AddDays(atraso), today_);
            if (venc > today_) pagamento = Min(venc.AddDays(-rng_.Int(1, 5)), today_);
        }
        if (pagamento > DateTime()) {
            conta.pagamento = pagamento;
            conta.baixado = "S";
            const int dias = static_cast<int>(pagamento - venc);
            Lancamento l{};
            l.conta = conta.codigo;
            l.cliente = c.codigo;
            l.data = pagamento;
            l.bruto = valor;
            // On 99.00 paid ten days late this adds 1.98 plus 0.3267, 2.3067 before Cents().
            if (dias > 0) {
                // Late: 2% fine plus 0.033% a day, received with the bill.
                l.juros = (valor * 0.02 + valor * (0.00033 * dias)).Cents();
                l.bruto = valor + l.juros;
                l.tipo_lanc = "R";
                l.forma = rng_.Int(0, 2);
            } else if (rng_.Chance(10)) {
                l.desconto = (valor * 0.05).Cents();  // paid early with a discount
                l.tipo_lanc = "R";
                l.forma = 0;
            } else if (rng_.Chance(50)) {
                l.tipo_lanc = "B";  // bank slip settled by the bank
                l.quebra = "RB";
            } else {
                l.tipo_lanc = "R";
                l.forma = rng_.Int(0, 4);
            }
            conta.abatimento = l.bruto - l.desconto;
            AddLancamento(l);
        } else {
            // Unpaid bills are "N" or null half the time each; only a bill already due may get a
            // partial receipt of 30% of its value.
            conta.baixado = rng_.Chance(50) ? "N" : "";
            if (venc <= today_ && rng_.Chance(5)) {  // partly paid
                Lancamento l{};
                l.conta = conta.codigo;
                l.cliente = c.codigo;
                l.data = Min(venc.AddDays(rng_.Int(1, 10)), today_);
                l.bruto = (valor * 0.3).Cents();
                l.tipo_lanc = "R";
                conta.abatimento = l.bruto;
                AddLancamento(l);
            }
        }
        data_.contas.push_back(conta);

        if (liberacao == 0) return;
        // Dated on the payment or, for an unpaid bill, three days before the due date; a date
        // after today gives no release.
        DateTime lib = conta.pagamento > DateTime() ? conta.pagamento : venc.AddDays(-3);
        if (lib > today_) return;
        Liberacao l{};
        l.codigo = static_cast<int>(data_.liberacoes.size()) + 1;
        l.cliente = c.codigo;
        l.liberacao = lib;
        l.vencimento = lib.AddDays(35);
        l.serial = liberacao == 2 ? "SEM CHAVE GERADA" : rng_.Chance(3) ? "" : Serial(rng_);
        data_.liberacoes.push_back(l);
        // Only key releases move the customer's venc_chave and data_lib, and only to a later
        // expiry.
        if (liberacao == 1 && l.vencimento > c.venc_chave) {
            c.venc_chave = l.vencimento;
            c.data_lib = l.liberacao;
        }
    }

    void AddLancamento(Lancamento& l) {
        l.codigo = static_cast<int>(data_.lancamentos.size()) + 1;
        data_.lancamentos.push_back(l);
    }

    // A real database receives its bills, receipts and releases day by day, so rows of
    // the same month sit together; the searches by date rely on that. Codes follow the
    // same order.
    void InDateOrder() {
        // Stable sorts keep generation order among rows of the same date, so the result is the
        // same on every platform.
        std::stable_sort(data_.contas.begin(), data_.contas.end(),
                         [](const Conta& a, const Conta& b) { return a.emissao < b.emissao; });
        // novo maps an old bill code to its new one; index 0 is unused since codes start at 1.
        // Receipts take their new conta before they are re-sorted.
        std::vector<int> novo(data_.contas.size() + 1);
        for (size_t i = 0; i < data_.contas.size(); ++i) {
            novo[data_.contas[i].codigo] = static_cast<int>(i) + 1;
            data_.contas[i].codigo = static_cast<int>(i) + 1;
        }
        for (auto& l : data_.lancamentos) l.conta = novo[l.conta];
        std::stable_sort(data_.lancamentos.begin(), data_.lancamentos.end(),
                         [](const Lancamento& a, const Lancamento& b) { return a.data < b.data; });
        for (size_t i = 0; i < data_.lancamentos.size(); ++i)
            data_.lancamentos[i].codigo = static_cast<int>(i) + 1;
        std::stable_sort(
            data_.liberacoes.begin(), data_.liberacoes.end(),
            [](const Liberacao& a, const Liberacao& b) { return a.liberacao < b.liberacao; });
        for (size_t i = 0; i < data_.liberacoes.size(); ++i)
            data_.liberacoes[i].codigo = static_cast<int>(i) + 1;
    }

    // Earlier PIX payments: two batches of Alfa, one of Gama, over paid fees of the
    // last months.
    void AddPagamentos() {
        struct Lote {
            int revenda, meses_atras, contas;
        };
        // Each lot is {revenda, meses_atras, contas}: up to contas paid monthly fees of that
        // reseller's customers, due meses_atras months before today's month; fewer when fewer
        // exist. cod_cab numbers the lots 1 to 3.
        const Lote lotes[] = {{6, 2, 3}, {6, 1, 2}, {8, 1, 2}};
        int cod_cab = 0;
        for (const auto& lote : lotes) {
            ++cod_cab;
            DateTime mes = today_.StartOfMonth().IncMonth(-lote.meses_atras);
            int n = 0;
            for (const auto& conta : data_.contas) {
                if (n == lote.contas) break;
                const Cliente& c = data_.clientes[conta.cliente - 1];
                if (c.revenda != lote.revenda || conta.baixado != "S" || conta.tipo != 3) continue;
                if (conta.vencimento.Year() != mes.Year() ||
                    conta.vencimento.Month() != mes.Month())
                    continue;
                PagConv p{};
                p.cod_id = static_cast<int>(data_.pagamentos.size()) + 1;
                p.cod_cab = cod_cab;
                p.cod_conta = conta.codigo;
                p.cod_cli = c.codigo;
                p.cod_conv = lote.revenda;
                p.valor = conta.valor;
                p.vencimento = conta.vencimento;
                p.data = conta.pagamento;
                data_.pagamentos.push_back(p);
                ++n;
            }
        }
    }

    Rng rng_;
    DateTime today_;
    DateTime window_start_;
    size_t own_rows_ = 0;  // the first rows: final consumer and the resellers' own
    DemoData data_;
};

}  // namespace

const std::vector<DemoUser>& DemoUsers() {
    static const std::vector<DemoUser> kUsers = {
        {1, "ANA", "ana123", 6, false, false},     // Alfa: pays by PIX
        {2, "BRUNO", "bruno1", 6, true, false},    // Alfa: must change the password
        {3, "CARLA", "carla1", 7, false, false},   // Beta: no customer row of its own
        {4, "DIEGO", "diego1", 8, false, false},   // Gama
        {5, "EDUARDO", "edu123", 6, false, true},  // inactive: cannot sign in
    };
    return kUsers;
}

DemoData BuildDemoData(const Options& options) {
    return Builder(options).Build();
}

// Needs at least nine digit characters; the first check digit uses weights 10 to 2 over nine
// digits, the second 11 to 2 over those ten, giving eleven digits.
std::string CompletarCpf(const std::string& nine_digits) {
    std::string s = nine_digits;
    s += static_cast<char>('0' + CheckDigit(s, {10, 9, 8, 7, 6, 5, 4, 3, 2}));
    s += static_cast<char>('0' + CheckDigit(s, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
    return s;
}

// Same scheme on twelve digits: weights 5 to 2 then 9 to 2, and for the second digit 6 to 2 then 9
// to 2 over thirteen, giving fourteen.
std::string CompletarCnpj(const std::string& twelve_digits) {
    std::string s = twelve_digits;
    s += static_cast<char>('0' + CheckDigit(s, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    s += static_cast<char>('0' + CheckDigit(s, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    return s;
}

}  // namespace demo
