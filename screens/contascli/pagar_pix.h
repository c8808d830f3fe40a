#pragma once
// PAGAR of the screens that pay ticked bills of qryContas by PIX: refuses a reseller without
// its own customer record, writes the payment batch, and opens the session's PIX popup for the
// commission share with the screen's close handler. Refusals and errors are shown on `tela`.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/web/web.h"

class Tdm;

// id_cab receives the batch code once one was written.
void PagarPorPix(platform::web::Form& tela, Tdm& modulo, const std::vector<int>& linhasMarcadas,
                 int32_t& id_cab, std::function<void()> aoFecharPix);

// The PIX popup's OnSemCobranca of every opener: the session's batch id_cab, for which no
// charge exists, is removed.
void RemoverLoteSemCobranca(int32_t id_cab);

// The close handler's message: "PAGAMENTO CONFIRMADO" when the popup's payment was confirmed.
void AvisarPagamentoConfirmado(platform::web::Form& tela);
