// The offline re-send's payload, its reading of answers and its write-back, through the real
// poster against the local service listening on one port per host role.
#include <QJsonArray>
#include <QJsonDocument>

#include "db/offline/crypto_offline_vault_sealer.h"
#include "db/offline/offline_data.h"
#include "db/typed/note_helper.h"
#include "foundation/crypto_util.h"
#include "foundation/event_bus.h"
#include "foundation/json_util.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/server_state.h"
#include "offline_service_fixture.h"

using namespace vorlen;
using vorlen::db::OfflineData;
using vorlen::db::RowMap;

namespace {

// The text holds the word "private", which the vault test later looks for in the raw posted body;
// the same string is sealed there into secret_content and must come back unchanged.
const char* const kContent = R"([{"insert":"very private text\n"}])";

// Adds recording rows to the fixture's plain notes, and a pass helper that returns once the sent
// notes have settled, so a test can read the row right after it.
class OfflineResendTest : public test::OfflineServiceTest {
protected:
    // Inserts a new, unsent note of user u1: isUploadSuccess "0" with noteStatus 1. The content is
    // a QVariant so that a caller can store a null, which differs from an empty text. An ASSERT in
    // here leaves only this helper, so the calling test runs on after a failed insert.
    void recording(const QString& uid, const QString& type, qint64 soundType, const QVariant& content) {
        ASSERT_TRUE(store()
                        .insertNote("TABLE_NOTE_LIST", RowMap{{"id", uid},
                                                              {"unique_id", uid},
                                                              {"userId", "u1"},
                                                              {"type", type},
                                                              {"status", 1},
                                                              {"is_collect", 1},
                                                              {"content", content},
                                                              {"voiceConvertText", "private transcript"},
                                                              {"sound_type", soundType},
                                                              {"isUploadSuccess", "0"},
                                                              {"noteStatus", 1},
                                                              {"create_time", "1700000001"},
                                                              {"update_time", 1700000001},
                                                              {"folder_id", 9},
                                                              {"attachment", "[]"},
                                                              {"is_archive", 0}})
                        .ok());
    }
    // The task can end while a post is still unanswered; AnEditWhileTheAnswerIsOnItsWayIsKept
    // depends on that. Waiting for inFlight() to empty as well keeps a test from reading a row
    // before the answer is written back to it.
    void runPass(bool onlySafetyBox = false) {
        test::runTask(OfflineData::uploadNewData(onlySafetyBox));
        ASSERT_TRUE(test::waitUntil([] { return OfflineData::inFlight().isEmpty(); }));
    }
    // The states the tests tell apart are "0" waiting, "1" in flight, "2" accepted and "3"
    // refused. The row must exist, since row() takes the first result without looking whether
    // there is one.
    QString uploadState(const QString& uid) { return row(uid).value("isUploadSuccess").toString(); }
};

// Writes down which follow-up was asked for and with what data, and starts nothing. A note without
// a unique_id is noted under an empty string.
struct FollowUps final : db::OfflineFollowUp {
    void startFileVoiceParse(const ContentBean& note, const Media& first) override {
        // Note and file are joined into one entry, such as "file:f1", so a single comparison
        // proves both that the right note was chosen and that its first media was passed.
        parsed.append(note.unique_id.value_or("") + ":" + first.id.value_or(""));
    }
    void startRecordingSummary(const ContentBean& note, const QJsonArray& segments,
                               const std::optional<QJsonObject>& voiceTask) override {
        const QString uid = note.unique_id.value_or("");
        // The list keeps repeated calls for one note, while the two hashes below hold only the
        // latest data per note; a doubled follow-up therefore shows in the list alone.
        summaries.append(uid);
        segmentsOf.insert(uid, segments);
        taskOf.insert(uid, voiceTask);
    }
    QStringList parsed;
    QStringList summaries;
    QHash<QString, QJsonArray> segmentsOf;
    QHash<QString, std::optional<QJsonObject>> taskOf;
};

}  // namespace

// The row stores its type as the text "3" and its create_time as text, yet the payload must carry
// both as numbers, and a null content must go out as an empty array.
TEST_F(OfflineResendTest, RecordingNotePayloadIsBuiltFromTheNote) {
    recording("r1", "3", 2, QVariant());  // a recording without text: no content at all
    runPass();
    ASSERT_EQ(served().accepted.size(), 1);
    const auto& posted = served().accepted.first();
    EXPECT_EQ(posted.path, "/v1/block/upload-block");
    // A default QJsonValue is JSON null, so is_vault, nonce and the two secret fields must be
    // present as keys with a null value, not left out.
    const QJsonObject expected{{"content", QJsonArray()},
                               {"create_time", 1700000001},
                               // The note's folder goes with it, as in the composer's own post;
                               // without it the service would hold the note in no folder.
                               {"folder_id", 9},
                               {"is_collect", 1},
                               {"is_parse", 0},
                               {"is_todo", 0},
                               {"is_vault", QJsonValue()},
                               {"nonce", QJsonValue()},
                               {"original_content", "private transcript"},
                               {"secret_attachment", QJsonValue()},
                               {"secret_content", QJsonValue()},
                               {"sound_type", 2},
                               {"status", 1},
                               {"todo_time", ""},
                               {"type", 3},
                               {"unique_id", "r1"}};
    // A key missing from the post reads as undefined, which is not equal to null, so this loop
    // also catches a null field that was dropped.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        EXPECT_EQ(posted.json.value(it.key()), it.value()) << it.key().toStdString();
    }
    // The loop above looks only at expected keys and would pass over extra ones. QJsonObject
    // returns its keys sorted, so the comparison does not depend on the order in which they were
    // set.
    EXPECT_EQ(posted.json.keys(), expected.keys()) << "no book, attachment or tag keys";
    EXPECT_EQ(posted.body, json::compact(posted.json));
    EXPECT_EQ(uploadState("r1"), "2");
    // The row holds the transcript "private transcript", so a log record quoting the payload would
    // be caught here.
    expectNoTextInRecords();
}

// A note written into a folder on a book's page, sent only after its first post failed.
TEST_F(OfflineResendTest, NoteWrittenIntoAFolderAndBookReachesTheServiceInBoth) {
    waiting("f1", 1700000003);
    // waiting() sets neither folder nor book, so both are added to the row before the first pass.
    ASSERT_TRUE(store()
                    .execute("UPDATE TABLE_NOTE_LIST SET folder_id = 7, book_id = 12 WHERE unique_id = 'f1'")
                    .ok());
    // A script under the bare unique_id keeps answering for that note until it is removed, which
    // is why it is taken out before the second pass.
    served().scripted.insert("f1", 500);  // the first post fails on the service's side
    runPass();
    ASSERT_EQ(uploadState("f1"), "0") << "still waiting after a 500";
    const auto& stored = service->state<local::CoherentState>().notes;
    // The service must hold nothing after the failed post; otherwise the folder and book found
    // below could stem from the first attempt instead of the re-send.
    EXPECT_FALSE(stored.value(local::CoherentState::userOf(*service, "tok-1")).contains("f1"));

    served().scripted.remove("f1");
    runPass();
    ASSERT_EQ(uploadState("f1"), "2");
    const QJsonObject atService = service->state<local::CoherentState>()
                                      .notes.value(local::CoherentState::userOf(*service, "tok-1"))
                                      .value("f1");
    EXPECT_EQ(atService.value("folder_id").toInt(), 7);
    EXPECT_EQ(atService.value("book_id").toInt(), 12);
    EXPECT_EQ(row("f1").value("folder_id").toInt(), 7) << "the device keeps it in the folder too";
    EXPECT_EQ(row("f1").value("book_id").toInt(), 12);
}

// The row is prepared with a readable transcript, attachment and folder, so each of these would
// show in the post if the vault path reused the ordinary payload.
TEST_F(OfflineResendTest, VaultNotePayloadCarriesOnlySealedFields) {
    const QByteArray key(32, '\x22');
    // Seals the text as the device would have stored it. The nonce made here is kept for
    // comparison, because the post has to use another one.
    const auto stored = CryptoUtil::aesGcmEncryptSync(kContent, key);
    ASSERT_TRUE(stored);
    recording("v1", "3", 3, QVariant());
    // Turns the ordinary recording into a vault note. Its text exists only sealed, but the
    // attachment list is plain JSON in the row and has to be encrypted on the way out.
    ASSERT_TRUE(store()
                    .execute("UPDATE TABLE_NOTE_LIST SET is_vault = 1, secret_content = ?, nonce = ?, "
                             "attachment = ? WHERE unique_id = 'v1'",
                             {stored->cipherText, stored->nonce,
                              R"([{"id":"f1","name":"a.mp3","url":"https://cdn/a.mp3"}])"})
                    .ok());
    store().insert("TABLE_NOTE_FILE", RowMap{{"unique_id", "v1"},
                                             {"file_id", "f1"},
                                             {"url", "https://cdn/a.mp3"},
                                             {"action", 1},
                                             {"userId", "u1"},
                                             {"type", "3"}});
    // The box is opened and the key held before the pass starts; WithoutTheKeyTheNoteKeepsWaiting
    // shows that a vault note stays unsent when the key is absent.
    OfflineData::setSafetyBoxOpen(true);
    db::CryptoOfflineVaultSealer::holdKey(key);
    runPass(true);
    // The key is dropped before the first ASSERT below, because the sealer holds it statically and
    // a failing ASSERT would leave the test with the key still held for later ones.
    db::CryptoOfflineVaultSealer::dropKey();
    ASSERT_EQ(served().accepted.size(), 1);
    const auto& posted = served().accepted.first();
    EXPECT_EQ(posted.path, "/v1/vault/upload_vault_block");
    const QJsonObject p = posted.json;
    EXPECT_EQ(p.value("is_vault"), 1);
    EXPECT_EQ(p.value("sound_type"), 3);
    EXPECT_EQ(p.value("type"), 3);
    EXPECT_EQ(p.value("unique_id"), "v1");
    for (const char* absent : {"content", "attachment", "block_tags", "original_content", "folder_id"}) {
        EXPECT_FALSE(p.contains(absent)) << absent;
    }
    const QString nonce = p.value("nonce").toString();
    EXPECT_NE(nonce, stored->nonce) << "a fresh nonce for this save";
    // Decrypting with the posted nonce, not the stored one, proves that the text was sealed again
    // and that the service received the nonce that fits it.
    EXPECT_EQ(CryptoUtil::aesDecrypt(p.value("secret_content").toString(), key, nonce), QString(kContent));
    const auto attachments = CryptoUtil::aesDecrypt(p.value("secret_attachment").toString(), key, nonce);
    ASSERT_TRUE(attachments);
    EXPECT_TRUE(attachments->contains("https://cdn/a.mp3"));
    // Searches the raw bytes, so readable text under a key that the list above does not name would
    // be found too.
    EXPECT_FALSE(QString::fromUtf8(posted.body).contains("private"));
}

// An answer settles a note only if it is a real verdict. Gateway pages, empty bodies, HTTP 502 and
// envelope -100 leave the row at "0" with its time untouched; a refusal gives "3" and sets
// update_time to 0; acceptance gives "2" and the time of the answer.
TEST_F(OfflineResendTest, AnswersThatAreNoVerdictKeepTheNoteWaiting) {
    struct Case {
        const char* name;
        local::Behaviour behaviour;
        const char* state;  // isUploadSuccess afterwards
        qint64 updateTime;  // kAnswerDate: the "Date" of the accepting answer
    };
    // A marker that cannot collide with the expected times in the table, which are 0 or
    // 1700000001. Such a case is checked against a range, since the answer's time is known only
    // while the test runs.
    constexpr qint64 kAnswerDate = -1;
    // The HTTP status alone does not decide: an HTML page with 200 keeps the note waiting, while
    // an HTML page with 404 refuses it. Nor does every envelope code other than 200 refuse, as
    // -100 shows beside 5001.
    const QList<Case> cases = {
        {"proxy page with 200",
         {.status = 200, .rawBody = QByteArray("<html>gateway</html>")},
         "0",
         1700000001},
        {"empty 200", {.status = 200, .rawBody = QByteArray()}, "0", 1700000001},
        {"HTTP 502", {.status = 502, .rawBody = QByteArray("bad gateway")}, "0", 1700000001},
        {"envelope -100", {.envelopeCode = -100}, "0", 1700000001},
        {"envelope 5001", {.envelopeCode = 5001}, "3", 0},
        {"envelope 100000", {.envelopeCode = 100000}, "3", 0},
        {"envelope 400001", {.envelopeCode = 400001}, "3", 0},
        {"HTTP 404 page", {.status = 404, .rawBody = QByteArray("<html>no</html>")}, "3", 0},
        {"envelope 200", {.envelopeCode = 200}, "2", kAnswerDate},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString uid = QStringLiteral("c%1").arg(n++);
        waiting(uid, 1700000001);
        service->setBehaviour("/v1/block/upload-block", c.behaviour);
        // The record counts below must belong to this case alone; a refusal recorded by an earlier
        // case would otherwise be counted again.
        records.clear();
        // Taken before the pass, so the time of the accepting answer must lie between this second
        // and the one read after the pass.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        runPass();
        EXPECT_EQ(uploadState(uid), c.state) << c.name;
        const qint64 stored = row(uid).value("update_time").toLongLong();
        if (c.updateTime == kAnswerDate) {
            EXPECT_GE(stored, before) << c.name;
            EXPECT_LE(stored, QDateTime::currentSecsSinceEpoch()) << c.name;
        } else {
            EXPECT_EQ(stored, c.updateTime) << c.name;
        }
        // A refusal is final: it is recorded exactly once, and no record may announce a retry.
        if (QString(c.state) == "3") {
            EXPECT_EQ(records.filter("同步新增笔记失败").size(), 1) << c.name;
            EXPECT_EQ(records.filter("retry:true").size(), 0) << c.name;
        }
        // Leave nothing waiting for the next case's pass.
        store().execute("UPDATE TABLE_NOTE_LIST SET noteStatus = 0 WHERE unique_id = ?", {uid});
    }
    service->clearBehaviours();
}

// Two passes overlap (one on reconnecting, one the user asked for): a note the other pass
// settled while this one waited on an earlier note is not posted again from this pass's stale
// list; the service stores it once and the row keeps the time of that write.
TEST_F(OfflineResendTest, ANoteAnOverlappingPassSettledIsNotPostedAgain) {
    waiting("e1", 1700000001);
    // With noteStatus 2 the note goes to update-block as an edit, while n1 goes to upload-block.
    // The delay set below can therefore hold e1 without slowing n1.
    ASSERT_TRUE(store().execute("UPDATE TABLE_NOTE_LIST SET noteStatus = 2 WHERE unique_id = 'e1'").ok());
    waiting("n1", 1700000002);
    service->setBehaviour("/v1/block/update-block", local::Behaviour{.delayMs = 400, .times = 1});
    auto first = OfflineData::uploadNewData();  // lists e1, n1 and waits on e1's answer
    // Once the request has reached the service, the first pass has made its list and is held by
    // the delayed answer; only then is it certain that the second pass overlaps it.
    ASSERT_TRUE(test::waitUntil([&] { return !service->requestsTo("/v1/block/update-block").empty(); }));
    runPass();  // e1 is in flight: sends n1 only
    ASSERT_EQ(uploadState("n1"), "2");
    // Lets the first pass run to its end. It still has n1 on its list, although the row was
    // settled by the other pass in the meantime.
    test::runTask(std::move(first));
    ASSERT_TRUE(test::waitUntil([] { return OfflineData::inFlight().isEmpty(); }));
    EXPECT_EQ(service->requestsTo("/v1/block/upload-block").size(), 1u) << "n1 posted once";
    EXPECT_EQ(uploadState("e1"), "2");
    // A second post of n1 could give the service a newer write time, so the row is compared with
    // the time the service holds now.
    EXPECT_EQ(row("n1").value("update_time").toLongLong(),
              service->state<local::CoherentState>()
                  .notes.value(local::CoherentState::userOf(*service, "tok-1"))
                  .value("n1")
                  .value("update_time")
                  .toInteger());
}

TEST_F(OfflineResendTest, AnEditWhileTheAnswerIsOnItsWayIsKept) {
    // Update times are whole seconds: an edit in the same second as the sent one changes only the
    // text.
    struct Case {
        const char* name;
        qint64 editTime;
    };
    // In the second case the edit has the same update_time as the sent version, 1700000001, so a
    // comparison of times alone could not notice it; the changed content has to count as well.
    for (const Case& c : {Case{"a later second", 1700000050}, Case{"the same second", 1700000001}}) {
        SCOPED_TRACE(c.name);
        // Both cases use the note n1, so its row and the list of accepted posts are emptied first;
        // otherwise the count of one below would include the earlier case.
        store().execute("DELETE FROM TABLE_NOTE_LIST");
        served().accepted.clear();
        waiting("n1", 1700000001);
        service->setBehaviour("/v1/block/upload-block", local::Behaviour{.delayMs = 300});
        // The request log is not emptied between the cases, so the wait below looks for growth
        // beyond this count and not for a first request.
        const qsizetype before = service->requestsTo("/v1/block/upload-block").size();
        // runPass() is not used here because it would wait for the answer, and the edit has to be
        // written within the 300 ms before that answer comes.
        test::runTask(OfflineData::uploadNewData());
        ASSERT_TRUE(
            test::waitUntil([&] { return service->requestsTo("/v1/block/upload-block").size() > before; }));
        // The user types while the request is out.
        ASSERT_TRUE(
            store()
                .execute("UPDATE TABLE_NOTE_LIST SET content = ?, update_time = ? WHERE unique_id = 'n1'",
                         {R"([{"insert":"typed meanwhile\n"}])", c.editTime})
                .ok());
        ASSERT_TRUE(test::waitUntil([] { return OfflineData::inFlight().isEmpty(); }));
        ASSERT_EQ(served().accepted.size(), 1);
        RowMap r = row("n1");
        EXPECT_TRUE(r.value("content").toString().contains("typed meanwhile"));
        EXPECT_EQ(r.value("update_time").toLongLong(), c.editTime);
        // The service has accepted the older text, yet the row must not become "2": that would
        // drop the edit from the next pass and leave it on the device only.
        EXPECT_EQ(r.value("isUploadSuccess").toString(), "0") << "still waiting for the next pass";
        EXPECT_EQ(r.value("noteStatus").toInt(), 1);

        // The next pass sends the edit, and this time nothing changed under it.
        service->clearBehaviours();
        runPass();
        ASSERT_EQ(served().accepted.size(), 2);
        EXPECT_TRUE(served().accepted.last().body.contains("typed meanwhile"));
        r = row("n1");
        EXPECT_EQ(r.value("isUploadSuccess").toString(), "2");
        EXPECT_EQ(r.value("noteStatus").toInt(), 0);
        EXPECT_EQ(r.value("update_time").toLongLong(),
                  service->state<local::CoherentState>().log.back().updateTime);
    }
}

// The row of an accepted note takes the server's time of that write, so that a later push of an
// earlier write can be told from it: the answer's own "update_time", else its "Date".
TEST_F(OfflineResendTest, AnAcceptedNoteKeepsTheTimeTheServerGaveIt) {
    constexpr qint64 kDay = 86400;
    // The time is in milliseconds while rows hold whole seconds: 1700000123456 must be stored as
    // 1700000123.
    const QByteArray msAnswer =
        R"({"code":200,"message":"success","data":{"unique_id":"a1","update_time":1700000123456}})";
    struct Case {
        const char* uid;
        local::Behaviour behaviour;
        bool sendDate;
        qint64 dateSkewSeconds;
        qint64 expected;  // 0: the service's accepted time of its last write
        qint64 expectedNearNowPlus = -1;
    };
    // a1 takes the time from the body. a2 has none there and takes the "Date", which is set a day
    // ahead to make its use visible. a3 has neither, so the row keeps its own 1700000001.
    const QList<Case> cases = {
        {"a0", {}, true, kDay, 0},
        {"a1", {.rawBody = msAnswer, .contentType = QByteArray("application/json")}, true, 0, 1700000123},
        {"a2", {.envelopeCode = 200}, true, kDay, -1, kDay},
        {"a3", {.envelopeCode = 200}, false, 0, 1700000001},
        {"a4", {}, true, 0, 0},  // refused as new (423) and accepted as an edit
    };
    // A key made of path and unique_id scripts one endpoint only: the post as new gets 423, and
    // the edit that follows for the same note is answered normally.
    served().scripted.insert("/v1/block/upload-block:a4", 423);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        waiting(c.uid, 1700000001);
        auto& clock = service->state<local::ServerState>();
        // These settings stay in the service's state, so each case writes both, even where it
        // wants the ordinary values.
        clock.sendDate = c.sendDate;
        clock.dateSkewMs = c.dateSkewSeconds * 1000;
        service->setBehaviour("/v1/block/upload-block", c.behaviour);
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        runPass();
        ASSERT_TRUE(test::waitUntil([&] { return uploadState(c.uid) == "2"; }));
        const qint64 stored = row(c.uid).value("update_time").toLongLong();
        // This branch comes first because a2 has no fixed expected time; its -1 is a filler and
        // must not reach the equality check in the last branch.
        if (c.expectedNearNowPlus >= 0) {
            EXPECT_GE(stored, before + c.expectedNearNowPlus);
            EXPECT_LE(stored, QDateTime::currentSecsSinceEpoch() + c.expectedNearNowPlus);
        } else if (c.expected == 0) {
            const auto& log = service->state<local::CoherentState>().log;
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back().uniqueId, c.uid);
            EXPECT_EQ(stored, log.back().updateTime);
        } else {
            EXPECT_EQ(stored, c.expected);
        }
        // Removes the canned answer, so that the next case does not receive the body or envelope
        // meant for this one.
        service->clearBehaviours();
    }
}

// Decides by the local state whether a pulled copy may overwrite a row. Only the refused note
// gives way; a pending edit and a note in flight still hold work that the service has not
// confirmed, and must survive.
TEST_F(OfflineResendTest, TheNextPullReplacesARefusedNoteButNeverAPendingEdit) {
    struct Case {
        const char* uid;
        int refusal;  // envelope code of the re-send, 0 for no re-send
        int noteStatus;
        bool replaced;
    };
    const QList<Case> cases = {
        {"refused", 400001, 1, true},
        {"edited", 0, 2, false},
        {"waiting", 0, 1, false},
    };
    for (const Case& c : cases) {
        waiting(c.uid, 1700000001);
        store().execute("UPDATE TABLE_NOTE_LIST SET noteStatus = ? WHERE unique_id = ?",
                        {c.noteStatus, c.uid});
        if (c.refusal != 0) {
            served().scripted.insert(c.uid, c.refusal);
        }
    }
    // The pending edit's re-send meets a server error: it stays pending.
    served().scripted.insert("edited", 500);
    // "refused" is a new note waiting and "edited" a pending edit; "waiting" is in flight.
    store().execute("UPDATE TABLE_NOTE_LIST SET isUploadSuccess = '1' WHERE unique_id = 'waiting'");
    runPass();
    ASSERT_EQ(uploadState("refused"), "3");
    db::NoteBatch page;
    for (const Case& c : cases) {
        // The pulled copy carries the local auto_id and the later time 1700000100 against
        // 1700000001, so a rule of "newer wins" would replace all three rows and fail the test.
        page.upsertList.append(QJsonObject{{"auto_id", row(c.uid).value("auto_id").toLongLong()},
                                           {"id", c.uid},
                                           {"unique_id", c.uid},
                                           {"userId", "u1"},
                                           {"status", 1},
                                           {"type", 1},
                                           {"create_time", 1700000001},
                                           {"update_time", 1700000100},
                                           {"isUploadSuccess", 2},
                                           {"noteStatus", 0},
                                           {"searchStr", "server copy"},
                                           {"content", "[]"}});
    }
    ASSERT_TRUE(db::NoteHelper::instance().batchDisposeNote(page));
    for (const Case& c : cases) {
        const RowMap r = row(c.uid);
        // searchStr serves as the marker: the local rows hold another text, so "server copy" can
        // only have come from the page.
        EXPECT_EQ(r.value("searchStr").toString() == "server copy", c.replaced) << c.uid;
        EXPECT_EQ(r.value("noteStatus").toInt(), c.replaced ? 0 : c.noteStatus) << c.uid;
    }
}

// The type selects the follow-up: "3" asks for a summary, "5" for a transcription of the file and
// "1" for nothing. A refused recording gets none, although its type would qualify.
TEST_F(OfflineResendTest, AnAcceptedRecordingStartsItsFollowUp) {
    // Shared with OfflineData, so the test can go on reading what was recorded after handing the
    // object over.
    auto followUps = std::make_shared<FollowUps>();
    OfflineData::setFollowUp(followUps);
    recording("sum", "3", 2, kContent);
    ASSERT_TRUE(store()
                    .execute("INSERT INTO TABLE_NOTE_LOCAL_DATA (unique_id, realtime_list, voice_task_model) "
                             "VALUES ('sum', ?, ?)",
                             {R"([{"text":"a"},{"text":"b"}])", R"({"task_id":"t1"})"})
                    .ok());
    recording("broken", "3", 3, kContent);
    // Two kinds of bad data: 'not json' cannot be parsed, and '[1]' is valid JSON but an array
    // where an object is needed. Neither may stop the summary.
    ASSERT_TRUE(store()
                    .execute("INSERT INTO TABLE_NOTE_LOCAL_DATA (unique_id, realtime_list, voice_task_model) "
                             "VALUES ('broken', 'not json', '[1]')")
                    .ok());
    recording("file", "5", 3, kContent);
    store().execute(
        R"(UPDATE TABLE_NOTE_LIST SET attachment = '[{"id":"f1","name":"m.mp3","url":"https://cdn/m.mp3"}]' WHERE unique_id = 'file')");
    store().insert("TABLE_NOTE_FILE", RowMap{{"unique_id", "file"},
                                             {"file_id", "f1"},
                                             {"url", "https://cdn/m.mp3"},
                                             {"action", 1},
                                             {"userId", "u1"},
                                             {"type", "5"}});
    recording("plain", "1", 0, kContent);
    recording("refused", "3", 2, kContent);
    served().scripted.insert("refused", 400001);
    runPass();
    // Three calls are due, two summaries and one transcription. The exact lists are compared
    // below, so a wrong call that fills up the count is still caught.
    ASSERT_TRUE(test::waitUntil([&] { return followUps->summaries.size() + followUps->parsed.size() == 3; }));
    // Sorted because the order in which the notes settle is not part of what is tested.
    followUps->summaries.sort();
    EXPECT_EQ(followUps->summaries, (QStringList{"broken", "sum"}));
    EXPECT_EQ(followUps->parsed, QStringList{"file:f1"}) << "a file recording is transcribed, not summarised";
    EXPECT_EQ(followUps->segmentsOf.value("sum").size(), 2);
    EXPECT_EQ(followUps->taskOf.value("sum"), (QJsonObject{{"task_id", "t1"}}));
    EXPECT_TRUE(followUps->segmentsOf.value("broken").isEmpty()) << "unreadable local data counts as none";
    // An unknown key would also read as no value here; that the call did take place is shown by
    // "broken" in the list of summaries.
    EXPECT_FALSE(followUps->taskOf.value("broken").has_value());
}

// Two users own a file row with the same note and file ids. Settling the note of u1 must also
// match on the user, or it would clear the action of u2.
TEST_F(OfflineResendTest, RowsOfAnotherUserAreNeverSettled) {
    waiting("n1", 1700000001, R"([{"id":"f1","name":"a.png","url":"http://x/a.png","action":1}])");
    for (const char* user : {"u1", "u2"}) {
        store().insert("TABLE_NOTE_FILE", RowMap{{"unique_id", "n1"},
                                                 {"file_id", "f1"},
                                                 {"url", "http://x/a.png"},
                                                 {"action", 1},
                                                 {"userId", user},
                                                 {"type", "2"}});
    }
    runPass();
    ASSERT_EQ(uploadState("n1"), "2");
    // Sorting by userId fixes the positions: u1 comes first and goes from action 1 to 0, u2 comes
    // second and keeps its 1.
    const auto files = store().select("SELECT userId, action FROM TABLE_NOTE_FILE ORDER BY userId");
    ASSERT_EQ(files->size(), 2);
    EXPECT_EQ(files->at(0).value("action").toInt(), 0);
    EXPECT_EQ(files->at(1).value("action").toInt(), 1) << "the other user's row is left alone";
}

// The 423 makes one note use both endpoints, so a single pass checks the host of the add and of
// the edit. The service listens on one port per role, and each request tells the role it came in
// on.
TEST_F(OfflineResendTest, NotesGoToTheApiHostOnly) {
    waiting("n1", 1700000001);
    served().scripted.insert("/v1/block/upload-block:n1", 423);  // and on to the edit endpoint
    runPass();
    ASSERT_TRUE(test::waitUntil([&] { return uploadState("n1") == "2"; }));
    const auto adds = service->requestsTo("/v1/block/upload-block");
    const auto edits = service->requestsTo("/v1/block/update-block");
    ASSERT_EQ(adds.size(), 1u);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(adds.front().role, local::Role::api);
    EXPECT_EQ(edits.front().role, local::Role::api);
}
