#pragma once
// Opens a session's database connection from a connection text ("host:path", a
// local path, or the NOME of section SERVIDOR in Login.ini when the text is empty).
#include <string>

namespace platform::db {
class Connection;
}

struct TextoConexao {
    std::string servidor;  // empty: the embedded engine on a local file
    std::string banco;
};

// Splits "host:path": a one-letter host is a drive letter, making the whole text a
// path on the local machine.
TextoConexao InterpretarTextoConexao(const std::string& texto);

// Sets the connection's parameters and opens it. ErroConexaoBD is empty on success,
// otherwise "Erro na conexão com BD", CR and the database's error text.
bool ConectarBanco(platform::db::Connection& conexao, const std::string& texto,
                   std::string& ErroConexaoBD);
bool ConectarBanco(platform::db::Connection& conexao, std::string& ErroConexaoBD);
