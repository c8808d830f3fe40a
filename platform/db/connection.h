#pragma once
// A Firebird connection (attachment) with a FireDAC-like parameter list.
//
// Parameters (names case-insensitive): Database (file path), Server (host; empty = the
// embedded engine in this process), Port (default 3050), User_Name (default SYSDBA),
// Password, Protocol (informational), CharacterSet (default UTF8), DriverID (ignored),
// PageSize (CreateDatabase only).
//
// The connection holds no attachment between commands: each command borrows one from
// the process's pool (attachment_pool.h; attachments of the same parameters are shared
// by every connection) and gives it back; StartTransaction keeps one until Commit or
// Rollback. Open really attaches (or checks a pooled attachment), so a wrong database
// fails there with Firebird's text. Selects share the attachment's read-only
// read-committed transaction (it sees every commit at once; a row changed by a transaction
// not yet committed is waited for, up to a second, then read as last committed); every
// other command runs in
// its own transaction, committed at once, unless StartTransaction opened an explicit
// one. Prepared statements are cached per attachment by text. Not thread-safe: one
// session's thread (several connections on several threads are fine).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/errors.h"
#include "platform/db/value.h"

namespace platform::db {

class ConnectionParams {
  public:
    void Clear() { items_.clear(); }
    void Add(std::string name, std::string value);  // replaces a parameter of the same name
    void Set(std::string name, std::string value) { Add(std::move(name), std::move(value)); }
    std::string Get(std::string_view name, std::string fallback = {}) const;
    bool Has(std::string_view name) const;
    size_t Count() const { return items_.size(); }
    const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }

  private:
    std::vector<std::pair<std::string, std::string>> items_;
};

// A value bound to a '?' of a statement; the hint tells dates from timestamps and times.
struct Binding {
    Value value;
    FieldType hint = FieldType::String;
};

// A column of a result, as Firebird describes it.
struct Column {
    std::string name;      // the alias, e.g. COALESCE for "coalesce(x,0)"
    std::string relation;  // table of the column, empty for expressions
    std::string origin;    // column name in that table
    FieldType type = FieldType::String;
    int size = 0;   // characters of a text column
    int scale = 0;  // decimals of an exact numeric column
};

struct Result {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
    uint64_t rows_affected = 0;
};

class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ConnectionParams Params;

    // Opens with Params (closing first when open). Raises DbError with Firebird's text.
    void Open();
    void Close() noexcept;
    bool Connected() const;
    void SetConnected(bool on) { on ? Open() : Close(); }
    // Creates the database file named by Params and stays connected to it.
    void CreateDatabase();
    // Deletes the connected database file and closes the connection.
    void DropDatabase();
    // The connection string handed to Firebird: "path" or "host/port:path".
    std::string ConnectionString() const;

    // Runs one statement with '?' placeholders. Selects fetch every row. With
    // `cursor_only`, a statement that returns no result set is refused before it runs.
    Result Execute(const std::string& sql, const std::vector<Binding>& params = {},
                   bool cursor_only = false);
    // Runs one command without parameters and without caching (DDL, scripts).
    void ExecuteImmediate(const std::string& sql);

    // Explicit transaction: until Commit/Rollback every statement shares it. The tables in
    // `protected_tables` are reserved for protected write when it starts: a transaction of
    // any process that reserves one of them waits (up to the lock time-out) until this one
    // ends, so they serve as a lock between processes.
    void StartTransaction(const std::vector<std::string>& protected_tables = {});
    void Commit();
    void Rollback() noexcept;
    bool InTransaction() const;

    // Primary-key columns of a table (upper case as stored), from the system tables.
    std::vector<std::string> PrimaryKey(const std::string& table);
    // Forgets the prepared statements of the pooled attachments of these parameters and
    // renews their read transactions (needed before dropping objects they used).
    void ClearStatementCache();
    size_t CachedStatements() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::db
