#pragma once
// Creates a Firebird database file with the portal's schema and loads the demo into it.
#include <string>
#include <vector>

#include "db/demo_data.h"

namespace demo {

struct CreateOptions {
    std::string database;     // file to create; must not exist
    std::string schema_file;  // db/schema.sql
    Options data;
};

struct CreateResult {
    Summary summary;
    double seconds_schema = 0;
    double seconds_load = 0;
};

// Builds the file under a temporary name beside the target and moves it into place when
// complete, so a failed run never leaves a half-filled database behind, and never
// replaces a file that another run created meanwhile. The load runs with forced writes
// off and switches them back on at the end. Throws std::runtime_error (or the database
// layer's DbError) with the reason.
CreateResult CreateDemoDatabase(const CreateOptions& options);

// Runs a program (searched in PATH) with arguments, without a shell; throws when it
// cannot start or exits with a non-zero status.
void RunProgram(const std::vector<std::string>& argv);

// Creates the database file (page size 16 KiB, default character set UTF8) and applies
// the schema script to it with isql-fb. Forced writes stay off for a fast load: call
// SetForcedWrites(database, true) when the database is to be used for real.
void CreateDatabaseFile(const std::string& database, const std::string& schema);

// Applies an SQL script with isql-fb to an existing database (user SYSDBA, stop at the
// first error).
void ApplyScript(const std::string& database, const std::string& script);

// Page cache of the database (gfix -buffers): what every process that opens it gets,
// shared by its attachments. The demo uses 8192 pages of 16 KiB (128 MiB), enough to
// keep the searches of a 10 000-customer portfolio in memory.
constexpr int kPageBuffers = 8192;
void SetPageBuffers(const std::string& database, int pages);

// Forced writes on (true) or off: gfix -write sync|async.
void SetForcedWrites(const std::string& database, bool on);

}  // namespace demo
