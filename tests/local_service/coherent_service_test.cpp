// The service as one server, seen from the wire: an accepted note is served by the pull with
// the service's update time, a scripted refusal stores nothing, and with --data the notes
// survive a restart of the service program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebSocket>

#include <algorithm>

#include <SQLiteCpp/SQLiteCpp.h>
#include <qcoro/qcoronetworkreply.h>
#include <unistd.h>

#include "folder.pb.h"
#include "foundation/crypto_util.h"
#include "foundation/environment.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/note_service_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "response.pb.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"
#include "transfer/oss_client.h"
#include "transfer/oss_token_manager.h"
#include "transfer/sts_model.h"
#include "vl_block_list.pb.h"
#include "vl_user_tag.pb.h"

using namespace vorlen;

namespace {

// status stays 0 when no HTTP answer came, for instance after a timeout, so a comparison with 200
// fails for transport errors too. Many routes also report a code of their own inside the JSON
// body; codeOf reads that one.
struct Answer {
    int status = 0;
    QByteArray body;
};

// Suspends until the reply has finished, then hands back status and body together. nam, url and
// token are held by reference across the suspension, so the task has to be run within the
// expression that makes it, as in runTask(send(...)): temporaries such as api + "/v1/..." live
// just until that expression ends.
QCoro::Task<Answer> send(QNetworkAccessManager& nam, const QString& url, const QByteArray& token,
                         std::optional<QByteArray> post = std::nullopt) {
    QNetworkRequest req{QUrl(url)};
    // The token decides whose notes a request touches: the service's state files them under
    // "token:" plus this value, so two tokens act as two users.
    req.setRawHeader("token", token);
    req.setRawHeader("Device-Id", "dev-test");
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Generous: a write may wait out a lock on the data file.
    req.setTransferTimeout(30000);
    // The presence of post picks the method, not its length: an empty body that was passed still
    // makes a POST, and only nullopt makes a GET.
    QNetworkReply* reply = post ? nam.post(req, *post) : nam.get(req);
    co_await reply;
    Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    // Status and body are copied out before this. The deletion is deferred because the coroutine
    // may be resumed from within a signal of the reply itself.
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

// The apostrophe in the id is deliberate input: an SQL statement put together by pasting the id
// into quotes would break on it. The create_time of 5 is far from any real clock value, so it
// can't be mistaken for the update time the service gives.
const QByteArray kNote = R"({"unique_id":"n'1","type":1,"content":[{"insert":"x\n"}],"create_time":5})";

}  // namespace

// Runs against the service that the fixture holds inside the test process, so a test can both send
// requests and look into or change the service's state directly. The program tests further down
// see only the wire and the data file.
class CoherentService : public test::LocalServiceTest {
protected:
    QNetworkAccessManager nam;
};

TEST_F(CoherentService, AcceptedNotesArePulledWithTheServiceTimeAndScriptedRefusalsStoreNothing) {
    // Two roles are addressed: notes are written through api and the block pull is read through
    // base.
    const QString api = service->baseUrl(local::Role::api);
    const QString base = service->baseUrl(local::Role::base);
    const Answer up = test::runTask(send(nam, api + "/v1/block/upload-block", "t-1", kNote));
    const QJsonObject data = QJsonDocument::fromJson(up.body).object().value("data").toObject();
    ASSERT_EQ(up.status, 200);
    // A missing or non-numeric field reads as 0, so the check for a value above 0 also catches an
    // answer without an update time.
    const qint64 serverTime = data.value("update_time").toInteger();
    EXPECT_GT(serverTime, 0);

    // Scripts a refusal with code 423 for the id n2 before it is uploaded. The upload below must
    // then leave no trace, neither in the pull nor in the log.
    service->state<local::NoteServiceState>().scripted.insert("n2", 423);
    test::runTask(send(nam, api + "/v1/block/upload-block", "t-1", R"({"unique_id":"n2","type":1})"));

    const auto mine =
        pulledFrom(test::runTask(send(nam, base + "/v1/pull/block?pull_align_time=0", "t-1")).body);
    // value() gives 0 for an absent id and serverTime was seen to be above 0, so equality proves
    // both that the note is there and that its time is the one answered on upload.
    EXPECT_EQ(mine.value("n'1"), serverTime);
    EXPECT_FALSE(mine.contains("n2"));
    // Another token is another user here: it sees nothing of it.
    EXPECT_TRUE(pulledFrom(test::runTask(send(nam, base + "/v1/pull/block", "t-2")).body).isEmpty());

    // A later edit gets a later time; a status change of an unknown note changes nothing.
    test::runTask(send(nam, api + "/v1/block/update-block", "t-1", kNote));
    // Taken by reference so that the size check at the end of the test sees entries added later.
    // Three note writes were sent by now: the upload of n'1, the refused n2 and the update of n'1.
    // Two entries means the refused one was not logged.
    const auto& log = service->state<local::CoherentState>().log;
    ASSERT_EQ(log.size(), 2u);
    // Strictly greater: the upload and the edit follow each other closely, yet equal times are not
    // accepted.
    EXPECT_GT(log[1].updateTime, log[0].updateTime);
    // An unknown id is not an error: the answer lists the ids that were changed, here none.
    const Answer status = test::runTask(
        send(nam, api + "/v1/block/update-status", "t-1", R"({"unique_ids":["nope"],"status":2})"));
    EXPECT_TRUE(QJsonDocument::fromJson(status.body)
                    .object()
                    .value("data")
                    .toObject()
                    .value("unique_ids")
                    .toArray()
                    .isEmpty());
    // Without unique_ids the request is malformed and the refusal is read from the body's code,
    // not from the HTTP status. Neither status request may add to the log, which is why its size
    // is still 2 below.
    const Answer bad = test::runTask(send(nam, api + "/v1/block/update-status", "t-1", R"({"status":2})"));
    EXPECT_EQ(QJsonDocument::fromJson(bad.body).object().value("code").toInt(), 400);
    EXPECT_EQ(log.size(), 2u);
}

namespace {

// A program's sync connection: every frame it got, decoded.
struct SyncPeer {
    QWebSocket socket;
    QList<QJsonObject> frames;

    // Connects the handler before opening, so the first frame can't be missed. It returns before
    // the connection stands; callers wait until frames is no longer empty before they send. The
    // token is fixed, so peers opened with different device names are connections of one user.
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
    // The request travels as JSON text inside a JSON string: a body {"pid":0} is sent as
    // "request":"{\"pid\":0}". The pushed content and some answer messages are nested the same way
    // and need a second parse.
    void send(const QString& id, const QString& event, const QByteArray& body) {
        socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(
                QJsonObject{{"request_id", id}, {"event", event}, {"request", QString::fromUtf8(body)}})
                .toJson(QJsonDocument::Compact)));
    }
    // Finds the oldest frame with this event, as a copy. An earlier frame of the same event would
    // satisfy a later wait at once, so callers use each event once, clear frames, or match on
    // request_id instead.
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
    // A reference to the live state, so the reads below see what the socket requests changed.
    auto& coherent = service->state<local::CoherentState>();
    coherent.applySocketWrites = true;
    const QString api = service->baseUrl(local::Role::api);
    // The note goes in under the same token the sockets use; under another token the tag change
    // would find no such note.
    ASSERT_EQ(test::runTask(send(nam, api + "/v1/block/upload-block", "token-ok", kNote)).status, 200);
    const QString ws = hosts().socketHost;
    SyncPeer sender;
    SyncPeer other;
    sender.open(ws, "dev-a");
    other.open(ws, "dev-b");
    // Both connections must stand before the first change is sent, since a push can only reach a
    // peer that is already connected. The first frame received is taken as the sign of that.
    ASSERT_TRUE(test::waitUntil([&] { return !sender.frames.isEmpty() && !other.frames.isEmpty(); }, 15000));

    // One block names a stored note and the other an unknown one. The first gets its content
    // replaced, from "x\n" to a text starting with "#b"; the unknown id must not create a note, as
    // checked below.
    sender.send("r1", "update_tag",
                R"({"old_name":["a"],"new_name":"b","block_content":[{"unique_id":"n'1","content":)"
                R"([{"insert":"#b","attributes":{"type":"tag"}},{"insert":" x\n"}]},{"unique_id":"gone"}]})");
    ASSERT_TRUE(test::waitUntil([&] { return other.frameOf("sync_update_tag").has_value(); }, 15000));
    // Notes are filed by user key and then by unique id. A missing entry would give an empty
    // object here, and the content check would then fail rather than crash.
    const QJsonObject stored = coherent.notes.value("token:token-ok").value("n'1");
    EXPECT_EQ(stored.value("content").toArray().at(0).toObject().value("insert").toString(), "#b");
    const QJsonObject pushed = *other.frameOf("sync_update_tag");
    // The push carries the update time as decimal text in message. It has to equal the time stored
    // with the note, so that both devices order the edit alike.
    EXPECT_EQ(pushed.value("message").toString().toLongLong(), stored.value("update_time").toInteger());
    EXPECT_EQ(QJsonDocument::fromJson(pushed.value("content").toString().toUtf8())
                  .object()
                  .value("new_name")
                  .toString(),
              "b");
    // A socket change is logged under its event name, in the field that is called path.
    ASSERT_EQ(coherent.log.back().path, "update_tag");
    EXPECT_FALSE(coherent.notes.value("token:token-ok").contains("gone"));

    // A folder gets the service's id in the answer's message and in the push.
    sender.send("r2", "create_folder", R"({"pid":0,"name":"Work","unique_id":"f1","level":1})");
    // The push and the answer travel over different connections, so their order of arrival here
    // says nothing and each is waited for.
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
    // Only the second push is waited for. Frames on one connection keep their order, so once the
    // archive push is in, the push of the move sent before it must be in as well.
    ASSERT_TRUE(
        test::waitUntil([&] { return other.frameOf("sync_batch_archive_block").has_value(); }, 15000));
    EXPECT_TRUE(other.frameOf("sync_batch_move_in_or_out").has_value());
    // Read after both batches: the folder set by the first must still be there once the second has
    // set the status to 2.
    const QJsonObject moved = coherent.notes.value("token:token-ok").value("n'1");
    EXPECT_EQ(moved.value("folder_id").toInteger(), folder.value("id").toInteger());
    EXPECT_EQ(moved.value("status").toInt(), 2);
    // The sender's last answer is awaited before its frames are searched, otherwise an echo still
    // under way would go unnoticed.
    ASSERT_TRUE(test::waitUntil([&] { return sender.frameOf("batch_archive_block").has_value(); }, 15000));
    for (const QJsonObject& f : sender.frames) {
        EXPECT_FALSE(f.value("event").toString().startsWith("sync_")) << "the sender got its own change back";
    }

    // Off, the requests are only acknowledged.
    coherent.applySocketWrites = false;
    // Drops what came before, so the lookups on this peer concern only the time after the switch.
    // The sender needs no clearing, as it has had no delete_tag frame so far.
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

// The folder events and tag sends are kept per user as the server keeps them and come back from
// the folder and tag pulls; another user pulls none of them.
TEST_F(CoherentService, FolderEventsAndTagSendsAreKeptPerUserAndServedByThePulls) {
    // With this off the folder and tag requests below would be acknowledged without changing
    // anything the pulls return.
    service->state<local::CoherentState>().applySocketWrites = true;
    SyncPeer peer;
    peer.open(hosts().socketHost, "dev-a");
    ASSERT_TRUE(test::waitUntil([&] { return !peer.frames.isEmpty(); }, 15000));
    // Maps the names a, b and c to the ids the service gave out. The later requests address
    // folders by these ids, which are not known beforehand.
    QHash<QString, qint64> ids;
    for (const char* name : {"a", "b", "c"}) {
        const QString id = QStringLiteral("make-") + name;
        peer.send(id, "create_folder",
                  QStringLiteral(R"({"pid":0,"name":"%1","unique_id":"u-%1","level":1})").arg(name).toUtf8());
        // The three requests share one event, so the answer is told apart by its request id, such
        // as "make-a". Waiting for each answer fixes the order of creation as a, b, c and fills
        // ids before it is used.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                for (const QJsonObject& f : peer.frames) {
                    if (f.value("request_id").toString() == id) {
                        ids.insert(name, QJsonDocument::fromJson(f.value("message").toString().toUtf8())
                                             .object()
                                             .value("id")
                                             .toInteger());
                        return true;
                    }
                }
                return false;
            },
            15000));
    }
    // Sends one request and waits for its answer, so each step works on the result of the one
    // before. The id must be new in this test, since any frame that already carries it would end
    // the wait. A failed ASSERT in here leaves just the lambda; the test itself goes on.
    const auto sendAndWait = [&](const QString& id, const QString& event, const QString& body) {
        peer.send(id, event, body.toUtf8());
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return std::any_of(peer.frames.begin(), peer.frames.end(), [&](const QJsonObject& f) {
                    return f.value("request_id").toString() == id;
                });
            },
            15000));
    };
    // The steps build on each other: a is renamed, b goes under a, c is placed before b under a,
    // and b is put in the recycle bin. All three folders therefore still come back from the pull.
    sendAndWait("r1", "rename_folder", R"({"unique_id":"u-a","name":"A"})");
    sendAndWait("r2", "move_folder",
                QStringLiteral(R"({"form_id":%1,"to_id":%2})").arg(ids["b"]).arg(ids["a"]));
    // c dropped before b under a, given as text the way the sibling's parent may come.
    sendAndWait("r3", "drag_move_folder",
                QStringLiteral(R"({"form_id":"%1","to_id":%2,"location":1,"to_folder_id":%3})")
                    .arg(ids["c"])
                    .arg(ids["b"])
                    .arg(ids["a"]));
    // With is_recycle set the folder is marked, not removed: the pull below still counts three
    // folders and shows isrecycle 1 for b.
    sendAndWait("r4", "delete_folder", QStringLiteral(R"({"id":%1,"is_recycle":1})").arg(ids["b"]));
    sendAndWait("t1", "manager_tag", R"({"name":"x","is_pinned":1,"is_deleted":0,"create_time":3,"sort":0})");
    sendAndWait("t2", "manager_tag", R"({"name":"y","is_pinned":0,"is_deleted":0,"create_time":4,"sort":1})");
    sendAndWait("t3", "manager_tag", R"({"name":"z","is_pinned":0,"is_deleted":0,"create_time":5,"sort":2})");
    // Renaming must keep the rest of the tag: x2 is expected below with the pin and the
    // create_time 3 of x. Then y goes through delete_tag and z through manager_tag with
    // is_deleted, two ways of removal that leave x2 alone.
    sendAndWait("t4", "update_tag", R"({"old_name":["x"],"new_name":"x2","block_content":[]})");
    sendAndWait("t5", "delete_tag", R"({"is_only_delete":1,"name":["y"],"block_content":[]})");
    sendAndWait("t6", "manager_tag", R"({"name":"z","is_pinned":0,"is_deleted":1,"sort":2})");

    // The folder pull is wrapped twice: an outer Response whose data bytes hold the FolderList.
    // The tag pull further down has no such envelope and is parsed directly.
    const auto folders = [&](const QByteArray& token) {
        response::Response answer;
        EXPECT_TRUE(answer.ParseFromString(
            test::runTask(send(nam, service->baseUrl(local::Role::api) + "/v1/pull/folder", token))
                .body.toStdString()));
        folder::FolderList list;
        EXPECT_TRUE(list.ParseFromString(answer.data()));
        QHash<QString, folder::Folder> out;
        for (const auto& f : list.folder()) {
            out.insert(QString::fromStdString(f.uniqueid()), f);
        }
        return out;
    };
    const auto mine = folders("token-ok");
    ASSERT_EQ(mine.size(), 3);
    EXPECT_EQ(mine.value("u-a").name(), "A");
    EXPECT_EQ(mine.value("u-b").pid(), ids["a"]);
    // Folders were made at level 1, so one moved under a top folder must come back with level 2.
    // The service has to work this out, as the move requests carry no level.
    EXPECT_EQ(mine.value("u-b").level(), 2u);
    EXPECT_EQ(mine.value("u-b").isrecycle(), 1u);
    EXPECT_EQ(mine.value("u-c").pid(), ids["a"]);
    EXPECT_EQ(mine.value("u-c").level(), 2u);
    // The order among siblings is given by sort: c was dropped before b, so its value must be the
    // lower one.
    EXPECT_LT(mine.value("u-c").sort(), mine.value("u-b").sort());
    EXPECT_TRUE(folders("t-other").isEmpty());

    vl_user_tag::VlUserTag tags;
    ASSERT_TRUE(tags.ParseFromString(
        test::runTask(
            send(nam, service->baseUrl(local::Role::base) + "/v1/pull/tag?page=1&page_size=299", "token-ok"))
            .body.toStdString()));
    ASSERT_EQ(tags.data_size(), 1);
    EXPECT_EQ(tags.data(0).name(), "x2");
    EXPECT_EQ(tags.data(0).is_pinned(), 1);
    EXPECT_EQ(tags.data(0).create_time(), 3);
    // The page's highest update time is what its single tag carries, although y and z were removed
    // after the rename.
    EXPECT_EQ(tags.max_update_time(), tags.data(0).update_time());
}

namespace {

// The service program over the data file `data` (and `more` arguments): its address once it
// listens.
QString startProgram(QProcess& p, const QString& data, const QStringList& more = {}) {
    const QString program = QCoreApplication::applicationDirPath() +
                            QStringLiteral("/../tools/local_service/vorlen_local_service");
    EXPECT_TRUE(QFileInfo::exists(program)) << "build the vorlen_local_service target first";
    p.start(
        program,
        QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data} + more);
    QString port;
    test::waitUntil([&] {
        // peek leaves the output in the buffer, so a line that arrives in pieces is matched from
        // its start on the next round. The line has to fall within the first 4096 bytes printed.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("listening on 127.0.0.1:(\\d+)"))
                                              .match(QString::fromUtf8(p.peek(4096)));
        port = m.captured(1);
        return !port.isEmpty();
    });
    return QStringLiteral("http://127.0.0.1:") + port;
}

// Reads the code the service puts in the JSON body, which is separate from the HTTP status. A body
// that is not JSON, or has no code, gives 0.
int codeOf(const Answer& a) {
    return QJsonDocument::fromJson(a.body).object().value("code").toInt();
}

// Gives an empty object when data is missing, so callers can read fields without checking first
// and get empty values.
QJsonObject dataOf(const Answer& a) {
    return QJsonDocument::fromJson(a.body).object().value("data").toObject();
}

// A client key pair made as scripts/run.sh makes it.
struct ClientKeys {
    QString privateFile;
    QString publicFile;
};

// Creates the folder if needed, makes a private key and derives the public one from it. The steps
// run one after the other in the same QProcess, so the first must have finished before the second
// starts. Checking the last exit code covers both, since without a private key file the second
// command has no input and fails.
ClientKeys makeClientKeys(const QString& folder) {
    QDir().mkpath(folder);
    ClientKeys keys{folder + QStringLiteral("/client_private_key.pem"),
                    folder + QStringLiteral("/client_public_key.pem")};
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048"), QStringLiteral("-out"),
                   keys.privateFile});
    EXPECT_TRUE(openssl.waitForFinished(60000));
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("pkey"), QStringLiteral("-in"), keys.privateFile, QStringLiteral("-pubout"),
                   QStringLiteral("-out"), keys.publicFile});
    EXPECT_TRUE(openssl.waitForFinished(60000));
    EXPECT_EQ(openssl.exitCode(), 0) << "openssl is needed to make the client key pair";
    return keys;
}

// The program's credentials client, with the private key where run.sh names it.
std::optional<StsModel> credentialsFrom(QNetworkAccessManager& nam, const QString& url,
                                        const ClientKeys& keys) {
    const Answer sts = test::runTask(send(nam, url + "/v1/file/get-sts-token", "token-ok"));
    EXPECT_EQ(codeOf(sts), 200) << sts.body.toStdString();
    const std::optional<EncryptedStsModel> sealed = EncryptedStsModel::fromJson(dataOf(sts));
    if (!sealed) {
        return std::nullopt;
    }
    // The variable belongs to the whole process, so it is set just around the decryption and then
    // put back. It is set before the token manager is made, so the key is in place whether it is
    // read on construction or on use.
    const QByteArray before = qgetenv("VORLEN_CLIENT_PRIVATE_KEY_FILE");
    qputenv("VORLEN_CLIENT_PRIVATE_KEY_FILE", QFile::encodeName(keys.privateFile));
    OssTokenManager tokens;
    std::optional<StsModel> opened = tokens.decryptStsModel(*sealed);
    qputenv("VORLEN_CLIENT_PRIVATE_KEY_FILE", before);
    return opened;
}

// The box key as the program opens it from "/v1/user/vault-secret".
std::optional<QByteArray> boxKeyFrom(QNetworkAccessManager& nam, const QString& url, const ClientKeys& keys) {
    const Answer secret =
        test::runTask(send(nam, url + "/v1/user/vault-secret", "token-ok", QByteArray("{}")));
    EXPECT_EQ(codeOf(secret), 200) << secret.body.toStdString();
    QFile pem(keys.privateFile);
    EXPECT_TRUE(pem.open(QIODevice::ReadOnly));
    return CryptoUtil::rsaDecrypt(dataOf(secret).value("aes").toString(), pem.readAll());
}

// Every item of the pull's first page by unique id.
QHash<QString, vl_block_list::VlBlockList::VlBlockItem> itemsFrom(const QByteArray& body) {
    vl_block_list::VlBlockList page;
    EXPECT_TRUE(page.ParseFromString(body.toStdString()));
    QHash<QString, vl_block_list::VlBlockList::VlBlockItem> out;
    for (const auto& item : page.data()) {
        out.insert(QString::fromStdString(item.unique_id()), item);
    }
    return out;
}

// What the writing half hands to the checking half: the values that must be found again unchanged
// after the restart.
struct Written {
    QString pictureKey;
    QByteArray picture;
    QString folderUniqueId;
};

// What a signed-in program sends over a session: a pinned note with its fields and an edit, a
// folder made and renamed, a tag made and pinned, a note moved into the safety box, a picture
// uploaded through the storage origin of the environment, a theme and hot words.
Written writeEverything(QNetworkAccessManager& nam, const QString& url, const ClientKeys& keys) {
    Written w;
    EXPECT_EQ(
        codeOf(test::runTask(send(nam, url + "/v1/block/upload-block", "token-ok",
                                  R"({"unique_id":"pin","type":1,"content":[{"insert":"first\n"}],)"
                                  R"("create_time":9,"is_top":1,"attr":"{\"align\":1}","number_of_words":5,)"
                                  R"("summary_status":2,"convert_todo_status":1})"))),
        200);
    // The edit changes the content and raises the word count from 5 to 6, and leaves out
    // summary_status and convert_todo_status. Both are expected to keep the 2 and 1 of the upload,
    // so an update must not reset fields it does not mention.
    EXPECT_EQ(codeOf(test::runTask(send(nam, url + "/v1/block/update-block", "token-ok",
                                        R"({"unique_id":"pin","type":1,"content":[{"insert":"edited\n"}],)"
                                        R"("is_top":1,"attr":"{\"align\":1}","number_of_words":6})"))),
              200);

    SyncPeer socket;
    // The same program and port serve the socket under "/ws". The address is copied first because
    // replace changes the string in place.
    socket.open(QString(url).replace("http://", "ws://") + "/ws", "dev-a");
    EXPECT_TRUE(test::waitUntil([&] { return !socket.frames.isEmpty(); }, 15000));
    socket.send("f1", "create_folder", R"({"pid":0,"name":"Work","unique_id":"folder-1","level":1})");
    EXPECT_TRUE(test::waitUntil([&] { return socket.frameOf("create_folder").has_value(); }, 15000));
    w.folderUniqueId = "folder-1";
    // Sent without waiting for an answer. The wait on manager_tag, sent after it, covers both, and
    // the rename's answer is then expected to be there already because it was asked for first.
    socket.send("f2", "rename_folder", R"({"unique_id":"folder-1","name":"Projects"})");
    socket.send(
        "t1", "manager_tag",
        R"({"name":"plans","is_pinned":1,"is_deleted":0,"create_time":7,"update_time":null,"sort":1})");
    EXPECT_TRUE(test::waitUntil([&] { return socket.frameOf("manager_tag").has_value(); }, 15000));
    EXPECT_TRUE(socket.frameOf("rename_folder").has_value());

    // The order matters: the box gets its password, the note is uploaded as an ordinary one, and
    // only then is it moved into the box. What is checked later is thus a note whose readable
    // content had to be replaced by a sealed one.
    EXPECT_EQ(codeOf(test::runTask(
                  send(nam, url + "/v1/vault/upsert-pwd", "token-ok", R"({"new_password":"1234"})"))),
              200);
    EXPECT_EQ(
        codeOf(test::runTask(send(nam, url + "/v1/block/upload-block", "token-ok",
                                  R"({"unique_id":"box","type":1,"content":[{"insert":"secret\n"}]})"))),
        200);
    EXPECT_EQ(codeOf(test::runTask(send(nam, url + "/v1/vault/update_is_vault", "token-ok",
                                        R"({"unique_id":"box","is_vault":1})"))),
              200);

    // The environment's storage origin: the service's "/oss" on its loopback host.
    Environment environment;
    environment.setHosts(AppEnvironment::test, EnvironmentHosts::loopback(QUrl(url).port()));
    // Sets the storage origin through a static call, so it holds for the whole process and not
    // just for the client below. It is reset before this function returns.
    OssClient::followEnvironment(environment);
    const std::optional<StsModel> sts = credentialsFrom(nam, url, keys);
    EXPECT_TRUE(sts.has_value());
    w.pictureKey = QStringLiteral("pictures/token-ok/p1.png");
    // 18 bytes repeated 100 times, 1800 in all. The first byte, 0x89, is not valid UTF-8 at the
    // start of a text, so storage that passed the picture through a string conversion would change
    // it.
    w.picture = QByteArray("\x89PNG picture bytes").repeated(100);
    if (sts) {
        OssClient client(nam, *sts);
        // Position 0 starts a new object; the picture is appended to it in a single piece.
        const Result<AppendAnswer> appended =
            test::runTask(client.appendObject(w.pictureKey, 0, w.picture, nullptr, {}, 10000, 30000));
        EXPECT_TRUE(appended.ok());
    }
    OssClient::setOriginOverride(QString());

    EXPECT_EQ(codeOf(test::runTask(send(nam, url + "/v1/theme/create", "token-ok",
                                        R"({"unique_id":"theme-1","name":"旅行","symbol":"star.png"})"))),
              200);
    EXPECT_EQ(
        codeOf(test::runTask(send(nam, url + "/v1/hotword", "token-ok", R"({"hot_word":["向量","检索"]})"))),
        200);
    return w;
}

// Reads everything back through the same routes a client uses. keys must be the pair the running
// program was started with, which may differ from the pair used while writing. An ASSERT that
// fails ends this function only, and the caller carries on.
void expectEverything(QNetworkAccessManager& nam, const QString& url, const ClientKeys& keys,
                      const Written& w) {
    const auto items =
        itemsFrom(test::runTask(send(nam, url + "/v1/pull/block?pull_align_time=0", "token-ok")).body);
    ASSERT_TRUE(items.contains("pin"));
    const auto& pin = items.value("pin");
    EXPECT_EQ(pin.is_top(), 1);
    EXPECT_NE(pin.content().find("edited"), std::string::npos);
    // The upload carried attr as a string with escaped quotes; it must come back as that string's
    // plain text, not escaped a second time.
    EXPECT_EQ(pin.attr(), R"({"align":1})");
    EXPECT_EQ(pin.number_of_words(), 6);
    EXPECT_EQ(pin.summary_status(), 2);
    EXPECT_EQ(pin.convert_todo_status(), 1);

    // Box notes are asked for with include_vault=2. The readable content must be empty, with the
    // text only in secret_content, which takes both the box key and the note's own nonce to open.
    const auto box = itemsFrom(
        test::runTask(send(nam, url + "/v1/pull/block?pull_align_time=0&include_vault=2", "token-ok")).body);
    ASSERT_TRUE(box.contains("box"));
    const auto& sealed = box.value("box");
    EXPECT_TRUE(sealed.content().empty());
    const std::optional<QByteArray> key = boxKeyFrom(nam, url, keys);
    ASSERT_TRUE(key.has_value());
    const std::optional<QString> opened = CryptoUtil::aesDecrypt(
        QString::fromStdString(sealed.secret_content()), *key, QString::fromStdString(sealed.nonce()));
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->contains("secret"));

    response::Response folders;
    ASSERT_TRUE(folders.ParseFromString(
        test::runTask(send(nam, url + "/v1/pull/folder", "token-ok")).body.toStdString()));
    folder::FolderList list;
    ASSERT_TRUE(list.ParseFromString(folders.data()));
    // Exactly one folder under its first unique id and its second name: the rename changed the
    // stored folder and did not add another, and replaying the file did not bring back the old
    // name.
    ASSERT_EQ(list.folder_size(), 1);
    EXPECT_EQ(list.folder(0).name(), "Projects");
    EXPECT_EQ(QString::fromStdString(list.folder(0).uniqueid()), w.folderUniqueId);

    vl_user_tag::VlUserTag tags;
    ASSERT_TRUE(tags.ParseFromString(
        test::runTask(send(nam, url + "/v1/pull/tag?page=1&page_size=299", "token-ok")).body.toStdString()));
    ASSERT_EQ(tags.data_size(), 1);
    EXPECT_EQ(tags.data(0).name(), "plans");
    EXPECT_EQ(tags.data(0).is_pinned(), 1);

    const std::optional<StsModel> sts = credentialsFrom(nam, url, keys);
    ASSERT_TRUE(sts.has_value());
    // The token is left empty: the address built from the credentials is what has to open the
    // picture.
    const Answer picture = test::runTask(send(
        nam, OssTokenManager::makeUpCnameUrl(*sts, w.pictureKey, std::nullopt, QDateTime::currentDateTime()),
        ""));
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body, w.picture);

    const QJsonArray themes =
        dataOf(test::runTask(send(nam, url + "/v1/theme?is_pull=true", "token-ok"))).value("list").toArray();
    ASSERT_EQ(themes.size(), 1);
    EXPECT_EQ(themes.at(0).toObject().value("name").toString(), "旅行");
    // The words come back joined in one string, so each is looked for by itself and their order is
    // left open.
    const QString words =
        dataOf(test::runTask(send(nam, url + "/v1/hotword/user", "token-ok"))).value("hotword").toString();
    EXPECT_TRUE(words.contains("向量") && words.contains("检索")) << words.toStdString();
}

}  // namespace

// The process is killed, not asked to quit, so it gets no chance to save on the way out. The note
// must have reached the file by the time the upload was answered.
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
        // The first process must be gone before the second opens the same file, or its locks could
        // still be held.
        first.waitForFinished(5000);
    }
    QProcess second;
    // Taken anew because the second program listens on a port of its own.
    const QString url = start(second);
    const auto pulled =
        pulledFrom(test::runTask(send(nam, url + "/v1/pull/block?pull_align_time=0", "t-1")).body);
    EXPECT_TRUE(pulled.contains("n'1"));
    second.kill();
    second.waitForFinished(5000);
}

// Someone reading the data file (a test, a person with sqlite3) never blocks a write; one holding
// its write lock longer than the service waits delays that write to the file, never ends the
// service: the note is still served, and written once the lock is gone. Someone who opens the file read-write
// and closes it again (as the sqlite3 tool does) while the service writes takes nothing from it: after a
// restart, with a remade client key pair, every note, edit, pin, folder, tag, box note, picture, theme and
// hot word is there, and the box note opens.
TEST(CoherentServiceProgram, AReaderOrAWriterOfTheDataFileNeverEndsTheService) {
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/notes.sqlite");
    const ClientKeys keys = makeClientKeys(dir.path() + QStringLiteral("/keys"));
    QNetworkAccessManager nam;
    auto program = std::make_unique<QProcess>();
    const QString url =
        startProgram(*program, data, {QStringLiteral("--client-public-key"), keys.publicFile});
    ASSERT_EQ(codeOf(test::runTask(send(nam, url + "/v1/block/upload-block", "t-1", kNote))), 200);
    {
        SQLite::Database reader(data.toStdString(), SQLite::OPEN_READONLY);
        // A plain BEGIN takes no lock yet. The read transaction starts with the first step of the
        // count, and the statement is left unfinished so that it stays open during the upload.
        reader.exec("BEGIN");
        SQLite::Statement count(reader, "SELECT count(*) FROM notes");
        ASSERT_TRUE(count.executeStep());
        EXPECT_EQ(codeOf(test::runTask(send(nam, url + "/v1/block/upload-block", "t-1",
                                            R"({"unique_id":"n2","type":1,"create_time":6})"))),
                  200);
        EXPECT_EQ(program->state(), QProcess::Running);
    }
    {
        SQLite::Database writer(data.toStdString(), SQLite::OPEN_READWRITE);
        // IMMEDIATE takes the write lock at once, without waiting for a first write. The upload of
        // n3 is answered while this lock is held, and COMMIT releases it only afterwards.
        writer.exec("BEGIN IMMEDIATE");
        EXPECT_EQ(codeOf(test::runTask(send(nam, url + "/v1/block/upload-block", "t-1",
                                            R"({"unique_id":"n3","type":1,"create_time":7})"))),
                  200);
        writer.exec("COMMIT");
    }
    // Shows that n3 is served again by the running program. That it also reached the file is shown
    // only after the restart, when the three notes are looked up again.
    const auto pulled =
        pulledFrom(test::runTask(send(nam, url + "/v1/pull/block?pull_align_time=0", "t-1")).body);
    EXPECT_TRUE(pulled.contains("n2"));
    EXPECT_TRUE(pulled.contains("n3"));
    EXPECT_EQ(program->state(), QProcess::Running);

    // A person's sqlite3: the file opened read-write, read and closed while the service writes.
    const auto sqlite3 = [&data] {
        SQLite::Database person(data.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement count(person, "SELECT count(*) FROM notes");
        EXPECT_TRUE(count.executeStep());
    };
    // Outside connections are closed before, during and after the writes, while held stays open
    // across all of them and is used once more before it goes. This covers both a short visit and
    // a connection older than the writes.
    sqlite3();
    auto held = std::make_unique<SQLite::Database>(data.toStdString(), SQLite::OPEN_READWRITE);
    const Written written = writeEverything(nam, url, keys);
    sqlite3();
    held->exec("SELECT count(*) FROM kept");
    held.reset();
    sqlite3();
    EXPECT_EQ(program->state(), QProcess::Running);
    program->kill();
    program->waitForFinished(5000);

    // A remade key pair: the service still holds the raw box key and seals it for the new one.
    const ClientKeys remade = makeClientKeys(dir.path() + QStringLiteral("/remade"));
    program = std::make_unique<QProcess>();
    const QString again =
        startProgram(*program, data, {QStringLiteral("--client-public-key"), remade.publicFile});
    expectEverything(nam, again, remade, written);
    // The t-1 notes cover the three conditions they were written under: n'1 undisturbed, n2 during
    // a read and n3 during a held write lock.
    const auto kept =
        pulledFrom(test::runTask(send(nam, again + "/v1/pull/block?pull_align_time=0", "t-1")).body);
    for (const char* uid : {"n'1", "n2", "n3"}) {
        EXPECT_TRUE(kept.contains(uid)) << uid;
    }
    program->kill();
    program->waitForFinished(5000);
}

// What the service is started with and cannot use stops it with a line that names it, before it
// listens: it never runs without its key or its data file, and the data file keeps what it held.
TEST(CoherentServiceProgram, RefusesToStartWithoutItsKeyOrAWritableDataFile) {
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/notes.sqlite");
    QNetworkAccessManager nam;
    {
        QProcess first;
        const QString url = startProgram(first, data);
        ASSERT_EQ(codeOf(test::runTask(send(nam, url + "/v1/block/upload-block", "t-1", kNote))), 200);
        first.kill();
        first.waitForFinished(5000);
    }
    // Root writes into any folder of the disk: a folder of /proc takes no new file from anyone.
    QDir().mkpath(dir.path() + QStringLiteral("/read-only"));
    QFile::setPermissions(dir.path() + QStringLiteral("/read-only"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString readOnlyFolder =
        ::geteuid() == 0 ? QStringLiteral("/proc") : dir.path() + QStringLiteral("/read-only");
    // what names the case in failure messages, arguments follow the port option, and line is the
    // text expected on standard error.
    struct Case {
        const char* what;
        QStringList arguments;
        QString line;
    };
    const QString missingKey = dir.path() + QStringLiteral("/no-such-key.pem");
    // The key cases differ in how far reading gets: no such file, a path that is a folder, and a
    // readable file without a key in it. The last uses the data file itself as the key, so it also
    // shows that the file is left as it was.
    const std::vector<Case> cases{
        {"an unreadable client key file",
         {QStringLiteral("--data"), data, QStringLiteral("--client-public-key"), missingKey},
         QStringLiteral("cannot read ") + missingKey},
        {"a folder given as the client key",
         {QStringLiteral("--data"), data, QStringLiteral("--client-public-key"), dir.path()},
         QStringLiteral("cannot read ") + dir.path()},
        {"a client key file that holds no key",
         {QStringLiteral("--data"), data, QStringLiteral("--client-public-key"), data},
         QStringLiteral("cannot read ") + data + QStringLiteral(": it holds no PEM public key")},
        {"an unreadable captcha key file",
         {QStringLiteral("--data"), data, QStringLiteral("--server-private-key"), missingKey},
         QStringLiteral("cannot read ") + missingKey},
        {"a data file in a read-only folder",
         {QStringLiteral("--data"), readOnlyFolder + QStringLiteral("/notes.sqlite")},
         QStringLiteral("cannot open the data file ") + readOnlyFolder + QStringLiteral("/notes.sqlite")},
    };
    // The program is started directly here because startProgram waits for the listening line,
    // which must not appear.
    const QString program = QCoreApplication::applicationDirPath() +
                            QStringLiteral("/../tools/local_service/vorlen_local_service");
    for (const Case& c : cases) {
        QProcess p;
        p.start(program, QStringList{QStringLiteral("--port"), QStringLiteral("0")} + c.arguments);
        // A program that went on running in spite of the bad argument would fail here after 30
        // seconds. The exit code below means something only once the process has ended.
        ASSERT_TRUE(p.waitForFinished(30000)) << c.what;
        EXPECT_NE(p.exitCode(), 0) << c.what;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // The reason is looked for on standard error as part of the output, so other lines may
        // surround it. The listening line would be on standard output, which is why the two are
        // read separately.
        EXPECT_TRUE(err.contains(c.line)) << c.what << ": " << err.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("listening on"))) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(readOnlyFolder + QStringLiteral("/notes.sqlite")));
    QProcess again;
    const QString url = startProgram(again, data);
    EXPECT_TRUE(pulledFrom(test::runTask(send(nam, url + "/v1/pull/block?pull_align_time=0", "t-1")).body)
                    .contains("n'1"));
    again.kill();
    again.waitForFinished(5000);
}
