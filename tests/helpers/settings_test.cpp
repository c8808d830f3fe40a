/*
 * Tests LoadSettings and the process-wide AppSettings. Values start from built-in defaults, then
 * the INI file overrides them, then PORTAL_* environment variables override the file. An empty or
 * unparseable environment value falls back to the file's value. The environment is shared by the
 * whole process, so each test unsets the variables it reads, both before and after use.
 * AppSettings keeps what was read from the file named by PORTAL_SETTINGS_FILE until
 * ReloadAppSettings reads it again or SetAppSettings replaces it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "data/settings.h"
#include "tests/support/temp_dir.h"

using test_support::TempDir;
using test_support::WriteFile;

TEST(Settings, DefaultsWithoutFile) {
    TempDir tmp;
    // Unset so the built-in defaults are checked, not values left over in the environment.
    unsetenv("PORTAL_DB_PASSWORD");
    unsetenv("PORTAL_PASSWORD_KEY");
    // The file does not exist, so only the defaults apply.
    Settings s = LoadSettings(tmp.File("settings.ini"));
    EXPECT_EQ(s.DatabasePassword, "plovnatir");
    EXPECT_EQ(s.PasswordKey, "TEVRUL");
    EXPECT_EQ(s.PaymentUser, "quorbelt");
    EXPECT_EQ(s.PaymentPassword, "k@ru&p@lo7-e=3");
    EXPECT_EQ(s.CaFile, "");
}

TEST(Settings, FileOverridesDefaultsAndEnvironmentOverridesFile) {
    TempDir tmp;
    std::string path = tmp.File("settings.ini");
    WriteFile(path,
              "[database]\npassword=from-file\n[payment_api]\nhome_page=http://127.0.0.1:9/\n"
              "password=p=q\n[lookups]\ncep_url=https://127.0.0.1:8\n");
    setenv("PORTAL_DB_PASSWORD", "from-env", 1);
    setenv("PORTAL_CEP_SERVICE_URL", "", 1);  // empty: not set
    Settings s = LoadSettings(path);
    // Unset right after loading so later tests do not see these values.
    unsetenv("PORTAL_DB_PASSWORD");
    unsetenv("PORTAL_CEP_SERVICE_URL");
    EXPECT_EQ(s.DatabasePassword, "from-env");
    EXPECT_EQ(s.PaymentHomePage, "http://127.0.0.1:9/");
    // Only the first '=' splits key from value, so the password keeps its own '='.
    EXPECT_EQ(s.PaymentPassword, "p=q");
    EXPECT_EQ(s.CepServiceUrl, "https://127.0.0.1:8");
    EXPECT_EQ(s.PasswordKey, "TEVRUL");
}

TEST(Settings, AppSettingsReadsTheNamedFileOnceUntilReloaded) {
    TempDir tmp;
    std::string path = tmp.File("s.ini");
    WriteFile(path, "[security]\npassword_key=ABC\n");
    setenv("PORTAL_SETTINGS_FILE", path.c_str(), 1);
    // A reload is needed, since AppSettings returns what the last reload read.
    ReloadAppSettings();
    EXPECT_EQ(AppSettings().PasswordKey, "ABC");
    WriteFile(path, "[security]\npassword_key=XYZ\n");
    // The file changed, but the cached value did not.
    EXPECT_EQ(AppSettings().PasswordKey, "ABC");
    ReloadAppSettings();
    EXPECT_EQ(AppSettings().PasswordKey, "XYZ");
    Settings s;
    s.PasswordKey = "SET";
    // SetAppSettings replaces the cached value directly, without reading any file.
    SetAppSettings(s);
    EXPECT_EQ(AppSettings().PasswordKey, "SET");
    unsetenv("PORTAL_SETTINGS_FILE");
    // Reloading with no settings file named keeps this file's values away from later tests.
    ReloadAppSettings();
}

TEST(Settings, ResourceCapsComeFromFileAndEnvironmentAsWholeNumbers) {
    TempDir tmp;
    std::string path = tmp.File("settings.ini");
    unsetenv("PORTAL_WORKER_THREADS");
    unsetenv("PORTAL_MAX_ATTACHMENTS");
    EXPECT_EQ(LoadSettings(path).WorkerThreads, 0u);  // 0: from the number of processors
    EXPECT_EQ(LoadSettings(path).MaxAttachments, 0u);
    WriteFile(path, "[server]\nworker_threads=12\n[database]\nmax_attachments=6\n");
    Settings s = LoadSettings(path);
    EXPECT_EQ(s.WorkerThreads, 12u);
    EXPECT_EQ(s.MaxAttachments, 6u);
    struct Case {
        const char* env;
        size_t expected;
    };
    // The environment overrides the file only when its whole text is a non-negative number that
    // fits size_t. "", "-3", "8x" and 20 nines (above 2^64 − 1) all fall back to the file's 12.
    for (Case c : {Case{"40", 40}, Case{"", 12}, Case{"-3", 12}, Case{"8x", 12},
                   Case{"99999999999999999999", 12}}) {
        setenv("PORTAL_WORKER_THREADS", c.env, 1);
        EXPECT_EQ(LoadSettings(path).WorkerThreads, c.expected) << "'" << c.env << "'";
    }
    unsetenv("PORTAL_WORKER_THREADS");
    setenv("PORTAL_MAX_ATTACHMENTS", "3", 1);
    EXPECT_EQ(LoadSettings(path).MaxAttachments, 3u);
    unsetenv("PORTAL_MAX_ATTACHMENTS");

    unsetenv("PORTAL_ATTACHMENT_IDLE_LIFETIME");
    EXPECT_EQ(s.AttachmentIdleLifetime, 0u);  // 0: the pool's default
    WriteFile(path, "[database]\nattachment_idle_lifetime=5\n");
    EXPECT_EQ(LoadSettings(path).AttachmentIdleLifetime, 5u);
    setenv("PORTAL_ATTACHMENT_IDLE_LIFETIME", "2", 1);
    // The environment value 2 overrides the file's 5.
    EXPECT_EQ(LoadSettings(path).AttachmentIdleLifetime, 2u);
    unsetenv("PORTAL_ATTACHMENT_IDLE_LIFETIME");
}

TEST(Settings, SessionLivesAndCapsComeFromFileAndEnvironment) {
    struct Case {
        const char* key;
        const char* env;
        // A pointer to member lets one loop check every field against its file key and variable.
        size_t Settings::*field;
    };
    const Case cases[] = {
        {"idle_timeout", "PORTAL_SESSION_IDLE_TIMEOUT", &Settings::SessionIdleTimeout},
        {"unattended_timeout", "PORTAL_SESSION_UNATTENDED_TIMEOUT",
         &Settings::SessionUnattendedTimeout},
        {"visitor_idle_timeout", "PORTAL_VISITOR_IDLE_TIMEOUT", &Settings::VisitorIdleTimeout},
        {"visitor_unattended_timeout", "PORTAL_VISITOR_UNATTENDED_TIMEOUT",
         &Settings::VisitorUnattendedTimeout},
        {"max_sessions", "PORTAL_MAX_SESSIONS", &Settings::MaxSessions},
        {"max_visitor_sessions", "PORTAL_MAX_VISITOR_SESSIONS", &Settings::MaxVisitorSessions},
        {"max_visitor_sessions_per_address", "PORTAL_MAX_VISITOR_SESSIONS_PER_ADDRESS",
         &Settings::MaxVisitorSessionsPerAddress},
    };
    TempDir tmp;
    std::string path = tmp.File("settings.ini");
    for (const Case& c : cases) unsetenv(c.env);
    for (const Case& c : cases) {
        // Each field starts at 0 because every variable was unset and the previous pass emptied
        // the file.
        EXPECT_EQ(LoadSettings(path).*c.field, 0u) << c.key;  // 0: the web server's default
        WriteFile(path, std::string("[sessions]\n") + c.key + "=75\n");
        Settings s = LoadSettings(path);
        EXPECT_EQ(s.*c.field, 75u) << c.key;
        // Setting one key leaves every other field at 0, which catches a key read into the wrong
        // field.
        for (const Case& other : cases) {
            if (other.field != c.field) {
                EXPECT_EQ(s.*other.field, 0u) << c.key << " " << other.key;
            }
        }
        setenv(c.env, "9", 1);
        EXPECT_EQ(LoadSettings(path).*c.field, 9u) << c.env;
        setenv(c.env, "nine", 1);
        // A non-numeric variable is ignored, so the file's 75 holds.
        EXPECT_EQ(LoadSettings(path).*c.field, 75u) << c.env;
        unsetenv(c.env);
        // Empties the file so the next case starts from defaults.
        WriteFile(path, "");
    }
}

TEST(Settings, ProxySettingsComeFromFileAndEnvironment) {
    TempDir tmp;
    std::string path = tmp.File("settings.ini");
    unsetenv("PORTAL_BIND_ADDRESS");
    unsetenv("PORTAL_TRUSTED_PROXIES");
    EXPECT_EQ(LoadSettings(path).BindAddress, "");     // the web server's default
    EXPECT_EQ(LoadSettings(path).TrustedProxies, "");  // none believed
    // trusted_proxies is kept as one string, comma and blank included, without being split.
    WriteFile(path, "[server]\nbind_address=127.0.0.1\ntrusted_proxies=127.0.0.1, ::1\n");
    EXPECT_EQ(LoadSettings(path).BindAddress, "127.0.0.1");
    EXPECT_EQ(LoadSettings(path).TrustedProxies, "127.0.0.1, ::1");
    setenv("PORTAL_BIND_ADDRESS", "::", 1);
    setenv("PORTAL_TRUSTED_PROXIES", "10.0.0.0/8", 1);
    EXPECT_EQ(LoadSettings(path).BindAddress, "::");
    EXPECT_EQ(LoadSettings(path).TrustedProxies, "10.0.0.0/8");
    unsetenv("PORTAL_BIND_ADDRESS");
    unsetenv("PORTAL_TRUSTED_PROXIES");
}
