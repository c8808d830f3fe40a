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
//
// Opening may wait for an attachment, which suspends a session's handler and lends its
// thread to other sessions; so it runs outside the lock: another sign-in taking the lock on
// that thread would otherwise wait for a handler that can never resume.
void ManterBancoAberto(const platform::db::ConnectionParams& params) {
    static std::mutex mutex;
    // A null connection: another sign-in is opening it.
    static auto* abertos = new std::map<std::string, std::unique_ptr<platform::db::Connection>>;
    auto conexao = std::make_unique<platform::db::Connection>();
    conexao->Params = params;
    const std::string chave = conexao->ConnectionString();
    {
        std::lock_guard lock(mutex);
        if (!abertos->try_emplace(chave).second) return;
    }
    bool aberta = true;
    try {
        conexao->Open();
    } catch (const std::exception&) {
        aberta = false;  // only a saving: the session's own connection is open
    } catch (...) {
        std::lock_guard lock(mutex);  // the session ended while waiting
        abertos->erase(chave);
        throw;
    }
    std::lock_guard lock(mutex);
    if (aberta)
        (*abertos)[chave] = std::move(conexao);
    else
        abertos->erase(chave);  // a later sign-in tries again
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

bool AbrirBancoNaPartida(std::string& erro) {
    erro.clear();
    const std::string texto = LerIni(ObterPastaApp() + "Login.ini", "SERVIDOR", "NOME", "");
    if (texto.find_first_not_of(" \t") == std::string::npos) return true;
    platform::db::Connection conexao;
    if (ConectarBanco(conexao, erro)) return true;
    for (char& c : erro)
        if (c == '\r' || c == '\n') c = ' ';
    return false;
}
