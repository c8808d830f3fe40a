/*
 * Renders a laid-out Document into a PDF with cairo and Pango, writing through WriteFileAtomically
 * so a failed render leaves the target as it was. WritePDF creates one PDF surface at the paper
 * size, draws each Page with DrawPage and closes it with cairo_show_page. DrawPage strokes
 * rectangles and lines itself and passes text to a single TextPainter, which keeps one Pango
 * layout per font for the whole document. Page-set descriptions are worded at this stage, when
 * both the page number and the total are known.
 */
#include "platform/report/pdf_writer.h"

#include "platform/files/atomic_file.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace platform::report {

namespace {

// There are 72 points and 25400 thousandths of a millimetre per inch. Example: an A4 width of
// 210000 gives about 595.3 pt, and a 6.35 mm margin gives exactly 18 pt.
constexpr double kPointsPerMicro = 72.0 / 25400.0;

double Pt(Micro v) {
    return v * kPointsPerMicro;
}

// The layouts name Windows fonts; these are the installed twins.
const char* FontFamily(const std::string& name) {
    if (name == "Draft 12cpi") return "DejaVu Sans Mono";
    if (name == "Arial") return "Liberation Sans";
    return name.c_str();
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// One Pango layout per font, reused for every text in that font.
class TextPainter {
  public:
    explicit TextPainter(cairo_t* cr) : cr_(cr) {}
    ~TextPainter() {
        for (auto& [key, layout] : layouts_) g_object_unref(layout);
    }
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    void Draw(const DrawOp& op, const std::string& text) {
        PangoLayout* layout = LayoutFor(op.font);
        pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
        // Only left-aligned text with a width gets a layout width. Together with the end ellipsis
        // set in LayoutFor, text that is too long ends in an ellipsis inside its box. Right and
        // centred text is laid out unbounded (-1).
        const bool clip = op.align == Align::Left && op.width > 0;
        pango_layout_set_width(layout, clip ? static_cast<int>(Pt(op.width) * PANGO_SCALE) : -1);
        int w = 0, h = 0;
        pango_layout_get_size(layout, &w, &h);
        double x = Pt(op.x);
        const double text_w = static_cast<double>(w) / PANGO_SCALE;
        // Example: in a 56.7 pt box, a 40 pt right-aligned text moves 16.7 pt to the right, and a
        // centred one moves 8.35 pt.
        if (op.align == Align::Right) x += Pt(op.width) - text_w;
        if (op.align == Align::Center) x += (Pt(op.width) - text_w) / 2;
        // Pango draws the layout with its top-left corner at the current point, so op.y is the top
        // of the text.
        cairo_move_to(cr_, x, Pt(op.y));
        pango_cairo_show_layout(cr_, layout);
    }

  private:
    PangoLayout* LayoutFor(const Font& font) {
        // Fonts with the same name, size and weight share one layout. Only the text and the width
        // change between draws.
        const std::string key =
            font.name + "|" + std::to_string(font.size) + (font.bold ? "b" : "");
        auto it = layouts_.find(key);
        if (it != layouts_.end()) return it->second;
        PangoLayout* layout = pango_cairo_create_layout(cr_);
        PangoFontDescription* desc = pango_font_description_new();
        pango_font_description_set_family(desc, FontFamily(font.name));
        // The absolute size is in device units, which on a PDF surface are points, so font.size is
        // used directly.
        pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
        pango_font_description_set_weight(desc,
                                          font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        layouts_.emplace(key, layout);
        return layout;
    }

    cairo_t* cr_;
    std::map<std::string, PangoLayout*> layouts_;
};

void DrawPage(cairo_t* cr, TextPainter& painter, const Page& page, int number, int pages) {
    // Everything is drawn in black. The source colour is set once per page.
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const DrawOp& op : page.ops) {
        switch (op.kind) {
            case DrawOp::Kind::Rect:
                cairo_set_line_width(cr, op.line_weight);
                cairo_rectangle(cr, Pt(op.x), Pt(op.y), Pt(op.width), Pt(op.height));
                cairo_stroke(cr);
                break;
            case DrawOp::Kind::Line:
                cairo_set_line_width(cr, op.line_weight);
                cairo_move_to(cr, Pt(op.x), Pt(op.y));
                cairo_line_to(cr, Pt(op.x + op.width), Pt(op.y));
                cairo_stroke(cr);
                break;
            case DrawOp::Kind::Text:
                // The page-set text is worded here, with the 1-based page number and the
                // document's page count.
                painter.Draw(op, op.page_set_desc ? PageSetText(number, pages) : op.text);
                break;
        }
    }
}

}  // namespace

void WritePDF(const Document& document, const std::filesystem::path& path) {
    platform::files::WriteFileAtomically(path, [&](const std::filesystem::path& partial) {
        std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_pdf_surface_create(
            partial.c_str(), Pt(document.paper_width), Pt(document.paper_height)));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error("cannot create PDF " + path.string() + ": " +
                                     cairo_status_to_string(cairo_surface_status(surface.get())));
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Portal");
        std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
        {
            // Scoped so the Pango layouts are released before the cairo context is destroyed.
            TextPainter painter(cr.get());
            const int pages = static_cast<int>(document.pages.size());
            for (int i = 0; i < pages; ++i) {
                DrawPage(cr.get(), painter, document.pages[static_cast<size_t>(i)], i + 1, pages);
                cairo_show_page(cr.get());
            }
        }
        // The context is dropped before cairo_surface_finish writes out the file. Cairo keeps
        // drawing errors in the surface status, so one check after finishing covers the whole
        // render.
        cr.reset();
        cairo_surface_finish(surface.get());
        const cairo_status_t status = cairo_surface_status(surface.get());
        // Throwing here makes WriteFileAtomically delete the partial file and leave the target
        // untouched.
        if (status != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error("cannot write PDF " + path.string() + ": " +
                                     cairo_status_to_string(status));
    });
}

}  // namespace platform::report
