/*
 * Implements MemTable's open check and its two bulk operations. Emptying closes and reopens the
 * table, since opening loads no rows; copying appends and posts one row per source bookmark.
 */
#include "platform/db/memtable.h"

namespace platform::db {

void MemTable::DoOpen(std::vector<Row>&) {
    // Without declared fields Open fails here, so a MemTable never becomes active without columns.
    if (FieldCount() == 0) throw DbError(Name() + ": an in-memory table needs field definitions");
}

void MemTable::EmptyDataSet() {
    if (!Active()) throw DbError(Name() + ": Cannot perform EmptyDataSet on a closed dataset");
    Cancel();
    DisableControls();
    Close();
    Open();
    EnableControls();
}

void MemTable::CopyDataSet(Dataset& source) {
    if (!source.Active()) throw DbError(source.Name() + ": Cannot copy a closed dataset");
    DisableControls();
    try {
        if (Active())
            EmptyDataSet();
        else
            Open();
        std::vector<std::pair<Field*, Field*>> pairs;
        // Calculated fields are left out because OnCalcFields fills them for each row.
        for (size_t i = 0; i < FieldCount(); ++i)
            if (Field* s = source.FindField(Fields(i).FieldName()); s && !Fields(i).IsCalculated())
                pairs.emplace_back(&Fields(i), s);
        Bookmark here = source.GetBookmark();
        source.DisableControls();
        for (Bookmark b : source.Bookmarks()) {
            source.GotoBookmark(b);
            Append();
            for (auto [dst, src] : pairs) dst->SetValue(src->AsValue());
            Post();
        }
        if (here) source.GotoBookmark(here);
        source.EnableControls();
        if (!IsEmpty()) First();
    } catch (...) {
        // Drops a row appended but not posted when a value fails to convert, and undoes this
        // table's DisableControls before rethrowing.
        Cancel();
        EnableControls();
        throw;
    }
    EnableControls();
}

}  // namespace platform::db
