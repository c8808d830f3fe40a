// Load driver for the portal and for the bare WebSocket floor (ws_floor), on loopback.
//
//   load_driver run --port P --server-pid PID [--floor] [--sessions 500] [--sign-in-rate 170]
//                   [--event-rate 1] [--steady 30] [--warmup S] [--threads 4] [--grace 60]
//                   [--label TEXT] [--out FILE.json]
//   load_driver row [--header] PORTAL.json FLOOR.json
//   load_driver floor-args PORTAL.json     ws_floor's --reply options: the portal's reply sizes
//
// run: sessions arrive at the sign-in rate (page, WebSocket, hello, sign-in click). Once all
// are signed in (or the grace after the ramp is over) every session clicks at the event rate,
// alternating "Clientes" and "Inicio", spread evenly; after the warm-up, a steady window of
// `steady` seconds is measured: round trips, the server's CPU (/proc/PID/stat) and resident
// set, the driver's own CPU and how late its timers fired. The summary goes to standard output
// and, with --out, as JSON for `row`, which prints one markdown table row with every figure
// also as a ratio to the floor's.
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "percentiles.h"
#include "session_client.h"
#include "system_probe.h"

namespace net = boost::asio;
using bench::load::Clock;
using nlohmann::json;

namespace {

// named holds the --name options without their dashes; positional holds the other arguments in
// order.
struct Options {
    std::map<std::string, std::string> named;
    std::vector<std::string> positional;
    bool Has(const std::string& k) const { return named.count(k) != 0; }
    std::string Text(const std::string& k, const std::string& fallback) const {
        auto it = named.find(k);
        return it == named.end() ? fallback : it->second;
    }
    // stod throws on text that isn't numeric, and main turns that into exit status 2.
    double Number(const std::string& k, double fallback) const {
        auto it = named.find(k);
        return it == named.end() ? fallback : std::stod(it->second);
    }
};

// --floor and --header are flags stored as "1". Any other --name takes the next argument as its
// value, even when it begins with --. A repeated name keeps its last value, and a trailing --name
// with no value throws.
Options ParseOptions(int argc, char** argv, int from) {
    Options o;
    for (int i = from; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) != 0) {
            o.positional.push_back(a);
        } else if (a == "--floor" || a == "--header") {
            o.named[a.substr(2)] = "1";
        } else if (i + 1 < argc) {
            o.named[a.substr(2)] = argv[++i];
        } else {
            throw std::invalid_argument("no value for " + a);
        }
    }
    return o;
}

json ToJson(const bench::load::Percentiles& p) {
    return {{"count", p.count}, {"p50", p.p50}, {"p90", p.p90}, {"p99", p.p99}, {"max", p.max}};
}

// Takes the vector by value so that nth_element doesn't reorder the caller's data. An even size
// gives the upper middle, so {1,2,3,4} gives 3, and an empty vector gives 0.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Starts every session at its sign-in time, waits for the sign-ins, has every session click, and
// samples the server and the driver at the edges of the steady window. The sessions' logs are only
// summarised after the I/O threads have stopped.
int Run(const Options& o) {
    using namespace bench::load;
    if (!o.Has("port") || !o.Has("server-pid")) {
        std::cerr << "run needs --port and --server-pid\n";
        return 2;
    }
    long open_files = RaiseOpenFileLimit();
    const int sessions = static_cast<int>(o.Number("sessions", 500));
    const double sign_in_rate = o.Number("sign-in-rate", 170);
    const double event_rate = o.Number("event-rate", 1);
    const double steady = o.Number("steady", 30);
    // The click period in seconds: 1 event/s gives 1 s, and 0.5 gives 2 s.
    const double interval_s = 1.0 / event_rate;
    // The default warm-up lasts one click period but at least 2 s, so 0.2 events/s gives 5 s.
    const double warmup = o.Number("warmup", std::max(2.0, interval_s));
    const int threads = static_cast<int>(o.Number("threads", 4));
    const double grace = o.Number("grace", 60);
    const pid_t server = static_cast<pid_t>(o.Number("server-pid", 0));
    // Leaves 256 descriptors of headroom above one per session, so 500 sessions want a limit of at
    // least 756.
    if (open_files < sessions + 256)
        std::cerr << "warning: open-file limit " << open_files << " is low for " << sessions
                  << " sessions (raise it with ulimit -Hn)\n";

    Plan plan;
    plan.port = static_cast<uint16_t>(o.Number("port", 0));
    plan.floor = o.Has("floor");
    plan.client_addresses = static_cast<int>(o.Number("client-addresses", 1));
    std::string load_start = LoadAverage();

    net::io_context io(threads);
    auto work = net::make_work_guard(io);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back([&] { io.run(); });

    long rss_start = ResidentKb(server);
    double cpu_start = ProcessCpuSeconds(server);
    // Starts 200 ms in the future so that every session is scheduled before the first one is due.
    plan.start = Clock::now() + std::chrono::milliseconds(200);
    auto seconds = [](double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    std::vector<std::shared_ptr<SessionClient>> clients;
    clients.reserve(static_cast<size_t>(sessions));
    for (int i = 0; i < sessions; ++i) {
        clients.push_back(std::make_shared<SessionClient>(io, plan, i));
        // Session i begins at start + i/sign_in_rate, so at 170 per second session 340 begins 2 s
        // in.
        clients.back()->Begin(plan.start + seconds(i / sign_in_rate));
    }

    // Sign-ins: until every session is signed in, refused or failed, or the grace is over.
    auto ramp_end = plan.start + seconds(sessions / sign_in_rate);
    auto give_up = ramp_end + seconds(grace);
    // Polls every 20 ms until each session has counted as signed in, refused or failed before
    // sign-in.
    while (plan.signed_in + plan.sign_in_refused + plan.failed_before_sign_in < sessions &&
           Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto signed_in_at = Clock::now();
    double cpu_signed_in = ProcessCpuSeconds(server);
    long rss_signed_in = ResidentKb(server);
    std::string load_signed_in = LoadAverage();

    // Clicks, spread evenly over one interval; measured after the warm-up.
    auto clicks_from = signed_in_at + std::chrono::milliseconds(100);
    auto steady_from = clicks_from + seconds(warmup);
    auto steady_to = steady_from + seconds(steady);
    for (size_t i = 0; i < clients.size(); ++i) {
        // The fractional parts of i × 0.618… place sessions 0, 1, 2 and 3 at 0, 0.618, 0.236 and
        // 0.854 of an interval, so the clicks spread out without clustering.
        double spread = std::fmod(static_cast<double>(i) * 0.6180339887, 1.0);
        clients[i]->StartClicks(clicks_from + seconds(spread * interval_s), seconds(interval_s),
                                steady_to);
    }
    std::this_thread::sleep_until(steady_from);
    // Sampling CPU at the window edges leaves the ramp and the warm-up out of the per-event
    // figures.
    double cpu_a = ProcessCpuSeconds(server), own_a = OwnCpuSeconds();
    std::this_thread::sleep_until(steady_from + seconds(steady / 2));
    std::string load_mid = LoadAverage();
    std::this_thread::sleep_until(steady_to);
    double cpu_b = ProcessCpuSeconds(server), own_b = OwnCpuSeconds();
    long rss_after = ResidentKb(server);
    // The last clicks' replies: 10 s at most.
    auto drain_until = Clock::now() + std::chrono::seconds(10);
    while (plan.pending > 0 && Clock::now() < drain_until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string load_end = LoadAverage();
    for (auto& c : clients) c->Stop();
    // The 300 ms pause after Stop lets the I/O threads handle what Stop started before the context
    // is stopped and joined.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    work.reset();
    io.stop();
    for (auto& t : pool) t.join();

    // Everything below reads the sessions' logs; no I/O thread runs.
    auto since = [&](Clock::time_point t) {
        return std::chrono::duration<double>(t - plan.start).count();
    };
    const double from_s = since(steady_from), to_s = since(steady_to);
    // The index of each array is the Step value: 0 is the sign-in, 1 is "Clientes" and 2 is
    // "Inicio", as the JSON keys below use them.
    std::vector<double> sign_in, arrival, step_ms[3], bytes[3], hello_bytes, lag_ramp, lag_steady;
    int no_change[3] = {0, 0, 0}, skipped = 0, unanswered = 0, signed_in = 0;
    std::map<std::string, int> stages;
    // What the first sessions that failed or were refused had received.
    constexpr size_t kProblemsShown = 10;
    json problems = json::array();
    // Only the first 10 sessions with a problem are listed, in session order.
    for (size_t i = 0; i < clients.size(); ++i) {
        const auto& c = clients[i];
        if (c->Problem().empty()) continue;
        if (problems.size() < kProblemsShown)
            problems.push_back("session " + std::to_string(i) + ": " + c->Problem());
    }
    for (const auto& p : problems) std::cerr << p.get<std::string>() << "\n";
    for (auto& c : clients) {
        ++stages[c->StageAtStop()];
        if (c->SignedIn()) ++signed_in;
        if (c->ArrivalToSignedInMs() >= 0) arrival.push_back(c->ArrivalToSignedInMs());
        if (c->HelloBytes()) hello_bytes.push_back(static_cast<double>(c->HelloBytes()));
        for (const auto& s : c->Samples()) {
            auto k = static_cast<size_t>(s.step);
            // Reply sizes count every answered sample, inside the window or not.
            if (s.outcome == Outcome::Answered) bytes[k].push_back(s.bytes);
            // Sign-in times are kept from the whole run; the menu steps count only when sent
            // within the steady window, from its start inclusive to its end exclusive.
            if (s.step == Step::SignIn) {
                if (s.outcome == Outcome::Answered) sign_in.push_back(s.ms);
                continue;
            }
            if (s.sent_s < from_s || s.sent_s >= to_s) continue;
            switch (s.outcome) {
                case Outcome::Answered:
                    step_ms[k].push_back(s.ms);
                    break;
                case Outcome::NoPageChange:
                    ++no_change[k];
                    break;
                case Outcome::Skipped:
                    ++skipped;
                    break;
                case Outcome::Unanswered:
                    ++unanswered;
                    break;
            }
        }
        for (const auto& l : c->Lags()) {
            // Lags due before the end of the sign-in phase count as ramp and those inside the
            // window as steady; lags during the warm-up are dropped.
            if (l.due_s < since(signed_in_at))
                lag_ramp.push_back(l.ms);
            else if (l.due_s >= from_s && l.due_s < to_s)
                lag_steady.push_back(l.ms);
        }
    }
    // Only answered menu clicks from the steady window count as events.
    const size_t answered = step_ms[1].size() + step_ms[2].size();
    // 500 signed-in sessions at 1 event/s for 30 s expect 15000 events, reported as 500 per
    // second.
    const double expected = signed_in * event_rate * steady;
    // Divides by at least 1 so that zero sessions can't divide by zero in the per-session memory
    // figures.
    const int n = std::max(1, sessions);
    json r;
    r["label"] = o.Text("label", "");
    r["floor"] = plan.floor;
    r["sessions"] = sessions;
    r["sign_in_rate"] = sign_in_rate;
    r["event_rate"] = event_rate;
    r["steady_s"] = steady;
    r["threads"] = threads;
    r["open_files"] = open_files;
    r["load"] = {
        {"start", load_start}, {"signed_in", load_signed_in}, {"mid", load_mid}, {"end", load_end}};
    r["connected"] = plan.connected.load();
    r["signed_in"] = signed_in;
    r["sign_in_refused"] = plan.sign_in_refused.load();
    r["failed"] = plan.failed.load();
    r["stage_at_stop"] = stages;
    r["problems"] = problems;
    r["sign_in_phase_s"] = std::chrono::duration<double>(signed_in_at - plan.start).count();
    r["sign_in"] = ToJson(Summarize(sign_in));
    r["arrival_to_signed_in"] = ToJson(Summarize(arrival));
    r["clientes"] = ToJson(Summarize(step_ms[1]));
    r["inicio"] = ToJson(Summarize(step_ms[2]));
    r["clientes_no_page_change"] = no_change[1];
    r["inicio_no_page_change"] = no_change[2];
    r["skipped"] = skipped;
    r["unanswered"] = unanswered;
    r["expected_per_s"] = expected / steady;
    r["answered_per_s"] = static_cast<double>(answered) / steady;
    // 3 s of server CPU over 15000 answered events gives 0.2 ms per event; with none answered it
    // is 0.
    r["server_cpu_ms_per_event"] = answered ? (cpu_b - cpu_a) * 1000 / answered : 0.0;
    r["server_cpu_cores_steady"] = (cpu_b - cpu_a) / steady;
    // Counts the server's CPU from the start of the run to the end of the sign-in phase, per
    // signed-in session.
    r["server_cpu_ms_per_sign_in"] = signed_in ? (cpu_signed_in - cpu_start) * 1000 / signed_in : 0;
    r["rss_kb"] = {{"start", rss_start}, {"signed_in", rss_signed_in}, {"after_clicks", rss_after}};
    // Divides by every session started, not only those that signed in.
    r["kb_per_session_signed_in"] = static_cast<double>(rss_signed_in - rss_start) / n;
    r["kb_per_session_after_clicks"] = static_cast<double>(rss_after - rss_start) / n;
    r["lag_ramp_ms"] = ToJson(Summarize(lag_ramp));
    r["lag_steady_ms"] = ToJson(Summarize(lag_steady));
    r["driver_cpu_cores"] = (own_b - own_a) / steady;
    r["driver_cpu_ms_per_event"] = answered ? (own_b - own_a) * 1000 / answered : 0.0;
    r["reply_bytes"] = {{"hello", Median(hello_bytes)},
                        {"sign_in", Median(bytes[0])},
                        {"clientes", Median(bytes[1])},
                        {"inicio", Median(bytes[2])}};
    std::cout << r.dump(2) << std::endl;
    if (o.Has("out")) std::ofstream(o.Text("out", "")) << r.dump(2) << "\n";
    return 0;
}

// Chooses decimals by magnitude: 3.14159 prints "3.14", 42.37 prints "42.4" and 123.6 prints
// "124".
std::string Ms(double v) {
    char b[32];
    if (v < 10)
        std::snprintf(b, sizeof b, "%.2f", v);
    else if (v < 100)
        std::snprintf(b, sizeof b, "%.1f", v);
    else
        std::snprintf(b, sizeof b, "%.0f", v);
    return b;
}

std::string Quad(const json& p) {
    return Ms(p["p50"]) + " / " + Ms(p["p90"]) + " / " + Ms(p["p99"]) + " / " + Ms(p["max"]);
}

// Gives 0 when the floor's figure isn't positive; otherwise 12 against 4 prints "3.0×".
std::string Ratio(double a, double b) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f×", b > 0 ? a / b : 0.0);
    return buf;
}

std::string Fixed(double v, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The clicks of the steady window that did not count, when there are any.
std::string Shortfall(const json& p) {
    int skipped = p["skipped"], unanswered = p["unanswered"];
    int no_page = p["clientes_no_page_change"].get<int>() + p["inicio_no_page_change"].get<int>();
    std::string out;
    auto add = [&](int n, const char* what) {
        if (n) out += (out.empty() ? " (" : ", ") + std::to_string(n) + " " + what;
    };
    add(skipped, "skipped");
    add(unanswered, "unanswered");
    add(no_page, "without the page");
    // Produces, for example, " (3 skipped, 2 without the page)", or nothing when every click
    // counted.
    return out.empty() ? out : out + ")";
}

// Prints one --reply id=bytes for each reply kind from the portal's median sizes, with the median
// rounded by lround; kinds whose median is 0 are left out.
int FloorArgs(const Options& o) {
    if (o.positional.size() != 1) {
        std::cerr << "usage: load_driver floor-args PORTAL.json\n";
        return 2;
    }
    json p;
    std::ifstream(o.positional[0]) >> p;
    const auto& b = p["reply_bytes"];
    // A message the portal never answered (it failed first) keeps the floor's default size.
    const std::pair<const char*, const char*> kinds[] = {{"hello", "hello"},
                                                         {"sign_in", "Form_Login-Button_Login"},
                                                         {"clientes", "frmMain-AppModule21"},
                                                         {"inicio", "frmMain-Module11"}};
    for (const auto& [key, id] : kinds) {
        long bytes = std::lround(b[key].get<double>());
        if (bytes > 0) std::cout << " --reply " << id << "=" << bytes;
    }
    std::cout << "\n";
    return 0;
}

// Prints one markdown row from the portal's and the floor's summaries, with the header first when
// --header is given. Each p99 and the CPU per event also appear as a ratio to the floor's figure.
int Row(const Options& o) {
    if (o.positional.size() != 2) {
        std::cerr << "usage: load_driver row [--header] PORTAL.json FLOOR.json\n";
        return 2;
    }
    json p, f;
    std::ifstream(o.positional[0]) >> p;
    std::ifstream(o.positional[1]) >> f;
    if (o.Has("header")) {
        std::cout << "| scenario | load avg (1 min) | signed in | sign-in p50 / p90 / p99 / max "
                     "ms (p99 ÷ floor) | \"Clientes\" p50 / p90 / p99 / max ms (p99 ÷ floor) | "
                     "\"Inicio\" p50 / p90 / p99 / max ms (p99 ÷ floor) | events/s answered / "
                     "expected | server CPU per event | kB per session signed in / after clicks "
                     "| driver timer lag p99 / max, CPU | floor p99 sign-in / Clientes / Inicio "
                     "|\n|---|---|---|---|---|---|---|---|---|---|---|\n";
    }
    auto p99 = [](const json& j, const char* k) { return j[k]["p99"].get<double>(); };
    std::string scenario = std::to_string(p["sessions"].get<int>()) + " at " +
                           Fixed(p["sign_in_rate"], 0) + " sign-ins/s, " +
                           Fixed(p["event_rate"], 1) + " ev/s each, " + Fixed(p["steady_s"], 0) +
                           " s";
    // Keeps the text before the first space of the load-average string.
    auto one_minute = [](const json& loads) {
        std::string text = loads.get<std::string>();
        return text.substr(0, text.find(' '));
    };
    // The load is shown at the start of the run and in the middle of the steady window.
    std::string load = one_minute(p["load"]["start"]) + " → " + one_minute(p["load"]["mid"]);
    std::cout << "| " << scenario << " | " << load << " | " << p["signed_in"].get<int>() << " of "
              << p["sessions"].get<int>() << " in " << Fixed(p["sign_in_phase_s"], 1) << " s | "
              << Quad(p["sign_in"]) << " (" << Ratio(p99(p, "sign_in"), p99(f, "sign_in")) << ") | "
              << Quad(p["clientes"]) << " (" << Ratio(p99(p, "clientes"), p99(f, "clientes"))
              << ") | " << Quad(p["inicio"]) << " (" << Ratio(p99(p, "inicio"), p99(f, "inicio"))
              << ") | " << Fixed(p["answered_per_s"], 0) << " / " << Fixed(p["expected_per_s"], 0)
              << Shortfall(p) << " | " << Fixed(p["server_cpu_ms_per_event"], 2) << " ms ("
              << Ratio(p["server_cpu_ms_per_event"], f["server_cpu_ms_per_event"]) << ") | "
              << Fixed(p["kb_per_session_signed_in"], 0) << " / "
              << Fixed(p["kb_per_session_after_clicks"], 0) << " | "
              << Ms(p["lag_steady_ms"]["p99"]) << " / " << Ms(p["lag_steady_ms"]["max"]) << " ms, "
              << Fixed(p["driver_cpu_cores"], 2) << " core | " << Ms(p99(f, "sign_in")) << " / "
              << Ms(p99(f, "clientes")) << " / " << Ms(p99(f, "inicio")) << " ms |\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    try {
        // Options are parsed from argv[2] on. A parse error or a bad number inside a command
        // leaves through the catch with status 2, and an unknown command falls through to the
        // usage message.
        Options o = ParseOptions(argc, argv, 2);
        if (command == "run") return Run(o);
        if (command == "row") return Row(o);
        if (command == "floor-args") return FloorArgs(o);
    } catch (const std::exception& e) {
        std::cerr << "load_driver: " << e.what() << "\n";
        return 2;
    }
    std::cerr << "usage: load_driver run --port P --server-pid PID [options] | row ...\n";
    return 2;
}
