/*
 * Checks the reply helpers and the percentile summary. ParseReply must keep only root-level fields
 * and reject anything but a single JSON object. DescribeReply must name what a failing reply and a
 * bare acknowledgement carried, and Summarize must return nearest-rank values.
 */
#include <gtest/gtest.h>

#include "percentiles.h"
#include "reply.h"

namespace bench::load {
namespace {

TEST(ParseReply, KeepsTheTopLevelFieldsOfAPageChange) {
    Reply r;
    // The fx array also holds an "html" key; since it is nested, it must not replace the page's
    // html.
    ASSERT_TRUE(ParseReply(
        R"({"t":"r","ack":12,"title":"Busca de Clientes","html":"<div id=\"a\">\u00e9</div>",)"
        R"("fx":[{"focus":"x","html":"inner"}]})",
        r));
    EXPECT_EQ(r.type, "r");
    EXPECT_TRUE(r.has_ack);
    EXPECT_EQ(r.ack, 12u);
    EXPECT_EQ(r.title, "Busca de Clientes");
    EXPECT_TRUE(r.has_html);
    EXPECT_EQ(r.html, "<div id=\"a\">\xc3\xa9</div>");
}

TEST(DescribeReply, NamesWhatAFailingReplyCarried) {
    // The quotes are backslash-escaped because the markup is spliced into a JSON string below;
    // DescribeReply sees it unescaped.
    const std::string html =
        "<div class=\\\"wf-page\\\" id=\\\"wf-side\\\"><input id=\\\"Form_Login-Edit\\\" "
        "class=\\\"form-control is-invalid\\\">"
        "<div class=\\\"wf-dialog-text\\\">Erro no login<br>sem banco</div>"
        "<span class=\\\"wf-toast-text\\\">Sem banco</span></div>";
    const std::string d = DescribeReply(R"({"t":"r","ack":1,"title":"Entrar","html":")" + html +
                                        R"(","fx":[{"cookie":"/session/renew?k=1"}]})");
    EXPECT_NE(d.find("ack 1"), std::string::npos) << d;
    EXPECT_NE(d.find("title \"Entrar\""), std::string::npos) << d;
    // The comma after Form_Login checks that the form name stops at the first dash.
    EXPECT_NE(d.find("form Form_Login,"), std::string::npos) << d;
    EXPECT_NE(d.find("message \"Erro no login / sem banco\""), std::string::npos) << d;
    EXPECT_NE(d.find("toast \"Sem banco\""), std::string::npos) << d;
    EXPECT_NE(d.find("1 invalid"), std::string::npos) << d;
    // 204 is the length of the decoded page, and the page start is quoted unescaped.
    EXPECT_NE(d.find("html 204 bytes: <div class=\"wf-page\" id="), std::string::npos) << d;
    EXPECT_NE(d.find(R"(fx [{"cookie":"/session/renew?k=1"}])"), std::string::npos) << d;
}

TEST(DescribeReply, ABareAcknowledgementAndText) {
    // 17 is the length of the JSON text. The type "r" is left out, and the missing html gives "no
    // page".
    EXPECT_EQ(DescribeReply(R"({"t":"r","ack":3})"), "17 bytes, ack 3, no page");
    EXPECT_EQ(DescribeReply("busy"), "4 bytes, not a JSON object: busy");
}

TEST(ParseReply, ABareAcknowledgementHasNoPage) {
    Reply r;
    ASSERT_TRUE(ParseReply(R"({"t":"r","ack":3})", r));
    EXPECT_EQ(r.ack, 3u);
    EXPECT_FALSE(r.has_html);
    EXPECT_TRUE(r.title.empty());
}

TEST(ParseReply, NestedFieldsDoNotCountAsThePage) {
    Reply r;
    // The nested ack, html and title sit at depth 2 and are ignored; only the later root-level ack
    // 1 is kept.
    ASSERT_TRUE(ParseReply(R"({"t":"r","x":{"ack":9,"html":"no","title":"no"},"ack":1})", r));
    EXPECT_EQ(r.ack, 1u);
    EXPECT_FALSE(r.has_html);
    EXPECT_TRUE(r.title.empty());
}

TEST(ParseReply, RefusesWhatIsNotOneObject) {
    // Empty text, non-object roots, an unterminated object, two objects, trailing text and a raw
    // control character inside a string must all fail.
    for (const char* text : {"", "[1,2]", "\"r\"", "42", R"({"t":"r")", R"({"t":"r"} {})",
                             R"({"t":"r","ack":1}x)", "{\"html\":\"\x01\"}"}) {
        Reply r;
        EXPECT_FALSE(ParseReply(text, r)) << text;
    }
}

TEST(Summarize, NearestRank) {
    std::vector<double> v;
    // The values run from 100 down to 1, so the sort matters; with n=100 each percentile p lands
    // on the value 100·p.
    for (int i = 100; i >= 1; --i) v.push_back(i);
    Percentiles p = Summarize(v);
    EXPECT_EQ(p.count, 100u);
    EXPECT_EQ(p.p50, 50);
    EXPECT_EQ(p.p90, 90);
    EXPECT_EQ(p.p99, 99);
    EXPECT_EQ(p.max, 100);
    std::vector<double> none;
    EXPECT_EQ(Summarize(none).count, 0u);
}

}  // namespace
}  // namespace bench::load
