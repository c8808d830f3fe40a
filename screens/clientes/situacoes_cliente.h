#pragma once
// The customer situations: the filter of the customer list and of the report screens, and
// the choices of the registration screen.
#include <span>

// Index 0 ("TODOS") adds no condition; 1 to 12 are the situations; the last item is the
// empty text.
inline constexpr const char* kSituacoesFiltro[] = {"TODOS",
                                                   "CLIENTE NORMAL",
                                                   "CLIENTE BLOQUEADO",
                                                   "RECADASTRAR",
                                                   "CLIENTE ESPECIAL",
                                                   "CLIENTE VIP",
                                                   "OBITO",
                                                   "INATIVO",
                                                   "BLOQ S/ JUROS",
                                                   "DISKENTREGA",
                                                   "VISITA",
                                                   "SPC",
                                                   "DEP. JURIDICO",
                                                   ""};

// The situations a customer record takes: the filter's items without "TODOS" and the empty
// text.
inline constexpr std::span<const char* const> kSituacoesCadastro{kSituacoesFiltro + 1, 12};
