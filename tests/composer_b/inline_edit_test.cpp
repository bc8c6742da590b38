// The inline edit panel's controller against the store and the local service: drafts, the
// type of the edited note, the edit request per case, failures and the refusals before a write.
#include <QTimer>

#include "composer/composer_fixture.h"
#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/offline/offline_data.h"
#include "db/raw_store_access.h"
#include "editor/rich_document.h"
#include "foundation/crypto_util.h"
#include "foundation/event_names.h"
#include "foundation/ui_cons.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/server_state.h"
#include "notes/composer/inline_edit/edit_content_controller.h"
#include "notes/composer/inline_edit/note_draft_store.h"
#include "notes/content_data_utils.h"
#include "support/fake_clock.h"
#include "support/fault_vfs.h"

using namespace vorlen;
using namespace vorlen::test;
using notes::EditContentController;

namespace {

// Looks for a part of the message in all toasts recorded so far, so a test that repeats a case has
// to clear the calls first.
bool toastSaid(const RecordingToastNotifier& t, const QString& text) {
    return std::any_of(t.calls.cbegin(), t.calls.cend(), [&](const QString& c) { return c.contains(text); });
}

QStringList keysOf(const QJsonObject& o) {
    QStringList k = o.keys();
    k.sort();
    return k;
}

}  // namespace

// Drives the controller without its view. A test makes a posted note, opens an edit on it, changes
// the document and saves, then compares three places: the stored row, the requests the service
// accepted and the draft store.
class InlineEditTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        track(*composer);
    }
    /// A note written by the composer, posted and shown, as the list hands it to the panel.
    ContentBean makeNote(const QString& text, const QStringList& images = {}) {
        // Pictures are added to the composer before the send, so they go out as part of the same
        // note.
        if (!images.isEmpty()) {
            EXPECT_TRUE(runTask(composer->mediaController().addMediaFiles(images)).success);
        }
        // Counts from what is already there, so the wait is for this note's own request even when
        // accepted was not empty.
        const int before = int(served().accepted.size());
        send(*composer, text);
        EXPECT_TRUE(waitPosted(before + 1));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return noteRow(lastCreated()).value("isUploadSuccess").toInt() == 2; }, 3000));
        // Leaves accepted empty for the test, so that its first entry is the request of the edit.
        served().accepted.clear();
        for (const ContentBean& n : page->contentList()) {
            if (n.unique_id == lastCreated()) {
                return n;
            }
        }
        // ASSERT macros need a function returning void, so this records the failure and hands back
        // an empty bean.
        ADD_FAILURE() << "the note is not shown";
        return {};
    }
    // The lambdas read isOnline and vaultKey when the controller asks, so a test can change them
    // later. initData() also restores a stored draft, so a second controller for the same note may
    // open on other text than the bean's.
    std::unique_ptr<EditContentController> makeEdit(const ContentBean& note,
                                                    notes::EditContentOptions o = {}) {
        notes::EditContentDeps deps;
        deps.mainVM = page.get();
        deps.safetyBox = &safetyBox;
        deps.online = [this] { return isOnline; };
        deps.vaultKey = [this] { return vaultKey; };
        auto c = std::make_unique<EditContentController>(deps, std::move(o));
        c->initData(note);
        return c;
    }
    static void setText(EditContentController& c, const QString& text) {
        editor::RichDocument& d = c.document();
        // Replaces everything except the closing newline, which the document keeps: setting
        // "second words" gives the plain text "second words\n".
        d.replace(0, d.length() - 1, QString(text));
    }
    // Returns the result of updateContent(), which tells whether the edit was stored and went out,
    // not what the server said: an edit answered with 403 still gives true. The verdict passed
    // with saveFinished is ignored here; tests read it from the row.
    bool save(EditContentController& c, bool waitAnswer = true) {
        bool finished = false;
        // Connected before the task runs, so an answer that comes before runTask() returns is not
        // missed.
        QObject::connect(&c, &EditContentController::saveFinished, &c, [&](bool) { finished = true; });
        const bool went = runTask(c.updateContent());
        // A refused edit sends nothing, so there is no answer to wait for.
        if (went && waitAnswer) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 8000));
        }
        return went;
    }
};

TEST_F(InlineEditTest, DraftIsWrittenOneSecondAfterTheLastChangeAndRestored) {
    const ContentBean note = makeNote("first words");
    const QString uid = note.unique_id.value_or(QString());
    FakeClock clock;
    // Installed after the note is posted and before the controller exists, so the draft timer runs
    // on the fake time only.
    Clock::setInstance(&clock);
    {
        // The inner scope destroys this controller before the note is opened again, so the text
        // seen then can only come from the draft store.
        auto edit = makeEdit(note);
        EXPECT_FALSE(edit->changed());
        setText(*edit, "second");
        clock.advance(900);
        setText(*edit, "second words");
        // Now 1800 ms after the first change but 900 ms after the second. A timer that did not
        // restart would have written a draft at 1000 ms.
        clock.advance(900);
        EXPECT_FALSE(notes::NoteDraftStore::getByNoteId(uid)) << "the timer restarts with every change";
        // Completes the 1000 ms since the second change, and the draft carries exactly this moment
        // as its time.
        clock.advance(100);
        const auto draft = notes::NoteDraftStore::getByNoteId(uid);
        ASSERT_TRUE(draft);
        EXPECT_TRUE(QJsonDocument(draft->content).toJson().contains("second words"));
        EXPECT_EQ(draft->updatedAt, clock.nowMs());
    }
    auto reopened = makeEdit(note);
    EXPECT_TRUE(reopened->changed()) << "a restored draft can be saved at once";
    EXPECT_EQ(reopened->document().plainText(), "second words\n");
    // The clock is a local of this test, so it must be taken out before it goes out of scope.
    Clock::setInstance(nullptr);
}

TEST_F(InlineEditTest, TypeOfTheEditedNote) {
    // The inputs are the note's type so far, whether its media is a video, how many media items
    // are kept and whether the text is empty; the last field is the type expected.
    struct Case {
        const char* from;
        bool video;
        int kept;
        bool textEmpty;
        const char* to;
    };
    // Image, video and text notes change with their content: a "text" note with one kept picture
    // becomes "textAndImage", and loses the text part again when the words go. Location, voice,
    // audio and file notes keep their type whatever is kept. With neither media nor text the
    // result is "text".
    for (const Case& c :
         {Case{"image", false, 1, false, "textAndImage"}, Case{"textAndImage", false, 2, true, "image"},
          Case{"text", false, 1, false, "textAndImage"}, Case{"textAndImage", false, 0, false, "text"},
          Case{"textAndVideo", true, 1, true, "video"}, Case{"video", true, 1, false, "textAndVideo"},
          Case{"location", false, 3, false, "location"}, Case{"voice", false, 1, false, "voice"},
          Case{"audio", false, 0, false, "audio"}, Case{"file", false, 1, true, "file"},
          Case{"text", false, 0, true, "text"}}) {
        EXPECT_EQ(EditContentController::chooseType(c.from, c.video, c.kept, c.textEmpty), c.to)
            << c.from << " -> " << c.to;
    }
}

TEST_F(InlineEditTest, NeighbouringInsertsWithEqualAttributesAreMerged) {
    const QJsonObject bold{{"bold", true}};
    const QJsonArray in{QJsonObject{{"insert", "a"}},
                        QJsonObject{{"insert", "b"}},
                        QJsonObject{{"insert", "c"}, {"attributes", bold}},
                        QJsonObject{{"insert", "d"}, {"attributes", bold}},
                        QJsonObject{{"insert", QJsonObject{{"image", "x"}}}},
                        QJsonObject{{"insert", "\n"}}};
    // Six operations become four: "a" and "b" join as plain text, and "c" and "d" as bold. The
    // image is an object and cannot be joined, and it also separates the final newline from the
    // text before it.
    const QJsonArray out = EditContentController::mergeOperations(in);
    ASSERT_EQ(out.size(), 4);
    EXPECT_EQ(out[0].toObject().value("insert").toString(), "ab");
    EXPECT_EQ(out[1].toObject().value("insert").toString(), "cd");
    EXPECT_EQ(out[1].toObject().value("attributes").toObject(), bold);
    EXPECT_TRUE(out[2].toObject().value("insert").isObject());
}

TEST_F(InlineEditTest, TextEditIsStoredThenSentWithItsKeysAndSettledWithTheServerTime) {
    const ContentBean note = makeNote("plain text");
    const QString uid = note.unique_id.value_or(QString());
    auto edit = makeEdit(note);
    setText(*edit, "plain text and #newtag");
    // The clock of this device is far behind: the stored time must be the server's.
    FakeClock clock(1'600'000'000'000);
    Clock::setInstance(&clock);
    ASSERT_TRUE(save(*edit));
    Clock::setInstance(nullptr);
    ASSERT_EQ(served().accepted.size(), 1);
    const auto& posted = served().accepted.first();
    EXPECT_EQ(posted.path, "/v1/block/update-block");
    // The whole key set is compared, so an extra key fails as well: an edit without media changes
    // or quotes must carry neither "attachment" nor "quotes".
    EXPECT_EQ(keysOf(posted.json),
              (QStringList{"attr", "block_tags", "content", "create_time", "is_collect", "is_todo",
                           "number_of_words", "parent_id", "status", "type", "unique_id"}));
    // QJsonObject keeps its keys sorted, so writing the parsed body out again gives the same bytes
    // only if the request was compact and its keys were in ascending order.
    EXPECT_EQ(posted.body, QJsonDocument(posted.json).toJson(QJsonDocument::Compact)) << "keys ascending";
    EXPECT_EQ(posted.json.value("type").toInt(), UICons::getBlockTypeInt("text"));
    const QJsonArray tags = posted.json.value("block_tags").toArray();
    ASSERT_EQ(tags.size(), 1);
    EXPECT_EQ(tags.first().toObject().value("name").toString(), "newtag");
    // The tag was not on the note before, so it is sent as an addition.
    EXPECT_EQ(tags.first().toObject().value("action").toInt(), 1);

    const db::RowMap row = noteRow(uid);
    EXPECT_EQ(row.value("isUploadSuccess").toInt(), int(UploadStatusType::syncSuccess));
    EXPECT_GT(row.value("update_time").toLongLong(), 1'700'000'000) << "the Date header's time";
    // Once the server has taken the edit the draft is gone; a leftover would be restored over the
    // note at the next opening.
    EXPECT_FALSE(notes::NoteDraftStore::getByNoteId(uid));
}

TEST_F(InlineEditTest, MediaChangesListAddedAndRemovedItems) {
    const ContentBean note = makeNote("with a picture", {picked("one.png")});
    const QString uid = note.unique_id.value_or(QString());
    auto edit = makeEdit(note);
    ASSERT_EQ(edit->imagesPath().size(), 1);
    // A web address marks the picture as uploaded, which decides how the removal below is handled.
    ASSERT_TRUE(edit->imagesPath().first().url.value_or(QString()).contains("http"));
    // The server has to be told about the removal, so the item stays in the list with action 2
    // instead of vanishing.
    edit->removeMediaAt(0);
    ASSERT_EQ(edit->imagesPath().size(), 1) << "an uploaded item stays, marked for removal";
    EXPECT_EQ(edit->imagesPath().first().action, 2);
    EXPECT_TRUE(edit->copyImg(picked("pasted.png")));
    ASSERT_TRUE(save(*edit));
    ASSERT_EQ(served().accepted.size(), 1);
    const QJsonObject body = served().accepted.first().json;
    EXPECT_TRUE(body.contains("attachment"));
    QList<int> actions;
    for (const QJsonValue& a : body.value("attachment").toArray()) {
        actions.append(a.toObject().value("action").toInt());
        EXPECT_FALSE(a.toObject().value("path").toString().isEmpty());
    }
    // The removed picture keeps its place ahead of the pasted one: 2 for the removal, then 1 for
    // the addition.
    EXPECT_EQ(actions, (QList<int>{2, 1}));
    EXPECT_EQ(body.value("type").toInt(), UICons::getBlockTypeInt("textAndImage"));
    // The request lists changes while the row holds the result: the removed item is left out and
    // the pasted one is stored with action 0, so a later edit does not send it as new again.
    const auto stored = ContentBean::fromJson(db::RawStoreAccess::toJson(noteRow(uid)));
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored.value().attachment.value_or(MediaList{}).size(), 1) << "only the kept picture";
    EXPECT_EQ(stored.value().attachment->first().action, 0);
}

TEST_F(InlineEditTest, ARefusalMarksTheEditFailedWithAToastAndNoVerdictLeavesItPending) {
    struct Case {
        const char* name;
        int scripted;  // 0: the service takes the request and never answers
        UploadStatusType state;
        bool toast;
    };
    // Only a refusal is final: 403 gives uploadFail and a toast. After a 500 or no answer the
    // server may still take the edit, so the row stays notUpload for a later resend and the user
    // is told nothing.
    for (const Case& c : {Case{"refused", 403, UploadStatusType::uploadFail, true},
                          Case{"server error", 500, UploadStatusType::notUpload, false},
                          Case{"no answer", 0, UploadStatusType::notUpload, false}}) {
        SCOPED_TRACE(c.name);
        // The toast of the "refused" case would otherwise still be found in the cases after it.
        toasts.calls.clear();
        const ContentBean note = makeNote(QString("will fail: %1").arg(c.name));
        const QString uid = note.unique_id.value_or(QString());
        if (c.scripted == 0) {
            // Applies to one request only.
            service->setBehaviour("/v1/block/update-block", local::Behaviour{.never = true, .times = 1});
        } else {
            // The key joins path and note id, so only edits of this note get the scripted status.
            served().scripted.insert("/v1/block/update-block:" + uid, c.scripted);
        }
        auto edit = makeEdit(note);
        setText(*edit, "edit under test");
        ASSERT_TRUE(save(*edit));
        EXPECT_EQ(noteRow(uid).value("isUploadSuccess").toInt(), int(c.state));
        // In all three cases the row still counts as an edit, since the server has not confirmed
        // it.
        EXPECT_EQ(noteRow(uid).value("noteStatus").toInt(), int(BlockActiveType::edit));
        EXPECT_EQ(toastSaid(toasts, EditContentController::kUpdateFailed), c.toast);
        EXPECT_TRUE(noteRow(uid).value("content").toString().contains("edit under test"))
            << "the row keeps the user's edit";
        service->clearBehaviours();
    }
}

TEST_F(InlineEditTest, TwoEditsAfterA500AreResentAsTheLastTextAndAPullMeanwhileKeepsIt) {
    const ContentBean note = makeNote("the words before");
    const QString uid = note.unique_id.value_or(QString());
    // Stays in force for both edits until it is removed below, as the state check in the loop
    // shows for each.
    served().scripted.insert("/v1/block/update-block:" + uid, 500);
    for (const char* text : {"first edit", "second edit"}) {
        // The second edit starts from the bean the list shows now, not from the one made before
        // the first edit, as it would when a user opens the panel again.
        ContentBean shown = note;
        for (const ContentBean& n : page->contentList()) {
            if (n.unique_id == uid) {
                shown = n;
            }
        }
        auto edit = makeEdit(shown);
        setText(*edit, text);
        ASSERT_TRUE(save(*edit));
        ASSERT_EQ(noteRow(uid).value("isUploadSuccess").toInt(), int(UploadStatusType::notUpload)) << text;
    }
    // A pull of the server's copy, newer by its time, meets the pending edit.
    vl_block_list::VlBlockList::VlBlockItem pulled;
    pulled.set_unique_id(uid.toStdString());
    pulled.set_content(R"([{"insert":"the words before\n"}])");
    pulled.set_type(1);
    pulled.set_status(1);
    pulled.set_create_time(note.create_time.value_or(0));
    // 100 seconds newer than the local row. By time alone the pulled copy would win, so what keeps
    // "second edit" is that the row is still waiting for its upload.
    pulled.set_update_time(noteRow(uid).value("update_time").toLongLong() + 100);
    ASSERT_TRUE(notes::ContentDataUtils::saveBDNoteList({pulled}, {}));
    EXPECT_TRUE(noteRow(uid).value("content").toString().contains("second edit"));

    served().scripted.remove("/v1/block/update-block:" + uid);
    served().accepted.clear();
    // Resends what is pending. Two edits were stored but one request is expected, since the row
    // holds only the last text.
    runTask(db::OfflineData::uploadNewData());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return noteRow(uid).value("isUploadSuccess").toInt() == int(UploadStatusType::uploadSuccess); },
        8000));
    ASSERT_EQ(served().accepted.size(), 1);
    EXPECT_EQ(served().accepted.first().path, "/v1/block/update-block");
    EXPECT_TRUE(served().accepted.first().body.contains("second edit"));
    // With the resend confirmed the row no longer counts as edited, so a further run has no reason
    // to send it.
    EXPECT_EQ(noteRow(uid).value("noteStatus").toInt(), int(BlockActiveType::unthing));
}

TEST_F(InlineEditTest, AnAnswerAfterANewerEditLeavesTheNewerEditPending) {
    const ContentBean note = makeNote("before the race");
    const QString uid = note.unique_id.value_or(QString());
    // The answer is held back for 800 ms, which leaves time for the timer at 200 ms to change the
    // row while the request is out.
    service->setBehaviour("/v1/block/update-block", local::Behaviour{.delayMs = 800, .times = 1});
    auto edit = makeEdit(note);
    setText(*edit, "the edit that went out");
    // While the answer is on its way another edit (or a push) is stored.
    ContentBean newer;
    // Fires inside the event loop that save() runs while it waits. It writes to the store
    // directly, past the controller, so the controller can learn of the change only from the row.
    QTimer::singleShot(200, [&] {
        const auto stored = ContentBean::fromJson(db::RawStoreAccess::toJson(noteRow(uid)));
        ASSERT_TRUE(stored.ok());
        newer = stored.value();
        newer.content = contentListFromJson(QJsonArray{QJsonObject{{"insert", "the newer edit\n"}}}).value();
        // A different update_time is what sets this row apart from the edit that was sent.
        newer.update_time = newer.update_time.value_or(0) + 7;
        newer.isUploadSuccess = UploadStatusType::notUpload;
        ASSERT_TRUE(db::RawStoreAccess::updateBlockList(db::DbCurrentUser::currentUserId(), {newer}));
    });
    ASSERT_TRUE(save(*edit));
    // An ASSERT in the timer's lambda leaves only the lambda. This check makes sure that the newer
    // edit was really prepared before the row is judged.
    ASSERT_TRUE(newer.update_time.has_value());
    EXPECT_TRUE(noteRow(uid).value("content").toString().contains("the newer edit"));
    // The late answer must touch neither the time nor the two states: settling the row here would
    // mark an edit as uploaded that the server has never seen.
    EXPECT_EQ(noteRow(uid).value("update_time").toLongLong(), newer.update_time.value_or(0));
    EXPECT_EQ(noteRow(uid).value("noteStatus").toInt(), int(BlockActiveType::edit));
    EXPECT_EQ(noteRow(uid).value("isUploadSuccess").toInt(), int(UploadStatusType::notUpload));
}

TEST_F(InlineEditTest, RefusalsBeforeAnyWrite) {
    const ContentBean note = makeNote("kept as it is");
    const QString uid = note.unique_id.value_or(QString());
    const QString rowBefore = noteRow(uid).value("content").toString();

    auto blank = makeEdit(note);
    // Blanks alone count as no text, and the note has no media, so nothing would be left to save.
    setText(*blank, "   ");
    EXPECT_FALSE(save(*blank));
    EXPECT_TRUE(toastSaid(toasts, EditContentController::kEmpty));

    auto gone = makeEdit(note);
    const QString path = picked("vanishing.png");
    ASSERT_TRUE(gone->copyImg(path));
    // The picture is taken in while the file exists and is missing only at the save, which has to
    // stop and name the file.
    QFile::remove(path);
    setText(*gone, "changed");
    EXPECT_FALSE(save(*gone));
    EXPECT_TRUE(toastSaid(toasts, "vanishing.png"));
    EXPECT_TRUE(notes::NoteDraftStore::getByNoteId(uid)) << "the draft stays for a later save";

    EXPECT_EQ(noteRow(uid).value("content").toString(), rowBefore);
    // Waits for the service to come to rest, so that a request sent late would be seen by the
    // check for none.
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(served().accepted.isEmpty());
}

TEST_F(InlineEditTest, ATenthPastedImageIsIgnored) {
    const ContentBean note = makeNote("paste target");
    auto edit = makeEdit(note);
    // Nine pastes, p0 to p8, fill the limit for pasting, so the tenth is turned down and the list
    // stays at nine.
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(edit->copyImg(picked(QString("p%1.png").arg(i))));
    }
    EXPECT_FALSE(edit->copyImg(picked("p9.png")));
    EXPECT_EQ(edit->imagesPath().size(), 9);
    // A result of nullopt means there was no complaint: the picture button has its own, higher
    // limit, so the same list still takes another item.
    EXPECT_EQ(edit->addPictures({picked("q1.png")}), std::nullopt) << "the picture button allows up to 18";
}

TEST_F(InlineEditTest, VaultEditCarriesOnlySecrets) {
    vaultKey = CryptoUtil::randomBytes(32);
    ContentBean note = makeNote("vault body");
    // Set only on the bean, after the note was posted as an ordinary one, so it is the edit alone
    // that goes the vault way.
    note.isVault = 1;
    auto edit = makeEdit(note);
    // In an ordinary note "#nope" would be sent in block_tags. Here that key must be missing,
    // since a tag name would give away part of the text.
    setText(*edit, "sealed edit #nope");
    ASSERT_TRUE(edit->copyImg(picked("vault.png")));
    ASSERT_TRUE(save(*edit));
    ASSERT_EQ(served().accepted.size(), 1);
    const auto& posted = served().accepted.first();
    EXPECT_EQ(posted.path, "/v1/vault/update_vault_block");
    for (const char* key : {"content", "number_of_words", "block_tags"}) {
        EXPECT_FALSE(posted.json.contains(key)) << key;
    }
    // The picture is not lost: the open list stays empty and the item travels inside
    // secret_attachment.
    EXPECT_EQ(posted.json.value("attachment").toArray().size(), 0);
    // Text and attachments are both decrypted with this one nonce, so the request needs to carry
    // it only once.
    const QString nonce = posted.json.value("nonce").toString();
    const auto content =
        CryptoUtil::aesDecrypt(posted.json.value("secret_content").toString(), *vaultKey, nonce);
    const auto files =
        CryptoUtil::aesDecrypt(posted.json.value("secret_attachment").toString(), *vaultKey, nonce);
    ASSERT_TRUE(content && files) << "one nonce for both";
    EXPECT_TRUE(content->contains("sealed edit"));
    EXPECT_FALSE(posted.body.contains("sealed edit"));
    // A draft would keep the vault text readable in the store, so none may remain after the save.
    EXPECT_FALSE(notes::NoteDraftStore::getByNoteId(note.unique_id.value_or(QString())));
}

// The fixture starts without a vault key. The edit has to stop there instead of going out as
// readable text, and the document keeps what was typed.
TEST_F(InlineEditTest, VaultEditWithoutTheKeyIsRefused) {
    ContentBean note = makeNote("vault body");
    note.isVault = 1;
    auto edit = makeEdit(note);
    setText(*edit, "no key");
    EXPECT_FALSE(save(*edit));
    EXPECT_TRUE(toastSaid(toasts, EditContentController::kVaultKeyMissing));
    EXPECT_EQ(edit->document().plainText(), "no key\n") << "the input is kept";
}

TEST_F(InlineEditTest, SavingAnAppendRecordClosesTheDialogAndRefreshesTheParent) {
    const ContentBean parent = makeNote("parent");
    ContentBean record = makeNote("record");
    // The parent is set on the bean here and in the stored row just below, so the controller finds
    // the same parent in both.
    record.parentId = parent.unique_id;
    (void)db::DBActionHelper::updateByFields("TABLE_NOTE_LIST", db::RowMap{{"unique_id", *record.unique_id}},
                                             db::RowMap{{"parent_id", *parent.unique_id}});
    QStringList saved;
    notes::EditContentOptions o;
    o.isAppend = true;
    o.closeOnSave = true;
    o.saveCallback = [&](const ContentBean& n) { saved.append(n.unique_id.value_or(QString())); };
    auto edit = makeEdit(record, o);
    bool closed = false;
    QObject::connect(edit.get(), &EditContentController::closeRequested, edit.get(), [&] { closed = true; });
    int appData = 0;
    // Counts the app-wide refresh event. It must not be raised for an append record, whose save is
    // reported through the callback and the close request.
    eventBus().on(bus::updateAppData.key(), edit.get(), [&](const QVariant&) { ++appData; });
    setText(*edit, "record edited");
    ASSERT_TRUE(save(*edit));
    EXPECT_TRUE(closed);
    ASSERT_FALSE(saved.isEmpty());
    // The callback gets the parent's bean and not the record's, because a record is shown on its
    // parent's card.
    EXPECT_EQ(saved.first(), parent.unique_id.value_or(QString())) << "the parent's card is refreshed";
    EXPECT_EQ(appData, 0);
    EXPECT_EQ(served().accepted.first().json.value("parent_id").toString(),
              parent.unique_id.value_or(QString()));
}

TEST_F(InlineEditTest, RemovingEveryPictureMakesATextNote) {
    const ContentBean note = makeNote("words stay", {picked("gone.png")});
    auto edit = makeEdit(note);
    // The picture was uploaded, so it stays in the list marked for removal. Counting list entries
    // would give "textAndImage"; counting kept ones gives 0 and therefore "text".
    edit->removeMediaAt(0);
    ASSERT_TRUE(save(*edit));
    ASSERT_EQ(served().accepted.size(), 1);
    const QJsonObject body = served().accepted.first().json;
    EXPECT_EQ(body.value("type").toInt(), UICons::getBlockTypeInt("text")) << "only kept media count";
    const QJsonArray attachments = body.value("attachment").toArray();
    // The type has changed to text, yet the removal must still be sent, or the server would keep
    // the picture.
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments.first().toObject().value("action").toInt(), 2);
}

TEST_F(InlineEditTest, QuotesOfTheEditBelongToTheEditedNote) {
    const ContentBean note = makeNote("before the quote");
    const QString uid = note.unique_id.value_or(QString());
    auto edit = makeEdit(note);
    const QJsonObject mention{
        {"styled-embedQuote-mention", QJsonObject{{"unique_id", "q1"}, {"title", "会议"}}}};
    setText(*edit, "see ");
    // "see " has four characters, so position 4 is right behind it and before the closing newline.
    edit->document().replace(4, 0, mention);
    ASSERT_TRUE(save(*edit));
    ASSERT_EQ(served().accepted.size(), 1);
    const QJsonArray quotes = served().accepted.first().json.value("quotes").toArray();
    ASSERT_EQ(quotes.size(), 1);
    EXPECT_EQ(quotes.first().toObject().value("quote_unique_id").toString(), "q1");
    // A quote names two notes: quote_unique_id is the one mentioned and unique_id the one that
    // contains the mention. The stored row is checked for the same pair.
    EXPECT_EQ(quotes.first().toObject().value("unique_id").toString(), uid);
    EXPECT_EQ(
        countRows("SELECT id FROM TABLE_NOTE_QUOTE WHERE unique_id = ? AND quote_unique_id = 'q1'", {uid}),
        1);
}

// Adds a file system that can fail on demand below the real stores. It passes everything through
// until a test arms it.
class InlineEditStoreFaultTest : public InlineEditTest {
protected:
    void SetUp() override {
        // Every store opened from here on goes through the faulting file system.
        FaultVfs::install();
        InlineEditTest::SetUp();
    }
    void TearDown() override {
        // Disarmed first, also after a test that stopped early, so that a pending fault cannot hit
        // the base class's clean-up.
        FaultVfs::disarm();
        InlineEditTest::TearDown();
    }
};

TEST_F(InlineEditStoreFaultTest, AFailedRowWriteKeepsTheDraftAndSendsNothing) {
    const ContentBean note = makeNote("stored once");
    const QString uid = note.unique_id.value_or(QString());
    auto edit = makeEdit(note);
    setText(*edit, "an edit the disk refuses");
    // Writes the draft at once instead of waiting for the timer, and before the fault is armed, so
    // that the fault meets the row write and not the draft.
    edit->saveNoteDraft();
    ASSERT_TRUE(notes::NoteDraftStore::getByNoteId(uid));
    FaultVfs::arm(FaultVfs::Kind::write, 1, SQLITE_IOERR);
    // Called directly and not through save(), as no answer will follow a write that failed.
    runTask(edit->updateContent());
    // Without this the test could pass although the fault was never met.
    ASSERT_TRUE(FaultVfs::fired());
    FaultVfs::disarm();
    EXPECT_TRUE(notes::NoteDraftStore::getByNoteId(uid)) << "the draft is the only copy of the edit";
    EXPECT_TRUE(toastSaid(toasts, EditContentController::kUpdateFailed));
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(served().accepted.isEmpty());
}

TEST_F(InlineEditTest, ASavedEditKeepsTheTimeTheServerAcceptedItWith) {
    const ContentBean note = makeNote("before");
    const QString uid = note.unique_id.value_or(QString());
    // The server's "Date" runs a day behind the time it gives the edit: the edit's own wins, so
    // that an older write of another device pushed later cannot replace it.
    service->state<local::ServerState>().dateSkewMs = -86400000;
    auto edit = makeEdit(note);
    setText(*edit, "after");
    ASSERT_TRUE(save(*edit));
    // The service's own record of accepted changes; its last entry has to be this edit, and its
    // time is the one the row must hold.
    const auto& log = service->state<local::CoherentState>().log;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().uniqueId, uid);
    EXPECT_EQ(noteRow(uid).value("update_time").toLongLong(), log.back().updateTime);
}
