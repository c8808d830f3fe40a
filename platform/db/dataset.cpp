/*
 * Keeps a dataset's rows in memory and moves a cursor over them, while the DoOpen, DoInsert,
 * DoUpdate and DoDelete hooks read and write the rows. Each Field holds an index into the rows'
 * value vectors and reads through CurrentValue, which picks the row being calculated, the edit
 * buffer or the current row according to the dataset's state. The state runs Inactive to Browse on
 * Open, Browse to Edit or Insert and back through Post or Cancel, and is CalcFields only while
 * OnCalcFields runs. Every row carries an id from a counter that only grows, which serves as its
 * bookmark. Observers hear of each change, and events raised while controls are disabled collapse
 * into one Opened or Closed event when they are enabled again.
 */
#include "platform/db/dataset.h"

#include <algorithm>
#include <cctype>

#include "platform/db/params.h"

namespace platform::db {

namespace {

// Returned by reference when there is no value to read, so it must outlive every call.
const Value kNull{};

// Field names are stored and looked up upper-cased, which makes FindField case-insensitive; the
// unsigned char cast keeps toupper defined for bytes above 127.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IsText(FieldType t) {
    return t == FieldType::String || t == FieldType::FixedChar || t == FieldType::Memo;
}

// Splits on ';' and trims spaces only: "ID; NAME ;;" gives ID and NAME. The <= bound lets the part
// after the last separator be read, and an empty input yields nothing.
std::vector<std::string> SplitNames(std::string_view names) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string_view::npos) end = names.size();
        std::string_view part = names.substr(start, end - start);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (!part.empty()) out.emplace_back(part);
        start = end + 1;
    }
    return out;
}

}  // namespace

// ---- Field ----

const Value& Field::AsValue() const {
    return dataset_->CurrentValue(index_);
}

std::string Field::AsString() const {
    return ValueToString(AsValue(), def_->type);
}

int32_t Field::AsInteger() const {
    return static_cast<int32_t>(ValueToInt64(AsValue()));
}

std::string Field::DisplayText() const {
    const Value& v = AsValue();
    // A null shows as empty text, whatever the format.
    if (platform::db::IsNull(v)) return {};
    if (!def_->display_format.empty()) {
        if (std::holds_alternative<Money>(v))
            return FormatMoney(std::get<Money>(v), def_->display_format);
        if (std::holds_alternative<double>(v))
            return FormatNumber(std::get<double>(v), def_->display_format);
        if (std::holds_alternative<int64_t>(v))
            return FormatMoney(Money::FromScaled(std::get<int64_t>(v), 0), def_->display_format);
    }
    // A currency field without a format shows as currency, like a TCurrencyField.
    if (def_->type == FieldType::Money && std::holds_alternative<Money>(v))
        return FormatMoney(std::get<Money>(v), "R$ #,##0.00");
    return ValueToString(v, def_->type);
}

TextAlignment Field::Alignment() const {
    // An explicit left alignment overrides the right alignment of numeric types.
    if (def_->left_aligned) return TextAlignment::Left;
    switch (def_->type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt:
        case FieldType::Float:
        case FieldType::Money:
        case FieldType::Decimal:
            return TextAlignment::Right;
        default:
            return TextAlignment::Left;
    }
}

void Field::SetValue(Value value) {
    dataset_->Assign(*this, std::move(value));
}

// ---- Dataset ----

Dataset::Dataset(std::string name) : name_(std::move(name)) {}

Dataset::~Dataset() = default;

Field& Dataset::AddField(std::string name, FieldType type, int size, int scale) {
    FieldDef def;
    def.name = std::move(name);
    def.type = type;
    def.size = size;
    def.scale = scale;
    return AddField(std::move(def));
}

Field& Dataset::AddField(FieldDef def) {
    if (Active()) throw DbError(name_ + ": fields cannot be added to an open dataset");
    if (FindField(def.name)) throw DbError(name_ + ": duplicate field '" + def.name + "'");
    // ClearDynamicFields runs before persistent_ is set, since it does nothing once persistent_ is
    // true; the first persistent field therefore discards every dynamic field and gets index 0.
    if (!persistent_) ClearDynamicFields();
    persistent_ = true;
    fields_.push_back(std::make_unique<Field>(*this, fields_.size(), std::move(def)));
    by_name_.emplace(Upper(fields_.back()->FieldName()), fields_.back().get());
    return *fields_.back();
}

Field& Dataset::AddCatalogueField(const FieldDef& def) {
    if (Active()) throw DbError(name_ + ": fields cannot be added to an open dataset");
    if (FindField(def.name)) throw DbError(name_ + ": duplicate field '" + def.name + "'");
    if (!persistent_) ClearDynamicFields();
    persistent_ = true;
    fields_.push_back(std::make_unique<Field>(*this, fields_.size(), &def));
    by_name_.emplace(Upper(fields_.back()->FieldName()), fields_.back().get());
    return *fields_.back();
}

// No active or duplicate check here; if a name repeats, emplace keeps the first entry, so
// FindField returns the earlier field.
Field& Dataset::AddDynamicField(FieldDef def) {
    fields_.push_back(std::make_unique<Field>(*this, fields_.size(), std::move(def)));
    by_name_.emplace(Upper(fields_.back()->FieldName()), fields_.back().get());
    return *fields_.back();
}

Field* Dataset::FindField(std::string_view name) {
    // Calculated-field handlers look fields up by name for every row: hash, not scan.
    auto it = by_name_.find(Upper(name));
    return it == by_name_.end() ? nullptr : it->second;
}

Field& Dataset::FieldByName(std::string_view name) {
    if (Field* f = FindField(name)) return *f;
    throw DbError(name_ + ": Field '" + std::string(name) + "' not found");
}

std::vector<Field*> Dataset::DataFields() const {
    std::vector<Field*> out;
    for (auto& f : fields_)
        if (!f->IsCalculated()) out.push_back(f.get());
    return out;
}

void Dataset::ClearDynamicFields() {
    if (persistent_) return;
    fields_.clear();
    by_name_.clear();
}

Dataset::Row Dataset::NewRow() {
    Row r;
    // Ids come only from next_id_, which never goes back, so an id stays unique across Refresh and
    // never points at another row.
    r.id = next_id_++;
    // Every field, calculated ones included, gets a null slot.
    r.values.resize(fields_.size());
    return r;
}

void Dataset::Open() {
    if (Active()) return;
    std::vector<Row> rows;
    try {
        DoOpen(rows);
        // Rows from DoOpen get fresh ids and are padded to the field count, giving calculated
        // fields their slots.
        for (auto& r : rows) {
            r.id = next_id_++;
            r.values.resize(fields_.size());
        }
        state_ = DatasetState::Browse;
        for (auto& r : rows) CalculateRow(r);
    } catch (...) {
        state_ = DatasetState::Inactive;
        rows_.clear();
        DoClose();
        throw;
    }
    // Rows are stored only after every one has been calculated.
    SetRows(std::move(rows));
    Notify(DatasetEvent::Opened);
}

void Dataset::SetRows(std::vector<Row> rows) {
    rows_ = std::move(rows);
    cur_ = 0;
    bof_ = true;
    // The cursor starts on the first row with bof set; eof is set only when there are no rows.
    eof_ = rows_.empty();
}

void Dataset::Close() {
    if (!Active()) return;
    state_ = DatasetState::Inactive;
    rows_.clear();
    // shrink_to_fit gives the rows' memory back rather than keeping the capacity.
    rows_.shrink_to_fit();
    modified_ = false;
    cur_ = 0;
    eof_ = bof_ = true;
    DoClose();
    Notify(DatasetEvent::Closed);
}

void Dataset::Refresh() {
    RequireBrowse("Refresh");
    int recno = RecNo();
    // With controls disabled, the Closed and Opened events of the reopen reach observers as a
    // single Opened when controls are enabled again.
    DisableControls();
    try {
        Close();
        Open();
        // The position is kept by number, clamped to the new count: on row 10 of 10, a refresh
        // that returns 7 rows lands on row 7.
        if (recno > 0) SetRecNo(std::min(recno, RecordCount()));
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void Dataset::RequireBrowse(const char* operation) const {
    if (state_ == DatasetState::Inactive)
        throw DbError(name_ + ": Cannot perform " + operation + " on a closed dataset");
    if (state_ != DatasetState::Browse)
        throw DbError(name_ + ": Cannot perform " + operation + " while editing a row");
}

void Dataset::First() {
    RequireBrowse("First");
    cur_ = 0;
    bof_ = true;
    eof_ = rows_.empty();
    Notify(DatasetEvent::Scrolled);
}

void Dataset::Last() {
    RequireBrowse("Last");
    // As in Delphi datasets, Last sets eof while standing on the last row; bof is set only when
    // there are no rows.
    cur_ = rows_.empty() ? 0 : rows_.size() - 1;
    eof_ = true;
    bof_ = rows_.empty();
    Notify(DatasetEvent::Scrolled);
}

void Dataset::Next() {
    RequireBrowse("Next");
    if (cur_ + 1 < rows_.size()) {
        ++cur_;
        bof_ = eof_ = false;
    } else {
        // On the last row the cursor stays and only eof is set.
        eof_ = true;
    }
    Notify(DatasetEvent::Scrolled);
}

void Dataset::Prior() {
    RequireBrowse("Prior");
    if (cur_ > 0 && !rows_.empty()) {
        --cur_;
        bof_ = eof_ = false;
    } else {
        // On the first row the cursor stays and only bof is set.
        bof_ = true;
    }
    Notify(DatasetEvent::Scrolled);
}

void Dataset::MoveBy(int distance) {
    RequireBrowse("MoveBy");
    // With no rows the cursor and flags stay as they are and no event is sent.
    if (rows_.empty()) return;
    long target = static_cast<long>(cur_) + distance;
    bof_ = target < 0;
    eof_ = target >= static_cast<long>(rows_.size());
    // The target is clamped while the flags record the overrun: with 4 rows, cur_ 2 and distance
    // -5, the target is -3, so bof is set and the cursor goes to row 0.
    cur_ = static_cast<size_t>(std::clamp<long>(target, 0, static_cast<long>(rows_.size()) - 1));
    Notify(DatasetEvent::Scrolled);
}

int Dataset::RecNo() const {
    if (state_ == DatasetState::Insert) return 0;
    // 1-based; 0 while inserting, when inactive, or with no rows.
    return rows_.empty() || !Active() ? 0 : static_cast<int>(cur_) + 1;
}

void Dataset::SetRecNo(int recno) {
    RequireBrowse("RecNo");
    if (recno < 1 || recno > RecordCount()) throw DbError(name_ + ": record number out of range");
    cur_ = static_cast<size_t>(recno - 1);
    bof_ = eof_ = false;
    Notify(DatasetEvent::Scrolled);
}

bool Dataset::Locate(std::string_view field, const Value& value, LocateOptions options) {
    return Locate(field, std::vector<Value>{value}, options);
}

bool Dataset::Locate(std::string_view names, const std::vector<Value>& values,
                     LocateOptions options) {
    RequireBrowse("Locate");
    std::vector<std::string> list = SplitNames(names);
    if (list.size() != values.size()) throw DbError(name_ + ": Locate needs one value per field");
    struct Key {
        size_t index;
        bool text;
        Value value;
        std::string text_value;
    };
    std::vector<Key> keys;
    for (size_t i = 0; i < list.size(); ++i) {
        Field& f = FieldByName(list[i]);
        // Text keys are compared as strings, lower-cased for a case-insensitive search; other keys
        // are coerced to the field's type and scale so that == can compare them with the stored
        // values.
        Key k{f.Index(), IsText(f.DataType()), {}, {}};
        if (k.text) {
            k.text_value = ValueToString(values[i], FieldType::String);
            if (options.case_insensitive) k.text_value = Lower(k.text_value);
            k.value = IsNull(values[i]) ? Value() : Value(k.text_value);
        } else {
            k.value = CoerceValue(values[i], f.DataType(), f.Def().scale);
        }
        keys.push_back(std::move(k));
    }
    // The search always starts from the first row, not the current one, and a miss leaves the
    // cursor where it was.
    for (size_t r = 0; r < rows_.size(); ++r) {
        bool match = true;
        for (const Key& k : keys) {
            const Value& v = rows_[r].values[k.index];
            // A null key matches only a null value, and a null value matches only a null key.
            if (IsNull(k.value) || IsNull(v)) {
                match = IsNull(k.value) && IsNull(v);
            } else if (k.text) {
                std::string s = std::get<std::string>(v);
                if (options.case_insensitive) s = Lower(s);
                // Partial keys match on a prefix: "ab" matches "abc", while "a" gives a nonzero
                // compare and does not match; an empty key matches any non-null text.
                match = options.partial_key ? s.compare(0, k.text_value.size(), k.text_value) == 0
                                            : s == k.text_value;
            } else {
                match = v == k.value;
            }
            if (!match) break;
        }
        if (match) {
            cur_ = r;
            bof_ = eof_ = false;
            Notify(DatasetEvent::Scrolled);
            return true;
        }
    }
    return false;
}

Dataset::Bookmark Dataset::GetBookmark() const {
    // 0 stands for no row: when inactive, when empty, or while inserting.
    if (!Active() || rows_.empty() || state_ == DatasetState::Insert) return 0;
    return rows_[cur_].id;
}

bool Dataset::BookmarkValid(Bookmark bookmark) const {
    // Linear scan over the ids, since rows can be inserted or deleted anywhere.
    return std::any_of(rows_.begin(), rows_.end(), [&](const Row& r) { return r.id == bookmark; });
}

bool Dataset::GotoBookmark(Bookmark bookmark) {
    RequireBrowse("GotoBookmark");
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (rows_[r].id == bookmark) {
            cur_ = r;
            bof_ = eof_ = false;
            Notify(DatasetEvent::Scrolled);
            return true;
        }
    }
    return false;
}

std::vector<Dataset::Bookmark> Dataset::Bookmarks() const {
    std::vector<Bookmark> out;
    out.reserve(rows_.size());
    for (const Row& r : rows_) out.push_back(r.id);
    return out;
}

const Value& Dataset::CurrentValue(size_t index) const {
    // While OnCalcFields runs, reads go to the row being calculated first, so handlers see that
    // row even when it is not the current one; an index past its values reads as null.
    if (calc_row_) return index < calc_row_->values.size() ? calc_row_->values[index] : kNull;
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert)
        return edit_row_.values[index];
    if (!Active() || rows_.empty()) return kNull;
    const Row& r = rows_[cur_];
    return index < r.values.size() ? r.values[index] : kNull;
}

void Dataset::Assign(Field& field, Value value) {
    const FieldDef& d = field.Def();
    // The value is coerced before any state check, so a conversion error is raised first.
    Value v = CoerceValue(value, d.type, d.scale);
    if (state_ == DatasetState::CalcFields && calc_row_) {
        // During calculation only calculated fields may be written, and only into the row being
        // calculated.
        if (!d.calculated)
            throw DbError(name_ + ": Field '" + d.name + "' cannot be modified while calculating");
        calc_row_->values[field.Index()] = std::move(v);
        return;
    }
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert)
        throw DbError(name_ + ": Dataset not in edit or insert mode");
    // Calculated fields may be set even when marked read-only.
    if (d.read_only && !d.calculated)
        throw DbError(name_ + ": Field '" + d.name + "' cannot be modified");
    edit_row_.values[field.Index()] = std::move(v);
    modified_ = true;
}

void Dataset::StartInsert(bool append) {
    RequireBrowse(append ? "Append" : "Insert");
    edit_row_ = NewRow();
    // Insert places the new row before the current one; Append, or any insert into an empty
    // dataset, places it at the end.
    insert_pos_ = append || rows_.empty() ? rows_.size() : cur_;
    state_ = DatasetState::Insert;
    modified_ = false;
    Notify(DatasetEvent::StateChanged);
}

void Dataset::Append() {
    StartInsert(true);
}

void Dataset::Insert() {
    StartInsert(false);
}

void Dataset::Edit() {
    // Calling Edit while already editing or inserting does nothing, so the pending changes are
    // kept.
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) return;
    RequireBrowse("Edit");
    // Editing an empty dataset starts an append instead.
    if (rows_.empty()) return Append();
    edit_row_ = rows_[cur_];
    state_ = DatasetState::Edit;
    modified_ = false;
    Notify(DatasetEvent::StateChanged);
}

void Dataset::CheckRequired(const Row& row) const {
    for (const auto& f : fields_)
        if (f->Def().required && !f->IsCalculated() && IsNull(row.values[f->Index()]))
            throw DbError(name_ + ": Field '" + f->FieldName() + "' must have a value");
}

void Dataset::Post() {
    if (state_ != DatasetState::Insert && state_ != DatasetState::Edit) {
        // Post outside Edit or Insert does nothing while browsing and throws when the dataset is
        // closed.
        RequireBrowse("Post");
        return;
    }
    // A failed write leaves the edit pending; once written, the row is kept even when
    // its calculated fields then fail, so a second Post never writes it twice.
    CheckRequired(edit_row_);
    Row row = edit_row_;
    if (state_ == DatasetState::Insert) {
        DoInsert(row);
        // Rows past the insert position shift up: with 5 rows and insert_pos_ 2, the new row
        // becomes row index 2 and the cursor moves to it.
        rows_.insert(rows_.begin() + static_cast<long>(insert_pos_), std::move(row));
        cur_ = insert_pos_;
    } else {
        // DoUpdate runs only when some field was assigned, and gets the stored row and the edited
        // one; the edited copy replaces the stored row either way.
        if (modified_) DoUpdate(rows_[cur_], row);
        rows_[cur_] = std::move(row);
    }
    state_ = DatasetState::Browse;
    modified_ = false;
    edit_row_ = Row();
    bof_ = eof_ = false;
    CalculateRow(rows_[cur_]);
    Notify(DatasetEvent::DataChanged);
}

void Dataset::Cancel() {
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert) return;
    state_ = DatasetState::Browse;
    modified_ = false;
    edit_row_ = Row();
    Notify(DatasetEvent::StateChanged);
}

void Dataset::Delete() {
    // An insert not yet posted has written nothing, so Delete only discards it; a pending edit is
    // cancelled and the current row is deleted.
    if (state_ == DatasetState::Insert) return Cancel();
    if (state_ == DatasetState::Edit) Cancel();
    RequireBrowse("Delete");
    if (rows_.empty()) throw DbError(name_ + ": Cannot delete from an empty dataset");
    DoDelete(rows_[cur_]);
    rows_.erase(rows_.begin() + static_cast<long>(cur_));
    bof_ = rows_.empty();
    eof_ = rows_.empty();
    // The cursor keeps its index, which now shows the following row; when the last row is deleted
    // it moves back: with 3 rows and cur_ 2, it ends on index 1 with eof set.
    if (cur_ >= rows_.size() && !rows_.empty()) {
        cur_ = rows_.size() - 1;
        eof_ = true;
    }
    Notify(DatasetEvent::DataChanged);
}

void Dataset::CalculateRow(Row& row) {
    if (!OnCalcFields) return;
    bool any = false;
    for (auto& f : fields_)
        if (f->IsCalculated()) {
            // Calculated values are reset to null first so that a handler skipping a field leaves
            // no stale value behind.
            row.values[f->Index()] = Value();
            any = true;
        }
    if (!any) return;
    DatasetState saved = state_;
    // The previous calc row and state are saved and restored, also on failure, so a nested
    // calculation leaves the outer one intact.
    Row* saved_row = calc_row_;
    state_ = DatasetState::CalcFields;
    calc_row_ = &row;
    try {
        OnCalcFields(*this);
    } catch (...) {
        state_ = saved;
        calc_row_ = saved_row;
        throw;
    }
    state_ = saved;
    calc_row_ = saved_row;
}

int Dataset::AddObserver(Observer observer) {
    observers_.emplace_back(next_observer_, std::move(observer));
    // Ids increase and are never reused, so RemoveObserver with an old id cannot remove another
    // observer.
    return next_observer_++;
}

void Dataset::RemoveObserver(int id) {
    std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void Dataset::EnableControls() {
    // Disabling nests as a counter; only the call that brings it back to zero, and only if some
    // event was held back, sends one event reflecting whether the dataset is now open.
    if (controls_disabled_ > 0 && --controls_disabled_ == 0 && pending_notify_) {
        pending_notify_ = false;
        Notify(Active() ? DatasetEvent::Opened : DatasetEvent::Closed);
    }
}

void Dataset::Notify(DatasetEvent event) {
    if (controls_disabled_ > 0) {
        pending_notify_ = true;
        return;
    }
    // Copy: an observer may remove itself.
    auto observers = observers_;
    for (auto& [id, fn] : observers) fn(*this, event);
}

}  // namespace platform::db
