#pragma once
// A fresh embedded database with the portal's schema, in a private temporary folder
// that is also the working directory (so sql/ and Login.ini land there).
#include <memory>
#include <string>
#include <vector>

#include "data/tdm.h"
#include "tests/support/temp_dir.h"

class BancoTeste {
  public:
    BancoTeste();
    ~BancoTeste();

    const std::string& Caminho() const { return caminho_; }
    const std::string& Pasta() const { return pasta_.Path(); }
    // Runs a select on the fixture connection.
    platform::db::Result Consultar(const std::string& sql);
    // A new module connected to the database.
    std::unique_ptr<Tdm> NovoModulo() const;
    // Runs one command on a connection of its own (fixture rows).
    void Executar(const std::string& sql, const std::vector<platform::db::Binding>& params = {});

  private:
    test_support::TempDir pasta_;
    std::string caminho_;
    std::unique_ptr<test_support::ScopedWorkingDir> dir_;
    platform::db::Connection fixture_;
};

// The scrambled form of a password, as stored in usuario.SENHA.
std::string SenhaGravada(const std::string& senha);
