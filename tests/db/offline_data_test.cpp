/*
 * Runs whole upload passes of OfflineData over real HTTP against a local service started for each
 * test. A waiting row is read by uploadNewData, posted through the installed poster, answered by
 * the service, and the answer is written back to the row. The tests watch that path from both
 * ends: the requests the service accepted, and the rows, records and events on this side. Poster,
 * record sink, box flag and sealer are static state of OfflineData, so they must be set before a
 * pass and taken back afterwards. Answers may arrive after runTask returns, hence the waitUntil
 * calls.
 */
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

#include "db/offline/offline_data.h"
#include "foundation/event_bus.h"
#include "foundation/json_util.h"
#include "local_service/local_service.h"
#include "local_service/routes/note_service_state.h"
#include "store_fixture.h"

using namespace vorlen;
using vorlen::db::OfflineData;
using vorlen::db::RowMap;

namespace {

// A real HTTP client posting to the local service.
class NamPoster final : public db::OfflinePoster {
public:
    explicit NamPoster(QString base) : _base(std::move(base)) {}
    // Path and body are taken by value because the coroutine is suspended at co_await, when a
    // caller's references could be gone. The code comes from the JSON body if it has one, else
    // from the HTTP status, else it is -100. So {"code":423} under HTTP 200 gives 423, an empty
    // body under HTTP 500 gives 500, and a refused connection gives -100 with transportError set.
    QCoro::Task<db::OfflinePostAnswer> post(QString path, QByteArray body) override {
        QNetworkRequest req(QUrl(_base + "/" + path));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = _nam.post(req, body);
        co_await reply;
        db::OfflinePostAnswer a;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            a.httpStatus = status.toInt();
        }
        a.body = reply->readAll();
        a.transportError = !status.isValid();
        const QJsonObject o = QJsonDocument::fromJson(a.body).object();
        a.code = o.contains("code") ? o.value("code").toInt() : a.httpStatus.value_or(-100);
        // deleteLater, not delete: the coroutine may be resumed from within the reply's own
        // finished signal.
        reply->deleteLater();
        co_return a;
    }

private:
    QString _base;
    // Replies are children of this manager, so it has to outlive every post still in progress.
    QNetworkAccessManager _nam;
};

class OfflineDataTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        service = std::make_unique<local::LocalService>();
        // Port 0 lets the system choose a free port, so baseUrl is usable only after this call. If
        // it fails, the test body is skipped but TearDown still runs.
        ASSERT_NE(service->listen(0), 0);
        OfflineData::setPoster(std::make_shared<NamPoster>(service->baseUrl()));
        OfflineData::setSafetyBoxOpen(false);
        OfflineData::setRecordSink([this](const QString& m, const QString& t, const QString& c) {
            records.append(m + "|" + t + "|" + c);
        });
    }
    // The sink captures this and the poster holds the service's address, so both are removed
    // before the service and the store go.
    void TearDown() override {
        OfflineData::setPoster({});
        OfflineData::setRecordSink({});
        service.reset();
        StoreTest::TearDown();
    }
    // Content and searchStr carry the words "very private text", which the first test looks for in
    // the records. The created value also becomes update_time, so a test can see whether a pass
    // changed it.
    void waiting(const QString& uid, qint64 created, const QString& attachment = "[]") {
        ASSERT_TRUE(
            store()
                .insertNote("TABLE_NOTE_LIST", RowMap{{"id", uid},
                                                      {"unique_id", uid},
                                                      {"userId", "u1"},
                                                      {"type", "1"},
                                                      {"status", 1},
                                                      {"content", R"([{"insert":"very private text\n"}])"},
                                                      {"searchStr", "very private text"},
                                                      {"isUploadSuccess", "0"},
                                                      {"noteStatus", 1},
                                                      {"create_time", QString::number(created)},
                                                      {"update_time", created},
                                                      {"attachment", attachment},
                                                      {"is_archive", 0}})
                .ok());
    }
    RowMap row(const QString& uid) {
        return store().select("SELECT * FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid})->first();
    }
    // The running service's own state: tests script answers in it before a pass and read the
    // accepted posts after it.
    local::NoteServiceState& served() { return service->state<local::NoteServiceState>(); }

    std::unique_ptr<local::LocalService> service;
    QStringList records;
};

}  // namespace

TEST_F(OfflineDataTest, WaitingNotesPostedInOrderAndSettled) {
    waiting("n1", 1700000001, R"([{"id":"f1","name":"a.png","url":"http://x/a.png","size":7,"action":1}])");
    waiting("n2", 1700000002);
    store().insert("TABLE_NOTE_FILE", RowMap{{"unique_id", "n1"},
                                             {"file_id", "f1"},
                                             {"url", "http://x/a.png"},
                                             {"action", 1},
                                             {"userId", "u1"},
                                             {"type", "2"}});
    // f0 is in the file table only, not in the note's attachment column, and is marked removed. It
    // is still posted, which makes the attachment array two entries long: f1 and f0.
    store().insert("TABLE_NOTE_FILE", RowMap{{"unique_id", "n1"},
                                             {"file_id", "f0"},
                                             {"url", "http://x/b.png"},
                                             {"action", 2},
                                             {"userId", "u1"},
                                             {"type", "2"}});
    store().insert("TABLE_BLOCK_TAG",
                   RowMap{{"unique_id", "n1"}, {"name", "t"}, {"userId", "u1"}, {"action", 1}});
    QStringList succeeded;
    const auto id =
        eventBus().on("offdataUpdataSuccess", [&](const QVariant& v) { succeeded.append(v.toString()); });
    test::runTask(OfflineData::uploadNewData());
    ASSERT_TRUE(test::waitUntil([&] { return succeeded.size() == 2; }));
    // The handler writes to the local succeeded list, so it is taken off before that list goes out
    // of scope.
    eventBus().off("offdataUpdataSuccess", id);
    ASSERT_EQ(served().accepted.size(), 2);
    EXPECT_EQ(served().accepted[0].json.value("unique_id").toString(), "n1");
    EXPECT_EQ(served().accepted[1].json.value("unique_id").toString(), "n2");
    for (const auto& a : served().accepted) {
        EXPECT_EQ(a.path, "/v1/block/upload-block");
        EXPECT_EQ(a.body, json::compact(a.json)) << "keys sorted";
        EXPECT_FALSE(a.json.contains("folder_id"));
    }
    const QJsonObject first = served().accepted[0].json;
    EXPECT_EQ(first.value("attachment").toArray().size(), 2);
    EXPECT_EQ(first.value("block_tags").toArray().size(), 1);
    EXPECT_EQ(row("n1").value("isUploadSuccess").toString(), "2");
    EXPECT_EQ(row("n1").value("noteStatus").toInt(), 0);
    auto files = store().select("SELECT file_id, action FROM TABLE_NOTE_FILE ORDER BY id");
    ASSERT_EQ(files->size(), 1) << "the removed attachment row is deleted";
    // f1 was added (action 1) and is back at 0 once accepted, so the next upload does not list it
    // as a change.
    EXPECT_EQ(files->first().value("action").toInt(), 0);
    ASSERT_FALSE(records.isEmpty());
    for (const QString& r : records) {
        EXPECT_FALSE(r.contains("private")) << r.toStdString();
    }
    // The closing record goes before the answers arrive, so both still count as waiting.
    EXPECT_TRUE(records.filter("离线转在线结束").value(0).contains("离线数据长度:2; 剩余离线数据长度:2;"));
}

TEST_F(OfflineDataTest, Answer423GoesToTheEditEndpoint) {
    waiting("n1", 1700000001);
    // The key joins path and note id, so only the upload endpoint answers 423. The edit endpoint
    // then accepts the same note, and the row settles as 2.
    served().scripted.insert("/v1/block/upload-block:n1", 423);
    test::runTask(OfflineData::uploadNewData());
    ASSERT_TRUE(test::waitUntil([&] { return !service->requestsTo("/v1/block/update-block").empty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return row("n1").value("isUploadSuccess").toString() == "2"; }));
    EXPECT_TRUE(records.filter("同步新增笔记失败423").size() == 1);
    EXPECT_TRUE(records.filter("同步编辑笔记成功").size() == 1);
}

TEST_F(OfflineDataTest, ServerErrorKeepsTheNoteWaitingWithItsEdit) {
    waiting("n1", 1700000001);
    served().scripted.insert("n1", 500);
    test::runTask(OfflineData::uploadNewData());
    // A kept note has upload state 0 before and after the pass, so the row gives nothing to wait
    // for; the wait is on the in-flight set emptying.
    ASSERT_TRUE(test::waitUntil([&] { return OfflineData::inFlight().isEmpty(); }));
    const RowMap r = row("n1");
    EXPECT_EQ(r.value("isUploadSuccess").toString(), "0");
    EXPECT_EQ(r.value("update_time").toLongLong(), 1700000001) << "the real update time is kept";
    EXPECT_TRUE(r.value("content").toString().contains("very private text"));
    EXPECT_EQ(OfflineData::findNoteData().size(), 1) << "still waiting for the next pass";
}

TEST_F(OfflineDataTest, DefinitiveRejectionMarksFailed) {
    waiting("n1", 1700000001);
    served().scripted.insert("n1", 100);  // a new note answered 100 is not accepted as new
    test::runTask(OfflineData::uploadNewData());
    // State 3 takes the note out of the waiting list, and its update_time drops to 0. After a 500,
    // by contrast, the row keeps 0 and 1700000001.
    ASSERT_TRUE(test::waitUntil([&] { return row("n1").value("isUploadSuccess").toString() == "3"; }));
    EXPECT_EQ(row("n1").value("update_time").toLongLong(), 0);
}

TEST_F(OfflineDataTest, OverlappingPassesPostOnce) {
    waiting("n1", 1700000001);
    waiting("n2", 1700000002);
    // The delay keeps the first pass's posts unanswered while the second pass starts. Its notes
    // are then still marked in flight, so two notes give 2 requests and not 4.
    service->setBehaviour("/v1/block/upload-block", local::Behaviour{.delayMs = 100});
    test::runTask(OfflineData::uploadNewData());
    test::runTask(OfflineData::uploadNewData());
    ASSERT_TRUE(test::waitUntil([&] { return OfflineData::inFlight().isEmpty(); }));
    EXPECT_EQ(service->requestsTo("/v1/block/upload-block").size(), 2u);
}

TEST_F(OfflineDataTest, SafetyBoxNotesNeedTheOpenBoxAndTheKey) {
    store().insertNote("TABLE_NOTE_LIST", RowMap{{"id", "v1"},
                                                 {"unique_id", "v1"},
                                                 {"userId", "u1"},
                                                 {"type", "1"},
                                                 {"status", 1},
                                                 {"isUploadSuccess", "0"},
                                                 {"noteStatus", 1},
                                                 {"is_vault", 1},
                                                 {"secret_content", "CIPHER"},
                                                 {"nonce", "old"},
                                                 {"create_time", "1700000000"},
                                                 {"update_time", 1700000000}});
    // SetUp closed the box, so this pass posts nothing and leaves the row waiting for the second
    // pass below.
    test::runTask(OfflineData::uploadNewData(true));
    EXPECT_TRUE(service->requestsTo("/v1/vault/upload_vault_block").empty()) << "box not open";
    // The previous values come from the row's secret_content and nonce. The three returned fields
    // reach the payload as secret_content, secret_attachment and nonce, in that order.
    struct Sealer final : db::OfflineVaultSealer {
        std::optional<NoteSecretFields> seal(const NoteSecretInput& note) override {
            EXPECT_EQ(note.previousSecretContent, QString("CIPHER")) << "carried over to the new nonce";
            EXPECT_EQ(note.previousNonce, QString("old"));
            return NoteSecretFields{QString("CIPHER2"), QString("SEALED"), QString("fresh")};
        }
    };
    OfflineData::setSafetyBoxOpen(true);
    OfflineData::setVaultSealer(std::make_shared<Sealer>());
    test::runTask(OfflineData::uploadNewData(true));
    ASSERT_TRUE(test::waitUntil([&] { return served().accepted.size() == 1; }));
    const QJsonObject p = served().accepted[0].json;
    EXPECT_EQ(served().accepted[0].path, "/v1/vault/upload_vault_block");
    EXPECT_EQ(p.value("is_vault").toInt(), 1);
    EXPECT_EQ(p.value("secret_content").toString(), "CIPHER2");
    EXPECT_EQ(p.value("secret_attachment").toString(), "SEALED");
    EXPECT_EQ(p.value("nonce").toString(), "fresh");
    // Left out or null will both do, as long as no plain content is sent.
    EXPECT_FALSE(p.contains("content") && !p.value("content").isNull());
    OfflineData::setSafetyBoxOpen(false);
    // TearDown does not clear the sealer, so it is removed here.
    OfflineData::setVaultSealer({});
}

TEST_F(OfflineDataTest, PullPagesFromTheServiceIncludeTheAlignTime) {
    for (int i = 0; i < 5; ++i) {
        vl_block_list::VlBlockList::VlBlockItem item;
        item.set_unique_id(QStringLiteral("p%1").arg(i).toStdString());
        item.set_update_time(100 + i);
        served().pullStore.push_back(item);
    }
    QNetworkAccessManager nam;
    auto fetch = [&](const QString& query) {
        QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(service->baseUrl() + "/v1/pull/block?" + query)));
        EXPECT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
        vl_block_list::VlBlockList page;
        const QByteArray bytes = reply->readAll();
        EXPECT_TRUE(page.ParseFromArray(bytes.constData(), int(bytes.size())));
        reply->deleteLater();
        return page;
    };
    // The items p0 to p4 have update times 100 to 104. From 102 on three match, which is the
    // total. Page 1 holds p2 and p3, and its max_update_time is 103, the page's own maximum and
    // not 104. Page 2 has only p4 left.
    const auto first = fetch("page=1&page_size=2&pull_align_time=102");
    EXPECT_EQ(first.code(), 100);
    ASSERT_EQ(first.data_size(), 2);
    EXPECT_EQ(first.data(0).unique_id(), "p2") << "the align time itself is included";
    EXPECT_EQ(first.total(), 3);
    EXPECT_EQ(first.max_update_time(), 103);
    EXPECT_EQ(fetch("page=2&page_size=2&pull_align_time=102").data_size(), 1);
}
