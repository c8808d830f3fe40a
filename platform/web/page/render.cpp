/*
 * Builds the HTML of a session's whole state in one string: the current page's render, then one
 * modal box per open message dialog, stacked by z-index, then one container per open toast. The
 * switches map a dialog kind to its icon classes, the name put in data-wf-kind and the label a
 * screen reader gives the dialog; mtInformation and mtCustom share the default of each. Dialog and
 * toast texts go through EscapeHtmlLines.
 */
#include "platform/web/page/render.h"

#include "platform/web/page/form.h"
#include "platform/web/page/html.h"
#include "platform/web/session.h"

namespace platform::web {

namespace {

// Only the default kinds differ: a toast shows a check, a dialog an information icon.
const char* Icon(DlgType kind, bool toast) {
    switch (kind) {
        case mtWarning:
            return "fa-solid fa-triangle-exclamation text-warning";
        case mtError:
            return "fa-solid fa-circle-xmark text-danger";
        case mtConfirmation:
            return "fa-solid fa-circle-question text-primary";
        case mtInformation:
        case mtCustom:
            break;
    }
    return toast ? "fa-solid fa-circle-check text-success" : "fa-solid fa-circle-info text-info";
}

const char* KindName(DlgType kind) {
    switch (kind) {
        case mtWarning:
            return "warning";
        case mtError:
            return "error";
        case mtConfirmation:
            return "confirmation";
        case mtInformation:
        case mtCustom:
            break;
    }
    return "information";
}

// The name a screen reader gives a message dialog, which has no title of its own.
const char* KindCaption(DlgType kind) {
    switch (kind) {
        case mtWarning:
            return "Aviso";
        case mtError:
            return "Erro";
        case mtConfirmation:
            return "Confirmação";
        case mtInformation:
        case mtCustom:
            break;
    }
    return "Informação";
}

// ToastTopRight takes the default, top-right classes.
const char* PositionClasses(ToastPosition p) {
    switch (p) {
        case ToastTopLeft:
            return "top-0 start-0";
        case ToastTopCenter:
            return "top-0 start-50 translate-middle-x";
        case ToastBottomRight:
            return "bottom-0 end-0";
        case ToastBottomLeft:
            return "bottom-0 start-0";
        case ToastBottomCenter:
            return "bottom-0 start-50 translate-middle-x";
        case ToastTopRight:
            break;
    }
    return "top-0 end-0";
}

}  // namespace

std::string RenderSession(Session& session, RenderContext& ctx) {
    std::string out;
    out.reserve(16 * 1024);
    // Without a page only the dialogs and toasts are rendered.
    if (Form* page = session.Page()) page->RenderPage(ctx, out);
    // Each dialog gets a backdrop at z and its box at z+5, and the next starts 10 higher, so a
    // later dialog and its backdrop cover the earlier ones: first 2000/2005, second 2010/2015.
    int z = 2000;
    for (const auto& d : session.Dialogs()) {
        // Toasts and closed dialogs get no modal box.
        if (d.toast || d.closed) continue;
        // The same number ties the text's id (named by aria-describedby), data-wf-dialog and the
        // OK button's data-wf-dlg.
        std::string id = std::to_string(d.id);
        out += "<div class=\"modal-backdrop show\" style=\"z-index: " + std::to_string(z) +
               "\"></div>";
        out +=
            "<div class=\"modal d-block wf-dialog\" tabindex=\"-1\" role=\"alertdialog\" "
            "aria-modal=\"true\" aria-label=\"" +
            std::string(KindCaption(d.kind)) + "\" aria-describedby=\"wf-dialog-text-" + id +
            "\" data-wf-dialog=\"" + id + "\" data-wf-kind=\"" + KindName(d.kind) +
            "\" style=\"z-index: " + std::to_string(z + 5) +
            "\">"
            "<div class=\"modal-dialog modal-dialog-centered\"><div class=\"modal-content\">"
            "<div class=\"modal-body text-center p-4\"><i class=\"fa-3x mb-3 " +
            std::string(Icon(d.kind, false)) +
            "\" aria-hidden=\"true\"></i><div class=\"wf-dialog-text\" id=\"wf-dialog-text-" +
            id + "\">" +
            EscapeHtmlLines(d.text) +
            "</div></div><div class=\"modal-footer justify-content-center\">"
            "<button type=\"button\" class=\"btn btn-primary px-4\" data-wf-dlg=\"" +
            id + "\">OK</button></div></div></div></div>";
        z += 10;
    }
    bool any_toast = false;
    for (const auto& d : session.Dialogs()) any_toast = any_toast || (d.toast && !d.closed);
    // Toasts go after all dialogs in the order of Dialogs().
    if (any_toast) {
        for (const auto& d : session.Dialogs()) {
            if (!d.toast || d.closed) continue;
            std::string id = std::to_string(d.id);
            // Each toast has its own fixed container at its position; z-index 2100 puts it over
            // the first ten dialogs (up to 2090/2095), while an eleventh dialog's box at 2105
            // would cover it.
            out += std::string("<div class=\"toast-container position-fixed p-3 ") +
                   PositionClasses(d.position) +
                   "\" style=\"z-index: 2100\">"
                   "<div class=\"toast show wf-toast\" role=\"status\" aria-live=\"polite\" "
                   "aria-atomic=\"true\" data-wf-toast=\"" +
                   id + "\" data-wf-kind=\"" + KindName(d.kind) +
                   "\"><div class=\"d-flex\">"
                   "<div class=\"toast-body\"><i class=\"me-2 " +
                   Icon(d.kind, true) + "\" aria-hidden=\"true\"></i><span class=\"wf-toast-text\">" +
                   EscapeHtmlLines(d.text) +
                   "</span></div><button type=\"button\" class=\"btn-close me-2 m-auto\" "
                   "aria-label=\"Fechar\" data-wf-toast-close=\"" +
                   id + "\"></button></div></div></div>";
        }
    }
    return out;
}

}  // namespace platform::web
