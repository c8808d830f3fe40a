/*
 * Implements the data-bound controls over DataSource: an in-memory source, column and button
 * lists, a paged grid and a lookup select. The grid keeps ticked record numbers and a page index,
 * dropping both whenever the source's change stamp moves. Rendering and lookups walk the records
 * by moving the source's current record under a RecNoKeeper. Client events arrive as
 * colon-separated args such as "row:5" or "btn:2:0:7" and move the current record before running
 * the matching handler.
 */
#include "platform/web/page/grid.h"

#include <algorithm>
#include <stdexcept>

#include "platform/web/page/dataset_source.h"
#include "platform/web/page/html.h"
#include "platform/web/session.h"

namespace platform::web {

namespace {
std::string Attr(const std::string& name, const std::string& value) {
    // The value is escaped; the name is written as given.
    return " " + name + "=\"" + EscapeHtml(value) + "\"";
}

// "a:b:c" split at colons.
std::vector<std::string> SplitArg(const std::string& arg) {
    // Always yields at least one part: "" gives [""], "a:" gives ["a", ""], "page:3" gives
    // ["page", "3"], so parts[0] is always valid.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t colon = arg.find(':', start);
        // When no colon is left, colon - start is huge, so substr takes the rest of the string.
        parts.push_back(arg.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return parts;
}

int ToInt(const std::string& s) {
    try {
        // std::stoi stops at the first non-digit, so "12abc" gives 12.
        return std::stoi(s);
    } catch (const std::exception&) {
        // Text stoi rejects, or a number beyond int, gives -1; the row and button checks reject it
        // and SetPage clamps it to page 0.
        return -1;
    }
}
}  // namespace

// ---------------------------------------------------------------- MemoryDataSource

MemoryDataSource::MemoryDataSource(std::vector<std::string> fields,
                                   std::vector<std::vector<std::string>> rows)
    : fields_(std::move(fields)), rows_(std::move(rows)), recno_(rows_.empty() ? 0 : 1) {}

void MemoryDataSource::SetRecNo(int recno) {
    // Out-of-range numbers are ignored and keep the current row.
    if (recno >= 1 && recno <= RecordCount()) recno_ = recno;
}

std::string MemoryDataSource::FieldText(const std::string& field) const {
    if (!active_ || recno_ < 1) return "";
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i] == field && i < rows_[recno_ - 1].size()) return rows_[recno_ - 1][i];
    return "";
}

void MemoryDataSource::SetRows(std::vector<std::vector<std::string>> rows) {
    rows_ = std::move(rows);
    // New rows start at the first row, or none when empty; the stamp bump makes a grid drop its
    // ticks and page.
    recno_ = rows_.empty() ? 0 : 1;
    ++stamp_;
}

void MemoryDataSource::SetActive(bool active) {
    active_ = active;
    // Activating a non-empty source selects the first row; deactivating clears the current row.
    recno_ = active && !rows_.empty() ? 1 : 0;
    ++stamp_;
}

// ---------------------------------------------------------------- columns

GridButton& GridButtons::Add(std::string caption, ButtonModel model, std::string css) {
    GridButton b;
    b.Caption = std::move(caption);
    b.Model = model;
    b.CSS = std::move(css);
    items.push_back(std::move(b));
    return items.back();
}

GridColumn& GridColumns::Add(std::string field, std::string title, int width) {
    GridColumn c;
    c.FieldName = std::move(field);
    // An empty title falls back to the field name.
    c.Title = title.empty() ? c.FieldName : std::move(title);
    c.Width = width;
    items_.push_back(std::move(c));
    return items_.back();
}

GridColumn& GridColumns::Insert(size_t index) {
    // An index past the end appends a blank column.
    index = std::min(index, items_.size());
    return *items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), GridColumn{});
}

GridColumn* GridColumns::ColumnByDataField(const std::string& field) {
    for (auto& c : items_)
        if (c.FieldName == field) return &c;
    return nullptr;
}

// ---------------------------------------------------------------- DBGrid

DBGrid::DBGrid(Form* owner, std::string name) : Control(owner, std::move(name)) {}

void DBGrid::SetDataSet(platform::db::Dataset& dataset) {
    // The grid owns the adapter; replacing it frees the earlier one, whose destructor unregisters
    // its observer.
    owned_ = std::make_unique<DatasetSource>(dataset);
    ds_ = owned_.get();
}

void DBGrid::SyncStamp() {
    uint64_t stamp = ds_ ? ds_->ChangeStamp() : 0;
    // A missing source counts as stamp 0. Any stamp other than the last seen clears the ticks and
    // returns to page 0, since a record number may now name another record.
    if (stamp != stamp_) {
        stamp_ = stamp;
        selected_.clear();
        page_ = 0;
    }
}

int DBGrid::VisibleRecords() {
    if (!ds_ || !ds_->Active()) return 0;
    int n = ds_->RecordCount();
    // MaxRecords above 0 caps the rows shown: 250 records with MaxRecords 100 gives 100.
    return MaxRecords > 0 ? std::min(n, MaxRecords) : n;
}

const std::vector<int>& DBGrid::SelectedRows() {
    SyncStamp();
    return selected_;
}

void DBGrid::SelectRow(int recno, bool ticked) {
    SyncStamp();
    // Erasing first keeps each number at most once; unticking, or an out-of-range number, only
    // removes it.
    std::erase(selected_, recno);
    if (ticked && recno >= 1 && recno <= VisibleRecords()) selected_.push_back(recno);
}

int DBGrid::PageCount() {
    int per = std::max(RecordsPerPage, 1);
    // Ceiling division: 25 records at 10 per page gives (25 + 9) / 10 = 3. No records still make
    // one page, and RecordsPerPage below 1 counts as 1.
    return std::max(1, (VisibleRecords() + per - 1) / per);
}

void DBGrid::SetPage(int page) {
    SyncStamp();
    page_ = std::clamp(page, 0, PageCount() - 1);
}

// The Bootstrap class that lines a cell up ("": left, the table's own).
static const char* AlignmentClass(CellAlignment a) {
    // Left yields "", so the cell gets no class attribute.
    switch (a) {
        case CellAlignment::Right:
            return "text-end";
        case CellAlignment::Center:
            return "text-center";
        case CellAlignment::Left:
            break;
    }
    return "";
}

// The action of a button model, naming a button that shows only its icon.
static const char* ButtonModelAction(ButtonModel m) {
    switch (m) {
        case ButtonModel::Edit:
            return "Editar";
        case ButtonModel::Delete:
            return "Excluir";
        case ButtonModel::Add:
            return "Incluir";
        case ButtonModel::View:
            return "Visualizar";
        case ButtonModel::Select:
            return "Selecionar";
        case ButtonModel::Custom:
            break;
    }
    // Custom buttons use the generic action word.
    return "Ação";
}

static std::string ButtonModelCss(ButtonModel m) {
    switch (m) {
        case ButtonModel::Edit:
            // These strings go through ParseButtonCss, whose classes and icon the render uses.
            return "btn-primary btn-sm [override-button-fa fa-edit]";
        case ButtonModel::Delete:
            return "btn-danger btn-sm [override-button-fa fa-trash]";
        case ButtonModel::Add:
            return "btn-success btn-sm [override-button-fa fa-plus]";
        case ButtonModel::View:
            return "btn-info btn-sm [override-button-fa fa-eye]";
        case ButtonModel::Select:
            return "btn-primary btn-sm [override-button-fa fa-check]";
        case ButtonModel::Custom:
            break;
    }
    return "btn-secondary btn-sm";
}

void DBGrid::Render(RenderContext&, const std::string& css, std::string& out) {
    SyncStamp();
    int total = VisibleRecords();
    int per = std::max(RecordsPerPage, 1);
    // Clamped again because the record count may have shrunk since SetPage.
    page_ = std::clamp(page_, 0, PageCount() - 1);
    int first = page_ * per + 1;
    // Zero-based page 2 at 10 per page with 25 records gives first 21 and last 25; with no records
    // first is 1 and last 0, so no rows render.
    int last = std::min(total, first + per - 1);
    // Read before the row loop moves the current record.
    int current = ds_ && ds_->Active() ? ds_->RecNo() : 0;

    out += "<div" + Attr("class", JoinClasses("wf-grid", css)) + Attr("id", Id()) + " data-wf-grid";
    if (!Enabled()) out += " data-wf-disabled";
    if (OnDblClick) out += " data-wf-dbl";  // Enter on a row acts as a double click
    out +=
        "><div class=\"table-responsive\"><table class=\"table table-sm table-hover "
        "table-bordered align-middle mb-1\"><thead class=\"table-light\"><tr>";
    if (MultiSelect)
        out += "<th class=\"wf-tick\" scope=\"col\"><span class=\"visually-hidden\">Selecionar</span></th>";
    // Each column's alignment class: its own, else its field's.
    std::vector<std::string> align;
    align.reserve(Columns.Count());
    for (const auto& c : Columns.Items()) {
        CellAlignment a = CellAlignment::Left;
        // A column's own alignment wins; columns without a field or with buttons stay left unless
        // set.
        if (c.Alignment)
            a = *c.Alignment;
        else if (ds_ && !c.FieldName.empty() && c.Buttons.items.empty())
            a = ds_->FieldAlignment(c.FieldName);
        align.push_back(AlignmentClass(a));
    }
    // Headers skip hidden columns but index align by the full column index, so it stays in step.
    for (size_t ci = 0; ci < Columns.Items().size(); ++ci) {
        const auto& c = Columns.Items()[ci];
        if (!c.Visible) continue;
        out += "<th";
        if (!align[ci].empty()) out += Attr("class", align[ci]);
        out += " scope=\"col\"";
        if (c.Width > 0) out += " style=\"min-width: " + std::to_string(c.Width) + "px\"";
        out += ">" + EscapeHtml(c.Title) + "</th>";
    }
    out += "</tr></thead><tbody>";
    if (ds_ && total > 0) {
        RecNoKeeper keep(*ds_);
        // One row of the page takes the Tab key (the current one, else the first); the arrow
        // keys move between the rows.
        int focus_row = current >= first && current <= last ? current : first;
        for (int r = first; r <= last; ++r) {
            ds_->SetRecNo(r);
            // Ticks are stored by record number, so they survive page changes until the stamp
            // moves.
            bool ticked = std::find(selected_.begin(), selected_.end(), r) != selected_.end();
            std::string label = RowLabel();
            out += "<tr" + Attr("id", Id() + "-row" + std::to_string(r)) + " data-wf-row=\"" +
                   std::to_string(r) + "\" tabindex=\"" + (r == focus_row ? "0" : "-1") + "\"";
            // The dataset's current record is highlighted and marked for screen readers.
            if (r == current) out += " class=\"table-active\" aria-current=\"true\"";
            out += ">";
            if (MultiSelect) {
                out +=
                    "<td class=\"wf-tick\"><input type=\"checkbox\" class=\"form-check-input\" "
                    "data-wf-tick=\"" +
                    std::to_string(r) + "\"" + Attr("aria-label", "Selecionar " + label);
                if (ticked) out += " checked";
                out += "></td>";
            }
            for (size_t ci = 0; ci < Columns.Items().size(); ++ci) {
                const auto& c = Columns.Items()[ci];
                if (!c.Visible) continue;
                if (!c.Buttons.items.empty()) {
                    out += "<td class=\"text-nowrap\">";
                    for (size_t bi = 0; bi < c.Buttons.items.size(); ++bi) {
                        const auto& b = c.Buttons.items[bi];
                        ButtonCss bc =
                            ParseButtonCss(b.CSS.empty() ? ButtonModelCss(b.Model) : b.CSS);
                        // The accessible label is the caption, else the hint, else the model's
                        // word, then the row label, e.g. "Excluir: 12, Widget".
                        std::string action = !b.Caption.empty() ? b.Caption
                                             : !b.Hint.empty()  ? b.Hint
                                                                : ButtonModelAction(b.Model);
                        // data-wf-gbtn holds the column and button indexes, counting hidden
                        // columns, as the btn event reads them back.
                        out += "<button type=\"button\"" +
                               Attr("class", JoinClasses("btn me-1", bc.classes)) +
                               Attr("aria-label", action + ": " + label) + " data-wf-gbtn=\"" +
                               std::to_string(ci) + ":" + std::to_string(bi) + "\">";
                        if (!bc.icon.empty())
                            out += "<i" + Attr("class", bc.icon) + " aria-hidden=\"true\"></i>";
                        out += EscapeHtml(b.Caption) + "</button>";
                    }
                    out += "</td>";
                    continue;
                }
                // A column without a field shows an empty cell.
                std::string text = c.FieldName.empty() ? "" : ds_->FieldText(c.FieldName);
                std::string td = align[ci].empty() ? "<td" : "<td" + Attr("class", align[ci]);
                // A template column passes the template and the raw value as attributes instead of
                // escaped cell text.
                if (!c.HTML.empty())
                    out +=
                        td + Attr("data-wf-tpl", c.HTML) + Attr("data-wf-value", text) + "></td>";
                else
                    out += td + ">" + EscapeHtml(text) + "</td>";
            }
            out += "</tr>";
        }
    }
    out += "</tbody></table></div>";
    int pages = PageCount();
    if (pages > 1) {
        out += "<nav aria-label=\"Páginas\"><ul class=\"pagination pagination-sm mb-2\">";
        auto item = [&](int p, const std::string& label, const std::string& name, bool active,
                        bool disabled) {
            out += "<li class=\"page-item";
            if (active) out += " active";
            if (disabled) out += " disabled";
            out += "\"><a class=\"page-link\" href=\"#\" data-wf-page=\"" + std::to_string(p) +
                   "\"";
            if (!name.empty()) out += Attr("aria-label", name);
            if (active) out += " aria-current=\"page\"";
            if (disabled) out += " tabindex=\"-1\" aria-disabled=\"true\"";
            out += ">" + label + "</a></li>";
        };
        // The previous link on the first page carries -1 but is disabled.
        item(page_ - 1, "&laquo;", "Página anterior", false, page_ == 0);
        // Up to ten page links starting four before the current one: page_ 7 of 20 gives links for
        // pages 3 to 12, shown as 4 to 13. Near the end the window is not shifted back: page_ 18
        // of 20 gives only 14 to 19.
        int from = std::max(0, page_ - 4), to = std::min(pages - 1, from + 9);
        for (int p = from; p <= to; ++p) item(p, std::to_string(p + 1), "", p == page_, false);
        item(page_ + 1, "&raquo;", "Próxima página", false, page_ == pages - 1);
        out += "</ul></nav>";
    }
    out += "</div>";
}

// Joins up to three non-empty texts of visible plain columns with ", ", read from the current
// record, so it needs a source.
std::string DBGrid::RowLabel() {
    // The first plain columns say which row it is (a code, a name, a date).
    std::string label;
    int parts = 0;
    for (const auto& c : Columns.Items()) {
        if (parts == 3) break;
        if (!c.Visible || c.FieldName.empty() || !c.HTML.empty() || !c.Buttons.items.empty())
            continue;
        std::string text = ds_->FieldText(c.FieldName);
        if (text.empty()) continue;
        label += (parts++ ? ", " : "") + text;
    }
    return label;
}

void DBGrid::HandleEvent(const ClientEvent& event) {
    // Ignores other kinds of event and any event while there is no active source.
    if (event.kind != "grid" || !ds_ || !ds_->Active()) return;
    SyncStamp();
    auto parts = SplitArg(event.arg);
    const std::string& what = parts[0];
    auto row_ok = [&](int r) { return r >= 1 && r <= VisibleRecords(); };
    if (what == "page" && parts.size() == 2) {
        SetPage(ToInt(parts[1]));
    } else if (what == "row" && parts.size() == 2 && row_ok(ToInt(parts[1]))) {
        ds_->SetRecNo(ToInt(parts[1]));
        if (OnCellClick) OnCellClick();
    } else if (what == "dbl" && parts.size() == 2 && row_ok(ToInt(parts[1]))) {
        ds_->SetRecNo(ToInt(parts[1]));
        if (OnDblClick) OnDblClick();
    } else if (what == "tick" && parts.size() == 3 && MultiSelect && row_ok(ToInt(parts[1]))) {
        int r = ToInt(parts[1]);
        SelectRow(r, parts[2] == "1");
        ds_->SetRecNo(r);
    } else if (what == "btn" && parts.size() == 4 && row_ok(ToInt(parts[3]))) {
        int ci = ToInt(parts[1]), bi = ToInt(parts[2]);
        if (ci < 0 || ci >= static_cast<int>(Columns.Count())) return;
        auto& buttons = Columns.Items()[ci].Buttons.items;
        if (bi < 0 || bi >= static_cast<int>(buttons.size())) return;
        ds_->SetRecNo(ToInt(parts[3]));
        if (buttons[bi].OnClick) buttons[bi].OnClick();
    }
}

// ---------------------------------------------------------------- DBLookupComboBox

DBLookupComboBox::DBLookupComboBox(Form* owner, std::string name)
    : Control(owner, std::move(name)) {}

void DBLookupComboBox::SetListDataSet(platform::db::Dataset& dataset) {
    // Same ownership as the grid: the combo owns the adapter and frees any earlier one.
    owned_ = std::make_unique<DatasetSource>(dataset);
    ds_ = owned_.get();
}

std::string DBLookupComboBox::Text() {
    if (!ds_ || !ds_->Active() || key_.empty()) return "";
    RecNoKeeper keep(*ds_);
    // A linear scan over every record; the first record whose key matches gives the text.
    for (int r = 1; r <= ds_->RecordCount(); ++r) {
        ds_->SetRecNo(r);
        if (ds_->FieldText(KeyField) == key_) return ds_->FieldText(ListField);
    }
    return "";
}

void DBLookupComboBox::Render(RenderContext&, const std::string& css, std::string& out) {
    std::string cls = JoinClasses("form-select", css);
    // Adds Bootstrap's invalid class when validation failed.
    if (Invalid()) cls = JoinClasses(cls, "is-invalid");
    out += "<select" + Attr("class", cls) + CommonAttributes(true) + " data-wf-change>";
    std::string options;
    bool found = false;
    if (ds_ && ds_->Active()) {
        RecNoKeeper keep(*ds_);
        for (int r = 1; r <= ds_->RecordCount(); ++r) {
            ds_->SetRecNo(r);
            std::string key = ds_->FieldText(KeyField);
            bool sel = key == key_;
            found = found || sel;
            options += "<option" + Attr("value", key) + (sel ? " selected" : "") + ">" +
                       EscapeHtml(ds_->FieldText(ListField)) + "</option>";
        }
    }
    // When no record carries the stored key (including an inactive or empty list), a hidden empty
    // option is selected so the select shows blank instead of the first record.
    if (!found) out += "<option value=\"\" selected hidden></option>";
    out += options + "</select>" + Feedback();
}

bool DBLookupComboBox::ApplyValue(const std::string& value) {
    // Returns true on every path, including an inactive source.
    if (!ds_ || !ds_->Active()) return true;
    RecNoKeeper keep(*ds_);
    for (int r = 1; r <= ds_->RecordCount(); ++r) {
        ds_->SetRecNo(r);
        if (ds_->FieldText(KeyField) == value) {
            // Only a key found in the list is stored; an unknown value leaves the previous key.
            key_ = value;
            return true;
        }
    }
    return true;
}

void DBLookupComboBox::HandleEvent(const ClientEvent& event) {
    // Only change events matter, and only when OnChange is set.
    if (event.kind == "change" && OnChange) OnChange();
}

}  // namespace platform::web
