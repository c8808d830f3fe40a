// scripts/start-demo.sh: creates the demo database once and points Login.ini at it
// only where no database is set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::WriteFile;

// Each test gets a new temporary directory, with the database path and Login.ini inside it, so
// every case starts from nothing.
class StartDemoTest : public ::testing::Test {
  protected:
    // Runs the script's set-up only; returns its standard output.
    std::string Run() {
        // Paths are wrapped in single quotes for the shell, so they must not contain a single
        // quote. PORTAL_DEMO_SETUP_ONLY=1 and 5 customers keep each run short.
        const std::string command =
            "PORTAL_DEMO_DB='" + db_ + "' PORTAL_LOGIN_INI='" + ini_ +
            "' PORTAL_DEMO_CUSTOMERS=5 PORTAL_DEMO_SETUP_ONLY=1 BUILD_DIR='" +
            std::string(PORTAL_BINARY_DIR) + "' '" + std::string(PORTAL_SOURCE_DIR) +
            "/scripts/start-demo.sh'";
        std::string out;
        // Only standard output is captured. If popen fails, an empty string is returned and the
        // caller's comparison fails. A nonzero pclose status fails the test and shows what was
        // printed.
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return out;
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
        EXPECT_EQ(pclose(pipe), 0) << out;
        return out;
    }

    test_support::TempDir dir_;
    std::string db_ = dir_.File("var/demo.fdb");
    std::string ini_ = dir_.File("Login.ini");
};

// The first run must print exactly one ready line. The second run must leave the same file: the
// same inode and a modification time unchanged, to the second.
TEST_F(StartDemoTest, CreatesTheDatabaseOnceAndReportsIt) {
    EXPECT_EQ(Run(), "demo database ready: " + db_ + "\n");
    ASSERT_TRUE(std::filesystem::exists(db_));
    struct stat first {};
    ASSERT_EQ(stat(db_.c_str(), &first), 0);

    Run();
    struct stat second {};
    ASSERT_EQ(stat(db_.c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(first.st_mtim.tv_sec, second.st_mtim.tv_sec);
}

// The NOME key of the [SERVIDOR] section is filled in only when it is missing or blank. The
// section name matches case-insensitively, and an existing value is left untouched. A missing key
// is added at the end of its section, before the next one. A missing section is appended at the
// end of the file. The new line always ends in LF, even in a CRLF file.
TEST_F(StartDemoTest, PointsLoginIniAtTheDemoOnlyWhereNoDatabaseIsSet) {
    Run();  // the database, once
    const std::string nome = "NOME=" + db_;
    struct Case {
        const char* name;
        const char* before;  // nullptr: no file
        std::string after;
    };
    const Case cases[] = {
        {"missing file", nullptr, "[SERVIDOR]\n" + nome + "\n"},
        {"blank value, CR LF kept elsewhere", "[SERVIDOR]\r\nNOME=\r\n[OUTRA]\r\nA=1\r\n",
         "[SERVIDOR]\r\n" + nome + "\n[OUTRA]\r\nA=1\r\n"},
        {"value of the administrator", "[servidor]\nNOME=srv:/dados/portal.fdb\n",
         "[servidor]\nNOME=srv:/dados/portal.fdb\n"},
        {"section without the key", "[OUTRA]\nA=1\n[SERVIDOR]\nX=2\n[Z]\n",
         "[OUTRA]\nA=1\n[SERVIDOR]\nX=2\n" + nome + "\n[Z]\n"},
        {"no section", "[OUTRA]\nA=1\n", "[OUTRA]\nA=1\n[SERVIDOR]\n" + nome + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(ini_);
        if (c.before) WriteFile(ini_, c.before);
        Run();
        EXPECT_EQ(ReadFile(ini_), c.after);
    }
}

}  // namespace
