#pragma once
// The web server the controller runs.
#include <memory>

#include "server/web_server_engine.h"

std::unique_ptr<WebServerEngine> CreateWebServerEngine();
