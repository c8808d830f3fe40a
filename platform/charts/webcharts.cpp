/*
 * Builds dashboard HTML as a tree of nodes. Each Project keeps a root element and a stack of open
 * elements: Rows and Div push a new element under the innermost open one, End pops it, and the Add
 * calls hang raw HTML leaves under it. HTML renders the tree on each call, wrapping it in the
 * shared page style's container unless the project is a fragment. WebCharts owns the style and
 * every project it hands out.
 */
#include "platform/charts/webcharts.h"

#include <stdexcept>

#include "platform/web/page/html.h"

namespace platform::charts {

using platform::web::EscapeHtml;

namespace {

// div elements that raw pieces open without closing them. A raw piece may open a
// box that the content after it fills (the column's end closes it in a browser);
// closing it ourselves keeps the rest of the page out of it.
int UnclosedDivs(const std::string& html) {
    int open = 0;
    // Counts "<div" only when a '>' or a space follows, so "<divider>" is not taken for a div, and
    // a stray "</div>" never takes the count below zero; "<div class=x><p>" gives 1.
    for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        if (html.compare(at, 6, "</div>") == 0) {
            if (open > 0) --open;
        } else if (html.compare(at, 4, "<div") == 0 && at + 4 < html.size() &&
                   (html[at + 4] == '>' || html[at + 4] == ' ')) {
            ++open;
        }
    }
    return open;
}

// An inline script rather than <script src>: HTML that arrives by DOM morphing has
// its inline scripts run by the page's client, never its external ones.
std::string ClientScriptLoader() {
    // When the client script is already loaded it only redraws; otherwise it appends the script
    // element.
    return "<script>(function(){if(window.PortalCharts){window.PortalCharts.render();return;}"
           "var s=document.createElement('script');s.src='" +
           std::string(kClientScript) + "';document.head.appendChild(s);})();</script>";
}

}  // namespace

struct Project::Node {
    bool is_element = false;
    std::string css_class;  // element: its class attribute
    bool is_column = false;
    std::string raw;  // raw piece: its HTML
    std::vector<std::unique_ptr<Node>> children;

    void Render(std::string& out) const {
        if (!is_element) {
            out += raw;
            return;
        }
        out += "<div class=\"" + EscapeHtml(css_class) + "\">";
        std::string raw_pieces;
        for (const auto& child : children) {
            child->Render(out);
            // Only direct raw children are collected; nested elements balance their own pieces in
            // their own Render.
            if (!child->is_element) raw_pieces += child->raw;
        }
        // A raw "<div class=\"card\">" followed by a chart holder adds one "</div>" here, before
        // the column itself closes.
        for (int i = UnclosedDivs(raw_pieces); i > 0; --i) out += "</div>";
        out += "</div>";
    }
};

Project::Project(const PageStyle* style) : style_(style), root_(std::make_unique<Node>()) {
    root_->is_element = true;
    // The root stays first on the stack and End refuses to pop it, so Current always has an
    // element to return.
    open_.push_back(root_.get());
}

Project::~Project() = default;

Project::Node& Project::Current() {
    return *open_.back();
}

Project::Node& Project::Open(std::string css_class) {
    auto node = std::make_unique<Node>();
    node->is_element = true;
    node->css_class = std::move(css_class);
    Node& ref = *node;
    Current().children.push_back(std::move(node));
    // The node lives on the heap under its parent, so this stack pointer stays valid as siblings
    // are added.
    open_.push_back(&ref);
    return ref;
}

Project& Project::Jumpline() {
    return Add("<br>");
}

Project& Project::Rows() {
    Open("row g-3");
    return *this;
}

Project& Project::Div() {
    Open("col").is_column = true;
    return *this;
}

Project& Project::ColSpan(int span) {
    if (!Current().is_column) throw std::logic_error("ColSpan fora de uma coluna");
    if (span < 1 || span > 12) throw std::logic_error("ColSpan fora de 1 a 12");
    // Replaces the column's class; span 6 gives "col-12 col-md-6".
    Current().css_class = "col-12 col-md-" + std::to_string(span);
    return *this;
}

Project& Project::Add(std::string_view html) {
    auto node = std::make_unique<Node>();
    node->raw = std::string(html);
    Current().children.push_back(std::move(node));
    return *this;
}

Project& Project::AddText(std::string_view text) {
    return Add(EscapeHtml(text));
}

Project& Project::AddChart(const Chart& chart) {
    // The holder, and so the data read from its sources, is built now, not when HTML is taken.
    return Add(ChartHtml(chart));
}

Project& Project::End() {
    if (open_.size() <= 1) throw std::logic_error("End sem linha ou coluna aberta");
    open_.pop_back();
    return *this;
}

Project& Project::GenerateFooter() {
    footer_ = true;
    return *this;
}

std::string Project::HTML() const {
    std::string out;
    if (style_ == nullptr) {
        // A fragment renders its children only: no container, no resources and no loader script,
        // even after GenerateFooter.
        for (const auto& child : root_->children) child->Render(out);
        return out;
    }
    out += "<div class=\"webcharts ";
    out += style_->container == Container::Fluid ? "container-fluid" : "container";
    out += "\" style=\"";
    if (!style_->background_color.empty()) {
        out += "background-color:" + EscapeHtml(style_->background_color) + ";";
    }
    if (!style_->font_color.empty()) out += "color:" + EscapeHtml(style_->font_color) + ";";
    out += "\">";
    for (const auto& resource : style_->resources) out += resource;
    for (const auto& child : root_->children) child->Render(out);
    if (footer_) out += ClientScriptLoader();
    out += "</div>";
    return out;
}

WebCharts& WebCharts::BackgroundColor(std::string color) {
    style_.background_color = std::move(color);
    return *this;
}

WebCharts& WebCharts::FontColor(std::string color) {
    style_.font_color = std::move(color);
    return *this;
}

WebCharts& WebCharts::SetContainer(Container container) {
    style_.container = container;
    return *this;
}

WebCharts& WebCharts::AddResource(std::string html) {
    style_.resources.push_back(std::move(html));
    return *this;
}

Project& WebCharts::NewProject() {
    // The constructor is private to this class, hence new rather than make_unique. The page keeps
    // a pointer to style_, so this object must outlive it, and style changes made later still show
    // in its HTML.
    projects_.push_back(std::unique_ptr<Project>(new Project(&style_)));
    return *projects_.back();
}

Project& WebCharts::ContinuosProject() {
    projects_.push_back(std::unique_ptr<Project>(new Project(nullptr)));
    return *projects_.back();
}

}  // namespace platform::charts
