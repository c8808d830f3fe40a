#pragma once
// Client of the software house's payment API. One object serves one request: create it,
// call ConfigurarConexao, set the request headers on IdhttpApi, send, destroy.
// The API's address is read anew from the home page every time.
#include <string>

#include "platform/http/client.h"

class TdmAPI_Brisquen {
  public:
    TdmAPI_Brisquen();

    // Reads the API's address from the home page (settings [payment_api] home_page),
    // falling back to <fallback_host>:6301 when the page names none, and attaches the
    // Basic credentials. Errors reading the page pass to the caller
    // (platform::http::HttpError); sUrl_base_Api then stays empty.
    void ConfigurarConexao();

    // GET "http://" + sUrl_base_Api + caminho with IdhttpApi's headers; the reply body as
    // text. Throws platform::http::HttpError on a failed request or an error status.
    std::string EnviarGet(const std::string& caminho) const;

    // Sends Accept "text/html, */*" and User-Agent "Mozilla/3.0 (compatible; Indy Library)",
    // follows no redirects and speaks plain HTTP only.
    platform::http::Client IdhttpApi;
    // Host, a colon and the port; empty until ConfigurarConexao runs.
    std::string sUrl_base_Api;

    static constexpr const char* kMarcador = "RDW";
    static constexpr const char* kPortaReserva = "6301";

    // The address encoded after the first `marcador` of the page at `endereco`, up to the
    // next ";", decoded from Base64; empty when the page has no marker or no ";" after it.
    // Errors reading the page pass to the caller.
    static std::string BuscarUrlApi(const std::string& endereco, const std::string& marcador);
    // The same search on a page already read.
    static std::string ExtrairUrlApi(const std::string& pagina, const std::string& marcador);
};
