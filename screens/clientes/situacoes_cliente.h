#pragma once
// The customer situation filter of the customer list and of the report screens.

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
