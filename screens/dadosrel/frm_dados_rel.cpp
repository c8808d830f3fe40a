/*
 * Runs the receivables report. Generate builds qRelReceber through MontarRelContas from the dates,
 * the situation combo and the paid-state radios, and saves the statement text under the app's sql
 * folder. It then opens the query, points the main form's Report at repContas and, when rows came
 * back, prints relreceber.rtm to PDF into the page memo. Showing the screen clears the preview and
 * presets pending bills of the current month. Errors become a toast, and the queries are closed
 * afterwards in every case.
 */
#include "screens/dadosrel/frm_dados_rel.h"

#include <exception>
#include <filesystem>
#include <stdexcept>

#include "data/helpers.h"
#include "data/tdm.h"
#include "platform/files/atomic_file.h"
#include "screens/dadosrel/consultas_relatorio.h"
#include "screens/dadosrel/preview_relatorio.h"
#include "server/main/frm_main.h"

namespace web = platform::web;

TfrmDadosRel::TfrmDadosRel() : TfrmDadosRelBase("frmDadosRel") {
    cxButton_salvar.OnClick = [this] { cxButton_salvarClick(); };
    OnShow = [this] { FormShow(); };
    OnClose = [this] { FormClose(); };
}

void TfrmDadosRel::ExportD2Bridge() {
    ExportarTelaRelatorio({&rbPendente, &rbBaixado, &rbTodos});
}

// Clears mHtml so the preview from an earlier visit is not shown again.
void TfrmDadosRel::FormShow() {
    mHtml.Lines.clear();
    rbPendente.SetChecked(true);
    dtIni.SetDate(PrimeiroDiaMes());
    dtFim.SetDate(UltimoDiaMes());
}

void TfrmDadosRel::cxButton_salvarClick() {
    // Fetched outside the try so that the closing step at the end can still test modulo after an
    // error.
    Tdm* modulo = dm();
    TfrmMain* principal = frmMain();
    try {
        if (!modulo || !principal) throw std::logic_error("report screen without its session");
        const EstadoBaixa baixa = rbPendente.Checked()  ? EstadoBaixa::Pendente
                                  : rbBaixado.Checked() ? EstadoBaixa::Baixado
                                                        : EstadoBaixa::Todos;
        MontarRelContas(modulo->qRelReceber, cmbSituacao.ItemIndex(), cmbSituacao.Text(), baixa,
                        modulo->Cod_Revenda, dtIni.Date(), dtFim.Date());
        // The last statement stays on disk for diagnosis, also when it fails to open.
        platform::files::WriteFileAtomically(ObterPastaApp("sql") + "relcontas.txt",
                                             modulo->qRelReceber.SQL.Text());
        modulo->qRelReceber.Open();
        const bool tem_registros = !modulo->qRelReceber.IsEmpty();

        const std::string arquivo_rtm = ObterPastaApp("relatorio") + "relreceber.rtm";
        const std::string pasta_pdf = PastaDownloadsSessao();
        principal->Report = &principal->repContas;
        if (!tem_registros) {
            ShowMessage("Sem registros para gerar relatório ", true, 4000, web::mtWarning,
                        web::ToastTopRight);
        } else {
            MostrarRelatorio(*this, *principal, arquivo_rtm, pasta_pdf, "relreceber.pdf", mHtml);
        }
    } catch (const std::exception& e) {
        ShowMessage(std::string("Erro ao gerar relatorio \r\n") + e.what(), false, 4000,
                    web::mtError, web::ToastTopRight);
    }
    // Runs after success and after a caught error alike; qClientes is closed too, even though this
    // screen opens only qRelReceber.
    if (modulo) {
        modulo->qClientes.Close();
        modulo->qRelReceber.Close();
    }
}

// Tests dm() because the module may already be gone when the form closes.
void TfrmDadosRel::FormClose() {
    if (Tdm* modulo = dm()) modulo->qRelReceber.Close();
}

TfrmDadosRel* frmDadosRel() {
    return web::GetInstance<TfrmDadosRel>();
}
