// The main form's two reports: their layouts and pipelines, printing to PDF and the preview page.
#include <filesystem>
#include <stdexcept>

#include "data/tdm.h"
#include "relatorio/layouts.h"
#include "server/main/frm_main.h"

namespace fs = std::filesystem;
namespace web = platform::web;

// Layouts are set even without a data module, and the data pipelines only when dm() exists. Both
// reports read the pipeline "pipRevenda" from the same query, qRevenda.
void TfrmMain::LigarRelatorios() {
    repContas.SetLayout(LayoutRelReceber());
    repClientes.SetLayout(LayoutRelClientes());
    if (Tdm* modulo = dm()) {
        repContas.AddPipeline("pipContas", modulo->qRelReceber);
        repContas.AddPipeline("pipRevenda", modulo->qRevenda);
        repClientes.AddPipeline("pipClientes", modulo->qClientes);
        repClientes.AddPipeline("pipRevenda", modulo->qRevenda);
    }
}

// Returns one of three things. On success it returns the PDF path. When sPathPDF is empty it
// returns an empty string, and only the template step runs. On any exception it returns the error
// text starting "Erro ao gerar PDF\r\n", which is also shown as an error toast at the top right
// for 4000 ms. Callers tell success from failure only by this string.
std::string TfrmMain::carregaRTM_ParaPDF(const std::string& ArquivoRTM, const std::string& sPathPDF,
                                         const std::string& sNomePDF, bool BaixarWeb) {
    std::string resultado;
    try {
        // Report must first point at repContas or repClientes.
        if (!Report) throw std::logic_error("no report chosen to print");
        // An earlier PDF goes first, so a failed print leaves none behind.
        if (!sPathPDF.empty()) {
            // Through the error_code overload, a missing file raises no exception.
            std::error_code ignorado;
            fs::remove(sPathPDF + sNomePDF, ignorado);
        }

        Report->TemplateFileName = ArquivoRTM;
        bool carregado = false;
        if (fs::exists(ArquivoRTM)) {
            try {
                Report->LoadFromTemplate();
                carregado = true;
            } catch (const std::exception&) {
                // An unreadable template is replaced by the current layout below.
            }
        }
        // A missing or unreadable template file is written from the current layout, so the next
        // call loads it instead.
        if (!carregado) Report->SaveToTemplate();

        if (sPathPDF.empty()) return {};
        resultado = sPathPDF + sNomePDF;
        Report->PrintToPDF(resultado);
        // Sent to the browser only if printing left the file on disk.
        if (BaixarWeb && fs::exists(resultado)) SendFile(resultado, false, "");
    } catch (const std::exception& e) {
        resultado = std::string("Erro ao gerar PDF\r\n") + e.what();
        ShowMessage(resultado, false, 4000, web::mtError, web::ToastTopRight);
    }
    return resultado;
}

void TfrmMain::GerarHTML_Preview(const std::string& UrlPDF, std::vector<std::string>& shtml) {
    // UrlPDF is a file name inside the session's download folder: "rel.pdf" gives
    // "/downloads/rel.pdf", used both as the embedded object and as the fallback link.
    const std::string url = "/downloads/" + UrlPDF;
    shtml.push_back("  <!DOCTYPE html>");
    shtml.push_back("  <html lang=\"pt-BR\">");
    shtml.push_back("  <head>");
    shtml.push_back("      <meta charset=\"UTF-8\">");
    shtml.push_back(
        "      <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">");
    shtml.push_back("  </head>");
    shtml.push_back("  <body>");
    shtml.push_back("      <h1>Pré-Visualidor de PDF</h1>");
    shtml.push_back("      <object data=\"" + url +
                    "\" type=\"application/pdf\" width=\"100%\" height=\"600px\">");
    shtml.push_back("          <p>Seu navegador nao consegue exibir o PDF.");
    shtml.push_back("             <a href=\"" + url + "\">Clique aqui para baixar o PDF.</a>");
    shtml.push_back("          </p>");
    shtml.push_back("      </object>");
    shtml.push_back("  </body>");
    shtml.push_back("  </html>");
}

std::string PastaDownloadsSessao() {
    web::Session* sessao = web::CurrentSession();
    if (!sessao) throw std::logic_error("no browser session on this thread");
    // The trailing "/" lets callers append a file name directly, as carregaRTM_ParaPDF does with
    // sPathPDF + sNomePDF.
    return sessao->DownloadFolder().string() + "/";
}
