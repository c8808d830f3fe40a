#pragma once
// The web-form application as the server controller's engine.
#include <memory>

#include "platform/web/application.h"
#include "server/web_server_engine.h"

std::unique_ptr<WebServerEngine> CreateWebServerEngine(platform::web::Application& app);
