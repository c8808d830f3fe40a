#include "data/conectar_banco.h"

#include <exception>

#include "data/helpers.h"
#include "data/settings.h"
#include "platform/db/connection.h"

TextoConexao InterpretarTextoConexao(const std::string& texto) {
    TextoConexao r;
    const size_t p = texto.find(':');
    if (p == std::string::npos) {
        r.banco = texto;
        return r;
    }
    r.servidor = texto.substr(0, p);
    r.banco = texto.substr(p + 1);
    if (r.servidor.size() == 1) {  // a drive letter: the whole text is a local path
        r.servidor = "localhost";
        r.banco = texto;
    }
    return r;
}

bool ConectarBanco(platform::db::Connection& conexao, const std::string& texto,
                   std::string& ErroConexaoBD) {
    ErroConexaoBD.clear();
    const std::string textoConexao =
        texto.empty() ? LerIni(ObterPastaApp() + "Login.ini", "SERVIDOR", "NOME", "") : texto;
    const TextoConexao partes = InterpretarTextoConexao(textoConexao);

    conexao.Close();
    conexao.Params.Clear();
    conexao.Params.Add("DriverID", "FB");
    conexao.Params.Add("Database", partes.banco);
    conexao.Params.Add("User_name", "SYSDBA");
    conexao.Params.Add("Password", AppSettings().DatabasePassword);
    conexao.Params.Add("Protocol", "TCPIP");
    conexao.Params.Add("Server", partes.servidor);
    conexao.Params.Add("Port", "3050");
    try {
        conexao.Open();
    } catch (const std::exception& e) {
        ErroConexaoBD = std::string("Erro na conexão com BD\r") + e.what();
    }
    return conexao.Connected();
}

bool ConectarBanco(platform::db::Connection& conexao, std::string& ErroConexaoBD) {
    return ConectarBanco(conexao, "", ErroConexaoBD);
}
