/*
 * Creates a fresh test folder and removes it again, switches the working directory for a scope,
 * and reads or writes whole files in binary mode. Each of these throws std::runtime_error when its
 * file or folder cannot be opened or made.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace test_support {

TempDir::TempDir() {
    const char* base = std::getenv("PORTAL_TEST_TMP");
    std::string pattern = (base && *base ? std::string(base) : fs::temp_directory_path().string()) +
                          "/portal-test-XXXXXX";
    // The base may not exist yet. mkdtemp replaces XXXXXX in place, so on success pattern holds
    // the created path.
    fs::create_directories(fs::path(pattern).parent_path());
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps destructors from throwing; a failed removal is ignored.
    fs::remove_all(path_, ec);
}

ScopedWorkingDir::ScopedWorkingDir(const std::string& dir)
    : previous_(fs::current_path().string()) {
    fs::current_path(dir);
}

ScopedWorkingDir::~ScopedWorkingDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << content;
}

}  // namespace test_support
