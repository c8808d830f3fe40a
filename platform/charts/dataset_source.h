#pragma once
// Chart series read from a dataset of the data layer: every row, first to last.
#include "platform/charts/data_source.h"
#include "platform/db/dataset.h"

namespace platform::charts {

class DatasetSource : public DataSource {
  public:
    explicit DatasetSource(platform::db::Dataset& dataset) : dataset_(&dataset) {}

    // The dataset's cursor is back on its row afterwards. A missing field raises
    // the data layer's error; a closed dataset gives no rows.
    std::vector<std::string> Texts(std::string_view field) const override;
    std::vector<double> Numbers(std::string_view field) const override;

  private:
    platform::db::Dataset* dataset_;
};

}  // namespace platform::charts
