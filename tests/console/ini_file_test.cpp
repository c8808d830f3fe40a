/*
 * Exercises IniFile loading, lookup, editing and saving against a real file in a fresh temporary
 * folder, and tests ParseDecimal on its own. Each fixture test writes raw bytes with Write, loads
 * them with IniFile::Load, and then checks either the getters or the exact bytes that Save leaves,
 * which Read returns. SetUp must succeed before a test runs, since dir_ and path_ are only set
 * after mkdtemp. TearDown removes the whole folder, so no file outlives its test.
 */
#include "platform/console/ini_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace platform::console {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // PORTAL_TEST_TMP, when set, replaces the system temporary folder as the parent of the
        // test folder.
        std::string base = std::getenv("PORTAL_TEST_TMP") ? std::getenv("PORTAL_TEST_TMP")
                                                          : fs::temp_directory_path().string();
        std::string templ = base + "/ini.XXXXXX";
        // mkdtemp creates the folder and rewrites the six X's in place inside templ's buffer, so
        // templ holds the real name afterwards. A null return stops the test before any path is
        // used.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        path_ = dir_ + "/Config.ini";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode writes the exact bytes, so CRLF endings reach IniFile unchanged.
    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string Read() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir_;
    std::string path_;
};

TEST_F(IniFileTest, MissingFileGivesDefaults) {
    IniFile ini = IniFile::Load(path_);
    // Loading a file that does not exist neither fails nor creates it, and every lookup falls back
    // to its default.
    EXPECT_EQ(ini.GetInteger("D2Bridge Server Config", "Server Port", 6303), 6303);
    EXPECT_EQ(ini.GetString("D2Bridge Server Config", "Server Name", "x"), "x");
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(IniFileTest, ReadsKeysWithoutRegardToCaseAndTrimsValues) {
    Write(
        "; settings\r\n[Other]\r\nServer Port=1\r\n[d2bridge server config]\r\n"
        "  server port = 8080 \r\nServer Name=  Loja  Central \r\n");
    IniFile ini = IniFile::Load(path_);
    // Section and key names match whatever their case, and spaces around keys and values are
    // trimmed while the double space inside the value is kept. The same key in the earlier [Other]
    // section does not leak into this one.
    EXPECT_EQ(ini.GetInteger("D2Bridge Server Config", "Server Port", 6303), 8080);
    EXPECT_EQ(ini.GetString("D2Bridge Server Config", "Server Name", ""), "Loja  Central");
    EXPECT_EQ(ini.GetInteger("Other", "Server Port", 0), 1);
    EXPECT_FALSE(ini.Get("Other", "Server Name").has_value());
}

TEST_F(IniFileTest, IntegerThatDoesNotParseGivesTheDefault) {
    // Each value must parse as a whole. An empty value, an inner space, trailing letters or a
    // number beyond the integer range all give the default rather than a partial result.
    for (std::string value : {"abc", "", "80 80", "99999999999", "12a"}) {
        Write("[S]\nPort=" + value + "\n");
        EXPECT_EQ(IniFile::Load(path_).GetInteger("S", "Port", 6303), 6303) << value;
    }
    Write("[S]\nPort=-7\n");
    EXPECT_EQ(IniFile::Load(path_).GetInteger("S", "Port", 6303), -7);
}

TEST_F(IniFileTest, SetKeepsTheRestOfTheFileAsItWas) {
    Write(
        "; keep me\r\n[A]\r\nx=1\r\n\r\n[D2Bridge Server Config]\r\nServer Port=6303\r\n"
        "Other=z\r\n\r\n[B]\r\ny=2\r\n");
    IniFile ini = IniFile::Load(path_);
    ini.Set("D2Bridge Server Config", "Server Port", "8080");
    ini.Set("D2Bridge Server Config", "Server Name", "Brisquen  WebServer");
    ini.Save(path_);
    // The changed key is rewritten where it stood. The new key is appended after the section's
    // last key but before its blank separator line, and the comment, the other sections and the
    // CRLF endings stay byte for byte.
    EXPECT_EQ(Read(),
              "; keep me\r\n[A]\r\nx=1\r\n\r\n[D2Bridge Server Config]\r\nServer Port=8080\r\n"
              "Other=z\r\nServer Name=Brisquen  WebServer\r\n\r\n[B]\r\ny=2\r\n");
}

TEST_F(IniFileTest, SetCreatesSectionAndFile) {
    IniFile ini = IniFile::Load(path_);
    ini.Set("D2Bridge Server Config", "Server Port", "6303");
    ini.Set("D2Bridge Server Config", "Server Name", "Brisquen  WebServer");
    ini.Save(path_);
    // A file created from nothing gets plain LF line endings.
    EXPECT_EQ(Read(),
              "[D2Bridge Server Config]\nServer Port=6303\nServer Name=Brisquen  WebServer\n");
    IniFile again = IniFile::Load(path_);
    EXPECT_EQ(again.GetString("D2Bridge Server Config", "Server Name", ""), "Brisquen  WebServer");
    EXPECT_EQ(fs::directory_iterator(dir_)->path().filename(), "Config.ini");  // no temp left
}

TEST_F(IniFileTest, SaveIntoAFolderThatDoesNotExistThrowsAndLeavesNothing) {
    IniFile ini;
    ini.Set("S", "k", "v");
    // A missing parent folder makes Save throw std::runtime_error, and the test folder stays empty
    // afterwards.
    EXPECT_THROW(ini.Save(dir_ + "/missing/Config.ini"), std::runtime_error);
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST(ParseDecimalTest, AcceptsOnlyWholeDecimalNumbers) {
    EXPECT_EQ(ParseDecimal("8080"), 8080);
    EXPECT_EQ(ParseDecimal("+12"), 12);
    EXPECT_EQ(ParseDecimal("-1"), -1);
    // Only one optional sign followed by digits is accepted. Whitespace on either side, a decimal
    // point, a hex prefix, doubled signs and a lone sign are all refused.
    for (std::string bad : {"", " 1", "1 ", "1.0", "0x10", "+-1", "+", "-", "abc"}) {
        EXPECT_FALSE(ParseDecimal(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace platform::console
