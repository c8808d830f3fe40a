#include "session_client.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace bench::load {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// Control ids that Send puts in its events: the sign-in button with the two inputs sent as its
// values, and the two menu entries the clicks alternate between. kInicio also marks the main page
// in PageChanged.
constexpr const char* kLoginButton = "Form_Login-Button_Login";
constexpr const char* kUserInput = "Form_Login-Edit_UserName";
constexpr const char* kPasswordInput = "Form_Login-Edit_Password";
constexpr const char* kInicio = "frmMain-Module11";
constexpr const char* kClientes = "frmMain-AppModule21";
constexpr const char* kClientesTitle = "Busca de Clientes";
// The customer list's grid: only the "Clientes" page has it.
constexpr const char* kClientesGrid = "frmClientes-";

// Demo users that reach the main page at once (BRUNO must change his password first).
constexpr SessionClient::DemoUser kUsers[] = {
    {"ANA", "ana123"}, {"DIEGO", "diego1"}, {"CARLA", "carla1"}};

// A reply buffer keeps the capacity of the largest page; give it back past this size.
constexpr size_t kBufferKeep = 16 * 1024;

// The variable is read once for the process, and only session 0 traces, so output stays readable
// under load.
bool Trace(int index) {
    static const bool on = std::getenv("LOAD_DRIVER_TRACE") != nullptr;
    return on && index == 0;
}

}  // namespace

// timer_ and ws_ run on strand_, so timer, read, write and posted handlers never run at the same
// time. LOAD_EDITS=1 adds a PageCopy that rebuilds the page from each reply.
SessionClient::SessionClient(net::io_context& io, Plan& plan, int index)
    : strand_(net::make_strand(io)), plan_(plan), index_(index), timer_(strand_), ws_(strand_) {
    if (const char* edits = std::getenv("LOAD_EDITS"); edits && *edits == '1')
        copy_ = std::make_unique<platform::web::PageCopy>();
}

// Seconds since the run's start, used as the time axis for lags and samples.
float SessionClient::SinceStart(Clock::time_point t) const {
    return std::chrono::duration<float>(t - plan_.start).count();
}

boost::system::error_code SessionClient::BindToClientAddress(tcp::socket& socket) const {
    boost::system::error_code ec;
    // With one address or fewer, the socket is left unopened and async_connect picks the source
    // address itself.
    if (plan_.client_addresses <= 1) return ec;
    // 127.1.0.1, 127.1.0.2, ...: a whole /8 is loopback on Linux, no set-up needed.
    uint32_t n = static_cast<uint32_t>(index_ % plan_.client_addresses) + 1;
    // The index picks 127.1.0.n, with n cycling from 1 up to client_addresses; for example, 3
    // addresses and index 4 give 4%3+1=2, that is 127.1.0.2. Port 0 lets the system choose the
    // local port.
    net::ip::address_v4 address((127u << 24) | (1u << 16) | n);
    socket.open(tcp::v4(), ec);
    if (!ec) socket.bind(tcp::endpoint(address, 0), ec);
    return ec;
}

void SessionClient::Begin(Clock::time_point at) {
    due_ = at;
    timer_.expires_at(at);
    // due_ keeps the scheduled time so OnArrival can record how late the timer fired.
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) { self->OnArrival(ec); });
}

void SessionClient::OnArrival(beast::error_code ec) {
    if (ec || closed_) return;
    arrived_ = Clock::now();
    // Each lag is the pair (scheduled second, milliseconds late).
    lags_.push_back(
        {SinceStart(due_), std::chrono::duration<float, std::milli>(arrived_ - due_).count()});
    page_stream_.emplace(strand_);
    page_stream_->expires_after(std::chrono::seconds(30));
    // 11 is HTTP/1.1; the 30-second expiry bounds connect, write and read together.
    page_request_ = {http::verb::get, "/", 11};
    page_request_.set(http::field::host, "127.0.0.1:" + std::to_string(plan_.port));
    page_request_.set(http::field::user_agent, "portal-load-driver");
    if (auto ec = BindToClientAddress(page_stream_->socket()); ec)
        return Fail("page bind: " + ec.message());
    page_stream_->async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), plan_.port),
        [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->Fail("page connect: " + ec.message());
            http::async_write(
                *self->page_stream_, self->page_request_, [self](beast::error_code ec, size_t) {
                    if (ec) return self->Fail("page request: " + ec.message());
                    self->page_.emplace();
                    http::async_read(
                        *self->page_stream_, self->buffer_, *self->page_,
                        [self](beast::error_code ec, size_t) { self->OnPageReceived(ec); });
                });
        });
}

void SessionClient::OnPageReceived(beast::error_code ec) {
    if (ec) return Fail("page: " + ec.message());
    if (page_->result() != http::status::ok)
        return Fail("page: status " + std::to_string(page_->result_int()));
    std::string set_cookie((*page_)[http::field::set_cookie]);
    // Only the name=value part before the first ';' is sent back as the Cookie header.
    cookie_ = set_cookie.substr(0, set_cookie.find(';'));
    page_.reset();
    beast::error_code ignore;
    page_stream_->socket().shutdown(tcp::socket::shutdown_both, ignore);
    page_stream_.reset();
    // buffer_ is reused for WebSocket reads, so it is emptied, and its capacity released, before
    // OpenWebSocket.
    buffer_.clear();
    buffer_.shrink_to_fit();
    // Checked only after the stream is torn down, so Fail has no HTTP socket left to close.
    if (cookie_.empty()) return Fail("page: no session cookie");
    OpenWebSocket();
}

void SessionClient::OpenWebSocket() {
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
    if (auto ec = BindToClientAddress(beast::get_lowest_layer(ws_).socket()); ec)
        return Fail("WebSocket bind: " + ec.message());
    beast::get_lowest_layer(ws_).async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), plan_.port),
        [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->Fail("WebSocket connect: " + ec.message());
            auto& layer = beast::get_lowest_layer(self->ws_);
            layer.expires_never();
            // As browsers do: small messages go out at once.
            layer.socket().set_option(tcp::no_delay(true), ec);
            self->ws_.set_option(
                websocket::stream_base::timeout::suggested(beast::role_type::client));
            // LOAD_DEFLATE=1 offers per-message compression, and the server may accept or decline
            // it.
            if (const char* deflate = std::getenv("LOAD_DEFLATE"); deflate && *deflate == '1') {
                websocket::permessage_deflate offer;  // what browsers offer
                offer.client_enable = true;
                self->ws_.set_option(offer);
            }
            std::string origin = "http://127.0.0.1:" + std::to_string(self->plan_.port);
            // The decorator copies the cookie and origin, so later changes to cookie_ do not alter
            // the handshake.
            self->ws_.set_option(websocket::stream_base::decorator(
                [cookie = self->cookie_, origin](websocket::request_type& r) {
                    r.set(http::field::cookie, cookie);
                    r.set(http::field::origin, origin);
                    r.set(http::field::user_agent, "portal-load-driver");
                }));
            self->ws_.async_handshake(
                "127.0.0.1:" + std::to_string(self->plan_.port), "/ws",
                [self](beast::error_code ec) {
                    if (ec) return self->Fail("WebSocket handshake: " + ec.message());
                    ++self->plan_.connected;
                    self->ws_.text(true);
                    // The hello carries seq 0. The first event Send builds carries seq 1.
                    self->Write(self->copy_ ? self->copy_->Hello(0)
                                            : std::string(R"({"t":"hello","seq":0})"));
                    self->ReadNext();
                });
        });
}

void SessionClient::Write(std::string text) {
    outbox_.push_back(std::move(text));
    // Beast allows one async_write at a time per stream, so a write starts only when the queue was
    // empty. Otherwise the running write's handler picks the next message up. push_back on a deque
    // keeps references to earlier elements valid, so the buffer being written stays alive.
    if (outbox_.size() == 1) WriteNext();
}

void SessionClient::WriteNext() {
    ws_.async_write(net::buffer(outbox_.front()),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (ec) return self->Fail("write: " + ec.message());
                        self->outbox_.pop_front();
                        // The finished message is popped only on success; after Close, queued
                        // messages are left unsent.
                        if (!self->outbox_.empty() && !self->closed_) self->WriteNext();
                    });
}

void SessionClient::ReadNext() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t n) {
        self->OnMessage(ec, n);
    });
}

void SessionClient::OnMessage(beast::error_code ec, size_t bytes) {
    if (ec) return Fail("read: " + ec.message());
    Reply reply;
    // The view points into buffer_ and is only valid until consume below, so every use of text
    // happens before that.
    std::string_view text(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    bool parsed = ParseReply(text, reply);
    if (parsed && copy_) {
        try {
            // The same text is parsed again into a full document for the PageCopy. When Apply
            // returns true, the copy's whole page replaces whatever html the reply carried.
            if (copy_->Apply(nlohmann::json::parse(text))) {
                reply.html = copy_->Html();
                reply.has_html = true;
            }
        } catch (const std::exception& e) {
            return Fail(std::string("edits: ") + e.what());
        }
    }
    if (Trace(index_))
        std::fprintf(stderr, "session 0: %zu bytes, ack %llu, title \"%s\", html %zu: %.160s\n",
                     bytes, static_cast<unsigned long long>(reply.ack), reply.title.c_str(),
                     reply.html.size(), reply.html.c_str());
    if (!parsed) {
        Fail("not a reply: " + DescribeReply(text));
    } else {
        // Before sign-in, each reply is summarized so a failed or refused sign-in can report what
        // came back.
        if (!signed_in_) Remember(reply, bytes);
        // Replies of any other type are read and then ignored.
        if (reply.type == "r") OnReply(reply, bytes, text);
    }
    buffer_.consume(buffer_.size());
    // A large page leaves buffer_ with a large capacity; past 16 KiB it is released so idle
    // sessions stay small.
    if (buffer_.capacity() > kBufferKeep) buffer_.shrink_to_fit();
    if (!closed_) ReadNext();
}

bool SessionClient::PageChanged(Step step, const Reply& reply) const {
    if (!reply.has_html) return false;
    // In floor mode, any reply with a page counts as a change, whatever page it is.
    if (plan_.floor) return true;
    switch (step) {
        case Step::SignIn:
            return reply.html.find(kInicio) != std::string::npos;
        case Step::Clientes:
            return reply.title == kClientesTitle;
        case Step::Inicio:
            // The main page counts only when it is not the customer list: wrong title, kInicio
            // present and no customer grid.
            return reply.title != kClientesTitle && reply.html.find(kInicio) != std::string::npos &&
                   reply.html.find(kClientesGrid) == std::string::npos;
    }
    return false;
}

void SessionClient::Remember(const Reply& reply, size_t bytes) {
    constexpr size_t kKept = 4, kHtmlStart = 60;
    std::string line = std::to_string(bytes) + " bytes";
    if (reply.has_ack) line += ", ack " + std::to_string(reply.ack);
    if (reply.has_html)
        line += ", title \"" + reply.title + "\", html " + reply.html.substr(0, kHtmlStart);
    else
        line += ", no page";
    // The first reply (the page as it stood) and the last ones.
    if (replies_.size() == kKept) replies_.erase(replies_.begin() + 1);
    // With four kept, a fifth line removes entry 1, so entry 0 (the first reply) stays and the
    // latest three follow it.
    replies_.push_back(std::move(line));
}

std::string SessionClient::Before() const {
    std::string out;
    // Lines are joined with " | "; "none" stands for no reply at all.
    for (size_t i = 0; i < replies_.size(); ++i) out += (i ? " | " : "") + replies_[i];
    return out.empty() ? "none" : out;
}

void SessionClient::OnReply(const Reply& reply, size_t bytes, std::string_view text) {
    if (!hello_answered_) {
        // The page as it stands (the sign-in form): now sign in, as typed by the user.
        hello_answered_ = true;
        hello_bytes_ = bytes;
        // A hello answer without html means no sign-in form, so the session fails instead of
        // clicking.
        if (!reply.has_html) return Fail("hello answered without a page: " + DescribeReply(text));
        // The sign-in sample's sent time is now rather than the arrival time.
        due_ = Clock::now();
        return Send(Step::SignIn);
    }
    // Only an ack at least as high as the last sequence number completes the wait. For example,
    // after seq 5 is sent, ack 4 belongs to an earlier event and is ignored, and replies without
    // an ack never complete it.
    if (!waiting_ || !reply.has_ack || reply.ack < seq_) return;
    auto now = Clock::now();
    waiting_ = false;
    // Pairs with the increment in Send; Close undoes it when a wait is cut short.
    --plan_.pending;
    Sample s;
    s.sent_s = SinceStart(due_);
    s.ms = std::chrono::duration<float, std::milli>(now - sent_).count();
    s.bytes = static_cast<uint32_t>(bytes);
    s.step = waiting_step_;
    s.outcome = PageChanged(waiting_step_, reply) ? Outcome::Answered : Outcome::NoPageChange;
    samples_.push_back(s);
    if (waiting_step_ == Step::SignIn) {
        if (s.outcome != Outcome::Answered) {
            // A refused sign-in closes the session through Close, not Fail, so it is counted here
            // rather than in errors_ or plan_.failed.
            ++plan_.sign_in_refused;
            problem_ = "sign-in as " + std::string(User().name) + " (seq " + std::to_string(seq_) +
                       ") answered without the main page after " +
                       std::to_string(static_cast<int>(s.ms)) + " ms: " + DescribeReply(text) +
                       "; replies since the WebSocket opened: " + Before();
            return Close();
        }
        // Once signed in, the reply history is no longer reported, so its memory is freed.
        replies_.clear();
        replies_.shrink_to_fit();
        signed_in_ = true;
        // Time from arrival to the main page, covering the HTTP fetch, handshake, hello and
        // sign-in.
        arrival_to_signed_in_ms_ =
            std::chrono::duration<double, std::milli>(now - arrived_).count();
        ++plan_.signed_in;
        return;
    }
    // Only answers to clicks get here; each one flips the next click between Clientes and Inicio.
    next_step_ = waiting_step_ == Step::Clientes ? Step::Inicio : Step::Clientes;
}

void SessionClient::Send(Step step) {
    nlohmann::json values = nlohmann::json::object();
    // Any step other than SignIn and Clientes clicks kInicio with an empty values object.
    const char* id = kInicio;
    if (step == Step::SignIn) {
        const DemoUser& user = User();
        values = {{kUserInput, user.name}, {kPasswordInput, user.password}};
        id = kLoginButton;
    } else if (step == Step::Clientes) {
        id = kClientes;
    }
    // seq_ rises before the event is built, so the ack test in OnReply waits for this exact event.
    ++seq_;
    std::string text = nlohmann::json{{"t", "ev"}, {"seq", seq_}, {"k", "click"},
                                      {"id", id},  {"a", ""},     {"v", values}}
                           .dump();
    waiting_ = true;
    waiting_step_ = step;
    // sent_ is taken after queueing decisions but before Write, so a queued write's delay counts
    // toward the sample's time.
    ++plan_.pending;
    sent_ = Clock::now();
    Write(std::move(text));
}

void SessionClient::StartClicks(Clock::time_point first, Clock::duration interval,
                                Clock::time_point until) {
    // Posting onto the strand sets the schedule in turn with the other handlers. A session that
    // has closed or not signed in by then gets no clicks.
    net::post(strand_, [self = shared_from_this(), first, interval, until] {
        if (self->closed_ || !self->signed_in_) return;
        self->next_click_ = first;
        self->interval_ = interval;
        self->clicks_until_ = until;
        self->ArmClick();
    });
}

void SessionClient::ArmClick() {
    // Clicks stop once the next scheduled time reaches the end time; timer_ is the one Begin used.
    if (next_click_ >= clicks_until_) return;
    timer_.expires_at(next_click_);
    timer_.async_wait(
        [self = shared_from_this()](beast::error_code ec) { self->OnClickTimer(ec); });
}

void SessionClient::OnClickTimer(beast::error_code ec) {
    if (ec || closed_) return;
    auto now = Clock::now();
    lags_.push_back({SinceStart(next_click_),
                     std::chrono::duration<float, std::milli>(now - next_click_).count()});
    due_ = next_click_;
    // Only one event may be outstanding, so a click that falls due while waiting is recorded as
    // Skipped and nothing is sent.
    if (waiting_) {
        Sample s;
        s.sent_s = SinceStart(due_);
        s.step = next_step_;
        s.outcome = Outcome::Skipped;
        samples_.push_back(s);
    } else {
        Send(next_step_);
    }
    // A fixed schedule: a late timer does not push the next click back.
    next_click_ += interval_;
    // For example, clicks due at 10 s, 12 s and 14 s stay there even if the 12 s timer fires at
    // 12.5 s.
    ArmClick();
}

std::string SessionClient::Stage() const {
    // signed_in_ is checked before closed_, so a session that signed in and then closed still
    // reports "signed in".
    if (signed_in_) return "signed in";
    if (closed_) return "closed";
    if (seq_ > 0) return "sign-in";
    if (plan_.connected && ws_.is_open()) return "hello";
    return "arriving";
}

void SessionClient::Stop() {
    net::post(strand_, [self = shared_from_this()] {
        // The stage is taken before Close sets closed_, so it shows where the session stood when
        // stopped.
        self->stage_at_stop_ = self->Stage();
        if (!self->closed_ && !self->signed_in_)
            self->problem_ = "still at " + self->stage_at_stop_ + " when stopped (seq " +
                             std::to_string(self->seq_) +
                             "); replies since the WebSocket opened: " + self->Before();
        self->Close();
    });
}

const SessionClient::DemoUser& SessionClient::User() const {
    // Sessions cycle through the three users by index: index 4 gives 4%3=1, DIEGO.
    return kUsers[static_cast<size_t>(index_) % std::size(kUsers)];
}

void SessionClient::Fail(std::string why) {
    // Only the first failure is recorded; failures caused by closing the sockets arrive after
    // closed_ is set and are dropped here.
    if (closed_) return;
    problem_ = "failed at " + Stage() + " (seq " + std::to_string(seq_) + "): " + why +
               "; replies since the WebSocket opened: " + Before();
    ++errors_;
    ++plan_.failed;
    if (!signed_in_) ++plan_.failed_before_sign_in;
    Close();
}

void SessionClient::Close() {
    if (closed_) return;
    closed_ = true;
    // A wait cut short still yields a sample marked Unanswered and returns its pending count.
    if (waiting_) {
        waiting_ = false;
        --plan_.pending;
        Sample s;
        s.sent_s = SinceStart(due_);
        s.step = waiting_step_;
        s.outcome = Outcome::Unanswered;
        samples_.push_back(s);
    }
    // Cancelling makes the pending timer wait complete with an error, which its handler ignores.
    timer_.cancel();
    beast::error_code ignore;
    if (page_stream_) page_stream_->socket().close(ignore);
    // Closing the sockets makes any pending read or write fail; their handlers reach Fail, which
    // returns at once because closed_ is set.
    beast::get_lowest_layer(ws_).socket().close(ignore);
}

}  // namespace bench::load
