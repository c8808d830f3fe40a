/*
 * Queries the CNPJ and CEP services named in the settings over HTTP with the configured CA file
 * and returns replies split into lines; failures show through the process-wide toast callback set
 * by DefinirToastConsulta instead of being thrown.
 */
#include "data/consultas.h"

#include <mutex>

#include "data/helpers.h"
#include "data/settings.h"
#include "platform/http/client.h"

namespace {

std::mutex gToastMutex;
ToastConsulta gToast;

// The callback is copied under the lock and called outside it, so it may itself call
// DefinirToastConsulta; with none set nothing is shown.
void MostrarToast(const std::string& texto) {
    ToastConsulta toast;
    {
        std::lock_guard lock(gToastMutex);
        toast = gToast;
    }
    if (toast) toast(texto);
}

std::string SemBarraFinal(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string Buscar(const std::string& url, const Settings& settings) {
    platform::http::Client cliente;
    cliente.Settings().caFile = settings.CaFile;
    return cliente.Get(url).Text();
}

}  // namespace

void DefinirToastConsulta(ToastConsulta toast) {
    std::lock_guard lock(gToastMutex);
    gToast = std::move(toast);
}

bool ConsultarCnpj(const std::string& cnpj, ListaTexto& resposta) {
    resposta.clear();
    try {
        Settings settings = AppSettings();
        std::string url = SemBarraFinal(settings.CnpjServiceUrl) + "/v1/cnpj/" +
                          platform::http::EscapePathSegment(cnpj);
        resposta = LinhasDoTexto(Buscar(url, settings));
        // True only when the reply has at least one line; after an exception resposta is empty.
        return !resposta.empty();
    } catch (const std::exception& e) {
        resposta.clear();
        MostrarToast(std::string("Erro na consulta \r\n") + e.what());
        return false;
    }
}

bool ConsultarCep(const std::string& cep, ListaTexto& resposta) {
    try {
        Settings settings = AppSettings();
        std::string url =
            SemBarraFinal(settings.CepServiceUrl) + "/ws/" + ExtrairNumeros(cep) + "/json/";
        std::string texto = Buscar(url, settings);
        // A reply containing both "true" and "erro" anywhere counts as not found; resposta changes
        // only on success.
        if (texto.find("true") != std::string::npos && texto.find("erro") != std::string::npos) {
            MostrarToast("O CEP " + cep + " Não foi localizado ! ");
            return false;
        }
        resposta = LinhasDoTexto(texto);
        return true;
    } catch (const std::exception& e) {
        MostrarToast(std::string("Erro na consulta do CEP \r\n") + e.what());
        return false;
    }
}
