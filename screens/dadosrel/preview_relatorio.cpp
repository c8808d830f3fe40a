#include "screens/dadosrel/preview_relatorio.h"

#include <filesystem>
#include <vector>

#include "server/main/frm_main.h"

namespace web = platform::web;

void MostrarRelatorio(web::Form& tela, TfrmMain& principal, const std::string& arquivo_rtm,
                      const std::string& pasta_pdf, const std::string& nome_pdf, web::Memo& memo) {
    const std::string caminho =
        principal.carregaRTM_ParaPDF(arquivo_rtm, pasta_pdf, nome_pdf, false);
    std::error_code ec;
    if (caminho.empty() || !std::filesystem::is_regular_file(caminho, ec)) {
        tela.ShowMessage("não foi possível gerar relatorio ", true, 4000, web::mtError,
                         web::ToastTopRight);
        return;
    }
    std::vector<std::string> pagina;
    principal.GerarHTML_Preview(nome_pdf, pagina);
    if (memo.Lines == pagina) {
        // The same page text would leave the browser's PDF object as it is, showing the
        // earlier file: the page is sent once without it, so the new PDF is loaded.
        memo.Lines.clear();
        if (web::Session* sessao = web::CurrentSession()) sessao->Flush();
    }
    memo.Lines = std::move(pagina);
}
