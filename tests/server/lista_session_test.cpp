#include "server/lista_session.h"

#include <future>

#include <gtest/gtest.h>

#include "data/settings.h"
#include "data/tdm.h"
#include "platform/db/attachment_pool.h"
#include "server/lista_web_app_global.h"
#include "tests/server/temp_dir.h"

namespace {

// Runs `task` on the session's own thread, after the events queued before it.
template <class T>
T OnSessionThread(platform::web::Session& session, std::function<T()> task) {
    std::promise<T> result;
    session.Post([&] { result.set_value(task()); });
    return result.get_future().get();
}

struct SessionFacts {
    TlistaSession* data = nullptr;
    Tdm* registered = nullptr;
    Tdm* dm_seen = nullptr;
};

SessionFacts Facts(platform::web::Session& session) {
    return OnSessionThread<SessionFacts>(session, [&session] {
        return SessionFacts{dynamic_cast<TlistaSession*>(session.Data()),
                            session.GetInstance<Tdm>(), dm()};
    });
}

class ListaSessionTest : public ::testing::Test {
  protected:
    TempDir dir;
    TlistaWebAppGlobal controller{TServerINIConfig(dir.Path() + "/")};
};

TEST_F(ListaSessionTest, NewSessionGetsItsSessionObjectAndDataModule) {
    auto session = controller.Prism().NewSession();
    ASSERT_NE(session, nullptr);
    SessionFacts facts = Facts(*session);
    ASSERT_NE(facts.data, nullptr);
    EXPECT_EQ(&facts.data->PrismSession(), session.get());
    ASSERT_NE(facts.registered, nullptr);
    EXPECT_EQ(facts.dm_seen, facts.registered);
    EXPECT_EQ(facts.registered->CodEmpresa, 1);
}

TEST_F(ListaSessionTest, TwoSessionsHaveTheirOwnObjects) {
    auto first = controller.Prism().NewSession();
    auto second = controller.Prism().NewSession();
    SessionFacts a = Facts(*first);
    SessionFacts b = Facts(*second);
    EXPECT_NE(a.data, b.data);
    EXPECT_NE(a.registered, b.registered);
    EXPECT_NE(a.registered, nullptr);
    EXPECT_NE(b.registered, nullptr);
}

TEST_F(ListaSessionTest, ASessionThatHasADataModuleKeepsIt) {
    auto session = controller.Prism().NewSession();
    Tdm* before = Facts(*session).registered;
    Tdm* after = OnSessionThread<Tdm*>(*session, [&session] {
        TlistaSession again(*session);
        return session->GetInstance<Tdm>();
    });
    EXPECT_EQ(after, before);
}

TEST_F(ListaSessionTest, NoSessionNoDataModule) {
    EXPECT_EQ(dm(), nullptr);
}

TEST(ListaWebAppGlobal, TheAttachmentIdleLifetimeComesFromTheSettingsAndTheSweepIsWired) {
    using platform::db::AttachmentPool;
    TempDir dir;
    const Settings before = AppSettings();
    Settings changed = before;
    changed.AttachmentIdleLifetime = 7;
    SetAppSettings(changed);
    {
        TlistaWebAppGlobal controller{TServerINIConfig(dir.Path() + "/")};
        EXPECT_EQ(AttachmentPool::Instance().IdleLifetime(), std::chrono::seconds(7));
        EXPECT_TRUE(controller.Prism().OnSweep);
    }
    SetAppSettings(before);
    AttachmentPool::Instance().SetIdleLifetime(AttachmentPool::kDefaultIdleLifetime);
}

}  // namespace
