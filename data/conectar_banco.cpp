#include "data/conectar_banco.h"

#include <exception>
#include <map>
#include <memory>
#include <mutex>

#include "data/helpers.h"
#include "data/settings.h"
#include "platform/db/connection.h"

namespace {

// Firebird closes a database when its last attachment ends, dropping its page cache, so
// a sign-in while no session is connected would open the file again and read it cold.
// The first connection to the sign-in's database (Login.ini) leaves one more attachment
// open for the life of the process. Never destroyed: the engine ends it at exit.
void ManterBancoAberto(const platform::db::ConnectionParams& params) {
    static std::mutex mutex;
    static auto* abertos = new std::map<std::string, std::unique_ptr<platform::db::Connection>>;
    auto conexao = std::make_unique<platform::db::Connection>();
    conexao->Params = params;
    const std::string chave = conexao->ConnectionString();
    std::lock_guard lock(mutex);
    if (abertos->count(chave)) return;
    try {
        conexao->Open();
    } catch (const std::exception&) {
        return;  // only a saving: the session's own connection is open
    }
    abertos->emplace(chave, std::move(conexao));
}

}  // namespace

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
    if (!ConectarBanco(conexao, "", ErroConexaoBD)) return false;
    ManterBancoAberto(conexao.Params);
    return true;
}
