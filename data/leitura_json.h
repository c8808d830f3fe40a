#pragma once
// Readers that take single values out of the lookup services' replies.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/lista_texto.h"

// A parsed JSON value that keeps members in their order and numbers in their own text.
// Array elements are not kept: the readers never look inside arrays.
struct JsonValor {
    enum class Tipo { Nulo, Logico, Numero, Texto, Objeto, Lista };
    Tipo tipo = Tipo::Nulo;
    std::string texto;  // scalar value as text: content, number text, "true"/"false", "null"
    std::vector<std::pair<std::string, std::unique_ptr<JsonValor>>> membros;  // objects
};

// Parses exactly one JSON value (nothing may follow it); false on any syntax error.
bool LerJson(const std::string& texto, JsonValor& raiz);

// Depth-first search of the object's members for the key (names trimmed, letter case
// ignored): the first non-empty value found; nested objects are searched in place of
// their member, arrays never.
std::string BuscarChaveJson(const JsonValor& objeto, const std::string& chave);

// The key's value in a JSON reply. A text starting with "[" loses every "[" and "]"
// first; the text is read as ASCII (accents dropped). Not JSON: the text itself. A
// value that is not an object or any other error: "erro  " followed by the error text.
std::string LerValorJson(const std::string& json, const std::string& chave);

// Plain-text read of "campo": value, ... in the reply: the text after the field name's
// closing quote and colon, without double quotes, up to the first comma, trimmed.
// Empty when the name is absent or no comma follows. Keeps accented letters.
std::string LerCampoResposta(const ListaTexto& resposta, const std::string& campo);
