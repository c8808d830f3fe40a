// Two processes paying at the same time on one database served by a real Firebird server
// (scripts/firebird-server.sh; test.sh exports where it is): every batch gets a code of its
// own, and the codes are the highest code plus one, as other programs reading pag_conv expect.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "tests/support/double_process.h"
#include "tests/support/temp_dir.h"

// Declared so the child can be given a copy of this process's whole environment, with the extra
// entries appended after it.
extern char** environ;

namespace {

namespace db = platform::db;

// Gives "" for an unset variable, so callers only test for emptiness and never see a null pointer.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A child process with its standard input and output on pipes.
class Filho {
  public:
    // The child reads its standard input from the read end of `in` and writes its standard output
    // to the write end of `out`. File actions run in order, so the dup2 calls happen first and the
    // four original descriptors are then closed in the child, leaving it only fds 0 and 1.
    Filho(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_adddup2(&acoes, in[0], 0);
        posix_spawn_file_actions_adddup2(&acoes, out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&acoes, fd);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        // posix_spawn does no PATH search, so argv[0] must be a path to the executable. It returns
        // an error number instead of setting errno.
        const int erro = posix_spawn(&pid_, args[0], &acoes, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&acoes);
        // The parent must close its copy of out[1]; otherwise a write end would stay open and
        // getline in Linha would never see end of file after the child exits.
        close(in[0]);
        close(out[1]);
        // A throwing constructor never runs the destructor, so the two ends still held are closed
        // here before throwing.
        if (erro != 0) {
            close(in[1]);
            close(out[0]);
            throw std::runtime_error("cannot start " + argv[0]);
        }
        entrada_ = fdopen(in[1], "w");
        saida_ = fdopen(out[0], "r");
    }
    // If Esperar was not reached, for example after a failed ASSERT, the child is killed and
    // reaped so it does not outlive the test.
    ~Filho() {
        if (entrada_) fclose(entrada_);
        if (saida_) fclose(saida_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The next line of its output ("" at its end).
    std::string Linha() {
        char* linha = nullptr;
        size_t tamanho = 0;
        // getline returns -1 at end of file or on error, which becomes "". A blank line from the
        // child would also come back as "", and the reading loop in the test treats that as the
        // end.
        const ssize_t n = getline(&linha, &tamanho, saida_);
        std::string texto = n > 0 ? std::string(linha, static_cast<size_t>(n)) : "";
        free(linha);
        while (!texto.empty() && texto.back() == '\n') texto.pop_back();
        return texto;
    }
    // The flush makes the line reach the child at once instead of sitting in the stdio buffer.
    void Escrever(const std::string& linha) {
        fputs((linha + "\n").c_str(), entrada_);
        fflush(entrada_);
    }
    int Esperar() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // Gives the exit code, or -1 if the child ended by a signal. Setting pid_ to -1 keeps the
        // destructor from killing or waiting for it again.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    FILE* entrada_ = nullptr;
    FILE* saida_ = nullptr;
};

// Creates the database on the server with the portal's schema and two unpaid bills of
// reseller 6.
void CriarBanco(db::Connection& conexao, const std::string& caminho, const std::string& senha,
                const std::string& pasta) {
    // The create database statement is put in front of the schema, so a single isql run both
    // creates the database through the server on port 3050 and fills it.
    const std::string script = pasta + "/criar.sql";
    test_support::WriteFile(
        script, "create database '127.0.0.1/3050:" + caminho + "' user 'SYSDBA' password '" +
                    senha + "' page_size 16384 default character set UTF8;\n" +
                    test_support::ReadFile(test_support::SourceDir() + "/db/schema.sql"));
    // With -b, isql stops at the first error and exits non-zero. An ASSERT here returns only from
    // CriarBanco, which is why the test checks HasFatalFailure afterwards.
    ASSERT_EQ(std::system(("isql-fb -q -b -i '" + script + "' >/dev/null").c_str()), 0);
    conexao.Params.Add("Database", caminho);
    conexao.Params.Add("User_name", "SYSDBA");
    conexao.Params.Add("Password", senha);
    conexao.Params.Add("Server", "127.0.0.1");
    conexao.Params.Add("Port", "3050");
    conexao.Open();
    // Reseller 6 has customers 201 and 202. Bills 11 and 12 go to customers 190+11=201 and
    // 190+12=202, each due in 20 days with a value of 100 and unpaid ('N').
    conexao.Execute(
        "insert into clientejuridico (codigo, cnpj, carencia_juros) values (6, '1', 0)");
    conexao.Execute("insert into clientes (codigo, nome, cod_convenio) values (201, 'Ana', 6)");
    conexao.Execute("insert into clientes (codigo, nome, cod_convenio) values (202, 'Bruno', 6)");
    for (int conta : {11, 12})
        conexao.Execute(
            "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, baixado) values "
            "(?, ?, current_date + 20, 100, 'N')",
            {{int64_t{conta}}, {int64_t{190 + conta}}});
}

TEST(LoteEntreProcessos, TwoProcessesPayingAtOnceNeverShareABatchCode) {
    const std::string pasta_servidor = Env("PORTAL_FB_SERVER_DIR"),
                      senha = Env("PORTAL_FB_SERVER_PASSWORD");
    // Outside CI a missing server only skips the test. Under CI it fails, so a missing server
    // cannot silently hide this test.
    if (Env("PORTAL_FB_SERVER_HOST").empty() || senha.empty() || pasta_servidor.empty()) {
        if (Env("CI") == "true")
            FAIL() << "PORTAL_FB_SERVER_HOST/PASSWORD/DIR are not set: run the tests through "
                      "test.sh";
        GTEST_SKIP() << "no Firebird server (run scripts/firebird-server.sh start or test.sh)";
    }
    test_support::TempDir pasta;
    // The process id in the file name keeps concurrent test runs from using the same database file
    // in the server's folder.
    const std::string caminho = pasta_servidor + "/lote-" + std::to_string(getpid()) + ".fdb";
    db::Connection conexao;
    CriarBanco(conexao, caminho, senha, pasta.Path());
    if (HasFatalFailure()) return;

    // 150 batches for each of the 2 children, so 300 codes are expected in all.
    constexpr int kLotes = 150;
    std::vector<std::unique_ptr<Filho>> filhos;
    for (int i = 0; i < 2; ++i) {
        filhos.push_back(
            std::make_unique<Filho>(std::vector<std::string>{LOTE_PROCESSO, "127.0.0.1:" + caminho,
                                                             pasta.Path(), std::to_string(kLotes)},
                                    std::vector<std::string>{"PORTAL_DB_PASSWORD=" + senha}));
    }
    // Both children must have connected and loaded their bills before either is released, so the
    // two start paying as close together as possible.
    for (auto& f : filhos) ASSERT_EQ(f->Linha(), "pronto");
    for (auto& f : filhos) f->Escrever("");  // both start paying now

    std::vector<std::vector<int>> codigos(filhos.size());
    for (size_t i = 0; i < filhos.size(); ++i) {
        // Reads child 0 to end of file and only then child 1, collecting each code line as an
        // integer.
        for (std::string linha; !(linha = filhos[i]->Linha()).empty();)
            codigos[i].push_back(std::stoi(linha));
        EXPECT_EQ(filhos[i]->Esperar(), 0);
        EXPECT_EQ(codigos[i].size(), static_cast<size_t>(kLotes));
    }
    std::set<int> todos(codigos[0].begin(), codigos[0].end());
    todos.insert(codigos[1].begin(), codigos[1].end());
    // 300 distinct codes across both children means no code was returned twice.
    EXPECT_EQ(todos.size(), 2u * kLotes) << "a code was handed to two batches";
    // The database is new, so with 300 distinct codes a minimum of 1 and a maximum of 300 means
    // the codes are exactly 1 through 300.
    EXPECT_EQ(*todos.begin(), 1);
    EXPECT_EQ(*todos.rbegin(), 2 * kLotes);  // no gap: always the highest code plus one
    // The two really paid at the same time: their codes interleave.
    EXPECT_LT(codigos[0].front(), codigos[1].back());
    EXPECT_LT(codigos[1].front(), codigos[0].back());

    // In the database every code holds exactly one batch: the two bills.
    db::Result linhas = conexao.Execute(
        "select cod_cab, count(*), count(distinct cod_conta) from pag_conv "
        "group by cod_cab");
    // One group per code means 300 groups. Each must hold two rows covering two different bills,
    // namely 11 and 12.
    EXPECT_EQ(linhas.rows.size(), 2u * kLotes);
    for (const auto& linha : linhas.rows) {
        EXPECT_EQ(db::ValueToInt64(linha[1]), 2) << "code " << db::ValueToInt64(linha[0]);
        EXPECT_EQ(db::ValueToInt64(linha[2]), 2) << "code " << db::ValueToInt64(linha[0]);
    }
    conexao.DropDatabase();
}

}  // namespace
