/*
 * Finds the payment API's address at run time: BuscarUrlApi fetches a web page, ExtrairUrlApi
 * takes the text after the first marker up to the next ";", and it is Base64-decoded and read as
 * Latin-1 into UTF-8. ConfigurarConexao stores the result in sUrl_base_Api, or the fallback host
 * and kPortaReserva, and sets the Basic credentials that EnviarGet's requests then carry.
 */
#include "data/api_brisquen.h"

#include <boost/beast/core/detail/base64.hpp>

#include "data/settings.h"
#include "data/texto_utf.h"

namespace {

// Standard Base64 (RFC 2045 alphabet). Decoding stops at the first character outside
// the alphabet ("=" padding included); an incomplete last group yields its whole bytes.
std::string DecodificarBase64(const std::string& texto) {
    namespace b64 = boost::beast::detail::base64;
    // Three spare bytes over decoded_size; resize keeps only the bytes decode reports written.
    std::string saida(b64::decoded_size(texto.size()) + 3, '\0');
    auto [escritos, lidos] = b64::decode(saida.data(), texto.data(), texto.size());
    (void)lidos;
    saida.resize(escritos);
    return saida;
}

// Bytes read as 8-bit characters, one character per byte.
std::string Latin1ParaUtf8(const std::string& bytes) {
    std::u16string unidades;
    // Each byte becomes the code unit of the same value, e.g. 0xE9 becomes U+00E9, two bytes in
    // UTF-8.
    for (unsigned char c : bytes) unidades += static_cast<char16_t>(c);
    return Utf16ParaUtf8(unidades);
}

}  // namespace

TdmAPI_Brisquen::TdmAPI_Brisquen() {
    auto& opcoes = IdhttpApi.Settings();
    opcoes.accept = "text/html, */*";
    opcoes.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    opcoes.followRedirects = false;
}

void TdmAPI_Brisquen::ConfigurarConexao() {
    Settings settings = AppSettings();
    sUrl_base_Api = BuscarUrlApi(settings.PaymentHomePage, kMarcador);
    // The fallback also applies when the marker and ";" are present but decode to empty text.
    if (sUrl_base_Api.empty()) sUrl_base_Api = settings.PaymentFallbackHost + ":" + kPortaReserva;
    IdhttpApi.SetBasicAuth(settings.PaymentUser, settings.PaymentPassword);
}

std::string TdmAPI_Brisquen::BuscarUrlApi(const std::string& endereco,
                                          const std::string& marcador) {
    platform::http::Client pagina;
    auto& opcoes = pagina.Settings();
    opcoes.accept = "text/html, */*";
    opcoes.userAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";
    opcoes.contentType = "application/x-www-form-urlencoded";
    opcoes.followRedirects = true;
    return ExtrairUrlApi(pagina.Get(endereco).Text(), marcador);
}

std::string TdmAPI_Brisquen::ExtrairUrlApi(const std::string& pagina, const std::string& marcador) {
    // An empty marker counts as absent, since find("") would match at position 0.
    size_t p = marcador.empty() ? std::string::npos : pagina.find(marcador);
    if (p == std::string::npos) return {};  // no marker: the fallback address applies
    std::string resto = pagina.substr(p + marcador.size());
    size_t q = resto.find(';');
    if (q == std::string::npos) return {};
    return Latin1ParaUtf8(DecodificarBase64(resto.substr(0, q)));
}

std::string TdmAPI_Brisquen::EnviarGet(const std::string& caminho) const {
    return IdhttpApi.Get("http://" + sUrl_base_Api + caminho).Text();
}
