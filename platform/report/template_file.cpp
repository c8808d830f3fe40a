/*
 * Converts a report layout to tagged JSON text and back, and saves or loads it as a template file.
 * The enum tables and type mappings below let nlohmann convert each layout struct field by field.
 * LayoutToText wraps the layout with a format tag and version. LayoutFromText checks both,
 * converts, then runs Validate, so a loaded layout has passed its range checks. JSON errors are
 * rethrown as std::runtime_error, so loading fails with one exception type.
 */
#include "platform/report/template_file.h"

#include "platform/files/atomic_file.h"

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace platform::report {

// Enums are stored by name; a name missing from a table reads back as that table's first entry, so
// an unknown band kind becomes PageHeader.
NLOHMANN_JSON_SERIALIZE_ENUM(BandKind, {{BandKind::PageHeader, "PageHeader"},
                                        {BandKind::GroupHeader, "GroupHeader"},
                                        {BandKind::Detail, "Detail"},
                                        {BandKind::GroupFooter, "GroupFooter"},
                                        {BandKind::PageFooter, "PageFooter"},
                                        {BandKind::Summary, "Summary"}})
NLOHMANN_JSON_SERIALIZE_ENUM(ItemKind, {{ItemKind::Label, "Label"},
                                        {ItemKind::DBText, "DBText"},
                                        {ItemKind::DBCalc, "DBCalc"},
                                        {ItemKind::SystemVar, "SystemVar"},
                                        {ItemKind::Shape, "Shape"},
                                        {ItemKind::Line, "Line"}})
NLOHMANN_JSON_SERIALIZE_ENUM(CalcKind, {{CalcKind::Sum, "Sum"}, {CalcKind::Count, "Count"}})
NLOHMANN_JSON_SERIALIZE_ENUM(SystemVarKind, {{SystemVarKind::PrintDateTime, "PrintDateTime"},
                                             {SystemVarKind::PageNumber, "PageNumber"},
                                             {SystemVarKind::PageSetDesc, "PageSetDesc"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Align, {{Align::Left, "Left"},
                                     {Align::Center, "Center"},
                                     {Align::Right, "Right"}})

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Font, name, size, bold)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Item, kind, left, top, width, height, text, pipeline, field,
                                   display_format, blank_when_zero, calc, reset_group, system_var,
                                   align, font, line_weight)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Band, kind, group, height, items)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Group, pipeline, break_field, keep_together)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Layout, name, paper_width, paper_height, margin_top, margin_left,
                                   margin_right, margin_bottom, passes, main_pipeline, groups,
                                   bands)

namespace {

// A file whose tag or version differs is refused, never converted.
constexpr const char* kFormat = "portal-report-layout";
constexpr int kVersion = 1;

// Rejects values that layout code would otherwise meet; e.g. paper_height 297 with margin_top 150
// and margin_bottom 150 gives 300 >= 297 and fails on margins. reset_group is checked only against
// the upper bound, so a negative value passes.
void Validate(const Layout& layout) {
    auto fail = [](const std::string& why) {
        throw std::runtime_error("template is not a valid layout: " + why);
    };
    if (layout.paper_width <= 0 || layout.paper_height <= 0) fail("paper size");
    if (layout.margin_top < 0 || layout.margin_bottom < 0 || layout.margin_left < 0 ||
        layout.margin_right < 0 || layout.margin_top + layout.margin_bottom >= layout.paper_height)
        fail("margins");
    if (layout.passes < 1 || layout.passes > 2) fail("passes");
    for (const Band& band : layout.bands) {
        if (band.height < 0) fail("band height");
        const bool grouped =
            band.kind == BandKind::GroupHeader || band.kind == BandKind::GroupFooter;
        // A group header or footer must index into groups; other band kinds may hold any group
        // value.
        if (grouped && (band.group < 0 || band.group >= static_cast<int>(layout.groups.size())))
            fail("band group");
        for (const Item& item : band.items) {
            if (item.reset_group >= static_cast<int>(layout.groups.size())) fail("reset group");
            if (item.font.size <= 0 || item.font.size > 200) fail("font size");
        }
    }
}

}  // namespace

// First band in list order with both kind and group equal; a duplicate later in the list is never
// found; nullptr when none matches.
const Band* Layout::FindBand(BandKind kind, int group) const {
    for (const Band& band : bands)
        if (band.kind == kind && band.group == group) return &band;
    return nullptr;
}

std::string LayoutToText(const Layout& layout) {
    nlohmann::json doc = {{"format", kFormat}, {"version", kVersion}, {"layout", layout}};
    // One tab per nesting level, plus a final newline.
    return doc.dump(1, '\t') + "\n";
}

Layout LayoutFromText(const std::string& text) {
    try {
        const nlohmann::json doc = nlohmann::json::parse(text);
        // is_object comes first because value() throws on a non-object; a missing format or
        // version takes the default and fails the comparison.
        if (!doc.is_object() || doc.value("format", "") != kFormat ||
            doc.value("version", 0) != kVersion)
            throw std::runtime_error("template is not a report layout of this system");
        // The generated from_json needs every listed field, so a missing key throws a json
        // exception and is rewrapped below.
        Layout layout = doc.at("layout").get<Layout>();
        Validate(layout);
        return layout;
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("template is not a valid layout: ") + e.what());
    }
}

void SaveLayout(const Layout& layout, const std::filesystem::path& path) {
    platform::files::WriteFileAtomically(path, LayoutToText(layout));
}

Layout LoadLayout(const std::filesystem::path& path) {
    // Binary mode hands the bytes to the parser untranslated; an empty file fails in parse, as not
    // a valid layout.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open template " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return LayoutFromText(text.str());
}

}  // namespace platform::report
