#pragma once
// Data-aware controls: the data grid and the lookup list, over a data source.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/page/control.h"

namespace platform::db {
class Dataset;
}

namespace platform::web {

// How a column's cells line up.
enum class CellAlignment { Left, Right, Center };

// What the data-aware controls need of a dataset: its rows, a current row to read and move,
// and a stamp that changes whenever the rows change (reopened, posted, deleted).
class DataSource {
  public:
    virtual ~DataSource() = default;
    virtual bool Active() const = 0;
    virtual int RecordCount() const = 0;
    virtual int RecNo() const = 0;  // 1-based current row, 0 when there is none
    virtual void SetRecNo(int recno) = 0;
    // Text of a field of the current row as a user sees it (empty for an unknown field).
    virtual std::string FieldText(const std::string& field) const = 0;
    // How the field's cells line up when its column does not say (left for an unknown field).
    virtual CellAlignment FieldAlignment(const std::string& field) const {
        (void)field;
        return CellAlignment::Left;
    }
    virtual uint64_t ChangeStamp() const = 0;
};

// A data source over rows held in memory (tests, small fixed lists).
class MemoryDataSource : public DataSource {
  public:
    MemoryDataSource(std::vector<std::string> fields, std::vector<std::vector<std::string>> rows);
    bool Active() const override { return active_; }
    int RecordCount() const override { return active_ ? static_cast<int>(rows_.size()) : 0; }
    int RecNo() const override { return recno_; }
    void SetRecNo(int recno) override;
    std::string FieldText(const std::string& field) const override;
    uint64_t ChangeStamp() const override { return stamp_; }
    void SetRows(std::vector<std::vector<std::string>> rows);
    void SetActive(bool active);

  private:
    std::vector<std::string> fields_;
    std::vector<std::vector<std::string>> rows_;
    bool active_ = true;
    int recno_ = 0;
    uint64_t stamp_ = 1;
};

// Keeps a data source's current row in place across a walk of its rows.
class RecNoKeeper {
  public:
    explicit RecNoKeeper(DataSource& ds) : ds_(ds), recno_(ds.RecNo()) {}
    ~RecNoKeeper() {
        if (ds_.Active() && recno_ > 0 && ds_.RecNo() != recno_) ds_.SetRecNo(recno_);
    }

  private:
    DataSource& ds_;
    int recno_;
};

enum class ButtonModel { Custom, Edit, Delete, Add, View, Select };

struct GridButton {
    std::string Caption;
    // What the button does ("Abrir cadastro"): the name of a button without caption; the
    // row it acts on is added to it.
    std::string Hint;
    std::string CSS;  // button classes, with the "[override-button-fa ...]" icon form
    ButtonModel Model = ButtonModel::Custom;
    std::function<void()> OnClick;  // runs with the clicked row as the current row
};

struct GridButtons {
    std::vector<GridButton> items;
    GridButton& Add(std::string caption = "", ButtonModel model = ButtonModel::Custom,
                    std::string css = "");
};

struct GridColumn {
    std::string FieldName;  // empty for a column of buttons only
    std::string Title;
    int Width = 0;  // pixels; 0: automatic
    // A browser-side template: ${value} stands for the cell's (escaped) text, and every ${...}
    // is evaluated as in a JavaScript template literal. System text only, never user data.
    std::string HTML;
    bool Visible = true;
    // Unset: as the field declares (numbers right, left-aligned fields and text left).
    std::optional<CellAlignment> Alignment;
    GridButtons Buttons;
};

class GridColumns {
  public:
    GridColumn& Add(std::string field = "", std::string title = "", int width = 0);
    GridColumn& Insert(size_t index);                         // a new column at index
    GridColumn* ColumnByDataField(const std::string& field);  // nullptr when absent
    std::vector<GridColumn>& Items() { return items_; }
    const std::vector<GridColumn>& Items() const { return items_; }
    size_t Count() const { return items_.size(); }

  private:
    std::vector<GridColumn> items_;
};

class DBGrid : public Control {
  public:
    DBGrid(Form* owner, std::string name);
    void SetDataSource(DataSource* ds) { ds_ = ds; }
    // A dataset of platform::db as the grid's rows (the grid keeps its own adapter).
    void SetDataSet(platform::db::Dataset& dataset);
    DataSource* GetDataSource() const { return ds_; }

    GridColumns Columns;
    int RecordsPerPage = 10;
    int MaxRecords = 0;        // 0: no limit
    bool MultiSelect = false;  // rows can be ticked
    std::function<void()> OnDblClick;
    std::function<void()> OnCellClick;

    // Ticked rows (record numbers) in the order they were ticked. A change of the rows (the
    // data source's stamp) clears them.
    const std::vector<int>& SelectedRows();
    void ClearSelection() { selected_.clear(); }
    void SelectRow(int recno, bool ticked);
    int Page() const { return page_; }
    void SetPage(int page);
    int PageCount();

    DBGrid* AsDBGrid() override { return this; }
    void Render(RenderContext& ctx, const std::string& css, std::string& out) override;
    void HandleEvent(const ClientEvent& event) override;

  private:
    void SyncStamp();
    int VisibleRecords();
    // What names the current row to those who cannot see the table.
    std::string RowLabel();

    DataSource* ds_ = nullptr;
    std::unique_ptr<DataSource> owned_;
    std::vector<int> selected_;
    int page_ = 0;
    uint64_t stamp_ = 0;
};

// A drop-down list over a data source: shows ListField, keeps the KeyField of the chosen row.
class DBLookupComboBox : public Control {
  public:
    DBLookupComboBox(Form* owner, std::string name);
    void SetListSource(DataSource* ds) { ds_ = ds; }
    void SetListDataSet(platform::db::Dataset& dataset);
    std::string KeyField;
    std::string ListField;
    const std::string& KeyValue() const { return key_; }
    void SetKeyValue(std::string key) { key_ = std::move(key); }
    void SetKeyValue(int64_t key) { key_ = std::to_string(key); }
    // The shown text of the row whose key is KeyValue; empty when none.
    std::string Text();
    std::function<void()> OnChange;
    bool IsBlank() const override { return key_.empty(); }
    void Render(RenderContext& ctx, const std::string& css, std::string& out) override;
    bool ApplyValue(const std::string& value) override;
    void HandleEvent(const ClientEvent& event) override;

  private:
    DataSource* ds_ = nullptr;
    std::unique_ptr<DataSource> owned_;
    std::string key_;
};

}  // namespace platform::web
