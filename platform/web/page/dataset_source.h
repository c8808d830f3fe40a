/*
 * Declares the dataset adapter, which holds only a reference to the dataset, the observer handle
 * it must release, and the change stamp readers compare.
 */
#pragma once
// A platform::db dataset as the data source of grids and lookup lists.
#include "platform/db/dataset.h"
#include "platform/web/page/grid.h"

namespace platform::web {

class DatasetSource : public DataSource {
  public:
    explicit DatasetSource(platform::db::Dataset& dataset);
    ~DatasetSource() override;
    // Copying is deleted because the observer lambda captures this; a copy would share a
    // registration that fires into the original object.
    DatasetSource(const DatasetSource&) = delete;
    DatasetSource& operator=(const DatasetSource&) = delete;

    bool Active() const override { return ds_.Active(); }
    // An inactive dataset reports zero records and record number zero, so callers can loop from 1
    // to RecordCount without checking Active first.
    int RecordCount() const override { return ds_.Active() ? ds_.RecordCount() : 0; }
    int RecNo() const override { return ds_.Active() ? ds_.RecNo() : 0; }
    void SetRecNo(int recno) override;
    std::string FieldText(const std::string& field) const override;
    CellAlignment FieldAlignment(const std::string& field) const override;
    uint64_t ChangeStamp() const override { return stamp_; }
    platform::db::Dataset& DataSet() { return ds_; }

  private:
    platform::db::Dataset& ds_;
    int observer_ = 0;
    // Only grows; a reader that saw another value knows the data changed since.
    uint64_t stamp_ = 1;
};

}  // namespace platform::web
