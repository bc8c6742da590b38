// The service program as scripts/run.sh starts it (its own port, data file and key pairs),
// answering what the pages ask as the server does: a sign-in's token opens the speech stream
// and the audio comes back as sentences, a link's parse task ends with its "sync_parse", the
// template catalogue and the update log have entries, related notes come back for
// "get_relates", and dialogues carry the time they were made.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWebSocket>

#include <SQLiteCpp/SQLiteCpp.h>
#include <qcoro/qcoronetworkreply.h>

#include <cmath>
#include <memory>

#include "account/aes_auth_code_model.h"
#include "foundation/environment.h"
#include "support/flomo_zip.h"
#include "support/test_support.h"
#include "transfer/oss_client.h"
#include "transfer/oss_token_manager.h"
#include "transfer/sts_model.h"
#include "vl_block_list.pb.h"
#include "voice/speech_protocol.h"
#include "websocket.pb.h"

using namespace vorlen;

namespace {

// A body that is not a JSON object becomes an empty one, so the chained value() calls in the tests
// give defaults and a check fails instead of crashing.
struct Answer {
    int status = 0;
    QJsonObject body;
};

// Sends a POST when `post` is given and a GET otherwise. The task starts at once and reads its
// reference parameters before the first co_await only, so temporaries may be passed; `nam` must
// outlive it.
QCoro::Task<Answer> send(QNetworkAccessManager& nam, const QString& url, const QByteArray& token,
                         std::optional<QJsonObject> post = std::nullopt) {
    QNetworkRequest req{QUrl(url)};
    req.setRawHeader("token", token);
    req.setRawHeader("Device-Id", "dev-test");
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    req.setTransferTimeout(30000);
    QNetworkReply* reply =
        post ? nam.post(req, QJsonDocument(*post).toJson(QJsonDocument::Compact)) : nam.get(req);
    co_await reply;
    Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
             QJsonDocument::fromJson(reply->readAll()).object()};
    reply->deleteLater();
    co_return a;
}

// Makes an RSA private key and then derives the public one from that file. If the first run wrote
// no key, the second has nothing to read and its exit code fails the check. An ASSERT here leaves
// this function only; the caller goes on.
void makePair(const QString& privateFile, const QString& publicFile) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048"), QStringLiteral("-out"),
                   privateFile});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    // The same QProcess can be started again because its first run has finished.
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), privateFile,
                                              QStringLiteral("-pubout"), QStringLiteral("-out"), publicFile});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << "openssl makes the key pairs, as scripts/run.sh does";
}

// The service program with run.sh's arguments; its address once it listens.
class ServiceProgram : public ::testing::Test {
protected:
    // The order matters: the program is started with the key files, and signing in needs both the
    // running program and the server's public key.
    void SetUp() override {
        const QString keys = dir.path() + QStringLiteral("/keys");
        QDir().mkpath(keys);
        // Each side holds its own private key and the other's public one. The program gets the
        // server's private and the client's public key; this fixture seals with the server's
        // public key and opens with the client's private key.
        makePair(keys + "/server_private_key.pem", keys + "/server_public_key.pem");
        makePair(keys + "/client_private_key.pem", keys + "/client_public_key.pem");
        clientPrivateKey = keys + "/client_private_key.pem";
        start();
        QFile serverPublic(keys + "/server_public_key.pem");
        ASSERT_TRUE(serverPublic.open(QIODevice::ReadOnly));
        token = signIn(serverPublic.readAll());
        // Without a token the later requests would fail for reasons that have nothing to do with
        // the test.
        ASSERT_FALSE(token.isEmpty());
    }
    void TearDown() override { stop(); }

    // Tests call this again after stop() for a restart. The keys and the data file stay the same,
    // so what was saved is found again. The port is chosen anew, so `url` and `ws` are set each
    // time and must not be copied across a restart.
    void start() {
        const QString keys = dir.path() + QStringLiteral("/keys");
        // The program is looked for beside the test's own build directory, so it must have been
        // built before.
        const QString binary = QCoreApplication::applicationDirPath() +
                               QStringLiteral("/../tools/local_service/vorlen_local_service");
        ASSERT_TRUE(QFileInfo::exists(binary)) << "build the vorlen_local_service target first";
        program = std::make_unique<QProcess>();
        // Port 0 lets the system pick a free one, which the program then prints. The SMS code is
        // the one signIn() sends.
        program->start(binary, {"--port", "0", "--sms-code", "2468", "--server-private-key",
                                keys + "/server_private_key.pem", "--client-public-key",
                                keys + "/client_public_key.pem", "--data", dir.path() + "/service.sqlite"});
        QString port;
        // The port is read from the program's output. peek() leaves the output in the buffer, so
        // text that arrived before an earlier poll is seen again together with what follows it;
        // the line has to lie within the first 8192 bytes.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                port = QRegularExpression(QStringLiteral("listening on 127.0.0.1:(\\d+)"))
                           .match(QString::fromUtf8(program->peek(8192)))
                           .captured(1);
                return !port.isEmpty();
            },
            30000));
        url = QStringLiteral("http://127.0.0.1:") + port;
        ws = QStringLiteral("ws://127.0.0.1:") + port;
    }
    // kill() gives the program no chance to save on its way out, so whatever a test finds after
    // the next start() had already been written. The wait lets the process end before another one
    // opens the same data file. Without a program, as when start() failed early, nothing happens.
    void stop() {
        if (program) {
            program->kill();
            program->waitForFinished(5000);
        }
    }

    // The storage credentials as the program opens them, with the private key run.sh names.
    std::optional<StsModel> credentials() {
        // The answer carries the credentials sealed; an answer that cannot be read as such gives
        // nullopt, as does a failed decryption.
        const Answer sts = test::runTask(send(nam, url + "/v1/file/get-sts-token", token));
        const std::optional<EncryptedStsModel> sealed =
            EncryptedStsModel::fromJson(sts.body.value("data").toObject());
        if (!sealed) {
            return std::nullopt;
        }
        // The private key's path is handed over through the environment, which the whole test
        // process shares. The former value is therefore put back as soon as the credentials are
        // open.
        const QByteArray before = qgetenv("VORLEN_CLIENT_PRIVATE_KEY_FILE");
        qputenv("VORLEN_CLIENT_PRIVATE_KEY_FILE", QFile::encodeName(clientPrivateKey));
        OssTokenManager tokens;
        std::optional<StsModel> opened = tokens.decryptStsModel(*sealed);
        qputenv("VORLEN_CLIENT_PRIVATE_KEY_FILE", before);
        return opened;
    }
    // Fetches one stored object through an address made for this key at the present time. Anything
    // but a 200, a time-out included, gives an empty array, so callers must first know that the
    // object they compare with is not empty.
    QByteArray download(const StsModel& sts, const QString& key) {
        QNetworkRequest req{
            QUrl(OssTokenManager::makeUpCnameUrl(sts, key, std::nullopt, QDateTime::currentDateTime()))};
        QNetworkReply* reply = nam.get(req);
        test::waitUntil([reply] { return reply->isFinished(); }, 30000);
        const QByteArray body = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200
                                    ? reply->readAll()
                                    : QByteArray();
        reply->deleteLater();
        return body;
    }

    // A phone sign-in as the program makes it: the captcha sealed for the server, the SMS code.
    QByteArray signIn(const QByteArray& serverPublicPem) {
        const QString phone = QStringLiteral("13800000001");
        // The captcha request and the login must name the same phone, and the captcha is sealed
        // with the server's public key, which only the program's private key opens.
        const std::optional<QJsonObject> captcha = AesAuthCodeModel::from(phone).toAesJson(serverPublicPem);
        EXPECT_TRUE(captcha.has_value());
        // The token is empty because nobody is signed in yet.
        EXPECT_EQ(test::runTask(send(nam, url + "/v1/user/sms/code-captcha", "", *captcha))
                      .body.value("code")
                      .toInt(),
                  200);
        const Answer login = test::runTask(
            send(nam, url + "/v1/user/phone/login", "", QJsonObject{{"phone", phone}, {"sms_code", "2468"}}));
        // A failed login gives an empty token here, and SetUp() stops on it.
        return login.body.value("data").toObject().value("token").toString().toUtf8();
    }

    // The opening request of either socket, with the headers that identify the client. It takes
    // the token and address as they are now, so it has to be made after sign-in, and anew after a
    // restart.
    QNetworkRequest opening(const QString& path) const {
        QNetworkRequest req{QUrl(ws + path)};
        req.setRawHeader("token", token);
        req.setRawHeader("Device-Id", "dev-test");
        req.setRawHeader("Source", "windows");
        req.setRawHeader("Version", "3.1.0");
        return req;
    }

    // Declared first and so destroyed last: the keys and the data file are there as long as the
    // process object is.
    QTemporaryDir dir;
    QString clientPrivateKey;
    std::unique_ptr<QProcess> program;
    QNetworkAccessManager nam;
    QString url;
    QString ws;
    QByteArray token;
};

// The sync connection of the signed-in program: every frame, decoded.
struct SyncConnection {
    // Frames are kept in order of arrival and not removed, so a later look-up still finds an early
    // one.
    QWebSocket socket;
    QList<QJsonObject> frames;

    explicit SyncConnection(const QNetworkRequest& opening) {
        // The handler is connected before open(), so the first frame is not missed. It holds
        // `this`, so the object has to stay where it was made.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& m) {
            frames.append(QJsonDocument::fromJson(m.toUtf8()).object());
        });
        socket.open(opening);
    }
    // The body is JSON inside JSON: it is serialized on its own first and travels as the string
    // value of "request" in the outer object.
    void send(const QString& id, const QString& event, const QJsonObject& body) {
        socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"request_id", id},
                                      {"event", event},
                                      {"request", QString::fromUtf8(
                                                      QJsonDocument(body).toJson(QJsonDocument::Compact))}})
                .toJson(QJsonDocument::Compact)));
    }
    // Gives the first frame of this event, or of this event and id when an id is passed. Since old
    // frames stay, a test that expects a second push of the same event needs an id to tell the two
    // apart.
    [[nodiscard]] std::optional<QJsonObject> frameOf(const QString& event, const QString& id = {}) const {
        for (const QJsonObject& f : frames) {
            if (f.value("event").toString() == event &&
                (id.isEmpty() || f.value("request_id").toString() == id)) {
                return f;
            }
        }
        return std::nullopt;
    }
    // `content` is a JSON string too, holding an array for some events and an object for others.
    // Text that does not parse gives an empty object.
    [[nodiscard]] QJsonValue contentOf(const QJsonObject& frame) const {
        const QJsonDocument doc = QJsonDocument::fromJson(frame.value("content").toString().toUtf8());
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
};

// A note in the shape the upload takes: the text is one insert op ending in a line break, and a
// tag is added only when one is given.
QJsonObject note(const QString& uid, const QString& text, const QString& tag = {}) {
    QJsonObject n{
        {"unique_id", uid}, {"type", 1}, {"content", QJsonArray{QJsonObject{{"insert", text + "\n"}}}}};
    if (!tag.isEmpty()) {
        n.insert("block_tags", QJsonArray{QJsonObject{{"name", tag}, {"action", 1}}});
    }
    return n;
}

// One audio frame of the speech stream as the program encodes it: `ms` of 16 kHz mono PCM, a
// loud tone or silence.
QByteArray audioFrame(int ms, bool loud, RealTimeTypeEnum action = RealTimeTypeEnum::plugFlow) {
    QByteArray pcm;
    // 16 kHz is 16 samples a millisecond: 100 ms make 1,600 samples or 3,200 bytes. With `ms` at 0
    // the PCM is empty, which the closing frame uses.
    for (int i = 0; i < 16 * ms; ++i) {
        // The tone swings to about a quarter of the 16-bit range; at 0.2 radians a sample it
        // repeats about every 31 samples, roughly 509 Hz.
        const auto sample = static_cast<qint16>(loud ? 8000 * std::sin(i * 0.2) : 0);
        // Each sample is written low byte first whatever the machine's own order: -2, which is
        // FFFE, becomes FE FF.
        pcm.append(static_cast<char>(sample & 0xff)).append(static_cast<char>((sample >> 8) & 0xff));
    }
    VoicePlugFlowModel flow;
    // The task's address is under the reserved `.invalid` domain and cannot resolve.
    flow.task = VoiceTaskModel{QStringLiteral("nls-task-1"), QStringLiteral("wss://nls.invalid/task/1")};
    flow.action = action;
    // The length goes along with the pointer, since a serialized message may contain zero bytes.
    const std::string bytes = SpeechProtocol::frame(flow, pcm, QStringLiteral("0")).SerializeAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace

TEST_F(ServiceProgram, TheSpeechStreamTakesTheSignInTokenAndHearsSentences) {
    QWebSocket stream;
    QList<QJsonObject> texts;
    QStringList sentences;
    QStringList names;
    // Two kinds of message arrive: text ones with a plain code, such as the answer to the opening,
    // and binary ones with the speech events.
    QObject::connect(&stream, &QWebSocket::textMessageReceived, &stream,
                     [&](const QString& m) { texts.append(QJsonDocument::fromJson(m.toUtf8()).object()); });
    // A binary message is a protobuf Respond whose `content` is JSON with the event's name in its
    // header. The names are kept in order, so the test can check which came first. The ASSERT
    // leaves this lambda only, not the test.
    QObject::connect(&stream, &QWebSocket::binaryMessageReceived, &stream, [&](const QByteArray& b) {
        websocket::Respond r;
        ASSERT_TRUE(r.ParseFromArray(b.constData(), int(b.size())));
        const QJsonObject content = QJsonDocument::fromJson(QByteArray::fromStdString(r.content())).object();
        const QString name = content.value("header").toObject().value("name").toString();
        names << name;
        if (name == QLatin1String("SentenceEnd")) {
            sentences << content.value("payload").toObject().value("result").toString();
        }
    });
    stream.open(opening(QStringLiteral("/stream/ws")));
    // Audio is sent only after the opening has been answered, so a refused token shows up as
    // itself and not as missing sentences.
    ASSERT_TRUE(test::waitUntil([&] { return !texts.isEmpty(); }, 15000));
    EXPECT_EQ(texts.first().value("code").toInt(), 200) << "the token sign-in issued is taken";

    // Silence is heard as nothing; 2.5 s of speech as one sentence, the half second left at the
    // close as one more.
    for (int i = 0; i < 30; ++i) {
        stream.sendBinaryMessage(audioFrame(100, false));
    }
    // 25 frames of 100 ms are the 2.5 s of speech.
    for (int i = 0; i < 25; ++i) {
        stream.sendBinaryMessage(audioFrame(100, true));
    }
    // The sentence has to come before the close is sent, which shows that it ended on the audio
    // alone. Had the silence before it been heard as speech, there would be more than one.
    ASSERT_TRUE(test::waitUntil([&] { return sentences.size() == 1; }, 15000));
    // The closing frame carries no audio, so the second sentence can come only from speech already
    // sent.
    stream.sendBinaryMessage(audioFrame(0, false, RealTimeTypeEnum::close));
    ASSERT_TRUE(test::waitUntil([&] { return names.contains("TranscriptionCompleted"); }, 15000));
    ASSERT_EQ(sentences.size(), 2);
    EXPECT_FALSE(sentences.at(0).isEmpty());
    // Each sentence has its own text, so a repeat of the first would be noticed here.
    EXPECT_NE(sentences.at(0), sentences.at(1));
    EXPECT_EQ(names.first(), "TranscriptionStarted");

    // A token nobody issued is refused.
    QWebSocket stranger;
    QList<QJsonObject> refused;
    QObject::connect(&stranger, &QWebSocket::textMessageReceived, &stranger,
                     [&](const QString& m) { refused.append(QJsonDocument::fromJson(m.toUtf8()).object()); });
    QNetworkRequest other = opening(QStringLiteral("/stream/ws"));
    // Replaces the token that opening() set; the other headers stay, so the token is the one thing
    // that differs.
    other.setRawHeader("token", "token-nobody-issued");
    stranger.open(other);
    // The refusal comes as a text message on the opened socket and not as a failed upgrade, so the
    // test waits for a message here too.
    ASSERT_TRUE(test::waitUntil([&] { return !refused.isEmpty(); }, 15000));
    EXPECT_EQ(refused.first().value("code").toInt(), 401);
}

TEST_F(ServiceProgram, ParseTasksRelatedNotesCataloguesAndDialoguesAreAnswered) {
    SyncConnection sync(opening(QStringLiteral("/ws")));
    // The first frame shows that the connection is up; a push sent before that could be missed.
    ASSERT_TRUE(test::waitUntil([&] { return !sync.frames.isEmpty(); }, 15000));
    // Note a shares 向量 with b and the tag "ai" with c, and has neither in common with d.
    for (const QJsonObject& n : {note("a", QStringLiteral("向量检索的笔记"), "ai"),
                                 note("b", QStringLiteral("今天读了向量相关的书")),
                                 note("c", "groceries", "ai"), note("d", QStringLiteral("晚饭吃面"))}) {
        ASSERT_EQ(
            test::runTask(send(nam, url + "/v1/block/upload-block", token, n)).body.value("code").toInt(),
            200);
    }

    // Related: a shared word or a shared tag, the note itself left out.
    sync.send("a_relate1", "get_relates",
              QJsonObject{{"unique_id", "a"}, {"message", QStringLiteral("向量检索的笔记")}});
    // One request brings two frames under the same id: the answer, named get_relates, and the
    // result, named sync_relates. The test waits for the result only and then reads the answer
    // without a check, so it counts on the answer having come by then.
    ASSERT_TRUE(
        test::waitUntil([&] { return sync.frameOf("sync_relates", "a_relate1").has_value(); }, 15000));
    EXPECT_EQ(sync.frameOf("get_relates", "a_relate1")->value("code").toInt(), 200);
    QStringList related;
    for (const QJsonValue& v : sync.contentOf(*sync.frameOf("sync_relates")).toArray()) {
        related << v.toString();
    }
    // Sorted because the order of related notes is not what is tested.
    related.sort();
    EXPECT_EQ(related, (QStringList{"b", "c"}));

    // A link's parse task ends with its result: text naming the link and the link as a web video.
    const QString link = QStringLiteral("https://video.example.com/v/42");
    // The HTTP answer only says that the task was taken; its result comes later over the sync
    // connection.
    const Answer task =
        test::runTask(send(nam, url + "/v1/parser/parse_task", token,
                           QJsonObject{{"unique_id", "link-1"},
                                       {"type", 1},
                                       {"content", QJsonArray{QJsonObject{{"insert", link + "\n"}}}}}));
    ASSERT_EQ(task.body.value("code").toInt(), 200);
    ASSERT_TRUE(test::waitUntil([&] { return sync.frameOf("sync_parse").has_value(); }, 15000));
    const QJsonObject parsed = sync.contentOf(*sync.frameOf("sync_parse")).toObject();
    EXPECT_EQ(parsed.value("unique_id").toString(), "link-1");
    EXPECT_TRUE(parsed.value("content").toArray().at(0).toObject().value("insert").toString().contains(link));
    const QJsonObject resource = parsed.value("resources").toArray().at(0).toObject();
    // The name "resources" is used twice: for the list, and inside its entry for the link itself.
    EXPECT_EQ(resource.value("resources").toString(), link);
    const QJsonObject video = resource.value("attachment").toObject();
    EXPECT_EQ(video.value("is_iframe").toInt(), 1);
    EXPECT_EQ(video.value("iframe_content").toObject().value("share_type").toInt(), 1);
    EXPECT_EQ(video.value("iframe_content").toObject().value("play_url").toString(), link);

    // The template catalogue: categories, the cards of each with the fields the tab reads.
    const QJsonArray categories = test::runTask(send(nam, url + "/v1/card/category/list?unique_id=a", token))
                                      .body.value("data")
                                      .toArray();
    // An empty list would let the loops below pass without checking anything, hence the checks
    // before them.
    ASSERT_FALSE(categories.isEmpty());
    for (const QJsonValue& c : categories) {
        // The category's id is used to ask for its cards, and every card has to name the same
        // category in return.
        const qint64 id = c.toObject().value("id").toInteger();
        EXPECT_FALSE(c.toObject().value("name").toString().isEmpty());
        const QJsonArray cards =
            test::runTask(
                send(nam, url + QStringLiteral("/v1/card/list?cate_id=%1&unique_id=a").arg(id), token))
                .body.value("data")
                .toArray();
        ASSERT_FALSE(cards.isEmpty()) << id;
        for (const QJsonValue& card : cards) {
            EXPECT_EQ(card.toObject().value("cate_id").toInteger(), id);
            EXPECT_FALSE(card.toObject().value("title").toString().isEmpty());
            EXPECT_FALSE(card.toObject().value("content").toString().isEmpty());
        }
    }
    // This list has entries although the test has used no card.
    EXPECT_FALSE(test::runTask(send(nam, url + "/v1/card/usage/list?unique_id=a", token))
                     .body.value("data")
                     .toArray()
                     .isEmpty());

    // The update log: versions whose changes are sentences ending in "。".
    const QJsonArray versions =
        test::runTask(send(nam, url + "/v1/sys/version/list?os=windows", token)).body.value("data").toArray();
    ASSERT_FALSE(versions.isEmpty());
    for (const QJsonValue& v : versions) {
        EXPECT_FALSE(v.toObject().value("version").toString().isEmpty());
        // At least two full stops, so at least two sentences for each version.
        EXPECT_GE(v.toObject().value("change_blog").toString().count(QStringLiteral("。")), 2);
    }

    // A dialogue is dated when it was made.
    ASSERT_EQ(test::runTask(send(nam, url + "/v1/ai-assistant/create-dialogue", token,
                                 QJsonObject{{"unique_id", "dialogue-1"}, {"title", "问一问"}}))
                  .body.value("code")
                  .toInt(),
              200);
    const QJsonArray dialogues = test::runTask(send(nam, url + "/v1/dialogue/list?page=1&size=10", token))
                                     .body.value("data")
                                     .toObject()
                                     .value("list")
                                     .toArray();
    // Exactly one, since the data file is new for each test.
    ASSERT_EQ(dialogues.size(), 1);
    // The text carries no time zone and is read here as local time. A service writing UTC would
    // fail on a machine more than an hour away from it.
    const QDateTime made = QDateTime::fromString(dialogues.at(0).toObject().value("created_at").toString(),
                                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(made.isValid());
    // Allows an hour either way, which tells a real time from a fixed one without depending on the
    // speed of the run.
    EXPECT_LT(std::abs(made.secsTo(QDateTime::currentDateTime())), 3600);
}

// Uploads go to the service's storage through the environment's origin: a flomo export of two
// memos imported as two notes, a Word export stored as an object; after a restart the task, the
// notes and both objects are still there.
TEST_F(ServiceProgram, AnUploadedImportAndAWordExportLandInItsStorageAndOutliveARestart) {
    std::optional<StsModel> sts = credentials();
    ASSERT_TRUE(sts.has_value());
    // Storage hosts are pointed at the program's own port on the loopback address, so the client's
    // upload goes there and not to an outside storage service.
    Environment environment;
    environment.setHosts(AppEnvironment::test, EnvironmentHosts::loopback(QUrl(url).port()));
    OssClient::followEnvironment(environment);
    const QByteArray zip = test::makeZip(
        {{"flomo/我的笔记.html", test::flomoHtml({{"2024-03-01 09:00:00", "<p>第一条</p>", {}},
                                                  {"2024-03-02 10:30:00", "<p>第二条</p>", {}}})}});
    // The key is shared by the upload, the import request and the download after the restart.
    const QString zipKey = QStringLiteral("import/two-memos.zip");
    OssClient client(nam, *sts);
    // The archive is sent as a single append starting at position 0.
    ASSERT_TRUE(test::runTask(client.appendObject(zipKey, 0, zip, nullptr, {}, 10000, 30000)).ok());
    // The origin belongs to the class and not to this client, so it would carry over into later
    // tests. It is set back as soon as the upload is done.
    OssClient::setOriginOverride(QString());

    // The request names the uploaded object by its key and describes the same bytes by MD5 and
    // size.
    const Answer created = test::runTask(send(
        nam, url + "/v1/import", token,
        QJsonObject{
            {"name", "two-memos.zip"},
            {"hash", QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Md5).toHex())},
            {"path", zipKey},
            {"size", zip.size()},
            {"source", 1}}));
    ASSERT_EQ(created.body.value("data").toObject().value("code").toInt(-1), 0);
    // The program is another process, so the task's state is polled through the list request. The
    // lambda refers to `url` and `token` and not to copies, so it also works after the restart,
    // when the port has changed.
    const auto finished = [&] {
        const QJsonArray tasks = test::runTask(send(nam, url + "/v1/import?page=1&size=10", token))
                                     .body.value("data")
                                     .toObject()
                                     .value("data")
                                     .toArray();
        return tasks.size() == 1 && tasks.at(0).toObject().value("status").toInt() == 2;
    };
    ASSERT_TRUE(test::waitUntil(finished, 15000));
    // Pulls the notes as the protobuf page the client reads. It returns a value, so its check is
    // an EXPECT: a page that does not parse is reported and gives what texts it has.
    const auto importedTexts = [&] {
        QNetworkRequest req{QUrl(url + "/v1/pull/block?pull_align_time=0")};
        req.setRawHeader("token", token);
        QNetworkReply* reply = nam.get(req);
        test::waitUntil([reply] { return reply->isFinished(); }, 30000);
        vl_block_list::VlBlockList page;
        EXPECT_TRUE(page.ParseFromString(reply->readAll().toStdString()));
        reply->deleteLater();
        QStringList texts;
        for (const auto& item : page.data()) {
            texts << QString::fromStdString(item.content());
        }
        return texts;
    };
    const QStringList imported = importedTexts();
    // An ASSERT, because the count is the base for the comparison after the restart.
    ASSERT_EQ(imported.size(), 2);
    EXPECT_TRUE(imported.join("|").contains(QStringLiteral("第一条")) &&
                imported.join("|").contains(QStringLiteral("第二条")));

    const Answer word = test::runTask(send(
        nam, url + "/v1/block/export", token,
        QJsonObject{{"title", "周报"}, {"ops", QJsonArray{QJsonObject{{"insert", "本周完成了导出\n"}}}}}));
    const QString address = word.body.value("data").toObject().value("url").toString();
    // The address's path without its leading slash is the storage key: "/a/b.docx" gives
    // "a/b.docx".
    const QString docxKey = QUrl(address).path().mid(1);
    const QByteArray docx = download(*sts, docxKey);
    // A Word document is a zip, so it starts with PK. The check also makes sure that the download
    // was not empty; otherwise two failed downloads would compare equal further down.
    ASSERT_TRUE(docx.startsWith("PK")) << address.toStdString();

    stop();
    start();
    // Asked for again, so that the downloads use what the restarted program hands out.
    sts = credentials();
    ASSERT_TRUE(sts.has_value());
    // Asked once, without waiting: the task must come back as finished and not be run again to get
    // there.
    EXPECT_TRUE(finished());
    EXPECT_EQ(importedTexts().size(), 2);
    EXPECT_EQ(download(*sts, zipKey), zip);
    EXPECT_EQ(download(*sts, docxKey), docx);
    // A program that began its numbering or naming anew after a restart could hand out the first
    // document's key again. The last download checks that the first document's bytes are untouched
    // as well.
    const Answer again = test::runTask(
        send(nam, url + "/v1/block/export", token, QJsonObject{{"title", "下周"}, {"ops", QJsonArray{}}}));
    EXPECT_NE(QUrl(again.body.value("data").toObject().value("url").toString()).path().mid(1), docxKey)
        << "a new document never takes the key of a kept one";
    EXPECT_EQ(download(*sts, docxKey), docx);
}

namespace {

// The data lines of an event stream's answer, each decoded.
QList<QJsonObject> events(QNetworkAccessManager& nam, const QString& url, const QByteArray& token) {
    QNetworkRequest req{QUrl(url)};
    req.setRawHeader("token", token);
    req.setRawHeader("Device-Id", "dev-test");
    QNetworkReply* reply = nam.get(req);
    // The reply is read once the stream has ended, so the events come all together. If it does not
    // end within 30 s, the result is whatever had arrived.
    test::waitUntil([reply] { return reply->isFinished(); }, 30000);
    QList<QJsonObject> out;
    // An event's payload follows the six characters "data: ", which mid(6) cuts off; blank and
    // other lines are passed over.
    for (const QByteArray& line : reply->readAll().split('\n')) {
        if (line.startsWith("data: ")) {
            out << QJsonDocument::fromJson(line.mid(6)).object();
        }
    }
    reply->deleteLater();
    return out;
}

}  // namespace

// The server's own writing: a template card's rewrite streamed from the note and kept as its
// record, the assistant's answer read from the user's notes; a recording's transcript outlives a
// restart.
TEST_F(ServiceProgram, RewritesAndAnswersComeFromTheUsersNotesAndATranscriptOutlivesARestart) {
    // Two notes with no word in common, so the assistant's answer further down can show which of
    // them it drew on.
    ASSERT_EQ(test::runTask(send(nam, url + "/v1/block/upload-block", token,
                                 note("n1", QStringLiteral("周五复盘发布计划"))))
                  .body.value("code")
                  .toInt(),
              200);
    ASSERT_EQ(test::runTask(
                  send(nam, url + "/v1/block/upload-block", token, note("n2", QStringLiteral("晚饭吃面"))))
                  .body.value("code")
                  .toInt(),
              200);

    // The request names the card, the note to rewrite (n1) and the id under which the result is to
    // be kept (r1); that record is looked up after the restart.
    const QList<QJsonObject> rewrite = events(
        nam, url + "/v1/block/generate-rewrite?card_id=101&son_block_unique_id=r1&unique_id=n1", token);
    // Several events, so the text really comes in pieces; the first one carries the title.
    ASSERT_GE(rewrite.size(), 3);
    EXPECT_EQ(rewrite.first().value("title").toString(), QStringLiteral("会议纪要"));
    QString written;
    for (const QJsonObject& e : rewrite) {
        EXPECT_EQ(e.value("code").toInt(), 200);
        // The pieces are joined before the search, since the note's text may be split between two
        // of them.
        written += e.value("msg").toString();
    }
    EXPECT_TRUE(written.contains(QStringLiteral("周五复盘发布计划"))) << written.toStdString();
    // The refusal, too, comes as an event. value(0) gives an empty object when there is none, so
    // the check fails with code 0 instead of reading past the end.
    EXPECT_EQ(
        events(nam, url + "/v1/block/generate-rewrite?card_id=999&son_block_unique_id=r2&unique_id=n1", token)
            .value(0)
            .value("code")
            .toInt(),
        400)
        << "an unknown card";

    // The assistant: a dialogue's question answered from the notes that share a word with it.
    ASSERT_EQ(test::runTask(send(nam, url + "/v1/ai-assistant/create-dialogue", token,
                                 QJsonObject{{"unique_id", "d1"}, {"title", "问一问"}}))
                  .body.value("code")
                  .toInt(),
              200);
    // The id is taken from the list, as a client would do, and not assumed to be the "d1" that was
    // proposed.
    const QString dialogue = test::runTask(send(nam, url + "/v1/dialogue/list?page=1&size=10", token))
                                 .body.value("data")
                                 .toObject()
                                 .value("list")
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value("unique_id")
                                 .toString();
    ASSERT_FALSE(dialogue.isEmpty());
    // The question travels as JSON in a single query item. FullyEncoded below percent-encodes its
    // Chinese text, so it arrives as one value.
    const QString params =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"dialogue_id", dialogue},
                                                    {"unique_id", "q1"},
                                                    {"message", QStringLiteral("复盘说了什么")}})
                              .toJson(QJsonDocument::Compact));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("params"), params);
    QString answered;
    for (const QJsonObject& e :
         events(nam, url + "/v1/ai-assistant/sse-chat?" + query.toString(QUrl::FullyEncoded), token)) {
        // The event's `message` is again JSON in a string, with a piece of the answer in its own
        // `message`. The piece marked is_stop is left out of the text.
        const QJsonObject piece = QJsonDocument::fromJson(e.value("message").toString().toUtf8()).object();
        if (!piece.value("is_stop").toBool()) {
            answered += piece.value("message").toString();
        }
    }
    // The question shares 复盘 with the first note and not a single character with the second.
    EXPECT_TRUE(answered.contains(QStringLiteral("周五复盘发布计划"))) << answered.toStdString();
    EXPECT_FALSE(answered.contains(QStringLiteral("晚饭吃面"))) << "a note sharing no word";

    // A recording's summary request keeps its transcript.
    const QJsonObject summary{
        {"unique_id", "voice-1"},
        {"append_unique_ids", QJsonArray{}},
        {"file_id", "f1"},
        {"segments", QJsonArray{QJsonObject{{"text", QStringLiteral("这是听到的第1句话。")}}}}};
    ASSERT_EQ(
        test::runTask(send(nam, url + "/v1/summary/create-async", token, summary)).body.value("code").toInt(),
        200);
    // The program is killed right after its answer, so the transcript has to be on disk by the
    // time the 200 is sent.
    stop();
    start();
    // The saved data is read from the file itself, read-only, as the program has it in use at the
    // same time.
    SQLite::Database db(dir.path().toStdString() + "/service.sqlite", SQLite::OPEN_READONLY);
    // Kept values are found by kind and key, here the recording's unique_id.
    SQLite::Statement kept(db, "SELECT value FROM kept WHERE kind = 'transcripts' AND key = 'voice-1'");
    ASSERT_TRUE(kept.executeStep());
    EXPECT_TRUE(
        QString::fromStdString(kept.getColumn(0).getString()).contains(QStringLiteral("这是听到的第1句话")));
    // The rewrite's record is the note's, under the id the client proposed, after the restart too.
    SQLite::Statement record(db, "SELECT note FROM notes WHERE unique_id = 'r1'");
    // An ASSERT, as there is no column to read without a row.
    ASSERT_TRUE(record.executeStep());
    const QJsonObject r =
        QJsonDocument::fromJson(QByteArray::fromStdString(record.getColumn(0).getString())).object();
    // The record points back to the note it was written from.
    EXPECT_EQ(r.value("parent_id").toString(), "n1");
    EXPECT_EQ(r.value("card_summary_status").toInt(), 2);
}

// A parsed link's web video is the server's own: it stays with the note through the program's
// later edit of the text (which carries no attachment) and a restart, and a pull brings it as
// a web video.
TEST_F(ServiceProgram, AParsedLinksWebVideoStaysWithItsNoteThroughAnEditAndARestart) {
    SyncConnection sync(opening(QStringLiteral("/ws")));
    // The connection has to be up before the parse task is sent, or its push could be missed.
    ASSERT_TRUE(test::waitUntil([&] { return !sync.frames.isEmpty(); }, 15000));
    const QString link = QStringLiteral("https://video.example.com/v/7");
    // The note exists before its link is parsed, and the parse task below names the same id, so
    // there is a note for the result to stay with.
    ASSERT_EQ(test::runTask(send(nam, url + "/v1/block/upload-block", token, note("link-2", link)))
                  .body.value("code")
                  .toInt(),
              200);
    ASSERT_EQ(test::runTask(send(nam, url + "/v1/parser/parse_task", token,
                                 QJsonObject{{"unique_id", "link-2"},
                                             {"content", QJsonArray{QJsonObject{{"insert", link + "\n"}}}}}))
                  .body.value("code")
                  .toInt(),
              200);
    ASSERT_TRUE(test::waitUntil([&] { return sync.frameOf("sync_parse").has_value(); }, 15000));
    // The pushed text is needed for the edit that follows, which sends it back unchanged.
    const QJsonObject parsed = sync.contentOf(*sync.frameOf("sync_parse")).toObject();
    // The program's edit after the push: the parsed text, no attachment.
    ASSERT_EQ(test::runTask(send(nam, url + "/v1/block/update-block", token,
                                 QJsonObject{{"unique_id", "link-2"},
                                             {"type", 1},
                                             {"attr", QJsonObject{}},
                                             {"content", parsed.value("content")}}))
                  .body.value("code")
                  .toInt(),
              200);

    // Pulls the notes and gives the attachment of "link-2" if it has exactly one; none, or a
    // duplicate, gives nullopt. The attachment is returned as a copy, because the page it comes
    // from ends with the lambda.
    const auto pulledVideo = [&]() -> std::optional<vl_block_list::VlBlockList::VlBlockItem::VlBlockMedium> {
        QNetworkRequest req{QUrl(url + "/v1/pull/block?pull_align_time=0")};
        req.setRawHeader("token", token);
        QNetworkReply* reply = nam.get(req);
        test::waitUntil([reply] { return reply->isFinished(); }, 30000);
        vl_block_list::VlBlockList page;
        EXPECT_TRUE(page.ParseFromString(reply->readAll().toStdString()));
        reply->deleteLater();
        for (const auto& item : page.data()) {
            if (item.unique_id() == "link-2" && item.attachment_size() == 1) {
                return item.attachment(0);
            }
        }
        return std::nullopt;
    };
    // The same checks run twice, and `when` tells in a failure which run it was. The ASSERT leaves
    // this lambda before an absent video is read, but the test itself goes on.
    const auto expectWebVideo = [&](const char* when) {
        const auto video = pulledVideo();
        ASSERT_TRUE(video.has_value()) << "no web video pulled with the note " << when;
        EXPECT_EQ(video->is_iframe(), 1) << when;
        EXPECT_EQ(QString::fromStdString(video->url()), link) << when;
        EXPECT_EQ(QString::fromStdString(video->iframe_content().play_url()), link) << when;
        EXPECT_EQ(video->iframe_content().share_type(), 1) << when;
        EXPECT_FALSE(video->file_id().empty()) << when;
    };
    // This first pull shows that the edit alone did not remove the video; a loss seen only in the
    // second one then points to what was saved.
    expectWebVideo("after the edit");
    stop();
    // The new port reaches the checks because pulledVideo refers to `url` and does not copy it.
    start();
    expectWebVideo("after a restart");
}
