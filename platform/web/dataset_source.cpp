/*
 * Wraps a dataset and increments stamp_ whenever the dataset opens, closes or changes data, so
 * comparing stamps reveals changes. The observer added here is removed in the destructor.
 */
#include "platform/web/dataset_source.h"

namespace platform::web {

DatasetSource::DatasetSource(platform::db::Dataset& dataset) : ds_(dataset) {
    observer_ = ds_.AddObserver([this](platform::db::Dataset&, platform::db::DatasetEvent e) {
        using E = platform::db::DatasetEvent;
        if (e == E::Opened || e == E::Closed || e == E::DataChanged) ++stamp_;
    });
}

DatasetSource::~DatasetSource() {
    ds_.RemoveObserver(observer_);
}

void DatasetSource::SetRecNo(int recno) {
    // Record numbers start at 1. An inactive dataset, an out-of-range number or the current record
    // leaves the position unchanged.
    if (ds_.Active() && recno >= 1 && recno <= ds_.RecordCount() && ds_.RecNo() != recno)
        ds_.SetRecNo(recno);
}

std::string DatasetSource::FieldText(const std::string& field) const {
    // RecNo 0 means there is no current record, so the text is empty.
    if (!ds_.Active() || ds_.RecNo() == 0) return "";
    auto* f = const_cast<platform::db::Dataset&>(ds_).FindField(field);
    return f ? f->DisplayText() : "";
}

}  // namespace platform::web
