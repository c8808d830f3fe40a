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

// At start-up, before the server accepts anyone: opens the database of Login.ini and keeps an
// attachment to it open for the life of the process, as the first sign-in would, so that the
// first sign-ins do not queue behind the slow first attachment. True when it is open or
// Login.ini names none; otherwise false with the database's error text on one line.
bool AbrirBancoNaPartida(std::string& erro);
