// One status query of the PIX popup against the payment-API double on loopback, as the
// popup's timer makes it: a new client, the API's address read from the home page, the
// "/ConsultarPix" request and the reading of its reply. The parts are measured apart too.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "data/api_brisquen.h"
#include "data/dados_pix.h"
#include "data/protocolo_pix.h"
#include "data/settings.h"
#include "tests/support/double_process.h"

using platform::db::DateTime;
using platform::db::Money;

namespace {

struct Cobranca {
    std::unique_ptr<test_support::DoubleProcess> api;
    DadosConsultarPix consulta;
};

// The double (never confirming, so every query is a full "PENDENTE" reply) and one charge.
Cobranca& Preparar() {
    static Cobranca c = [] {
        setenv("PORTAL_SOURCE_DIR", PORTAL_SOURCE_DIR_DEFAULT, 0);
        Cobranca r;
        r.api = test_support::StartNodeDouble("tools/payment-api-double.mjs",
                                              {"--confirm-after", "1000000000"});
        Settings s;
        s.PaymentHomePage = r.api->Url() + "/";
        SetAppSettings(s);

        TdmAPI_Brisquen cliente;
        cliente.ConfigurarConexao();
        DadosGeraPix gera;
        gera.CodCli = 6;
        gera.Fantasia = "ALFA AUTOMACAO";
        gera.CnpjCpf = "11222333000181";
        gera.Valor = Money::FromDouble(75);
        gera.CodCab = 1;
        gera.Usuario = "ANA";
        TDadosPix pix;
        if (!EnviarGeraPix(cliente, gera, pix) || pix.QrCode.empty())
            throw std::runtime_error("the double created no charge");
        r.consulta.TxId = pix.txId;
        r.consulta.Id = pix.id;
        r.consulta.Data = DateTime::Today();
        r.consulta.CodCab = 1;
        r.consulta.CodRevenda = 6;
        return r;
    }();
    return c;
}

// The whole poll: what one timer event of the popup costs besides the screen update.
void ConsultaCompleta(benchmark::State& state) {
    Cobranca& c = Preparar();
    for (auto _ : state) {
        TdmAPI_Brisquen cliente;
        cliente.ConfigurarConexao();
        TDadosPix pix;
        std::string mensagem;
        if (EnviarConsultarPix(cliente, c.consulta, pix, mensagem) != RespostaConsulta::Lida ||
            pix.status != "PENDENTE")
            state.SkipWithError("unexpected reply");
        benchmark::DoNotOptimize(pix);
    }
}
BENCHMARK(ConsultaCompleta)->Unit(benchmark::kMillisecond)->UseRealTime();

// The address lookup alone (home page GET and marker search).
void EnderecoDaApi(benchmark::State& state) {
    Preparar();
    for (auto _ : state) {
        TdmAPI_Brisquen cliente;
        cliente.ConfigurarConexao();
        benchmark::DoNotOptimize(cliente.sUrl_base_Api);
    }
}
BENCHMARK(EnderecoDaApi)->Unit(benchmark::kMillisecond)->UseRealTime();

// The "/ConsultarPix" request alone, on a client set up once.
void SoConsulta(benchmark::State& state) {
    Cobranca& c = Preparar();
    TdmAPI_Brisquen cliente;
    cliente.ConfigurarConexao();
    for (auto _ : state) {
        TDadosPix pix;
        std::string mensagem;
        benchmark::DoNotOptimize(EnviarConsultarPix(cliente, c.consulta, pix, mensagem));
    }
}
BENCHMARK(SoConsulta)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
