/*
 * Builds a Settings from the built-in defaults, then an INI file, then the environment, and keeps
 * one cached copy per process. Two tables tie each field, through a pointer to member, to its
 * section, key and variable. This lets the file loop and the environment loop fill every text
 * field and every count field in the same way. AppSettings loads the cache on first use under a
 * mutex, while SetAppSettings and ReloadAppSettings replace or drop it. Every caller receives its
 * own copy.
 */
#include "data/settings.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "data/helpers.h"
#include "platform/console/ini_file.h"

namespace {

// One row per text setting. Adding a setting takes one row in kEntries and no new code, because
// every loop writes through field.
struct Entry {
    const char* section;
    const char* key;
    const char* env;
    std::string Settings::*field;
};

const Entry kEntries[] = {
    {"database", "password", "PORTAL_DB_PASSWORD", &Settings::DatabasePassword},
    {"security", "password_key", "PORTAL_PASSWORD_KEY", &Settings::PasswordKey},
    {"payment_api", "home_page", "PORTAL_PAYMENT_HOME_PAGE", &Settings::PaymentHomePage},
    {"payment_api", "fallback_host", "PORTAL_PAYMENT_FALLBACK_HOST",
     &Settings::PaymentFallbackHost},
    {"payment_api", "user", "PORTAL_PAYMENT_USER", &Settings::PaymentUser},
    {"payment_api", "password", "PORTAL_PAYMENT_PASSWORD", &Settings::PaymentPassword},
    {"lookups", "cnpj_url", "PORTAL_CNPJ_SERVICE_URL", &Settings::CnpjServiceUrl},
    {"lookups", "cep_url", "PORTAL_CEP_SERVICE_URL", &Settings::CepServiceUrl},
    {"lookups", "ca_file", "PORTAL_CA_FILE", &Settings::CaFile},
    {"server", "bind_address", "PORTAL_BIND_ADDRESS", &Settings::BindAddress},
    {"server", "trusted_proxies", "PORTAL_TRUSTED_PROXIES", &Settings::TrustedProxies},
    {"server", "install_dir", "PORTAL_INSTALL_DIR", &Settings::InstallDir},
};

// Kept apart from Entry because these fields are size_t, and their text must pass Count before it
// is stored.
struct CountEntry {
    const char* section;
    const char* key;
    const char* env;
    size_t Settings::*field;
};

const CountEntry kCounts[] = {
    {"server", "worker_threads", "PORTAL_WORKER_THREADS", &Settings::WorkerThreads},
    {"database", "max_attachments", "PORTAL_MAX_ATTACHMENTS", &Settings::MaxAttachments},
    {"database", "attachment_idle_lifetime", "PORTAL_ATTACHMENT_IDLE_LIFETIME",
     &Settings::AttachmentIdleLifetime},
    {"sessions", "idle_timeout", "PORTAL_SESSION_IDLE_TIMEOUT", &Settings::SessionIdleTimeout},
    {"sessions", "unattended_timeout", "PORTAL_SESSION_UNATTENDED_TIMEOUT",
     &Settings::SessionUnattendedTimeout},
    {"sessions", "visitor_idle_timeout", "PORTAL_VISITOR_IDLE_TIMEOUT",
     &Settings::VisitorIdleTimeout},
    {"sessions", "visitor_unattended_timeout", "PORTAL_VISITOR_UNATTENDED_TIMEOUT",
     &Settings::VisitorUnattendedTimeout},
    {"sessions", "max_sessions", "PORTAL_MAX_SESSIONS", &Settings::MaxSessions},
    {"sessions", "max_visitor_sessions", "PORTAL_MAX_VISITOR_SESSIONS",
     &Settings::MaxVisitorSessions},
    {"sessions", "max_visitor_sessions_per_address", "PORTAL_MAX_VISITOR_SESSIONS_PER_ADDRESS",
     &Settings::MaxVisitorSessionsPerAddress},
    {"server", "websocket_deflate_window_bits", "PORTAL_WS_DEFLATE_WINDOW_BITS",
     &Settings::WsDeflateWindowBits},
    {"sessions", "max_pages_per_session", "PORTAL_MAX_PAGES_PER_SESSION",
     &Settings::MaxPagesPerSession},
    {"server", "max_connections_per_address", "PORTAL_MAX_CONNECTIONS_PER_ADDRESS",
     &Settings::MaxConnectionsPerAddress},
    {"server", "max_connections", "PORTAL_MAX_CONNECTIONS", &Settings::MaxConnections},
    {"server", "connection_fd_reserve", "PORTAL_CONNECTION_FD_RESERVE",
     &Settings::ConnectionFdReserve},
    {"server", "max_event_bytes", "PORTAL_MAX_EVENT_BYTES", &Settings::MaxEventBytes},
    {"server", "upload_bytes_per_second", "PORTAL_UPLOAD_BYTES_PER_SECOND",
     &Settings::UploadBytesPerSecond},
    {"server", "upload_bytes_per_second_per_address", "PORTAL_UPLOAD_BYTES_PER_SECOND_PER_ADDRESS",
     &Settings::UploadBytesPerSecondPerAddress},
    {"server", "queued_bytes_per_page", "PORTAL_QUEUED_BYTES_PER_PAGE",
     &Settings::QueuedBytesPerPage},
    {"server", "queued_bytes_per_session", "PORTAL_QUEUED_BYTES_PER_SESSION",
     &Settings::QueuedBytesPerSession},
    {"server", "queued_bytes_per_address", "PORTAL_QUEUED_BYTES_PER_ADDRESS",
     &Settings::QueuedBytesPerAddress},
};

// A whole number, or nothing (the value stays as it was) when the text is not one.
std::optional<size_t> Count(const std::string& text) {
    // At most nine digits, 999,999,999, which fits even a 32-bit size_t, so the loop cannot
    // overflow. "0300" gives 300, while "", "+3", " 3" and "3s" give nothing.
    if (text.empty() || text.size() > 9) return std::nullopt;
    size_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    return n;
}

void ApplyEnvironment(Settings& s) {
    for (const Entry& e : kEntries) {
        const char* v = std::getenv(e.env);
        // An empty variable is skipped, so the value from the file or the default stays.
        if (v && *v) s.*e.field = v;
    }
    for (const CountEntry& e : kCounts) {
        const char* v = std::getenv(e.env);
        if (!v) continue;
        // An empty or non-numeric variable fails Count, so the value from the file or the default
        // stays; "abc" changes nothing.
        if (auto n = Count(v)) s.*e.field = *n;
    }
}

// Guards every read and write of gSettings. An empty gSettings means the settings are not loaded
// yet.
std::mutex gMutex;
std::optional<Settings> gSettings;

}  // namespace

Settings LoadSettings(const std::string& path) {
    Settings s;
    platform::console::IniFile ini = platform::console::IniFile::Load(path);
    for (const Entry& e : kEntries) {
        // An empty value in the file keeps the default, the same rule as for an empty environment
        // variable.
        if (auto v = ini.Get(e.section, e.key); v && !v->empty()) s.*e.field = *v;
    }
    for (const CountEntry& e : kCounts) {
        if (auto v = ini.Get(e.section, e.key))
            if (auto n = Count(*v)) s.*e.field = *n;
    }
    // Applied last, so a variable wins over both the file and the default.
    ApplyEnvironment(s);
    return s;
}

std::string SettingsFilePath() {
    const char* v = std::getenv("PORTAL_SETTINGS_FILE");
    if (v && *v) return v;
    return ObterPastaApp("") + "settings.ini";
}

Settings AppSettings() {
    std::lock_guard lock(gMutex);
    // The file is read while the lock is held, so threads that arrive together on first use read
    // it once.
    if (!gSettings) {
        try {
            gSettings = LoadSettings(SettingsFilePath());
        } catch (const std::exception&) {
            Settings s;
            ApplyEnvironment(s);
            gSettings = s;
        }
    }
    // A copy is returned, so a caller keeps consistent values even if another thread replaces the
    // settings later.
    return *gSettings;
}

void SetAppSettings(const Settings& settings) {
    std::lock_guard lock(gMutex);
    // Stored as given, with no environment overrides applied. Later AppSettings calls return it
    // without reading the file.
    gSettings = settings;
}

void ReloadAppSettings() {
    std::lock_guard lock(gMutex);
    // Only drops the cache. The file is read again by the next AppSettings call, not here.
    gSettings.reset();
}
