#pragma once
// Stateless helper functions shared by the whole system. Formats are Brazilian
// whatever the machine's locale says: decimal comma, thousands point, "R$".
// All of them are re-entrant.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/datetime.h"
#include "platform/db/money.h"

// Working directory + "/" [+ sub + "/"]; a missing subfolder is created with its parents
// (a failure to create is not reported). Without a subfolder nothing is created.
std::string ObterPastaApp(const std::string& subpasta = "");

// "R$ #,##0.00": FormatarMoeda(1234.5) == "R$ 1.234,50", FormatarMoeda(-10) == "-R$ 10,00".
// The value goes through the money type (four decimals) first. A text must hold a
// number in Brazilian form ("1234,5", "1.234,5"); anything else throws
// std::invalid_argument.
std::string FormatarMoeda(platform::db::Money valor);
std::string FormatarMoeda(double valor);
std::string FormatarMoeda(std::string_view texto);

// "#0.00": FormatarValor(12) == "12,00", FormatarValor(1234.5) == "1234,50".
std::string FormatarValor(platform::db::Money valor);
std::string FormatarValor(double valor);
std::string FormatarValor(std::string_view texto);

// Money in general number form: no grouping, decimal comma, at most four decimals,
// trailing zeros dropped: 1234.5 -> "1234,5", 100 -> "100", 0.1234 -> "0,1234".
std::string FormatarNumeroGeral(platform::db::Money valor);

// Reads a Brazilian number text ("1234,5", "-0,25", "1.234,56") into money (rounded to
// four decimals); false for anything else ("12.50" included).
bool LerMoedaBr(std::string_view texto, platform::db::Money& valor);

// The characters "0" to "9" of the text, in order.
std::string ExtrairNumeros(std::string_view texto);

// True when the text converts to a 32-bit signed integer (leading blanks and a sign
// allowed); false otherwise.
bool VerificarInteiro(std::string_view texto);
bool VerificarInteiro(int64_t valor);

// The characters after the 1-based byte position: the whole text for position 0 (or
// less), empty for a position at or past the end.
std::string CopiarApos(std::string_view texto, int64_t posicao);

// The empty-date marker 01/01/1900.
platform::db::DateTime ObterDataNula();

// Portuguese month name for 1..12 ("Março" for 3); empty outside that range.
std::string ObterNomeMes(int mes);

int ConverterBoolInteiro(bool valor);

// Reads [secao] chave of the INI file (which need not exist); a missing key gives the
// default. When the result is blank, the default is written back under the key (creating
// the section and the file). Throws std::runtime_error when that write fails.
std::string LerIni(const std::string& arquivo, const std::string& secao, const std::string& chave,
                   const std::string& padrao);

// Check digits of the Brazilian tax numbers (formatted or not).
bool ValidarCpf(std::string_view texto);
bool ValidarCnpj(std::string_view texto);
// 11 digits: ValidarCpf; 14 digits: ValidarCnpj; any other count: false.
bool ValidarCpfCnpj(std::string_view texto);

// Password scrambling over 16-bit code units: each unit is XORed with the key unit at
// the same position (key repeated); a unit equal to its key unit stays unchanged.
// Applying it twice with the same key gives the text back. An empty key gives the
// text unchanged.
std::string CodificarSenha(std::string_view texto, std::string_view chave);
