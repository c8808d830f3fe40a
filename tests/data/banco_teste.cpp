#include "tests/data/banco_teste.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "data/conectar_banco.h"
#include "data/helpers.h"
#include "data/settings.h"
#include "tests/support/double_process.h"

namespace {

void Rodar(const std::string& comando) {
    if (std::system(comando.c_str()) != 0) throw std::runtime_error("falhou: " + comando);
}

}  // namespace

BancoTeste::BancoTeste() {
    // Lock files of the embedded engine go to a private folder unless the run set one.
    if (!std::getenv("FIREBIRD_LOCK")) {
        const std::string lock =
            (std::filesystem::temp_directory_path() / "portal-fblock").string();
        std::filesystem::create_directories(lock);
        setenv("FIREBIRD_LOCK", lock.c_str(), 1);
    }
    caminho_ = pasta_.File("teste.fdb");
    const std::string schema = test_support::SourceDir() + "/db/schema.sql";
    Rodar("echo \"create database '" + caminho_ +
          "' user 'SYSDBA' default character set UTF8;\" | isql-fb -q");
    Rodar("isql-fb -user SYSDBA -q -bail -i '" + schema + "' '" + caminho_ + "' >/dev/null");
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

std::string SenhaGravada(const std::string& senha) {
    return CodificarSenha(senha, AppSettings().PasswordKey);
}
