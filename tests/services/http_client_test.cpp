/*
 * Exercises platform::http::Client against the payment double. It covers the status, status line,
 * headers and body of a reply, and the HttpError thrown on an error status, a refused connection
 * or an unknown scheme. It also covers redirects, header values with line breaks, and the wait
 * each request records on its thread.
 */
#include <gtest/gtest.h>

#include "platform/http/client.h"
#include "tests/support/blocking_recorder.h"
#include "tests/services/test_services.h"

using platform::http::Client;
using platform::http::HttpError;

TEST(HttpClient, StatusBodyHeadersAndErrors) {
    services_test::PaymentDouble api;
    Client c;
    auto r = c.Get(api.url + "/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(r.Header("content-type").find("text/html"), std::string::npos);
    EXPECT_NE(r.Text().find("Automação"), std::string::npos);

    // errorOnStatus is on by default: a 404 throws HttpError, whose Status() is 404 and whose
    // what() is the status line.
    try {
        c.Get(api.url + "/nothing");
        FAIL();
    } catch (const HttpError& e) {
        EXPECT_EQ(e.Status(), 404);
        EXPECT_EQ(std::string(e.what()), "HTTP/1.1 404 Not Found");
    }
    c.Settings().errorOnStatus = false;
    EXPECT_EQ(c.Get(api.url + "/nothing").status, 404);

    EXPECT_THROW(c.Get("http://127.0.0.1:1/"), HttpError);
    EXPECT_THROW(c.Get("ftp://127.0.0.1/"), HttpError);
}

// Redirects are off by default, so the 302 itself comes back until followRedirects is set.
TEST(HttpClient, RedirectsOnlyWhenAsked) {
    services_test::PaymentDouble api;
    api.Set("home=redirect");
    Client c;
    c.Settings().errorOnStatus = false;
    EXPECT_EQ(c.Get(api.url + "/").status, 302);
    c.Settings().followRedirects = true;
    auto r = c.Get(api.url + "/");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("RDW"), std::string::npos);
}

TEST(HttpClient, RefusesLineBreaksInHeaders) {
    services_test::PaymentDouble api;
    Client c;
    c.AddCustomHeader("X", "a\r\nInjected: 1");
    // The CR LF in the value makes Get throw before sending, so the double logs nothing.
    EXPECT_THROW(c.Get(api.url + "/"), HttpError);
    EXPECT_TRUE(api.Log()["requests"].empty());
}

TEST(DoubleProcess, ADoubleThatFailsToStartIsReported) {
    EXPECT_THROW(test_support::StartNodeDouble("tools/lookup-double.mjs", {"--service", "bogus"}),
                 std::runtime_error);
}

TEST(HttpClient, ARequestCountsAsAWaitOfItsThread) {
    services_test::PaymentDouble api;
    Client c;
    test_support::BlockingRecorder waits;
    c.Get(api.url + "/");
    EXPECT_EQ(waits.entered, 1);
    EXPECT_EQ(waits.left, 1);
    // A failed request also enters and leaves the wait once, so the two counts stay paired.
    EXPECT_THROW(c.Get("http://127.0.0.1:1/"), HttpError);
    EXPECT_EQ(waits.entered, 2);
    EXPECT_EQ(waits.left, 2);
}
