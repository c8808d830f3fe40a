#pragma once
// What the server controller needs of the web server underneath it: start listening, tell
// whether it runs, on which port, and how many browser sessions are active.
#include <cstddef>
#include <cstdint>

class WebServerEngine {
  public:
    virtual ~WebServerEngine() = default;
    // Starts listening on `port` (0: any free port) and returns at once; serving runs on the
    // engine's own threads. Throws std::runtime_error when the port cannot be listened on.
    virtual void Start(uint16_t port) = 0;
    virtual bool Running() const = 0;
    // The port actually listened on (the chosen one when 0 was asked for).
    virtual uint16_t Port() const = 0;
    virtual size_t SessionCount() const = 0;
};
