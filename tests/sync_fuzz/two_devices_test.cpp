// Two programs signed in with one phone against the local service as one server: a note the
// first re-sends reaches the second's store through the socket push, status changes likewise,
// the sender never gets its own write back and another user's program gets nothing.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "db/offline_service_fixture.h"
#include "device_process.h"
#include "foundation/app_globals.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/sign_in_state.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/note_sync_services.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_models.h"
#include "sync/web_socket_data.h"
#include "vl_block_list.pb.h"

using namespace vorlen;

namespace {

const QString kPhone = QStringLiteral("13800000001");

class TwoDevicesTest : public test::OfflineServiceTest {
protected:
    void SetUp() override {
        OfflineServiceTest::SetUp();
        // Three sign-ins as the sign-in routes record them: this program ("tok-1"), a second
        // program of the same phone and a program of another phone.
        auto& users = service->state<local::SignInState>().users;
        users.insert(QStringLiteral("tok-1"), QJsonObject{{"phone", kPhone}});
        users.insert(QStringLiteral("tok-b"), QJsonObject{{"phone", kPhone}});
        users.insert(QStringLiteral("tok-c"), QJsonObject{{"phone", QStringLiteral("13900000002")}});
        AppGlobals::instance() = AppGlobals{QStringLiteral("3.1.0"), QStringLiteral("dev-a"), QString()};

        // This program's own socket, with the push handlers writing its store.
        data = std::make_unique<WebSocketData>(socket);
        data->setSignedIn([] { return true; });
        handler = std::make_shared<NotePushHandler>(*data, pushServices);
        NotePushHandler::install(*data, handler);
        data->initializeSocketListener();
        QObject::connect(data.get(), &WebSocketData::dataStream, &ctx,
                         [this](const SocketListenData&) { ++ownPushes; });
        socket.init(QStringLiteral("dev-a"), ws(), [] { return QStringLiteral("tok-1"); });
        ASSERT_TRUE(test::waitUntil([&] { return socket.status() == SocketStatus::socketStatusConnected; }));
    }
    void TearDown() override {
        socket.closeSocket();
        data.reset();
        handler.reset();
        OfflineServiceTest::TearDown();
    }
    [[nodiscard]] QString ws() const { return service->wsBaseUrl(local::Role::base) + QStringLiteral("/ws"); }
    [[nodiscard]] const local::CoherentState& server() { return service->state<local::CoherentState>(); }
    [[nodiscard]] qint64 acceptedTime(const QString& uid) {
        const auto& notes = server().notes.value(QStringLiteral("phone:") + kPhone);
        return notes.value(uid).value(QStringLiteral("update_time")).toInteger();
    }
    // The pull as the service serves it to `token`: unique id to update time.
    QHash<QString, qint64> pulled(const QString& token) {
        QNetworkAccessManager nam;
        QNetworkRequest request(
            QUrl(service->baseUrl(local::Role::base) + "/v1/pull/block?pull_align_time=0"));
        request.setRawHeader("token", token.toUtf8());
        QNetworkReply* reply = nam.get(request);
        EXPECT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
        vl_block_list::VlBlockList page;
        EXPECT_TRUE(page.ParseFromString(reply->readAll().toStdString()));
        reply->deleteLater();
        QHash<QString, qint64> out;
        for (const auto& item : page.data()) {
            out.insert(QString::fromStdString(item.unique_id()), item.update_time());
        }
        return out;
    }

    // A write of the same phone's other program, posted as that program posts it.
    bool postAsOther(const QString& uid, const QString& text) {
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(service->baseUrl(local::Role::api) + "/v1/block/upload-block"));
        request.setRawHeader("token", "tok-b");
        request.setRawHeader("Device-Id", "dev-b");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QJsonObject body{{"unique_id", uid},
                               {"type", 1},
                               {"status", 1},
                               {"content", QJsonArray{QJsonObject{{"insert", text + "\n"}}}}};
        QNetworkReply* reply = nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        const bool done = test::waitUntil([&] { return reply->isFinished(); });
        const bool ok = done && reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        return ok;
    }
    [[nodiscard]] QString text(const QString& uid) {
        const auto rows = store().select("SELECT content FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid});
        if (!rows || rows->isEmpty()) {
            return {};
        }
        return QJsonDocument::fromJson(rows->first().value("content").toString().toUtf8())
            .array()
            .at(0)
            .toObject()
            .value("insert")
            .toString();
    }
    [[nodiscard]] bool sent(const QString& uid) {
        const auto rows =
            store().select("SELECT isUploadSuccess FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid});
        return rows && !rows->isEmpty() && rows->first().value("isUploadSuccess").toString() == "2";
    }

    // Asks the service on this program's socket and waits for the answer: every push the service
    // sent to this socket before has then arrived. The "subscribe" answer names this connection,
    // which the page keeps as its handle and every request sends back as "ws-fd".
    [[nodiscard]] bool subscribe() {
        SendRequestModel request;
        request.requestId = QStringLiteral("subscribed-%1").arg(++_asked);
        request.event = QStringLiteral("subscribe");
        request.request = QStringLiteral("{}");
        bool answered = false;
        socket.sendMessage(request.createTime(), [this, &answered](const SendResponseModel& answer) {
            if (answer.code == 200) {
                socket.setConnectionHandle(answer.content.value_or(QString()));
                answered = true;
            }
        });
        return test::waitUntil([&] { return answered; });
    }

    SocketManagerUtil socket;
    std::unique_ptr<WebSocketData> data;
    NoteSyncServices pushServices;
    std::shared_ptr<NotePushHandler> handler;
    QObject ctx;
    int ownPushes = 0;

private:
    int _asked = 0;
};

}  // namespace

TEST_F(TwoDevicesTest, AWriteReachesTheOtherProgramOfThePhoneOnlyAndNeverComesBack) {
    test::DeviceProcess second(ws(), QStringLiteral("tok-b"), QStringLiteral("dev-b"));
    test::DeviceProcess stranger(ws(), QStringLiteral("tok-c"), QStringLiteral("dev-c"));
    ASSERT_TRUE(second.waitConnected());
    ASSERT_TRUE(stranger.waitConnected());

    waiting("n1", 1700000001);
    test::runTask(db::OfflineData::uploadNewData());
    ASSERT_TRUE(test::waitUntil([&] { return acceptedTime("n1") != 0; }));
    // Through the push: nothing else reaches it.
    ASSERT_TRUE(test::waitUntil([&] { return second.has("n1"); }, 15000));
    EXPECT_EQ(second.notes().value("n1").updateTime, acceptedTime("n1"));
    EXPECT_EQ(second.notes().value("n1").status, 1);

    // A status change (to the recycle bin) follows the same way.
    const db::OfflinePostAnswer moved = test::runTask(db::DioOfflinePoster().post(
        QStringLiteral("v1/block/update-status"), R"({"status":2,"unique_id":"n1"})"));
    EXPECT_TRUE(moved.accepted({200}));
    ASSERT_TRUE(test::waitUntil([&] { return second.notes().value("n1").status == 2; }, 15000));

    // The sender's own socket got neither write back; another phone's program got nothing.
    ASSERT_TRUE(subscribe());
    EXPECT_EQ(ownPushes, 0);
    EXPECT_TRUE(stranger.notes().isEmpty());
    ASSERT_EQ(server().log.size(), 2u);
    EXPECT_EQ(server().log[0].device, "dev-a");
}

// Two programs on one computer may share a device id: the service leaves out only the connection
// the write came from ("ws-fd"), never every connection of its "Device-Id".
TEST_F(TwoDevicesTest, AProgramWithTheSameDeviceIdStillGetsTheWriteAndTheSendingConnectionDoesNot) {
    test::DeviceProcess twin(ws(), QStringLiteral("tok-b"), QStringLiteral("dev-a"));
    ASSERT_TRUE(twin.waitConnected());
    ASSERT_TRUE(subscribe());
    ASSERT_FALSE(SocketManagerUtil::connectionHandle().isEmpty());

    waiting("n4", 1700000004);
    test::runTask(db::OfflineData::uploadNewData());
    ASSERT_TRUE(test::waitUntil([&] { return acceptedTime("n4") != 0; }));
    EXPECT_TRUE(test::waitUntil([&] { return twin.has("n4"); }, 15000)) << "the push reached the twin";
    ASSERT_TRUE(subscribe());
    EXPECT_EQ(ownPushes, 0) << "the sending connection got its own write back";
}

TEST_F(TwoDevicesTest, ANoteWrittenWhileTheOtherIsOfflineIsInItsPull) {
    waiting("n2", 1700000002);
    test::runTask(db::OfflineData::uploadNewData());
    ASSERT_TRUE(test::waitUntil([&] { return acceptedTime("n2") != 0; }));
    // The second program was not connected; its pull serves the note with the server's time,
    // another phone's pull does not.
    EXPECT_EQ(pulled(QStringLiteral("tok-b")).value("n2"), acceptedTime("n2"));
    EXPECT_FALSE(pulled(QStringLiteral("tok-c")).contains("n2"));
}

TEST_F(TwoDevicesTest, TheOtherProgramsEarlierWritePushedAfterThisProgramsAnswerDoesNotReplaceIt) {
    auto& coherent = service->state<local::CoherentState>();
    waiting("n3", 1700000003);
    test::runTask(db::OfflineData::uploadNewData());
    ASSERT_TRUE(test::waitUntil([&] { return sent("n3"); }));
    // The row carries the time the service accepted the note with, not the edit's own.
    EXPECT_EQ(row("n3").value("update_time").toLongLong(), acceptedTime("n3"));

    // Edited here while offline; meanwhile the other program writes the note and the push of
    // that write is slow. This program's re-send is accepted after it, so it is the last write.
    ASSERT_TRUE(
        store()
            .execute("UPDATE TABLE_NOTE_LIST SET content = ?, update_time = ?, isUploadSuccess = '0', "
                     "noteStatus = 1 WHERE unique_id = 'n3'",
                     {R"([{"insert":"mine\n"}])", 1700000004})
            .ok());
    coherent.holdPushes = true;
    ASSERT_TRUE(postAsOther("n3", "theirs"));
    const qint64 theirs = acceptedTime("n3");
    test::runTask(db::OfflineData::uploadNewData());
    ASSERT_TRUE(test::waitUntil([&] { return sent("n3"); }));
    ASSERT_GT(acceptedTime("n3"), theirs);
    EXPECT_EQ(row("n3").value("update_time").toLongLong(), acceptedTime("n3"));

    // The slow push arrives now; a live write of another note behind it shows it was handled.
    coherent.releasePushes();
    ASSERT_TRUE(postAsOther("marker", "m"));
    ASSERT_TRUE(test::waitUntil([&] { return !text("marker").isEmpty(); }));
    EXPECT_EQ(text("n3"), "mine\n");
    EXPECT_EQ(row("n3").value("update_time").toLongLong(), acceptedTime("n3"));
}
