#pragma once
// One simulated browser on the portal's page protocol, on its own strand:
//   GET / (keeps the session cookie), WebSocket /ws with the cookie and Origin, "hello",
//   the sign-in click with the user name and password typed, then, once told to, clicks that
//   alternate between two menu entries at fixed times.
// Each click waits for the reply that acknowledges it; a click due while the previous one is
// unanswered is skipped (as the page drops a click while busy). Everything the session
// measures stays in its own log, read after the I/O threads have stopped.
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "platform/web/page/page_copy.h"

#include "reply.h"

namespace bench::load {

using Clock = std::chrono::steady_clock;

enum class Step : uint8_t { SignIn = 0, Clientes = 1, Inicio = 2 };
enum class Outcome : uint8_t { Answered, NoPageChange, Skipped, Unanswered };

struct Sample {
    float sent_s = 0;  // when the event was due, seconds after the run's start
    float ms = 0;      // round trip: sent to reply received and parsed
    uint32_t bytes = 0;
    Step step = Step::SignIn;
    Outcome outcome = Outcome::Answered;
};

struct TimerLag {
    float due_s = 0;  // seconds after the run's start
    float ms = 0;     // how late the timer's handler ran
};

// What all sessions share: the target, the demo users, and counters the driver watches.
struct Plan {
    uint16_t port = 0;
    Clock::time_point start;
    // Against the bare echo server: every reply counts as a page change.
    bool floor = false;
    // Session i connects from loopback address i % client_addresses (127.1.0.1 on), as users
    // come from many addresses; 1: every session from 127.0.0.1.
    int client_addresses = 1;
    std::atomic<int> connected{0}, signed_in{0}, sign_in_refused{0}, pending{0};
    // Sessions whose connection failed, before signing in and in all.
    std::atomic<int> failed_before_sign_in{0}, failed{0};
};

class SessionClient : public std::enable_shared_from_this<SessionClient> {
  public:
    struct DemoUser {
        const char* name;
        const char* password;
    };

    SessionClient(boost::asio::io_context& io, Plan& plan, int index);

    // Arrives at `at`: page request, WebSocket, hello, sign-in.
    void Begin(Clock::time_point at);
    // Clicks from `first` every `interval` until `until` (first "Clientes", then "Inicio", ...).
    void StartClicks(Clock::time_point first, Clock::duration interval, Clock::time_point until);
    void Stop();

    bool SignedIn() const { return signed_in_; }
    // Where the session stood when the driver stopped it: "signed in", "closed" (failed or
    // refused), "arriving" (before the WebSocket), "hello" or "sign-in" (waiting for its reply).
    const std::string& StageAtStop() const { return stage_at_stop_; }
    const std::vector<Sample>& Samples() const { return samples_; }
    const std::vector<TimerLag>& Lags() const { return lags_; }
    // Time from arrival (page request) to the sign-in's reply, ms; negative when not signed in.
    double ArrivalToSignedInMs() const { return arrival_to_signed_in_ms_; }
    int Errors() const { return errors_; }
    // Size of the reply to "hello" (the whole sign-in page), 0 before it.
    size_t HelloBytes() const { return hello_bytes_; }
    // Why the session failed or its sign-in was refused, with what it had received (what the
    // failing reply carried, and the replies before it); empty otherwise.
    const std::string& Problem() const { return problem_; }

  private:
    // Binds a new socket to this session's client address (Plan::client_addresses).
    boost::system::error_code BindToClientAddress(boost::asio::ip::tcp::socket& socket) const;
    void OnArrival(boost::beast::error_code ec);
    void OnPageReceived(boost::beast::error_code ec);
    void OpenWebSocket();
    // One WebSocket write at a time: a message sent while the last is still being written
    // waits for it.
    void Write(std::string text);
    void WriteNext();
    void ReadNext();
    void OnMessage(boost::beast::error_code ec, size_t bytes);
    void OnReply(const Reply& reply, size_t bytes, std::string_view text);
    // Keeps a short line on a reply received before the sign-in succeeded, for Problem().
    void Remember(const Reply& reply, size_t bytes);
    std::string Before() const;
    const DemoUser& User() const;
    void Send(Step step);
    void ArmClick();
    void OnClickTimer(boost::beast::error_code ec);
    void Fail(std::string why);
    void Close();
    float SinceStart(Clock::time_point t) const;
    bool PageChanged(Step step, const Reply& reply) const;
    std::string Stage() const;

    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
    Strand strand_;
    Plan& plan_;
    int index_;
    boost::asio::steady_timer timer_;
    std::optional<boost::beast::tcp_stream> page_stream_;
    std::optional<boost::beast::http::response<boost::beast::http::string_body>> page_;
    boost::beast::http::request<boost::beast::http::empty_body> page_request_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::flat_buffer buffer_;
    std::string cookie_;
    std::deque<std::string> outbox_;  // front: being written
    Clock::time_point arrived_, due_, sent_;
    Clock::time_point next_click_, clicks_until_;
    Clock::duration interval_{};
    uint64_t seq_ = 0;
    bool hello_answered_ = false, signed_in_ = false, waiting_ = false, closed_ = false;
    Step waiting_step_ = Step::SignIn, next_step_ = Step::Clientes;
    double arrival_to_signed_in_ms_ = -1;
    int errors_ = 0;
    size_t hello_bytes_ = 0;
    std::string stage_at_stop_;
    std::vector<std::string> replies_;  // until signed in: see Remember
    // LOAD_EDITS=1: the page as a browser keeps it, from whole pages and edits.
    std::unique_ptr<platform::web::PageCopy> copy_;
    std::string problem_;
    std::vector<Sample> samples_;
    std::vector<TimerLag> lags_;
};

}  // namespace bench::load
