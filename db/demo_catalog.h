#pragma once
// Fixed word lists of the demo data: cities, names, streets and trades.
#include <span>
#include <string_view>

namespace demo {

struct Cidade {
    std::string_view nome;
    std::string_view uf;
    std::string_view ibge;
    std::string_view ddd;
    std::string_view cep_prefixo;  // first five digits of a postal code there
};

std::span<const Cidade> Cidades();
std::span<const std::string_view> PrimeirosNomes();
std::span<const std::string_view> Sobrenomes();
std::span<const std::string_view> Ramos();          // "PADARIA", "MERCADO", ...
std::span<const std::string_view> NomesFantasia();  // "BOM PREÇO", "SÃO JORGE", ...
std::span<const std::string_view> Logradouros();    // "RUA DAS FLORES", ...
std::span<const std::string_view> Bairros();

}  // namespace demo
