#pragma once
// The session object of every browser session: its creation gives the session its data
// module.
#include "platform/web/session.h"

class TlistaSession : public platform::web::SessionData {
  public:
    explicit TlistaSession(platform::web::Session& APrismSession);

    // Creates the session's Tdm unless the session has one already.
    void DataModuleCreate();

    platform::web::Session& PrismSession() { return session_; }

  private:
    platform::web::Session& session_;
};
