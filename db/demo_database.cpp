/*
 * Creates and fills a demo database file. External command-line tools (isql-fb, gfix) create the
 * file, apply the schema and set the page cache and forced writes, while an embedded Connection
 * loads the rows. CreateDemoDatabase drives the sequence: it builds the schema under a temporary
 * path, streams the rows from EmitTables through DatabaseSink, sets the generators and recomputes
 * index statistics, then closes the connection. After that it turns forced writes on, sets the
 * page buffers, computes the summary and hard-links the file to its final name. Any exception
 * removes the temporary file and propagates.
 */
#include "db/demo_database.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/db/connection.h"
#include "platform/files/atomic_file.h"

// Passed to posix_spawnp so the spawned tools inherit this process's environment variables.
extern char** environ;

namespace demo {

namespace {

namespace fs = std::filesystem;
using platform::db::Binding;
using platform::db::Connection;
using platform::db::FieldType;

// Measures on the monotonic clock, so changes to the system clock during a long load do not
// distort the timings.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Inserts the rows of each table through one prepared statement, committing every
// few thousand rows.
class DatabaseSink : public TableSink {
  public:
    // Keeps a reference only: the connection must already be open and must outlive the sink.
    explicit DatabaseSink(Connection& connection) : connection_(connection) {}

    // Table CLIENTES with columns CODIGO and DATA gives "insert into CLIENTES (CODIGO, \"DATA\")
    // values (?, ?)". Columns whose names start with HORA_ are flagged so their DateTime values
    // bind as times. EndTable does not commit, so one transaction can span several tables.
    void BeginTable(const std::string& table, const std::vector<std::string>& columns) override {
        sql_ = "insert into " + table + " (";
        std::string marks;
        for (size_t i = 0; i < columns.size(); ++i) {
            sql_ += (i ? ", " : "") + Quote(columns[i]);
            marks += i ? ", ?" : "?";
        }
        sql_ += ") values (" + marks + ")";
        time_columns_.assign(columns.size(), false);
        for (size_t i = 0; i < columns.size(); ++i)
            time_columns_[i] = columns[i].rfind("HORA_", 0) == 0;
        if (!connection_.InTransaction()) connection_.StartTransaction();
    }

    // bindings_ is reused from row to row to avoid reallocating it. pending_ is not reset between
    // tables, so 30000 rows of one table and 20000 of the next trigger a commit in the middle of
    // the second table. Expects no more values than columns, since time_columns_ is indexed by
    // position.
    void Row(const std::vector<Value>& values) override {
        bindings_.resize(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            bindings_[i] = ToBinding(values[i], time_columns_[i]);
        connection_.Execute(sql_, bindings_);
        if (++pending_ == kRowsPerCommit) {
            connection_.Commit();
            connection_.StartTransaction();
            pending_ = 0;
        }
    }

    void EndTable() override {}

    // Commits the rows left after the last 50000-row boundary; call it once, after the last table.
    void Finish() {
        if (connection_.InTransaction()) connection_.Commit();
    }

  private:
    static constexpr int kRowsPerCommit = 50000;

    // DATA is the only name that is quoted; every other column is written as given.
    static std::string Quote(const std::string& column) {
        return column == "DATA" ? "\"DATA\"" : column;  // a reserved word in some dialects
    }

    // A monostate becomes an empty value typed String, and a DateTime becomes Time or Date
    // according to the column's HORA_ flag. Strings, and any alternative not listed, are bound as
    // String.
    static Binding ToBinding(const Value& v, bool time) {
        return std::visit(
            [time](const auto& x) -> Binding {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    return {platform::db::Value(), FieldType::String};
                else if constexpr (std::is_same_v<T, int64_t>)
                    return {x, FieldType::LargeInt};
                else if constexpr (std::is_same_v<T, double>)
                    return {x, FieldType::Float};
                else if constexpr (std::is_same_v<T, Money>)
                    return {x, FieldType::Money};
                else if constexpr (std::is_same_v<T, DateTime>)
                    return {x, time ? FieldType::Time : FieldType::Date};
                else
                    return {x, FieldType::String};
            },
            v);
    }

    Connection& connection_;
    std::string sql_;
    // One flag per column, rebuilt by each BeginTable.
    std::vector<bool> time_columns_;
    std::vector<Binding> bindings_;
    // Rows executed since the last commit.
    int pending_ = 0;
};

// Doubles each single quote for use inside an SQL string literal: "/tmp/it's.fdb" becomes
// "/tmp/it''s.fdb".
std::string SqlQuoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\'') out += c;
    }
    return out;
}

// Sets the parameters only, clearing any earlier ones first; the caller must call Open afterwards.
void OpenEmbedded(Connection& connection, const std::string& database) {
    connection.Params.Clear();
    connection.Params.Add("Database", database);
    connection.Params.Add("User_Name", "SYSDBA");
    connection.Params.Add("CharacterSet", "UTF8");
}

// The indexes were made on empty tables: their selectivity says nothing until it is
// recomputed, and with none the optimizer may pick the wrong one of two indexes that
// share their first column.
void RecomputeIndexStatistics(Connection& connection) {
    // A null system flag counts as 0, so only user indexes are selected. trim removes the padding
    // of the fixed-width name column before the name is put inside double quotes.
    const platform::db::Result indexes = connection.Execute(
        "select trim(rdb$index_name) from rdb$indices where coalesce(rdb$system_flag, 0) = 0");
    for (const auto& row : indexes.rows)
        connection.ExecuteImmediate("set statistics index \"" +
                                    platform::db::ValueToString(row[0], FieldType::String) + "\"");
}

}  // namespace

// The char pointers point into the argv strings, which must stay alive until posix_spawnp returns.
// The trailing nullptr ends the list as spawn requires. waitpid is retried when a signal
// interrupts it. A child that ends by a signal is reported with exit status -1.
void RunProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + argv[0]);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed (exit status " +
                                 std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                                 ")");
}

// Checks for the script before spawning, so a wrong path gives a clear message. -bail makes isql
// stop at the first error with a non-zero status, which RunProgram turns into an exception.
void ApplyScript(const std::string& database, const std::string& script) {
    if (!fs::is_regular_file(script))
        throw std::runtime_error("schema script not found: " + script);
    RunProgram({"isql-fb", "-user", "SYSDBA", "-bail", "-quiet", "-input", script, database});
}

void SetPageBuffers(const std::string& database, int pages) {
    RunProgram({"gfix", "-user", "SYSDBA", "-buffers", std::to_string(pages), database});
}

void SetForcedWrites(const std::string& database, bool on) {
    RunProgram({"gfix", "-user", "SYSDBA", "-write", on ? "sync" : "async", database});
}

// The inner scope closes the script file before isql reads it. The script is removed on both
// success and failure. Forced writes are switched off before the schema is applied, not after.
void CreateDatabaseFile(const std::string& database, const std::string& schema) {
    if (!fs::is_regular_file(schema))
        throw std::runtime_error("schema script not found: " + schema);
    // isql creates the file itself, so the database gets UTF8 as its default character set.
    const std::string script = database + ".sql";
    {
        std::ofstream out(script, std::ios::trunc);
        out << "create database '" << SqlQuoted(database)
            << "' user 'SYSDBA' page_size 16384 default character set UTF8;\n";
        // A failure to open or write the stream shows up here, after the writes.
        if (!out) throw std::runtime_error("cannot write " + script);
    }
    try {
        RunProgram({"isql-fb", "-bail", "-quiet", "-input", script});
    } catch (...) {
        fs::remove(script);
        throw;
    }
    fs::remove(script);
    // Every DDL statement commits; without forced writes that costs no disk flush.
    SetForcedWrites(database, false);
    ApplyScript(database, schema);
}

CreateResult CreateDemoDatabase(const CreateOptions& options) {
    if (fs::exists(options.database))
        throw std::runtime_error("database already exists: " + options.database);
    // The existence check above is only an early answer; the hard link at the end is the step that
    // actually refuses to replace an existing file.
    const fs::path target = fs::absolute(options.database);
    // A name of its own: several builds of one target (threads or processes) never meet.
    const fs::path temp = platform::files::UniqueTemporaryPath(target);
    fs::create_directories(target.parent_path());

    CreateResult result;
    try {
        auto start = std::chrono::steady_clock::now();
        CreateDatabaseFile(temp.string(), options.schema_file);
        result.seconds_schema = SecondsSince(start);

        start = std::chrono::steady_clock::now();
        const DemoData data = BuildDemoData(options.data);
        {
            Connection connection;
            OpenEmbedded(connection, temp.string());
            connection.Open();
            DatabaseSink sink(connection);
            EmitTables(data, sink);
            sink.Finish();
            for (const auto& g : GeneratorValues(data))
                connection.ExecuteImmediate("set generator " + g.name + " to " +
                                            std::to_string(g.value));
            RecomputeIndexStatistics(connection);
        }
        SetForcedWrites(temp.string(), true);
        SetPageBuffers(temp.string(), kPageBuffers);
        // seconds_load covers building the data, the load, generators, statistics and both gfix
        // runs.
        result.seconds_load = SecondsSince(start);
        // Emits every table a second time, into a checksum sink instead of the database.
        result.summary = Summarize(data);
        // A hard link never replaces a file that appeared meanwhile (another run).
        if (link(temp.c_str(), target.c_str()) != 0)
            throw std::runtime_error("cannot create " + target.string() + ": " +
                                     std::strerror(errno));
        // After the link both names refer to the same file, so removing the temporary name leaves
        // only the target.
        fs::remove(temp);
    } catch (...) {
        // The error_code overload keeps a cleanup failure from replacing the exception being
        // rethrown.
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
    return result;
}

}  // namespace demo
