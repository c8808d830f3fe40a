#pragma once
// Dataset: rows held in memory with a current-row cursor, fields by name, editing
// (Append/Insert/Edit/Post/Cancel/Delete), calculated fields and change notifications.
// Query (query.h) fills it from Firebird and writes edits back; MemTable (memtable.h)
// keeps rows in memory only. One dataset is used by one thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/errors.h"
#include "platform/db/field.h"
#include "platform/db/value.h"

namespace platform::db {

enum class DatasetState { Inactive, Browse, Edit, Insert, CalcFields };

enum class DatasetEvent {
    Opened,  // opened or refreshed: rows replaced
    Closed,
    Scrolled,      // current row moved
    StateChanged,  // Edit/Insert started or cancelled
    DataChanged,   // a row was posted or deleted
};

struct LocateOptions {
    bool case_insensitive = false;  // text fields only
    bool partial_key = false;       // text fields only: the field starts with the value
};

class Dataset {
  public:
    using Bookmark = uint64_t;  // stable identity of a row while the dataset stays open
    using CalcHandler = std::function<void(Dataset&)>;
    using Observer = std::function<void(Dataset&, DatasetEvent)>;

    explicit Dataset(std::string name = {});
    virtual ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    const std::string& Name() const { return name_; }

    // Persistent fields. A dataset with declared fields exposes exactly those; one without
    // exposes the columns of its current result. Declare fields while the dataset is closed.
    Field& AddField(std::string name, FieldType type, int size = 0, int scale = 0);
    Field& AddField(FieldDef def);
    // A persistent field whose definition lives in a fixed catalogue (static storage): the
    // field refers to it instead of keeping a copy.
    Field& AddCatalogueField(const FieldDef& def);
    bool HasPersistentFields() const { return persistent_; }
    Field& FieldByName(std::string_view name);  // case-insensitive; DbError when missing
    Field* FindField(std::string_view name);
    size_t FieldCount() const { return fields_.size(); }
    Field& Fields(size_t index) { return *fields_.at(index); }

    // Open/close.
    void Open();
    void Close();
    bool Active() const { return state_ != DatasetState::Inactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    DatasetState State() const { return state_; }
    // Reopens with the same statement and parameters, staying on the same row number.
    virtual void Refresh();

    // Navigation (Delphi semantics: Next on the last row sets Eof and stays there).
    void First();
    void Last();
    void Next();
    void Prior();
    void MoveBy(int distance);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const { return rows_.empty(); }
    int RecordCount() const { return static_cast<int>(rows_.size()); }
    int RecNo() const;  // 1-based, 0 when there is no current row
    void SetRecNo(int recno);
    // Moves to the first row whose field equals the value; false (cursor kept) when none.
    bool Locate(std::string_view field, const Value& value, LocateOptions options = {});
    // Several fields separated by ';' with one value each.
    bool Locate(std::string_view fields, const std::vector<Value>& values,
                LocateOptions options = {});

    // Row identity for grids: ticked rows are remembered by bookmark.
    Bookmark GetBookmark() const;  // 0 when there is no current row
    bool BookmarkValid(Bookmark bookmark) const;
    bool GotoBookmark(Bookmark bookmark);
    std::vector<Bookmark> Bookmarks() const;  // all rows in order

    // Editing. Post writes the row (Query: INSERT/UPDATE committed at once) and recomputes
    // its calculated fields; a failed Post raises and leaves the edit pending.
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const { return modified_; }

    CalcHandler OnCalcFields;

    // Change notifications for views (grids); DisableControls defers them, EnableControls
    // sends one Opened when anything happened in between.
    int AddObserver(Observer observer);
    void RemoveObserver(int id);
    void DisableControls() { ++controls_disabled_; }
    void EnableControls();

  protected:
    struct Row {
        Bookmark id = 0;
        std::vector<Value> values;  // one per field, calculated fields included
    };

    // Fills the fields (when not persistent) and the rows; raises on failure.
    virtual void DoOpen(std::vector<Row>& rows) = 0;
    virtual void DoClose() {}
    // Writes a posted row; may update values of `row` (e.g. generated keys).
    virtual void DoInsert(Row& row) = 0;
    virtual void DoUpdate(const Row& old_row, Row& row) = 0;
    virtual void DoDelete(const Row& row) = 0;

    // For subclasses building fields from a result. Fields of a closed dataset stay valid
    // (reading null) until a later open returns other columns and replaces them.
    Field& AddDynamicField(FieldDef def);
    void ClearDynamicFields();
    Row NewRow();
    void Notify(DatasetEvent event);
    std::vector<Field*> DataFields() const;  // not calculated
    void CalculateRow(Row& row);

  private:
    friend class Field;
    const Value& CurrentValue(size_t index) const;
    void Assign(Field& field, Value value);
    void RequireBrowse(const char* operation) const;
    void StartInsert(bool append);
    void CheckRequired(const Row& row) const;
    void SetRows(std::vector<Row> rows);

    std::string name_;
    std::vector<std::unique_ptr<Field>> fields_;
    std::unordered_map<std::string, Field*> by_name_;  // upper-case name; first of duplicates
    bool persistent_ = false;
    DatasetState state_ = DatasetState::Inactive;
    std::vector<Row> rows_;
    size_t cur_ = 0;
    bool eof_ = true, bof_ = true;
    Bookmark next_id_ = 1;
    // Edit buffer while in Edit/Insert state.
    Row edit_row_;
    bool modified_ = false;
    size_t insert_pos_ = 0;
    DatasetState saved_state_ = DatasetState::Inactive;
    Row* calc_row_ = nullptr;
    std::vector<std::pair<int, Observer>> observers_;
    int next_observer_ = 1;
    int controls_disabled_ = 0;
    bool pending_notify_ = false;
};

}  // namespace platform::db
