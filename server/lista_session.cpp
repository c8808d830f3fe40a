/*
 * Each new session gets a Tdm when created, unless it already has one.
 */
#include "server/lista_session.h"

#include "data/tdm.h"

TlistaSession::TlistaSession(platform::web::Session& APrismSession) : session_(APrismSession) {
    DataModuleCreate();
}

void TlistaSession::DataModuleCreate() {
    if (!dm()) Tdm::CreateInstance();
}
