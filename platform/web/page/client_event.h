#pragma once
// What a browser page sends a session (its events) and where the session's page updates go.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::web {

// An event sent by the browser.
struct ClientEvent {
    std::string kind;  // click, change, dblclick, dlg, toast, popup, grid, tab, hello
    std::string id;    // control id, dialog id or popup name
    std::string arg;
    std::vector<std::pair<std::string, std::string>> values;  // changed inputs: id, value
    uint64_t socket = 0;
    uint64_t seq = 0;
    bool edits = false;  // hello: the page applies edits to the last HTML it was sent
    size_t keeps = 0;    // hello: renders the page keeps by form name, to take edits of
};

// What a page was handed and has not yet written to its connection (a page over the network).
struct Backlog {
    size_t messages = 0;
    size_t bytes = 0;
    size_t address_bytes = 0;  // of every page of the same client address
};

// The WebSocket close code of a page closed because its session has as many newer pages as it
// may have: the page script waits for its user to come back to it before connecting again, so
// that a user with more tabs than that does not have them close each other in turn.
constexpr uint16_t kClosedForNewerPages = 4001;

// Where a session's page updates go: one per connected browser page. Send must be callable from
// any thread.
class ClientSink {
  public:
    virtual ~ClientSink() = default;
    virtual void Send(std::string text) = 0;
    virtual void Close() {}
    // Closes the page because newer pages of its session took its place (see
    // kClosedForNewerPages): it connects again when its user comes back to it.
    virtual void CloseForNewerPages() { Close(); }
    virtual Backlog Queued() const { return {}; }
};

}  // namespace platform::web
