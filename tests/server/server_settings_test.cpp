#include <gtest/gtest.h>

#include <chrono>

#include "data/settings.h"
#include "server/lista_web_app_global.h"

using namespace std::chrono_literals;

TEST(ServerConfigFromSettings, DefaultSettingsKeepTheWebServerDefaults) {
    const platform::web::ServerConfig defaults;
    const platform::web::ServerConfig c = ServerConfigFromSettings(Settings{});
    EXPECT_EQ(c.worker_threads, defaults.worker_threads);
    EXPECT_EQ(c.session_idle_timeout, defaults.session_idle_timeout);
    EXPECT_EQ(c.session_unattended_timeout, defaults.session_unattended_timeout);
    EXPECT_EQ(c.visitor_idle_timeout, defaults.visitor_idle_timeout);
    EXPECT_EQ(c.visitor_unattended_timeout, defaults.visitor_unattended_timeout);
    EXPECT_EQ(c.max_sessions, defaults.max_sessions);
    EXPECT_EQ(c.max_visitor_sessions, defaults.max_visitor_sessions);
    EXPECT_EQ(c.max_visitor_sessions_per_address, defaults.max_visitor_sessions_per_address);
}

TEST(ServerConfigFromSettings, EachSettingReachesItsField) {
    Settings s;
    s.WorkerThreads = 3;
    s.SessionIdleTimeout = 11;
    s.SessionUnattendedTimeout = 12;
    s.VisitorIdleTimeout = 13;
    s.VisitorUnattendedTimeout = 14;
    s.MaxSessions = 15;
    s.MaxVisitorSessions = 16;
    s.MaxVisitorSessionsPerAddress = 17;
    const platform::web::ServerConfig c = ServerConfigFromSettings(s);
    EXPECT_EQ(c.worker_threads, 3u);
    EXPECT_EQ(c.session_idle_timeout, 11s);
    EXPECT_EQ(c.session_unattended_timeout, 12s);
    EXPECT_EQ(c.visitor_idle_timeout, 13s);
    EXPECT_EQ(c.visitor_unattended_timeout, 14s);
    EXPECT_EQ(c.max_sessions, 15u);
    EXPECT_EQ(c.max_visitor_sessions, 16u);
    EXPECT_EQ(c.max_visitor_sessions_per_address, 17u);
}
