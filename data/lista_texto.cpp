/*
 * Converts between a list of lines and one text. Joining ends each line with CR LF, and splitting
 * accepts CR LF, CR or LF, so a list whose lines hold no CR or LF comes back unchanged.
 */
#include "data/lista_texto.h"

std::string TextoDaLista(const ListaTexto& linhas) {
    std::string texto;
    for (const std::string& l : linhas) {
        texto += l;
        texto += "\r\n";
    }
    return texto;
}

ListaTexto LinhasDoTexto(std::string_view texto) {
    ListaTexto linhas;
    size_t inicio = 0, i = 0;
    while (i < texto.size()) {
        char c = texto[i];
        if (c == '\r' || c == '\n') {
            linhas.emplace_back(texto.substr(inicio, i - inicio));
            // A CR directly followed by LF is one break: skipping both keeps "a\r\nb" as the two
            // lines "a" and "b", not "a", "" and "b".
            i += (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ? 2 : 1;
            inicio = i;
        } else {
            ++i;
        }
    }
    if (inicio < texto.size()) linhas.emplace_back(texto.substr(inicio));
    return linhas;
}
