#pragma once
// Page builder for dashboards: a page with its head resources, Bootstrap rows and
// columns on a 12-column grid, raw HTML pieces of the system's own, fragment pages
// and Chart.js charts.
//
// The page is meant to be placed inside another page's body, so it is a styled
// container rather than a document of its own. Charts are holders with their
// configuration as JSON; /js/charts.js creates them (loading the local Chart.js on
// first use) when the page arrives and again whenever the holders are re-rendered.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/charts/chart.h"

namespace platform::charts {

inline constexpr std::string_view kClientScript = "/js/charts.js";

enum class Container { Fluid, Fixed };

struct PageStyle {
    std::string background_color;
    std::string font_color;
    Container container = Container::Fluid;
    std::vector<std::string> resources;  // head pieces (meta, style blocks), raw HTML
};

// One page or page fragment. The calls mirror the nesting they produce: Rows()
// opens a row, Div() a column inside it, End() closes the innermost open one.
class Project {
  public:
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;
    ~Project();

    Project& Jumpline();
    Project& Rows();
    Project& Div();
    // Width of the innermost open column on the 12-column grid (1..12).
    // Throws std::logic_error outside a column or for a span out of range.
    Project& ColSpan(int span);
    // Raw HTML of the system's own, written as given (never pass user data here).
    Project& Add(std::string_view html);
    // Plain text, escaped.
    Project& AddText(std::string_view text);
    // The chart's holder; its configuration is read from the data sources now.
    Project& AddChart(const Chart& chart);
    // Closes the innermost open row or column; throws std::logic_error when none is open.
    Project& End();
    // Ends a page with its head: a small inline script that loads the client script
    // drawing the charts (or redraws when it is loaded already).
    Project& GenerateFooter();

    // The HTML so far; elements still open are closed in the output.
    std::string HTML() const;

  private:
    friend class WebCharts;
    struct Node;
    Project(const PageStyle* style);  // style null: a fragment without head

    Node& Current();
    Node& Open(std::string css_class);

    const PageStyle* style_;
    std::unique_ptr<Node> root_;
    std::vector<Node*> open_;
    bool footer_ = false;
};

class WebCharts {
  public:
    WebCharts& BackgroundColor(std::string color);
    WebCharts& FontColor(std::string color);
    WebCharts& SetContainer(Container container);
    WebCharts& AddResource(std::string html);

    // A new page with the page style and head resources (read when its HTML is taken).
    Project& NewProject();
    // A new fragment page without head, to be added into another page.
    Project& ContinuosProject();

  private:
    PageStyle style_;
    std::vector<std::unique_ptr<Project>> projects_;
};

}  // namespace platform::charts
