/*
 * Feeds block notices to CentrifugeBlockHandlers and checks the note table and the signal that
 * follows. An insert notice names a note, which the handler fetches from a local HTTP service and
 * writes as a row; a flag notice changes a row that is already there. Successful changes come out
 * through the manager's dataStream and are gathered in published, so each test compares the rows
 * with the announcements. The service has to be listening before the hosts and the HTTP client are
 * set up from it.
 */
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "db/store_fixture.h"
#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "local_service/local_service.h"
#include "local_service/routes/request_service_state.h"
#include "models/content_bean.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"
#include "sync/centrifuge_block_handlers.h"
#include "sync/centrifuge_manager.h"
#include "sync/handlers/note_push_handler.h"

using namespace vorlen;

namespace {

class CentrifugeBlockTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        AppStorageUtil::init();
        service = std::make_unique<local::LocalService>();
        // Stops the setup when the service could not listen, since the hosts and the base URL
        // below are taken from it.
        ASSERT_NE(service->listenRoles(), 0);
        Environment::instance().setHosts(AppEnvironment::test, test::roleHosts(*service));
        Environment::instance().setCurrent(AppEnvironment::test);
        http = std::make_unique<DioManager>(service->baseUrl() + QStringLiteral("/"));
        // No context object is given, so the connection lasts as long as manager, which belongs to
        // the same fixture as the captured this. A payload of another type would yield a default
        // note and show up as a wrong id in published.
        QObject::connect(&manager, &CentrifugeManager::dataStream, [this](const SocketListenData& d) {
            // The same payload the sync handlers publish: the stored note itself.
            published << d.data.value<SyncNote>().note.unique_id.value_or(QString());
        });
        // The row for the update and flag tests: both flags start at 0 and the update time lies
        // far in the past, so a change to any of them can be seen.
        db::RowMap row{{"id", "n-old"},
                       {"unique_id", "n-old"},
                       {"userId", "u1"},
                       {"status", 1},
                       {"type", "1"},
                       {"create_time", "1700000000"},
                       {"update_time", 1700000000},
                       {"searchStr", "old"},
                       {"is_archive", 0},
                       {"is_collect", 0},
                       {"is_todo", 0}};
        ASSERT_TRUE(store().insertNote("TABLE_NOTE_LIST", row).ok());
        // A reference into the running service, so the notes appended here are what it serves.
        // That gives three cases: n-new is known to the service alone, n-old to both sides, and
        // n-gone to neither.
        auto& notes = service->state<local::RequestServiceState>().notes;
        notes.append(
            QJsonObject{{"unique_id", "n-new"},
                        {"title", "新笔记"},
                        {"status", 1},
                        {"update_time", 1700000100},
                        {"attachment", QJsonArray{QJsonObject{{"name", "a.png"}, {"embedding_status", 2}}}}});
        notes.append(QJsonObject{{"unique_id", "n-old"}, {"title", "改过"}, {"status", 1}});
    }
    void TearDown() override {
        // The client was made with the service's address and goes before it; storage and the
        // database close after both.
        http.reset();
        service.reset();
        AppStorageUtil::close();
        StoreTest::TearDown();
    }
    // A failed query gives an empty list just like a note without a row, so a test expecting a row
    // fails in either case.
    QList<db::RowMap> rowsOf(const QString& uid) {
        return store()
            .select(QStringLiteral("SELECT * FROM TABLE_NOTE_LIST WHERE unique_id = ?"), {uid})
            .value_or(db::Rows{});
    }
    // Builds the notice: block("n-old", "is_collect", 1) gives {"block": {"unique_id": "n-old",
    // "is_collect": 1}}. With an empty key the flag is left out altogether, not sent as 0.
    static QJsonObject block(const QString& uid, const QString& key = {}, int value = 0) {
        QJsonObject b{{"unique_id", uid}};
        if (!key.isEmpty()) {
            b.insert(key, value);
        }
        return QJsonObject{{"block", b}};
    }

    std::unique_ptr<local::LocalService> service;
    std::unique_ptr<DioManager> http;
    // Not started in these tests: it serves as the object the handlers publish through, without a
    // connection.
    CentrifugeManager manager;
    QStringList published;
};

TEST_F(CentrifugeBlockTest, InsertFetchesTheNoteAndInsertsOrUpdatesItsRow) {
    test::runTask(CentrifugeBlockHandlers::blockInsert(manager, block("n-new"),
                                                       "ws_publish_event_type_for_url_parser", http.get()));
    const auto fresh = rowsOf("n-new");
    ASSERT_EQ(fresh.size(), 1);
    const auto media = QJsonDocument::fromJson(fresh.first().value("attachment").toByteArray()).array();
    ASSERT_EQ(media.size(), 1);
    // The service delivered this attachment with status 2; the stored row must hold -1 instead.
    EXPECT_EQ(media.first().toObject().value("embedding_status").toInt(), -1);
    const auto requests = service->requestsTo("/v1/block");
    // One notice causes one request, limited to the single note and asking for its child blocks
    // too.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().queryValue("unique_ids"), "n-new");
    EXPECT_EQ(requests.front().queryValue("size"), "1");
    EXPECT_EQ(requests.front().queryValue("include_son_block"), "1");

    // The row for n-old exists already, so the fetched title must replace the old one in it; a
    // second row would fail the size check.
    test::runTask(CentrifugeBlockHandlers::blockInsert(manager, block("n-old"), "other", http.get()));
    const auto old = rowsOf("n-old");
    ASSERT_EQ(old.size(), 1);
    EXPECT_EQ(old.first().value("title").toString(), "改过");
    // Without "block", or with an unknown note, nothing is fetched or stored.
    test::runTask(CentrifugeBlockHandlers::blockInsert(manager, QJsonObject{}, "x", http.get()));
    test::runTask(CentrifugeBlockHandlers::blockInsert(manager, block("n-gone"), "x", http.get()));
    EXPECT_TRUE(rowsOf("n-gone").isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return published.size() == 2; }));
    QCoreApplication::processEvents();  // the handlers ran to their end above; what they queued runs
    // Four calls, two announcements: the notice without a block and the one for the unknown note
    // published nothing.
    EXPECT_EQ(published, (QStringList{"n-new", "n-old"}));
}

TEST_F(CentrifugeBlockTest, CollectAndTodoSetTheFlagAndUpdateTime) {
    // Taken before the calls and in whole seconds, so the new update time may equal it; hence the
    // check for greater or equal below.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // The last argument picks the flag: false for is_collect, true for is_todo.
    CentrifugeBlockHandlers::blockFlag(manager, block("n-old", "is_collect", 1), false);
    CentrifugeBlockHandlers::blockFlag(manager, block("n-old", "is_todo", 1), true);
    // There is no row for this note, so nothing is announced for it.
    CentrifugeBlockHandlers::blockFlag(manager, block("n-missing", "is_todo", 1), true);
    CentrifugeBlockHandlers::blockFlag(manager, block("n-old"), false);  // no flag: warning only
    const auto row = rowsOf("n-old");
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row.first().value("is_collect").toInt(), 1);
    EXPECT_EQ(row.first().value("is_todo").toInt(), 1);
    EXPECT_GE(row.first().value("update_time").toLongLong(), before);
    ASSERT_TRUE(test::waitUntil([&] { return published.size() == 2; }));
    // Two announcements have arrived; this lets a queued third one through, so that the count
    // below would catch it.
    QCoreApplication::processEvents();
    EXPECT_EQ(published.size(), 2);
}

}  // namespace
