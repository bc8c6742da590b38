// Pinning against the local service, the store opened as the program opens it, and the
// Markdown copy's clipboard and toasts.
#include <QClipboard>
#include <QGuiApplication>

#include "db/recycle_bin_queries.h"
#include "notes/notes_fixture.h"
#include "notes/utils/note_clipboard.h"
#include "notes/utils/note_operate_ext.h"
#include "support/recording_toast_notifier.h"

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Pins notes through the same task the program uses and checks both ends: the stored row and the
// edits the local service accepted. The pin helper reads the stored note, runs the task to its end
// and returns the steps its callback heard. Phase 0 comes before the answer, so some tests change
// the row inside that callback to imitate a competing edit. Where a pin gets no verdict, the
// offline upload is run afterwards to see the waiting edit sent. The last test leaves the store
// aside and checks the Markdown copy.
class PinTest : public NotesTest {
protected:
    struct Step {
        QList<ContentBean> notes;
        // Starts at -1, which is none of the phases 0, 1 and 2 that the tests expect.
        int phase = -1;
    };
    /// Pins or unpins the stored note; the steps the callback heard.
    QList<Step> pin(const QString& uid) {
        QList<Step> steps;
        // The result is dereferenced unchecked, so the note must be stored before pin is called.
        // Reading it afresh also gives the task the present pin order, which decides between
        // pinning and unpinning.
        const ContentBean stored = *db::RecycleBinQueries::findNoteById(uid);
        runTask(notes::NoteOperateExt::setTopOrCancel(stored, [&](const QList<ContentBean>& n, int phase) {
            steps.append({n, phase});
        }));
        return steps;
    }
    qint64 topOf(const QString& uid) { return row(uid).value("is_top").toLongLong(); }
    // The block updates among the accepted requests, in the order they were recorded, so index and
    // last() follow the order of sending.
    QList<QJsonObject> sentEdits() {
        QList<QJsonObject> out;
        for (const auto& a : served().accepted) {
            if (a.path == QLatin1String("/v1/block/update-block")) {
                out.append(a.json);
            }
        }
        return out;
    }
};

}  // namespace

// A new pin takes the highest order plus one: with nothing pinned n1 gets 1, then n2 gets 2. Phase
// 0 reports the note as uploading and phase 1 the success, after which the row has no pending
// state.
TEST_F(PinTest, PinsFollowTheHighestOrderAndUnpinningSetsZero) {
    storeNote("n1", 1700000000);
    storeNote("n2", 1700000001);
    const auto first = pin("n1");
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].phase, 0);
    EXPECT_EQ(first[0].notes.first().isUploadSuccess, UploadStatusType::uploading);
    EXPECT_EQ(first[1].phase, 1);
    EXPECT_EQ(topOf("n1"), 1);
    EXPECT_EQ(row("n1").value("isUploadSuccess").toInt(), int(UploadStatusType::syncSuccess));
    EXPECT_EQ(row("n1").value("noteStatus").toInt(), 0);

    pin("n2");
    EXPECT_EQ(topOf("n2"), 2);
    // The same call now finds n1 pinned with order 1 and therefore sets it to 0; n2 is not
    // renumbered.
    pin("n1");
    EXPECT_EQ(topOf("n1"), 0);
    const auto edits = sentEdits();
    ASSERT_EQ(edits.size(), 3);
    EXPECT_EQ(edits[0].value("is_top").toInt(), 1);
    EXPECT_EQ(edits[1].value("is_top").toInt(), 2);
    EXPECT_EQ(edits[2].value("is_top").toInt(), 0);
    EXPECT_EQ(edits[2].value("unique_id").toString(), "n1");
}

TEST_F(PinTest, CodeMinusTwoKeepsItUploadingAndOtherRefusalsFail) {
    storeNote("n1", 1700000000);
    storeNote("n2", 1700000001);
    // The answers are scripted by note id, so one test can cover both kinds of refusal.
    served().scripted.insert("n1", -2);
    served().scripted.insert("n2", 423);
    const auto steps = pin("n1");
    ASSERT_EQ(steps.size(), 2);
    // Phase 2 reports that the pin did not go through. Code -2 still leaves the row uploading and
    // marked as an edit, unlike 423, which marks it failed.
    EXPECT_EQ(steps[1].phase, 2);
    EXPECT_EQ(row("n1").value("isUploadSuccess").toInt(), int(UploadStatusType::uploading));
    EXPECT_EQ(row("n1").value("noteStatus").toInt(), int(BlockActiveType::edit));
    EXPECT_EQ(topOf("n1"), 1) << "the pin stays for the re-send";
    pin("n2");
    EXPECT_EQ(row("n2").value("isUploadSuccess").toInt(), int(UploadStatusType::uploadFail));
}

TEST_F(PinTest, AnEditMadeWhileThePinIsOnItsWayKeepsItsOwnState) {
    storeNote("n1", 1700000000);
    const ContentBean stored = *db::RecycleBinQueries::findNoteById("n1");
    // The task is only created here and runs further down. Phase 0 is heard before the answer,
    // which makes the callback the place to slip in another edit.
    auto pinning = notes::NoteOperateExt::setTopOrCancel(stored, [&](const QList<ContentBean>&, int phase) {
        if (phase == 0) {
            // Another edit of the row, before the answer comes.
            ASSERT_TRUE(store()
                            .execute("UPDATE TABLE_NOTE_LIST SET update_time = update_time + 7, "
                                     "isUploadSuccess = '0' WHERE unique_id = 'n1'")
                            .ok());
        }
    });
    runTask(std::move(pinning));
    // The row's time moved on by 7 seconds, so the answer belongs to an older state. Writing
    // syncSuccess here would hide the newer edit from its own upload.
    EXPECT_EQ(row("n1").value("isUploadSuccess").toInt(), int(UploadStatusType::notUpload));
}

// No answer, a lost connection or a server error is no verdict on the pin: it waits as an edit
// for the re-send, which a pull leaves alone, and the next re-send pass carries it.
TEST_F(PinTest, APinAnsweredWithoutAVerdictWaitsForTheReSendAndReachesTheService) {
    struct Case {
        const char* name;
        local::Behaviour answer;
    };
    local::Behaviour never;
    never.never = true;
    // Limited to one request, so the pin goes unanswered but the later re-send gets a normal
    // reply.
    never.times = 1;
    local::Behaviour unavailable;
    unavailable.status = 503;
    unavailable.envelopeCode = 503;
    unavailable.times = 1;
    int at = 0;
    for (const Case& c : {Case{"no answer", never}, Case{"503", unavailable}}) {
        SCOPED_TRACE(c.name);
        // The counter serves as id, time offset and expected order alike. The first note stays
        // pinned with order 1, so the second one gets 2.
        const QString uid = QStringLiteral("p%1").arg(++at);
        storeNote(uid, 1700000000 + at);
        service->setBehaviour(QStringLiteral("/v1/block/update-block"), c.answer);
        const auto steps = pin(uid);
        ASSERT_EQ(steps.size(), 2);
        EXPECT_EQ(steps[1].phase, 2);
        EXPECT_EQ(row(uid).value("isUploadSuccess").toInt(), int(UploadStatusType::notUpload));
        EXPECT_EQ(row(uid).value("noteStatus").toInt(), int(BlockActiveType::edit));
        // Counted just before the re-send, so the check for one more edit holds whether or not the
        // failed attempt was recorded.
        const qsizetype before = sentEdits().size();
        runTask(db::OfflineData::uploadNewData());
        const auto edits = sentEdits();
        ASSERT_EQ(edits.size(), before + 1);
        EXPECT_EQ(edits.last().value("unique_id").toString(), uid);
        EXPECT_EQ(edits.last().value("is_top").toInt(), at);
        EXPECT_EQ(row(uid).value("noteStatus").toInt(), 0);
        EXPECT_EQ(topOf(uid), at);
    }
}

// Times are whole seconds: an edit saved within the second of the pin has the pin's time, and
// only its text tells it apart. The pin's answer must leave it pending for its own send.
TEST_F(PinTest, AnEditInTheSecondOfThePinKeepsItsTextPendingAndIsSentNext) {
    // Unlike the test with the later time, this update leaves update_time alone and changes just
    // the content, so comparing times alone would take the row for the one that was sent.
    storeNote("n1", 1700000000);
    const ContentBean stored = *db::RecycleBinQueries::findNoteById("n1");
    auto pinning = notes::NoteOperateExt::setTopOrCancel(stored, [&](const QList<ContentBean>&, int phase) {
        if (phase == 0) {
            // In the raw string the "\n" stays a JSON escape, which becomes a line break when the
            // content is parsed.
            ASSERT_TRUE(store()
                            .execute(R"(UPDATE TABLE_NOTE_LIST SET content = '[{"insert":"newer\n"}]', )"
                                     "isUploadSuccess = '0', noteStatus = 2 WHERE unique_id = 'n1'")
                            .ok());
        }
    });
    runTask(std::move(pinning));
    EXPECT_EQ(row("n1").value("isUploadSuccess").toInt(), int(UploadStatusType::notUpload));
    EXPECT_EQ(row("n1").value("noteStatus").toInt(), int(BlockActiveType::edit));
    runTask(db::OfflineData::uploadNewData());
    const auto edits = sentEdits();
    // One edit is the pin with the old text, the other is the waiting text sent by the offline
    // upload.
    ASSERT_EQ(edits.size(), 2);
    EXPECT_EQ(edits.last().value("content").toArray().first().toObject().value("insert").toString(),
              "newer\n");
}

TEST(MarkdownCopy, ContentGoesToTheClipboardAndAnEmptyNoteSaysSo) {
    RecordingToastNotifier toasts;
    ContentBean note;
    ContentItem heading;
    heading.insert = QStringLiteral("标题");
    ContentItem line;
    line.insert = QStringLiteral("\n");
    // The heading level sits on the line break and applies to the text before it, so both items
    // together give "# 标题". The closing break is not copied.
    line.attributes.header = 1;
    note.content = ContentList{heading, line};
    notes::NoteClipboard::copyMarkDownOperation(note);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("# 标题"));
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().contains(QStringLiteral("复制成功")));
    notes::NoteClipboard::copyMarkDownOperation(ContentBean{});
    EXPECT_TRUE(toasts.calls.back().contains(QStringLiteral("没有内容可以复制")));
}
