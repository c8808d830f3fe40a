#pragma once
// The demo data set: resellers, their staff and customers, two years of monthly fees
// with receipts and key releases, banks, bill types and the company settings. Built
// from a fixed seed, so the same options always give the same rows. The model keeps
// compact records; EmitTables turns them into table rows one at a time, so a large
// data set is never held as rows in memory.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/db/datetime.h"
#include "platform/db/money.h"

namespace demo {

using platform::db::DateTime;
using platform::db::Money;

// A column value: null, integer, floating point, exact decimal, date or text.
using Value = std::variant<std::monostate, int64_t, double, Money, DateTime, std::string>;

struct Options {
    int customers = 300;  // customers of the resellers (besides the resellers' own rows)
    // Reference date of the data: fees run from 24 months before this date's month to it.
    DateTime today = DateTime::Today();
    std::string password_key = "TEVRUL";  // key of the users' scrambled passwords
};

// A demo user, as documented for people trying the portal.
struct DemoUser {
    int codigo;
    std::string nome;
    std::string senha;  // in plain
    int cod_revenda;
    bool trocar_senha;
    bool inativo;
};
const std::vector<DemoUser>& DemoUsers();

struct Revenda {
    int codigo;
    std::string razao, fantasia, cnpj, contato;
    int cidade;  // index into Cidades()
    int comissao, dia_pgto, carencia_juros, pg_pix_on;
    int banco;             // BANCO.CODIGO of its bills
    bool cliente_proprio;  // has a CLIENTES row of its own (CPF = CNPJ)
};

struct Cliente {
    int codigo;
    int revenda;  // COD_CONVENIO (0: no reseller)
    bool pessoa_juridica;
    std::string nome, razao, cpf, rg, situacao;  // situacao empty: null
    std::string endereco, numero, bairro, cep, telefone, celular, email;
    int cidade;  // index into Cidades()
    DateTime data_cad;
    Money mensalidade, licenca;
    int dia_pgto;  // CONTR_DIAPGTO as stored (0 means day 5)
    bool tef;
    int caixas;
    DateTime venc_chave, data_lib;  // from the last release; zero date: none
};

struct Conta {
    int codigo;
    int cliente;
    int tipo;  // COD_TIPO_TITULO
    int parcela;
    int banco;                                // 0: bill without bank account
    DateTime emissao, vencimento, pagamento;  // pagamento: zero date when unpaid
    Money valor, abatimento;
    std::string baixado;  // "S", "N" or empty (null)
};

struct Liberacao {
    int codigo;
    int cliente;
    DateTime liberacao, vencimento;
    std::string serial;
};

struct Lancamento {
    int codigo;
    int conta;
    int cliente;
    DateTime data;
    std::string tipo_lanc, quebra;  // empty: null
    int forma;                      // 0 AVISTA, 1 CARTAO, 2 CHEQUE, 3 CHEQUE_PRE, 4 APRAZO
    Money bruto, desconto, juros;
};

struct PagConv {
    int cod_id, cod_cab, cod_conta, cod_cli, cod_conv;
    Money valor;
    DateTime vencimento, data;
};

struct DemoData {
    Options options;
    std::vector<Revenda> revendas;
    std::vector<Cliente> clientes;
    std::vector<Conta> contas;
    std::vector<Liberacao> liberacoes;
    std::vector<Lancamento> lancamentos;
    std::vector<PagConv> pagamentos;
};

DemoData BuildDemoData(const Options& options);

// Receives the rows of one table after another, in load order.
class TableSink {
  public:
    virtual ~TableSink() = default;
    virtual void BeginTable(const std::string& table, const std::vector<std::string>& columns) = 0;
    virtual void Row(const std::vector<Value>& values) = 0;
    virtual void EndTable() = 0;
};

// Writes every table of the demo into the sink; the users' passwords are scrambled
// with CodificarSenha and the options' key.
void EmitTables(const DemoData& data, TableSink& sink);

// Generators with the value that the highest loaded code gives them.
struct GeneratorValue {
    std::string name;
    int64_t value;
};
std::vector<GeneratorValue> GeneratorValues(const DemoData& data);

// Row counts per table and an FNV-1a checksum over every table, column and value.
struct Summary {
    std::vector<std::pair<std::string, int64_t>> counts;
    uint64_t checksum = 0;
};
Summary Summarize(const DemoData& data);

// Tax numbers with valid check digits made from their first digits.
std::string CompletarCpf(const std::string& nine_digits);
std::string CompletarCnpj(const std::string& twelve_digits);

}  // namespace demo
