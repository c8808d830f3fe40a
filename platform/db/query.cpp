/*
 * Implements Query on top of Dataset. Every run parses the ":name" placeholders out of the SQL
 * text and binds values from the parameter list. Open copies the driver's result into rows, with
 * fields either created from the result columns or matched by name against persistent fields. Post
 * and Delete build INSERT, UPDATE and DELETE statements against the target table, and pick key
 * fields from field definitions or from the connection's primary key. Each field's base column
 * from the last open is kept in origins_, so writes use the real column name and leave out columns
 * that belong to other tables.
 */
#include "platform/db/query.h"

#include <cctype>

namespace platform::db {

namespace {

// Doubles any embedded double quote and wraps the result in quotes, so a name my"col becomes
// "my""col".
std::string Quote(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += (c == '"') ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string Upper(std::string s) {
    // toupper is given an unsigned char because passing a negative char value is undefined
    // behaviour.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool IsWordChar(char c) {
    // '$' counts as a word character, so a name containing it is read as one token.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The table after the first FROM at the top level of the statement (outside brackets,
// quotes and comments), upper-cased unless it was quoted.
std::string FirstFromTable(const std::string& sql) {
    // Bracket depth: a FROM inside a subquery or function call is skipped, so "select (select x
    // from b) from a" yields A.
    int depth = 0;
    size_t i = 0, n = sql.size();
    while (i < n) {
        char c = sql[i];
        // Quoted text is skipped to the next matching quote. A doubled quote just closes and
        // reopens the quote, which lands in the same place. An unclosed quote ends the scan with
        // an empty result.
        if (c == '\'' || c == '"') {
            size_t j = sql.find(c, i + 1);
            i = j == std::string::npos ? n : j + 1;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // A line comment is skipped up to its newline.
            size_t j = sql.find('\n', i);
            i = j == std::string::npos ? n : j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t j = sql.find("*/", i + 2);
            i = j == std::string::npos ? n : j + 2;
        } else if (c == '(' || c == ')') {
            depth += c == '(' ? 1 : -1;
            ++i;
        } else if (IsWordChar(c)) {
            size_t j = i;
            while (j < n && IsWordChar(sql[j])) ++j;
            // The keyword is compared upper-cased, so from, From and FROM all match.
            bool from = depth == 0 && Upper(sql.substr(i, j - i)) == "FROM";
            i = j;
            if (!from) continue;
            while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
            // A quoted table name is returned as written, without upper-casing. A missing closing
            // quote gives an empty name.
            if (i < n && sql[i] == '"') {
                size_t e = sql.find('"', i + 1);
                return e == std::string::npos ? "" : sql.substr(i + 1, e - i - 1);
            }
            // An unquoted name is read up to the first non-word character: "from t1 x" gives T1.
            // If FROM is followed by something like '(' the name is empty.
            size_t e = i;
            while (e < n && IsWordChar(sql[e])) ++e;
            return Upper(sql.substr(i, e - i));
        } else {
            ++i;
        }
    }
    // With no top-level FROM the name is empty, and DoInsert then refuses to run.
    return {};
}

}  // namespace

Query::Query(std::string name, Connection* connection)
    : Dataset(std::move(name)), connection_(connection) {
    // An edit only marks the parameters stale; GetParams rebuilds them on next use, so several
    // edits in a row cost one parse.
    SQL.OnChange = [this] {
        Close();
        params_stale_ = true;
    };
}

Connection& Query::Conn() const {
    // Every database call goes through here, so a query without a connection fails with a DbError
    // naming the query.
    if (!connection_) throw DbError(Name() + ": no connection");
    return *connection_;
}

Params& Query::GetParams() {
    if (params_stale_) {
        // The names come in order of appearance, repeats included, exactly as the placeholders
        // were found.
        params_.Rebuild(ParseSqlParams(SQL.Text()).names);
        params_stale_ = false;
    }
    return params_;
}

// Returns one binding per placeholder, in order, so a name used twice is bound twice with the same
// value. GetParams runs first so that params_ reflects the current text.
std::vector<Binding> Query::Bindings(const std::vector<std::string>& names) {
    GetParams();
    std::vector<Binding> out;
    out.reserve(names.size());
    for (const std::string& n : names) {
        Param& p = params_.ParamByName(n);
        out.push_back(Binding{p.AsValue(), p.DataType()});
    }
    return out;
}

void Query::ExecSQL() {
    // The text is parsed again here rather than cached, and only the row count of the result is
    // kept.
    Close();
    ParsedSql parsed = ParseSqlParams(SQL.Text());
    rows_affected_ = Conn().Execute(parsed.text, Bindings(parsed.names)).rows_affected;
}

void Query::DoOpen(std::vector<Row>& rows) {
    ParsedSql parsed = ParseSqlParams(SQL.Text());
    Result r = Conn().Execute(parsed.text, Bindings(parsed.names), true);
    // An open reports no affected rows.
    rows_affected_ = 0;
    std::string table = TargetTable();

    // Dynamic fields are rebuilt only when there are no persistent fields and the result differs
    // in column count, name, type or scale. Reopening the same statement keeps the existing field
    // objects.
    if (!HasPersistentFields() && !SameColumns(r.columns)) {
        ClearDynamicFields();
        for (const Column& c : r.columns) {
            FieldDef def;
            def.name = c.name;
            // Duplicate column names get a numeric suffix: three columns named ID become ID, ID_1
            // and ID_2.
            for (int k = 1; FindField(def.name); ++k) def.name = c.name + "_" + std::to_string(k);
            def.type = c.type;
            def.size = c.size;
            def.scale = c.scale;
            AddDynamicField(std::move(def));
        }
    }
    // Column of each field (fields are matched by name; calculated ones have none).
    std::vector<int> column_of(FieldCount(), -1);
    origins_.assign(FieldCount(), std::string());
    for (size_t f = 0; f < FieldCount(); ++f) {
        Field& field = Fields(f);
        if (field.IsCalculated()) continue;
        if (!HasPersistentFields()) {
            // Without persistent fields, the fields were built from these very columns or match
            // them one to one, so field f reads column f.
            column_of[f] = static_cast<int>(f);
        } else {
            // Persistent fields are matched by name ignoring case, and the first match wins. A
            // non-calculated field with no column makes Open fail.
            for (size_t c = 0; c < r.columns.size() && column_of[f] < 0; ++c)
                if (EqualsNoCase(r.columns[c].name, field.FieldName()))
                    column_of[f] = static_cast<int>(c);
            if (column_of[f] < 0)
                throw DbError(Name() + ": Field '" + field.FieldName() + "' not found");
        }
        const Column& col = r.columns[static_cast<size_t>(column_of[f])];
        // The base column is recorded only when the column's relation is the target table. Columns
        // from joined tables or expressions get no origin and are therefore never written back.
        if (!col.relation.empty() && EqualsNoCase(col.relation, table)) origins_[f] = col.origin;
    }

    // Values already in the field's form move over; others are converted.
    std::vector<bool> convert(FieldCount(), false);
    for (size_t f = 0; f < FieldCount(); ++f) {
        if (column_of[f] < 0) continue;
        const FieldDef& d = Fields(f).Def();
        const Column& col = r.columns[static_cast<size_t>(column_of[f])];
        // Conversion is needed when the types differ, or when a Decimal column carries more
        // decimals than the field; a scale-4 column read into a scale-2 field is brought to two
        // decimals by CoerceValue.
        convert[f] = col.type != d.type || (d.type == FieldType::Decimal && col.scale > d.scale);
    }
    rows.reserve(r.rows.size());
    for (auto& src : r.rows) {
        Row row;
        row.values.resize(FieldCount());
        for (size_t f = 0; f < FieldCount(); ++f) {
            if (column_of[f] < 0) continue;
            // Values are moved out of the result, which is discarded afterwards. Slots of
            // calculated fields stay null.
            Value& v = src[static_cast<size_t>(column_of[f])];
            const FieldDef& d = Fields(f).Def();
            row.values[f] = convert[f] ? CoerceValue(v, d.type, d.scale) : std::move(v);
        }
        rows.push_back(std::move(row));
    }
}

bool Query::SameColumns(const std::vector<Column>& columns) {
    // Columns are compared by position; count, type, scale and name (ignoring case) must all
    // match.
    if (columns.size() != FieldCount()) return false;
    for (size_t i = 0; i < columns.size(); ++i)
        if (Fields(i).DataType() != columns[i].type || Fields(i).Def().scale != columns[i].scale ||
            !EqualsNoCase(Fields(i).FieldName(), columns[i].name))
            return false;
    return true;
}

std::string Query::TargetTable() const {
    // UpdateTableName is used as written. Otherwise the first FROM is taken from the text after
    // placeholders are replaced by '?', so ":name" tokens cannot disturb the scan.
    if (!UpdateTableName.empty()) return UpdateTableName;
    return FirstFromTable(ParseSqlParams(SQL.Text()).text);
}

bool Query::Writable(const Field& field) const {
    const FieldDef& d = field.Def();
    // A field is written only if it is neither calculated nor read-only, has write_back set, and
    // has a known base column. That column comes either from an explicit origin or from one
    // recorded at the last open.
    if (d.calculated || d.read_only || !d.write_back) return false;
    return !d.origin.empty() ||
           (field.Index() < origins_.size() && !origins_[field.Index()].empty());
}

std::string Query::ColumnOf(const Field& field) const {
    // Column name precedence: the explicit origin, then the origin from the last open, then the
    // field name.
    if (!field.Def().origin.empty()) return field.Def().origin;
    if (field.Index() < origins_.size() && !origins_[field.Index()].empty())
        return origins_[field.Index()];
    return field.FieldName();
}

// Fields flagged as key win. Otherwise the target table's primary key columns are mapped to fields
// by column name, ignoring case, and columns without a field are skipped. With no key at all a
// DbError is thrown, since UPDATE and DELETE could not single out one row.
std::vector<Field*> Query::KeyFields() {
    std::vector<Field*> keys;
    for (size_t i = 0; i < FieldCount(); ++i)
        if (Fields(i).Def().key) keys.push_back(&Fields(i));
    if (!keys.empty()) return keys;
    std::string table = TargetTable();
    for (const std::string& column : Conn().PrimaryKey(table)) {
        for (size_t i = 0; i < FieldCount(); ++i)
            if (!Fields(i).IsCalculated() && EqualsNoCase(ColumnOf(Fields(i)), column)) {
                keys.push_back(&Fields(i));
                break;
            }
    }
    if (keys.empty()) throw DbError(Name() + ": no key fields to identify rows of " + table);
    return keys;
}

void Query::DoInsert(Row& row) {
    std::string table = TargetTable();
    if (table.empty()) throw DbError(Name() + ": no table to insert into");
    std::vector<Binding> values;
    std::string columns, marks;
    for (size_t i = 0; i < FieldCount(); ++i) {
        Field& f = Fields(i);
        // Nulls and non-writable fields are left out, so the database applies its defaults. If
        // nothing remains, the statement becomes insert into "T" default values.
        if (!Writable(f) || IsNull(row.values[i])) continue;
        columns += (columns.empty() ? "" : ", ") + Quote(ColumnOf(f));
        marks += marks.empty() ? "?" : ", ?";
        values.push_back(Binding{row.values[i], f.DataType()});
    }
    std::string sql = "insert into " + Quote(table);
    sql += columns.empty() ? " default values" : " (" + columns + ") values (" + marks + ")";
    std::vector<Field*> keys;
    for (size_t i = 0; i < FieldCount(); ++i)
        if (Fields(i).Def().key) keys.push_back(&Fields(i));
    // KeyFields is consulted only when the table has a primary key, so a table without one is
    // inserted into with no RETURNING clause.
    if (keys.empty() && !Conn().PrimaryKey(table).empty()) keys = KeyFields();
    std::string returning;
    for (Field* k : keys)
        returning += (returning.empty() ? " returning " : ", ") + Quote(ColumnOf(*k));
    // For example: insert into "T" ("NAME") values (?) returning "ID".
    Result r = Conn().Execute(sql + returning, values);
    rows_affected_ = r.rows_affected;
    // Keys filled in by the database (triggers, generators) come back to the row.
    if (!r.rows.empty())
        for (size_t k = 0; k < keys.size() && k < r.rows[0].size(); ++k)
            row.values[keys[k]->Index()] =
                CoerceValue(r.rows[0][k], keys[k]->DataType(), keys[k]->Def().scale);
}

namespace {
// Appends a WHERE on each key field's old value. A null key becomes "is null", because "= null"
// matches nothing. Only non-null keys get a '?', so the bindings stay in step with the marks
// already added by the SET part.
void AddWhere(std::string& sql, std::vector<Binding>& values, const std::vector<Field*>& keys,
              const std::vector<Value>& old_values,
              const std::function<std::string(Field&)>& column) {
    sql += " where ";
    for (size_t k = 0; k < keys.size(); ++k) {
        const Value& v = old_values[keys[k]->Index()];
        sql += (k ? " and " : "") + column(*keys[k]);
        if (IsNull(v)) {
            sql += " is null";
        } else {
            sql += " = ?";
            values.push_back(Binding{v, keys[k]->DataType()});
        }
    }
}
}  // namespace

void Query::DoUpdate(const Row& old_row, Row& row) {
    std::string table = TargetTable();
    std::vector<Binding> values;
    std::string sets;
    for (size_t i = 0; i < FieldCount(); ++i) {
        Field& f = Fields(i);
        // Only writable fields whose value changed are set; an edit that changed nothing sends no
        // statement at all.
        if (!Writable(f) || old_row.values[i] == row.values[i]) continue;
        sets += (sets.empty() ? "" : ", ") + Quote(ColumnOf(f)) + " = ?";
        values.push_back(Binding{row.values[i], f.DataType()});
    }
    if (sets.empty()) return;
    std::string sql = "update " + Quote(table) + " set " + sets;
    // The WHERE uses old_row, so a row whose key was itself edited is still found by its stored
    // key.
    AddWhere(sql, values, KeyFields(), old_row.values,
             [this](Field& f) { return Quote(ColumnOf(f)); });
    rows_affected_ = Conn().Execute(sql, values).rows_affected;
    // Anything other than exactly one row, including zero, throws DbError with the count.
    if (rows_affected_ != 1)
        throw DbError(Name() + ": Update command updated [" + std::to_string(rows_affected_) +
                      "] instead of [1] record");
}

void Query::DoDelete(const Row& row) {
    std::string table = TargetTable();
    std::vector<Binding> values;
    std::string sql = "delete from " + Quote(table);
    // The WHERE is built from the row's values for the key fields.
    AddWhere(sql, values, KeyFields(), row.values, [this](Field& f) { return Quote(ColumnOf(f)); });
    rows_affected_ = Conn().Execute(sql, values).rows_affected;
    if (rows_affected_ != 1)
        throw DbError(Name() + ": Delete command deleted [" + std::to_string(rows_affected_) +
                      "] instead of [1] record");
}

}  // namespace platform::db
