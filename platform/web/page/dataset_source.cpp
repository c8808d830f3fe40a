/*
 * Adapts a platform::db dataset to the DataSource interface that grids and lookup lists read. The
 * constructor registers an observer that bumps a change stamp when the dataset opens, closes or
 * reports changed data, and the destructor removes that observer, so the dataset must outlive this
 * object.
 */
#include "platform/web/page/dataset_source.h"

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
    // Moves only to an existing record other than the current one: an inactive dataset, an
    // out-of-range number or the current number leaves the dataset untouched.
    if (ds_.Active() && recno >= 1 && recno <= ds_.RecordCount() && ds_.RecNo() != recno)
        ds_.SetRecNo(recno);
}

std::string DatasetSource::FieldText(const std::string& field) const {
    // Empty text both when the dataset is inactive and when it has no current record (record
    // number 0).
    if (!ds_.Active() || ds_.RecNo() == 0) return "";
    auto* f = const_cast<platform::db::Dataset&>(ds_).FindField(field);
    return f ? f->DisplayText() : "";
}

CellAlignment DatasetSource::FieldAlignment(const std::string& field) const {
    // Field definitions exist also while the dataset is closed.
    auto* f = const_cast<platform::db::Dataset&>(ds_).FindField(field);
    if (f && f->Alignment() == platform::db::TextAlignment::Right) return CellAlignment::Right;
    return CellAlignment::Left;
}

}  // namespace platform::web
