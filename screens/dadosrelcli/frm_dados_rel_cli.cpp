/*
 * Runs the customer report. Generate builds qClientes through MontarRelClientes from the
 * situation, the date range and the radio that names the date column to filter, and opens it. When
 * rows came back, it prints relclientes.rtm to PDF into the page memo. The search and the print
 * sit in separate try blocks so that each failure gets its own toast, and both queries are closed
 * afterwards.
 */
#include "screens/dadosrelcli/frm_dados_rel_cli.h"

#include <exception>
#include <stdexcept>

#include "data/helpers.h"
#include "data/tdm.h"
#include "screens/dadosrel/consultas_relatorio.h"
#include "screens/dadosrel/preview_relatorio.h"
#include "server/main/frm_main.h"

namespace web = platform::web;

TfrmDadosRelCli::TfrmDadosRelCli() : TfrmDadosRelBase("frmDadosRelCli") {
    cxButton_salvar.OnClick = [this] { cxButton_salvarClick(); };
    OnShow = [this] { FormShow(); };
}

void TfrmDadosRelCli::ExportD2Bridge() {
    ExportarTelaRelatorio({&rbdataCad, &rbDataLib, &rbDataVencChave, &rbDataTodos});
}

// Unlike the receivables report, showing this screen leaves the chosen radio and the preview as
// they were.
void TfrmDadosRelCli::FormShow() {
    dtIni.SetDate(PrimeiroDiaMes());
    dtFim.SetDate(UltimoDiaMes());
}

void TfrmDadosRelCli::cxButton_salvarClick() {
    Tdm* modulo = dm();
    TfrmMain* principal = frmMain();
    // These start false and empty, so a failed search skips the print; after a search error the
    // user sees both the error toast and the "Sem registros" toast.
    bool tem_registros = false;
    std::string arquivo_rtm;
    try {
        if (!modulo || !principal) throw std::logic_error("report screen without its session");
        // rbDataTodos, or no checked radio at all, means no date condition.
        const DataCliente data = rbdataCad.Checked()         ? DataCliente::Cadastro
                                 : rbDataLib.Checked()       ? DataCliente::Liberacao
                                 : rbDataVencChave.Checked() ? DataCliente::VencChave
                                                             : DataCliente::Nenhuma;
        MontarRelClientes(modulo->qClientes, cmbSituacao.ItemIndex(), cmbSituacao.Text(), data,
                          modulo->Cod_Revenda, dtIni.Date(), dtFim.Date());
        modulo->qClientes.Open();
        tem_registros = !modulo->qClientes.IsEmpty();
        arquivo_rtm = ObterPastaApp("relatorio") + "relclientes.rtm";
        principal->Report = &principal->repClientes;
    } catch (const std::exception& e) {
        ShowMessage(std::string("Erro na pesquisa de clientes\r\n") + e.what(), false, 4000,
                    web::mtError, web::ToastTopRight);
    }
    try {
        if (!tem_registros) {
            ShowMessage("Sem registros para gerar relatório ", true, 4000, web::mtWarning,
                        web::ToastTopRight);
        } else if (!arquivo_rtm.empty()) {
            MostrarRelatorio(*this, *principal, arquivo_rtm, PastaDownloadsSessao(),
                             "relclientes.pdf", mHtml);
        }
    } catch (const std::exception& e) {
        ShowMessage(std::string("Erro ao gerar relatorio \r\n") + e.what(), false, 4000,
                    web::mtError, web::ToastTopRight);
    }
    // Runs in every case; qRelReceber is closed too, although this screen opens only qClientes.
    if (modulo) {
        modulo->qClientes.Close();
        modulo->qRelReceber.Close();
    }
}

TfrmDadosRelCli* frmDadosRelCli() {
    return web::GetInstance<TfrmDadosRelCli>();
}
