/*
 * Database of the resellers' portal (Firebird 3, dialect 3, UTF8).
 *
 * Applies to an empty database:
 *   isql-fb -user SYSDBA -i db/schema.sql /path/to/database.fdb
 * Create the database first with default character set UTF8, for example
 *   echo "create database '/path/to/database.fdb' user 'SYSDBA' default character set UTF8;" | isql-fb -q
 *
 * Tables, view and generators are those the portal reads and writes; column types
 * follow the portal's datasets.  Codes come from generators: clientes, pag_conv and
 * the other tables with a surrogate key get their code from a BEFORE INSERT trigger
 * when a row is inserted with code 0 or null.
 */

SET SQL DIALECT 3;
SET AUTODDL ON;

/* ---------------------------------------------------------------- generators */

CREATE GENERATOR GNT_CLIENTES;
CREATE GENERATOR GNT_CONTASR;
CREATE GENERATOR GNT_CIDADES;
CREATE GENERATOR GNT_PAG_CONV;
CREATE GENERATOR GNT_LIBERACOES_LANC;
CREATE GENERATOR GNT_CAIXA_DIARIO_LANC;

/* ---------------------------------------------------------------- company settings */

CREATE TABLE CONFIGURACAO (
  COD_CONFIG             INTEGER NOT NULL,
  RAZAO_SOCIAL           VARCHAR(80),
  JUROGERAL              NUMERIC(18,2) DEFAULT 0,   /* general interest, percent per month */
  CONSTRAINT PK_CONFIGURACAO PRIMARY KEY (COD_CONFIG)
);

/* ---------------------------------------------------------------- cities */

CREATE TABLE CIDADES (
  CODIGO                 INTEGER NOT NULL,
  NOME                   VARCHAR(50) NOT NULL,
  UF                     VARCHAR(2),
  CODMUN_IBGE            VARCHAR(7),
  CONSTRAINT PK_CIDADES PRIMARY KEY (CODIGO)
);
CREATE INDEX IX_CIDADES_NOME ON CIDADES (NOME);

/* ---------------------------------------------------------------- resellers */

CREATE TABLE CLIENTEJURIDICO (
  CODIGO                 INTEGER NOT NULL,
  RAZAO                  VARCHAR(50),
  "DATA"                 VARCHAR(15),
  FANTASIA               VARCHAR(50),
  ENDERECO               VARCHAR(50),
  BAIRRO                 VARCHAR(50),
  UF                     VARCHAR(2),
  CEP                    VARCHAR(15),
  TELEFONE               VARCHAR(15),
  FAX                    VARCHAR(15),
  CELULAR                VARCHAR(15),
  CNPJ                   VARCHAR(50),
  INSCRICAO              VARCHAR(15),
  CREDITO                NUMERIC(18,2),
  LIMITE                 NUMERIC(18,2),
  DESCONTO               NUMERIC(18,2),
  OBS                    VARCHAR(200),
  CODCIDADE              VARCHAR(10),
  CODFILIAL              INTEGER,
  DIA_PGTO               INTEGER,
  NAO_BLOQCLIENTES       VARCHAR(1),
  FONE                   VARCHAR(20),
  CONTATO                VARCHAR(50),
  CONV_IMPORTAC          INTEGER,
  DT_IMPORTAC            DATE,
  CARENCIA_BLOQ          INTEGER,
  CARENCIA_JUROS         INTEGER,
  NAO_PAGA_COMISSAO      VARCHAR(1),
  VALOR_PONTO            NUMERIC(18,4),
  PONTO                  NUMERIC(18,4),
  COMISSAO               NUMERIC(18,2),
  JUROS_DIA              NUMERIC(18,2),
  MULTA                  NUMERIC(18,2),
  LANC_DEBITO            SMALLINT,
  COD_CENTRO_CUSTO       INTEGER,
  PG_PIX_ON              SMALLINT,
  LISTA_CONTAS           SMALLINT,
  CONSTRAINT PK_CLIENTEJURIDICO PRIMARY KEY (CODIGO)
);
CREATE INDEX IX_CLIENTEJURIDICO_CNPJ ON CLIENTEJURIDICO (CNPJ);

/* ---------------------------------------------------------------- staff who sign in */

CREATE TABLE USUARIO (
  CODIGO                 INTEGER NOT NULL,
  NOME                   VARCHAR(50) NOT NULL,
  SENHA                  VARCHAR(50),               /* scrambled password */
  COD_ATENDENTE          INTEGER,
  COD_REVENDA            INTEGER,                   /* CLIENTEJURIDICO.CODIGO */
  TROCAR_PRIM_ACESSO     VARCHAR(1) DEFAULT 'N',    /* 'S': change the password at the next sign-in */
  INATIVO                VARCHAR(1) DEFAULT 'N',    /* 'S': may not sign in */
  CONSTRAINT PK_USUARIO PRIMARY KEY (CODIGO)
);
CREATE INDEX IX_USUARIO_NOME ON USUARIO (NOME);

/* ---------------------------------------------------------------- customers of all resellers */

CREATE TABLE CLIENTES (
  CODIGO                 INTEGER NOT NULL,
  NOME                   VARCHAR(80) NOT NULL,
  "DATA"                 VARCHAR(15),
  ENDERECO               VARCHAR(50),
  BAIRRO                 VARCHAR(50),
  COD_CIDADE             INTEGER,
  SITUACAO               VARCHAR(50),
  CEP                    VARCHAR(11),
  TELEFONE               VARCHAR(100),
  JUROS                  NUMERIC(18,2),
  CPF                    VARCHAR(25),
  RG                     VARCHAR(25),
  SIVIL                  VARCHAR(50),
  SALARIO                NUMERIC(18,2),
  LIMITE                 NUMERIC(18,2),
  DESCONTO               NUMERIC(18,2),
  COD_CONVENIO           INTEGER,
  COD_ATENDENTE          INTEGER,
  EMAIL                  VARCHAR(50),
  FANTASIA               VARCHAR(50),
  ENDERECO1              VARCHAR(50),
  BAIRRO1                VARCHAR(50),
  CEP1                   VARCHAR(20),
  TELEFONE1              VARCHAR(30),
  FAX                    VARCHAR(15),
  OBS                    VARCHAR(5000),
  DATANASC               VARCHAR(10),
  APELIDO                VARCHAR(30),
  PAI                    VARCHAR(50),
  MAE                    VARCHAR(50),
  ULTIMACOMPRA           DATE,
  CODFILIAL              INTEGER,
  TIPO_CLI               VARCHAR(15),
  CELULAR                VARCHAR(15),
  COD_CIDADE1            VARCHAR(10),
  CONJUGE                VARCHAR(50),
  DTNASCCONJ             DATE,
  ULTALTERAC             DATE,
  LOCAL_NASC             VARCHAR(50),
  SEXO                   VARCHAR(1),
  LOCAL_NASCCONJ         VARCHAR(50),
  DATA_NASCTIT           DATE,
  VLR_ULT_COMPRA         NUMERIC(18,2),
  DT_ULT_COMPRA          DATE,
  CUPOM_ULT_COMPRA       INTEGER,
  FOTO                   BLOB SUB_TYPE BINARY,
  DT_ALTERACAO           DATE,
  MATRICULA              VARCHAR(30),
  INATIVO                VARCHAR(1),
  DT_CONVERSAO           DATE,
  CLI_IMPORTAC           INTEGER,
  COD_CONV_ANT           INTEGER,
  TOTAL_COMPRAS          NUMERIC(18,2),
  CONTR_DATAINI          DATE,
  CONTR_DATAFIM          DATE,
  CONTR_DIAPGTO          INTEGER,
  CONTR_VALOR            NUMERIC(18,2),
  CONTR_OBS              BLOB SUB_TYPE TEXT,
  FI_RG                  VARCHAR(20),
  FI_CPF                 VARCHAR(20),
  FI_DN                  DATE,
  FI_PAI                 VARCHAR(50),
  FI_MAE                 VARCHAR(50),
  FI_ESTCIVIL            VARCHAR(20),
  FI_ENDERECO            VARCHAR(50),
  FI_CEP                 VARCHAR(10),
  FI_BAIRRO              VARCHAR(50),
  FI_FONE                VARCHAR(20),
  CONTA_CONTABIL         VARCHAR(30),
  EMAIL1                 VARCHAR(150),
  EMAIL2                 VARCHAR(150),
  RAZAO_SOCIAL           VARCHAR(50),
  VENC_CHAVE             DATE,
  COD_FILIAL             VARCHAR(2),
  DATA_LIB               DATE,
  USUARIO_LIB            VARCHAR(50),
  FILIAL_CLIENTE         VARCHAR(2),
  MEDIA_ATRASO           NUMERIC(18,2),
  COD_CONCEITO           INTEGER,
  COD_COBRADOR           INTEGER,
  VALOR_DIVIDA           NUMERIC(18,2),
  NUMERO                 BIGINT,
  NUMCASA                VARCHAR(10),
  CLIENTE_BALCAO         VARCHAR(1),
  REFERENCIA             VARCHAR(100),
  DUM                    VARCHAR(60),
  DPP                    VARCHAR(60),
  GESTA                  VARCHAR(60),
  PN                     VARCHAR(60),
  PC                     VARCHAR(60),
  PF1                    VARCHAR(60),
  PF2                    VARCHAR(60),
  ULTPARTO               VARCHAR(60),
  MENARCA                VARCHAR(60),
  CICLOMENSTRUAL         VARCHAR(60),
  HPP                    VARCHAR(60),
  HFAM                   VARCHAR(60),
  HSOCIAL                VARCHAR(60),
  H_ALERGICA             VARCHAR(60),
  HCIRURGICA             VARCHAR(60),
  TIPOSANGUE             VARCHAR(60),
  DT_ULTPARTO            DATE,
  DT_ULTPREVENT          DATE,
  CARTAO_SUS             VARCHAR(20),
  TOTAL_VENCIDO          NUMERIC(18,2),
  RAMO_ATIVIDADE         VARCHAR(80),
  DISK_AUDIO             VARCHAR(80),
  DISK_STATUS            INTEGER,
  EMESTUDO               CHAR(1),
  CONTRIBUINTE           CHAR(1),
  NAODIVULGAR            CHAR(1),
  ALTERADO_POR           VARCHAR(50),
  HORARIO                VARCHAR(50),
  COD_PAIS               INTEGER,
  PAIS                   VARCHAR(50),
  CSOSN                  VARCHAR(3),
  USA_CARTAO_FIDELIDADE  VARCHAR(2),
  PONTO_FIDELIDADE       NUMERIC(18,4),
  BIOMETRIA              BLOB SUB_TYPE BINARY,
  CNAE_FISCAL            VARCHAR(10),
  OPTANTE_SIMPLES        VARCHAR(2),
  COD_TABPRECO           INTEGER,
  COD_REGIAO             INTEGER,
  COD_ACESSO_REMOTO      VARCHAR(20),
  COD_RAMO_ATIV          INTEGER,
  COD_REPRES             INTEGER,
  QTDE_FUNCIONARIO       INTEGER,
  VLR_LICENCA            NUMERIC(18,2),
  DATA_LICENCA           DATE,
  TIPO_CLIENTE           INTEGER,
  DATA_CAD               DATE,
  CARTAO_VDLINK          VARCHAR(30),
  DATA_REAJUSTE          DATE,
  VALOR_ANTERIOR         NUMERIC(18,1),
  MARCADO                SMALLINT,
  COD_GRUPO              INTEGER,
  CRT                    SMALLINT,
  GERA_NF                SMALLINT,
  GERA_NS                SMALLINT,
  VENC_CERTIFICADO       DATE,
  USA_VENDASMOBILE       VARCHAR(2),
  USA_BARCODEMOBILE      VARCHAR(2),
  USA_GERENCIALMOBILE    VARCHAR(2),
  OBS2                   VARCHAR(5000),
  DATA_FALESCIMENTO      DATE,
  SINC                   INTEGER,
  EMP_CONTABIL           VARCHAR(60),
  FONE_CONTABIL          VARCHAR(20),
  EMAIL_CONTABIL         VARCHAR(120),
  RAZAO_AUX              VARCHAR(200),
  CLI_LAST_UPDATE        TIMESTAMP,
  CLI_UPDATE             VARCHAR(4),
  VALOR_X                DOUBLE PRECISION,
  VALOR_Y                DOUBLE PRECISION,
  LIB_CONF               SMALLINT,
  DATA_CONF              DATE,
  COD_BAIRRO             INTEGER,
  NUMCASA1               VARCHAR(10),
  COD_BAIRRO1            INTEGER,
  REFERENCIA1            VARCHAR(100),
  AJUD                   VARCHAR(100),
  ULT_PGTO               DOUBLE PRECISION,
  USUARIO_CAD            VARCHAR(60),
  VLR_TEF                DOUBLE PRECISION,
  QTD_CX_TEF             DOUBLE PRECISION,
  DT_ATIVA_TEF           DATE,
  PDC_TEF                VARCHAR(100),
  TEF_ATIVO              SMALLINT,
  VLR_ENT                DOUBLE PRECISION,
  QTD_DISP               INTEGER,
  QTD_DISP_USO           INTEGER,
  CONSTRAINT PK_CLIENTES PRIMARY KEY (CODIGO)
);
CREATE INDEX IX_CLIENTES_CONVENIO ON CLIENTES (COD_CONVENIO);
CREATE INDEX IX_CLIENTES_CPF ON CLIENTES (CPF);
CREATE INDEX IX_CLIENTES_NOME ON CLIENTES (NOME);
CREATE INDEX IX_CLIENTES_CIDADE ON CLIENTES (COD_CIDADE);

/* ---------------------------------------------------------------- bill types */

CREATE TABLE TIPO_TITULO (
  COD_TIPO_TITULO        INTEGER NOT NULL,
  DESCRICAO              VARCHAR(50),
  CONSTRAINT PK_TIPO_TITULO PRIMARY KEY (COD_TIPO_TITULO)
);

/* ---------------------------------------------------------------- bank accounts */

CREATE TABLE BANCO (
  CODIGO                 INTEGER NOT NULL,
  NOME                   VARCHAR(50),
  CODBANCO               VARCHAR(3),
  AGENCIA                VARCHAR(10),
  CONTA                  VARCHAR(20),
  CODCEDENTE             VARCHAR(30),
  UA_POSTO               VARCHAR(4),
  JUROS                  NUMERIC(18,2) DEFAULT 0,   /* interest, percent */
  MULTA                  NUMERIC(18,2) DEFAULT 0,   /* fine, percent of the balance */
  CHAVE_TOKEN            VARCHAR(250),
  TOKEN_MASTER           VARCHAR(250),
  HORA_VENC_CHAVE        TIME,
  DATA_VENC_CHAVE        DATE,
  PIX_EXPIRA             INTEGER,
  CONSTRAINT PK_BANCO PRIMARY KEY (CODIGO)
);
CREATE INDEX IX_BANCO_CONTA ON BANCO (CONTA, CODCEDENTE);

/* ---------------------------------------------------------------- receivables */

CREATE TABLE CONTASR (
  CR_CODIGO              INTEGER NOT NULL,
  CR_CLI                 INTEGER,
  CR_DATAVENC            DATE,
  CR_DATAEMIS            DATE,
  CR_JUROS               NUMERIC(18,2),
  CR_TOTAL               NUMERIC(18,2),
  CR_CUPOM               INTEGER,
  CR_PAGO                VARCHAR(3),
  CR_DESCONTO            NUMERIC(18,2),
  CR_DATAPGTO            DATE,
  CR_DIASATRASO          INTEGER,
  CR_MARCADO             CHAR(1) DEFAULT 'N' NOT NULL,
  CR_ATENDENTE           VARCHAR(50),
  CR_FILIAL              INTEGER,
  CR_ACRESCIMO           NUMERIC(18,2),
  CR_DATACALCULO         DATE,
  RETIRADOPOR            VARCHAR(50),
  CR_CODIGO_PDV          INTEGER,
  CR_PARCELA             INTEGER,
  CLIENTE_ANT            VARCHAR(50),
  VALOR_ANT              NUMERIC(18,2),
  VENC_ANT               DATE,
  USU_ALT                VARCHAR(50),
  COD_CLIANT             INTEGER,
  DT_IMPORTAC            DATE,
  CUPOM_IMPORTAC         INTEGER,
  CLI_IMPORTAC           INTEGER,
  BAIXADO                VARCHAR(1),
  JUROS_ABATIDO          NUMERIC(18,2),
  NOSSONUMERO            INTEGER,
  JUROS_BAIXADO          NUMERIC(18,2),
  COD_REVERSAO           INTEGER,
  COD_REV_CAB            INTEGER,
  NOSSONUM               VARCHAR(30),
  BANCO                  VARCHAR(50),
  AGENCIA                VARCHAR(10),
  CONTA                  VARCHAR(20),
  DATA_BOLETO            DATE,
  USUARIO_BOLETO         VARCHAR(50),
  COD_TIPO_TITULO        INTEGER,
  CR_VALOR_NOVO          NUMERIC(18,2),
  CR_ABAT_NOVO           NUMERIC(18,2),
  LODRANE_BANCO          VARCHAR(10),
  SITUACAO_REMESSA       VARCHAR(100),
  MOTIVO_RETORNO         VARCHAR(400),
  CR_VALOR               NUMERIC(18,2),
  CR_ABATIMENTO          NUMERIC(18,2),
  CP_CODIGO              INTEGER,
  PONTO_FIDELIDADE       NUMERIC(18,4),
  CR_VLR_COBRANCA        NUMERIC(18,4),
  ATUALIZADO             SMALLINT,
  MSG_BOL_ATUALIZADO     VARCHAR(200),
  GERA_REMESSA           SMALLINT,
  NFSE_EMITIDA           SMALLINT,
  ATENDENTE_RENEG        VARCHAR(60),
  VALOR_X                DOUBLE PRECISION,
  COD_BARRA_BOLETO       VARCHAR(100),
  DT_HR_REMESSA          TIMESTAMP,
  CEDENTE                VARCHAR(20),
  DIG_AGENCIA            VARCHAR(10),
  QRCODE                 VARCHAR(500),
  COD_REGISTRO           INTEGER,
  COD_MENSAL             INTEGER,
  INSTRUCAO              VARCHAR(500),
  CONSTRAINT PK_CONTASR PRIMARY KEY (CR_CODIGO)
);
CREATE INDEX IX_CONTASR_CLI_VENC ON CONTASR (CR_CLI, CR_DATAVENC);
CREATE INDEX IX_CONTASR_DATAVENC ON CONTASR (CR_DATAVENC);
CREATE INDEX IX_CONTASR_DATAPGTO ON CONTASR (CR_DATAPGTO);
/* a customer's unpaid (or settled) bills in a period, for the receivables search */
CREATE INDEX IX_CONTASR_CLI_BAIXADO ON CONTASR (CR_CLI, BAIXADO, CR_DATAVENC);
/* a customer's bills paid in a period (dashboard receipts per month) */
CREATE INDEX IX_CONTASR_CLI_PGTO ON CONTASR (CR_CLI, CR_DATAPGTO);

/* ---------------------------------------------------------------- payment batches */

CREATE TABLE PAG_CONV (
  COD_ID                 INTEGER NOT NULL,
  COD_CAB                INTEGER,                   /* batch code */
  COD_CONTA              INTEGER,                   /* CONTASR.CR_CODIGO */
  COD_CLI                INTEGER,
  VALOR                  DOUBLE PRECISION,
  PAGAR                  DOUBLE PRECISION,
  VENCIMENTO             DATE,
  COD_CONV               INTEGER,                   /* reseller */
  "DATA"                 DATE,
  CONSTRAINT PK_PAG_CONV PRIMARY KEY (COD_ID)
);
CREATE DESCENDING INDEX IX_PAG_CONV_CAB ON PAG_CONV (COD_CAB);
CREATE INDEX IX_PAG_CONV_CONTA ON PAG_CONV (COD_CONTA);

/* The lock of the payment batches, never written: the transaction that reads the highest
   COD_CAB and inserts a batch's rows reserves it for protected write when it starts, so the
   batches of every process sharing the database take their codes one after the other. */
CREATE TABLE PAG_CONV_TRAVA (
  ID                     INTEGER NOT NULL,
  CONSTRAINT PK_PAG_CONV_TRAVA PRIMARY KEY (ID)
);

/* ---------------------------------------------------------------- sign-in guard */

/* Failures of sign-in attempts, shared by every server process on the database (the server
   makes these two tables when they are missing): per user name, per client address and per
   name known at an address, keyed as the server keys them. Times are milliseconds since 1970
   (UTC); a count is forgotten 15 minutes after its last failure. */
CREATE TABLE LOGIN_FALHAS (
  CHAVE                  VARCHAR(250) CHARACTER SET OCTETS NOT NULL,
  FALHAS                 INTEGER NOT NULL,
  ULTIMA                 BIGINT NOT NULL,          /* the last failure */
  LIVRE                  BIGINT NOT NULL,          /* the turn of the next attempt past the free failures */
  CONSTRAINT PK_LOGIN_FALHAS PRIMARY KEY (CHAVE)
);
CREATE INDEX IX_LOGIN_FALHAS_ULTIMA ON LOGIN_FALHAS (ULTIMA);

/* The last sign-in of a user from a client address (an address, a line feed, the user). */
CREATE TABLE LOGIN_ENTRADAS (
  ENTRADA                VARCHAR(250) CHARACTER SET OCTETS NOT NULL,
  ULTIMA                 BIGINT NOT NULL,
  CONSTRAINT PK_LOGIN_ENTRADAS PRIMARY KEY (ENTRADA)
);
CREATE INDEX IX_LOGIN_ENTRADAS_ULTIMA ON LOGIN_ENTRADAS (ULTIMA);

/* ---------------------------------------------------------------- customer releases */

CREATE TABLE LIBERACOES_LANC (
  CODIGO                 INTEGER NOT NULL,
  COD_CLI                INTEGER,
  CPNJ                   VARCHAR(20),               /* the customer's tax number */
  DATA_LIBERACAO         DATE,
  DATA_VENCIMENTO        DATE,
  SERIAL                 VARCHAR(100),
  USUARIO                VARCHAR(50),
  CONSTRAINT PK_LIBERACOES_LANC PRIMARY KEY (CODIGO)
);
CREATE INDEX IX_LIBERACOES_LANC_CLI ON LIBERACOES_LANC (COD_CLI, DATA_LIBERACAO);
CREATE INDEX IX_LIBERACOES_LANC_DATA ON LIBERACOES_LANC (DATA_LIBERACAO);
/* the receivables' release condition looks up a customer's releases by expiry month */
CREATE INDEX IX_LIBERACOES_LANC_CLI_VENC ON LIBERACOES_LANC (COD_CLI, DATA_VENCIMENTO);

/* ---------------------------------------------------------------- cash book */

CREATE TABLE CAIXA_DIARIO_LANC (
  CODIGO                 INTEGER NOT NULL,
  "DATA"                 DATE,
  COD_FILIAL             INTEGER,
  CODRECEBER             INTEGER,                   /* CONTASR.CR_CODIGO */
  COD_CLI                INTEGER,
  TIPO_LANC              VARCHAR(2),                /* 'R': receipt */
  QUEBRA                 VARCHAR(2),                /* 'RB': receipt by bank */
  HISTORICO              VARCHAR(100),
  AVISTA                 NUMERIC(18,2) DEFAULT 0,
  APRAZO                 NUMERIC(18,2) DEFAULT 0,
  CHEQUE                 NUMERIC(18,2) DEFAULT 0,
  CHEQUE_PRE             NUMERIC(18,2) DEFAULT 0,
  CARTAO                 NUMERIC(18,2) DEFAULT 0,
  DESCONTO               NUMERIC(18,2) DEFAULT 0,
  JUROS_REC              NUMERIC(18,2) DEFAULT 0,
  CONSTRAINT PK_CAIXA_DIARIO_LANC PRIMARY KEY (CODIGO)
);
CREATE INDEX IX_CAIXA_DIARIO_LANC_RECEBER ON CAIXA_DIARIO_LANC (CODRECEBER);

/* ---------------------------------------------------------------- customer list view */

CREATE VIEW VW_LISTACLIENTES AS
SELECT C.RAZAO_SOCIAL, C.COD_CONVENIO, C.CODIGO, C.NOME, C.DATA_CAD, C.ENDERECO,
       C.BAIRRO, C.COD_CIDADE, C.SITUACAO, C.CEP, C.TELEFONE, C.CELULAR, C.EMAIL1,
       C.CPF, C.RG, C.OBS, C.CONTR_DIAPGTO, C.CONTR_VALOR, C.VLR_LICENCA, C.VENC_CHAVE,
       CID.NOME AS CIDADE, CID.UF, C.PONTO_FIDELIDADE, C.DATA_LIB, C.DT_ALTERACAO
FROM CLIENTES C
LEFT JOIN CIDADES CID ON CID.CODIGO = C.COD_CIDADE;

/* ---------------------------------------------------------------- codes from generators */

SET TERM ^ ;

CREATE TRIGGER CLIENTES_BI FOR CLIENTES
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.CODIGO IS NULL OR NEW.CODIGO = 0) THEN
    NEW.CODIGO = GEN_ID(GNT_CLIENTES, 1);
END^

CREATE TRIGGER CONTASR_BI FOR CONTASR
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.CR_CODIGO IS NULL OR NEW.CR_CODIGO = 0) THEN
    NEW.CR_CODIGO = GEN_ID(GNT_CONTASR, 1);
END^

CREATE TRIGGER CIDADES_BI FOR CIDADES
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.CODIGO IS NULL OR NEW.CODIGO = 0) THEN
    NEW.CODIGO = GEN_ID(GNT_CIDADES, 1);
END^

CREATE TRIGGER PAG_CONV_BI FOR PAG_CONV
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.COD_ID IS NULL OR NEW.COD_ID = 0) THEN
    NEW.COD_ID = GEN_ID(GNT_PAG_CONV, 1);
END^

CREATE TRIGGER LIBERACOES_LANC_BI FOR LIBERACOES_LANC
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.CODIGO IS NULL OR NEW.CODIGO = 0) THEN
    NEW.CODIGO = GEN_ID(GNT_LIBERACOES_LANC, 1);
END^

CREATE TRIGGER CAIXA_DIARIO_LANC_BI FOR CAIXA_DIARIO_LANC
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.CODIGO IS NULL OR NEW.CODIGO = 0) THEN
    NEW.CODIGO = GEN_ID(GNT_CAIXA_DIARIO_LANC, 1);
END^

SET TERM ; ^

COMMIT;
