/*
 * Checks the layout template format in three ways. The built-in layouts must round-trip through
 * SaveLayout and LoadLayout with the same LayoutToText output. An edit made to the text must reach
 * the parsed Layout. Malformed or missing templates must raise std::runtime_error.
 */
#include "platform/report/template_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "relatorio/layouts.h"
#include "tests/support/temp_dir.h"

namespace {

namespace rp = platform::report;

TEST(TemplateFile, BuiltInLayoutsSurviveASaveAndLoad) {
    test_support::TempDir dir;
    for (const rp::Layout& layout : {LayoutRelReceber(), LayoutRelClientes()}) {
        const std::string path = dir.File(layout.name + ".rtm");
        rp::SaveLayout(layout, path);
        const rp::Layout loaded = rp::LoadLayout(path);
        EXPECT_EQ(rp::LayoutToText(loaded), rp::LayoutToText(layout));
        // The two products pick the expected margin by layout name; a layout with any other name
        // would expect 0.
        EXPECT_EQ(loaded.margin_bottom,
                  24130 * (layout.name == "repContas") + 6350 * (layout.name == "repClientes"));
        EXPECT_EQ(loaded.bands.size(), layout.bands.size());
    }
    // Nothing but the two templates is left behind by the atomic writes.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              2);
}

TEST(TemplateFile, AnEditedTemplateReplacesTheLayout) {
    rp::Layout layout = LayoutRelClientes();
    std::string text = rp::LayoutToText(layout);
    const auto at = text.find("Relatório de clientes - Relação de Clientes");
    ASSERT_NE(at, std::string::npos);
    // Only the "Relatório de" prefix is replaced, so the rest of the title stays as it was.
    text.replace(at, std::string("Relatório de").size(), "Listagem de");
    const rp::Layout edited = rp::LayoutFromText(text);
    EXPECT_EQ(edited.bands[0].items[2].text, "Listagem de clientes - Relação de Clientes");
}

TEST(TemplateFile, UnreadableTemplatesAreRefused) {
    const std::string valid = rp::LayoutToText(LayoutRelReceber());
    std::string bad_group = valid;
    // Replaces the 10 characters of "group": 0 so that a band points at group 7.
    bad_group.replace(bad_group.find("\"group\": 0"), 10, "\"group\": 7");
    // The cases are non-text bytes, an empty object, an array, a template cut in half, a header
    // with format and version but an empty layout, and the bad group index.
    for (const std::string& text : {std::string("garbage \x01\x02"), std::string("{}"),
                                    std::string("[1,2]"), valid.substr(0, valid.size() / 2),
                                    std::string("{\"format\":\"portal-report-layout\","
                                                "\"version\":1,\"layout\":{}}"),
                                    bad_group}) {
        EXPECT_THROW(rp::LayoutFromText(text), std::runtime_error) << text.substr(0, 60);
    }
    test_support::TempDir dir;
    EXPECT_THROW(rp::LoadLayout(dir.File("missing.rtm")), std::runtime_error);
}

}  // namespace
