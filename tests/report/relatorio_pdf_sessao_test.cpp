// The main form's report-to-PDF routine and preview page, in a signed-in session on the demo
// database: template written or replaced, PDF in the session's folder, failures reported.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>

#include "data/helpers.h"
#include "data/tdm.h"
#include "platform/report/template_file.h"
#include "screens/dadosrel/frm_dados_rel.h"
#include "screens/dadosrelcli/frm_dados_rel_cli.h"
#include "server/main/frm_main.h"
#include "tests/signin/sessao_teste.h"

namespace fs = std::filesystem;
namespace web = platform::web;

namespace {

// Drives a session signed in as ANA on the demo database to check the main form's
// carregaRTM_ParaPDF, the report screens that call it, and the HTML preview page. SetUp logs in,
// records the session's download folder and creates the template folder. Helpers print the
// customer report, open its screen and wait for or close dialogs, running form code on the
// session's thread through NaSessao or Post. Successful prints are read back with pdftotext and
// checked against totals computed from the database. Failures are checked through dialog and toast
// text, the absence of a PDF, and closed queries.
std::string TextoDoPdf(const std::string& pdf) {
    // The path is wrapped in single quotes and "-" sends the text to stdout; -layout keeps each
    // footer on one line so its words can be split below.
    const std::string comando = "pdftotext -layout '" + pdf + "' -";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(comando.c_str(), "r"), pclose);
    std::string texto;
    std::array<char, 4096> buf{};
    size_t n = 0;
    // Reads stdout in 4096-byte chunks until it ends; if popen fails the pointer is null, the loop
    // never runs and the text is empty. pclose runs when pipe goes out of scope.
    while (pipe && (n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
        texto.append(buf.data(), n);
    return texto;
}

std::vector<std::string> Palavras(const std::string& linha) {
    std::istringstream in(linha);
    std::vector<std::string> palavras;
    // Splits on any whitespace, so the wide column gaps from -layout collapse.
    for (std::string p; in >> p;) palavras.push_back(p);
    return palavras;
}

class RelatorioSessao : public ::testing::Test {
  protected:
    void SetUp() override {
        portal_ = std::make_unique<PortalTeste>(BancoDemo::Instancia().Caminho());
        sessao_ = portal_->NovaSessao();
        PortalTeste::Clicar(
            *sessao_, "Form_Login-Button_Login",
            {{"Form_Login-Edit_UserName", "ANA"}, {"Form_Login-Edit_Password", "ana123"}});
        // ASSERT in SetUp stops the test when sign-in never reaches the main form.
        ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] { return frmMain() != nullptr; }));
        // The folder ends with a slash, as WritesTheMissingTemplateThenLoadsIt checks, so file
        // names are appended to it directly.
        pasta_pdf_ = NaSessao(*sessao_, [] { return PastaDownloadsSessao(); });
        rtm_ = portal_->Pasta() + "/relatorio/relclientes.rtm";
        // Only the folder is created; the template itself must be absent at the start, as
        // WritesTheMissingTemplateThenLoadsIt asserts.
        fs::create_directories(portal_->Pasta() + "/relatorio");
    }

    // Prints repClientes on the session's thread.
    std::string Imprimir(const std::string& pasta) {
        return NaSessao(*sessao_, [&] {
            TfrmMain* principal = frmMain();
            // Report is pointed at repClientes before the call, and the edited-template test later
            // reads the reloaded layout back from repClientes.
            principal->Report = &principal->repClientes;
            // Per the tests below, this returns the PDF's full path on success, an empty string
            // for an empty folder, and the error text on failure.
            return principal->carregaRTM_ParaPDF(rtm_, pasta, "relclientes.pdf", false);
        });
    }

    // Opens the customer report screen and presses its button.
    void GerarRelatorioClientes() {
        NaSessao(*sessao_, [] { frmMain()->menuRelClientesClick(); });
        ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] {
            // Page() can be null while the screen opens, hence the check before Name().
            return sessao_->Page() && sessao_->Page()->Name() == "frmDadosRelCli";
        }));
        PortalTeste::Clicar(*sessao_, "frmDadosRelCli-cxButton_salvar");
    }
    // The first open message (dialog or toast) once there is one: {toast, text}.
    std::pair<bool, std::string> EsperarMensagem() {
        std::pair<bool, std::string> m;
        // EXPECT rather than ASSERT: on a timeout the test goes on, and the returned pair stays
        // {false, ""}.
        EXPECT_TRUE(EsperarNaSessao(*sessao_, [&] {
            for (const auto& d : sessao_->Dialogs())
                if (!d.closed) {
                    m = {d.toast, d.text};
                    return true;
                }
            return false;
        }));
        return m;
    }
    void FecharMensagens() {
        PortalTeste::FecharDialogos(*sessao_);
        // Succeeds once the list is empty or every dialog reports closed.
        EXPECT_TRUE(EsperarNaSessao(*sessao_, [&] {
            for (const auto& d : sessao_->Dialogs())
                if (!d.closed) return false;
            return true;
        }));
    }

    std::unique_ptr<PortalTeste> portal_;
    std::shared_ptr<web::Session> sessao_;
    std::string pasta_pdf_, rtm_;
};

TEST_F(RelatorioSessao, CustomerReportCountsAndSumsEachCityAndTheWholeList) {
    // What the report must add up: ANA's customers (code above 1) by city, in city code order.
    const auto cidades =
        BancoDemo::Instancia()
            .Executar(
                "select count(*), coalesce(sum(contr_valor), 0) from vw_listaclientes where "
                "codigo > 1 and cod_convenio = (select cod_revenda from usuario where nome = "
                "'ANA') group by cod_cidade, cidade order by cod_cidade")
            .rows;
    // At least two cities are needed, so a group total that did not restart at zero would differ
    // from the per-city sums.
    ASSERT_GE(cidades.size(), 2u);
    std::vector<std::string> esperadoCidades;
    int64_t quantidade = 0;
    platform::db::Money total;
    for (const auto& linha : cidades) {
        const int64_t n = platform::db::ValueToInt64(linha.at(0));
        const platform::db::Money soma = platform::db::ValueToMoney(linha.at(1));
        // Each expected footer is the count plus the amount as one word, the amount being
        // FormatarMoeda's text without its first three characters, matching the words split out of
        // the PDF.
        esperadoCidades.push_back(std::to_string(n) + " " + FormatarMoeda(soma).substr(3));
        quantidade += n;
        total += soma;
    }

    GerarRelatorioClientes();
    ASSERT_TRUE(EsperarNaSessao(*sessao_, [] {
        // Lines in mHtml plus a closed qClientes mark the end of the run; the PDF is read only
        // after that.
        return !frmDadosRelCli()->mHtml.Lines.empty() && !dm()->qClientes.Active();
    }));
    EXPECT_TRUE(PortalTeste::Dialogos(*sessao_).empty());
    const std::string texto = TextoDoPdf(pasta_pdf_ + "relclientes.pdf");

    // Group footers "Quantidade: N  Total X": each city counted and summed from zero.
    std::vector<std::string> rodapesCidade;
    std::vector<std::string> rodapePagina;
    std::istringstream linhas(texto);
    for (std::string linha; std::getline(linhas, linha);) {
        const std::vector<std::string> p = Palavras(linha);
        // Group footers carry "Quantidade:" with a colon and the page footer "Quantidade" without
        // one; only four-word lines count, so the amount must print as one word.
        if (p.size() == 4 && p[0] == "Quantidade:" && p[2] == "Total")
            rodapesCidade.push_back(p[1] + " " + p[3]);
        else if (p.size() == 4 && p[0] == "Quantidade" && p[2] == "Total")
            rodapePagina = p;
    }
    EXPECT_EQ(rodapesCidade, esperadoCidades) << texto;
    // The last page's footer runs over every row of the report.
    ASSERT_EQ(rodapePagina.size(), 4u) << texto;
    // Example: cities with 3 and 2 customers must end with a page-footer count of 5.
    EXPECT_EQ(rodapePagina[1], std::to_string(quantidade));
    EXPECT_EQ(rodapePagina[3], FormatarMoeda(total).substr(3));
}

TEST_F(RelatorioSessao, CustomerReportThatCannotBeWrittenSaysSoInAToast) {
    // A folder where the PDF should go: the print fails and no file is there afterwards.
    fs::create_directories(pasta_pdf_ + "relclientes.pdf/ocupado");
    GerarRelatorioClientes();
    const auto erro = EsperarMensagem();
    EXPECT_FALSE(erro.first);
    // rfind with position 0 tests that the text starts with the prefix.
    EXPECT_EQ(erro.second.rfind("Erro ao gerar PDF\r\n", 0), 0u) << erro.second;
    PortalTeste::FecharDialogos(*sessao_);
    std::string aviso;
    // The toast is looked for only after the error dialog has been closed.
    ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] {
        for (const auto& d : sessao_->Dialogs())
            if (!d.closed && d.toast) aviso = d.text;
        return !aviso.empty();
    }));
    // The message ends with a space, exactly as compared.
    EXPECT_EQ(aviso, "não foi possível gerar relatorio ");
    FecharMensagens();
    // No preview lines are written after the failed print.
    EXPECT_TRUE(NaSessao(*sessao_, [] { return frmDadosRelCli()->mHtml.Lines.empty(); }));
}

TEST_F(RelatorioSessao, WritesTheMissingTemplateThenLoadsIt) {
    ASSERT_FALSE(fs::exists(rtm_));
    // With no template at rtm_, the print still succeeds and leaves a template there.
    EXPECT_EQ(Imprimir(pasta_pdf_), pasta_pdf_ + "relclientes.pdf");
    EXPECT_TRUE(fs::is_regular_file(pasta_pdf_ + "relclientes.pdf"));
    // The session's own folder, not the shared download folder of the web root.
    EXPECT_EQ(pasta_pdf_,
              NaSessao(*sessao_, [&] { return sessao_->DownloadFolder().string(); }) + "/");
    EXPECT_FALSE(fs::exists(portal_->Pasta() + "/wwwroot/downloads/relclientes.pdf"));
    const platform::report::Layout gravado = platform::report::LoadLayout(rtm_);
    EXPECT_EQ(gravado.name, "repClientes");

    // An edited template replaces the session's layout on the next print.
    platform::report::Layout editado = gravado;
    // Band 0, item 2 is changed only as a marker, to see whether the file is loaded back.
    editado.bands[0].items[2].text = "Clientes editados";
    platform::report::SaveLayout(editado, rtm_);
    EXPECT_EQ(Imprimir(pasta_pdf_), pasta_pdf_ + "relclientes.pdf");
    // The edit shows up in the session's repClientes, so the next print loaded the template file
    // into it.
    EXPECT_EQ(NaSessao(*sessao_,
                       [] { return frmMain()->repClientes.GetLayout().bands[0].items[2].text; }),
              "Clientes editados");
    EXPECT_TRUE(PortalTeste::Dialogos(*sessao_).empty());
}

TEST_F(RelatorioSessao, GarbageTemplateIsReplacedAndEmptyFolderPrintsNothing) {
    test_support::WriteFile(rtm_, "\x01garbage");
    // An empty folder gives an empty string and no PDF, yet the unreadable template is still
    // replaced by a valid repClientes layout.
    EXPECT_EQ(Imprimir(""), "");
    EXPECT_EQ(platform::report::LoadLayout(rtm_).name, "repClientes");
    EXPECT_FALSE(fs::exists(pasta_pdf_ + "relclientes.pdf"));
    EXPECT_TRUE(PortalTeste::Dialogos(*sessao_).empty());
}

TEST_F(RelatorioSessao, AFailedPrintShowsTheErrorAndLeavesNoEarlierPdf) {
    test_support::WriteFile(pasta_pdf_ + "relclientes.pdf", "earlier");
    // The customer query cannot open: the print fails after the old PDF was deleted.
    NaSessao(*sessao_, [] {
        Tdm* modulo = dm();
        modulo->qClientes.Close();
        modulo->qClientes.SQL.Clear();
        modulo->qClientes.SQL.Add("select * from tabela_que_nao_existe");
    });
    // The promise is shared so the posted lambda keeps it alive. Post instead of NaSessao leaves
    // the test thread free to see and close the error dialog before taking the result.
    auto resultado = std::make_shared<std::promise<std::string>>();
    sessao_->Post([this, resultado] {
        TfrmMain* principal = frmMain();
        principal->Report = &principal->repClientes;
        resultado->set_value(
            principal->carregaRTM_ParaPDF(rtm_, pasta_pdf_, "relclientes.pdf", false));
    });
    ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] {
        for (const auto& d : sessao_->Dialogs())
            if (!d.toast && !d.closed) return true;
        return false;
    }));
    const std::vector<std::string> dialogos = PortalTeste::Dialogos(*sessao_);
    ASSERT_EQ(dialogos.size(), 1u);
    EXPECT_EQ(dialogos[0].rfind("Erro ao gerar PDF\r\n", 0), 0u) << dialogos[0];
    PortalTeste::FecharDialogos(*sessao_);
    const std::string texto = resultado->get_future().get();
    // The routine returns the same text it showed in the dialog.
    EXPECT_EQ(texto, dialogos[0]);
    // Neither the earlier file nor a new one remains.
    EXPECT_FALSE(fs::exists(pasta_pdf_ + "relclientes.pdf"));
}

TEST_F(RelatorioSessao, ReceivablesScreenReportsAFailureAndClosesItsQueries) {
    // A file where the sql folder should be: the diagnostic query cannot be written.
    test_support::WriteFile(portal_->Pasta() + "/sql", "not a folder");
    NaSessao(*sessao_, [] { frmMain()->menuRelContasClick(); });
    ASSERT_TRUE(EsperarNaSessao(*sessao_, [] { return frmDadosRel() != nullptr; }));
    PortalTeste::Clicar(*sessao_, "frmDadosRel-cxButton_salvar");
    ASSERT_TRUE(EsperarNaSessao(*sessao_, [&] {
        for (const auto& d : sessao_->Dialogs())
            if (!d.toast && !d.closed) return true;
        return false;
    }));
    const std::vector<std::string> dialogos = PortalTeste::Dialogos(*sessao_);
    ASSERT_EQ(dialogos.size(), 1u);
    EXPECT_EQ(dialogos[0].rfind("Erro ao gerar relatorio \r\n", 0), 0u) << dialogos[0];
    PortalTeste::FecharDialogos(*sessao_);
    // Both report queries, receivables and customers, must be closed once the error is dismissed.
    EXPECT_TRUE(EsperarNaSessao(
        *sessao_, [] { return !dm()->qRelReceber.Active() && !dm()->qClientes.Active(); }));
    EXPECT_TRUE(NaSessao(*sessao_, [] { return frmDadosRel()->mHtml.Lines.empty(); }));
}

TEST_F(RelatorioSessao, PreviewLinesComeAfterWhatTheListHeld) {
    std::vector<std::string> linhas{"antes"};
    NaSessao(*sessao_, [&] { frmMain()->GerarHTML_Preview("relreceber.pdf", linhas); });
    // The 15 preview lines are appended after the line already there, 16 in all.
    ASSERT_EQ(linhas.size(), 16u);
    EXPECT_EQ(linhas[0], "antes");
    EXPECT_EQ(linhas[1], "  <!DOCTYPE html>");
    EXPECT_EQ(linhas[8], "      <h1>Pré-Visualidor de PDF</h1>");
    // The embedded viewer and the download link both point at /downloads/ plus the given file
    // name.
    EXPECT_EQ(linhas[9],
              "      <object data=\"/downloads/relreceber.pdf\" type=\"application/pdf\" "
              "width=\"100%\" height=\"600px\">");
    EXPECT_EQ(linhas[11],
              "             <a href=\"/downloads/relreceber.pdf\">Clique aqui para baixar o "
              "PDF.</a>");
    EXPECT_EQ(linhas[15], "  </html>");
}

}  // namespace
