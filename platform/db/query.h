#pragma once
// Query: a dataset filled from a Firebird statement. Open fetches every row into memory;
// Post/Delete on a query over one table write INSERT/UPDATE/DELETE statements built from
// the key fields, each committed at once. A failing Open leaves the query closed.
#include <string>

#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/params.h"
#include "platform/db/sql_text.h"

namespace platform::db {

class Query : public Dataset {
  public:
    explicit Query(std::string name = {}, Connection* connection = nullptr);

    void SetConnection(Connection* connection) { connection_ = connection; }
    Connection* GetConnection() const { return connection_; }

    // Changing the text closes the query and rebuilds the parameter list.
    SqlText SQL;
    Params& GetParams();
    Param& ParamByName(std::string_view name) { return GetParams().ParamByName(name); }
    Param* FindParam(std::string_view name) { return GetParams().FindParam(name); }

    // Runs a command (insert/update/delete/DDL/procedure); the query stays closed.
    void ExecSQL();
    uint64_t RowsAffected() const { return rows_affected_; }

    // Table written by Post/Delete; found from the first FROM of the text when empty.
    std::string UpdateTableName;

  protected:
    void DoOpen(std::vector<Row>& rows) override;
    void DoInsert(Row& row) override;
    void DoUpdate(const Row& old_row, Row& row) override;
    void DoDelete(const Row& row) override;

  private:
    Connection& Conn() const;
    std::vector<Binding> Bindings(const std::vector<std::string>& names);
    std::string TargetTable() const;
    bool SameColumns(const std::vector<Column>& columns);
    std::vector<Field*> KeyFields();
    std::string ColumnOf(const Field& field) const;
    bool Writable(const Field& field) const;

    Connection* connection_;
    Params params_;
    bool params_stale_ = true;
    uint64_t rows_affected_ = 0;
    std::vector<std::string> origins_;  // database column of each field, from the last open
};

}  // namespace platform::db
