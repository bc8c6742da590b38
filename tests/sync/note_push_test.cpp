#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include "db/raw_store_access.h"
#include "foundation/clock.h"
#include "foundation/event_bus.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/note_store_writes.h"
#include "sync/handlers/note_sync_services.h"
#include "sync/web_socket_data.h"
#include "sync_store_fixture.h"

using namespace vorlen;

namespace {

// Signed URLs come back after a short wait, as the storage service's do.
class SlowServices final : public NoteSyncServices {
public:
    QCoro::Task<std::optional<QString>> signedUrl(const QString& path) override {
        const QString p = path;
        co_await sleepFor(Clock::system(), 60, &ctx);
        co_return QStringLiteral("https://storage.example/") + p;
    }
    bool safetyBoxSyncEvent(const QJsonObject&) override {
        ++vaultCalls;
        return true;
    }
    bool updateUserInfo(const std::optional<QString>& avatar, const std::optional<QString>& name) override {
        userUpdates << avatar.value_or("-") + "/" + name.value_or("-");
        return signedIn;
    }
    QObject ctx;
    int vaultCalls = 0;
    bool signedIn = true;
    QStringList userUpdates;
};

QString compactText(const QJsonValue& v) {
    return v.isArray() ? QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact))
                       : QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

}  // namespace

class NotePushTest : public test::SyncStoreTest {
protected:
    void SetUp() override {
        SyncStoreTest::SetUp();
        data = std::make_unique<WebSocketData>(*util);
        data->setSignedIn([] { return true; });
        handler = std::make_shared<NotePushHandler>(*data, services);
        NotePushHandler::install(*data, handler);
        data->initializeSocketListener();
        QObject::connect(data.get(), &WebSocketData::dataStream, &ctx,
                         [this](const SocketListenData& d) { published.append(d); });
    }
    void TearDown() override {
        data.reset();
        handler.reset();
        SyncStoreTest::TearDown();
    }
    void push(const QString& event, const QJsonObject& content, const QString& requestId = "push-1") {
        sock->push(event, compactText(content), requestId, "1700000500");
    }
    void storeNote(const QString& uid, const QJsonObject& extra = {}) {
        QJsonObject row{{"id", uid},      {"unique_id", uid}, {"userId", "u1"},       {"status", 1},
                        {"type", "text"}, {"content", "[]"},  {"create_time", "100"}, {"update_time", 100}};
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            row.insert(it.key(), it.value());
        }
        ASSERT_TRUE(store().insert("TABLE_NOTE_LIST", db::RawStoreAccess::fromJson(row)).ok());
    }
    std::optional<ContentBean> note(const QString& uid) {
        const auto row = note_writes::storedRow(uid);
        return row ? note_writes::noteOf(*row) : std::nullopt;
    }
    bool waitPublished(int n) {
        return test::waitUntil([&] { return published.size() >= n; });
    }
    SlowServices services;
    std::unique_ptr<WebSocketData> data;
    std::shared_ptr<NotePushHandler> handler;
    QObject ctx;
    QList<SocketListenData> published;
};

TEST_F(NotePushTest, InsertRewritesTheRowAndNewNotesFallBackToThePushTime) {
    push("sync_insert_block",
         {{"unique_id", "new"}, {"type", 1}, {"content", QJsonArray{QJsonObject{{"insert", "x\n"}}}}});
    ASSERT_TRUE(waitPublished(1));
    ASSERT_TRUE(note("new"));
    EXPECT_EQ(note("new")->create_time, 1700000500);
    EXPECT_EQ(note("new")->update_time, 1700000500);
    EXPECT_EQ(published[0].type, SocketDataType::note);
    ASSERT_TRUE(published[0].payload);

    storeNote("old", {{"is_collect", 1}});
    push("sync_insert_block", {{"unique_id", "old"},
                               {"type", 1},
                               {"content", QJsonArray{}},
                               {"create_time", 5},
                               {"update_time", 6}});
    ASSERT_TRUE(waitPublished(2));
    EXPECT_EQ(note("old")->is_collect, 0);  // nothing of the stored row survives
    EXPECT_EQ(note("old")->create_time, 5);
    push("sync_insert_block", {{"unique_id", "bad"}, {"type", "x"}});
    push("sync_insert_block", {{"unique_id", ""}, {"type", 1}, {"content", QJsonArray{}}});
    push("sync_insert_block", {{"type", 1}, {"content", QJsonArray{}}});
    QTest::qWait(50);
    EXPECT_FALSE(note("bad"));
    EXPECT_FALSE(note(""));
    EXPECT_EQ(published.size(), 2);  // pushes without an id are dropped
}

TEST_F(NotePushTest, UpdateMergesAttachmentsAndPinChangesReloadTheList) {
    const QJsonArray stored{QJsonObject{{"file_id", "a"}, {"path", "p/a"}, {"sort", 2}},
                            QJsonObject{{"file_id", "b"}, {"path", "p/b"}, {"sort", 0}}};
    storeNote("n", {{"attachment", compactText(stored)}, {"is_top", 0}});
    const QJsonArray pushed{QJsonObject{{"file_id", "zz"}, {"action", 2}},
                            QJsonObject{{"file_id", "c"}, {"path", "p/c"}, {"action", 3}},
                            QJsonObject{{"file_id", "d"}, {"path", "p/d"}, {"action", 1}}};
    push("sync_update_block", {{"unique_id", "n"}, {"type", 1}, {"attachment", pushed}});
    ASSERT_TRUE(waitPublished(1));
    QStringList order;
    for (const Media& m : note("n")->attachment.value_or(MediaList{})) {
        order << m.id.value_or("");
    }
    EXPECT_EQ(order, (QStringList{"b", "c", "d", "a"}));
    EXPECT_TRUE(published[0].data.canConvert<SyncNote>());

    push("sync_update_block", {{"unique_id", "n"}, {"type", 1}, {"is_top", 1}});
    ASSERT_TRUE(waitPublished(2));
    EXPECT_EQ(published[1].data.value<ListenData>(), ListenData::upPageList);
    EXPECT_EQ(note("n")->isTop, 1);
    push("sync_update_block", {{"unique_id", "missing"}, {"type", 1}});
    push("sync_update_block", {{"unique_id", "n"}, {"type", 1}, {"is_top", 1}});
    ASSERT_TRUE(waitPublished(3));
    EXPECT_TRUE(published[2].data.canConvert<SyncNote>());
}

TEST_F(NotePushTest, StatusPushesSkipSafetyBoxNotesAndDeletedOnesArentPublished) {
    storeNote("vault", {{"is_vault", 1}});
    storeNote("plain");
    push("sync_update_status", {{"unique_id", "vault"}, {"status", 2}});
    push("sync_update_status", {{"unique_id", "plain"}, {"status", -1}});
    push("sync_update_status", {{"unique_id", "plain"}, {"status", "2"}});
    ASSERT_TRUE(waitPublished(1));
    QTest::qWait(30);
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(note("vault")->status, 1);
    EXPECT_EQ(note("plain")->status, 2);
    push("sync_insert_vault_block", {{"unique_id", "v2"}, {"is_vault", 1}});
    ASSERT_TRUE(test::waitUntil([&] { return services.vaultCalls == 1; }));
    EXPECT_FALSE(note("v2"));
}

TEST_F(NotePushTest, SecondPushForANoteWinsOverOneWaitingOnASignedUrl) {
    storeNote("n");
    push("sync_update_attach",
         {{"unique_id", "n"},
          {"attachment", QJsonArray{QJsonObject{{"file_id", "f1"}, {"path", "x/f1"}, {"action", 1}}}}});
    push("sync_update_attach",
         {{"unique_id", "n"}, {"attachment", QJsonArray{QJsonObject{{"file_id", "f1"}, {"action", 2}}}}});
    ASSERT_TRUE(waitPublished(2));
    EXPECT_TRUE(note("n")->attachment.value_or(MediaList{}).isEmpty());
    EXPECT_EQ(published[0].data.value<SyncNote>().note.attachment->first().url,
              "https://storage.example/x/f1");

    push("sync_update_attach",
         {{"unique_id", "n"}, {"attachment", QJsonArray{QJsonObject{{"file_id", "f9"}, {"action", 3}}}}});
    ASSERT_TRUE(waitPublished(3));
}

TEST_F(NotePushTest, RequestBoundAnswersAndBatchDeletes) {
    QVariant got;
    int calls = 0;
    const auto id = eventBus().on("n1_relate", [&](const QVariant& v) {
        got = v;
        ++calls;
    });
    sock->push("sync_relates", "{}", "n1_relate", "1");
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
    eventBus().off("n1_relate", id);

    storeNote("d1");
    storeNote("d2");
    push("sync_batch_delete_block", {{"status", 1}, {"unique_ids", QJsonArray{"d1", "d2"}}});
    ASSERT_TRUE(test::waitUntil([&] { return !note("d1") && !note("d2"); }));
    EXPECT_TRUE(published.isEmpty());
}

TEST_F(NotePushTest, ContentSummaryStopParseUserAndPortraitPushes) {
    storeNote("c");
    const QJsonArray ops{QJsonObject{{"insert", "new text\n"}}};
    push("sync_update_content", {{"unique_id", "c"}, {"content", ops}, {"type", "3"}});
    ASSERT_TRUE(waitPublished(1));
    EXPECT_EQ(note("c")->type, "voice");
    EXPECT_EQ(note("c")->content->first().insert, "new text\n");
    EXPECT_EQ(note("c")->update_time, 1700000500);

    push("sync_file_summary_info",
         {{"unique_id", "c"}, {"file_summary_status", "x"}});  // not numeric: nothing
    push("sync_file_summary_info", {{"unique_id", "c"}, {"file_summary_status", 2}});
    ASSERT_TRUE(waitPublished(2));
    EXPECT_EQ(note("c")->fileSummaryStatus, 2);
    push("sync_stop_parse", {{"unique_id", "c"}});
    ASSERT_TRUE(waitPublished(3));
    EXPECT_EQ(note("c")->share_parse_task_status, -1);

    int userEvents = 0;
    const auto id = eventBus().on("updataUserInfo", [&](const QVariant&) { ++userEvents; });
    push("sync_update_user_info", {{"nickname", "ignored"}});
    ASSERT_TRUE(test::waitUntil([&] { return userEvents == 1; }));
    EXPECT_EQ(services.userUpdates, QStringList{"-/-"});
    services.signedIn = false;
    push("sync_update_user_info", {{"avatar", "a.png"}});
    push("sync_user_portrait", {{"unique_id", "c"}, {"is_show_portrait", false}});
    push("sync_user_portrait", {{"unique_id", "c"}, {"is_show_portrait", true}});
    ASSERT_TRUE(waitPublished(4));
    EXPECT_EQ(published[3].type, SocketDataType::userPortrait);
    EXPECT_EQ(userEvents, 1);
    eventBus().off("updataUserInfo", id);
}
