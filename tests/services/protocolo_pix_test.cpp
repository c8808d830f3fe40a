/*
 * Tests the charge protocol: how the name=value bodies of the charge and query replies are parsed
 * into TDadosPix, the text form headers travel in, and the requests EnviarGeraPix and
 * EnviarConsultarPix send through a configured client. Each request test starts PaymentDouble,
 * whose charges confirm on the second query, and reads the double's log to compare the headers
 * sent.
 */
#include <gtest/gtest.h>

#include "data/helpers.h"
#include "data/protocolo_pix.h"
#include "data/tdm.h"
#include "tests/services/test_services.h"

using platform::db::DateTime;
using platform::db::Money;
using services_test::PaymentDouble;

namespace {

// Keeps the headers a request set itself, in logged order, by dropping the four standard ones.
// Each logged header is a pair read as kv[0] and kv[1].
std::vector<std::pair<std::string, std::string>> OwnHeaders(const nlohmann::json& request) {
    static const std::set<std::string> kStandard{"Host", "Accept", "User-Agent", "Authorization"};
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& kv : request["headers"])
        if (!kStandard.count(kv[0])) out.emplace_back(kv[0], kv[1]);
    return out;
}

// The accented names show how headers fold them. Valor of 12345678 units is sent as "1234,5678",
// so one unit is a ten-thousandth.
DadosGeraPix Cobranca() {
    DadosGeraPix d;
    d.CodCli = 345;
    d.Fantasia = "São João";
    d.Razao = "AUTO PEÇAS SÃO JOÃO LTDA";
    d.CnpjCpf = "34.567.890/0001-30";
    d.Valor = Money::FromUnits(12345678);
    d.CodCab = 57;
    d.Usuario = "Márcia";
    return d;
}

}  // namespace

TEST(RespostaGeraPix, FillsTheRecordFromTheLines) {
    TDadosPix pix;
    pix.id = "old";
    pix.Pagador = "stale";
    pix.Pago = 1;
    // Of "QRCODE" and "qrcode", the first line wins. The value is everything after the first "=",
    // as in "a=b". An empty value is stored empty, LF and lone CR also end lines, and values are
    // not trimmed.
    std::string corpo =
        "QRCODE=abc\r\nqrcode=xyz\r\nid=77\r\ntxid=tx1\r\nstatus=ATIVA\r\nretorno=a=b\r\n"
        "e2e=\r\nerro=N\nrecebedor= BRISQUEN \rsem igual\r\n";
    // Hora comes from the time passed in, not from the body: 14:05:33 becomes "14:05".
    ASSERT_TRUE(LerRespostaGeraPix(corpo, pix, DateTime::EncodeDateTime(2026, 12, 11, 14, 5, 33)));
    EXPECT_EQ(pix.QrCode, "abc");  // first line of the name wins, case ignored
    EXPECT_EQ(pix.id, "77");
    EXPECT_EQ(pix.txId, "tx1");
    EXPECT_EQ(pix.status, "ATIVA");
    EXPECT_EQ(pix.retorno, "a=b");
    EXPECT_EQ(pix.Erro, "N");
    EXPECT_EQ(pix.Recebedor, " BRISQUEN ");  // not trimmed
    EXPECT_EQ(pix.Hora, "14:05");
    // Pagador, Pago and valor are reset although the body names none of them.
    EXPECT_EQ(pix.Pagador, "");
    EXPECT_EQ(pix.Pago, 0);
    EXPECT_EQ(pix.valor, Money());
}

// An empty body returns false before any field is touched.
TEST(RespostaGeraPix, EmptyBodyStoresNothing) {
    TDadosPix pix;
    pix.QrCode = "keep";
    EXPECT_FALSE(LerRespostaGeraPix("", pix));
    EXPECT_EQ(pix.QrCode, "keep");
}

// An empty body is Vazia and changes nothing. A body starting with uppercase "ER" is ErroApi, and
// its text after those two letters becomes the message, so "ERRO GERAL" gives "RO GERAL". Pago is
// 1 only for "CONFIRMADO" in that case with erro not "S"; "erro=s" still pays. valor reads comma
// decimals with dot thousands: "12,50" gives 125000 units, and "12.50" or "abc" give 0.
TEST(RespostaConsultarPix, Cases) {
    struct Case {
        const char* corpo;
        RespostaConsulta tipo;
        const char* status;
        int16_t pago;
        int64_t valor;
        const char* mensagem;
    } cases[] = {
        {"", RespostaConsulta::Vazia, "PENDENTE-OLD", 0, 0, ""},
        {"ERRO GERAL", RespostaConsulta::ErroApi, "PENDENTE-OLD", 0, 0, "RO GERAL"},
        {"erro=N\r\nstatus=PENDENTE", RespostaConsulta::Lida, "PENDENTE", 0, 0, ""},  // lower "er"
        {"status=CONFIRMADO\r\nerro=N\r\nvalor=12,50", RespostaConsulta::Lida, "CONFIRMADO", 1,
         125000, ""},
        {"status=confirmado", RespostaConsulta::Lida, "confirmado", 0, 0, ""},
        {"status=CONFIRMADO\r\nerro=S", RespostaConsulta::Lida, "CONFIRMADO", 0, 0, ""},
        {"status=CONFIRMADO\r\nerro=s\r\nvalor=1.234,5", RespostaConsulta::Lida, "CONFIRMADO", 1,
         12345000, ""},
        {"status=CONFIRMADO\r\nvalor=12.50", RespostaConsulta::Lida, "CONFIRMADO", 1, 0, ""},
        {"status=CANCELADO\r\nvalor=abc", RespostaConsulta::Lida, "CANCELADO", 0, 0, ""},
    };
    for (const Case& c : cases) {
        TDadosPix pix;
        pix.status = "PENDENTE-OLD";
        pix.id = "77";
        pix.txId = "tx1";
        pix.QrCode = "code";
        std::string mensagem;
        EXPECT_EQ(LerRespostaConsultarPix(c.corpo, pix, mensagem), c.tipo) << c.corpo;
        EXPECT_EQ(pix.status, c.status) << c.corpo;
        EXPECT_EQ(pix.Pago, c.pago) << c.corpo;
        EXPECT_EQ(pix.valor.Units(), c.valor) << c.corpo;
        EXPECT_EQ(mensagem, c.mensagem) << c.corpo;
        EXPECT_EQ(pix.id, "77");  // LimparVars keeps id
        bool lida = c.tipo == RespostaConsulta::Lida;
        // A read reply clears txId and QrCode with the other fields, while Vazia and ErroApi leave
        // them as they were.
        EXPECT_EQ(pix.txId, lida ? "" : "tx1") << c.corpo;
        EXPECT_EQ(pix.QrCode, lida ? "" : "code") << c.corpo;
    }
}

TEST(RespostaConsultarPix, ReadsEveryField) {
    TDadosPix pix;
    std::string mensagem;
    LerRespostaConsultarPix(
        "status=CONFIRMADO\r\nretorno=Pago\r\ne2e=E1\r\nerro=N\r\nrecebedor=R\r\npagador=P\r\n"
        "hora=14:05:33\r\nvalor=1234,5",
        pix, mensagem);
    EXPECT_EQ(pix.retorno, "Pago");
    EXPECT_EQ(pix.e2e, "E1");
    EXPECT_EQ(pix.Recebedor, "R");
    EXPECT_EQ(pix.Pagador, "P");
    // Unlike the charge reply, the query reply's hora is kept as sent, seconds included.
    EXPECT_EQ(pix.Hora, "14:05:33");
    EXPECT_EQ(pix.valor, Money::FromUnits(12345000));
    EXPECT_EQ(pix.Pago, 1);
}

TEST(CabecalhosPix, TextForms) {
    // Outside printable ASCII (accents, control characters, DEL) travels as "?".
    struct Caso {
        const char* valor;
        const char* enviado;
    } casos[] = {
        {"São João", "S?o Jo?o"},
        {"a\r\nX-Injected: 1", "a??X-Injected: 1"},
        {"tab\there", "tab?here"},
        {"\x01\x1F", "??"},
        {"del\x7F" "x", "del?x"},
        {" !~", " !~"},
    };
    for (const Caso& c : casos) EXPECT_EQ(TextoCabecalho(c.valor), c.enviado) << c.enviado;
    // Writes a comma decimal with trailing zeros dropped: 12345678 units give "1234,5678", and
    // 1000000 units give "100" with no comma.
    EXPECT_EQ(FormatarNumeroGeral(Money::FromUnits(12345678)), "1234,5678");
    EXPECT_EQ(FormatarNumeroGeral(Money::FromUnits(1000000)), "100");
}

TEST(GeraPix, SendsTheHeadersInOrderAndReadsTheCharge) {
    PaymentDouble api;
    TdmAPI_Brisquen cliente;
    cliente.ConfigurarConexao();
    TDadosPix pix;
    ASSERT_TRUE(EnviarGeraPix(cliente, Cobranca(), pix));
    EXPECT_FALSE(pix.QrCode.empty());
    EXPECT_EQ(pix.QrCode.rfind("000201", 0), 0u);
    EXPECT_FALSE(pix.txId.empty());
    EXPECT_FALSE(pix.id.empty());
    EXPECT_EQ(pix.Recebedor, "BRISQUEN SISTEMAS LTDA");
    EXPECT_EQ(pix.retorno, "Cobrança gerada com sucesso");
    EXPECT_EQ(pix.Hora.size(), 5u);

    auto log = api.Log()["requests"];
    // The double logs two requests, and the charge on "/GeraPix" is the second.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["path"], "/GeraPix");
    // COD_EMP is 1 although Cobranca names no company. CUPOM is CodCab and CONTASR is "R" followed
    // by CodCab. Accented values arrive folded by TextoCabecalho.
    std::vector<std::pair<std::string, std::string>> esperado{
        {"COD_CLI", "345"},
        {"COD_EMP", "1"},
        {"FANTASIA", "S?o Jo?o"},
        {"RAZAO", "AUTO PE?AS S?O JO?O LTDA"},
        {"CNPJ_CPF", "34.567.890/0001-30"},
        {"VALOR", "1234,5678"},
        {"CUPOM", "57"},
        {"CONTASR", "R57"},
        {"USUARIO", "M?rcia"},
    };
    EXPECT_EQ(OwnHeaders(log[1]), esperado);
}

// An empty Razao drops the RAZAO header rather than sending it empty. The others keep their order,
// so VALOR moves to index 4.
TEST(GeraPix, EmptyValuesAreNotSent) {
    PaymentDouble api;
    TdmAPI_Brisquen cliente;
    cliente.ConfigurarConexao();
    DadosGeraPix d = Cobranca();
    d.Razao = "";
    d.Valor = Money::FromUnits(1000000);
    TDadosPix pix;
    ASSERT_TRUE(EnviarGeraPix(cliente, d, pix));
    auto headers = OwnHeaders(api.Log()["requests"][1]);
    std::vector<std::string> nomes;
    for (auto& [k, v] : headers) nomes.push_back(k);
    EXPECT_EQ(nomes, (std::vector<std::string>{"COD_CLI", "COD_EMP", "FANTASIA", "CNPJ_CPF",
                                               "VALOR", "CUPOM", "CONTASR", "USUARIO"}));
    EXPECT_EQ(headers[4].second, "100");
}

// An HTTP error throws and an empty body returns false, both leaving the record unchanged. A reply
// without a QR code still returns true, clears QrCode and leaves the reason in retorno.
TEST(GeraPix, ErrorForms) {
    PaymentDouble api;
    {
        api.Set("gera=http-error");
        TdmAPI_Brisquen cliente;
        cliente.ConfigurarConexao();
        TDadosPix pix;
        pix.QrCode = "untouched";
        EXPECT_THROW(EnviarGeraPix(cliente, Cobranca(), pix), platform::http::HttpError);
        EXPECT_EQ(pix.QrCode, "untouched");
    }
    {
        api.Set("gera=empty");
        TdmAPI_Brisquen cliente;
        cliente.ConfigurarConexao();
        TDadosPix pix;
        pix.QrCode = "untouched";
        EXPECT_FALSE(EnviarGeraPix(cliente, Cobranca(), pix));
        EXPECT_EQ(pix.QrCode, "untouched");
    }
    {
        api.Set("gera=no-qrcode");
        TdmAPI_Brisquen cliente;
        cliente.ConfigurarConexao();
        TDadosPix pix;
        pix.QrCode = "old";
        EXPECT_TRUE(EnviarGeraPix(cliente, Cobranca(), pix));
        EXPECT_EQ(pix.QrCode, "");
        EXPECT_EQ(pix.retorno, "Cliente não habilitado para PIX");
    }
}

TEST(ConsultarPix, PendingUntilConfirmedWithTheQueryHeaders) {
    PaymentDouble api;  // confirms on the second query
    TDadosPix pix;
    {
        TdmAPI_Brisquen cliente;
        cliente.ConfigurarConexao();
        ASSERT_TRUE(EnviarGeraPix(cliente, Cobranca(), pix));
    }
    const std::string txId = pix.txId, id = pix.id;
    // The 12 goes out as CODCLI and the 57 as COD_CONTA "R57". The date goes out as DATAPIX
    // "11/12/2026".
    DadosConsultarPix q{txId, id, DateTime::EncodeDate(2026, 12, 11), 57, 12};
    std::string mensagem;
    {
        TdmAPI_Brisquen cliente;
        cliente.ConfigurarConexao();
        EXPECT_EQ(EnviarConsultarPix(cliente, q, pix, mensagem), RespostaConsulta::Lida)
            << mensagem;
        EXPECT_EQ(pix.status, "PENDENTE");
        EXPECT_EQ(pix.Pago, 0);
    }
    {
        TdmAPI_Brisquen cliente;
        cliente.ConfigurarConexao();
        EXPECT_EQ(EnviarConsultarPix(cliente, q, pix, mensagem), RespostaConsulta::Lida);
        EXPECT_EQ(pix.status, "CONFIRMADO");
        EXPECT_EQ(pix.Pago, 1);
        // valor matches the Valor the charge sent.
        EXPECT_EQ(pix.valor, Money::FromUnits(12345678));
        EXPECT_EQ(pix.Pagador, "S?o Jo?o");
    }
    auto log = api.Log()["requests"];
    const auto& consulta = log[log.size() - 1];
    EXPECT_EQ(consulta["path"], "/ConsultarPix");
    std::vector<std::pair<std::string, std::string>> esperado{{"TXID", txId},
                                                              {"AID", id},
                                                              {"DATAPIX", "11/12/2026"},
                                                              {"COD_CONTA", "R57"},
                                                              {"CODCLI", "12"}};
    EXPECT_EQ(OwnHeaders(consulta), esperado);
}

// Runs a charge, a query and a second charge on one client. The query carries none of the charge's
// headers, and the second charge none of the query's.
TEST(ConsultarPix, OnTheClientOfTheChargeCarriesOnlyItsOwnHeaders) {
    PaymentDouble api;
    TdmAPI_Brisquen cliente;
    cliente.ConfigurarConexao();
    TDadosPix pix;
    ASSERT_TRUE(EnviarGeraPix(cliente, Cobranca(), pix));
    DadosConsultarPix q{pix.txId, pix.id, DateTime::EncodeDate(2026, 12, 11), 57, 12};
    std::string mensagem;
    EXPECT_EQ(EnviarConsultarPix(cliente, q, pix, mensagem), RespostaConsulta::Lida) << mensagem;
    ASSERT_TRUE(EnviarGeraPix(cliente, Cobranca(), pix));
    auto log = api.Log()["requests"];
    std::vector<std::string> consulta, cobranca;
    for (auto& [nome, valor] : OwnHeaders(log[log.size() - 2])) consulta.push_back(nome);
    for (auto& [nome, valor] : OwnHeaders(log[log.size() - 1])) cobranca.push_back(nome);
    EXPECT_EQ(consulta, (std::vector<std::string>{"TXID", "AID", "DATAPIX", "COD_CONTA", "CODCLI"}));
    EXPECT_EQ(cobranca, (std::vector<std::string>{"COD_CLI", "COD_EMP", "FANTASIA", "RAZAO",
                                                  "CNPJ_CPF", "VALOR", "CUPOM", "CONTASR",
                                                  "USUARIO"}));
}

TEST(ConsultarPix, ErrorForms) {
    PaymentDouble api;
    TDadosPix pix;
    {
        TdmAPI_Brisquen cliente;
        cliente.ConfigurarConexao();
        ASSERT_TRUE(EnviarGeraPix(cliente, Cobranca(), pix));
    }
    DadosConsultarPix q{pix.txId, pix.id, DateTime::Today(), 57, 12};
    auto consultar = [&](std::string& mensagem) {
        TdmAPI_Brisquen cliente;
        cliente.ConfigurarConexao();
        return EnviarConsultarPix(cliente, q, pix, mensagem);
    };
    std::string mensagem;

    api.Set("consulta=http-error");
    EXPECT_THROW(consultar(mensagem), platform::http::HttpError);

    api.Set("consulta=empty");
    pix.status = "KEEP";
    // An empty body is Vazia and leaves status alone, so "KEEP" survives into the next case too.
    EXPECT_EQ(consultar(mensagem), RespostaConsulta::Vazia);
    EXPECT_EQ(pix.status, "KEEP");

    api.Set("consulta=er");
    EXPECT_EQ(consultar(mensagem), RespostaConsulta::ErroApi);
    EXPECT_EQ(mensagem, "Falha na consulta ao banco");
    EXPECT_EQ(pix.status, "KEEP");

    // erro=S is still a read reply: Erro holds "S", retorno holds the reason, and Pago stays 0.
    api.Set("consulta=erro-s");
    EXPECT_EQ(consultar(mensagem), RespostaConsulta::Lida);
    EXPECT_EQ(pix.Erro, "S");
    EXPECT_EQ(pix.retorno, "Falha ao consultar o PSP");
    EXPECT_EQ(pix.Pago, 0);

    api.Set("consulta=cancelado");
    EXPECT_EQ(consultar(mensagem), RespostaConsulta::Lida);
    EXPECT_EQ(pix.status, "CANCELADO");
    EXPECT_EQ(pix.Pago, 0);

    // A txId the double doesn't know gives ErroApi, with the double's message in mensagem.
    api.Set("consulta=ok&confirmAfter=1");
    q.TxId = "unknown";
    EXPECT_EQ(consultar(mensagem), RespostaConsulta::ErroApi);
    EXPECT_EQ(mensagem, "Cobrança não localizada");
}

// The session's client code, names, tax number and user are copied as they are. CodEmp is 1
// whatever CodEmpresa holds. The query takes CodRevenda from the session, with txId, id, CodCab
// and the date taken as passed.
TEST(GeraPix, RequestValuesFromTheSession) {
    Tdm dm;
    dm.Cod_Cli_Conv = 345;
    dm.Nome_Cli_Conv = "São João";
    dm.Razao_Cli_Conv = "";
    dm.Cnpj_Cli_Conv = "34567890000130";
    dm.Nome_Usuario = "Ana";
    dm.Cod_Revenda = 12;
    dm.CodEmpresa = 7;  // the charge always names company 1
    DadosGeraPix g = DadosGeraPixDaSessao(dm, Money::FromUnits(1000000), 57);
    EXPECT_EQ(g.CodCli, 345);
    EXPECT_EQ(g.CodEmp, 1);
    EXPECT_EQ(g.Fantasia, "São João");
    EXPECT_EQ(g.Razao, "");
    EXPECT_EQ(g.CnpjCpf, "34567890000130");
    EXPECT_EQ(g.Usuario, "Ana");
    EXPECT_EQ(g.CodCab, 57);
    EXPECT_EQ(g.Valor, Money::FromUnits(1000000));
    DadosConsultarPix c =
        DadosConsultarPixDaSessao(dm, "tx", "id", 57, DateTime::EncodeDate(2026, 12, 11));
    EXPECT_EQ(c.TxId, "tx");
    EXPECT_EQ(c.Id, "id");
    EXPECT_EQ(c.CodCab, 57);
    EXPECT_EQ(c.CodRevenda, 12);
    EXPECT_EQ(c.Data.FormatDate(), "11/12/2026");
}
