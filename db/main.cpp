// portal-demo-db: creates a demo database for the portal.
//
//   portal-demo-db [--customers N] [--today YYYY-MM-DD] [--schema FILE] DATABASE.fdb
//
// The database (a local file: the embedded engine writes it) must not exist. The same options give the same data; without --today
// the fees run up to the current month.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "data/settings.h"
#include "db/demo_database.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: portal-demo-db [--customers N] [--today YYYY-MM-DD] [--schema FILE] "
                 "DATABASE.fdb\n");
    return 2;
}

bool ParseIsoDate(const std::string& text, platform::db::DateTime& out) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
    return platform::db::DateTime::TryEncodeDate(y, m, d, out);
}

}  // namespace

int main(int argc, char** argv) {
    demo::CreateOptions options;
    options.schema_file = PORTAL_SCHEMA_FILE;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--customers" && has_value) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 0 || n > 1000000) return Usage();
            options.data.customers = static_cast<int>(n);
        } else if (arg == "--today" && has_value) {
            if (!ParseIsoDate(argv[++i], options.data.today)) return Usage();
        } else if (arg == "--schema" && has_value) {
            options.schema_file = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && options.database.empty()) {
            options.database = arg;
        } else {
            return Usage();
        }
    }
    if (options.database.empty()) return Usage();
    if (options.database.find(':') != std::string::npos) {
        // The embedded engine writes a local file; "host:path" would only make a folder
        // named after the host.
        std::fprintf(stderr,
                     "portal-demo-db: %s: give a local file path; for a Firebird server make "
                     "the file here and hand it to the server's user: install -o firebird "
                     "-g firebird -m 660 FILE /var/lib/firebird/data/\n",
                     options.database.c_str());
        return 2;
    }
    options.data.password_key = AppSettings().PasswordKey;

    try {
        const demo::CreateResult result = demo::CreateDemoDatabase(options);
        for (const auto& [table, count] : result.summary.counts)
            std::printf("%-18s %8lld rows\n", table.c_str(), static_cast<long long>(count));
        std::printf("checksum %016llx\n", static_cast<unsigned long long>(result.summary.checksum));
        std::printf("schema %.2f s, data %.2f s\n", result.seconds_schema, result.seconds_load);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "portal-demo-db: %s\n", e.what());
        return 1;
    }
}
