// Table rows of the demo model, in load order.
#include <algorithm>
#include <cstring>

#include "data/helpers.h"
#include "db/demo_catalog.h"
#include "db/demo_data.h"

namespace demo {

namespace {

// Builds a NULL column value.
Value Null() {
    return std::monostate{};
}
Value Int(int64_t v) {
    return v;
}
Value Text(std::string v) {
    return v;
}
// An empty string loads as NULL rather than as empty text.
Value TextOrNull(const std::string& v) {
    return v.empty() ? Null() : Value(v);
}
// Any DateTime not later than the default-constructed value, for example an unset one, loads as
// NULL.
Value Date(DateTime d) {
    return d > DateTime() ? Value(d) : Null();
}
Value Decimal(Money m) {
    return m;
}
// The argument is in hundredths, as the callers use it: 200 is 2 percent, 33 is 0.33. It is
// multiplied by 100 before Money::FromUnits.
Value Decimal(int64_t cents) {
    return Money::FromUnits(cents * 100);
}

// juros_cents and multa_cents are in hundredths and go through Decimal(int64_t), so 33 loads as
// 0.33 and 200 as 2.
struct Banco {
    int codigo;
    const char *nome, *codbanco, *agencia, *conta, *cedente;
    int64_t juros_cents, multa_cents;
};
// Interest in percent, fine in percent of the balance. Sicoob has no interest of its
// own, so its bills take the company's general rate.
constexpr Banco kBancos[] = {
    {1, "BANCO DO BRASIL", "001", "3069", "12345-6", "1234567", 33, 200},
    {2, "SICOOB", "756", "4321", "98765-0", "556677", 0, 200},
    {3, "CAIXA ECONÔMICA FEDERAL", "104", "0630", "00012-3", "445566", 100, 0},
};

// Linear search over the table of banks. It returns nullptr for an unknown code, which EmitContas
// treats as a bill with no bank columns.
const Banco* FindBanco(int codigo) {
    for (const auto& b : kBancos)
        if (b.codigo == codigo) return &b;
    return nullptr;
}

// Calls BeginTable in its constructor and EndTable in its destructor, so each Emit function closes
// its table when it returns.
class TableWriter {
  public:
    TableWriter(TableSink& sink, const std::string& table, std::vector<std::string> columns)
        : sink_(sink), width_(columns.size()) {
        sink_.BeginTable(table, columns);
    }
    ~TableWriter() { sink_.EndTable(); }
    // Pads rows that are too short with default-constructed Values and drops extra values, so
    // every row reaches the sink with exactly as many values as columns. A CONTASR row without a
    // bank, for example, goes from 17 values to 27.
    void Row(std::vector<Value> values) {
        values.resize(width_);
        sink_.Row(values);
    }

  private:
    TableSink& sink_;
    size_t width_;
};

// Exactly one configuration row, code 1.
void EmitConfiguracao(TableSink& sink) {
    TableWriter t(sink, "CONFIGURACAO", {"COD_CONFIG", "RAZAO_SOCIAL", "JUROGERAL"});
    t.Row({Int(1), Text("BRISQUEN SISTEMAS LTDA"), Decimal(200)});  // 2% a month
}

// Codes are 1 to 5 in array order, so code 3 is MENSALIDADE, which EmitContas tests with tipo ==
// 3.
void EmitTiposTitulo(TableSink& sink) {
    TableWriter t(sink, "TIPO_TITULO", {"COD_TIPO_TITULO", "DESCRICAO"});
    const char* const kTipos[] = {"BOLETO", "CARNÊ", "MENSALIDADE", "IMPLANTAÇÃO", "PIX"};
    for (int i = 0; i < 5; ++i) t.Row({Int(i + 1), Text(kTipos[i])});
}

// HORA_VENC_CHAVE is wrapped in Value rather than Date, so the NULL test in Date never applies to
// it. DatabaseSink binds it as a time because of its HORA_ prefix. DATA_VENC_CHAVE is one year
// after today, and PIX_EXPIRA is 3600.
void EmitBancos(TableSink& sink, DateTime today) {
    TableWriter t(sink, "BANCO",
                  {"CODIGO", "NOME", "CODBANCO", "AGENCIA", "CONTA", "CODCEDENTE", "UA_POSTO",
                   "JUROS", "MULTA", "CHAVE_TOKEN", "TOKEN_MASTER", "HORA_VENC_CHAVE",
                   "DATA_VENC_CHAVE", "PIX_EXPIRA"});
    for (const auto& b : kBancos)
        t.Row({Int(b.codigo), Text(b.nome), Text(b.codbanco), Text(b.agencia), Text(b.conta),
               Text(b.cedente), Text("01"), Decimal(b.juros_cents), Decimal(b.multa_cents),
               Text(std::string("demo-token-") + b.codbanco), Null(),
               Value(DateTime::EncodeDateTime(1899, 12, 30, 23, 59, 0)), Date(today.AddDays(365)),
               Int(3600)});
}

// Codes run from 1 in Cidades() order; other tables compute a city code as the index plus 1 to
// match.
void EmitCidades(TableSink& sink) {
    TableWriter t(sink, "CIDADES", {"CODIGO", "NOME", "UF", "CODMUN_IBGE"});
    int codigo = 0;
    for (const auto& c : Cidades())
        t.Row({Int(++codigo), Text(std::string(c.nome)), Text(std::string(c.uf)),
               Text(std::string(c.ibge))});
}

// r.cidade is an index into Cidades(), so CODCIDADE is that index plus 1 as text. Reseller 7 gets
// telephone "(ddd) 3000-1007" and a CEP of the city prefix followed by "000". COMISSAO multiplies
// by 100 here and again inside Decimal(int64_t).
void EmitRevendas(TableSink& sink, const DemoData& data) {
    TableWriter t(sink, "CLIENTEJURIDICO",
                  {"CODIGO",
                   "RAZAO",
                   "FANTASIA",
                   "ENDERECO",
                   "BAIRRO",
                   "UF",
                   "CEP",
                   "TELEFONE",
                   "CNPJ",
                   "INSCRICAO",
                   "CODCIDADE",
                   "CODFILIAL",
                   "DIA_PGTO",
                   "CONTATO",
                   "CARENCIA_BLOQ",
                   "CARENCIA_JUROS",
                   "NAO_PAGA_COMISSAO",
                   "COMISSAO",
                   "MULTA",
                   "PG_PIX_ON",
                   "LISTA_CONTAS"});
    for (const auto& r : data.revendas) {
        const Cidade& cidade = Cidades()[r.cidade];
        t.Row({Int(r.codigo),
               Text(r.razao),
               Text(r.fantasia),
               Text("AVENIDA CENTRAL, 1000"),
               Text("CENTRO"),
               Text(std::string(cidade.uf)),
               Text(std::string(cidade.cep_prefixo) + "000"),
               Text("(" + std::string(cidade.ddd) + ") 3000-" + std::to_string(1000 + r.codigo)),
               Text(r.cnpj),
               Text("ISENTO"),
               Text(std::to_string(r.cidade + 1)),
               Int(1),
               Int(r.dia_pgto),
               Text(r.contato),
               Int(30),
               Int(r.carencia_juros),
               Text("N"),
               Decimal(int64_t{r.comissao} * 100),
               Decimal(200),
               Int(r.pg_pix_on),
               Int(1)});
    }
}

// Passwords are stored encoded with the key from the data options. COD_ATENDENTE repeats the user
// code, and the booleans load as "S" or "N".
void EmitUsuarios(TableSink& sink, const DemoData& data) {
    TableWriter t(sink, "USUARIO",
                  {"CODIGO", "NOME", "SENHA", "COD_ATENDENTE", "COD_REVENDA", "TROCAR_PRIM_ACESSO",
                   "INATIVO"});
    for (const auto& u : DemoUsers())
        t.Row({Int(u.codigo), Text(u.nome),
               Text(CodificarSenha(u.senha, data.options.password_key)), Int(u.codigo),
               Int(u.cod_revenda), Text(u.trocar_senha ? "S" : "N"), Text(u.inativo ? "S" : "N")});
}

// A customer with revenda 0 is a walk-in consumer: no city code and CLIENTE_BALCAO "S".
// DATA_LICENCA is set only when the licence fee is positive, USUARIO_LIB only when a release date
// exists, and the TEF date and the fee of 30.0 only when TEF is on. INATIVO is "S" exactly when
// situacao is the text "INATIVO".
void EmitClientes(TableSink& sink, const DemoData& data) {
    TableWriter t(sink, "CLIENTES", {"CODIGO",         "NOME",         "RAZAO_SOCIAL",
                                     "FANTASIA",       "CPF",          "RG",
                                     "TIPO_CLI",       "ENDERECO",     "NUMCASA",
                                     "BAIRRO",         "COD_CIDADE",   "CEP",
                                     "TELEFONE",       "CELULAR",      "EMAIL1",
                                     "SITUACAO",       "COD_CONVENIO", "DATA_CAD",
                                     "CONTR_DATAINI",  "CONTR_VALOR",  "CONTR_DIAPGTO",
                                     "VLR_LICENCA",    "DATA_LICENCA", "VENC_CHAVE",
                                     "DATA_LIB",       "USUARIO_LIB",  "TEF_ATIVO",
                                     "QTD_CX_TEF",     "VLR_TEF",      "DT_ATIVA_TEF",
                                     "INATIVO",        "CODFILIAL",    "COD_FILIAL",
                                     "CLIENTE_BALCAO", "DT_ALTERACAO", "USUARIO_CAD"});
    for (const auto& c : data.clientes) {
        const bool consumidor = c.revenda == 0;
        t.Row({Int(c.codigo),
               Text(c.nome),
               Text(c.razao),
               Text(c.nome),
               TextOrNull(c.cpf),
               TextOrNull(c.rg),
               Text(c.pessoa_juridica ? "JURIDICA" : "FISICA"),
               TextOrNull(c.endereco),
               TextOrNull(c.numero),
               TextOrNull(c.bairro),
               consumidor ? Null() : Int(c.cidade + 1),
               TextOrNull(c.cep),
               TextOrNull(c.telefone),
               TextOrNull(c.celular),
               TextOrNull(c.email),
               TextOrNull(c.situacao),
               Int(c.revenda),
               Date(c.data_cad),
               Date(c.data_cad),
               Decimal(c.mensalidade),
               Int(c.dia_pgto),
               Decimal(c.licenca),
               c.licenca > Money() ? Date(c.data_cad) : Null(),
               Date(c.venc_chave),
               Date(c.data_lib),
               c.data_lib > DateTime() ? Text("SISTEMA") : Null(),
               Int(c.tef ? 1 : 0),
               Value(static_cast<double>(c.caixas)),
               Value(c.tef ? 30.0 : 0.0),
               c.tef ? Date(c.data_cad) : Null(),
               Text(c.situacao == "INATIVO" ? "S" : "N"),
               Int(1),
               Text("1"),
               Text(consumidor ? "S" : "N"),
               Date(c.data_cad),
               Text("DEMO")});
    }
}

// The first 17 values are always present. The last 10 come from the bank and are added only when
// FindBanco finds the code; otherwise TableWriter pads them with default values. Bill 42 gets
// NOSSONUMERO 100042 and NOSSONUM "100042". CR_PAGO and SITUACAO_REMESSA depend on baixado being
// exactly "S".
void EmitContas(TableSink& sink, const DemoData& data) {
    TableWriter t(sink, "CONTASR",
                  {"CR_CODIGO",
                   "CR_CLI",
                   "CR_DATAVENC",
                   "CR_DATAEMIS",
                   "CR_VALOR",
                   "CR_ABATIMENTO",
                   "CR_DATAPGTO",
                   "BAIXADO",
                   "CR_PAGO",
                   "CR_CUPOM",
                   "CR_FILIAL",
                   "CR_MARCADO",
                   "CR_ATENDENTE",
                   "CR_PARCELA",
                   "COD_TIPO_TITULO",
                   "USUARIO_BOLETO",
                   "MSG_BOL_ATUALIZADO",
                   "NOSSONUMERO",
                   "NOSSONUM",
                   "BANCO",
                   "AGENCIA",
                   "CONTA",
                   "CEDENTE",
                   "LODRANE_BANCO",
                   "DATA_BOLETO",
                   "SITUACAO_REMESSA",
                   "GERA_REMESSA"});
    for (const auto& c : data.contas) {
        const Banco* b = FindBanco(c.banco);
        const bool mensalidade = c.tipo == 3;
        std::vector<Value> row = {Int(c.codigo),
                                  Int(c.cliente),
                                  Date(c.vencimento),
                                  Date(c.emissao),
                                  Decimal(c.valor),
                                  c.abatimento > Money() ? Decimal(c.abatimento) : Null(),
                                  Date(c.pagamento),
                                  TextOrNull(c.baixado),
                                  c.baixado == "S" ? Text("SIM") : Null(),
                                  Int(0),
                                  Int(1),
                                  Text("N"),
                                  Text(mensalidade ? "GER.MENS" : "IMPLANTACAO"),
                                  Int(c.parcela),
                                  Int(c.tipo),
                                  Text("REVENDA.ONLINE"),
                                  Text(mensalidade ? "MENSALIDADE GERADA DEMO" : "IMPLANTAÇÃO")};
        if (b) {
            row.insert(row.end(), {Int(100000 + c.codigo), Text(std::to_string(100000 + c.codigo)),
                                   Text(b->nome), Text(b->agencia), Text(b->conta),
                                   Text(b->cedente), Text(b->codbanco), Date(c.emissao),
                                   Text(c.baixado == "S" ? "LIQUIDADO" : "REGISTRADO"), Int(1)});
        }
        t.Row(std::move(row));
    }
}

// l.cliente is used as a 1-based index into data.clientes (customer 1 is clientes[0]), so every
// code must lie between 1 and the number of customers. The customer's CPF goes into the CPNJ
// column.
void EmitLiberacoes(TableSink& sink, const DemoData& data) {
    TableWriter t(
        sink, "LIBERACOES_LANC",
        {"CODIGO", "COD_CLI", "CPNJ", "DATA_LIBERACAO", "DATA_VENCIMENTO", "SERIAL", "USUARIO"});
    for (const auto& l : data.liberacoes)
        t.Row({Int(l.codigo), Int(l.cliente), Text(data.clientes[l.cliente - 1].cpf),
               Date(l.liberacao), Date(l.vencimento), Text(l.serial), Text("SISTEMA")});
}

void EmitLancamentos(TableSink& sink, const DemoData& data) {
    static const char* const kFormas[] = {"AVISTA", "CARTAO", "CHEQUE", "CHEQUE_PRE", "APRAZO"};
    std::vector<std::string> columns = {"CODIGO",   "DATA",      "COD_FILIAL", "CODRECEBER",
                                        "COD_CLI",  "TIPO_LANC", "QUEBRA",     "HISTORICO",
                                        "DESCONTO", "JUROS_REC"};
    columns.insert(columns.end(), std::begin(kFormas), std::end(kFormas));
    TableWriter t(sink, "CAIXA_DIARIO_LANC", columns);
    for (const auto& l : data.lancamentos) {
        std::vector<Value> row = {Int(l.codigo),
                                  Date(l.data),
                                  Int(1),
                                  Int(l.conta),
                                  Int(l.cliente),
                                  TextOrNull(l.tipo_lanc),
                                  TextOrNull(l.quebra),
                                  Text("RECEBIMENTO CONTA " + std::to_string(l.conta)),
                                  Decimal(l.desconto),
                                  Decimal(l.juros)};
        for (int forma = 0; forma < 5; ++forma)
            row.push_back(Decimal(forma == l.forma ? l.bruto : Money()));
        t.Row(std::move(row));
    }
}

void EmitPagamentos(TableSink& sink, const DemoData& data) {
    TableWriter t(sink, "PAG_CONV",
                  {"COD_ID", "COD_CAB", "COD_CONTA", "COD_CLI", "VALOR", "PAGAR", "VENCIMENTO",
                   "COD_CONV", "DATA"});
    for (const auto& p : data.pagamentos)
        t.Row({Int(p.cod_id), Int(p.cod_cab), Int(p.cod_conta), Int(p.cod_cli),
               Value(p.valor.ToDouble()), Value(p.valor.ToDouble()), Date(p.vencimento),
               Int(p.cod_conv), Date(p.data)});
}

// FNV-1a over the text of every value.
class ChecksumSink : public TableSink {
  public:
    // Table and column names are part of the checksum. Each table opens a new count entry, which
    // Row increments.
    void BeginTable(const std::string& table, const std::vector<std::string>& columns) override {
        Add(table);
        for (const auto& c : columns) Add(c);
        summary.counts.emplace_back(table, 0);
    }
    // Must follow BeginTable, since it increments the last count entry. The variant index is
    // hashed before each value, so the integer 5 and the text "5" differ, and NULL differs from an
    // empty string. A DateTime contributes only its day count, so its time of day does not affect
    // the checksum.
    void Row(const std::vector<Value>& values) override {
        ++summary.counts.back().second;
        for (const auto& v : values) {
            Add(std::to_string(v.index()));
            std::visit(
                [this](const auto& x) {
                    using T = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<T, std::string>)
                        Add(x);
                    else if constexpr (std::is_same_v<T, Money>)
                        Add(x.ToString());
                    else if constexpr (std::is_same_v<T, DateTime>)
                        Add(std::to_string(x.Days()));
                    else if constexpr (std::is_same_v<T, std::monostate>)
                        Add("");
                    else
                        Add(std::to_string(x));
                },
                v);
        }
    }
    void EndTable() override {}

    // Public so Summarize can seed the checksum and read the result.
    Summary summary;

  private:
    // FNV-1a over each byte, then an 0xFF byte as a separator. 0xFF never occurs in UTF-8, so
    // "ab","c" and "a","bc" hash differently.
    void Add(const std::string& text) {
        for (unsigned char c : text) summary.checksum = (summary.checksum ^ c) * 0x100000001B3ULL;
        summary.checksum = (summary.checksum ^ 0xFF) * 0x100000001B3ULL;  // separator
    }
};

}  // namespace

// Loading and Summarize both use this one sequence, and the checksum depends on the order of the
// tables.
void EmitTables(const DemoData& data, TableSink& sink) {
    EmitConfiguracao(sink);
    EmitTiposTitulo(sink);
    EmitBancos(sink, data.options.today);
    EmitCidades(sink);
    EmitRevendas(sink, data);
    EmitUsuarios(sink, data);
    EmitClientes(sink, data);
    EmitContas(sink, data);
    EmitLiberacoes(sink, data);
    EmitLancamentos(sink, data);
    EmitPagamentos(sink, data);
}

// Each generator is set to its table's row count, so for tables whose codes run from 1 to that
// count, the next generated key follows the last loaded row.
std::vector<GeneratorValue> GeneratorValues(const DemoData& data) {
    auto n = [](size_t size) { return static_cast<int64_t>(size); };
    return {{"GNT_CLIENTES", n(data.clientes.size())},
            {"GNT_CONTASR", n(data.contas.size())},
            {"GNT_CIDADES", n(Cidades().size())},
            {"GNT_PAG_CONV", n(data.pagamentos.size())},
            {"GNT_LIBERACOES_LANC", n(data.liberacoes.size())},
            {"GNT_CAIXA_DIARIO_LANC", n(data.lancamentos.size())}};
}

// Seeds the checksum with the 64-bit FNV-1a offset basis. It then replays the same emission the
// database received, so the counts and checksum describe exactly the rows that were loaded, and
// the same data always gives the same checksum.
Summary Summarize(const DemoData& data) {
    ChecksumSink sink;
    sink.summary.checksum = 0xCBF29CE484222325ULL;
    EmitTables(data, sink);
    return sink.summary;
}

}  // namespace demo
