#pragma once
// The print-and-preview steps shared by the two report screens.
#include <string>

#include "platform/web/web.h"

class TfrmMain;

// Prints the main form's chosen Report to pasta_pdf + nome_pdf; when the file exists, the
// memo gets the preview page of /downloads/nome_pdf, otherwise the screen shows the error toast
// "não foi possível gerar relatorio ". Errors outside the print raise.
void MostrarRelatorio(platform::web::Form& tela, TfrmMain& principal,
                      const std::string& arquivo_rtm, const std::string& pasta_pdf,
                      const std::string& nome_pdf, platform::web::Memo& memo);
