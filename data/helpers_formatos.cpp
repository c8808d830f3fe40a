// Brazilian number forms, digits, integers, month names and small conversions.
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "data/helpers.h"

using platform::db::Money;

namespace {

// Inserts a point before every third digit counted from the right: 1234567 gives "1.234.567" and
// 999 gives "999". Callers pass only the magnitude.
std::string GroupThousands(int64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    int count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (count > 0 && count % 3 == 0) out.insert(out.begin(), '.');
        out.insert(out.begin(), *it);
        ++count;
    }
    return out;
}

// Two-decimal form of the value; grouping and prefix as asked. Negative amounts that
// round to zero cents are written without a sign.
std::string FormatCents(Money valor, bool agrupar, const char* prefixo) {
    // The value in cents, as the money type's ToScaled(-2) gives it. For 1234.5 that is 123450,
    // which splits into 1234 and 50 and is written "R$ 1.234,50" when grouping.
    int64_t cents = valor.ToScaled(-2);
    bool negativo = cents < 0;
    int64_t abs = negativo ? -cents : cents;
    int64_t inteiro = abs / 100, frac = abs % 100;
    // The sign goes before the prefix, which is how -10 becomes "-R$ 10,00".
    std::string out = negativo ? "-" : "";
    out += prefixo;
    out += agrupar ? GroupThousands(inteiro) : std::to_string(inteiro);
    out += ',';
    // There are always two decimal digits, so 5 cents is written ",05".
    out += static_cast<char>('0' + frac / 10);
    out += static_cast<char>('0' + frac % 10);
    return out;
}

// Shared by the text overloads, so a text that LerMoedaBr refuses throws std::invalid_argument
// quoting the text.
Money TextToMoney(std::string_view texto) {
    Money valor;
    if (!LerMoedaBr(texto, valor)) {
        throw std::invalid_argument("'" + std::string(texto) +
                                    "' is not a valid floating point value");
    }
    return valor;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string FormatarMoeda(Money valor) {
    return FormatCents(valor, true, "R$ ");
}
std::string FormatarMoeda(double valor) {
    return FormatarMoeda(Money::FromDouble(valor));
}
std::string FormatarMoeda(std::string_view texto) {
    return FormatarMoeda(TextToMoney(texto));
}

std::string FormatarValor(Money valor) {
    return FormatCents(valor, false, "");
}
std::string FormatarValor(double valor) {
    return FormatarValor(Money::FromDouble(valor));
}
std::string FormatarValor(std::string_view texto) {
    return FormatarValor(TextToMoney(texto));
}

std::string FormatarNumeroGeral(Money valor) {
    int64_t units = valor.Units();
    bool negativo = units < 0;
    // The negation is done in unsigned arithmetic, so the most negative stored value does not
    // overflow.
    uint64_t abs = negativo ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    std::string out = negativo ? "-" : "";
    out += std::to_string(abs / Money::kScale);
    uint64_t frac = abs % Money::kScale;
    if (frac != 0) {
        // Adding the scale and dropping its leading 1 pads to four digits. For 0.005 (50 units)
        // this gives "0050", which becomes "005" once the trailing zeros are dropped.
        std::string f = std::to_string(frac + Money::kScale).substr(1);  // four digits
        while (!f.empty() && f.back() == '0') f.pop_back();
        out += ',' + f;
    }
    return out;
}

// Trims spaces and tabs only, takes one optional sign and splits at the first comma. A second
// comma lands in the decimals and fails the digit test.
bool LerMoedaBr(std::string_view texto, Money& valor) {
    size_t b = texto.find_first_not_of(" \t");
    if (b == std::string_view::npos) return false;
    size_t e = texto.find_last_not_of(" \t");
    std::string_view s = texto.substr(b, e - b + 1);
    bool negativo = false;
    if (s[0] == '-' || s[0] == '+') {
        negativo = s[0] == '-';
        s.remove_prefix(1);
    }
    size_t virgula = s.find(',');
    std::string_view inteiro = s.substr(0, virgula);
    std::string_view decimais = virgula == std::string_view::npos ? "" : s.substr(virgula + 1);
    // A lone sign or a lone comma is refused, while ",5" reads as 0.5 and "12," as 12.
    if (inteiro.empty() && decimais.empty()) return false;
    // Whole part: plain digits, or digits grouped by points in threes ("1.234.567").
    std::string digitos;
    size_t grupo = 0;  // digits since the last point
    bool agrupado = false;
    for (char c : inteiro) {
        if (c == '.') {
            // The first group takes one to three digits and every later group exactly three; the
            // last group is checked after the loop. "1.234" passes, while "12.50" fails there
            // because its last group has two digits.
            const bool grupoValido = agrupado ? grupo == 3 : grupo >= 1 && grupo <= 3;
            if (!grupoValido) return false;
            agrupado = true;
            grupo = 0;
            continue;
        }
        if (!IsDigit(c)) return false;
        digitos += c;
        ++grupo;
    }
    if (agrupado && grupo != 3) return false;
    for (char c : decimais)
        if (!IsDigit(c)) return false;
    // At most 14 whole digits are accepted, so the value times the four-decimal scale stays under
    // the int64 limit.
    if (digitos.size() > 14) return false;
    int64_t units = 0;
    for (char c : digitos) units = units * 10 + (c - '0');
    units *= Money::kScale;
    int64_t scale = Money::kScale / 10;
    // Decimals past the fourth are not added: "1234,5" gives 1234 × 10000 + 5 × 1000 units.
    for (size_t i = 0; i < decimais.size() && i < 4; ++i, scale /= 10)
        units += (decimais[i] - '0') * scale;
    // Only the fifth decimal decides the rounding: "0,12345" gives 1235 units and "0,123449" gives
    // 1234. The sign is applied afterwards, so rounding goes away from zero.
    if (decimais.size() > 4 && decimais[4] >= '5') units += 1;  // half away from zero
    valor = Money::FromUnits(negativo ? -units : units);
    return true;
}

std::string ExtrairNumeros(std::string_view texto) {
    std::string out;
    for (char c : texto)
        if (IsDigit(c)) out += c;
    return out;
}

bool VerificarInteiro(std::string_view texto) {
    size_t i = 0;
    while (i < texto.size() && (texto[i] == ' ' || texto[i] == '\t')) ++i;
    bool negativo = false;
    if (i < texto.size() && (texto[i] == '-' || texto[i] == '+')) negativo = texto[i++] == '-';
    if (i >= texto.size()) return false;
    int64_t n = 0;
    for (; i < texto.size(); ++i) {
        if (!IsDigit(texto[i])) return false;
        n = n * 10 + (texto[i] - '0');
        // Only digits may follow the sign, and trailing blanks are refused. The scan stops as soon
        // as the magnitude passes 2147483648, so a long text cannot overflow.
        if (n > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
    }
    // 2147483648 is allowed only with a minus sign: "-2147483648" gives true and "2147483648"
    // gives false.
    return negativo || n <= std::numeric_limits<int32_t>::max();
}

bool VerificarInteiro(int64_t valor) {
    return valor >= std::numeric_limits<int32_t>::min() &&
           valor <= std::numeric_limits<int32_t>::max();
}

// The position is a count of bytes to skip: ("abcdef", 2) gives "cdef", and a position equal to
// the length gives empty.
std::string CopiarApos(std::string_view texto, int64_t posicao) {
    if (posicao <= 0) return std::string(texto);
    if (static_cast<uint64_t>(posicao) >= texto.size()) return {};
    return std::string(texto.substr(static_cast<size_t>(posicao)));
}

platform::db::DateTime ObterDataNula() {
    return platform::db::EmptyDateMarker();
}

std::string ObterNomeMes(int mes) {
    static const char* const kMeses[] = {"Janeiro",  "Fevereiro", "Março",    "Abril",
                                         "Maio",     "Junho",     "Julho",    "Agosto",
                                         "Setembro", "Outubro",   "Novembro", "Dezembro"};
    if (mes < 1 || mes > 12) return {};
    return kMeses[mes - 1];
}

int ConverterBoolInteiro(bool valor) {
    return valor ? 1 : 0;
}
