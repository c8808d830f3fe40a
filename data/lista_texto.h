#pragma once
// Lists of text lines, as the lookups hand replies to their callers.
#include <string>
#include <string_view>
#include <vector>

using ListaTexto = std::vector<std::string>;

// The list's text: every line followed by CR LF.
std::string TextoDaLista(const ListaTexto& linhas);
// Cuts a text into lines at CR LF, a lone CR and a lone LF; a line break at the very
// end adds no empty line.
ListaTexto LinhasDoTexto(std::string_view texto);
