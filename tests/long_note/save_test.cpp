// Saving in the main window: a long-note window's "saveNoteEvent" turns its stored draft into a
// note (row first, draft deleted only after it), posted to the local service; updates send the
// changes of tags and media.
#include "long_note_fixture.h"

#include "db/note_list_action_helper.h"
#include "db/offline/offline_data.h"
#include "foundation/clock.h"
#include "foundation/crypto_util.h"
#include "local_service/local_service.h"
#include "notes/element_event.h"

using namespace vorlen;
using namespace vorlen::test;
using long_note::LongNoteSaver;
namespace method = long_note::method;

namespace {

// Each test drives a save through the window's calls and checks it in three places: the note rows,
// the draft rows, and the posts the local service accepted. An ASSERT that fails inside a helper
// returns only from that helper, so the test itself goes on to its next line.
class SaveTest : public LongNoteTest {
protected:
    /// The window's last draft under `key`, then its send.
    void writeAndSend(qint64 id, const QString& key, const QJsonArray& content, bool isSafetyBox = false,
                      const QJsonArray& medias = {}) {
        // The new UUID gives every draft call its own request id. The manager drops a repeated id,
        // so a fixed one would lose the second draft a test writes to the same window.
        auto d = draftOf(key, content, Clock::instance().nowMs());
        d.medias = medias;
        ASSERT_TRUE(call(id, method::kInsertDraft, draftCall(QUuid::createUuid().toString(), d)));
        // The save call carries no text, tags or media, and its draft id is null. Whatever ends up
        // in the note must therefore come from the draft stored just before, which is why the
        // insert has to come first.
        ASSERT_TRUE(
            call(id, method::kSaveNote,
                 QJsonObject{
                     {"draftId", QJsonValue()}, {"isSafetyBox", isSafetyBox}, {"createTime", QJsonValue()}}));
    }
    QString onlyNote() {
        const auto rows = db::DBManager::instance().select("SELECT unique_id FROM TABLE_NOTE_LIST");
        // Two rows give the same empty string as none, so a save that wrongly stored a second note
        // shows up here as an empty id and not as the first note found.
        return rows && rows->size() == 1 ? rows->first().value("unique_id").toString() : QString();
    }
    static ContentBean storedNote(const QString& uid) {
        const auto item = db::NoteListActionHelper::instance().findNoteByUniqueId(uid, false);
        const std::optional<ContentBean> note = item ? db::NoteListActionHelper::toNote(*item) : std::nullopt;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. When the lookup fails, the caller goes on with an empty note.
        EXPECT_TRUE(note);
        return note.value_or(ContentBean{});
    }
};

TEST_F(SaveTest, ANewLongNoteIsStoredPostedAsType9AndItsDraftGoesAfterTheRow) {
    const qint64 id = open();
    // The closing steps of the window: its final draft, sent after the save asked to close it.
    windows->onClose = [this](WindowHubClient& client) {
        // This is sent without waiting for an answer and under a request id of its own, so it
        // cannot be dropped as a repeat. It carries the same draft key as the save, "u7", so if it
        // were stored it would bring back the row the save had deleted.
        client.send(0, method::kUpdateDraft,
                    long_note::jsonText(draftCall("closing", draftOf("u7", text("late")))));
    };
    // The repeated #trip feeds two checks below: one entry in the posted block_tags, and one row
    // in the tag table.
    writeAndSend(id, "u7", text("long words #trip and #trip again"));
    ASSERT_TRUE(waitPosted(1));
    const auto& posted = served().accepted.first();
    EXPECT_EQ(posted.path, "/v1/block/upload-block");
    EXPECT_EQ(posted.json.value("type").toInt(), 9);
    EXPECT_EQ(posted.json.value("status").toInt(), 1);
    EXPECT_FALSE(posted.json.contains("folder_id")) << "no folder above 0";
    EXPECT_EQ(posted.json.value("block_tags").toArray().size(), 1) << "a tag written twice is sent once";
    const QString uid = onlyNote();
    ASSERT_FALSE(uid.isEmpty());
    EXPECT_EQ(posted.json.value("unique_id").toString(), uid);
    EXPECT_EQ(noteRow(uid).value("type").toInt(), 9);
    // An accepted post does not mean the row has been updated yet, so the stored state is polled
    // and not read once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return noteRow(uid).value("isUploadSuccess").toInt() == 2; }, 3000));
    // The wait has to come before the draft count. The closing draft is sent while the window
    // closes, and counting earlier could pass before it had been sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isOpen(); }, 5000)) << "the save closed the window";
    EXPECT_EQ(draftRows("u7"), 0)
        << "the draft went with the stored note, and the closing one was not stored";
    EXPECT_EQ(countRows("SELECT id FROM TABLE_BLOCK_TAG WHERE unique_id = ? AND name = 'trip'", {uid}), 1);
}

TEST_F(SaveTest, AnEmptyOrMissingDraftSavesNothing) {
    const qint64 id = open();
    // An insert of nothing but spaces and line breaks counts as an empty draft, although the delta
    // itself has one entry.
    writeAndSend(id, "u7", QJsonArray{QJsonObject{{"insert", "  \n \n"}}});
    EXPECT_EQ(draftRows("u7"), 0) << "an empty draft is deleted";
    const qint64 again = open();
    // This time no draft is written first, so the save finds nothing under the window's key. It
    // must end without a note, just like the blank draft above.
    ASSERT_TRUE(call(again, method::kSaveNote, QJsonObject{{"isSafetyBox", false}}));
    ASSERT_TRUE(test::settleWithService(*service)) << "any post of the save has had its answer";
    EXPECT_EQ(countRows("SELECT id FROM TABLE_NOTE_LIST"), 0);
    EXPECT_TRUE(served().accepted.isEmpty());
}

TEST_F(SaveTest, TheFavouritesFilterMarksTheNoteCollected) {
    // The filter is set on the list page before the window opens. Neither the draft nor the save
    // call mentions favourites, so the mark on the post can only come from the page's state.
    page->itemCallBack(notes::ElementEvent::needBtn);
    const qint64 id = open();
    writeAndSend(id, "u7", text("a favourite"));
    ASSERT_TRUE(waitPosted(1));
    EXPECT_EQ(served().accepted.first().json.value("is_collect").toInt(), 1);
}

// The code of the refusal decides the state of the row: -1 leaves it as not uploaded, which the
// offline re-send picks up, while 10001 marks it as failed. Both rounds use one fixture, so each
// clears the note table and the accepted posts before it starts.
TEST_F(SaveTest, RefusalsLeaveTheNoteForTheResendOrMarkItFailed) {
    struct Case {
        int code;
        UploadStatusType state;
    };
    for (const Case c : {Case{-1, UploadStatusType::notUpload}, Case{10001, UploadStatusType::uploadFail}}) {
        SCOPED_TRACE(c.code);
        (void)db::DBManager::instance().execute("DELETE FROM TABLE_NOTE_LIST");
        // Posts left from the first round would satisfy a later waitPosted(1) at once.
        served().accepted.clear();
        local::Behaviour refuse;
        refuse.envelopeCode = c.code;
        // One refusal only: in the -1 round the re-send goes to the same path and has to get
        // through.
        refuse.times = 1;
        service->setBehaviour("/v1/block/upload-block", refuse);
        // The spy must exist before the save is sent, or a quick answer could emit the signal
        // unseen.
        QSignalSpy sent(saver.get(), &LongNoteSaver::sent);
        writeAndSend(open(), "u7", text("refused words"));
        // The signal also comes for a refused post, so it marks the end of the attempt in both
        // rounds.
        ASSERT_TRUE(sent.wait(5000));
        const QString uid = onlyNote();
        EXPECT_EQ(noteRow(uid).value("isUploadSuccess").toInt(), int(c.state));
        if (c.code == -1) {
            runTask(db::OfflineData::uploadNewData());
            ASSERT_TRUE(waitPosted(1)) << "the offline re-send posts it";
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return noteRow(uid).value("isUploadSuccess").toInt() == 2; }, 3000));
        }
        // Only one long-note window can be open at a time, so the next round's open() needs this
        // one gone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isOpen(); }, 5000));
    }
}

// The first half saves without a key and must leave the draft as the only copy of the text. The
// second half saves with a key and checks that the post holds the text only in encrypted form.
TEST_F(SaveTest, ASafetyBoxNoteNeedsTheKeyAndCarriesOnlySecrets) {
    qint64 id = open({std::nullopt, std::nullopt, true, std::nullopt});
    // The key is there while the draft is written and is taken away before the save, so the
    // failure checked below belongs to the save and not to the draft call.
    vaultKey = CryptoUtil::randomBytes(32);
    auto d = draftOf("u7safetyBox", text("vault words #secret"));
    ASSERT_TRUE(call(id, method::kInsertDraft, draftCall("v1", d)));
    vaultKey.reset();
    ASSERT_TRUE(call(id, method::kSaveNote, QJsonObject{{"isSafetyBox", true}}));
    EXPECT_TRUE(toastSaid(LongNoteSaver::kVaultFailed));
    EXPECT_EQ(countRows("SELECT id FROM TABLE_NOTE_LIST"), 0) << "nothing stored";
    EXPECT_EQ(draftRows("u7safetyBox"), 1) << "the draft is kept";
    // The window closes even though nothing was saved, which is why the kept draft matters.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isOpen(); }, 5000));

    vaultKey = CryptoUtil::randomBytes(32);
    // Removes the draft kept by the first half, so the zero rows expected at the end speak for the
    // second save alone.
    ASSERT_TRUE(drafts->deleteByNoteId("u7safetyBox").ok());
    id = open({std::nullopt, std::nullopt, true, std::nullopt});
    writeAndSend(id, "u7safetyBox", text("vault words #secret"), true);
    ASSERT_TRUE(waitPosted(1));
    const QJsonObject body = served().accepted.first().json;
    EXPECT_EQ(served().accepted.first().path, "/v1/vault/upload_vault_block");
    // isNull() is false for a key that is not there, so this asks for an attachment key with an
    // explicit null. The three keys checked after it must be absent altogether.
    EXPECT_TRUE(body.value("attachment").isNull());
    EXPECT_FALSE(body.contains("content"));
    EXPECT_FALSE(body.contains("block_tags"));
    EXPECT_FALSE(body.contains("secret_attachment")) << "no media, no secret attachment";
    // The nonce travels in the post beside the encrypted text, while the key stays with the
    // fixture. Decrypting with both shows that the post can be read again by whoever holds the
    // key.
    const auto content = CryptoUtil::aesDecrypt(body.value("secret_content").toString(), *vaultKey,
                                                body.value("nonce").toString());
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->contains("vault words"));
    EXPECT_EQ(draftRows("u7safetyBox"), 0);
}

// The update is worked out as a difference between the stored note and the draft. Tags #a #b
// become #b #c, and the media fx, fy become fx alone.
TEST_F(SaveTest, AnUpdateSendsTheTagAndMediaChanges) {
    Media x;
    x.id = "fx";
    x.path = "u7/image/fx.png";
    x.action = 1;
    Media y = x;
    y.id = "fy";
    y.path = "u7/image/fy.png";
    // The starting note is made through the saver directly, without a window, so the only window
    // in this test is the one that edits.
    ASSERT_TRUE(runTask(saver->createNote(text("#a #b start"), {x, y}, false, std::nullopt)));
    const QString uid = onlyNote();
    ASSERT_TRUE(QTest::qWaitFor([&] { return noteRow(uid).value("isUploadSuccess").toInt() == 2; }, 3000));
    // Drops the post that created the note, so that first() below is the update.
    served().accepted.clear();

    // The note is read back from its row, so the window opens with what was stored. Its draft then
    // goes under the note's unique id and not under "u7", the key used for new notes.
    const ContentBean note = storedNote(uid);
    const qint64 id = open({note, std::nullopt, false, std::nullopt});
    QJsonObject kept = x.toJson();
    kept.insert("action", 1);
    writeAndSend(id, uid, text("#b #c changed"), false, QJsonArray{kept});
    ASSERT_TRUE(waitPosted(1));
    const auto& posted = served().accepted.first();
    EXPECT_EQ(posted.path, "/v1/block/update-block");
    QStringList tags;
    for (const QJsonValue& t : posted.json.value("block_tags").toArray()) {
        tags << t["name"].toString() + ":" + QString::number(t["action"].toInt());
    }
    // Action 2 marks the removed tag a and action 1 the added tag c. Tag b is in both texts and is
    // not sent at all.
    EXPECT_EQ(tags, (QStringList{"a:2", "c:1"}));
    QStringList media;
    for (const QJsonValue& m : posted.json.value("attachment").toArray()) {
        media << m["file_id"].toString() + ":" + QString::number(m["action"].toInt());
    }
    // Media differ from tags here: the kept fx is sent too, with action 1, and fy gets action 2
    // because the draft no longer lists it.
    EXPECT_EQ(media, (QStringList{"fx:1", "fy:2"})) << "a removed image is sent as removed";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return noteRow(uid).value("isUploadSuccess").toInt() == int(UploadStatusType::syncSuccess); },
        3000));
    const auto rows = db::DBManager::instance().select(
        "SELECT name, action FROM TABLE_BLOCK_TAG WHERE unique_id = ? ORDER BY name", {uid});
    QStringList stored;
    for (const auto& r : *rows) {
        stored << r.value("name").toString() + ":" + r.value("action").toString();
    }
    // Once the update has synced, the local rows hold only the current tags with action 0: the row
    // of a is gone and c no longer counts as a change. The wait for syncSuccess has to come first,
    // as these rows are compared with their settled values.
    EXPECT_EQ(stored, (QStringList{"b:0", "c:0"}));
    EXPECT_EQ(draftRows(uid), 0);
}

TEST_F(SaveTest, ARefusedUpdateIsLeftEditedForTheResend) {
    ASSERT_TRUE(runTask(saver->createNote(text("before"), {}, false, std::nullopt)));
    const QString uid = onlyNote();
    ASSERT_TRUE(QTest::qWaitFor([&] { return noteRow(uid).value("isUploadSuccess").toInt() == 2; }, 3000));
    local::Behaviour refuse;
    refuse.envelopeCode = -1;
    service->setBehaviour("/v1/block/update-block", refuse);
    QSignalSpy sent(saver.get(), &LongNoteSaver::sent);
    writeAndSend(open({storedNote(uid), std::nullopt, false, std::nullopt}), uid, text("after"));
    ASSERT_TRUE(sent.wait(5000));
    // The row was at 2 before the edit. The refusal puts it back to not uploaded, and the edit
    // status checked next goes with it, so the row does not pass for a note that is up to date.
    EXPECT_EQ(noteRow(uid).value("isUploadSuccess").toInt(), int(UploadStatusType::notUpload));
    EXPECT_EQ(noteRow(uid).value("noteStatus").toInt(), int(BlockActiveType::edit));
    // The new text is in the row although the service refused it, so the edit is not lost with the
    // window.
    EXPECT_TRUE(noteRow(uid).value("content").toString().contains("after"));
    EXPECT_TRUE(toastSaid(LongNoteSaver::kUpdateFailed));
}

}  // namespace
