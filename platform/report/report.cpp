/*
 * Turns a banded Layout and named datasets into a Document of positioned draw operations, and from
 * that into a PDF. Report keeps the pipelines by name, and Prepare opens each pipeline the layout
 * uses before running a Pager. The Pager first reads the break field values of every main-pipeline
 * row. It then walks the rows again, placing group headers, the detail band and group footers from
 * top to bottom, and starts a new page when a band does not fit above the page footer. DBCalc
 * totals are kept per item, added to after each detail row and reset when their group starts.
 */
#include "platform/report/report.h"

#include <set>
#include <stdexcept>

#include "platform/db/datetime.h"
#include "platform/db/money.h"
#include "platform/report/pdf_writer.h"
#include "platform/report/template_file.h"

namespace platform::report {

namespace db = platform::db;

std::string PageSetText(int page, int pages) {
    // Shared wording for the page-set variable, which the PDF writer fills in for each page.
    return "Página " + std::to_string(page) + " de " + std::to_string(pages);
}

namespace {

constexpr const char* kDefaultMoneyFormat = "#,0.00";

bool Numeric(const db::Value& v) {
    return std::holds_alternative<db::Money>(v) || std::holds_alternative<int64_t>(v) ||
           std::holds_alternative<double>(v);
}

// Display formats may hold a section for negative values after ';' ("#,0.00;-#,0.00"); the
// negative section is written with the value's magnitude, its own text giving the sign.
std::string FormatValue(db::Money value, const std::string& format) {
    const auto split = format.find(';');
    if (split == std::string::npos) return db::FormatMoney(value, format);
    // Example: -1234.5 with "#,0.00;-#,0.00" is formatted as 1234.5 with "-#,0.00".
    if (value < db::Money()) return db::FormatMoney(-value, format.substr(split + 1));
    return db::FormatMoney(value, format.substr(0, split));
}

std::string FieldText(const db::Field& field, const Item& item) {
    const db::Value& v = field.AsValue();
    if (db::IsNull(v)) return {};
    if (item.blank_when_zero) {
        // Empty dates are stored as 30/12/1899 or 01/01/1900.
        if (std::holds_alternative<db::DateTime>(v) && std::get<db::DateTime>(v).Days() <= 2.0)
            return {};
        if (Numeric(v) && db::ValueToDouble(v) == 0.0) return {};
    }
    // The item's display format applies only to numbers, which are converted to Money first. Other
    // values, and numbers without a format, use the field's own display text.
    if (!item.display_format.empty() && Numeric(v)) {
        return FormatValue(db::ValueToMoney(v), item.display_format);
    }
    return field.DisplayText();
}

struct Accumulator {
    db::Money sum;
    int64_t count = 0;
};

// Lays out the pages of one print.
class Pager {
  public:
    Pager(const Layout& layout, const std::map<std::string, db::Dataset*>& pipelines)
        : layout_(layout), pipelines_(pipelines) {
        header_ = layout.FindBand(BandKind::PageHeader);
        footer_ = layout.FindBand(BandKind::PageFooter);
        body_top_ = layout.margin_top + (header_ ? header_->height : 0);
        body_bottom_ = layout.paper_height - layout.margin_bottom - (footer_ ? footer_->height : 0);
        printed_at_ = db::DateTime::Now().FormatDateTime();
        doc_.paper_width = layout.paper_width;
        doc_.paper_height = layout.paper_height;
        // Creates a zeroed accumulator for every DBCalc item, keyed by the item's address inside
        // layout_.
        for (const Band& band : layout.bands)
            for (const Item& item : band.items)
                if (item.kind == ItemKind::DBCalc) calcs_[&item];
    }

    Document Run() {
        db::Dataset& main = Dataset(layout_.main_pipeline);
        const size_t levels = layout_.groups.size();
        std::vector<db::Field*> breaks;
        for (const Group& group : layout_.groups)
            breaks.push_back(&Dataset(group.pipeline).FieldByName(group.break_field));

        // Break values of every row, so that headers and footers know where groups end.
        std::vector<std::vector<std::string>> keys;
        keys.reserve(static_cast<size_t>(main.RecordCount()));
        // The rows are read twice. This first pass collects the break keys as strings, reading
        // each group's field through that group's own pipeline while the main pipeline steps.
        for (main.First(); !main.Eof(); main.Next()) {
            std::vector<std::string> row;
            row.reserve(levels);
            for (db::Field* field : breaks) row.push_back(field->AsString());
            keys.push_back(std::move(row));
        }
        // keys_ points at this local vector, so GroupHeight can only be used during Run.
        keys_ = &keys;

        StartPage();
        main.First();
        const size_t rows = keys.size();
        for (size_t i = 0; i < rows; ++i, main.Next()) {
            // BreakLevel gives the outermost group whose key changed, and every group from that
            // level inward starts again. Example with two groups: [A,1] then [A,2] gives 1, which
            // starts only the inner group; [A,2] then [B,1] gives 0, which starts both. The first
            // row starts all groups.
            const size_t first_break = i == 0 ? 0 : BreakLevel(keys[i - 1], keys[i]);
            for (size_t g = first_break; g < levels; ++g) StartGroup(static_cast<int>(g), i);
            if (const Band* detail = layout_.FindBand(BandKind::Detail)) Place(*detail);
            // Totals are added after the detail band is drawn. A calc inside the detail band
            // therefore shows the rows before this one, while footers placed below include it.
            Accumulate();
            // Footers close innermost first, down to the level that breaks before the next row.
            // After the last row that level is 0, so every footer is placed.
            const size_t last_break = i + 1 == rows ? 0 : BreakLevel(keys[i], keys[i + 1]);
            for (size_t g = levels; g > last_break; --g)
                if (const Band* f =
                        layout_.FindBand(BandKind::GroupFooter, static_cast<int>(g - 1)))
                    Place(*f);
        }
        if (const Band* summary = layout_.FindBand(BandKind::Summary)) Place(*summary);
        EndPage();
        return std::move(doc_);
    }

  private:
    db::Dataset& Dataset(const std::string& pipeline) {
        auto it = pipelines_.find(pipeline);
        if (it == pipelines_.end() || !it->second)
            throw std::runtime_error("report uses unknown data pipeline " + pipeline);
        return *it->second;
    }

    static size_t BreakLevel(const std::vector<std::string>& a, const std::vector<std::string>& b) {
        for (size_t g = 0; g < a.size(); ++g)
            if (a[g] != b[g]) return g;
        return a.size();
    }

    void StartGroup(int group, size_t row) {
        for (auto& [item, acc] : calcs_)
            if (item->reset_group == group) acc = {};
        const Band* header = layout_.FindBand(BandKind::GroupHeader, group);
        if (layout_.groups[static_cast<size_t>(group)].keep_together) {
            const Micro needed = GroupHeight(group, row);
            // Moves to a new page only when three things hold: the group does not fit below y_, it
            // would fit on an empty body, and the page already holds body content. Example: a body
            // from 20000 to 270000, y_ at 200000 and a group of 80000 give 280000 > 270000 and
            // 80000 <= 250000, so the group starts on a new page.
            if (y_ + needed > body_bottom_ && needed <= body_bottom_ - body_top_ && y_ > body_top_)
                NewPage();
        }
        if (header) Place(*header);
    }

    // Height of a group from its header at `row` to its footer, inner groups included.
    Micro GroupHeight(int group, size_t row) const {
        const auto& keys = *keys_;
        const size_t levels = layout_.groups.size();
        auto band_h = [this](BandKind kind, int g) {
            const Band* band = layout_.FindBand(kind, g);
            return band ? band->height : 0;
        };
        const Band* detail = layout_.FindBand(BandKind::Detail);
        Micro total = 0;
        // Walks from the group's first row until a break at this group's level or an outer one.
        // Each row adds the headers that open at it, the detail band, and the footers that close
        // after it, down to this group's own footer.
        for (size_t i = row; i < keys.size(); ++i) {
            if (i > row && BreakLevel(keys[i - 1], keys[i]) <= static_cast<size_t>(group)) break;
            const size_t first =
                i == row ? static_cast<size_t>(group) : BreakLevel(keys[i - 1], keys[i]);
            for (size_t g = first; g < levels; ++g)
                total += band_h(BandKind::GroupHeader, static_cast<int>(g));
            total += detail ? detail->height : 0;
            const size_t last = i + 1 == keys.size() ? 0 : BreakLevel(keys[i], keys[i + 1]);
            // Footers of groups outside this one come after it, so they are not counted.
            for (size_t g = std::max(last, static_cast<size_t>(group)); g < levels; ++g)
                total += band_h(BandKind::GroupFooter, static_cast<int>(g));
            if (total > body_bottom_ - body_top_) break;  // cannot be kept together anyway
        }
        return total;
    }

    void Accumulate() {
        for (auto& [item, acc] : calcs_) {
            const db::Field& field = Dataset(item->pipeline).FieldByName(item->field);
            const db::Value& v = field.AsValue();
            // Count counts rows whose field is not null. Sum adds numeric values and skips
            // anything else.
            if (item->calc == CalcKind::Count) {
                if (!db::IsNull(v)) ++acc.count;
            } else if (Numeric(v)) {
                acc.sum += db::ValueToMoney(v);
            }
        }
    }

    void StartPage() {
        doc_.pages.emplace_back();
        y_ = layout_.margin_top;
        if (header_) Draw(*header_, y_);
        y_ = body_top_;
    }

    void EndPage() {
        // The footer sits at a fixed place above the bottom margin, however full the page is.
        if (footer_) Draw(*footer_, body_bottom_);
    }

    void NewPage() {
        EndPage();
        StartPage();
    }

    void Place(const Band& band) {
        // A band that does not fit goes to a new page unless the page body is still empty. A band
        // taller than the whole body is then drawn on the current page instead of forcing one new
        // page after another.
        if (y_ + band.height > body_bottom_ && y_ > body_top_) NewPage();
        Draw(band, y_);
        y_ += band.height;
    }

    void Draw(const Band& band, Micro top) {
        Page& page = doc_.pages.back();
        for (const Item& item : band.items) {
            DrawOp op;
            // Item positions are relative to the left margin and to the band's top.
            op.x = layout_.margin_left + item.left;
            op.y = top + item.top;
            op.width = item.width;
            op.height = item.height;
            op.font = item.font;
            op.align = item.align;
            op.line_weight = item.line_weight;
            switch (item.kind) {
                case ItemKind::Shape:
                    op.kind = DrawOp::Kind::Rect;
                    break;
                case ItemKind::Line:
                    op.kind = DrawOp::Kind::Line;
                    break;
                case ItemKind::Label:
                    op.text = item.text;
                    break;
                case ItemKind::DBText:
                    op.text = FieldText(Dataset(item.pipeline).FieldByName(item.field), item);
                    break;
                case ItemKind::DBCalc:
                    op.text = CalcText(item);
                    break;
                case ItemKind::SystemVar:
                    if (item.system_var == SystemVarKind::PrintDateTime)
                        op.text = printed_at_;
                    else if (item.system_var == SystemVarKind::PageNumber)
                        op.text = std::to_string(doc_.pages.size());
                    else
                        op.page_set_desc = true;
                    break;
            }
            // Empty texts are dropped, except page-set ops, whose text is filled in later.
            if (op.kind == DrawOp::Kind::Text && op.text.empty() && !op.page_set_desc) continue;
            page.ops.push_back(std::move(op));
        }
    }

    std::string CalcText(const Item& item) {
        const Accumulator& acc = calcs_[&item];
        if (item.calc == CalcKind::Count) return std::to_string(acc.count);
        std::string format = item.display_format;
        if (format.empty()) {
            // Without a format of its own, a sum takes the display format of its field.
            const db::Field& field = Dataset(item.pipeline).FieldByName(item.field);
            // Format order: the item's own format first, then the field's display format, then
            // "#,0.00".
            format = field.Def().display_format.empty() ? kDefaultMoneyFormat
                                                        : field.Def().display_format;
        }
        return FormatValue(acc.sum, format);
    }

    const Layout& layout_;
    const std::map<std::string, db::Dataset*>& pipelines_;
    const Band* header_ = nullptr;
    const Band* footer_ = nullptr;
    Micro body_top_ = 0, body_bottom_ = 0, y_ = 0;
    std::string printed_at_;
    std::map<const Item*, Accumulator> calcs_;
    const std::vector<std::vector<std::string>>* keys_ = nullptr;
    Document doc_;
};

}  // namespace

void Report::AddPipeline(const std::string& name, db::Dataset& dataset) {
    pipelines_[name] = &dataset;
}

db::Dataset* Report::Pipeline(const std::string& name) const {
    auto it = pipelines_.find(name);
    return it == pipelines_.end() ? nullptr : it->second;
}

void Report::LoadFromTemplate() {
    layout_ = LoadLayout(TemplateFileName);
}

void Report::SaveToTemplate() const {
    SaveLayout(layout_, TemplateFileName);
}

Document Report::Prepare() {
    // Collects every pipeline the layout names (main, group and item pipelines), so a missing one
    // is reported before any page is laid out.
    std::set<std::string> used{layout_.main_pipeline};
    for (const Group& group : layout_.groups) used.insert(group.pipeline);
    for (const Band& band : layout_.bands)
        for (const Item& item : band.items)
            if (!item.pipeline.empty()) used.insert(item.pipeline);
    for (const std::string& name : used) {
        db::Dataset* dataset = Pipeline(name);
        if (!dataset) throw std::runtime_error("report uses unknown data pipeline " + name);
        if (!dataset->Active()) dataset->Open();
    }
    Pager pager(layout_, pipelines_);
    Document document = pager.Run();
    // page_count_ holds the page count of the most recent Prepare.
    page_count_ = static_cast<int>(document.pages.size());
    return document;
}

void Report::PrintToPDF(const std::filesystem::path& path) {
    WritePDF(Prepare(), path);
}

}  // namespace platform::report
