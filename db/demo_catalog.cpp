/*
 * Fixed word lists of the demo data, kept as constexpr arrays of string_view and handed out as
 * read-only spans by the accessors at the end. The demo generator draws from them with its seeded
 * Rng, which picks an entry by Next() modulo the list's length, so reordering or resizing a list
 * changes every generated row that draws from it. Revenda and Cliente store a city as an index
 * into Cidades(), so the order of kCidades is part of the data: the resellers sit at indexes 0, 2
 * and 4, and 70% of their customers take that index or the next one. Every text is upper-case
 * UTF-8 with its accents.
 */
#include "db/demo_catalog.h"

#include <array>

namespace demo {

namespace {

// The first six cities are the resellers' home towns (São Paulo, Belo Horizonte, Curitiba
// and their neighbours); the customers of each reseller mostly live near it.
constexpr std::array kCidades = {
    Cidade{"SÃO PAULO", "SP", "3550308", "11", "01310"},
    Cidade{"CAMPINAS", "SP", "3509502", "19", "13015"},
    Cidade{"BELO HORIZONTE", "MG", "3106200", "31", "30130"},
    Cidade{"CONTAGEM", "MG", "3118601", "31", "32041"},
    Cidade{"CURITIBA", "PR", "4106902", "41", "80010"},
    Cidade{"LONDRINA", "PR", "4113700", "43", "86010"},
    Cidade{"SANTOS", "SP", "3548500", "13", "11010"},
    Cidade{"RIBEIRÃO PRETO", "SP", "3543402", "16", "14010"},
    Cidade{"SOROCABA", "SP", "3552205", "15", "18035"},
    Cidade{"UBERLÂNDIA", "MG", "3170206", "34", "38400"},
    Cidade{"JUIZ DE FORA", "MG", "3136702", "32", "36010"},
    Cidade{"MARINGÁ", "PR", "4115200", "44", "87013"},
    Cidade{"PONTA GROSSA", "PR", "4119905", "42", "84010"},
    Cidade{"JOINVILLE", "SC", "4209102", "47", "89201"},
    Cidade{"FLORIANÓPOLIS", "SC", "4205407", "48", "88010"},
    Cidade{"PORTO ALEGRE", "RS", "4314902", "51", "90010"},
    Cidade{"RIO DE JANEIRO", "RJ", "3304557", "21", "20040"},
    Cidade{"NITERÓI", "RJ", "3303302", "21", "24020"},
    Cidade{"VITÓRIA", "ES", "3205309", "27", "29010"},
    Cidade{"GOIÂNIA", "GO", "5208707", "62", "74003"},
    Cidade{"BRASÍLIA", "DF", "5300108", "61", "70040"},
    Cidade{"CAMPO GRANDE", "MS", "5002704", "67", "79002"},
    Cidade{"CUIABÁ", "MT", "5103403", "65", "78005"},
    Cidade{"SALVADOR", "BA", "2927408", "71", "40020"},
    Cidade{"RECIFE", "PE", "2611606", "81", "50010"},
    Cidade{"FORTALEZA", "CE", "2304400", "85", "60030"},
    Cidade{"NATAL", "RN", "2408102", "84", "59010"},
    Cidade{"JOÃO PESSOA", "PB", "2507507", "83", "58010"},
    Cidade{"MACEIÓ", "AL", "2704302", "82", "57020"},
    Cidade{"ARACAJU", "SE", "2800308", "79", "49010"},
    Cidade{"SÃO LUÍS", "MA", "2111300", "98", "65010"},
    Cidade{"TERESINA", "PI", "2211001", "86", "64000"},
    Cidade{"BELÉM", "PA", "1501402", "91", "66010"},
    Cidade{"MANAUS", "AM", "1302603", "92", "69005"},
};

// The declared size must match the entries: more entries fail to compile, but fewer leave empty
// string_views at the end that Pick could return as a name.
constexpr std::array<std::string_view, 40> kPrimeirosNomes = {
    "ANA",      "JOÃO",    "MARIA",    "JOSÉ",     "ANTÔNIO", "FRANCISCA", "CARLOS",  "PAULO",
    "LUCAS",    "JULIANA", "MARCOS",   "PATRÍCIA", "RAFAEL",  "FERNANDA",  "RODRIGO", "ALINE",
    "BRUNO",    "CAMILA",  "EDUARDO",  "LETÍCIA",  "FELIPE",  "BEATRIZ",   "GABRIEL", "LARISSA",
    "GUSTAVO",  "MARIANA", "LEONARDO", "VANESSA",  "RICARDO", "TATIANE",   "SÉRGIO",  "CLÁUDIA",
    "VINÍCIUS", "SIMONE",  "ANDRÉ",    "DÉBORA",   "FÁBIO",   "LUCIANA",   "MÁRCIO",  "RENATA",
};

// Each person gets one first name and two of these surnames, drawn independently, so both surnames
// can be the same.
constexpr std::array<std::string_view, 32> kSobrenomes = {
    "SILVA",   "SANTOS",     "OLIVEIRA", "SOUZA",     "RODRIGUES", "FERREIRA", "ALVES",
    "PEREIRA", "LIMA",       "GOMES",    "COSTA",     "RIBEIRO",   "MARTINS",  "CARVALHO",
    "ALMEIDA", "LOPES",      "SOARES",   "FERNANDES", "VIEIRA",    "BARBOSA",  "ROCHA",
    "DIAS",    "NASCIMENTO", "ANDRADE",  "MOREIRA",   "NUNES",     "MARQUES",  "MACHADO",
    "MENDES",  "FREITAS",    "CARDOSO",  "CONCEIÇÃO",
};

// A company's nome is one trade from here, a space and one name from kNomesFantasia, as in
// "PADARIA BOM PREÇO"; the same declared-size rule holds for both lists.
constexpr std::array<std::string_view, 24> kRamos = {
    "PADARIA",     "MERCADO",       "SUPERMERCADO",
    "FARMÁCIA",    "AUTO PEÇAS",    "LOJA",
    "PAPELARIA",   "AÇOUGUE",       "MATERIAIS DE CONSTRUÇÃO",
    "RESTAURANTE", "LANCHONETE",    "PET SHOP",
    "ÓTICA",       "BAZAR",         "CONFECÇÕES",
    "CALÇADOS",    "DISTRIBUIDORA", "HORTIFRUTI",
    "DROGARIA",    "ELETRÔNICOS",   "FERRAGENS",
    "PIZZARIA",    "SORVETERIA",    "CONVENIÊNCIA",
};

constexpr std::array<std::string_view, 36> kNomesFantasia = {
    "BOM PREÇO",     "SÃO JORGE",     "PÃO DOURADO", "VIDA",     "CENTRAL",    "DO POVO",
    "NOSSA SENHORA", "ESTRELA",       "PRIMAVERA",   "IPIRANGA", "BELA VISTA", "SANTA LUZIA",
    "DO BAIRRO",     "IDEAL",         "MODELO",      "UNIÃO",    "AVENIDA",    "PARAÍSO",
    "SOL NASCENTE",  "BOA ESPERANÇA", "TRÊS IRMÃOS", "FAMÍLIA",  "PRÁTICO",    "ECONÔMICO",
    "DA ESQUINA",    "REAL",          "BRASIL",      "NOVA ERA", "AMIGO",      "DO VALE",
    "SERRANO",       "LITORAL",       "PIONEIRO",    "SÃO JOSÉ", "AURORA",     "CRISTAL",
};

// Drawn with a number from 10 to 2999 and one of kBairros for every address, whatever the city, so
// any street or bairro can appear in any city.
constexpr std::array<std::string_view, 24> kLogradouros = {
    "RUA DAS FLORES",       "AVENIDA BRASIL",
    "RUA SETE DE SETEMBRO", "RUA XV DE NOVEMBRO",
    "AVENIDA PAULISTA",     "RUA DOM PEDRO II",
    "RUA TIRADENTES",       "AVENIDA GETÚLIO VARGAS",
    "RUA SANTOS DUMONT",    "RUA BARÃO DO RIO BRANCO",
    "AVENIDA JK",           "RUA MARECHAL DEODORO",
    "RUA DA CONSOLAÇÃO",    "RUA DOS ANDRADAS",
    "AVENIDA AFONSO PENA",  "RUA SÃO BENTO",
    "RUA PRINCESA ISABEL",  "AVENIDA DAS AMÉRICAS",
    "RUA RUI BARBOSA",      "RUA JOSÉ BONIFÁCIO",
    "RUA CASTRO ALVES",     "AVENIDA INDEPENDÊNCIA",
    "RUA DUQUE DE CAXIAS",  "RUA VOLUNTÁRIOS DA PÁTRIA",
};

constexpr std::array<std::string_view, 20> kBairros = {
    "CENTRO",          "JARDIM AMÉRICA", "VILA NOVA",    "SANTA CRUZ", "BOA VISTA",
    "JARDIM EUROPA",   "SÃO JOSÉ",       "VILA MARIANA", "CONSOLAÇÃO", "PARQUE INDUSTRIAL",
    "BELA VISTA",      "SAVASSI",        "BATEL",        "ÁGUA VERDE", "FUNCIONÁRIOS",
    "JARDIM PAULISTA", "CAMPO BELO",     "PORTÃO",       "LOURDES",    "CIDADE NOVA",
};

}  // namespace

// Each span views an array with static storage, so it stays valid for the whole run and may be
// kept; kCidades' length is deduced from its entries, so adding a city needs no size change.
std::span<const Cidade> Cidades() {
    return kCidades;
}
std::span<const std::string_view> PrimeirosNomes() {
    return kPrimeirosNomes;
}
std::span<const std::string_view> Sobrenomes() {
    return kSobrenomes;
}
std::span<const std::string_view> Ramos() {
    return kRamos;
}
std::span<const std::string_view> NomesFantasia() {
    return kNomesFantasia;
}
std::span<const std::string_view> Logradouros() {
    return kLogradouros;
}
std::span<const std::string_view> Bairros() {
    return kBairros;
}

}  // namespace demo
