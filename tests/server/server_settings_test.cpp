#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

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
    EXPECT_EQ(c.max_pages_per_session, defaults.max_pages_per_session);
    EXPECT_EQ(c.max_connections_per_address, defaults.max_connections_per_address);
    EXPECT_EQ(c.max_connections, defaults.max_connections);
    EXPECT_EQ(c.connection_fd_reserve, defaults.connection_fd_reserve);
    EXPECT_EQ(c.bind_address, defaults.bind_address);
    EXPECT_TRUE(c.trusted_proxies.Empty());  // no proxy is believed unless named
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
    s.MaxPagesPerSession = 18;
    s.MaxConnectionsPerAddress = 19;
    s.MaxConnections = 20;
    s.ConnectionFdReserve = 21;
    const platform::web::ServerConfig c = ServerConfigFromSettings(s);
    EXPECT_EQ(c.worker_threads, 3u);
    EXPECT_EQ(c.session_idle_timeout, 11s);
    EXPECT_EQ(c.session_unattended_timeout, 12s);
    EXPECT_EQ(c.visitor_idle_timeout, 13s);
    EXPECT_EQ(c.visitor_unattended_timeout, 14s);
    EXPECT_EQ(c.max_sessions, 15u);
    EXPECT_EQ(c.max_visitor_sessions, 16u);
    EXPECT_EQ(c.max_visitor_sessions_per_address, 17u);
    EXPECT_EQ(c.max_pages_per_session, 18u);
    EXPECT_EQ(c.max_connections_per_address, 19u);
    EXPECT_EQ(c.max_connections, 20u);
    EXPECT_EQ(c.connection_fd_reserve, 21u);
}

TEST(ServerConfigFromSettings, ListenAddressAndTrustedProxies) {
    Settings s;
    s.BindAddress = "127.0.0.1";
    s.TrustedProxies = "127.0.0.1, 10.1.0.0/16 ::1";
    const platform::web::ServerConfig c = ServerConfigFromSettings(s);
    EXPECT_EQ(c.bind_address, "127.0.0.1");
    for (const char* proxy : {"127.0.0.1", "10.1.200.3", "::1"})
        EXPECT_TRUE(c.trusted_proxies.Contains(boost::asio::ip::make_address(proxy))) << proxy;
    EXPECT_FALSE(c.trusted_proxies.Contains(boost::asio::ip::make_address("10.2.0.1")));
    // A typing error must not leave every client looking like the proxy: start-up stops.
    s.TrustedProxies = "127.0.0.1, 10.1.0/16";
    EXPECT_THROW(ServerConfigFromSettings(s), std::invalid_argument);
}

TEST(ExposureWarning, OnlyWhenTrustingAProxyWhileListeningBeyondLoopback) {
    struct Case {
        const char* bind;
        const char* trusted;
        bool warns;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", false}, {"::1", "::1", false},
        {"::ffff:127.0.0.1", "127.0.0.1", false}, {"0.0.0.0", "", false},
        {"0.0.0.0", "127.0.0.1", true},    {"::", "127.0.0.1", true},
        {"192.0.2.4", "127.0.0.1", true},
    };
    for (const Case& c : cases) {
        Settings s;
        s.BindAddress = c.bind;
        s.TrustedProxies = c.trusted;
        const std::string warning = ExposureWarning(ServerConfigFromSettings(s));
        EXPECT_EQ(!warning.empty(), c.warns) << c.bind << " / " << c.trusted << ": " << warning;
        if (c.warns) {
            EXPECT_NE(warning.find(c.bind), std::string::npos) << warning;
        }
    }
    // The default address, every IPv4 one, warns as soon as a proxy is trusted.
    Settings s;
    s.TrustedProxies = "127.0.0.1";
    EXPECT_FALSE(ExposureWarning(ServerConfigFromSettings(s)).empty());
}
