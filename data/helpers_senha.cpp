// Password scrambling, kept compatible with the passwords stored by the software
// house's other programs (XOR over 16-bit code units).
#include "data/helpers.h"
#include "data/texto_utf.h"

std::string CodificarSenha(std::string_view texto, std::string_view chave) {
    std::u16string t = Utf8ParaUtf16(texto);
    std::u16string k = Utf8ParaUtf16(chave);
    if (k.empty()) return std::string(texto);
    for (size_t i = 0; i < t.size(); ++i) {
        char16_t c = static_cast<char16_t>(t[i] ^ k[i % k.size()]);
        if (c != 0) t[i] = c;
    }
    return Utf16ParaUtf8(t);
}
