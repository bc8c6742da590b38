// The service as one server, seen from the wire: an accepted note is served by the pull with
// the service's update time, a scripted refusal stores nothing, and with --data the notes
// survive a restart of the service program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebSocket>

#include <SQLiteCpp/SQLiteCpp.h>
#include <qcoro/qcoronetworkreply.h>

#include "local_service/routes/coherent_state.h"
#include "local_service/routes/note_service_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"
#include "vl_block_list.pb.h"

using namespace vorlen;

namespace {

struct Answer {
    int status = 0;
    QByteArray body;
};

QCoro::Task<Answer> send(QNetworkAccessManager& nam, const QString& url, const QByteArray& token,
                         std::optional<QByteArray> post = std::nullopt) {
    QNetworkRequest req{QUrl(url)};
    req.setRawHeader("token", token);
    req.setRawHeader("Device-Id", "dev-test");
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Generous: a write may wait out a lock on the data file.
    req.setTransferTimeout(30000);
    QNetworkReply* reply = post ? nam.post(req, *post) : nam.get(req);
    co_await reply;
    Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    co_return a;
}

// Unique id to update time of the pull's first page.
QHash<QString, qint64> pulledFrom(const QByteArray& body) {
    vl_block_list::VlBlockList page;
    EXPECT_TRUE(page.ParseFromString(body.toStdString()));
    QHash<QString, qint64> out;
    for (const auto& item : page.data()) {
        out.insert(QString::fromStdString(item.unique_id()), item.update_time());
    }
    return out;
}

const QByteArray kNote = R"({"unique_id":"n'1","type":1,"content":[{"insert":"x\n"}],"create_time":5})";

}  // namespace

class CoherentService : public test::LocalServiceTest {
protected:
    QNetworkAccessManager nam;
};

TEST_F(CoherentService, AcceptedNotesArePulledWithTheServiceTimeAndScriptedRefusalsStoreNothing) {
    const QString api = service->baseUrl(local::Role::api);
    const QString base = service->baseUrl(local::Role::base);
    const Answer up = test::runTask(send(nam, api + "/v1/block/upload-block", "t-1", kNote));
    const QJsonObject data = QJsonDocument::fromJson(up.body).object().value("data").toObject();
    ASSERT_EQ(up.status, 200);
    const qint64 serverTime = data.value("update_time").toInteger();
    EXPECT_GT(serverTime, 0);

    service->state<local::NoteServiceState>().scripted.insert("n2", 423);
    test::runTask(send(nam, api + "/v1/block/upload-block", "t-1", R"({"unique_id":"n2","type":1})"));

    const auto mine =
        pulledFrom(test::runTask(send(nam, base + "/v1/pull/block?pull_align_time=0", "t-1")).body);
    EXPECT_EQ(mine.value("n'1"), serverTime);
    EXPECT_FALSE(mine.contains("n2"));
    // Another token is another user here: it sees nothing of it.
    EXPECT_TRUE(pulledFrom(test::runTask(send(nam, base + "/v1/pull/block", "t-2")).body).isEmpty());

    // A later edit gets a later time; a status change of an unknown note changes nothing.
    test::runTask(send(nam, api + "/v1/block/update-block", "t-1", kNote));
    const auto& log = service->state<local::CoherentState>().log;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_GT(log[1].updateTime, log[0].updateTime);
    const Answer status = test::runTask(
        send(nam, api + "/v1/block/update-status", "t-1", R"({"unique_ids":["nope"],"status":2})"));
    EXPECT_TRUE(QJsonDocument::fromJson(status.body)
                    .object()
                    .value("data")
                    .toObject()
                    .value("unique_ids")
                    .toArray()
                    .isEmpty());
    const Answer bad = test::runTask(send(nam, api + "/v1/block/update-status", "t-1", R"({"status":2})"));
    EXPECT_EQ(QJsonDocument::fromJson(bad.body).object().value("code").toInt(), 400);
    EXPECT_EQ(log.size(), 2u);
}

namespace {

// A program's sync connection: every frame it got, decoded.
struct SyncPeer {
    QWebSocket socket;
    QList<QJsonObject> frames;

    void open(const QString& url, const QByteArray& device) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& m) {
            frames.append(QJsonDocument::fromJson(m.toUtf8()).object());
        });
        QNetworkRequest req{QUrl(url)};
        req.setRawHeader("token", "token-ok");
        req.setRawHeader("Device-Id", device);
        req.setRawHeader("Source", "windows");
        req.setRawHeader("Version", "3.1.0");
        socket.open(req);
    }
    void send(const QString& id, const QString& event, const QByteArray& body) {
        socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(
                QJsonObject{{"request_id", id}, {"event", event}, {"request", QString::fromUtf8(body)}})
                .toJson(QJsonDocument::Compact)));
    }
    [[nodiscard]] std::optional<QJsonObject> frameOf(const QString& event) const {
        for (const QJsonObject& f : frames) {
            if (f.value("event").toString() == event) {
                return f;
            }
        }
        return std::nullopt;
    }
};

}  // namespace

// Tag, folder and batch requests on the sync socket change the notes as the note routes do and
// reach the user's other connections as "sync_" pushes stamped with the service's time; the
// sender gets its answer and no push of its own change.
TEST_F(CoherentService, SocketTagFolderAndBatchChangesAreAppliedAndPushedToTheOtherConnections) {
    auto& coherent = service->state<local::CoherentState>();
    coherent.applySocketWrites = true;
    const QString api = service->baseUrl(local::Role::api);
    ASSERT_EQ(test::runTask(send(nam, api + "/v1/block/upload-block", "token-ok", kNote)).status, 200);
    const QString ws = hosts().socketHost;
    SyncPeer sender;
    SyncPeer other;
    sender.open(ws, "dev-a");
    other.open(ws, "dev-b");
    ASSERT_TRUE(test::waitUntil([&] { return !sender.frames.isEmpty() && !other.frames.isEmpty(); }, 15000));

    sender.send("r1", "update_tag",
                R"({"old_name":["a"],"new_name":"b","block_content":[{"unique_id":"n'1","content":)"
                R"([{"insert":"#b","attributes":{"type":"tag"}},{"insert":" x\n"}]},{"unique_id":"gone"}]})");
    ASSERT_TRUE(test::waitUntil([&] { return other.frameOf("sync_update_tag").has_value(); }, 15000));
    const QJsonObject stored = coherent.notes.value("token:token-ok").value("n'1");
    EXPECT_EQ(stored.value("content").toArray().at(0).toObject().value("insert").toString(), "#b");
    const QJsonObject pushed = *other.frameOf("sync_update_tag");
    EXPECT_EQ(pushed.value("message").toString().toLongLong(), stored.value("update_time").toInteger());
    EXPECT_EQ(QJsonDocument::fromJson(pushed.value("content").toString().toUtf8())
                  .object()
                  .value("new_name")
                  .toString(),
              "b");
    ASSERT_EQ(coherent.log.back().path, "update_tag");
    EXPECT_FALSE(coherent.notes.value("token:token-ok").contains("gone"));

    // A folder gets the service's id in the answer's message and in the push.
    sender.send("r2", "create_folder", R"({"pid":0,"name":"Work","unique_id":"f1","level":1})");
    ASSERT_TRUE(test::waitUntil([&] { return other.frameOf("sync_create_folder").has_value(); }, 15000));
    ASSERT_TRUE(test::waitUntil([&] { return sender.frameOf("create_folder").has_value(); }, 15000));
    const QJsonObject folder =
        QJsonDocument::fromJson(sender.frameOf("create_folder")->value("message").toString().toUtf8())
            .object();
    EXPECT_GT(folder.value("id").toInteger(), 0);
    EXPECT_EQ(folder.value("name").toString(), "Work");
    EXPECT_EQ(
        QJsonDocument::fromJson(other.frameOf("sync_create_folder")->value("content").toString().toUtf8())
            .object()
            .value("id")
            .toInteger(),
        folder.value("id").toInteger());

    // Batch moves set the notes' folder; a batch delete puts them in the recycle bin.
    sender.send("r3", "batch_move_in_or_out",
                QStringLiteral(R"({"id":%1,"action":1,"unique_ids":"n'1,gone"})")
                    .arg(folder.value("id").toInteger())
                    .toUtf8());
    sender.send("r4", "batch_archive_block", R"({"status":2,"unique_ids":["n'1"],"is_archive":0})");
    ASSERT_TRUE(
        test::waitUntil([&] { return other.frameOf("sync_batch_archive_block").has_value(); }, 15000));
    EXPECT_TRUE(other.frameOf("sync_batch_move_in_or_out").has_value());
    const QJsonObject moved = coherent.notes.value("token:token-ok").value("n'1");
    EXPECT_EQ(moved.value("folder_id").toInteger(), folder.value("id").toInteger());
    EXPECT_EQ(moved.value("status").toInt(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return sender.frameOf("batch_archive_block").has_value(); }, 15000));
    for (const QJsonObject& f : sender.frames) {
        EXPECT_FALSE(f.value("event").toString().startsWith("sync_")) << "the sender got its own change back";
    }

    // Off, the requests are only acknowledged.
    coherent.applySocketWrites = false;
    other.frames.clear();
    sender.send("r5", "delete_tag",
                R"({"is_only_delete":0,"name":["b"],"block_content":[{"unique_id":"n'1"}]})");
    ASSERT_TRUE(test::waitUntil([&] { return sender.frameOf("delete_tag").has_value(); }, 15000));
    EXPECT_EQ(sender.frameOf("delete_tag")->value("code").toInt(), 200);
    // A push would have been written before the answer; the other connection's ping answered
    // after it shows that none came.
    other.send("p1", "ping", "");
    ASSERT_TRUE(test::waitUntil([&] { return other.frameOf("ping").has_value(); }, 15000));
    EXPECT_FALSE(other.frameOf("sync_delete_tag").has_value());
}

namespace {

// The service program over the data file `data`: its address once it listens.
QString startProgram(QProcess& p, const QString& data) {
    const QString program = QCoreApplication::applicationDirPath() +
                            QStringLiteral("/../tools/local_service/vorlen_local_service");
    EXPECT_TRUE(QFileInfo::exists(program)) << "build the vorlen_local_service target first";
    p.start(program, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data});
    QString port;
    test::waitUntil([&] {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("listening on 127.0.0.1:(\\d+)"))
                                              .match(QString::fromUtf8(p.peek(4096)));
        port = m.captured(1);
        return !port.isEmpty();
    });
    return QStringLiteral("http://127.0.0.1:") + port;
}

int codeOf(const Answer& a) {
    return QJsonDocument::fromJson(a.body).object().value("code").toInt();
}

}  // namespace

TEST(CoherentServiceProgram, NotesSurviveARestartWithTheDataFile) {
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/notes.sqlite");
    QNetworkAccessManager nam;
    const auto start = [&](QProcess& p) { return startProgram(p, data); };
    {
        QProcess first;
        const QString url = start(first);
        const Answer up = test::runTask(send(nam, url + "/v1/block/upload-block", "t-1", kNote));
        EXPECT_EQ(codeOf(up), 200);
        first.kill();
        first.waitForFinished(5000);
    }
    QProcess second;
    const QString url = start(second);
    const auto pulled =
        pulledFrom(test::runTask(send(nam, url + "/v1/pull/block?pull_align_time=0", "t-1")).body);
    EXPECT_TRUE(pulled.contains("n'1"));
    second.kill();
    second.waitForFinished(5000);
}

// Someone reading the data file (a test, a person with sqlite3) never blocks a write; one holding
// its write lock longer than the service waits costs that write its place in the file, never the
// service: the note is still served.
TEST(CoherentServiceProgram, AReaderOrAWriterOfTheDataFileNeverEndsTheService) {
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/notes.sqlite");
    QNetworkAccessManager nam;
    QProcess program;
    const QString url = startProgram(program, data);
    ASSERT_EQ(codeOf(test::runTask(send(nam, url + "/v1/block/upload-block", "t-1", kNote))), 200);
    {
        SQLite::Database reader(data.toStdString(), SQLite::OPEN_READONLY);
        reader.exec("BEGIN");
        SQLite::Statement count(reader, "SELECT count(*) FROM notes");
        ASSERT_TRUE(count.executeStep());
        EXPECT_EQ(codeOf(test::runTask(send(nam, url + "/v1/block/upload-block", "t-1",
                                            R"({"unique_id":"n2","type":1,"create_time":6})"))),
                  200);
        EXPECT_EQ(program.state(), QProcess::Running);
    }
    {
        SQLite::Database writer(data.toStdString(), SQLite::OPEN_READWRITE);
        writer.exec("BEGIN IMMEDIATE");
        EXPECT_EQ(codeOf(test::runTask(send(nam, url + "/v1/block/upload-block", "t-1",
                                            R"({"unique_id":"n3","type":1,"create_time":7})"))),
                  200);
        writer.exec("COMMIT");
    }
    const auto pulled =
        pulledFrom(test::runTask(send(nam, url + "/v1/pull/block?pull_align_time=0", "t-1")).body);
    EXPECT_TRUE(pulled.contains("n2"));
    EXPECT_TRUE(pulled.contains("n3"));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished(5000);
}
