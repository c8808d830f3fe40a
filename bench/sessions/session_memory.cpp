// What a session holds, in-process: N sessions each get their first page, sign in (ANA, DIEGO,
// CARLA in turn), open "Clientes" (the customer list, a query) and go back to "Inicio", all kept
// at once. Reports the heap in use (glibc's mallinfo2) and the resident size per session after
// each step, then ends every session and reports the resident size after they are freed and
// after the allocator gave its free pages back.
//
//   session_memory [sessions=300] [threads=4]
//
// PORTAL_BENCH_DEMO_DB names an existing demo database; otherwise portal-demo-db makes one of
// the default size in a temporary folder. SESSION_MEMORY_DETAIL=1 also prints what one
// session's page and dashboard texts weigh.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/tdm.h"
#include "platform/web/web.h"
#include "server/lista_web_app_global.h"
#include "server/primary_form.h"

namespace {

namespace web = platform::web;

struct DemoUser {
    const char* name;
    const char* password;
};
constexpr DemoUser kUsers[] = {{"ANA", "ana123"}, {"DIEGO", "diego1"}, {"CARLA", "carla1"}};

template <class F>
auto OnSession(web::Session& s, F f) -> decltype(f()) {
    auto done = std::make_shared<std::promise<decltype(f())>>();
    auto result = done->get_future();
    s.Post([done, f] { done->set_value(f()); });
    return result.get();
}

// A browser page that keeps only the size of what it was sent.
struct CountingSink : web::ClientSink {
    std::atomic<size_t> bytes{0};
    void Send(std::string text) override { bytes += text.size(); }
};

std::string PrepareFolder() {
    std::string folder =
        std::filesystem::temp_directory_path().string() + "/portal-session-memory.XXXXXX";
    if (!mkdtemp(folder.data())) throw std::runtime_error("no temporary folder");
    if (!std::getenv("FIREBIRD_LOCK")) setenv("FIREBIRD_LOCK", (folder + "/lock").c_str(), 1);
    std::string db;
    if (const char* d = std::getenv("PORTAL_BENCH_DEMO_DB"); d && *d) {
        db = d;
    } else {
        db = folder + "/demo.fdb";
        const std::string cmd = std::string("'") + PORTAL_DEMO_DB_EXE + "' '" + db + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("portal-demo-db failed");
    }
    std::ofstream(folder + "/Login.ini") << "[SERVIDOR]\r\nNOME=" << db << "\r\n";
    if (chdir(folder.c_str()) != 0) throw std::runtime_error("cannot enter " + folder);
    return folder;
}

long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

size_t HeapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

struct Browser {
    std::shared_ptr<web::Session> session;
    std::shared_ptr<CountingSink> sink = std::make_shared<CountingSink>();
    uint64_t socket = 0;
    uint64_t seq = 0;
    std::chrono::steady_clock::duration first_page{};

    std::string Event(const std::string& kind, const std::string& id,
                      std::vector<std::pair<std::string, std::string>> values = {}) {
        web::ClientEvent ev;
        ev.kind = kind;
        ev.id = id;
        ev.values = std::move(values);
        ev.socket = socket;
        ev.seq = ++seq;
        session->PostClientEvent(std::move(ev));
        return OnSession(*session,
                         [s = session.get()] { return s->Page() ? s->Page()->Name() : ""; });
    }
};

void Step(const char* name, std::vector<Browser>& browsers, unsigned threads,
          const std::function<void(Browser&, size_t)>& step, long rss0, size_t heap0, bool report) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < browsers.size();) step(browsers[i], i);
        });
    for (auto& t : pool) t.join();
    if (!report) return;
    const double n = static_cast<double>(browsers.size());
    std::printf("%-28s heap in use %7.1f kB/session   resident %7.1f kB/session (%ld MB)\n", name,
                (static_cast<double>(HeapInUse()) - static_cast<double>(heap0)) / 1024.0 / n,
                static_cast<double>(RssKb() - rss0) / n, RssKb() / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t sessions = argc > 1 ? std::stoul(argv[1]) : 300;
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 4;
    PrepareFolder();
    TlistaWebAppGlobal controller;
    RegisterPrimaryForm(controller);
    web::Application& app = controller.Prism();

    // Warm-up: a few sessions per thread through every step, so that the process-wide caches
    // (statements, pooled attachments, the database's own pools) are not counted per session.
    std::vector<Browser> warm(4 * threads);
    auto run_all = [&](std::vector<Browser>& list, bool report, long rss0, size_t heap0) {
        auto step = [&](const char* name, const std::function<void(Browser&, size_t)>& f) {
            Step(name, list, threads, f, rss0, heap0, report);
        };
        step("first page", [&](Browser& b, size_t) {
            auto t0 = std::chrono::steady_clock::now();
            b.session = app.NewSession();
            b.socket = b.session->Attach(b.sink);
            b.Event("hello", "");
            b.first_page = std::chrono::steady_clock::now() - t0;
        });
        step("signed in", [&](Browser& b, size_t i) {
            const DemoUser& u = kUsers[i % 3];
            if (b.Event("click", "Form_Login-Button_Login",
                        {{"Form_Login-Edit_UserName", u.name},
                         {"Form_Login-Edit_Password", u.password}}) != "frmMain")
                throw std::runtime_error("sign-in did not reach the main page");
        });
        step("after Clientes", [&](Browser& b, size_t) {
            if (b.Event("click", "frmMain-AppModule21") != "frmClientes")
                throw std::runtime_error("Clientes did not open");
        });
        step("back on Inicio", [&](Browser& b, size_t) {
            if (b.Event("click", "frmMain-Module11") != "frmMain")
                throw std::runtime_error("Inicio did not come back");
        });
    };
    run_all(warm, false, 0, 0);
    if (std::getenv("SESSION_MEMORY_DETAIL")) {
        web::Session& s = *warm[0].session;
        std::printf("one session: last page html %zu bytes, sent %zu bytes\n", s.LastHtml().size(),
                    warm[0].sink->bytes.load());
    }
    for (auto& b : warm) app.EndSession(b.session->Id());
    for (auto& b : warm)
        while (!b.session->Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    warm.clear();
    malloc_trim(0);

    const long rss0 = RssKb();
    const size_t heap0 = HeapInUse();
    std::printf("start: resident %ld MB, heap in use %zu MB, %zu sessions, %u threads\n",
                rss0 / 1024, heap0 >> 20, sessions, threads);
    std::vector<Browser> browsers(sessions);
    run_all(browsers, true, rss0, heap0);
    std::vector<double> first_ms;
    for (auto& b : browsers)
        first_ms.push_back(std::chrono::duration<double, std::milli>(b.first_page).count());
    std::sort(first_ms.begin(), first_ms.end());
    std::printf("first page (session data, sign-in form, first render): p50 %.2f ms, p90 %.2f ms\n",
                first_ms[first_ms.size() / 2], first_ms[first_ms.size() * 9 / 10]);

    for (auto& b : browsers) app.EndSession(b.session->Id());
    for (auto& b : browsers)
        while (!b.session->Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    browsers.clear();
    const long ended = RssKb();
    // An allocator that gives pages back by itself (jemalloc's decay) gets time to do so.
    if (const char* settle = std::getenv("SESSION_MEMORY_SETTLE_S")) {
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(settle)));
        std::printf("all ended, %s s later: resident %ld MB\n", settle, RssKb() / 1024);
    }
    malloc_trim(0);
    const long trimmed = RssKb();
    std::printf("all ended: heap in use %.1f MB (%+.1f kB per session that was)\n",
                static_cast<double>(HeapInUse()) / 1048576.0,
                (static_cast<double>(HeapInUse()) - static_cast<double>(heap0)) / 1024.0 /
                    static_cast<double>(sessions));
    std::printf(
        "all ended: resident %ld MB (%+.0f%% of start), after malloc_trim %ld MB (%+.0f%%)\n",
        ended / 1024, 100.0 * static_cast<double>(ended - rss0) / static_cast<double>(rss0),
        trimmed / 1024, 100.0 * static_cast<double>(trimmed - rss0) / static_cast<double>(rss0));
    std::fflush(stdout);
    _exit(0);  // the controller's teardown is not measured
}
