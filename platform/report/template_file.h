#pragma once
// Saving a layout to a template file and loading it back. The file is JSON of our own shape;
// a save writes a temporary file beside the target and renames it, so a reader never sees a
// half-written template.
#include <filesystem>
#include <string>

#include "platform/report/layout.h"

namespace platform::report {

std::string LayoutToText(const Layout& layout);
Layout LayoutFromText(const std::string& text);  // throws std::runtime_error when not a layout

void SaveLayout(const Layout& layout, const std::filesystem::path& path);
Layout LoadLayout(const std::filesystem::path& path);  // throws when unreadable

}  // namespace platform::report
