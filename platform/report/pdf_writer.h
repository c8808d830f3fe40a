#pragma once
// Draws laid-out pages into a PDF file with cairo and Pango (fonts embedded as subsets).
#include <filesystem>

#include "platform/report/document.h"

namespace platform::report {

// Throws std::runtime_error when the file cannot be written.
void WritePDF(const Document& document, const std::filesystem::path& path);

}  // namespace platform::report
