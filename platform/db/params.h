#pragma once
// Named parameters of a query (":name" in the text, matched without regard to case).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/value.h"

namespace platform::db {

class Param {
  public:
    explicit Param(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    const Value& AsValue() const { return value_; }
    FieldType DataType() const { return type_; }
    bool IsNull() const { return platform::db::IsNull(value_); }

    void SetValue(Value value, FieldType type) { value_ = std::move(value), type_ = type; }
    void SetAsString(const std::string& v) { SetValue(v, FieldType::String); }
    void SetAsInteger(int32_t v) { SetValue(static_cast<int64_t>(v), FieldType::Integer); }
    void SetAsInt64(int64_t v) { SetValue(v, FieldType::LargeInt); }
    void SetAsSmallInt(int16_t v) { SetValue(static_cast<int64_t>(v), FieldType::SmallInt); }
    void SetAsFloat(double v) { SetValue(v, FieldType::Float); }
    void SetAsCurrency(Money v) { SetValue(v, FieldType::Money); }
    void SetAsDate(DateTime v) { SetValue(v.DateOnly(), FieldType::Date); }
    void SetAsDateTime(DateTime v) { SetValue(v, FieldType::Timestamp); }
    void SetAsTime(DateTime v) { SetValue(v, FieldType::Time); }
    void SetAsBoolean(bool v) { SetValue(v, FieldType::Boolean); }
    void Clear() { SetValue(Value(), type_); }

    std::string AsString() const { return ValueToString(value_, type_); }
    int32_t AsInteger() const { return static_cast<int32_t>(ValueToInt64(value_)); }
    double AsFloat() const { return ValueToDouble(value_); }
    Money AsCurrency() const { return ValueToMoney(value_); }
    DateTime AsDateTime() const { return ValueToDateTime(value_); }

  private:
    std::string name_;
    Value value_;
    FieldType type_ = FieldType::String;
};

class Params {
  public:
    Param& ParamByName(std::string_view name);  // DbError when the text has no such parameter
    Param* FindParam(std::string_view name);
    size_t Count() const { return items_.size(); }
    Param& operator[](size_t i) { return *items_.at(i); }
    // Replaces the list by these names, keeping the values of names that stay.
    void Rebuild(const std::vector<std::string>& names);

  private:
    std::vector<std::unique_ptr<Param>> items_;
};

// The text with every ":name" outside quotes and comments replaced by '?', and the
// names in order of appearance (a name used twice appears twice).
struct ParsedSql {
    std::string text;
    std::vector<std::string> names;
};
ParsedSql ParseSqlParams(std::string_view sql);

bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace platform::db
