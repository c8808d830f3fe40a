#pragma once
// State of the session's current PIX charge, filled from the payment API's replies.
#include <cstdint>
#include <string>

#include "platform/db/money.h"

struct TDadosPix {
    std::string QrCode;     // copy-paste code, also the text of the QR image
    std::string status;     // charge state as the API writes it
    std::string retorno;    // the API's message
    std::string id;         // the API's identifier of the charge
    std::string txId;       // PIX transaction identifier
    std::string e2e;        // end-to-end identifier of the payment
    std::string Erro;       // "S" when the API reports an error
    std::string Recebedor;  // receiver of the payment
    std::string Pagador;    // payer
    std::string Hora;       // time of the payment
    platform::db::Money valor;
    int16_t Pago = 0;  // 1 when paid

    // Empties the record except `id`, which the charge reply always rewrites.
    void LimparVars() {
        QrCode.clear();
        status.clear();
        retorno.clear();
        txId.clear();
        e2e.clear();
        Erro.clear();
        Recebedor.clear();
        Pagador.clear();
        Hora.clear();
        valor = platform::db::Money();
        Pago = 0;
    }
};
