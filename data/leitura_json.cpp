/*
 * Turns a lookup reply into single values. A SAX handler builds a JsonValor tree from nlohmann's
 * event stream, and LerJson runs it in strict mode. BuscarChaveJson walks the tree for a key, and
 * LerValorJson ties these together, turning every failure into text. LerCampoResposta does not
 * parse at all; it searches the reply's text. Arrays are recorded as bare Lista nodes with their
 * contents dropped.
 */
#include "data/leitura_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "data/texto_utf.h"

namespace {

using json = nlohmann::json;

// Builds a JsonValor tree from the parser's events. Everything inside an array is
// skipped (only the array itself is recorded).
class TreeBuilder : public nlohmann::json_sax<json> {
  public:
    explicit TreeBuilder(JsonValor& raiz) : raiz_(raiz) {}

    bool null() override { return Scalar(JsonValor::Tipo::Nulo, "null"); }
    bool boolean(bool v) override { return Scalar(JsonValor::Tipo::Logico, v ? "true" : "false"); }
    bool number_integer(number_integer_t v) override {
        return Scalar(JsonValor::Tipo::Numero, std::to_string(v));
    }
    bool number_unsigned(number_unsigned_t v) override {
        return Scalar(JsonValor::Tipo::Numero, std::to_string(v));
    }
    // The lexeme keeps the number's own text, so "1.50" stays "1.50".
    bool number_float(number_float_t, const string_t& lexeme) override {
        return Scalar(JsonValor::Tipo::Numero, lexeme);
    }
    bool string(string_t& v) override { return Scalar(JsonValor::Tipo::Texto, v); }
    bool binary(binary_t&) override { return true; }
    bool key(string_t& k) override {
        // The key waits in chave_ for the next value attached; keys inside a skipped array are
        // ignored.
        if (skip_ == 0) chave_ = k;
        return true;
    }
    bool start_object(std::size_t) override {
        // skip_ counts the containers open inside an array, so objects there are neither built nor
        // pushed.
        if (skip_ > 0) return ++skip_, true;
        pilha_.push_back(Attach(JsonValor::Tipo::Objeto, ""));
        return true;
    }
    bool end_object() override {
        if (skip_ > 0) return --skip_, true;
        pilha_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (skip_ > 0) return ++skip_, true;
        Attach(JsonValor::Tipo::Lista, "");
        // The array node is recorded with empty text, and then its whole content is skipped until
        // the matching end_array brings skip_ back to 0.
        skip_ = 1;
        return true;
    }
    bool end_array() override { return --skip_, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool Scalar(JsonValor::Tipo tipo, std::string texto) {
        if (skip_ == 0) Attach(tipo, std::move(texto));
        return true;
    }
    // The first value becomes the root itself. Later values are appended to the innermost open
    // object under the last key, with duplicate keys kept in order.
    JsonValor* Attach(JsonValor::Tipo tipo, std::string texto) {
        JsonValor* alvo;
        if (pilha_.empty()) {
            alvo = &raiz_;
        } else {
            auto& membros = pilha_.back()->membros;
            membros.emplace_back(chave_, std::make_unique<JsonValor>());
            alvo = membros.back().second.get();
        }
        alvo->tipo = tipo;
        alvo->texto = std::move(texto);
        return alvo;
    }

    JsonValor& raiz_;
    std::vector<JsonValor*> pilha_;
    std::string chave_;
    int skip_ = 0;
};

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string TrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

bool LerJson(const std::string& texto, JsonValor& raiz) {
    raiz = JsonValor{};
    TreeBuilder builder(raiz);
    // Strict mode makes any text after the value fail the parse.
    bool ok = json::sax_parse(texto, &builder, json::input_format_t::json, true);
    // A failed parse leaves the root empty rather than half built.
    if (!ok) raiz = JsonValor{};
    return ok;
}

std::string BuscarChaveJson(const JsonValor& objeto, const std::string& chave) {
    std::string resultado;
    for (const auto& [nome, valor] : objeto.membros) {
        // An object member is searched into and never matched by its own name, so a key whose
        // value is an object never yields that object.
        if (valor->tipo == JsonValor::Tipo::Objeto) {
            resultado = BuscarChaveJson(*valor, chave);
        } else if (EqualsNoCase(TrimBlanks(nome), chave)) {
            // A matching name ends the search with its text; a matching array gives empty.
            return valor->tipo == JsonValor::Tipo::Lista ? std::string() : valor->texto;
        }
        if (!resultado.empty()) break;
    }
    return resultado;
}

std::string LerValorJson(const std::string& json, const std::string& chave) {
    try {
        std::string texto = json;
        // Every bracket is removed, including those inside strings: [{"a":1}] becomes {"a":1}.
        if (!texto.empty() && texto[0] == '[') {
            texto.erase(std::remove_if(texto.begin(), texto.end(),
                                       [](char c) { return c == '[' || c == ']'; }),
                        texto.end());
        }
        JsonValor raiz;
        // Text that cannot be parsed is given back bracket-stripped, not as an error.
        if (!LerJson(ParaAscii(texto, true), raiz)) return texto;
        // A scalar root such as 5 throws here, and the catch turns that into "erro  the JSON value
        // is not an object".
        if (raiz.tipo != JsonValor::Tipo::Objeto) {
            throw std::runtime_error("the JSON value is not an object");
        }
        return BuscarChaveJson(raiz, chave);
    } catch (const std::exception& e) {
        return std::string("erro  ") + e.what();
    }
}

std::string LerCampoResposta(const ListaTexto& resposta, const std::string& campo) {
    std::string texto = TextoDaLista(resposta);
    // The first occurrence anywhere in the text is taken, even inside a longer name or a value.
    size_t pos = campo.empty() ? std::string::npos : texto.find(campo);
    if (pos == std::string::npos) return {};
    // Example: for "cep": "01001-000", with campo cep, the start skips the quote and the colon,
    // the quotes are removed, and the part before the comma trims to 01001-000.
    size_t inicio = pos + campo.size() + 2;  // past the closing quote and the colon
    std::string resto = inicio < texto.size() ? texto.substr(inicio) : std::string();
    resto.erase(std::remove(resto.begin(), resto.end(), '"'), resto.end());
    size_t virgula = resto.find(',');
    // The last field, having no comma after it, gives empty.
    if (virgula == std::string::npos) return {};
    return TrimBlanks(resto.substr(0, virgula));
}
