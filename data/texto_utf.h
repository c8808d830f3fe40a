#pragma once
// UTF-8 text conversions used where a rule works on 16-bit code units or on ASCII.
#include <optional>
#include <string>
#include <string_view>

// UTF-8 to 16-bit code units. An invalid byte becomes U+FFFD; an encoded lone
// surrogate (as Utf16ParaUtf8 writes it) comes back as that unit.
std::u16string Utf8ParaUtf16(std::string_view texto);
// 16-bit code units to UTF-8; a lone surrogate is written in the 3-byte form so that
// the conversion round-trips.
std::string Utf16ParaUtf8(std::u16string_view texto);

// 7-bit ASCII form of the text: every character outside ASCII becomes "?", or with
// semAcentos its letter without the accent where there is one ("São" -> "Sao").
std::string ParaAscii(std::string_view texto, bool semAcentos);

// The text as a text column of `caracteres` characters receives it: blanks past the
// column's end are dropped, as the database drops them; nothing when other characters
// would be lost, so a text that cannot be stored there never reaches the statement.
std::optional<std::string> TextoDaColuna(std::string_view texto, size_t caracteres);
