/*
 * Chooses the wait between PIX status queries: the environment variable first, then the settings
 * file, then the default, skipping any source that is missing or not a usable count.
 */
#include "screens/pagpix/intervalo_consulta.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "data/settings.h"
#include "platform/console/ini_file.h"

namespace {

std::optional<int> Positivo(const std::string& texto) {
    auto n = platform::console::ParseDecimal(texto);
    // The accepted range is 1 to 86 400 000 ms (one day), so "0" or "90000000" falls through to
    // the next source.
    if (!n || *n <= 0 || *n > 24 * 60 * 60 * 1000) return std::nullopt;
    return static_cast<int>(*n);
}

}  // namespace

int IntervaloConsultaPixMs() {
    if (const char* v = std::getenv("PORTAL_PIX_POLL_MS"); v && *v) {
        if (auto ms = Positivo(v)) return *ms;
    }
    try {
        auto ini = platform::console::IniFile::Load(SettingsFilePath());
        if (auto v = ini.Get("payment_api", "poll_interval_ms")) {
            if (auto ms = Positivo(*v)) return *ms;
        }
    } catch (const std::exception&) {
        // An unreadable settings file leaves the default.
    }
    return kIntervaloConsultaPixPadrao;
}
