/*
 * Declares the screen's state and its controls as members, each built with the form as owner, so
 * they live exactly as long as the form and ExportD2Bridge lays them out by reference. The opener
 * sets pNovoCad before Show; FormShow reads it to pick defaults, and the save reads it again to
 * choose Insert or Edit. SomaTotal and SomaPend hold the totals of the last bills search.
 * xcod_cidade and qtd_caixa_carregada_ carry values from loading to saving.
 */
#pragma once
// The customer registration screen: one customer row of the signed-in reseller on two tabs
// with hidden headers, the registration tab (with the company-registry and postal-code
// lookups and the city popup) and the accounts tab (the customer's bills, paid by PIX).
//
// The opener loads the row with Tdm::SelecionarCliente, then:
//   frmCadCliente()->pNovoCad = novo;  frmCadCliente()->Show();
#include <cstdint>
#include <string>

#include "platform/db/money.h"
#include "platform/web/web.h"
#include "screens/cadcliente/gravar_cad_cliente.h"

class TfrmCadCliente : public platform::web::Form {
  public:
    TfrmCadCliente();

    void ExportD2Bridge() override;
    void InitPrismControl(platform::web::Control& PrismControl) override;

    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void LerDadosCadCli();
    void ckCadastroClick();
    void ckTEFClick();
    void btnCidClick();
    void cxButton_salvarClick();
    void cxButton_sairClick();

    // Lookups of the registration tab.
    void btnBuscaCNPJClick();
    void btnCEPClick();

    // The accounts tab.
    void btnFinanceiroClick();
    void cxButton_BuscarContasClick();
    void btnPagarClick();
    void btnSairContaClick();
    void FormClosePix();

    // Reset to false by FormCreate inside the constructor, so the opener must set it after
    // creation and before Show.
    bool pNovoCad = false;
    // Handed to PagarPorPix together with the ticked bills.
    int32_t id_cab = 0;
    // Totals of the last bills search. Each search resets them and passes them by reference to
    // BuscarContasComTotais.
    platform::db::Money SomaTotal;
    platform::db::Money SomaPend;

    // --- registration tab ---
    platform::web::CheckBox ckCadastro{this, "ckCadastro", "CADASTRO"};
    // Parent of the registration inputs, gbTEF included. Enabling it from ckCadastro locks or
    // unlocks them together.
    platform::web::Panel pnCadastro{this, "pnCadastro"};
    platform::web::Panel pnCodigo{this, "pnCodigo", "Código:"};
    platform::web::Edit edCodigo{this, "edCodigo"};
    platform::web::Panel pnCpf{this, "pnCpf", "CPF/CNPJ:"};
    platform::web::Edit edCNPJ_CPF{this, "edCNPJ_CPF"};
    platform::web::Button btnBuscaCNPJ{this, "btnBuscaCNPJ"};
    platform::web::Panel pnRG{this, "pnRG", "IE/RG:"};
    platform::web::Edit edRg{this, "edRg"};
    platform::web::Panel pnNome{this, "pnNome", "Nome:"};
    platform::web::Edit edNome{this, "edNome"};
    platform::web::Panel pnRazao{this, "pnRazao", "Razão Social:"};
    platform::web::Edit edRazao{this, "edRazao"};
    platform::web::Panel pnEndereco{this, "pnEndereco", "Endereço:"};
    platform::web::Edit edEndereco{this, "edEndereco"};
    platform::web::Panel pnNumero{this, "pnNumero", "Número:"};
    platform::web::Edit edNumero{this, "edNumero"};
    platform::web::Panel pnCep{this, "pnCep", "CEP:"};
    platform::web::Edit edCep{this, "edCep"};
    platform::web::Button btnCEP{this, "btnCEP"};
    platform::web::Panel pnBairro{this, "pnBairro", "Bairro:"};
    platform::web::Edit edBairro{this, "edBairro"};
    platform::web::Panel pnCidade{this, "pnCidade", "Cidade:"};
    platform::web::Edit edtCidade{this, "edtCidade"};
    platform::web::Button btnCid{this, "btnCid"};
    platform::web::Panel pnEmail{this, "pnEmail", "Email:"};
    platform::web::Edit edEmail1{this, "edEmail1"};
    platform::web::Panel pnEmail2{this, "pnEmail2", "Email:"};
    platform::web::Edit edEmail2{this, "edEmail2"};
    platform::web::Panel pnTelefone{this, "pnTelefone", "Telefone:"};
    platform::web::Edit edFone1{this, "edFone1"};
    platform::web::Panel pnCelular{this, "pnCelular", "Celular:"};
    platform::web::Edit edCelular{this, "edCelular"};
    platform::web::Panel pnMensalidade{this, "pnMensalidade", "Mensalidade:"};
    platform::web::MoneyEdit edMensalidade{this, "edMensalidade"};
    platform::web::Panel pnImplatacao{this, "pnImplatacao", "Implantação"};
    platform::web::MoneyEdit edVlrImplantacao{this, "edVlrImplantacao"};
    platform::web::Panel pnDataAtiva{this, "pnDataAtiva", "Cadastro"};
    platform::web::DateEdit edDataAtiva{this, "edDataAtiva"};
    platform::web::Panel pnSituacao{this, "pnSituacao", "Situação:"};
    platform::web::ComboBox cbSituacao{this, "cbSituacao"};
    platform::web::Panel pnConvenio{this, "pnConvenio", "Convênio"};
    platform::web::DBLookupComboBox dblookConvenio{this, "dblookConvenio"};
    platform::web::CheckBox ckTEF{this, "ckTEF", "TEF ATIVO"};
    // Parent of edQtdCaixa, edValorTEF and edDataTEFAtivo, enabled from ckTEF.
    platform::web::Panel gbTEF{this, "gbTEF"};
    platform::web::Panel pnQtdCaixa{this, "pnQtdCaixa", "Qtd de Caixa"};
    platform::web::Edit edQtdCaixa{this, "edQtdCaixa"};
    platform::web::Panel pnValorTEF{this, "pnValorTEF", "Valor TEF"};
    platform::web::MoneyEdit edValorTEF{this, "edValorTEF"};
    platform::web::Panel pndataTEF{this, "pndataTEF", "Ativação"};
    platform::web::DateEdit edDataTEFAtivo{this, "edDataTEFAtivo"};
    platform::web::Button cxButton_salvar{this, "cxButton_salvar", "Salvar"};
    platform::web::Button btnFinanceiro{this, "btnFinanceiro", "Financeiro"};
    platform::web::Button cxButton_sair{this, "cxButton_sair", "Sair"};

    // --- accounts tab ---
    platform::web::Label Label_TituloConta{this, "Label_TituloConta", "Contas Receber/Recebidas"};
    platform::web::DateEdit dtIniConta{this, "dtIniConta"};
    platform::web::DateEdit dtFimConta{this, "dtFimConta"};
    platform::web::RadioButton rbPendente{this, "rbPendente", "Pendente", "situacaoConta"};
    platform::web::RadioButton rbBaixado{this, "rbBaixado", "Baixado", "situacaoConta"};
    platform::web::RadioButton rbTodos{this, "rbTodos", "Todos", "situacaoConta"};
    platform::web::Button cxButton_BuscarContas{this, "cxButton_BuscarContas", "Buscar"};
    // Shows 20 rows a page, with BAIXADO drawn as a badge (see InitPrismControl).
    platform::web::DBGrid dbgFinan{this, "dbgFinan"};
    platform::web::Edit edTotal{this, "edTotal"};
    platform::web::Edit edPendente{this, "edPendente"};
    platform::web::Button btnPagar{this, "btnPagar", "PAGAR"};
    platform::web::Button btnSairConta{this, "btnSairConta", "Sair"};

  private:
    void Mensagem(const std::string& texto, platform::web::DlgType tipo, int ms);
    void Toast(const std::string& texto);
    // Puts the city of the current row of qryAux (after locating the state) into the screen.
    void SelecionarCidadeAux(const std::string& uf);
    int CodigoDoCliente() const;
    void ExportAbaCadastro(platform::web::ItemList& aba);
    void ExportAbaContas(platform::web::ItemList& aba);

    // Code of the chosen city. It comes from COD_CIDADE on load, is set by the city popup, is 0
    // for a new registration, and is saved as COD_CIDADE.
    int32_t xcod_cidade = 0;
    // The number of cash registers as shown on load, so that an untouched input keeps it.
    QtdCaixaCarregada qtd_caixa_carregada_;
};

// The calling session's registration screen, or nullptr before it was created.
TfrmCadCliente* frmCadCliente();
