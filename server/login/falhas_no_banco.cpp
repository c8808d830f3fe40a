#include "server/login/falhas_no_banco.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <set>
#include <type_traits>

#include "platform/db/connection.h"
#include "platform/db/errors.h"

namespace db = platform::db;
using std::chrono::milliseconds;

namespace {

constexpr size_t kMaxChave = 250;  // VARCHAR(250) of the tables
// A write that lost to another process's write of the same row (Firebird 3 answers an update
// conflict once the other commits) is tried again: it then reads the other's commit.
constexpr int kTentativas = 50;
// One in this many failures (and sign-ins) also deletes rows forgotten long ago.
constexpr uint64_t kLimparACada = 64;

const char* const kTabelas[] = {
    "CREATE TABLE LOGIN_FALHAS (\n"
    "  CHAVE VARCHAR(250) CHARACTER SET OCTETS NOT NULL,\n"
    "  FALHAS INTEGER NOT NULL,\n"
    "  ULTIMA BIGINT NOT NULL,\n"
    "  LIVRE BIGINT NOT NULL,\n"
    "  CONSTRAINT PK_LOGIN_FALHAS PRIMARY KEY (CHAVE))",
    "CREATE INDEX IX_LOGIN_FALHAS_ULTIMA ON LOGIN_FALHAS (ULTIMA)",
    "CREATE TABLE LOGIN_ENTRADAS (\n"
    "  ENTRADA VARCHAR(250) CHARACTER SET OCTETS NOT NULL,\n"
    "  ULTIMA BIGINT NOT NULL,\n"
    "  CONSTRAINT PK_LOGIN_ENTRADAS PRIMARY KEY (ENTRADA))",
    "CREATE INDEX IX_LOGIN_ENTRADAS_ULTIMA ON LOGIN_ENTRADAS (ULTIMA)",
};

ContagensCompartilhadas::Relogio::time_point NoRelogio(
    int64_t ms, int64_t msAgora, ContagensCompartilhadas::Relogio::time_point agora) {
    return agora + milliseconds(ms - msAgora);
}

db::Binding Grande(int64_t v) {
    db::Binding b;
    b.value = v;
    b.hint = db::FieldType::LargeInt;
    return b;
}

db::Binding Texto(const std::string& v) {
    db::Binding b;
    b.value = v;
    return b;
}

int64_t Inteiro(const db::Value& v) {
    return db::ValueToInt64(v);
}

// Said once per process: the guard then counts this process's attempts alone.
void Avisar(const std::exception& e) {
    static std::atomic<bool> avisado{false};
    if (!avisado.exchange(true))
        std::cerr << "portal-server: sign-in failures not shared with other processes (" << e.what()
                  << ")" << std::endl;
}

std::mutex preparadosMu;
std::set<std::string> preparados;  // connection strings whose tables exist

// Runs `passo` again while another process's transaction won a row it writes (Firebird answers
// the conflict once the other commits), up to kTentativas times. On any other error `desfazer`
// runs, the error is said once, and the result is `semBanco`.
template <class F, class R = std::invoke_result_t<F&>>
R Repetindo(F passo, R semBanco, const std::function<void()>& desfazer = {}) {
    for (int tentativa = 1;; ++tentativa) {
        try {
            return passo();
        } catch (const db::DbError& e) {
            if (desfazer) desfazer();
            if (e.ConcurrentTransactionWon() && tentativa < kTentativas) continue;
            Avisar(e);
        } catch (const std::exception& e) {
            if (desfazer) desfazer();
            Avisar(e);
        }
        return semBanco;
    }
}

}  // namespace

void FalhasNoBanco::LimparFalhas(int64_t esquecida) {
    static std::atomic<uint64_t> falhas{0};
    if (++falhas % kLimparACada != 0) return;
    // Rows forgotten long ago (a turn is never more than a few maximum delays on). Another
    // process deleting the same rows at once is no error worth a word: the next one cleans.
    const int64_t antiga = esquecida - 3600 * 1000;
    try {
        conexao_.Execute("delete from login_falhas where ultima < ? and livre < ? rows 1000",
                         {Grande(antiga), Grande(antiga)});
    } catch (const std::exception&) {
    }
}

void FalhasNoBanco::LimparEntradas(int64_t ms) {
    static std::atomic<uint64_t> entradas{0};
    if (++entradas % kLimparACada != 0) return;
    const int64_t antiga =
        ms - std::chrono::duration_cast<milliseconds>(TentativasLogin::kLembrarEntrada).count();
    try {
        conexao_.Execute("delete from login_entradas where ultima < ? rows 1000", {Grande(antiga)});
    } catch (const std::exception&) {
    }
}

std::string FalhasNoBanco::Guardada(const std::string& chave) {
    if (chave.size() <= kMaxChave) return chave;
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : chave) h = (h ^ c) * 1099511628211ull;
    char hex[18];
    std::snprintf(hex, sizeof hex, "#%016llx", static_cast<unsigned long long>(h));
    return chave.substr(0, kMaxChave - 17) + hex;
}

bool FalhasNoBanco::Preparar() {
    const std::string banco = conexao_.ConnectionString();
    {
        std::lock_guard lock(preparadosMu);
        if (preparados.count(banco)) return true;
    }
    const auto existe = [&](const char* tabela) {
        return Inteiro(
                   conexao_
                       .Execute("select count(*) from rdb$relations where rdb$relation_name = ?",
                                {Texto(tabela)})
                       .rows.at(0)
                       .at(0)) > 0;
    };
    for (int i = 0; i < 2; ++i) {
        const char* tabela = i == 0 ? "LOGIN_FALHAS" : "LOGIN_ENTRADAS";
        if (existe(tabela)) continue;
        try {
            conexao_.ExecuteImmediate(kTabelas[2 * i]);
            conexao_.ExecuteImmediate(kTabelas[2 * i + 1]);
        } catch (const db::DbError&) {
            if (!existe(tabela)) throw;  // another process made it meanwhile: fine
        }
    }
    std::lock_guard lock(preparadosMu);
    preparados.insert(banco);
    return true;
}

int64_t FalhasNoBanco::NaParede(Relogio::time_point agora) const {
    const auto deslocamento = parede_().time_since_epoch() - Relogio::now().time_since_epoch();
    return std::chrono::duration_cast<milliseconds>(agora.time_since_epoch() + deslocamento)
        .count();
}

std::optional<ContagensCompartilhadas::Leitura> FalhasNoBanco::Ler(
    const std::vector<std::string>& chaves, const std::string& entrada, Relogio::time_point agora) {
    try {
        Preparar();
        const int64_t ms = NaParede(agora);
        const int64_t esquecida =
            ms - std::chrono::duration_cast<milliseconds>(TentativasLogin::kEsquecer).count();
        // Three keys always (the last repeated), so that one text serves every attempt.
        const auto chave = [&](size_t i) {
            return Texto(Guardada(chaves.at(std::min(i, chaves.size() - 1))));
        };
        const std::vector<db::Binding> params = {
            chave(0), chave(1), chave(2), Grande(esquecida), Grande(ms), Texto(Guardada(entrada))};
        const db::Result r = conexao_.Execute(
            "select 'F', chave, falhas, ultima, livre from login_falhas "
            "where chave in (?, ?, ?) and (ultima >= ? or livre > ?) "
            "union all select 'E', entrada, 0, ultima, 0 from login_entradas where entrada = ?",
            params);
        Leitura lida;
        for (const auto& linha : r.rows) {
            const std::string chave = std::get<std::string>(linha.at(1));
            if (std::get<std::string>(linha.at(0)) == "E") {
                lida.entrou = NoRelogio(Inteiro(linha.at(3)), ms, agora);
                continue;
            }
            for (const std::string& c : chaves)
                if (Guardada(c) == chave)
                    lida.contagens[c] = {static_cast<int>(Inteiro(linha.at(2))),
                                         NoRelogio(Inteiro(linha.at(3)), ms, agora),
                                         NoRelogio(Inteiro(linha.at(4)), ms, agora)};
        }
        if (entrada.empty()) lida.entrou.reset();
        return lida;
    } catch (const std::exception& e) {
        Avisar(e);
        // The next attempt looks for the tables again (a database put back from a copy).
        std::lock_guard lock(preparadosMu);
        preparados.erase(conexao_.ConnectionString());
        return std::nullopt;
    }
}

std::map<std::string, ContagensCompartilhadas::Contagem> FalhasNoBanco::Falhou(
    const std::vector<std::string>& chaves, Relogio::time_point agora, const Atraso& atraso) {
    const int64_t ms = NaParede(agora);
    const int64_t esquecida =
        ms - std::chrono::duration_cast<milliseconds>(TentativasLogin::kEsquecer).count();
    return Repetindo(
        [&] {
            std::map<std::string, Contagem> contadas;
            // One transaction (one commit) for the attempt's keys. A row stays locked until
            // the commit: another process's failure of the key waits for it, then counts
            // after it.
            conexao_.StartTransaction();
            for (const std::string& chave : chaves) {
                const std::string guardada = Guardada(chave);
                const db::Result r = conexao_.Execute(
                    "update login_falhas set falhas = iif(ultima < ? and livre <= ?, 0, falhas) "
                    "+ 1, ultima = ? where chave = ? returning falhas, livre",
                    {Grande(esquecida), Grande(ms), Grande(ms), Texto(guardada)});
                Contagem c{.falhas = 1, .ultima = agora, .livre = agora};
                const bool nova = r.rows_affected == 0;
                if (!nova) {
                    c.falhas = static_cast<int>(Inteiro(r.rows.at(0).at(0)));
                    c.livre = NoRelogio(Inteiro(r.rows.at(0).at(1)), ms, agora);
                }
                c.livre = std::max(c.livre, agora + atraso(chave, c.falhas));
                const int64_t livre =
                    ms + std::chrono::duration_cast<milliseconds>(c.livre - agora).count();
                if (nova)
                    conexao_.Execute(
                        "insert into login_falhas (chave, falhas, ultima, livre) "
                        "values (?, 1, ?, ?)",
                        {Texto(guardada), Grande(ms), Grande(livre)});
                else
                    conexao_.Execute("update login_falhas set livre = ? where chave = ?",
                                     {Grande(livre), Texto(guardada)});
                contadas[chave] = c;
            }
            conexao_.Commit();
            LimparFalhas(esquecida);
            return contadas;
        },
        std::map<std::string, Contagem>{}, [this] { conexao_.Rollback(); });
}

std::optional<ContagensCompartilhadas::Relogio::time_point> FalhasNoBanco::TomarVez(
    const std::string& chave, Relogio::time_point agora, milliseconds atraso) {
    const int64_t ms = NaParede(agora);
    return Repetindo(
        [&]() -> std::optional<Relogio::time_point> {
            // One statement: the row is locked from the read of the turn to its move.
            const db::Result r = conexao_.Execute(
                "update login_falhas set livre = maxvalue(livre, ?) + ? where chave = ? "
                "returning livre",
                {Grande(ms), Grande(atraso.count()), Texto(Guardada(chave))});
            if (r.rows_affected == 0) return std::nullopt;  // forgotten meanwhile
            return NoRelogio(Inteiro(r.rows.at(0).at(0)) - atraso.count(), ms, agora);
        },
        std::optional<Relogio::time_point>{});
}

void FalhasNoBanco::Esquecer(const std::string& chave) {
    Repetindo(
        [&] {
            conexao_.Execute("delete from login_falhas where chave = ?", {Texto(Guardada(chave))});
            return true;
        },
        false);
}

void FalhasNoBanco::Entrou(const std::string& entrada, Relogio::time_point agora) {
    const int64_t ms = NaParede(agora);
    Repetindo(
        [&] {
            conexao_.Execute(
                "update or insert into login_entradas (entrada, ultima) values (?, ?) "
                "matching (entrada)",
                {Texto(Guardada(entrada)), Grande(ms)});
            LimparEntradas(ms);
            return true;
        },
        false);
}
