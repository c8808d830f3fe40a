#include "platform/charts/dataset_source.h"

namespace platform::charts {
namespace {

// Puts the cursor back and lets views hear of the dataset again, also on errors.
class CursorGuard {
  public:
    explicit CursorGuard(platform::db::Dataset& dataset)
        : dataset_(dataset), bookmark_(dataset.GetBookmark()) {
        dataset_.DisableControls();
    }
    ~CursorGuard() {
        try {
            if (bookmark_ != 0) dataset_.GotoBookmark(bookmark_);
            dataset_.EnableControls();
        } catch (...) {
            // A view failing on the notification must not end the process.
        }
    }
    CursorGuard(const CursorGuard&) = delete;
    CursorGuard& operator=(const CursorGuard&) = delete;

  private:
    platform::db::Dataset& dataset_;
    platform::db::Dataset::Bookmark bookmark_;
};

template <class Read>
void EachRow(platform::db::Dataset& dataset, std::string_view field, Read read) {
    if (!dataset.Active()) return;
    platform::db::Field& column = dataset.FieldByName(field);
    CursorGuard guard(dataset);
    for (dataset.First(); !dataset.Eof(); dataset.Next()) read(column);
}

}  // namespace

std::vector<std::string> DatasetSource::Texts(std::string_view field) const {
    std::vector<std::string> out;
    EachRow(*dataset_, field, [&](platform::db::Field& f) { out.push_back(f.AsString()); });
    return out;
}

std::vector<double> DatasetSource::Numbers(std::string_view field) const {
    std::vector<double> out;
    EachRow(*dataset_, field, [&](platform::db::Field& f) { out.push_back(f.AsFloat()); });
    return out;
}

}  // namespace platform::charts
