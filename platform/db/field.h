#pragma once
// A field of a dataset: its definition (name, type, flags, display format) and
// typed access to its value in the dataset's current row.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/value.h"

namespace platform::db {

class Dataset;

struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0;             // characters of a text field
    int scale = 0;            // decimals of a Decimal field
    bool key = false;         // identifies the row in generated UPDATE/DELETE statements
    bool required = false;    // must not be null when the row is posted
    bool read_only = false;   // joined or computed column: never written back, not assignable
    bool write_back = true;   // false: assignable but left out of generated statements
    bool calculated = false;  // filled by the dataset's OnCalcFields for each row
    std::string origin;       // database column written back (defaults to name)
    std::string display_format;
    std::string display_label;
    bool left_aligned = false;
};

// How a field's text lines up in a grid cell.
enum class TextAlignment { Left, Right };

class Field {
  public:
    Field(Dataset& dataset, size_t index, FieldDef def)
        : dataset_(&dataset),
          index_(index),
          own_(std::make_unique<FieldDef>(std::move(def))),
          def_(own_.get()) {}
    // A field of a fixed catalogue: refers to def (which must outlive the field) until one of
    // its settings is changed. Every session's data module declares the same fields.
    Field(Dataset& dataset, size_t index, const FieldDef* def)
        : dataset_(&dataset), index_(index), def_(def) {}
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // Definition.
    const FieldDef& Def() const { return *def_; }
    const std::string& FieldName() const { return def_->name; }
    FieldType DataType() const { return def_->type; }
    size_t Index() const { return index_; }
    Dataset& DataSet() const { return *dataset_; }
    bool IsCalculated() const { return def_->calculated; }
    const std::string& DisplayLabel() const {
        return def_->display_label.empty() ? def_->name : def_->display_label;
    }

    // Fluent setters for declaring persistent fields.
    Field& Key(bool on = true) {
        Own().key = on;
        return *this;
    }
    Field& Required(bool on = true) {
        Own().required = on;
        return *this;
    }
    Field& ReadOnly(bool on = true) {
        Own().read_only = on;
        return *this;
    }
    Field& WriteBack(bool on) {
        Own().write_back = on;
        return *this;
    }
    Field& Calculated(bool on = true) {
        Own().calculated = on;
        return *this;
    }
    Field& Origin(std::string column) {
        Own().origin = std::move(column);
        return *this;
    }
    Field& DisplayFormat(std::string format) {
        Own().display_format = std::move(format);
        return *this;
    }
    Field& Label(std::string label) {
        Own().display_label = std::move(label);
        return *this;
    }
    Field& LeftAligned(bool on = true) {
        Own().left_aligned = on;
        return *this;
    }

    // Value in the current row (null when the dataset is closed or empty).
    const Value& AsValue() const;
    bool IsNull() const { return platform::db::IsNull(AsValue()); }
    std::string AsString() const;
    int32_t AsInteger() const;
    int64_t AsInt64() const { return ValueToInt64(AsValue()); }
    double AsFloat() const { return ValueToDouble(AsValue()); }
    Money AsCurrency() const { return ValueToMoney(AsValue()); }
    DateTime AsDateTime() const { return ValueToDateTime(AsValue()); }
    bool AsBoolean() const { return ValueToBool(AsValue()); }
    // Text as a grid shows it: the display format applied to numbers, dates as dd/mm/yyyy.
    std::string DisplayText() const;
    // Numbers line up on the right unless declared left-aligned; every other type on the left.
    TextAlignment Alignment() const;

    // Assignment: the dataset must be in Edit or Insert state (calculated fields: inside
    // OnCalcFields). The value is converted to the field's type; bad text raises DbError.
    void SetValue(Value value);
    void SetAsString(const std::string& v) { SetValue(v); }
    void SetAsInteger(int32_t v) { SetValue(static_cast<int64_t>(v)); }
    void SetAsInt64(int64_t v) { SetValue(v); }
    void SetAsFloat(double v) { SetValue(v); }
    void SetAsCurrency(Money v) { SetValue(v); }
    void SetAsDateTime(DateTime v) { SetValue(v); }
    void SetAsBoolean(bool v) { SetValue(v); }
    void Clear() { SetValue(Value()); }

  private:
    friend class Dataset;
    FieldDef& Own() {
        if (!own_) {
            own_ = std::make_unique<FieldDef>(*def_);
            def_ = own_.get();
        }
        return *own_;
    }
    Dataset* dataset_;
    size_t index_;
    std::unique_ptr<FieldDef> own_;  // set when the field has its own definition
    const FieldDef* def_;
};

}  // namespace platform::db
