/*
 * Renders a chart as HTML. ChartConfig turns a Chart and its data sets into a JSON configuration
 * of type "bar" with labels, series and options. ChartHtml serialises it into an escaped
 * data-webchart attribute of a div and appends a visually hidden table of the same figures.
 * ChartConfig runs first and throws on a chart with no series or a series without data, so
 * FiguresTable can dereference every data pointer.
 */
#include "platform/charts/chart.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "platform/web/page/html.h"

namespace platform::charts {

using platform::web::EscapeHtml;
namespace {

using nlohmann::json;

// The color key is added only when a font color is set.
json TitleJson(const TitleOptions& title) {
    json t = {{"display", title.display},
              {"text", title.text},
              {"position", title.position},
              {"font", {{"size", title.font_size}}}};
    if (!title.font_color.empty()) t["color"] = title.font_color;
    return t;
}

// Throws when the series has no data source. A background color goes through RgbColor, so a
// malformed color also throws.
json SeriesJson(const DataSet& set) {
    if (set.data == nullptr) throw std::runtime_error("Série '" + set.text_label + "' sem dados");
    json s = {{"label", set.text_label}, {"data", set.data->Numbers(set.value_name)}};
    if (!set.background_color.empty()) s["backgroundColor"] = RgbColor(set.background_color);
    return s;
}

// A figure as the page writes it: two decimals, comma, thousands points ("1.234,50").
std::string BrazilianNumber(double value) {
    // For 1234.5, "%.2f" gives "1234.50" and the point goes where the digits left to write are a
    // multiple of three, giving "1.234,50". A negative value that rounds to "0.00" gets no minus
    // sign.
    char plain[64];
    std::snprintf(plain, sizeof plain, "%.2f", value < 0 ? -value : value);
    std::string digits(plain);
    size_t dot = digits.find('.');
    std::string whole = digits.substr(0, dot), out = value < 0 && digits != "0.00" ? "-" : "";
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
        out += whole[i];
    }
    return out + "," + digits.substr(dot + 1);
}

// The chart's figures as a table that only screen readers see: the chart itself is a picture.
std::string FiguresTable(const Chart& chart) {
    // Labels come from the first data set. A series shorter than the labels leaves its extra cells
    // empty.
    const DataSet& first = chart.datasets.front();
    std::vector<std::string> labels = first.data->Texts(first.label_name);
    std::vector<std::vector<double>> values;
    for (const DataSet& set : chart.datasets) values.push_back(set.data->Numbers(set.value_name));
    std::string html = "<table class=\"visually-hidden\"><caption>" +
                       EscapeHtml(chart.title.text.empty() ? chart.name : chart.title.text) +
                       "</caption><thead><tr><td></td>";
    for (const DataSet& set : chart.datasets)
        html += "<th scope=\"col\">" + EscapeHtml(set.text_label) + "</th>";
    html += "</tr></thead><tbody>";
    for (size_t row = 0; row < labels.size(); ++row) {
        html += "<tr><th scope=\"row\">" + EscapeHtml(labels[row]) + "</th>";
        for (const auto& series : values)
            html += "<td>" + (row < series.size() ? BrazilianNumber(series[row]) : "") + "</td>";
        html += "</tr>";
    }
    return html + "</tbody></table>";
}

}  // namespace

// "12,34,56" becomes "rgb(12,34,56)". The digits are copied as written, so "007" stays "007".
// Spaces, a missing or extra part, or a value outside 0 to 255 throw invalid_argument.
std::string RgbColor(const std::string& rgb) {
    std::string out = "rgb(";
    const char* p = rgb.data();
    const char* end = rgb.data() + rgb.size();
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (p == end || *p != ',') throw std::invalid_argument("Cor inválida: " + rgb);
            ++p;
            out += ',';
        }
        int value = -1;
        auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc() || value < 0 || value > 255) {
            throw std::invalid_argument("Cor inválida: " + rgb);
        }
        out.append(p, next);
        p = next;
    }
    if (p != end) throw std::invalid_argument("Cor inválida: " + rgb);
    return out + ")";
}

// maintainAspectRatio is false when an explicit height is set, so the chart fills the fixed-height
// div that ChartHtml writes. A horizontal bar chart is still of type "bar", with indexAxis "y".
json ChartConfig(const Chart& chart) {
    if (chart.datasets.empty()) throw std::runtime_error("Gráfico '" + chart.name + "' sem séries");
    const DataSet& first = chart.datasets.front();
    if (first.data == nullptr)
        throw std::runtime_error("Série '" + first.text_label + "' sem dados");

    json datasets = json::array();
    for (const DataSet& set : chart.datasets) datasets.push_back(SeriesJson(set));

    json options = {{"responsive", true},
                    {"maintainAspectRatio", chart.height <= 0},
                    {"plugins", {{"title", TitleJson(chart.title)}}}};
    if (chart.type == ChartType::HorizontalBar) options["indexAxis"] = "y";
    if (!chart.background_color.empty()) options["backgroundColor"] = chart.background_color;

    return {{"type", "bar"},
            {"data", {{"labels", first.data->Texts(first.label_name)}, {"datasets", datasets}}},
            {"options", options}};
}

// The whole JSON text is HTML-escaped because it sits inside a double-quoted attribute.
std::string ChartHtml(const Chart& chart) {
    // error_handler::replace keeps invalid UTF-8 from aborting the page.
    const std::string config =
        ChartConfig(chart).dump(-1, ' ', false, json::error_handler_t::replace);
    std::string html = "<div class=\"webchart\" id=\"webchart-" + EscapeHtml(chart.name) +
                       "\" data-webchart-name=\"" + EscapeHtml(chart.name) + "\"";
    if (chart.height > 0) {
        html += " style=\"position:relative;height:" + std::to_string(chart.height) + "px\"";
    }
    html += " data-webchart=\"" + EscapeHtml(config) + "\">" + FiguresTable(chart) + "</div>";
    return html;
}

}  // namespace platform::charts
