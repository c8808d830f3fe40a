#pragma once
// A Chart.js chart as the dashboard describes it: type, name, title, height and
// series read from data sources.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/charts/data_source.h"

namespace platform::charts {

enum class ChartType { Bar, HorizontalBar };

struct TitleOptions {
    std::string text;
    int font_size = 12;
    bool display = false;
    std::string position = "top";  // top, bottom, left, right
    std::string font_color;        // "#rrggbb"; empty for Chart.js's default
};

// One series. Its values come from `value_name` of every row of `data`; the
// chart's axis labels come from `label_name` of its first series only.
struct DataSet {
    std::string text_label;
    const DataSource* data = nullptr;  // not owned; must outlive the HTML generation
    std::string label_name;
    std::string value_name;
    std::string background_color;  // "r,g,b"
};

struct Chart {
    ChartType type = ChartType::Bar;
    std::string name;              // element id of the chart's canvas
    int height = 0;                // pixels; 0 keeps Chart.js's aspect ratio
    std::string background_color;  // default colour of the chart's elements
    TitleOptions title;
    std::vector<DataSet> datasets;
};

// "r,g,b" with three whole numbers 0..255 → "rgb(r,g,b)". Throws
// std::invalid_argument on anything else.
std::string RgbColor(const std::string& rgb);

// The Chart.js configuration object ({type, data, options}). Reads the data
// sources; throws std::runtime_error when a field is missing or a series has no data.
nlohmann::json ChartConfig(const Chart& chart);

// The chart's holder element: a sized div carrying the configuration as JSON
// in data-webchart; the client script creates the canvas and the chart.
std::string ChartHtml(const Chart& chart);

}  // namespace platform::charts
