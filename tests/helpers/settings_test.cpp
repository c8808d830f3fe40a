#include <gtest/gtest.h>

#include <cstdlib>

#include "data/settings.h"
#include "tests/support/temp_dir.h"

using test_support::TempDir;
using test_support::WriteFile;

TEST(Settings, DefaultsWithoutFile) {
    TempDir tmp;
    unsetenv("PORTAL_DB_PASSWORD");
    unsetenv("PORTAL_PASSWORD_KEY");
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
    unsetenv("PORTAL_DB_PASSWORD");
    unsetenv("PORTAL_CEP_SERVICE_URL");
    EXPECT_EQ(s.DatabasePassword, "from-env");
    EXPECT_EQ(s.PaymentHomePage, "http://127.0.0.1:9/");
    EXPECT_EQ(s.PaymentPassword, "p=q");
    EXPECT_EQ(s.CepServiceUrl, "https://127.0.0.1:8");
    EXPECT_EQ(s.PasswordKey, "TEVRUL");
}

TEST(Settings, AppSettingsReadsTheNamedFileOnceUntilReloaded) {
    TempDir tmp;
    std::string path = tmp.File("s.ini");
    WriteFile(path, "[security]\npassword_key=ABC\n");
    setenv("PORTAL_SETTINGS_FILE", path.c_str(), 1);
    ReloadAppSettings();
    EXPECT_EQ(AppSettings().PasswordKey, "ABC");
    WriteFile(path, "[security]\npassword_key=XYZ\n");
    EXPECT_EQ(AppSettings().PasswordKey, "ABC");
    ReloadAppSettings();
    EXPECT_EQ(AppSettings().PasswordKey, "XYZ");
    Settings s;
    s.PasswordKey = "SET";
    SetAppSettings(s);
    EXPECT_EQ(AppSettings().PasswordKey, "SET");
    unsetenv("PORTAL_SETTINGS_FILE");
    ReloadAppSettings();
}
