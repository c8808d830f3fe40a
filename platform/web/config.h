#pragma once
// Settings of the web-form server.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/web/http/client_address.h"

namespace platform::web {

struct ServerConfig {
    std::string bind_address = "0.0.0.0";
    // Reverse proxies whose forwarding headers give the client's address and scheme (none:
    // every client is the connection's peer, over plain HTTP).
    TrustedProxies trusted_proxies;
    uint16_t port = 6303;  // 0: any free port (tests)
    std::filesystem::path wwwroot = "wwwroot";
    // Every session gets its own folder below this one for the files it offers at /downloads/.
    std::filesystem::path downloads_root = "wwwroot/downloads";
    std::string page_title = "";  // title of a page whose form sets none
    std::string language = "pt-BR";
    // A session ends after this long without activity and without an open page.
    std::chrono::seconds session_idle_timeout{30 * 60};
    // A session whose page stays open still ends after this long without a user event.
    std::chrono::milliseconds session_unattended_timeout{std::chrono::hours(4)};
    // Sessions nobody signed in to (visitors): shorter lives (the shorter of these and the
    // ones above applies), a cap of their own and one per client address. At the cap per
    // address that address's oldest visitor makes room, the one without an open page first,
    // else one whose page is open (the page is closed, and shows the sign-in page again when it
    // reconnects). At the cap in all the room comes from the address holding the most visitors
    // beyond its fair share (the cap divided by the addresses holding visitors), else from the
    // oldest visitor without an open page; when there is none the newcomer gets 503.
    std::chrono::milliseconds visitor_idle_timeout{std::chrono::minutes(2)};
    std::chrono::milliseconds visitor_unattended_timeout{std::chrono::minutes(30)};
    size_t max_visitor_sessions = 10000;  // half of max_sessions: signed-in users keep room
    size_t max_visitor_sessions_per_address = 1000;
    std::chrono::milliseconds session_sweep_interval{2000};
    // Pages (WebSockets) open at once on one session, signed in or not: a further page closes
    // the session's oldest one. A page reconnecting replaces its own earlier socket instead.
    size_t max_pages_per_session = 12;
    // TCP connections (HTTP keep-alive ones and pages) open at once from one client address
    // (the connection's peer; a trusted proxy's connections are not counted by address): a
    // further one is closed at once. 512: an office of 50 people behind one address, each with
    // a browser's 6 keep-alive connections and 4 pages.
    size_t max_connections_per_address = 512;
    // Connections open at once in all: at most the open-file limit less this reserve (for the
    // database, logs, files served), and at most max_connections when that is set (0: the
    // open-file limit alone). A further connection is closed at once.
    size_t connection_fd_reserve = 128;
    size_t max_connections = 0;
    // A failed accept for want of file descriptors waits this long before the next try.
    std::chrono::milliseconds accept_backoff{100};
    std::chrono::seconds http_timeout{30};
    // Pings keep a live browser connected; a page that reads nothing of a message for this long
    // (a write under way that long) is closed too.
    std::chrono::seconds ws_idle_timeout{60};
    size_t max_header_bytes = 8 * 1024;
    size_t max_body_bytes = 64 * 1024;
    // The largest message a page may send (after inflating): larger ones are refused, and
    // their connection closed, before they are inflated further or parsed. The largest event
    // the portal's pages send is a form's values, a few kilobytes.
    size_t max_ws_message_bytes = 64 * 1024;
    // Bytes a page may upload per second, and the pages of one client address together (each
    // message read counts `ws_read_message_cost` more); a page past its budget is read later,
    // so a few connections cannot take the processors. Bursts of 2 seconds' worth.
    size_t ws_read_bytes_per_second = 64 * 1024;
    size_t ws_read_bytes_per_second_per_address = 4 * 1024 * 1024;
    size_t ws_read_message_cost = 1024;
    // What the server holds for pages that do not read: beyond `ws_page_queue_messages`
    // updates or these bytes not yet written (of the page, of its session's pages, of its
    // address's pages), a page gets no further update until it has read what it was sent; then
    // it gets the latest state at once. A page that is sent nothing more holds at most one
    // message beyond these.
    size_t ws_page_queue_messages = 4;
    size_t ws_page_queue_bytes = 1024 * 1024;
    size_t ws_session_queue_bytes = 4 * 1024 * 1024;
    size_t ws_address_queue_bytes = 32 * 1024 * 1024;
    // permessage-deflate on the pages' WebSockets. Each socket that agrees keeps a compressor
    // of 2^(window_bits + 2) + 2^(mem_level + 9) bytes and a decompressor with a window of
    // 2^window_bits bytes for as long as it is open; messages below min_bytes go as they are.
    bool ws_deflate = true;
    int ws_deflate_window_bits = 10;  // 9..15
    int ws_deflate_mem_level = 4;     // 1..9
    int ws_deflate_level = 1;         // 0..9: 1 costs half the CPU of 6 for 10 % more bytes
    size_t ws_deflate_min_bytes = 256;
    size_t max_sessions = 20000;
    unsigned io_threads = 0;  // 0: number of processors
    // Threads running session events at once (0: WorkerPool::DefaultMaxThreads()); events
    // beyond them wait in order. Handlers waiting for their user hold none.
    size_t worker_threads = 0;
    size_t keep_worker_threads = 4;
    // Handler errors are always logged; shown to the user only when this is set.
    bool show_handler_errors = false;
};

}  // namespace platform::web
