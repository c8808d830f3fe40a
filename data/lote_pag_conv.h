#pragma once
// Writing a payment batch (the pag_conv rows sharing one COD_CAB) so that its code is never
// handed to another batch, by this process or by any other program sharing the database.
//
// The batch runs in one transaction of the session's connection:
//   1. the transaction starts holding the batch lock: the table PAG_CONV_TRAVA reserved for
//      protected write; another batch's transaction waits at its start until this one ends;
//   2. CodCabPag reads the highest COD_CAB plus one;
//   3. `gravar` writes the batch's rows under that code;
//   4. the commit makes the rows visible and frees the lock at the same moment.
// A batch that waited in step 1 therefore sees the rows of the batch before it, and its
// highest-code-plus-one is a new code. Codes stay what a program taking the highest code
// plus one expects: no gap, no code ahead of the table. A batch that writes no row takes no
// code (the next batch gets the same one).
#include <cstdint>
#include <functional>

class Tdm;

// Returns the batch's code, or 0 when no code could be had: DM_Erro then holds
// "Erro ao gerar o CodCabPag " and the error, and `gravar` is not called, so nothing is
// written and nothing is summed. An error of `gravar`
// (or of the commit) undoes the whole batch and passes to the caller.
int32_t GravarLotePagConv(Tdm& dm, const std::function<void(int32_t id_cab)>& gravar);
