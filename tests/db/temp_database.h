#pragma once
// A fresh embedded Firebird database for one test program: a new file in
// $PORTAL_TEST_TMP (or a private mkdtemp folder), created through the API.
// FIREBIRD_LOCK is pointed at a private folder when not set, before the engine loads.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/db/connection.h"

namespace portal_test {

inline std::string TestTempDir() {
    static std::string dir = [] {
        const char* base = std::getenv("PORTAL_TEST_TMP");
        std::string root = base && *base ? base : std::filesystem::temp_directory_path().string();
        std::string tmpl = root + "/portal-db.XXXXXX";
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed in " + root);
        if (!std::getenv("FIREBIRD_LOCK")) setenv("FIREBIRD_LOCK", (tmpl + "/lock").c_str(), 1);
        return tmpl;
    }();
    return dir;
}

// Creates `name`.fdb in the test folder and leaves `conn` connected to it.
inline std::string CreateTempDatabase(platform::db::Connection& conn, const std::string& name) {
    std::string path = TestTempDir() + "/" + name + ".fdb";
    std::filesystem::remove(path);
    conn.Params.Clear();
    conn.Params.Add("Database", path);
    conn.Params.Add("User_Name", "SYSDBA");
    conn.CreateDatabase();
    return path;
}

}  // namespace portal_test
