#pragma once
// Deployment values and secrets, read from settings.ini in the working directory
// (beside Config.ini) and overridable by environment variables. Each value defaults
// to the one the system was built with. Never log or show these values.
//
//   section       key             environment variable
//   [database]    password        PORTAL_DB_PASSWORD
//   [security]    password_key    PORTAL_PASSWORD_KEY
//   [payment_api] home_page       PORTAL_PAYMENT_HOME_PAGE
//   [payment_api] fallback_host   PORTAL_PAYMENT_FALLBACK_HOST
//   [payment_api] user            PORTAL_PAYMENT_USER
//   [payment_api] password        PORTAL_PAYMENT_PASSWORD
//   [lookups]     cnpj_url        PORTAL_CNPJ_SERVICE_URL
//   [lookups]     cep_url         PORTAL_CEP_SERVICE_URL
//   [lookups]     ca_file         PORTAL_CA_FILE
//   [server]      worker_threads  PORTAL_WORKER_THREADS
//   [server]      bind_address    PORTAL_BIND_ADDRESS
//   [server]      trusted_proxies PORTAL_TRUSTED_PROXIES
//   [server]      install_dir     PORTAL_INSTALL_DIR
//   [database]    max_attachments PORTAL_MAX_ATTACHMENTS
//   [database]    attachment_idle_lifetime          PORTAL_ATTACHMENT_IDLE_LIFETIME
//   [sessions]    idle_timeout                      PORTAL_SESSION_IDLE_TIMEOUT
//   [sessions]    unattended_timeout                PORTAL_SESSION_UNATTENDED_TIMEOUT
//   [sessions]    visitor_idle_timeout              PORTAL_VISITOR_IDLE_TIMEOUT
//   [sessions]    visitor_unattended_timeout        PORTAL_VISITOR_UNATTENDED_TIMEOUT
//   [sessions]    max_sessions                      PORTAL_MAX_SESSIONS
//   [sessions]    max_visitor_sessions              PORTAL_MAX_VISITOR_SESSIONS
//   [sessions]    max_visitor_sessions_per_address  PORTAL_MAX_VISITOR_SESSIONS_PER_ADDRESS
//
// PORTAL_SETTINGS_FILE names another settings file. An environment variable that is
// set but empty counts as not set.
#include <cstddef>
#include <string>

struct Settings {
    std::string DatabasePassword = "plovnatir";  // Firebird SYSDBA password
    std::string PasswordKey = "TEVRUL";          // key of CodificarSenha
    // Home page of the software house that carries the payment API's address.
    std::string PaymentHomePage = "http://www.brisquen.com.br/";
    // Host of the payment API used when the home page names none (port 6301 is fixed).
    std::string PaymentFallbackHost = "127.0.0.1";
    std::string PaymentUser = "quorbelt";
    std::string PaymentPassword = "k@ru&p@lo7-e=3";
    // Base addresses (scheme and host, no trailing slash) of the two public lookups.
    std::string CnpjServiceUrl = "https://receitaws.com.br";
    std::string CepServiceUrl = "https://viacep.com.br";
    // CA bundle the HTTPS lookups trust instead of the system store (test certificates);
    // empty: the system store.
    std::string CaFile;
    // Threads running session events at once, and Firebird attachments open at once; work
    // beyond them waits in order. 0: from the number of processors (four threads and two
    // attachments per processor).
    size_t WorkerThreads = 0;
    // The address the server listens on (empty: every IPv4 address; "::" every address;
    // "127.0.0.1" only this machine, e.g. behind a reverse proxy on it).
    std::string BindAddress;
    // Reverse proxies (addresses or ranges, separated by commas or blanks) whose forwarding
    // headers give the client's address and scheme; empty: none is believed.
    std::string TrustedProxies;
    // Folder of the files shipped with the server (wwwroot/, img/); empty: found from the
    // executable's place, else the working directory (see install_dir.h).
    std::string InstallDir;
    size_t MaxAttachments = 0;
    // Seconds an idle Firebird attachment beyond the few kept lives (0: the pool's default).
    size_t AttachmentIdleLifetime = 0;
    // Lives of sessions in seconds and their caps (see platform::web::ServerConfig). 0: the
    // web server's own default.
    size_t SessionIdleTimeout = 0;
    size_t SessionUnattendedTimeout = 0;
    size_t VisitorIdleTimeout = 0;
    size_t VisitorUnattendedTimeout = 0;
    size_t MaxSessions = 0;
    size_t MaxVisitorSessions = 0;
    size_t MaxVisitorSessionsPerAddress = 0;
    // Pages open at once per session, TCP connections per client address and in all, and the
    // file descriptors kept from connections (see platform::web::ServerConfig). 0: the default.
    size_t MaxPagesPerSession = 0;
    size_t MaxConnectionsPerAddress = 0;
    size_t MaxConnections = 0;
    size_t ConnectionFdReserve = 0;
    // Window of the pages' WebSocket compression as a power of two, 9..15 (each open page costs
    // a few times the window in memory); 1 switches the compression off; 0: the default.
    size_t WsDeflateWindowBits = 0;
    // Bounds of what a client's pages may upload and make the server hold unwritten (0: the web
    // server's defaults).
    size_t MaxEventBytes = 0;
    size_t UploadBytesPerSecond = 0;
    size_t UploadBytesPerSecondPerAddress = 0;
    size_t QueuedBytesPerPage = 0;
    size_t QueuedBytesPerSession = 0;
    size_t QueuedBytesPerAddress = 0;
};

// The file's values over the defaults, then the environment's over both.
// Throws std::runtime_error when the file exists but cannot be read.
Settings LoadSettings(const std::string& path);

// Path of the process's settings file: PORTAL_SETTINGS_FILE, or settings.ini in the
// working directory.
std::string SettingsFilePath();

// The process's settings, loaded from SettingsFilePath() on first use (thread-safe).
// A file that cannot be read gives the defaults with the environment's overrides.
Settings AppSettings();
// Replaces the process's settings (tests, start-up).
void SetAppSettings(const Settings& settings);
// Forgets the loaded settings so that the next AppSettings() reads the file again.
void ReloadAppSettings();
