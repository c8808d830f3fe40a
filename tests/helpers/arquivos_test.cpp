/*
 * Tests ObterPastaApp and LerIni. ObterPastaApp resolves a subfolder under the working directory,
 * creates it, and returns the path with forward slashes and one trailing slash, also when threads
 * ask for it at once. LerIni reads a key from an INI file, matching section and key without regard
 * to case and trimming the value. In some blank cases it writes the key back into the file, so
 * each test checks the file's content as well as the value returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "data/helpers.h"
#include "platform/console/ini_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::ScopedWorkingDir;
using test_support::TempDir;
using test_support::WriteFile;

TEST(ObterPastaApp, WorkingDirectoryWithSubfolderCreated) {
    TempDir tmp;
    // Switches the working directory so that every folder ObterPastaApp makes lands inside the
    // temporary folder.
    ScopedWorkingDir cwd(tmp.Path());
    std::string base = fs::current_path().string() + "/";
    EXPECT_EQ(ObterPastaApp(), base);
    EXPECT_EQ(ObterPastaApp("sql"), base + "sql/");
    EXPECT_TRUE(fs::is_directory(base + "sql"));
    // Backslashes become forward slashes, and both levels are created.
    EXPECT_EQ(ObterPastaApp("wwwroot\\downloads"), base + "wwwroot/downloads/");
    EXPECT_TRUE(fs::is_directory(base + "wwwroot/downloads"));
    // A trailing slash given by the caller is not doubled.
    EXPECT_EQ(ObterPastaApp("img/"), base + "img/");
    EXPECT_EQ(ObterPastaApp("sql"), base + "sql/");  // existing folder: same path
}

TEST(ObterPastaApp, SessionsCreatingTheSameFolderAtOnceAllGetIt) {
    TempDir tmp;
    ScopedWorkingDir cwd(tmp.Path());
    std::string esperado = fs::current_path().string() + "/a/b/c/";
    std::vector<std::string> resultados(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < resultados.size(); ++i)
        threads.emplace_back([&resultados, i] { resultados[i] = ObterPastaApp("a/b/c"); });
    for (auto& t : threads) t.join();
    for (const auto& r : resultados) EXPECT_EQ(r, esperado);
    EXPECT_TRUE(fs::is_directory(esperado));
}

TEST(LerIni, MissingKeyWithDefaultReturnsItAndWritesNothing) {
    TempDir tmp;
    std::string ini = tmp.File("Config.ini");
    // With no file and a non-empty default, the default comes back and no file is created.
    EXPECT_EQ(LerIni(ini, "SERVIDOR", "NOME", "padrao"), "padrao");
    EXPECT_FALSE(fs::exists(ini));
}

TEST(LerIni, BlankValueWithEmptyDefaultIsWrittenBack) {
    TempDir tmp;
    std::string ini = tmp.File("Login.ini");
    EXPECT_EQ(LerIni(ini, "SERVIDOR", "NOME", ""), "");
    // An empty default for a missing key writes the section and the key with an empty value.
    EXPECT_EQ(ReadFile(ini), "[SERVIDOR]\nNOME=\n");

    // CRLF line endings, a comment, another section, a lowercase section name and a value made
    // only of blanks.
    WriteFile(ini, "; login\r\n[OUTRA]\r\nX=1\r\n[servidor]\r\nnome=   \r\nPORTA=3050\r\n");
    EXPECT_EQ(LerIni(ini, "SERVIDOR", "NOME", ""), "");
    // Only the NOME line changes: the key is written in the case asked for, with its value trimmed
    // to empty. The comment, the other section, the lowercase header and the CRLF endings all
    // stay.
    EXPECT_EQ(ReadFile(ini), "; login\r\n[OUTRA]\r\nX=1\r\n[servidor]\r\nNOME=\r\nPORTA=3050\r\n");
}

TEST(LerIni, ReadsExistingValueCaseInsensitiveAndTrimmed) {
    TempDir tmp;
    std::string ini = tmp.File("Login.ini");
    std::string content = "[Servidor]\nNome = localhost:/dados/banco.fdb \n";
    WriteFile(ini, content);
    // Section and key match regardless of case, and the blanks around the value are trimmed.
    EXPECT_EQ(LerIni(ini, "SERVIDOR", "NOME", ""), "localhost:/dados/banco.fdb");
    EXPECT_EQ(ReadFile(ini), content);  // nothing written
}

TEST(LerIni, BlankValueWithDefaultReturnsBlankAndWritesDefault) {
    TempDir tmp;
    std::string ini = tmp.File("x.ini");
    WriteFile(ini, "[A]\nK=\n[B]\nJ=2\n");
    // A blank value with the default "d" returns blank but stores the default.
    EXPECT_EQ(LerIni(ini, "A", "K", "d"), "");
    EXPECT_EQ(ReadFile(ini), "[A]\nK=d\n[B]\nJ=2\n");
    // For a missing key, the default " " is returned as given, yet it reads back empty through
    // IniFile, looked up here with lowercase names.
    EXPECT_EQ(LerIni(ini, "B", "NEW", " "), " ");
    EXPECT_EQ(platform::console::IniFile::Load(ini).Get("b", "new").value_or("?"), "");
}

TEST(LerIni, FailedWriteRaises) {
    TempDir tmp;
    std::string ini = tmp.File("no-such-folder/Login.ini");
    // The folder does not exist, so the write-back throws.
    EXPECT_THROW(LerIni(ini, "SERVIDOR", "NOME", ""), std::runtime_error);
}

// Sessions signing in at once all find NOME blank and write it back at the same moment.
TEST(LerIni, SessionsWritingTheBlankKeyAtOnceAllSucceedWithTheSameContent) {
    TempDir tmp;
    const std::string ini = tmp.File("Login.ini");
    // A value of blanks sends every call down the write-back path.
    WriteFile(ini, "[SERVIDOR]\r\nNOME=  \r\n");
    std::atomic<int> falhas{0};
    std::string erro;
    std::mutex erro_mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                try {
                    // A non-empty result counts as a failure, like an exception; erro keeps the
                    // last message for the report.
                    if (LerIni(ini, "SERVIDOR", "NOME", "") != "") ++falhas;
                } catch (const std::exception& e) {
                    ++falhas;
                    std::lock_guard lock(erro_mutex);
                    erro = e.what();
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(falhas, 0) << erro;
    // All 800 calls leave the same content, with the blanks gone and CRLF kept.
    EXPECT_EQ(ReadFile(ini), "[SERVIDOR]\r\nNOME=\r\n");
    std::vector<std::string> arquivos;
    for (const auto& e : fs::directory_iterator(tmp.Path()))
        arquivos.push_back(e.path().filename());
    EXPECT_EQ(arquivos, std::vector<std::string>{"Login.ini"});  // no temporary left behind
}
