#pragma once
// A banded report over data pipelines: a layout, the datasets its pipelines hand over,
// an optional template file that can replace the layout, and printing to a PDF file.
#include <filesystem>
#include <map>
#include <string>

#include "platform/db/dataset.h"
#include "platform/report/document.h"
#include "platform/report/layout.h"

namespace platform::report {

class Report {
  public:
    explicit Report(Layout layout = {}) : layout_(std::move(layout)) {}

    // A pipeline hands the rows of one dataset to the report under the pipeline's name.
    void AddPipeline(const std::string& name, platform::db::Dataset& dataset);
    platform::db::Dataset* Pipeline(const std::string& name) const;

    const Layout& GetLayout() const { return layout_; }
    void SetLayout(Layout layout) { layout_ = std::move(layout); }

    // Template file: LoadFromTemplate replaces the layout (throws and keeps the layout when
    // the file is missing or unreadable); SaveToTemplate writes the layout atomically.
    std::filesystem::path TemplateFileName;
    void LoadFromTemplate();
    void SaveToTemplate() const;

    // Opens every closed dataset that the layout uses (with the parameters each holds), lays
    // out all pages and leaves the datasets open. Throws on a data error.
    Document Prepare();
    // Prepare, then write the pages to a PDF file (written beside and renamed into place).
    void PrintToPDF(const std::filesystem::path& path);
    int PageCount() const { return page_count_; }

  private:
    Layout layout_;
    std::map<std::string, platform::db::Dataset*> pipelines_;
    int page_count_ = 0;
};

}  // namespace platform::report
