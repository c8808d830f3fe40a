#pragma once
// MemTable: an in-memory dataset with declared fields (no database). Open or
// CreateDataSet makes it active and empty; every change applies at once.
#include "platform/db/dataset.h"

namespace platform::db {

class MemTable : public Dataset {
  public:
    using Dataset::Dataset;

    void CreateDataSet() { Open(); }
    // Removes every row; the table stays open.
    void EmptyDataSet();
    // Replaces the rows by copies of the source's rows (fields matched by name),
    // opening this table when closed. The source's cursor is left where it was.
    void CopyDataSet(Dataset& source);
    // Nothing to read again: tells the views to redraw.
    void Refresh() override { Notify(DatasetEvent::Opened); }

  protected:
    void DoOpen(std::vector<Row>& rows) override;
    void DoInsert(Row&) override {}
    void DoUpdate(const Row&, Row&) override {}
    void DoDelete(const Row&) override {}
};

// Thin link from a view (grid, chart) to a dataset.
class DataSource {
  public:
    explicit DataSource(Dataset* dataset = nullptr) : DataSet(dataset) {}
    Dataset* DataSet;
};

}  // namespace platform::db
