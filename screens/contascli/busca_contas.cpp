/*
 * Sets up the shared bills grid and runs a bills search that also totals the rows.
 * BuscarContasComTotais holds the grid's updates while the caller's loader fills qryContas. It
 * adds each row's ValorAtual to the total, and also to the pending sum when BAIXADO is not "S",
 * then returns to the first row.
 */
#include "screens/contascli/busca_contas.h"

#include "data/helpers.h"
#include "data/tdm.h"

using platform::db::Money;

void MontarGradeContas(platform::web::DBGrid& grade, Tdm& modulo, int larguraVencimento,
                       int larguraPago) {
    grade.SetDataSet(modulo.qryContas);
    grade.MultiSelect = true;
    grade.Columns.Add("CR_CLI", "Cod. Cli", 50);
    grade.Columns.Add("NOME", "Nome", 200);
    grade.Columns.Add("CR_DATAVENC", "Vencimento", larguraVencimento);
    grade.Columns.Add("ValorAtual", "Valor", 60);
    grade.Columns.Add("JurosCalculado", "Juros", 60);
    grade.Columns.Add("BAIXADO", "Pago", larguraPago);
}

void BuscarContasComTotais(Tdm& modulo, const std::function<void()>& carregar,
                           const TotaisContas& totais,
                           const std::function<void(const std::string&)>& avisarErro) {
    platform::db::Query& contas = modulo.qryContas;
    // Runs after both success and failure: it releases the updates, shows the totals reached so
    // far and reports DM_Erro.
    auto concluir = [&] {
        contas.EnableControls();
        totais.edTotal.SetText(FormatarMoeda(totais.total));
        totais.edPendente.SetText(FormatarMoeda(totais.pendente));
        if (!modulo.DM_Erro.empty()) avisarErro(modulo.DM_Erro);
    };
    contas.DisableControls();
    try {
        carregar();
        if (contas.Active()) {
            // The totals cover every row, also those past the grid's limit.
            while (!contas.Eof()) {
                const Money valor = contas.FieldByName("ValorAtual").AsCurrency();
                // The referenced totals are added to, not reset, so the values passed in are the
                // starting sums.
                totais.total += valor;
                if (contas.FieldByName("BAIXADO").AsString() != "S") totais.pendente += valor;
                contas.Next();
            }
            contas.First();
        }
    } catch (...) {
        concluir();
        throw;
    }
    concluir();
}
