#pragma once
// Company-registry (CNPJ) and postal-code (CEP) lookups over HTTPS. The service hosts
// and the CA file come from the settings ([lookups]). Failures are shown to the user
// as toasts through the installed toast function; no error reaches the caller.
#include <functional>
#include <string>

#include "data/lista_texto.h"

// GET <cnpj_url>/v1/cnpj/<cnpj>; the reply's lines go into `resposta` (cleared first).
// True when the reply has at least one line. A failed request: toast "Erro na consulta "
// CR LF + the error text, false, `resposta` empty.
bool ConsultarCnpj(const std::string& cnpj, ListaTexto& resposta);

// GET <cep_url>/ws/<digits of cep>/json/. True with the reply's lines in `resposta`
// (also for an empty reply). A reply holding both "erro" and "true" is the service's
// not-found answer: toast "O CEP <cep> Não foi localizado ! ", false. A failed request:
// toast "Erro na consulta do CEP " CR LF + the error text, false. On false `resposta`
// keeps what it held.
bool ConsultarCep(const std::string& cep, ListaTexto& resposta);

// Shows a lookup's message as an error toast of 4000 ms at the top right in the session
// of the calling thread. The web layer installs it at start-up; until then nothing is
// shown.
using ToastConsulta = std::function<void(const std::string& texto)>;
void DefinirToastConsulta(ToastConsulta toast);
