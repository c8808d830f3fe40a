// Check digits of CPF (persons) and CNPJ (companies), modulo 11.
#include "data/helpers.h"

namespace {

// Modulo-11 check digit over the first n digits of d, each multiplied by its weight; a given extra
// (the first check digit) is added with weight 2. A remainder of 0 or 1 gives 11 or 10, and both
// are written as 0. A sum of 162 leaves remainder 8 and gives 3.
int CheckDigit(const std::string& d, const int* pesos, int n, int extra = -1) {
    int soma = 0;
    for (int i = 0; i < n; ++i) soma += (d[static_cast<size_t>(i)] - '0') * pesos[i];
    if (extra >= 0) soma += extra * 2;
    int digito = 11 - soma % 11;
    return digito >= 10 ? 0 : digito;
}

}  // namespace

bool ValidarCpf(std::string_view texto) {
    std::string d = ExtrairNumeros(texto);
    if (d.size() != 11) return false;
    static const int kPesos1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int kPesos2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3};
    int d1 = CheckDigit(d, kPesos1, 9);
    int d2 = CheckDigit(d, kPesos2, 9, d1);
    // Both check digits must match. The all-zero number is refused separately, because its sums
    // are 0 and both of its check digits come out 0.
    return d1 == d[9] - '0' && d2 == d[10] - '0' && d != "00000000000";
}

bool ValidarCnpj(std::string_view texto) {
    std::string d = ExtrairNumeros(texto);
    if (d.size() < 14) return false;  // 13 digits have no second check digit
    static const int kPesos1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int kPesos2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3};
    int d1 = CheckDigit(d, kPesos1, 12);
    int d2 = CheckDigit(d, kPesos2, 12, d1);
    return d1 == d[12] - '0' && d2 == d[13] - '0';
}

bool ValidarCpfCnpj(std::string_view texto) {
    size_t n = ExtrairNumeros(texto).size();
    if (n == 11) return ValidarCpf(texto);
    if (n == 14) return ValidarCnpj(texto);
    return false;
}
