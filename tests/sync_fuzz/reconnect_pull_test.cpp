// This program's sync socket, its push handlers, the notes page's pull and the offline re-send,
// wired as on every connection, against the local service as one server. Another program of the
// same phone writes while this one is disconnected: the pull after the reconnection brings those
// notes, keeps a pending local edit (which the re-send then carries to the server), and a second
// connection during a slow or unanswered pull gets a pull of its own.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "db/offline_service_fixture.h"
#include "foundation/app_globals.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/sign_in_state.h"
#include "notes/content_controller.h"
#include "support/fault_vfs.h"
#include "sync/connection_sync.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/note_sync_services.h"
#include "sync/socket_manager_util.h"
#include "sync/web_socket_data.h"

using namespace vorlen;

namespace {

const QString kPhone = QStringLiteral("13800000001");

// The notes waiting to be sent or in flight, as the catch-up after a connection watches them.
QSet<QString> waitingNotes() {
    QSet<QString> ids = db::OfflineData::inFlight();
    for (const ContentBean& note : db::OfflineData::findNoteData()) {
        ids.insert(note.unique_id.value_or(QString()));
    }
    return ids;
}

class ReconnectPullTest : public test::OfflineServiceTest {
protected:
    void SetUp() override {
        test::FaultVfs::install();  // before the store opens, so that a test may fill the disk
        OfflineServiceTest::SetUp();
        auto& users = service->state<local::SignInState>().users;
        users.insert(QStringLiteral("tok-1"), QJsonObject{{"phone", kPhone}});
        users.insert(QStringLiteral("tok-b"), QJsonObject{{"phone", kPhone}});
        AppGlobals::instance() = AppGlobals{QStringLiteral("3.1.0"), QStringLiteral("dev-a"), QString()};

        data = std::make_unique<WebSocketData>(socket);
        data->setSignedIn([] { return true; });
        handler = std::make_shared<NotePushHandler>(*data, pushServices);
        NotePushHandler::install(*data, handler);
        data->initializeSocketListener();
        notes::ContentControllerDeps deps;
        deps.api = &DioManager::getInstance();
        deps.online = [] { return true; };
        deps.reloadDelayMs = 0;
        page = std::make_unique<notes::ContentController>(deps);
        sync = std::make_unique<ConnectionSync>(
            socket, ConnectionSyncSteps{[this] { return page->pullAppData(); },
                                        [] { return db::OfflineData::uploadNewData(); },
                                        [] { return !db::OfflineData::inFlight().isEmpty(); }, waitingNotes,
                                        [] { DioManager::getInstance().dropUnansweredPulls(); },
                                        [this] { return page->lastPullStored(); }});
        handler->setPendingKeptListener([this](const QString&) { sync->requestRound(); });
        connectSocket();
    }
    void TearDown() override {
        test::FaultVfs::disarm();
        socket.closeSocket();
        sync.reset();
        page.reset();
        data.reset();
        handler.reset();
        OfflineServiceTest::TearDown();
    }

    void connectSocket() {
        const int before = sync->rounds();
        socket.init(QStringLiteral("dev-a"), service->wsBaseUrl(local::Role::base) + QStringLiteral("/ws"),
                    [] { return QStringLiteral("tok-1"); });
        ASSERT_TRUE(test::waitUntil([&] { return socket.status() == SocketStatus::socketStatusConnected; }));
        ASSERT_TRUE(test::waitUntil([&] { return sync->rounds() > before && !sync->isRunning(); }));
    }
    // The other program of the phone saves a note through the note route.
    void otherWrites(const QString& uid, const QString& text) {
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(service->baseUrl(local::Role::api) + "/v1/block/upload-block"));
        request.setRawHeader("token", "tok-b");
        request.setRawHeader("Device-Id", "dev-b");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QJsonObject body{
            {"unique_id", uid},
            {"type", 1},
            {"status", 1},
            {"content", QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{{"insert", text + "\n"}}})
                                              .toJson(QJsonDocument::Compact))}};
        QNetworkReply* reply = nam.post(request, QJsonDocument(body).toJson());
        ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError);
        reply->deleteLater();
    }
    [[nodiscard]] QJsonObject served(const QString& uid) {
        return service->state<local::CoherentState>()
            .notes.value(QStringLiteral("phone:") + kPhone)
            .value(uid);
    }
    // The text of a note as the service holds it (content as a list of operations or as text).
    [[nodiscard]] QString servedText(const QString& uid) {
        const QJsonValue content = served(uid).value("content");
        return content.isArray() ? content.toArray().at(0).toObject().value("insert").toString().trimmed()
                                 : textOf(content.toString());
    }
    [[nodiscard]] static QString textOf(const QString& content) {
        const QJsonArray ops = QJsonDocument::fromJson(content.toUtf8()).array();
        return ops.isEmpty() ? QString() : ops.at(0).toObject().value("insert").toString().trimmed();
    }
    [[nodiscard]] int rowsOf(const QString& uid) {
        return int(store().select("SELECT id FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid})->size());
    }

    SocketManagerUtil socket;
    std::unique_ptr<WebSocketData> data;
    NoteSyncServices pushServices;
    std::shared_ptr<NotePushHandler> handler;
    std::unique_ptr<notes::ContentController> page;
    std::unique_ptr<ConnectionSync> sync;
};

}  // namespace

TEST_F(ReconnectPullTest, TheReconnectionPullsWhatWasMissedAndKeepsThePendingEdit) {
    socket.closeSocket();
    waiting("n2", 1700000002);  // edited here while disconnected
    otherWrites("n1", "from b");
    otherWrites("n2", "b edited n2 too");
    ASSERT_FALSE(store().select("SELECT id FROM TABLE_NOTE_LIST WHERE unique_id = 'n1'")->size());

    connectSocket();

    // The note written meanwhile is here once, with the server's time, marked as synced.
    ASSERT_EQ(rowsOf("n1"), 1);
    EXPECT_EQ(textOf(row("n1").value("content").toString()), "from b");
    EXPECT_EQ(row("n1").value("update_time").toLongLong(), served("n1").value("update_time").toInteger());
    EXPECT_EQ(row("n1").value("isUploadSuccess").toString(), "2");
    // The local edit was not overwritten by the pull; the re-send made it the server's.
    ASSERT_EQ(rowsOf("n2"), 1);
    EXPECT_EQ(textOf(row("n2").value("content").toString()), "very private text");
    ASSERT_TRUE(test::waitUntil([&] { return row("n2").value("isUploadSuccess").toString() == "2"; }));
    EXPECT_EQ(servedText("n2"), "very private text");
}

TEST_F(ReconnectPullTest, AConnectionDuringASlowPullGetsAPullOfItsOwn) {
    socket.closeSocket();
    otherWrites("n1", "before");
    // The first pull after the reconnection is answered late, from what the service held when it
    // was asked; meanwhile the connection drops, another write lands and the socket comes back.
    local::Behaviour slow;
    slow.delayMs = 600;
    slow.times = 1;
    service->setBehaviour(QStringLiteral("/v1/pull/block"), slow);
    const int before = sync->rounds();
    const size_t pulls = service->requestsTo(QStringLiteral("/v1/pull/block")).size();
    socket.init(QStringLiteral("dev-a"), service->wsBaseUrl(local::Role::base) + QStringLiteral("/ws"),
                [] { return QStringLiteral("tok-1"); });
    ASSERT_TRUE(test::waitUntil([&] { return sync->isRunning(); }));
    // The slow pull has reached the service: the connection drops while its answer is held back.
    ASSERT_TRUE(test::waitUntil(
        [&] { return service->requestsTo(QStringLiteral("/v1/pull/block")).size() > pulls; }, 15000));
    socket.closeSocket();
    otherWrites("n3", "while the pull was slow");
    connectSocket();
    ASSERT_TRUE(test::waitUntil([&] { return sync->rounds() >= before + 2 && !sync->isRunning(); }));

    EXPECT_EQ(rowsOf("n1"), 1);
    ASSERT_EQ(rowsOf("n3"), 1);
    EXPECT_EQ(textOf(row("n3").value("content").toString()), "while the pull was slow");
}

TEST_F(ReconnectPullTest, APullLeftUnansweredGivesWayToTheNextConnection) {
    // The service takes the first pull after the reconnection and never answers it, as one that
    // restarted under it may not; the next connection pulls without waiting out its time-out.
    socket.closeSocket();
    otherWrites("n1", "before");
    local::Behaviour never;
    never.never = true;
    never.times = 1;
    service->setBehaviour(QStringLiteral("/v1/pull/block"), never);
    const size_t pulls = service->requestsTo("/v1/pull/block").size();
    socket.init(QStringLiteral("dev-a"), service->wsBaseUrl(local::Role::base) + QStringLiteral("/ws"),
                [] { return QStringLiteral("tok-1"); });
    ASSERT_TRUE(test::waitUntil([&] { return service->requestsTo("/v1/pull/block").size() > pulls; }));
    socket.closeSocket();
    otherWrites("n6", "after the lost pull");
    connectSocket();

    EXPECT_EQ(rowsOf("n1"), 1);
    ASSERT_EQ(rowsOf("n6"), 1);
    EXPECT_EQ(textOf(row("n6").value("content").toString()), "after the lost pull");
}

TEST_F(ReconnectPullTest, APushKeptOffASendInFlightIsPulledOnceTheAnswerCame) {
    // This program's edit is on its way, and its answer is late; the other program's later
    // write of the same note is pushed before that answer and cannot be stored over the edit.
    waiting("n4", 1700000004);
    local::Behaviour late;
    late.delayMs = 400;
    late.times = 1;
    service->setBehaviour(QStringLiteral("/v1/block/upload-block"), late);
    const int before = sync->rounds();
    auto send = db::OfflineData::uploadNewData();
    ASSERT_TRUE(test::waitUntil([&] { return !served("n4").isEmpty(); }));
    otherWrites("n4", "b wrote after");
    test::runTask(std::move(send));
    ASSERT_TRUE(test::waitUntil([&] { return sync->rounds() > before && !sync->isRunning(); }));

    EXPECT_EQ(textOf(row("n4").value("content").toString()), "b wrote after");
    EXPECT_EQ(row("n4").value("update_time").toLongLong(), served("n4").value("update_time").toInteger());
}

TEST_F(ReconnectPullTest, ANoteSentWhileThePullIsOutIsPulledAgain) {
    // The other program wrote the note first; the pull after the reconnection is answered late,
    // from that version, and meanwhile this program's edit of the note is sent and accepted.
    socket.closeSocket();
    waiting("n5", 1700000005);
    otherWrites("n5", "b wrote first");
    local::Behaviour slow;
    slow.delayMs = 600;
    slow.times = 1;
    service->setBehaviour(QStringLiteral("/v1/pull/block"), slow);
    const int before = sync->rounds();
    const size_t pulls = service->requestsTo("/v1/pull/block").size();
    socket.init(QStringLiteral("dev-a"), service->wsBaseUrl(local::Role::base) + QStringLiteral("/ws"),
                [] { return QStringLiteral("tok-1"); });
    ASSERT_TRUE(test::waitUntil([&] { return service->requestsTo("/v1/pull/block").size() > pulls; }));
    test::runTask(db::OfflineData::uploadNewData());
    ASSERT_TRUE(test::waitUntil([&] { return servedText("n5") == "very private text"; }));
    ASSERT_TRUE(test::waitUntil([&] { return sync->rounds() > before && !sync->isRunning(); }));

    EXPECT_EQ(textOf(row("n5").value("content").toString()), "very private text");
    EXPECT_EQ(row("n5").value("isUploadSuccess").toString(), "2");
}

TEST_F(ReconnectPullTest, APushTheFullDiskRefusedIsPulledOnceThereIsSpaceAgain) {
    // The other program's note is pushed while this program's disk is full: the push is rolled
    // back and gone, and no connection follows that would pull it. Space comes back before the
    // catch-up's pull, or only after that pull was refused too.
    for (const bool fullThroughThePull : {false, true}) {
        SCOPED_TRACE(fullThroughThePull ? "still full when the pull is answered" : "space before the pull");
        const QString uid = fullThroughThePull ? QStringLiteral("n8") : QStringLiteral("n7");
        const int before = sync->rounds();
        test::FaultVfs::fillDisk();
        otherWrites(uid, "pushed onto a full disk");
        ASSERT_TRUE(test::waitUntil([] { return test::FaultVfs::fired(); }));
        if (fullThroughThePull) {
            ASSERT_TRUE(test::waitUntil([&] { return !page->lastPullStored(); }));
        }
        test::FaultVfs::disarm();
        ASSERT_TRUE(test::waitUntil([&] { return sync->rounds() > before && !sync->isRunning(); }, 15000));

        ASSERT_EQ(rowsOf(uid), 1);
        EXPECT_EQ(textOf(row(uid).value("content").toString()), "pushed onto a full disk");
        EXPECT_EQ(row(uid).value("update_time").toLongLong(), served(uid).value("update_time").toInteger());
    }
}
