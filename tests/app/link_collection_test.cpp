// Collected links in the composed window against the local service: the card's extraction rows
// cancel and re-extract through the sync socket and the parse task route, and the server's pushed
// parse result completes the note, which is sent back as an edit.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include "app/notes_page_fixture.h"
#include "controls/ui/affirm_dialog_widget.h"
#include "db/note_local_data_writer.h"
#include "db/offline/offline_data.h"
#include "foundation/debounce.h"
#include "foundation/theme.h"
#include "local_service/routes/folder_state.h"
#include "local_service/routes/parse_state.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/folders/ui/folder_select_dialog.h"
#include "notes/ui/card_body_rows.h"
#include "sharing/ui/get_video_and_voice.h"
#include "support/recording_toast_notifier.h"

using namespace vorlen;

namespace {

// Drives collected links from end to end: clicks on cards and in the link dialog go in, and the
// results are read back from the note store, the controller's list, the toasts and the requests
// the local service recorded. Most tests serve notes with a chosen parse status, call startOver,
// set the service's next answer, and only then click or push, because the answer must be in place
// before the request arrives. Results come in asynchronously, so a test first waits for one
// decisive change and then checks the rest. The fixture helpers look a note up by uid on each
// call, since its index can change whenever the list does.
bool toasted(const test::RecordingToastNotifier& toasts, const QString& text) {
    return std::any_of(toasts.calls.begin(), toasts.calls.end(),
                       [&](const QString& c) { return c.contains(text); });
}

}  // namespace

class LinkCollectionTest : public NotesPageWiringTest {
protected:
    /// Signs in over the served notes and starts the window: true once all are listed and the
    /// sync socket is connected.
    bool startOver(const std::vector<PulledItem>& notes) {
        // The notes are put in the store before the sign-in, so the first pull finds them.
        for (const PulledItem& n : notes) {
            served().pullStore.push_back(n);
        }
        signIn();
        start();
        // The list is waited for first, then the socket, each for up to 15 seconds. With no notes
        // the first wait is met by an empty list and the socket is what counts.
        return test::waitUntil([&] { return listed().size() == int(notes.size()); }, 15000) &&
               test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; },
                               15000);
    }
    static PulledItem linkNote(const QString& uid, qint64 time, int parseStatus) {
        PulledItem n = servedNote(uid, "https://www.example.com/a/" + uid, time);
        n.set_share_parse_task_status(parseStatus);
        return n;
    }
    int indexOf(const QString& uid) const {
        const auto& notes = parts().controller->contentList();
        for (int i = 0; i < notes.size(); ++i) {
            if (notes[i].unique_id == uid) {
                return i;
            }
        }
        // A note that is not listed gives -1, which the waits for a new note rely on.
        return -1;
    }
    // Finds the extraction part of the note's card in viewport coordinates. Its height tells the
    // state apart: 110 for a running extraction, 20 for a failed one, and 0 from the empty
    // rectangle when the card has no such part. It scrolls the list as a side effect, so a
    // rectangle from an earlier call may be out of date.
    QRect extractRow(const QString& uid) const {
        notes::ui::NoteListView* list = parts().page->list();
        const int i = indexOf(uid);
        list->scrollToNote(i);
        list->viewport()->repaint();
        const auto layout = list->cardLayout(i);
        for (const auto& p : layout ? layout->parts : decltype(layout->parts){}) {
            if (p.part == notes::ui::MediaPart::extractBox) {
                // Part rectangles are relative to the card: a part at (16, 40) on a card whose
                // corner is at (0, 100) is clicked at (16, 140).
                return p.rect.translated(list->cardRect(i).topLeft());
            }
        }
        return {};
    }
    // Takes viewport coordinates, as extractRow returns them.
    void click(QPoint at) const {
        QTest::mouseClick(parts().page->list()->viewport(), Qt::LeftButton, {}, at);
    }
    /// The stored row's column of the note.
    QVariant stored(const QString& uid, const QString& column) const {
        // A column name cannot be bound as an SQL parameter, so it is formatted into the text
        // while the uid is bound. A missing row gives a null QVariant, which reads as 0 through
        // toInt.
        const auto rows = shell->session().services().noteStore().select(
            QStringLiteral("SELECT %1 FROM TABLE_NOTE_LIST WHERE unique_id = ?").arg(column), {uid});
        return rows && !rows->isEmpty() ? rows->first().value(column) : QVariant();
    }
    // Polls for a visible affirm dialog, which may be a top-level window itself or a child of one,
    // so both are looked at. The last visible one found wins. After 15 seconds without one it
    // returns nullptr, which the caller has to check before using it.
    controls::AffirmDialogWidget* shownAffirm() const {
        controls::AffirmDialogWidget* dialog = nullptr;
        test::waitUntil(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    for (auto* d : w->findChildren<controls::AffirmDialogWidget*>()) {
                        if (d->isVisible()) {
                            dialog = d;
                        }
                    }
                    if (auto* d = qobject_cast<controls::AffirmDialogWidget*>(w); d && d->isVisible()) {
                        dialog = d;
                    }
                }
                return dialog != nullptr;
            },
            15000);
        return dialog;
    }
    // Returns a reference to the service's own state, so settings written through it apply to the
    // tasks that follow.
    local::ParseState& parse() { return service->state<local::ParseState>(); }
};

// The box of a running extraction asks before it cancels; the socket's answer decides: code 200
// clears the parse state, any other keeps the note as it was.
TEST_F(LinkCollectionTest, CancellingARunningExtractionFromTheCardFollowsTheSocketsAnswer) {
    struct Case {
        int code;
        const char* toast;
        qint64 status;
    };
    // Both notes start at status 1. An answer of 200 moves p200 to -1, while 500 must leave p500
    // at 1.
    const Case cases[] = {{200, "取消解析成功", -1}, {500, "取消解析失败", 1}};
    ASSERT_TRUE(startOver({linkNote("p200", 1720000000, 1), linkNote("p500", 1720000100, 1)}));
    test::RecordingToastNotifier toasts;
    for (const Case& c : cases) {
        const QString uid = QStringLiteral("p%1").arg(c.code);
        local::SyncAnswer answer;
        answer.code = c.code;
        // Set before the click, so the answer is ready when the cancel request reaches the
        // service.
        service->state<local::SyncSocketState>().answers.insert(QStringLiteral("cancel_parse"), answer);
        const QRect box = extractRow(uid);
        ASSERT_EQ(box.height(), 110) << uid.toStdString();
        // The point lies 148 to the right of the box's corner and 12 below it, and a click there
        // has to bring up the affirm dialog.
        click(box.topLeft() + QPoint(160 - 12, 12));
        controls::AffirmDialogWidget* dialog = shownAffirm();
        ASSERT_NE(dialog, nullptr) << uid.toStdString();
        dialog->confirmButton()->click();
        // The toast marks that the answer has been handled; the store and the card are read only
        // after it. Neither text contains the other, so the first case's toast cannot satisfy the
        // second.
        ASSERT_TRUE(test::waitUntil([&] { return toasted(toasts, QString::fromUtf8(c.toast)); }, 15000))
            << uid.toStdString();
        const auto frames = service->state<local::SyncSocketState>().framesOf(QStringLiteral("cancel_parse"));
        ASSERT_FALSE(frames.isEmpty());
        // The frame carries its request as a JSON string inside JSON, hence the second parse. The
        // whole object is compared, so an extra field would fail the test too.
        const QJsonObject sent =
            QJsonDocument::fromJson(frames.last().value("request").toString().toUtf8()).object();
        EXPECT_EQ(sent, (QJsonObject{{"unique_id", uid}}));
        EXPECT_EQ(stored(uid, "share_parse_task_status").toLongLong(), c.status) << uid.toStdString();
        // The fallback -9 is none of the expected values, so a note without a status cannot pass
        // for -1 or 1.
        EXPECT_EQ(parts().controller->contentList().at(indexOf(uid)).share_parse_task_status.value_or(-9),
                  c.status)
            << "the card shows it";
    }
}

// A failed extraction's row starts the task again at once: the server takes it and the card shows
// the extraction under way.
TEST_F(LinkCollectionTest, ReExtractingAFailedLinkSubmitsItsTaskAndShowsItRunning) {
    ASSERT_TRUE(startOver({linkNote("failed", 1720000000, 3)}));
    ASSERT_TRUE(settled());  // no catch-up still on its way to list the old state again
    const QRect row = extractRow(QStringLiteral("failed"));
    ASSERT_EQ(row.height(), 20);
    const QFontMetrics fm(Theme::current().font(12));
    // The target sits behind the failure text, so its x is the text's width in the 12 font plus
    // 20. The y of 10 is the middle of the 20 high row. A change of font or wording in the card
    // has to be followed here.
    click(row.topLeft() + QPoint(fm.horizontalAdvance("内容提取失败") + 10 + 10, 10));
    // Status 1 in the store shows that the task was accepted, so the recorded task can be read
    // right after.
    ASSERT_TRUE(
        test::waitUntil([&] { return stored("failed", "share_parse_task_status").toInt() == 1; }, 15000));
    ASSERT_EQ(parse().tasks.size(), 1);
    EXPECT_EQ(parse().tasks.first().path, "/v1/parser/parse_task");
    const QJsonObject task = parse().tasks.first().body;
    EXPECT_EQ(task.value("unique_id").toString(), "failed");
    EXPECT_FALSE(task.contains("create_time")) << "a re-run keeps the note's time";
    EXPECT_TRUE(test::waitUntil([&] { return extractRow(QStringLiteral("failed")).height() == 110; }, 15000))
        << "the box of a running extraction";
}

// The server may stop a task it took: its "sync_stop_parse" push ends the extraction on the card
// and in the store, and touches no other note.
TEST_F(LinkCollectionTest, TheServersStopOfATaskEndsTheExtractionOnTheCard) {
    ASSERT_TRUE(startOver({linkNote("failed", 1720000000, 3), linkNote("other", 1720000100, 3)}));
    ASSERT_TRUE(settled());
    // Both settings have to be in place before the click, since they decide how the service
    // follows up on the task it is about to take.
    parse().stopInstead = true;
    parse().resultDelayMs = 200;
    const QRect row = extractRow(QStringLiteral("failed"));
    ASSERT_EQ(row.height(), 20);
    const QFontMetrics fm(Theme::current().font(12));
    click(row.topLeft() + QPoint(fm.horizontalAdvance("内容提取失败") + 10 + 10, 10));
    ASSERT_TRUE(test::waitUntil([&] { return parse().tasks.size() == 1; }, 15000));
    // The status goes from 3 to -1, the same value a confirmed cancel leaves.
    ASSERT_TRUE(
        test::waitUntil([&] { return stored("failed", "share_parse_task_status").toInt() == -1; }, 15000));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return parts()
                       .controller->contentList()
                       .at(indexOf("failed"))
                       .share_parse_task_status.value_or(-9) == -1;
        },
        15000))
        << "the card shows it";
    EXPECT_TRUE(test::waitUntil([&] { return extractRow(QStringLiteral("failed")).height() == 0; }, 15000))
        << "no extraction row is left";
    // The second note began at the same status 3, so a stop applied to more than the named uid
    // would show here.
    EXPECT_EQ(stored("other", "share_parse_task_status").toInt(), 3);
    EXPECT_EQ(extractRow(QStringLiteral("other")).height(), 20);
}

// The pushed result completes the note, stores it and sends it back with the note's own flags.
TEST_F(LinkCollectionTest, APushedParseResultCompletesTheNoteAndSendsItWithItsOwnFlags) {
    struct Case {
        const char* uid;
        const char* push;  // the push content without "unique_id"
        qint64 parseTag;   // -1: no local row
        qint64 status;
        const char* text;  // the stored content's text, "" for none
        QStringList sentTags;
    };
    // The cases differ in what the push carries and what the device knows. In "plain" both
    // hashtags are cut out, which leaves the two spaces around them, and no tags are sent. In
    // "tagged" the text stays whole and the repeated tag is sent once. In "empty" there is no
    // content, so the note keeps its link and ends at 3. The type comes as a number or as a
    // string, and both have to work.
    const Case cases[] = {
        {"plain", R"({"type":1,"content":[{"insert":"正文 #读书 #读书\n"}]})", -1, 2, "正文  \n", {}},
        {"tagged",
         R"({"type":"1","content":[{"insert":"正文 #读书 #读书 #电影\n"}]})",
         1,
         2,
         "正文 #读书 #读书 #电影\n",
         {"读书", "电影"}},
        {"empty", R"({"type":1,"resources":"null"})", -1, 3, "https://www.example.com/a/empty\n", {}},
        {"fresh", R"({"type":1,"content":[{"insert":"新笔记\n"}]})", -1, 2, "新笔记\n", {}},
    };
    // The push says nothing about favourites, so the 1 expected in the edit can only come from the
    // note itself.
    PulledItem favourite = linkNote("plain", 1720000000, 1);
    favourite.set_is_collect(1);
    // "fresh" is left out on purpose: its push has to create the note.
    ASSERT_TRUE(startOver({favourite, linkNote("tagged", 1720000100, 1), linkNote("empty", 1720000200, 1)}));
    // Only "tagged" gets a local row with parseTag 1; this is what keeps its hashtags in the text
    // and sends them as tags.
    db::NoteLocalDataWriter::Fields tagged;
    tagged.parseTag = 1;
    ASSERT_TRUE(db::NoteLocalDataWriter::upsert(QStringLiteral("tagged"), tagged).ok());
    for (const Case& c : cases) {
        const QString uid = QString::fromLatin1(c.uid);
        QJsonObject content = QJsonDocument::fromJson(QByteArray(c.push)).object();
        content.insert("unique_id", uid);
        service->state<local::SyncSocketState>().push(
            QStringLiteral("sync_parse"),
            QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
        // Value 5 is reached only after the edit was answered, so the stored row and the accepted
        // requests are final when they are read below.
        ASSERT_TRUE(test::waitUntil([&] { return stored(uid, "isUploadSuccess").toInt() == 5; }, 15000))
            << c.uid << ": synced after the edit";
        EXPECT_EQ(stored(uid, "share_parse_task_status").toLongLong(), c.status) << c.uid;
        const QJsonArray ops = QJsonDocument::fromJson(stored(uid, "content").toString().toUtf8()).array();
        QString text;
        // The inserts of all ops are joined, so the comparison does not depend on how the text is
        // split into ops.
        for (const QJsonValue& op : ops) {
            text += op.toObject().value("insert").toString();
        }
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.uid;
        QJsonObject edit;
        // The loop runs to the end and keeps the last accepted edit of this note.
        for (const auto& a : served().accepted) {
            if (a.path == "/v1/block/update-block" && a.json.value("unique_id").toString() == uid) {
                edit = a.json;
            }
        }
        ASSERT_FALSE(edit.isEmpty()) << c.uid;
        EXPECT_EQ(edit.value("is_collect").toInt(), uid == "plain" ? 1 : 0) << c.uid;
        EXPECT_EQ(edit.value("status").toInt(), 1);
        QStringList sent;
        for (const QJsonValue& t : edit.value("block_tags").toArray()) {
            sent << t.toObject().value("name").toString();
            // Tags go out with action 1, while the stored links are back at 0 once the edit has
            // succeeded.
            EXPECT_EQ(t.toObject().value("action").toInt(), 1);
        }
        EXPECT_EQ(sent, c.sentTags) << c.uid;
    }
    EXPECT_TRUE(test::waitUntil([&] { return indexOf(QStringLiteral("fresh")) >= 0; }, 15000))
        << "a note this device lacked is created and listed";
    const auto links = shell->session().services().noteStore().select(
        QStringLiteral("SELECT name, action FROM TABLE_BLOCK_TAG WHERE unique_id = ? ORDER BY name"),
        {"tagged"});
    ASSERT_TRUE(links.has_value());
    // Three hashtags in the pushed text give two links, because the repeated one is stored once.
    ASSERT_EQ(links->size(), 2);
    EXPECT_EQ(links->at(0).value("action").toInt(), 0) << "sent after the edit's success";
}

// A refused edit keeps the parsed note here, marked failed to upload.
TEST_F(LinkCollectionTest, ARefusedEditAfterAParseResultSaysSoAndKeepsTheNoteLocal) {
    ASSERT_TRUE(startOver({linkNote("n1", 1720000000, 1)}));
    test::RecordingToastNotifier toasts;
    // The script is keyed by path and uid, so only the edit of n1 is refused.
    served().scripted.insert(QStringLiteral("/v1/block/update-block:n1"), 423);
    service->state<local::SyncSocketState>().push(
        QStringLiteral("sync_parse"),
        QStringLiteral(R"({"unique_id":"n1","type":1,"content":[{"insert":"正文\n"}]})"));
    ASSERT_TRUE(test::waitUntil([&] { return stored("n1", "isUploadSuccess").toInt() == 3; }, 15000));
    EXPECT_TRUE(toasted(toasts, QStringLiteral("更新失败")));
    // Status 2 shows that the refusal concerns the upload alone: the parse result itself is kept.
    EXPECT_EQ(stored("n1", "share_parse_task_status").toInt(), 2);
}

// The edit sent after a parse result is answered without a verdict (a server error, no answer):
// it waits for the re-sender, which a pull leaves alone, with no failure shown; the
// next re-send pass takes it to the service.
TEST_F(LinkCollectionTest, AParseResultsEditAnsweredWithoutAVerdictWaitsForTheReSend) {
    struct Case {
        const char* uid;
        local::Behaviour answer;
    };
    local::Behaviour unavailable;
    unavailable.status = 503;
    unavailable.envelopeCode = 503;
    // One use only, so a later request for the same path gets the service's normal answer.
    unavailable.times = 1;
    local::Behaviour noAnswer;  // the client's own code for a call that got no answer
    noAnswer.envelopeCode = -100;
    noAnswer.times = 1;
    ASSERT_TRUE(startOver({linkNote("s1", 1720000000, 1), linkNote("s2", 1720000100, 1)}));
    test::RecordingToastNotifier toasts;
    const QString path = QStringLiteral("/v1/block/update-block");
    for (const Case& c : {Case{"s1", unavailable}, Case{"s2", noAnswer}}) {
        const QString uid = QString::fromLatin1(c.uid);
        SCOPED_TRACE(c.uid);
        // Counted before the push, because the second case already finds the first case's requests
        // in the record.
        const size_t before = service->requestsTo(path).size();
        service->setBehaviour(path, c.answer);
        service->state<local::SyncSocketState>().push(
            QStringLiteral("sync_parse"),
            QStringLiteral(R"({"unique_id":"%1","type":1,"content":[{"insert":"解析正文\n"}]})").arg(uid));
        // Answered once the request went out and its send no longer holds the note.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return stored(uid, "isUploadSuccess").toInt() == 3 ||
                       (service->requestsTo(path).size() > before &&
                        !db::OfflineData::inFlight().contains(uid) &&
                        stored(uid, "noteStatus").toInt() == int(BlockActiveType::edit));
            },
            15000));
        EXPECT_EQ(stored(uid, "isUploadSuccess").toInt(), int(UploadStatusType::notUpload)) << "not failed";
        EXPECT_EQ(stored(uid, "share_parse_task_status").toInt(), 2);
        EXPECT_FALSE(toasted(toasts, QStringLiteral("更新失败")));
        // The scripted answer is removed before the re-send, which must reach the normal route to
        // be accepted.
        service->clearBehaviours();
        test::runTask(db::OfflineData::uploadNewData());
        // The pending edit is cleared to 0 once the re-send has gone through.
        ASSERT_TRUE(test::waitUntil([&] { return stored(uid, "noteStatus").toInt() == 0; }, 15000));
        QJsonObject resent;
        for (const auto& a : served().accepted) {
            if (a.path == path && a.json.value("unique_id").toString() == uid) {
                resent = a.json;
            }
        }
        // The re-sent edit must carry the parsed text, not the link the note held before.
        EXPECT_TRUE(QJsonDocument(resent.value("content").toArray()).toJson().contains("解析正文"))
            << QJsonDocument(resent).toJson().toStdString();
    }
}

// An edit or push stored while the parse result's edit is on its way stays, pending: the answer
// writes only the state, and only over the row it was sent from.
TEST_F(LinkCollectionTest, AnEditWhileAParseResultsEditIsOnItsWayIsKept) {
    ASSERT_TRUE(startOver({linkNote("k1", 1720000000, 1)}));
    const QString path = QStringLiteral("/v1/block/update-block");
    local::Behaviour late;
    // The delay of 1.5 seconds leaves time to change the row between the request and its answer.
    late.delayMs = 1500;
    late.times = 1;
    service->setBehaviour(path, late);
    service->state<local::SyncSocketState>().push(
        QStringLiteral("sync_parse"),
        QStringLiteral(R"({"unique_id":"k1","type":1,"content":[{"insert":"解析正文\n"}]})"));
    // The request must be out before the row is changed; otherwise the edit might be sent with the
    // new text already in it.
    ASSERT_TRUE(test::waitUntil([&] { return !service->requestsTo(path).empty(); }, 15000));
    // Stands in for a user's edit: it writes new content, moves update_time on by 5 and marks the
    // row as a pending edit. The moved time and content make the row differ from the one the
    // request was built from.
    ASSERT_TRUE(shell->session()
                    .services()
                    .noteStore()
                    .execute(R"(UPDATE TABLE_NOTE_LIST SET content = '[{"insert":"更新的正文\n"}]', )"
                             "update_time = update_time + 5, isUploadSuccess = '0', noteStatus = 2 "
                             "WHERE unique_id = 'k1'")
                    .ok());
    // Answered once the send no longer holds the note (or once the row says synced).
    bool held = db::OfflineData::inFlight().contains("k1");
    // The note counts as released only after it was seen held; without that flag, a look taken
    // before the send holds the note would end the wait too early. Value 5 ends it as well, and
    // the checks below then report that the answer overwrote the edit.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            held = held || db::OfflineData::inFlight().contains("k1");
            return stored("k1", "isUploadSuccess").toInt() == 5 ||
                   (held && !db::OfflineData::inFlight().contains("k1"));
        },
        15000));
    EXPECT_TRUE(stored("k1", "content").toString().contains("更新的正文"));
    EXPECT_EQ(stored("k1", "isUploadSuccess").toInt(), int(UploadStatusType::notUpload));
    EXPECT_EQ(stored("k1", "noteStatus").toInt(), int(BlockActiveType::edit));
}

// The composer's link button: the dialog takes a supported link from the clipboard once per text,
// and each answer of the server ends as the user should see it; only an accepted task stores the
// note, shows it and closes the dialog.
TEST_F(LinkCollectionTest, TheComposersLinkButtonStoresTheNoteOnlyWhenTheServerTakesTheTask) {
    PulledItem running = linkNote("running", 1720000000, 1);
    // Gives the running note exactly the link that the "sameLink" case types later.
    running.set_content(R"([{"insert":"https://www.example.com/same"}])");
    ASSERT_TRUE(startOver({running}));
    test::RecordingToastNotifier toasts;
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(bar, nullptr);
    auto* button = bar->findChild<QToolButton*>("linkButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), "收藏网络链接到笔记");
    // Clicks the link button and returns the dialog once it is visible, or nullptr after 15
    // seconds.
    const auto openDialog = [&]() -> sharing::GetVideoAndVoice* {
        QTest::mouseClick(button, Qt::LeftButton);
        sharing::GetVideoAndVoice* dialog = nullptr;
        test::waitUntil(
            [&] {
                dialog = shell->homeWindow()->findChild<sharing::GetVideoAndVoice*>();
                return dialog && dialog->isVisible();
            },
            15000);
        return dialog;
    };
    // Counts the notes apart from the served one. A failed query gives -1, so it cannot pass for
    // nothing stored.
    const auto noteRows = [&] {
        const auto rows = shell->session().services().noteStore().select(
            QStringLiteral("SELECT unique_id FROM TABLE_NOTE_LIST WHERE unique_id != 'running'"), {});
        return rows ? int(rows->size()) : -1;
    };

    // The link is surrounded by other words, and the whole text is expected in the input, not just
    // the link.
    const QString shared = QStringLiteral("快来看 https://www.xiaohongshu.com/explore/abc 好文");
    QGuiApplication::clipboard()->setText(shared);
    // The clipboard keeps the same text for both openings: the first fills the input, the second
    // must leave it empty. The cases below build on that, since they type a link and then compare
    // the complete input.
    for (const bool first : {true, false}) {
        sharing::GetVideoAndVoice* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->input()->toPlainText(), first ? shared : QString())
            << "once per text in the process";
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("linkDialogClose"), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return !dialog || !dialog->isVisible(); }, 15000));
    }

    enum class Service { offline, accepted, refused, refusedSilently, serverError, unreadable };
    struct Case {
        const char* name;
        Service service;
        const char* link;
        const char* toast;  // "" for none
    };
    // "accepted" has to come last, because each case before it expects no stored note. "sameLink"
    // runs against a service that would take the task, so only the client's own check can stop it.
    // The two refusals share code 4001 and differ in the server's message, which is shown when
    // there is one; without it a general text appears.
    const Case cases[] = {
        {"offline", Service::offline, "https://www.example.com/a", "网络异常，请稍后重试"},
        {"sameLink", Service::accepted, "https://www.example.com/same", "相同内容正在提取请稍等"},
        {"serverError", Service::serverError, "https://www.example.com/b", "服务异常，请稍后重试"},
        {"refused", Service::refused, "https://www.example.com/c", "链接无法解析"},
        {"refusedSilently", Service::refusedSilently, "https://www.example.com/d", "解析失败"},
        {"unreadable", Service::unreadable, "https://www.example.com/e", "网络不稳定，请检查你的网络"},
        {"accepted", Service::accepted, "https://www.example.com/f", ""},
    };
    for (const Case& c : cases) {
        network.setUp(c.service != Service::offline);
        parse().taskCode = c.service == Service::serverError                                        ? 500
                           : c.service == Service::refused || c.service == Service::refusedSilently ? 4001
                                                                                                    : 200;
        parse().refusalMessage = c.service == Service::refused ? QStringLiteral("链接无法解析") : QString();
        service->clearBehaviours();
        // The answer is HTML where JSON is expected, so the client cannot tell whether the task
        // was taken and must not store the note.
        if (c.service == Service::unreadable) {
            local::Behaviour garbled;
            garbled.rawBody = QByteArray("<html>busy</html>");
            garbled.contentType = QByteArray("text/html");
            service->setBehaviour("/v1/parser/parse_task", garbled);
        }
        // Cleared for each case, so a toast left over from an earlier one cannot end the wait.
        toasts.calls.clear();
        const qsizetype sent = parse().tasks.size();
        sharing::GetVideoAndVoice* dialog = openDialog();
        ASSERT_NE(dialog, nullptr) << c.name;
        dialog->input()->setFocus();
        QTest::keyClicks(dialog->input(), QString::fromLatin1(c.link));
        // The previous case's confirm may still hold this slot, and a click made meanwhile could
        // be dropped.
        ASSERT_TRUE(test::waitUntil([] { return !Debouncer::instance().isTaken("extractVideo"); }, 15000));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        if (*c.toast) {
            ASSERT_TRUE(test::waitUntil([&] { return toasted(toasts, QString::fromUtf8(c.toast)); }, 15000))
                << c.name;
            EXPECT_TRUE(test::waitUntil([&] { return !dialog->state().busy(); }, 15000))
                << c.name << ": busy ends";
            EXPECT_TRUE(dialog->isVisible()) << c.name << ": the dialog stays with the input";
            EXPECT_EQ(dialog->input()->toPlainText(), QString::fromLatin1(c.link));
            EXPECT_EQ(noteRows(), 0) << c.name << ": nothing stored";
            // An offline client and a repeated link stop before the request. The unreadable case
            // does count as reached: the service records the task, and only its answer is garbled.
            const bool reachedServer = c.service != Service::offline && QByteArray(c.name) != "sameLink";
            EXPECT_EQ(parse().tasks.size(), sent + (reachedServer ? 1 : 0)) << c.name;
            QTest::mouseClick(dialog->findChild<QAbstractButton*>("linkDialogClose"), Qt::LeftButton);
            ASSERT_TRUE(test::waitUntil([&] { return !dialog || !dialog->isVisible(); }, 15000));
        } else {
            // The pointer turns null if the dialog is deleted on closing, so the wait ends whether
            // it is hidden or destroyed.
            QPointer<sharing::GetVideoAndVoice> open(dialog);
            ASSERT_TRUE(test::waitUntil([&] { return !open || !open->isVisible(); }, 15000)) << "it closes";
            ASSERT_EQ(noteRows(), 1);
            ASSERT_EQ(parse().tasks.size(), sent + 1);
            const QString uid = parse().tasks.last().body.value("unique_id").toString();
            // A missing key would read as undefined, not null, so this also checks that folder_id
            // is sent.
            EXPECT_TRUE(parse().tasks.last().body.value("folder_id").isNull()) << "no folder chosen";
            EXPECT_EQ(stored(uid, "share_parse_task_status").toInt(), 1);
            // The accepted task marks the note as uploaded without a separate edit.
            EXPECT_EQ(stored(uid, "isUploadSuccess").toInt(), 2) << "uploadSuccess";
            EXPECT_TRUE(test::waitUntil([&] { return indexOf(uid) >= 0; }, 15000)) << "shown in the list";
        }
    }
    network.setUp(true);
}

// The dialog's folder row: the picked folder goes with the task, and a cleared one sends none (the
// note then takes the page's own folder, none on the page of every note).
TEST_F(LinkCollectionTest, TheLinkDialogsFolderRowSendsThePickedFolderAndNoneOnceCleared) {
    service->state<local::FolderServiceState>().folders.push_back(servedFolder(11, 0, 1, "乙"));
    ASSERT_TRUE(startOver({}));
    // Lets the start-up work finish before the folder picker is used.
    ASSERT_TRUE(settled());
    auto* button =
        parts().page->findChild<notes::ContentBottom*>("composer")->findChild<QToolButton*>("linkButton");
    ASSERT_NE(button, nullptr);
    // The clipboard is shared by the whole process, so a text left by another test could otherwise
    // appear in the input.
    QGuiApplication::clipboard()->clear();
    struct Case {
        const char* link;
        bool clear;
        QJsonValue folder;
    };
    const Case cases[] = {{"https://www.zhihu.com/question/1", false, 11},
                          {"https://www.zhihu.com/question/2", true, QJsonValue::Null}};
    for (const Case& c : cases) {
        EXPECT_TRUE(test::waitUntil([&] { return !Debouncer::instance().isTaken("extractVideo"); }, 15000));
        QTest::mouseClick(button, Qt::LeftButton);
        QPointer<sharing::GetVideoAndVoice> dialog;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // The first case's dialog may still exist when the second opens, so the visible
                // one is picked among all of them.
                for (auto* d : shell->homeWindow()->findChildren<sharing::GetVideoAndVoice*>()) {
                    if (d->isVisible()) {
                        dialog = d;
                    }
                }
                return dialog != nullptr;
            },
            15000));
        EXPECT_EQ(dialog->folderName()->text(), "移入文件夹");
        QTest::mouseClick(dialog->folderRow(), Qt::LeftButton, {},
                          QPoint(40, dialog->folderRow()->height() / 2));
        FolderSelectDialog* picker = nullptr;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // A visible picker may not have its rows yet; a valid rectangle for folder 11
                // shows that the row can be clicked.
                for (auto* d : shell->homeWindow()->findChildren<FolderSelectDialog*>()) {
                    if (d->isVisible() && d->rowRect("11").isValid()) {
                        picker = d;
                    }
                }
                return picker != nullptr;
            },
            15000));
        // Clicking the row only selects the folder; the confirm click hands it to the dialog,
        // which then shows its name.
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->rowRect("11").center());
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->confirmRect().center());
        ASSERT_TRUE(test::waitUntil([&] { return dialog->folderName()->text() == "乙"; }, 15000));
        // Clearing resets both the label and the chosen value; the value is what the task is built
        // from.
        if (c.clear) {
            QTest::mouseClick(dialog->folderTrailing(), Qt::LeftButton);
            EXPECT_EQ(dialog->folderName()->text(), "移入文件夹");
            EXPECT_FALSE(dialog->chosenFolder().has_value());
        }
        const qsizetype sent = parse().tasks.size();
        dialog->input()->setPlainText(QString::fromLatin1(c.link));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return parse().tasks.size() == sent + 1; }, 15000)) << c.link;
        // The first case expects the number 11, the second an explicit null. An absent key would
        // be undefined and would not equal null.
        EXPECT_EQ(parse().tasks.last().body.value("folder_id"), c.folder) << c.link;
        EXPECT_TRUE(test::waitUntil([&] { return !dialog || !dialog->isVisible(); }, 15000))
            << "an accepted task closes the dialog";
    }
}
