#include "tests/data/banco_teste.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "data/conectar_banco.h"
#include "data/helpers.h"
#include "data/settings.h"
#include "tests/support/double_process.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void Rodar(const std::string& comando) {
    if (std::system(comando.c_str()) != 0) throw std::runtime_error("falhou: " + comando);
}

// A database with the schema applied, made once per schema text and copied for each
// test: creating one takes seconds on a busy machine, copying it milliseconds.
std::string ModeloComSchema() {
    const std::string schema = test_support::SourceDir() + "/db/schema.sql";
    const std::string texto = test_support::ReadFile(schema);
    const char* base = std::getenv("PORTAL_TEST_TMP");
    const fs::path pasta = base && *base ? fs::path(base) : fs::temp_directory_path();
    const fs::path modelo =
        pasta / ("portal-data-modelo-" + std::to_string(std::hash<std::string>{}(texto)) + ".fdb");
    if (fs::exists(modelo)) return modelo.string();

    test_support::TempDir obra;
    const std::string arquivo = obra.File("modelo.fdb");
    Rodar("echo \"create database '" + arquivo +
          "' user 'SYSDBA' default character set UTF8;\" | isql-fb -q");
    Rodar("gfix -write async '" + arquivo + "'");  // test data need no forced writes
    Rodar("isql-fb -user SYSDBA -q -bail -i '" + schema + "' '" + arquivo + "' >/dev/null");
    std::error_code erro;
    fs::rename(arquivo, modelo, erro);  // another test process may have won the race
    return modelo.string();
}

}  // namespace

BancoTeste::BancoTeste() {
    // Lock files of the embedded engine go to a private folder unless the run set one.
    if (!std::getenv("FIREBIRD_LOCK")) {
        const std::string lock = (fs::temp_directory_path() / "portal-fblock").string();
        fs::create_directories(lock);
        setenv("FIREBIRD_LOCK", lock.c_str(), 1);
    }
    caminho_ = pasta_.File("teste.fdb");
    fs::copy_file(ModeloComSchema(), caminho_);
    dir_ = std::make_unique<test_support::ScopedWorkingDir>(pasta_.Path());
    fixture_.Params.Add("Database", caminho_);
    fixture_.Params.Add("User_Name", "SYSDBA");
    fixture_.Open();
}

BancoTeste::~BancoTeste() {
    fixture_.Close();
}

std::unique_ptr<Tdm> BancoTeste::NovoModulo() const {
    auto modulo = std::make_unique<Tdm>();
    std::string erro;
    if (!ConectarBanco(modulo->FConexao, caminho_, erro)) throw std::runtime_error(erro);
    return modulo;
}

void BancoTeste::Executar(const std::string& sql,
                          const std::vector<platform::db::Binding>& params) {
    // Prepared statements would keep a dropped table in use.
    if (sql.rfind("drop ", 0) == 0) fixture_.ClearStatementCache();
    fixture_.Execute(sql, params);
}

platform::db::Result BancoTeste::Consultar(const std::string& sql) {
    return fixture_.Execute(sql);
}

std::string SenhaGravada(const std::string& senha) {
    return CodificarSenha(senha, AppSettings().PasswordKey);
}
