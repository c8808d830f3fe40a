#pragma once
// The built-in layouts of the two reports of the main form.
//   repContas   (receivables): pipelines pipContas (qRelReceber) and pipRevenda (qRevenda)
//   repClientes (customers):   pipelines pipClientes (qClientes) and pipRevenda (qRevenda)
#include "platform/report/layout.h"

platform::report::Layout LayoutRelReceber();
platform::report::Layout LayoutRelClientes();
