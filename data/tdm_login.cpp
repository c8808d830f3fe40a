// Sign-in and password operations of Tdm.
#include <exception>
#include <optional>

#include "data/helpers.h"
#include "data/settings.h"
#include "data/tdm.h"
#include "data/texto_utf.h"

namespace {

// Sign-in comparison and password writing scramble with the same key from AppSettings, so
// ValidarLogin matches what GravarTrocaSenha stored.
std::string Embaralhar(const std::string& senha) {
    return CodificarSenha(senha, AppSettings().PasswordKey);
}

// The user code a typed user stands for; nothing when it is looked up by name.
std::optional<int> CodigoDoUsuario(const std::string& Usuario) {
    // std::stoi skips leading blanks and accepts a sign, so " 007" and "+07" both give 7.
    if (!VerificarInteiro(Usuario)) return std::nullopt;
    return std::stoi(Usuario);
}

}  // namespace

// Returns true only for an active user whose scrambled password matches. When the user is found,
// Cod_Revenda, Nome_Usuario and Cod_Usuario are set even if the password is wrong. After a match
// it loads the reseller's facts, its own customer record, the general interest rate and the
// password-change flag.
bool Tdm::ValidarLogin(const std::string& Usuario, const std::string& Senha) {
    bool result = false;
    // Reset first so that a failed attempt never keeps the flag from an earlier sign-in.
    xTrocarSenha = false;
    // nome starts as the typed text, so the lookup by code, which leaves it set, still opens the
    // query.
    std::optional<std::string> nome = Usuario;
    try {
        qryUserLogin.Close();
        qryUserLogin.SQL.Clear();
        qryUserLogin.SQL.Add(
            "select CODIGO, NOME, SENHA, COD_ATENDENTE , COD_REVENDA, TROCAR_PRIM_ACESSO from "
            "usuario where coalesce(inativo,'N')<>'S'");
        if (const std::optional<int> codigo = CodigoDoUsuario(Usuario)) {
            qryUserLogin.SQL.Add("and codigo = :pUser");
            qryUserLogin.ParamByName("pUser").SetAsInteger(*codigo);
        } else {
            // usuario.NOME holds 50 characters: a longer name belongs to no user.
            qryUserLogin.SQL.Add("and nome = :pUser");
            // A name of 52 characters whose last two are blanks is cut to 50 and searched. One
            // with any other character past 50 yields nothing, so the query stays closed and the
            // result stays false.
            nome = TextoDaColuna(Usuario, 50);
            if (nome) qryUserLogin.ParamByName("pUser").SetAsString(*nome);
        }
        if (nome) qryUserLogin.Open();
        if (nome && !qryUserLogin.IsEmpty()) {
            const std::string senhaGravada = qryUserLogin.FieldByName("SENHA").AsString();
            const std::string senhaDigitada = Embaralhar(Senha);
            Cod_Revenda = qryUserLogin.FieldByName("COD_REVENDA").AsInteger();
            Nome_Usuario = qryUserLogin.FieldByName("NOME").AsString();
            Cod_Usuario = qryUserLogin.FieldByName("CODIGO").AsInteger();
            result = senhaGravada == senhaDigitada;
            if (result) {
                CarregarRevenda(Cod_Revenda);
                Cnpj_Revenda = qRevenda.FieldByName("CNPJ").AsString();
                const int dia = qRevenda.FieldByName("DIA_PGTO").AsInteger();
                // A 0 counts as unset: the payment day becomes 10 and the commission becomes 50.
                Dia_pg_Revenda = static_cast<uint16_t>(dia == 0 ? 10 : dia);
                comissao_Revenda = qRevenda.FieldByName("COMISSAO").AsFloat();
                if (comissao_Revenda == 0) comissao_Revenda = 50;
                // qRevenda is closed only after its fields have been copied, because
                // CarregarRevenda leaves it open to be read.
                qRevenda.Close();

                qryAux.Close();
                qryAux.SQL.Clear();
                qryAux.SQL.Add(
                    "select codigo, nome, razao_social, cpf, cod_cidade from clientes where cpf = "
                    ":doc and cod_convenio = :cod");
                qryAux.ParamByName("cod").SetAsInteger(Cod_Revenda);
                qryAux.ParamByName("doc").SetAsString(Cnpj_Revenda);
                qryAux.Open();
                Cod_Cli_Conv = qryAux.FieldByName("codigo").AsInteger();
                Cnpj_Cli_Conv = qryAux.FieldByName("cpf").AsString();
                Nome_Cli_Conv = qryAux.FieldByName("nome").AsString();
                Razao_Cli_Conv = qryAux.FieldByName("razao_social").AsString();
                Cod_Cid_Cli_Conv = qryAux.FieldByName("cod_cidade").AsInteger();
                qryAux.Close();

                qryAux.SQL.Clear();
                qryAux.SQL.Add(
                    "select c.cod_config, c.jurogeral from configuracao c  where c.cod_config = " +
                    std::to_string(CodEmpresa));
                qryAux.Open();
                pJurosGeral = qryAux.FieldByName("jurogeral").AsFloat();

                if (qryUserLogin.FieldByName("TROCAR_PRIM_ACESSO").AsString() == "S")
                    xTrocarSenha = true;
            }
        }
    } catch (const std::exception& e) {
        DM_Erro = std::string("Erro na validação do login\r\n") + e.what();
    }
    // Both queries are closed on every path, including after an exception.
    qryAux.Close();
    qryUserLogin.Close();
    return result;
}

// Follows the same code-or-name choice as ValidarLogin. For example, "12" gives "#12", "ana  "
// gives "=ana" and a name of only blanks gives "=".
std::string Tdm::ChaveDoUsuario(const std::string& Usuario) {
    if (const std::optional<int> codigo = CodigoDoUsuario(Usuario))
        return "#" + std::to_string(*codigo);
    // The column compares texts padded with blanks.
    const size_t fim = Usuario.find_last_not_of(' ');
    return "=" + Usuario.substr(0, fim == std::string::npos ? 0 : fim + 1);
}

// Binds the session's Cod_Revenda and returns the row's CODIGO, or 0 with DM_Erro set. qRevenda is
// left open for the caller to read.
int Tdm::CarregarRevenda(int /*cod*/) {
    DM_Erro.clear();
    try {
        qRevenda.Close();
        qRevenda.ParamByName("COD").SetAsInteger(Cod_Revenda);
        qRevenda.Open();
        return qRevenda.FieldByName("CODIGO").AsInteger();
    } catch (const std::exception& e) {
        DM_Erro = std::string("Erro ao carregar revenda \r\n") + e.what();
        return 0;
    }
}

// Stores the scrambled password for Cod_Usuario and sets trocar_prim_acesso to 'N', so the next
// ValidarLogin leaves xTrocarSenha false.
void Tdm::GravarTrocaSenha(const std::string& nSenha) {
    try {
        qryAux.Close();
        qryAux.SQL.Clear();
        qryAux.SQL.Add(
            "update usuario u set u.senha = :senha , u.trocar_prim_acesso = 'N' where u.codigo = "
            ":codigo");
        qryAux.ParamByName("senha").SetAsString(Embaralhar(nSenha));
        qryAux.ParamByName("codigo").SetAsInteger(Cod_Usuario);
        qryAux.ExecSQL();
    } catch (const std::exception& e) {
        DM_Erro = std::string("Erro em [GravarTrocaSenha]\r\n") + e.what();
    }
}
