// The note detail in the composed window: a card's tap opens it over the window, its loads go to
// the local service, and Escape closes it.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEnterEvent>
#include <QFrame>
#include <QImage>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include "app/notes_page_fixture.h"
#include "app/served_notes_page_fixture.h"
#include "controls/card_expand_controller.h"
#include "controls/media/ui/media_image_widget.h"
#include "controls/media/ui/note_image_grid.h"
#include "controls/media/ui/video_blocks.h"
#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/build_text.h"
#include "controls/ui/tooltips.h"
#include "db/note_list_action_helper.h"
#include "detail/note_detail_logic.h"
#include "detail/ui/append_records_tab.h"
#include "detail/ui/content_text.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_page.h"
#include "detail/ui/right_tab_view.h"
#include "detail/ui/voice_header_card.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/dialog_counter.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/file_dialog_service.h"
#include "foundation/remote_log/ali_log_manager.h"
#include "foundation/ui_cons.h"
#include "local_service/routes/detail_state.h"
#include "local_service/routes/government_writing_state.h"
#include "local_service/routes/server_state.h"
#include "local_service/routes/transfer_state.h"
#include "notes/composer/append/ui/append_record_card.h"
#include "notes/composer/inline_edit/edit_content_controller.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/tasks/ai_parse_manager.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/content_page.h"
#include "notes/ui/edit_long_note_dialog.h"
#include "notes/ui/note_list_view.h"
#include "support/recording_toast_notifier.h"
#include "support/screenshot_checks.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::test;

// Opens a note's detail from a real tap on its card and follows its loads, edits and saves through
// the detail's logic, the list, the note store and the service. Tests fill the service's state
// first, because the window pulls as soon as it starts, and then wait for the listed notes and the
// connected socket before tapping, since a reload can swallow a tap. Dialogs are held in a
// QPointer, so a closed and deleted one reads as null, which is how the tests see that Escape
// worked. Widgets are looked up again after a load or save, because the tabs are rebuilt.
class NotesPageDetailTest : public NotesPageWiringTest {
protected:
    /// Signs in and starts the window; true once `uid` alone is listed, the sync socket is
    /// connected and its catch-up is behind us.
    bool startedWithOnly(const QString& uid) {
        // The service must be filled before this call. The waits run in order and stop at the
        // first that fails, so a false result means one condition was not met in its time; callers
        // assert it.
        signIn();
        start();
        return test::waitUntil([&] { return listed() == QStringList{uid}; }, 15000) &&
               test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; },
                               15000) &&
               settled();
    }
    /// A recording whose summary is done, served with its transcript and an empty chapter list.
    void serveSummarisedRecording(const QString& uid, const QString& text, const QString& fileId) {
        // The file id ties the pieces together: the attachment, the transcript and the chapter
        // answer all use it, and the detail finds its loads through it. Two recordings in one test
        // therefore need different ids. The note goes in last, so a caller can still adjust it at
        // the back of the pull store.
        PulledItem recording = servedNote(uid, text, 1720000000);
        recording.set_sound_type(2);
        recording.set_summary_status(2);
        auto* audio = recording.add_attachment();
        audio->set_file_id(fileId.toStdString());
        audio->set_name("会议.mp3");
        audio->set_duration(600);
        served().pullStore.push_back(recording);
        auto& detailState = service->state<local::DetailState>();
        detailState.taskInfo[fileId] = {QJsonObject{
            {"task_id", fileId},
            {"status", 2},
            {"original_text",
             QJsonArray{QJsonObject{{"begin_time", 0}, {"text", "大家好"}, {"user_name", "A"}}}}}};
        // The answer is finished but holds no chapters, which keeps the chapter tab away and moves
        // the points tab from index 3 to index 2.
        detailState.chapters[fileId] = {QJsonObject{{"status", 2}}};
    }
};

namespace {

// Joins the text of the operations in order. One without text, such as an embed, adds nothing, and
// a missing note or missing content gives an empty string.
QString plainOf(const std::optional<ContentBean>& note) {
    QString out;
    for (const ContentItem& op : note ? note->content.value_or(ContentList()) : ContentList()) {
        out += op.insert.value_or(QString());
    }
    return out;
}

/// The served edit or post of `uid` whose content holds `text`.
bool servedWith(const QList<local::NoteServiceState::Accepted>& accepted, const QString& uid,
                const QString& text) {
    // The search runs over the whole body as compact JSON, not over the content alone. The text
    // must therefore look the same after JSON escaping: a plain word does, a line break or a quote
    // would not.
    for (const auto& a : accepted) {
        if (a.json.value("unique_id").toString() == uid &&
            QString::fromUtf8(QJsonDocument(a.json).toJson(QJsonDocument::Compact)).contains(text)) {
            return true;
        }
    }
    return false;
}

/// The summary text the page shows now (the tabs are rebuilt as loads arrive).
controls::BuildText* shownSummary(detail::ui::NoteDetailPage* page) {
    // Hidden copies may exist beside the visible one, so the first visible text wins. Null is a
    // normal answer while the tabs are being rebuilt, and a pointer from before a load or save
    // should not be kept.
    for (auto* text : page->findChildren<controls::BuildText*>("summaryText")) {
        if (text->isVisible()) {
            return text;
        }
    }
    return nullptr;
}

// Subfolders are not counted, and a folder that does not exist yet gives 0, so the count can be
// taken before the first picture is stored.
int filesIn(const QString& folder) {
    return static_cast<int>(QDir(folder).entryList(QDir::Files).size());
}

}  // namespace

TEST_F(NotesPageDetailTest, CardTapOpensTheRecordingsDetailWhichLoadsFromTheService) {
    PulledItem recording = servedNote("n1", "会议纪要", 1720000000);
    recording.set_sound_type(2);
    recording.set_summary_status(2);
    auto* audio = recording.add_attachment();
    audio->set_file_id("f1");
    audio->set_name("会议.mp3");
    audio->set_duration(600);
    served().pullStore.push_back(recording);
    auto& detailState = service->state<local::DetailState>();
    // Filed under the attachment's file id. The request checked below carries the same id as its
    // query value.
    detailState.taskInfo["f1"] = {
        QJsonObject{{"task_id", "f1"},
                    {"status", 2},
                    {"original_text",
                     QJsonArray{QJsonObject{{"begin_time", 0}, {"text", "大家好"}, {"user_name", "A"}}}}}};
    detailState.chapters["f1"] = {QJsonObject{
        {"status", 2},
        {"chapters_data", QJsonArray{QJsonObject{{"start", 0}, {"end", 60000}, {"headline", "开场"}}}}}};
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"n1"}; }, 15000));

    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    // The counter is shared by the whole process, so the test compares with its value before the
    // tap and not with zero.
    const int before = DialogCounter::instance().dialogCount();
    QPointer<detail::ui::NoteDetailDialog> dialog = tapFirstCardForDetail(list);
    ASSERT_FALSE(dialog.isNull()) << "the card's tap opens the detail";
    EXPECT_EQ(DialogCounter::instance().dialogCount(), before + 1);
    detail::NoteDetailLogic* logic = dialog->page()->logic();
    EXPECT_EQ(logic->noteUniqueId(), QStringLiteral("n1"));
    // The floating panel of a 1200 × 800 window.
    EXPECT_EQ(dialog->page()->size(), QSize(1080, 680));
    // Transcript and chapters arrive through separate requests in either order, and the tab names
    // below depend on both.
    ASSERT_TRUE(test::waitUntil([&] { return logic->hasChapters() && logic->transcriptData(); }, 15000));
    EXPECT_EQ(service->requestsTo("/v1/nls/get-task-info").front().queryValue("file_id"),
              QStringLiteral("f1"));
    EXPECT_EQ(logic->tabLabels(), QStringList({"总结", "原文", "章节", "要点", "思维导图"}));
    // Counted from zero: summary 0, transcript 1, chapters 2, points 3. Without chapters the
    // points would be at 2.
    EXPECT_EQ(logic->qaTabIndex(), 3);

    // The window-mode button's hover bubble is the shared one, in the detail's window, and names
    // the mode a press goes to.
    auto* windowMode = dialog->page()->findChild<QPushButton*>("windowMode");
    ASSERT_NE(windowMode, nullptr);
    EXPECT_TRUE(windowMode->toolTip().isEmpty()) << "not the toolkit's tip";
    // Enter and Leave are sent straight to the button, so the result does not hang on where the
    // real pointer is. The text is read before Leave, while the bubble stands, and an empty result
    // covers both no bubble and one in another window.
    const auto bubbleOnHover = [&]() -> QString {
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(windowMode, &enter);
        auto* tip = windowMode->findChild<controls::CustomTooltip*>();
        QWidget* bubble = tip ? tip->tip() : nullptr;
        const QString text = bubble && bubble->window() == windowMode->window()
                                 ? bubble->findChild<QLabel*>()->text()
                                 : QString();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(windowMode, &leave);
        return text;
    };
    EXPECT_EQ(bubbleOnHover(), QStringLiteral("全屏模式"));
    // The bubble names the mode a press leads to, so one press turns the name to the floating mode
    // and a second brings the first name back.
    QTest::mouseClick(windowMode, Qt::LeftButton);
    EXPECT_EQ(bubbleOnHover(), QStringLiteral("浮窗模式"));
    QTest::mouseClick(windowMode, Qt::LeftButton);
    EXPECT_EQ(bubbleOnHover(), QStringLiteral("全屏模式"));

    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
    // The count is back at its old value, so closing also signed the dialog off.
    EXPECT_EQ(DialogCounter::instance().dialogCount(), before);
}

// The detail is opened through the parse manager here and not by a tap. Its summary comes from the
// polished text of the media answer, as the note has no text of its own.
TEST_F(NotesPageDetailTest, FinishedFileTranscriptionOpensTheDetailWithTheFilesSummary) {
    PulledItem file = servedNote("n2", "", 1720000000);
    file.set_type(5);
    auto* attached = file.add_attachment();
    attached->set_file_id("v1");
    attached->set_name("讲座.mp4");
    attached->set_embedding_status(2);
    served().pullStore.push_back(file);
    // The polished text is the one part with words in it, since the original text is an empty
    // array. Operations turning up in the logic can thus only stem from the polish.
    service->state<local::DetailState>().videoDetail["v1"] = QJsonObject{{"file_id", "v1"},
                                                                         {"task_status", 2},
                                                                         {"text_polish", "润色后的文字"},
                                                                         {"original_text", QJsonArray()}};
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"n2"}; }, 15000));
    // Taken as a copy from the controller's list, so a reload of that list cannot change the note
    // handed to the parse manager.
    ContentBean note = parts().controller->contentList().front();
    shell->session().noteTasks().parses().clickParseTask(note, {});
    QPointer<detail::ui::NoteDetailDialog> dialog = shownDetailDialog();
    ASSERT_FALSE(dialog.isNull());
    detail::NoteDetailLogic* logic = dialog->page()->logic();
    ASSERT_TRUE(test::waitUntil([&] { return !logic->polishContentOps().isEmpty(); }, 15000));
    EXPECT_TRUE(logic->usesMediaDetailSummary());
    EXPECT_EQ(logic->contentTabLabel(), QStringLiteral("总结"));
    EXPECT_EQ(service->requestsTo("/v1/video/detail").front().queryValue("file_source_type"),
              QStringLiteral("1"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}

TEST_F(NotesPageDetailTest, TappedAppendRecordOpensItsParentForTheRecord) {
    served().pullStore.push_back(servedNote("p1", "周会纪要", 1720000000));
    PulledItem record = servedNote("r1", "会后补充", 1720000100);
    // The parent id makes this note a record of p1. It is served as a note of its own and shows up
    // inside the parent's card.
    record.set_parent_id("p1");
    served().pullStore.push_back(record);
    signIn();
    start();
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    // The record may arrive after its parent, so each poll scrolls, paints and lays the card out
    // again until it holds exactly one record.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            list->scrollToNote(0);
            list->viewport()->repaint();
            const auto l = list->cardLayout(0);
            return l && l->records.size() == 1;
        },
        15000));
    QPointer<detail::ui::NoteDetailDialog> dialog;
    // As above, a reload of the list may drop a tap that waits out the double-click window.
    for (int attempt = 0; attempt < 5 && dialog.isNull(); ++attempt) {
        // The rectangle is fetched anew for each attempt, because the reload that dropped a tap
        // may also have moved the record.
        const QRect text = list->recordRect(0, "r1");
        ASSERT_FALSE(text.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, text.center());
        dialog = shownDetailDialog();
    }
    ASSERT_FALSE(dialog.isNull());
    detail::NoteDetailLogic* logic = dialog->page()->logic();
    EXPECT_EQ(logic->noteUniqueId(), QStringLiteral("p1"));
    // The detail belongs to the parent p1, while the tapped record travels along separately; that
    // is what lets the page start at the record.
    ASSERT_TRUE(logic->appendBean().has_value());
    EXPECT_EQ(logic->appendBean()->unique_id, QStringLiteral("r1"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}

namespace {

/// Taps the card of row `row` until its detail shows (a reload of the list may drop a waiting tap).
QPointer<detail::ui::NoteDetailDialog> tapCard(notes::ui::NoteListView* list, int row) {
    QPointer<detail::ui::NoteDetailDialog> dialog;
    for (int attempt = 0; attempt < 5 && dialog.isNull(); ++attempt) {
        list->scrollToNote(row);
        list->viewport()->repaint();
        // A row without a layout ends the attempts at once and returns null, which the callers'
        // assertion reports. Otherwise the text's rectangle, relative to the card, is moved to the
        // card's place and its centre tapped.
        const auto layout = list->cardLayout(row);
        if (!layout) {
            break;
        }
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          layout->text.translated(list->cardRect(row).topLeft()).center());
        dialog = shownDetailDialog();
    }
    return dialog;
}

}  // namespace

// An audio note's detail on its progress, summary and points tabs: the note's side and the tab's
// side are both drawn. The pictures are saved to $VORLEN_SCREENSHOT_DIR when that names a folder.
TEST_F(NotesPageDetailTest, Screenshots) {
    // An assertion in this lambda leaves only the lambda, so a missing picture is recorded and the
    // test goes on to the next one.
    const auto shoot = [](detail::ui::NoteDetailDialog* dialog, const QString& name) {
        const QImage shot = dialog->grab().toImage();
        ASSERT_FALSE(shot.isNull()) << name.toStdString();
        // The middle third is left out, as the split between the two sides may fall there. For a
        // picture 1200 wide the left check covers columns 0 to 399 and the right one 800 to 1199.
        const int third = shot.width() / 3;
        EXPECT_FALSE(test::shots::isBlank(shot, QRect(0, 0, third, shot.height())))
            << name.toStdString() << ": the note's side is drawn";
        EXPECT_FALSE(test::shots::isBlank(shot, QRect(2 * third, 0, third, shot.height())))
            << name.toStdString() << ": the tab's side is drawn";
        EXPECT_GT(test::shots::coloursIn(shot).size(), 8) << name.toStdString() << ": text, marks and panes";
        // Where the reader looks: the header card (the play button and the title), the left tabs'
        // names, the shown tab's first lines under them, and the right pane's tab names.
        detail::ui::NoteDetailPage* page = dialog->page();
        const auto at = [&](const QWidget* w) { return test::shots::regionOf(w, dialog, shot); };
        ASSERT_NE(page->headerCard(), nullptr) << name.toStdString();
        EXPECT_GT(test::shots::inkShare(shot, at(page->headerCard())), 0.05)
            << name.toStdString() << ": the header card is drawn";
        auto* firstTab = page->leftPanel()->findChild<QWidget*>(QStringLiteral("detailTab_0"));
        ASSERT_NE(firstTab, nullptr) << name.toStdString();
        EXPECT_GT(test::shots::inkShare(shot, at(firstTab)), 0.05) << name.toStdString() << ": the tab names";
        const QRect left = at(page->leftPanel());
        // The strip begins 12 pixels under the tab's name, so the name itself cannot pass for
        // text. With the tab ending at 100 and the panel at 600 it starts at 112 and is 160 high;
        // a shorter panel cuts the height to what is left.
        const int under = at(firstTab).bottom() + 12;
        const QRect firstLines(left.left(), under, left.width(), std::min(160, left.bottom() - under));
        EXPECT_GT(test::shots::inkShare(shot, firstLines), 0.01) << name.toStdString() << ": the tab's text";
        EXPECT_GT(test::shots::inkShare(shot, at(page->rightTabView()->tabButton(0))), 0.05)
            << name.toStdString() << ": the right pane's tabs";
        EXPECT_TRUE(test::shots::saveForReview(shot, name)) << name.toStdString();
    };
    PulledItem recording =
        servedNote("n1", "## 周会纪要\n一、上线时间定在周五\n二、设计稿周三前定稿", 1720000000);
    recording.set_sound_type(2);
    // This note is opened while its summary is still under way, which is what puts the progress
    // display on the page.
    recording.set_summary_status(1);
    auto* audio = recording.add_attachment();
    audio->set_file_id("f1");
    audio->set_name("周会.mp3");
    audio->set_duration(1800);
    served().pullStore.push_back(recording);
    // The copy is changed only after the first note was stored, so both stay independent. It gets
    // its own uid and file id and times 100 seconds later, while title and text stay the same.
    PulledItem summarised = recording;
    summarised.set_unique_id("n2");
    summarised.set_summary_status(2);
    summarised.set_create_time(1720000100);
    summarised.set_update_time(1720000100);
    summarised.mutable_attachment(0)->set_file_id("f2");
    served().pullStore.push_back(summarised);
    auto& detailState = service->state<local::DetailState>();
    detailState.taskInfo["f1"] = {
        QJsonObject{{"task_id", "f1"},
                    {"status", 2},
                    {"original_text",
                     QJsonArray{QJsonObject{
                         {"begin_time", 0}, {"text", "我们先过一下上线时间"}, {"user_name", "王经理"}}}}}};
    detailState.chapters["f1"] = {QJsonObject{{"status", 2}}};
    detailState.taskInfo["f2"] = detailState.taskInfo["f1"];
    detailState.chapters["f2"] = {QJsonObject{{"status", 2}}};
    // Points are filed under the note's uid, unlike the transcript and chapters above, which go by
    // file id.
    detailState.qaPoints["n2"] = {QJsonObject{
        {"status", 2}, {"overview", "## 上线时间\n周五上线，周四完成回归。\n\n## 设计稿\n周三前定稿。"}}};
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    QPointer<detail::ui::NoteDetailDialog> dialog = tapCard(parts().page->list(), listed().indexOf("n1"));
    ASSERT_FALSE(dialog.isNull());
    detail::NoteDetailLogic* logic = dialog->page()->logic();
    ASSERT_TRUE(logic->isSummaryProgressVisible());
    // What is posted (layouts, the transcript's batches) is delivered before the picture is taken;
    // the grab itself paints.
    const auto settle = [] {
        // Handling one batch of events can post another, as a layout does for its children, so
        // three rounds are run. User input is kept out so that no stray event changes the picture.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    };
    settle();
    shoot(dialog, QStringLiteral("detail_progress.png"));

    // The summary arrives: the remaining stages play out, then the summary shows.
    ContentBean done = *logic->contentBean();
    // The loaded note is copied and only its status changed, then sent over the event bus as JSON.
    // The page thus gets the finished summary as an update to the note it already shows.
    done.summaryStatus = 2;
    eventBus().emit(bus::relatePageUpdate.key(), QVariant(done.toJson()));
    ASSERT_TRUE(test::waitUntil([&] { return !logic->isSummaryProgressVisible(); }, 15000));
    settle();
    shoot(dialog, QStringLiteral("detail_summary.png"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    // The first detail has to be gone before the next tap, or it would still lie over the list.
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));

    // A recording summarised before it was opened: the points tab.
    QPointer<detail::ui::NoteDetailDialog> again = tapCard(parts().page->list(), listed().indexOf("n2"));
    ASSERT_FALSE(again.isNull());
    detail::NoteDetailLogic* second = again->page()->logic();
    // This recording has no chapters, so the points follow the summary and the transcript
    // directly.
    ASSERT_EQ(second->qaTabIndex(), 2);
    second->onTabTapped(second->qaTabIndex());
    ASSERT_TRUE(test::waitUntil([&] { return !second->qaContentOps().isEmpty(); }, 15000));
    settle();
    shoot(again, QStringLiteral("detail_points.png"));
}

// One detail is edited twice: first the edit is left without saving, then it is saved. The word
// typed in the first round must be nowhere, and the one from the second must be in the detail, the
// list, the store and the service.
TEST_F(NotesPageDetailTest, TheSummarysDoubleClickEditsTheNoteAndItsSaveReachesDetailListStoreAndService) {
    serveSummarisedRecording("n1", "会议要点", "f1");
    ASSERT_TRUE(startedWithOnly("n1"));
    QPointer<detail::ui::NoteDetailDialog> dialog = tapCard(parts().page->list(), 0);
    ASSERT_FALSE(dialog.isNull());
    detail::ui::NoteDetailPage* page = dialog->page();
    detail::NoteDetailLogic* logic = page->logic();
    ASSERT_TRUE(test::waitUntil([&] { return shownSummary(page) != nullptr; }, 15000));
    auto* exitEdit = page->findChild<QPushButton*>("exitEdit");
    // The summary is looked up on each call, because a save or an exit rebuilds the tabs. The
    // result is null if no summary is visible or the double click opened no editor.
    const auto edit = [&]() -> notes::EditContent* {
        controls::BuildText* summary = shownSummary(page);
        if (!summary) {
            return nullptr;
        }
        QTest::mouseDClick(summary, Qt::LeftButton);
        return page->editPanel();
    };

    // Ctrl+V of a picture reaches the open edit view's panel; "退出编辑" leaves without saving.
    const QString images = DataPaths::mediaRoot(UserInfoManager::instance().getUserId()) + "/image";
    // A real picture is put on the clipboard, so the paste has something to store as a file. It
    // stays there for the second paste outside the edit modes.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QApplication::clipboard()->setImage(picture);
    notes::EditContent* panel = edit();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(logic->isNoteEditMode());
    EXPECT_TRUE(exitEdit->isVisible());
    EXPECT_FALSE(page->leftPanel()->isVisible()) << "the editor takes the split's place";
    // The paste depends on which widget has the focus, and the focus may arrive only some turns
    // after the window is activated, hence the wait before the key.
    dialog->activateWindow();
    panel->editorView()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == panel->editorView(); }, 15000));
    QTest::keyClick(panel->editorView(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil(
        [&] { return page->editController() && page->editController()->liveMediaCount() == 1; }, 15000));
    QTest::keyClicks(panel->editorView(), QStringLiteral("unwanted"));
    QTest::mouseClick(exitEdit, Qt::LeftButton);
    // The wait is on the logic's mode, since the mode decides whether the page shows the split or
    // the editor; the widgets are checked after it.
    ASSERT_TRUE(test::waitUntil([&] { return !logic->isAnyEditMode(); }, 15000));
    EXPECT_EQ(page->editPanel(), nullptr);
    EXPECT_TRUE(page->leftPanel()->isVisible());
    EXPECT_FALSE(plainOf(logic->contentBean()).contains("unwanted"));
    // The word is looked for only in entries of n1, so another note's upload could not trip the
    // check.
    EXPECT_FALSE(servedWith(served().accepted, "n1", "unwanted"));

    // Outside the edit modes a paste adds no picture file.
    const int filesBefore = filesIn(images);
    // Fetched again because leaving the editor brought back the tabs. The folder's file count was
    // taken before this paste, so the picture from the first edit is already part of it.
    controls::BuildText* summary = shownSummary(page);
    ASSERT_NE(summary, nullptr);
    summary->setFocus();
    QTest::keyClick(summary, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(filesIn(images), filesBefore);

    // A save: the detail, the list's card, the store and the service hold the edit.
    panel = edit();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(page->editController()->liveMediaCount(), 0) << "the left edit kept no draft";
    panel->editorView()->setFocus();
    // Ctrl+End puts the cursor behind the last character, so the word is added to the existing
    // text and does not split it.
    QTest::keyClick(panel->editorView(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(panel->editorView(), QStringLiteral("addendum"));
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    // Both conditions are needed: the edit mode can end without a save, and only the new text in
    // the loaded note shows that the save arrived.
    ASSERT_TRUE(test::waitUntil(
        [&] { return !logic->isAnyEditMode() && plainOf(logic->contentBean()).contains("addendum"); },
        15000));
    // The rebuilt summary tab shows it.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            controls::BuildText* shown = shownSummary(page);
            return shown && shown->document() && shown->document()->toPlainText().contains("addendum");
        },
        15000));
    // Returns a copy of the listed note, or nothing when it is not listed. In that case plainOf()
    // gives an empty string and the check fails without a crash.
    const auto listedNote = [&]() -> std::optional<ContentBean> {
        for (const ContentBean& n : parts().controller->contentList()) {
            if (n.unique_id == QStringLiteral("n1")) {
                return n;
            }
        }
        return std::nullopt;
    };
    EXPECT_TRUE(plainOf(listedNote()).contains("addendum")) << "the list's card";
    // Read without a wait: by the time the detail shows the new text, the store must have it. The
    // service is waited for, as its copy travels over the network.
    const auto stored = db::NoteListActionHelper::instance().findNoteByUniqueId("n1");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(plainOf(db::NoteListActionHelper::toNote(*stored)).contains("addendum"));
    EXPECT_TRUE(test::waitUntil([&] { return servedWith(served().accepted, "n1", "addendum"); }, 15000));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}

TEST_F(NotesPageDetailTest, ALongNotesEditorOpensOverTheDetailAndItsSaveShowsThere) {
    serveSummarisedRecording("l1", "长文开头", "f1");
    // The helper has just added this recording at the back, so its type can be changed there
    // before the window starts and pulls it.
    served().pullStore.back().set_type(UICons::getBlockTypeInt("longNote"));
    ASSERT_TRUE(startedWithOnly("l1"));
    QPointer<detail::ui::NoteDetailDialog> dialog = tapCard(parts().page->list(), 0);
    ASSERT_FALSE(dialog.isNull());
    detail::ui::NoteDetailPage* page = dialog->page();
    detail::NoteDetailLogic* logic = page->logic();
    ASSERT_EQ(logic->contentBean()->type, QStringLiteral("longNote"));
    ASSERT_TRUE(test::waitUntil([&] { return shownSummary(page) != nullptr; }, 15000));
    QTest::mouseDClick(shownSummary(page), Qt::LeftButton);
    // The search starts at the detail page, so an editor attached to the notes area would not be
    // found. The window check below adds that it is part of the dialog and no window of its own.
    auto* editor = page->findChild<notes::ui::EditLongNoteDialog*>();
    ASSERT_NE(editor, nullptr) << "laid over the detail, not under it in the notes area";
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->window(), dialog.data());
    // The long note has its own editor, so the page must not switch to its in-place edit mode as
    // well.
    EXPECT_FALSE(logic->isAnyEditMode());
    QWidget* input = editor->panel()->editorView();
    input->setFocus();
    // The cursor goes to the end first, so the typed word follows the old text in one piece and
    // can be found as such.
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(input, QStringLiteral("continued"));
    QTest::mouseClick(editor->panel()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return plainOf(logic->contentBean()).contains("continued"); }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return servedWith(served().accepted, "l1", "continued"); }, 15000));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}

TEST_F(NotesPageDetailTest, AViewpointSavedAsANewNoteIsStoredBeforeItsToastThenPosted) {
    serveSummarisedRecording("n1", "会议要点", "f1");
    // Filed under the note's uid. The second entry is the one used: its chip has index 1, counted
    // from zero, and its text carries a heading and a tag to be converted when the note is
    // created.
    service->state<local::DetailState>().perspectives["n1"] = QJsonArray{
        QJsonObject{{"id", 1}, {"name", "默认"}, {"summary_status", 2}, {"summary", "总结"}},
        QJsonObject{
            {"id", 2}, {"name", "销售"}, {"summary_status", 2}, {"summary", "## 结论\n周五上线 #复盘 "}}};
    ASSERT_TRUE(startedWithOnly("n1"));
    // Created before the save is pressed, so the toast cannot come and go unrecorded.
    test::RecordingToastNotifier toasts;
    QPointer<detail::ui::NoteDetailDialog> dialog = tapCard(parts().page->list(), 0);
    ASSERT_FALSE(dialog.isNull());
    detail::ui::NoteDetailPage* page = dialog->page();
    QPushButton* chip = nullptr;
    // The chip appears only when the viewpoints have been loaded, so it is searched for on each
    // poll and the last pointer found is the one pressed.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            chip = page->findChild<QPushButton*>("perspectiveChip_1");
            return chip && chip->isVisible();
        },
        15000));
    QTest::mouseClick(chip, Qt::LeftButton);
    auto* save = page->findChild<QPushButton*>("perspectiveSave");
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return save->isVisible(); }, 15000)) << "offered in the window";
    // A recorded call is a string with parts split by a bar, and section(1, 1) picks the second.
    // In a|b|c that is b, the place where the message is expected.
    const auto toasted = [&] {
        return std::any_of(toasts.calls.cbegin(), toasts.calls.cend(),
                           [](const QString& c) { return c.section(u'|', 1, 1) == "已存为新笔记"; });
    };
    QString created;
    bool storedAtToast = false;
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Nothing else is looked at before the toast shows. On the first poll that sees it,
            // the store is read in the same turn, so a row written later than that poll does not
            // count.
            if (!toasted()) {
                return false;
            }
            // With n1 as the only note before the save, whichever other uid is listed must be the
            // new note. If none is listed, the name stays empty and the flag false.
            for (const QString& uid : listed()) {
                if (uid != "n1") {
                    created = uid;
                }
            }
            storedAtToast = !created.isEmpty() &&
                            db::NoteListActionHelper::instance().findNoteByUniqueId(created).has_value();
            return true;
        },
        15000));
    EXPECT_TRUE(storedAtToast) << "the toast follows the store";
    ASSERT_TRUE(test::waitUntil([&] { return servedWith(served().accepted, created, "styled-tag"); }, 15000))
        << "the tag goes out as its embed";
    const auto stored = db::NoteListActionHelper::instance().findNoteByUniqueId(created);
    ASSERT_TRUE(stored.has_value());
    const QString text = plainOf(db::NoteListActionHelper::toNote(*stored));
    EXPECT_TRUE(text.contains("周五上线"));
    // A document in this content format ends with a line break, so the new note must have one even
    // though the viewpoint's text ended with a tag and a space.
    EXPECT_TRUE(text.endsWith("\n"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}

TEST_F(NotesPageDetailTest, TheAppendTabStartsAtTheTappedRecordAndASentRecordShowsFirst) {
    served().pullStore.push_back(servedNote("p1", "周会纪要", 1720000000));
    QString lines;
    // Forty lines make the record far taller than a collapsed card, so there is something to
    // expand and enough height to scroll.
    for (int i = 1; i <= 40; ++i) {
        lines += QStringLiteral("第%1行\n").arg(i);
    }
    // Only the middle record is long: the card's collapsed records show it under the newest, and
    // the detail's list has room to scroll it to the top.
    for (int i = 1; i <= 3; ++i) {
        // Each record is 100 seconds younger than the one before, so r3 is the newest and r1 the
        // oldest. The conditional is in brackets because + would otherwise bind first.
        PulledItem record = servedNote(QStringLiteral("r%1").arg(i),
                                       QStringLiteral("追记%1\n").arg(i) + (i == 2 ? lines : QString()),
                                       1720000000 + i * 100);
        record.set_parent_id("p1");
        served().pullStore.push_back(record);
    }
    signIn();
    start();
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    // The start's reloads are let out first, since a reload would drop the tap on the record.
    ASSERT_TRUE(settled());
    notes::ui::NoteListView* list = parts().page->list();
    QPointer<detail::ui::NoteDetailDialog> dialog;
    for (int attempt = 0; attempt < 5 && dialog.isNull(); ++attempt) {
        list->scrollToNote(0);
        list->viewport()->repaint();
        // Read after the scroll and the paint and again for each attempt, so the tap goes to where
        // the record is now.
        const QRect text = list->recordRect(0, "r2");
        ASSERT_FALSE(text.isEmpty()) << "the middle record shows on the card";
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, text.center());
        dialog = shownDetailDialog();
    }
    ASSERT_FALSE(dialog.isNull());
    detail::ui::RightTabView* pane = dialog->page()->rightTabView();
    ASSERT_NE(pane, nullptr);
    detail::ui::AppendRecordsTab* tab = pane->appendTab();
    ASSERT_TRUE(test::waitUntil([&] { return tab->isVisible(); }, 15000));
    EXPECT_EQ(pane->tabButton(0)->text(), QStringLiteral("追记"));
    EXPECT_EQ(pane->tabBadge(0), 3);

    // The tapped record starts at the top; the newer one lies above it.
    QScrollBar* bar = tab->scrollArea()->verticalScrollBar();
    // Gives the card's y, or -1 when the card is missing or hidden. The caller's test for more
    // than 0 thus rules out a missing card and also one at the very top, where no scrolling would
    // have been needed.
    const auto cardTop = [&](const QString& uid) {
        auto* card = tab->findChild<QWidget*>(QStringLiteral("appendRecord_") + uid);
        return card && card->isVisible() ? card->y() : -1;
    };
    ASSERT_TRUE(test::waitUntil([&] { return cardTop("r2") > 0 && bar->value() == cardTop("r2"); }, 15000))
        << bar->value() << " " << cardTop("r2");
    EXPECT_LT(cardTop("r3"), cardTop("r2"));

    // The tapped record's text opens expanded, the others' stay as they are.
    notes::AppendRecordCard* middle = tab->card("r2");
    // This pointer is good only until the list is rebuilt, which the sent record does further
    // down.
    ASSERT_NE(middle, nullptr);
    ASSERT_NE(middle->text(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return middle->text()->isExpanded(); }, 15000));
    EXPECT_TRUE(middle->text()->overflows());
    ASSERT_NE(tab->card("r3"), nullptr);
    EXPECT_FALSE(tab->card("r3")->text()->isExpanded());
    // Its own "收起" lies below the list's end: the floating one stands for it, and collapses it.
    ASSERT_TRUE(test::waitUntil([&] { return tab->floatingCollapse() != nullptr; }, 15000))
        << "the expanded text's control is out of sight";
    // The floating control belongs to one record at a time, and this is the record it would
    // collapse.
    EXPECT_EQ(tab->expandController().floatingNoteId(), QStringLiteral("r2"));
    QTest::mouseClick(tab->floatingCollapse(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !middle->text()->isExpanded(); }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return tab->floatingCollapse() == nullptr; }, 15000));

    // The input box under the list: 130 px.
    QFrame* box = tab->inputBox();
    ASSERT_NE(box, nullptr) << "the running program gives the tab its editor";
    // The maximum is fixed while the actual height may be smaller, so the first check is an upper
    // bound and the second an exact value.
    EXPECT_LE(box->height(), detail::ui::AppendRecordsTab::kInputHeight);
    EXPECT_EQ(box->maximumHeight(), detail::ui::AppendRecordsTab::kInputHeight);

    // A record written and sent there: stored under the note, listed first, the list at its top.
    auto* input = tab->editor()->findChild<QWidget*>(QStringLiteral("appendRecordInput"));
    ASSERT_NE(input, nullptr);
    input->setFocus();
    // Chinese text comes from an input method and not from single keys, so it is sent as a commit
    // event. Return then sends the record.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("会后补充"));
    QApplication::sendEvent(input, &commit);
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return pane->tabBadge(0) == 4; }, 15000));
    // The list is newest first, so the record just sent is at the front. Its text is trimmed
    // because the stored content ends with a line break.
    const auto records = dialog->page()->logic()->contentBean()->normalAppendRecords();
    ASSERT_EQ(records.size(), 4);
    const ContentBean sent = records.front();
    EXPECT_EQ(detail::ui::plainTextOf(sent.content.value_or(ContentList())).trimmed(),
              QStringLiteral("会后补充"));
    const auto stored = db::NoteListActionHelper::instance().findNoteByUniqueId(sent.unique_id.value_or(""));
    ASSERT_TRUE(stored.has_value()) << "the record is in the store";
    EXPECT_EQ(db::NoteListActionHelper::toNote(*stored)->parentId, QStringLiteral("p1"));
    // Three things must hold in the same poll: the new card is visible, the list is scrolled to
    // its top and the new card lies above r3, until now the newest. A card not yet built gives -1
    // and fails the first.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const int top = cardTop(sent.unique_id.value_or(""));
            return top >= 0 && bar->value() == 0 && top < cardTop("r3");
        },
        15000));
    EXPECT_TRUE(input->hasFocus()) << "the editor stays for the next record";
    // The rebuilt list leaves the tapped record as the reader left it: expanded once only.
    ASSERT_NE(tab->card("r2"), nullptr);
    // Only the addresses are compared. The old pointer must not be used for anything else from
    // here on, as its card has been replaced.
    EXPECT_NE(tab->card("r2"), middle) << "a record added rebuilds the list";
    EXPECT_FALSE(tab->card("r2")->text()->isExpanded());

    // A picture in the editor grows the box to 170 px; removing it brings it back.
    QTemporaryDir pictures;
    const QString picture = pictures.filePath(QStringLiteral("shot.png"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    // Stands in for the system's file dialog, which a test could not operate, and answers with the
    // picture saved above.
    ChosenFilesDialog files;
    files.files = {picture};
    FileDialogService::setInstance(&files);
    QTest::mouseClick(tab->editor()->findChild<QToolButton*>(QStringLiteral("appendRecordPicture")),
                      Qt::LeftButton);
    // The maximum height is the sign that the picture arrived in the editor, as it switches
    // between two fixed values: one for text alone and one with pictures.
    ASSERT_TRUE(test::waitUntil(
        [&] { return box->maximumHeight() == detail::ui::AppendRecordsTab::kInputHeightWithImages; }, 15000));
    auto* remove = tab->editor()->findChild<QToolButton*>(QStringLiteral("appendRecordRemove"));
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil(
        [&] { return box->maximumHeight() == detail::ui::AppendRecordsTab::kInputHeight; }, 15000));
    // The installed dialog is a local object, so it has to be withdrawn before the test ends and
    // the object goes.
    FileDialogService::setInstance(nullptr);

    // Its own "展开" opens the record again; the dialog closes while the floating "收起" stands.
    controls::BuildText* again = tab->card("r2")->text();
    // The record is scrolled to the top first, so the press goes to a part of the text that is in
    // view. The control's rectangle is empty until the text is laid out, which the next wait
    // covers.
    bar->setValue(tab->card("r2")->y());
    ASSERT_TRUE(test::waitUntil([&] { return !again->expandControlRect().isEmpty(); }, 15000));
    QTest::mouseClick(again, Qt::LeftButton, {}, again->expandControlRect().center().toPoint());
    ASSERT_TRUE(test::waitUntil([&] { return again->isExpanded(); }, 15000));
    ASSERT_TRUE(test::waitUntil([&] { return tab->floatingCollapse() != nullptr; }, 15000));
    // Closing with the floating control on screen checks that the control goes down together with
    // its dialog.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}

// The append tab's cards as the user meets them: a picture record shows its picture grid, a right
// click on a video record's video opens its media menu, the pointer over a record shows its actions, "复制"
// puts its text on the clipboard, "删除" asks, takes it from the tab at once and asks the sync peer, whose
// 200 removes its row; a double click edits the record in the page's own editor.
TEST_F(NotesPageDetailTest, AppendCardsShowTheirPicturesCopyDeleteAndEditInThePage) {
    // Three records hang on p1, 50, 100 and 200 seconds after it: r0 with a video, r1 with a
    // picture and r2 with text alone. Newest first, the tab shows r2, r1, r0.
    served().pullStore.push_back(servedNote("p1", "周会纪要", 1720000000));
    PulledItem picture = servedNote("r1", "", 1720000100);
    picture.set_parent_id("p1");
    picture.set_content(R"([{"insert":"白板照片\n"}])");
    picture.set_type(2);
    auto* attached = picture.add_attachment();
    attached->set_file_id("board1");
    attached->set_path("test/7/image/board.png");
    served().pullStore.push_back(picture);
    ServedStorage storage(*service);
    // The object is stored under the very path the attachment names, so the download finds it. One
    // plain colour is used so that the drawn thumbnail can later be recognised by it.
    service->state<local::TransferState>().objects.insert("test/7/image/board.png",
                                                          pngOf(Qt::darkGreen, QSize(200, 150)));
    PulledItem text = servedNote("r2", "第二条追记", 1720000200);
    text.set_parent_id("p1");
    served().pullStore.push_back(text);
    PulledItem video = servedNote("r0", "", 1720000050);
    video.set_parent_id("p1");
    video.set_content(R"([{"insert":"\n"}])");
    video.set_type(UICons::getBlockTypeInt("video"));
    auto* clip = video.add_attachment();
    clip->set_file_id("clip1");
    clip->set_name("演示.mp4");
    clip->set_path("test/7/video/clip1.mp4");
    served().pullStore.push_back(video);
    auto& sync = service->state<local::SyncSocketState>();
    // The peer's answer is fixed before the window starts, so the delete further down is confirmed
    // as soon as it is asked.
    sync.answers.insert(QStringLiteral("update_status"), local::SyncAnswer{200});
    QTemporaryDir runtime;
    auto media = hublessMedia(runtime);
    signIn();
    // The media parts are handed to the shell while it starts, so they have to exist before this
    // call and stay alive while the window uses them.
    start([&](AppShell& s) { return media->extras(s); });
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    ASSERT_TRUE(settled());
    QPointer<detail::ui::NoteDetailDialog> dialog = tapFirstCardForDetail(parts().page->list());
    ASSERT_FALSE(dialog.isNull());
    detail::ui::RightTabView* pane = dialog->page()->rightTabView();
    ASSERT_NE(pane, nullptr);
    detail::ui::AppendRecordsTab* tab = pane->appendTab();
    ASSERT_TRUE(
        test::waitUntil([&] { return tab->isVisible() && tab->card("r1") && tab->card("r2"); }, 15000));
    EXPECT_EQ(tab->cards().front()->uniqueId(), QStringLiteral("r2")) << "newest first";

    // The picture record: its text and its picture grid, as the notes list shows them.
    notes::AppendRecordCard* pictureCard = tab->card("r1");
    // The cast gives null when the block is missing or of another kind, so one assertion covers
    // both.
    auto* grid =
        qobject_cast<controls::NoteImageGrid*>(pictureCard->mediaBlock(notes::ui::MediaPart::pictures));
    ASSERT_NE(grid, nullptr) << "the record's pictures are shown";
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->thumbnails().size(), 1);

    // A right click on a video opens its media menu: "附件另存为" alone for a video.
    ASSERT_TRUE(test::waitUntil([&] { return tab->card("r0") != nullptr; }, 15000));
    auto* videoBlock = qobject_cast<controls::VideoContainerWidget*>(
        tab->card("r0")->mediaBlock(notes::ui::MediaPart::video));
    ASSERT_NE(videoBlock, nullptr) << "the record's video is shown";
    ASSERT_NE(videoBlock->thumbnail(), nullptr);
    // The press is passed in as a function, so the helper decides when it happens and can collect
    // what the menu offers. Values and labels are compared separately, as one is the choice's key
    // and the other the text shown.
    const PopupEntries offered =
        choosePopupEntry([&] { QTest::mouseClick(videoBlock->thumbnail(), Qt::RightButton); }, QString());
    EXPECT_EQ(offered.values, QStringList{QStringLiteral("downOther")});
    EXPECT_EQ(offered.labels, QStringList{QStringLiteral("附件另存为")});

    // The actions show only under the pointer.
    QPointer<notes::AppendRecordCard> textCard = tab->card("r2");
    using Kind = notes::AppendRecordCardRules::ActionKind;
    // The button exists even while it is hidden, so the checks are on its visibility and not on
    // its presence.
    QToolButton* copy = textCard->actionButton(Kind::copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isVisible());
    // (The offscreen platform's pointer moves reach the window under it, not this dialog.)
    QEnterEvent enter(QPointF(20, 10), textCard->mapTo(textCard->window(), QPointF(20, 10)),
                      textCard->mapToGlobal(QPointF(20, 10)));
    QApplication::sendEvent(textCard, &enter);
    EXPECT_TRUE(copy->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(textCard, &leave);
    EXPECT_FALSE(copy->isVisible());
    // The pointer enters once more and stays, because the picture below and the presses on copy
    // and delete all need the actions shown.
    QApplication::sendEvent(textCard, &enter);
    ASSERT_TRUE(copy->isVisible());
    ASSERT_TRUE(test::waitUntil(
        [&] { return grid->thumbnails().first()->state() == controls::MediaImageWidget::State::loaded; },
        15000))
        << "the record's picture is loaded before it is pictured";
    {
        // The cards as drawn, one under the pointer: each with its text, the picture record's
        // picture on its card, the hovered card's copy action.
        QWidget* shown = dialog.data();
        // Taken only after the thumbnail has loaded; an earlier picture would show the box before
        // its image.
        const QImage shot = shown->grab().toImage();
        const auto at = [&](const QWidget* w) { return test::shots::regionOf(w, shown, shot); };
        const QRect paneAt = at(pane);
        for (notes::AppendRecordCard* card : tab->cards()) {
            // The list scrolls, so a card can be partly outside the pane. Only the visible part is
            // judged, and less than 24 pixels of height is skipped: a card of which 16 rows show
            // has too little on it to measure.
            const QRect drawn = at(card).intersected(paneAt);
            if (drawn.height() < 24) {
                continue;
            }
            EXPECT_GT(test::shots::inkShare(shot, drawn), 0.01)
                << card->uniqueId().toStdString() << " is drawn";
        }
        // The served picture is one dark green: its thumbnail shows it, not an empty box.
        const QRect thumb = at(grid->thumbnails().first());
        // A thumbnail of 20 by 20 has 400 pixels and would fail. The lower bound keeps a collapsed
        // picture from passing the colour check on a handful of pixels.
        ASSERT_GT(thumb.width() * thumb.height(), 400);
        EXPECT_GT(test::shots::shareNear(shot, thumb, QColor(Qt::darkGreen)), 0.8)
            << "the record's picture shows on its card";
        EXPECT_GT(test::shots::inkShare(shot, at(copy)), 0.02) << "the hovered card's copy action is drawn";
        EXPECT_TRUE(test::shots::saveForReview(shot, QStringLiteral("detail_append_cards.png")));
    }
    // Emptied first, so the text found afterwards can only come from the copy action.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed(), QStringLiteral("第二条追记"));

    // "删除": asked first, then gone from the tab at once, and the peer's 200 removes its row.
    QTest::mouseClick(textCard->actionButton(Kind::remove), Qt::LeftButton);
    // The question is created by the press, so it is searched for on each poll. The QPointer turns
    // null if the dialog is deleted.
    QPointer<controls::AffirmDialogWidget> ask;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            ask = dialog->window()->findChild<controls::AffirmDialogWidget*>();
            return ask && ask->isVisible();
        },
        15000));
    EXPECT_EQ(ask->contentLabel()->text(), notes::AppendRecordCardRules::kDeleteText);
    QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
    // The tab drops the card without waiting for the peer, while the row in the store goes only
    // after the answer. That is why the frame and the row are waited for separately below.
    ASSERT_TRUE(test::waitUntil([&] { return tab->card("r2") == nullptr; }, 15000)) << "gone at once";
    EXPECT_EQ(pane->tabButton(0)->text(), QStringLiteral("追记"));
    EXPECT_EQ(pane->tabBadge(0), 2);
    ASSERT_TRUE(test::waitUntil([&] { return !sync.framesOf("update_status").isEmpty(); }, 15000));
    // The request is a JSON text inside the frame's own JSON, so it has to be parsed a second time
    // to reach its fields.
    const QJsonObject body =
        QJsonDocument::fromJson(sync.framesOf("update_status").first().value("request").toString().toUtf8())
            .object();
    EXPECT_EQ(body.value("unique_id").toString(), QStringLiteral("r2"));
    EXPECT_EQ(body.value("status").toInt(), -1);
    EXPECT_TRUE(test::waitUntil(
        [] { return !db::NoteListActionHelper::instance().findNoteByUniqueId(QStringLiteral("r2")); },
        15000));

    // A double click edits the record in the page, not in the append dialog.
    pictureCard = tab->card("r1");
    // Fetched anew, because the delete may have rebuilt the tab's cards since the first lookup.
    ASSERT_NE(pictureCard, nullptr);
    // A point close to the card's corner, away from the text and the picture, which may handle a
    // press themselves.
    QTest::mouseDClick(pictureCard, Qt::LeftButton, {}, QPoint(4, 4));
    detail::NoteDetailLogic* logic = dialog->page()->logic();
    ASSERT_TRUE(test::waitUntil([&] { return logic->isAppendEditMode(); }, 15000));
    ASSERT_TRUE(logic->editingAppendBean().has_value());
    EXPECT_EQ(logic->editingAppendBean()->unique_id, QStringLiteral("r1"));
    EXPECT_TRUE(test::waitUntil(
        [&] { return dialog->page()->editPanel() && dialog->page()->editPanel()->isVisible(); }, 15000));
    EXPECT_EQ(shell->homeWindow()->findChild<notes::AppendRecordDialogWidget*>(), nullptr);
    // The edit mode is left before Escape is sent, so the key meets the plain detail and closes
    // it.
    logic->exitEditMode();
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}

// The points tab's usage reaches the usage log: its opening ("1172"), its copy ("1124") and,
// for a note without points, "点击获取" ("1272"), which also asks the service to create them.
// Points whose overview holds only blanks copy nothing: "暂无内容可复制", no usage.
TEST_F(NotesPageDetailTest, ThePointsTabsOpeningCopyAndFetchAreReportedAsUsage) {
    // The three notes share one time, so their order in the list is not settled by it. Rows are
    // therefore looked up by uid before each tap.
    serveSummarisedRecording("n1", "会议要点", "f1");
    serveSummarisedRecording("n2", "周会", "f2");
    serveSummarisedRecording("n3", "晨会", "f3");
    auto& detailState = service->state<local::DetailState>();
    // One answer for each path: n1 has points to copy, n2 has none and offers to fetch them, n3
    // has finished points made of blanks only.
    detailState.qaPoints["n1"] = {QJsonObject{{"status", 2}, {"overview", "## 要点\n预算已确认"}}};
    detailState.qaPoints["n2"] = {QJsonObject{{"status", 3}}};
    detailState.qaPoints["n3"] = {QJsonObject{{"status", 2}, {"overview", "\n  \n"}, {"markdown", ""}}};
    AliLogManager::setTrackingBase(service->baseUrl());
    // The tracking address is static and would reach into later tests. The guard resets it on
    // leaving the test, also when an assertion returns early.
    const auto restoreTracking = qScopeGuard([] { AliLogManager::setTrackingBase(QString()); });
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, 15000));
    ASSERT_TRUE(settled());
    // A reference, not a copy, so the counts below include queries that arrive later.
    const auto& usage = service->state<local::ServerState>().usageTrackQueries;
    const auto reported = [&](const QByteArray& code) {
        // Counts the queries that name this event code. The totals run over the whole test, which
        // is why openings go 1, 2, 3 across the three notes while copies stay at 1.
        int n = 0;
        for (const QByteArray& q : usage) {
            n += q.contains("event_id=" + code) ? 1 : 0;
        }
        return n;
    };
    // Opens the detail of a row and presses its points tab as the user would, since the press is
    // what should be reported. It gives null when no detail opened; when the tab never shows,
    // nothing is pressed and the caller's later checks fail.
    const auto openPoints = [&](int row) -> QPointer<detail::ui::NoteDetailDialog> {
        QPointer<detail::ui::NoteDetailDialog> dialog = tapCard(parts().page->list(), row);
        if (!dialog) {
            return dialog;
        }
        detail::NoteDetailLogic* logic = dialog->page()->logic();
        QPushButton* tab = nullptr;
        test::waitUntil(
            [&] {
                // A points index below zero means there is no such tab yet, so no name is built
                // from it. The button is searched for on each poll, because its number shifts when
                // the chapters load.
                tab = logic->qaTabIndex() >= 0 ? dialog->page()->findChild<QPushButton*>(
                                                     QStringLiteral("detailTab_%1").arg(logic->qaTabIndex()))
                                               : nullptr;
                return tab && tab->isVisible() && logic->tabLabels().contains(QStringLiteral("要点"));
            },
            15000);
        if (tab) {
            QTest::mouseClick(tab, Qt::LeftButton);
        }
        return dialog;
    };
    const int row1 = static_cast<int>(listed().indexOf(QStringLiteral("n1")));
    QPointer<detail::ui::NoteDetailDialog> dialog = openPoints(row1);
    ASSERT_FALSE(dialog.isNull());
    auto* copy = dialog->page()->findChild<QPushButton*>("qaCopy");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return copy->isVisible(); }, 15000));
    QTest::mouseClick(copy, Qt::LeftButton);
    // The copy is the overview as it was served, heading marks included, and not the text as
    // drawn.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("## 要点\n预算已确认"));
    EXPECT_TRUE(test::waitUntil([&] { return reported("1172") == 1 && reported("1124") == 1; }, 15000))
        << reported("1172") << " openings, " << reported("1124") << " copies";
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));

    dialog = openPoints(static_cast<int>(listed().indexOf(QStringLiteral("n2"))));
    ASSERT_FALSE(dialog.isNull());
    auto* fetch = dialog->page()->findChild<QPushButton*>("qaFetch");
    ASSERT_NE(fetch, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return fetch->isVisible(); }, 15000));
    QTest::mouseClick(fetch, Qt::LeftButton);
    // One press must give one usage report and one request to create the points. The exact count
    // would also show a request sent twice.
    EXPECT_TRUE(test::waitUntil([&] { return reported("1272") == 1 && detailState.qaCreates == 1; }, 15000))
        << reported("1272") << " fetches, " << detailState.qaCreates << " creates";
    EXPECT_EQ(reported("1172"), 2);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));

    dialog = openPoints(static_cast<int>(listed().indexOf(QStringLiteral("n3"))));
    ASSERT_FALSE(dialog.isNull());
    copy = dialog->page()->findChild<QPushButton*>("qaCopy");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return copy->isVisible(); }, 15000));
    // A known text is placed first, so an unwanted copy would show by replacing it, even one that
    // copies blanks.
    QApplication::clipboard()->setText(QStringLiteral("之前"));
    test::RecordingToastNotifier toasts;
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("之前"));
    EXPECT_TRUE(std::any_of(toasts.calls.cbegin(), toasts.calls.cend(),
                            [](const QString& c) { return c.section(u'|', 1, 1) == "暂无内容可复制"; }))
        << toasts.calls.size() << " toasts";
    // The third opening is waited for before the copies are counted, which gives a wrongly sent
    // copy report time to arrive too.
    EXPECT_TRUE(test::waitUntil([&] { return reported("1172") == 3; }, 15000));
    EXPECT_EQ(reported("1124"), 1) << "nothing copied, nothing reported";
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}

// A note without summary opens on "原文" (its own card, in the detail form) and "思维导图"; a
// note the writing feature generated reads there as an official document (its body paragraphs
// indented, no blank lines), as does a summarised one's own text on the summary tab; the list's
// card of the same note stays in its ordinary form.
TEST_F(NotesPageDetailTest, ANoteWithoutSummaryShowsItsCardAndAnOfficialDocumentReadsAsOne) {
    // The doubled backslash puts a backslash and an n into the text, and the card's text below
    // shows them read as line breaks. The blank line between the paragraphs is there to tell the
    // ordinary form from the official one.
    served().pullStore.push_back(servedNote("p1", "普通笔记\\n\\n第二段", 1720000000));
    served().pullStore.push_back(servedNote("g1", "关于开会的通知\\n\\n各部门：", 1720000100));
    serveSummarisedRecording("g2", "关于值班的通知\\n\\n各单位：", "f2");
    auto& records = service->state<local::GovernmentWritingState>().records;
    // Filed under the note's uid. p1 has no entry, which leaves it an ordinary note.
    records["g1"] = QJsonObject{{"generated", true}, {"generation_id", "w1"}};
    records["g2"] = QJsonObject{{"generated", true}, {"generation_id", "w2"}};
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, 15000));
    ASSERT_TRUE(settled());
    // Row 0 is enough, as the detail's card is a list view holding that one note. A missing view,
    // layout or document gives an empty string, so the helper can be polled while the page is
    // still loading.
    const auto cardText = [](notes::ui::NoteListView* list) -> QString {
        const auto layout = list ? list->cardLayout(0) : std::nullopt;
        QTextDocument* doc = layout ? list->painter().document(*layout) : nullptr;
        return doc ? doc->toPlainText() : QString();
    };
    const auto detailCard = [](detail::ui::NoteDetailDialog* dialog) -> notes::ui::NoteListView* {
        auto* card = dialog->page()->findChild<notes::ui::NoteListView*>(QStringLiteral("detailNoteCard"));
        // A hidden card counts as none, so a wait on this does not end before the tab is shown.
        return card && card->isVisible() ? card : nullptr;
    };

    QPointer<detail::ui::NoteDetailDialog> dialog =
        tapCard(parts().page->list(), static_cast<int>(listed().indexOf(QStringLiteral("p1"))));
    ASSERT_FALSE(dialog.isNull());
    detail::NoteDetailLogic* logic = dialog->page()->logic();
    EXPECT_EQ(logic->tabLabels(), QStringList({"原文", "思维导图"}));
    ASSERT_TRUE(test::waitUntil([&] { return detailCard(dialog) != nullptr; }, 15000));
    EXPECT_EQ(cardText(detailCard(dialog)), QStringLiteral("普通笔记\n\n第二段"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));

    dialog = tapCard(parts().page->list(), static_cast<int>(listed().indexOf(QStringLiteral("g1"))));
    ASSERT_FALSE(dialog.isNull());
    logic = dialog->page()->logic();
    // That the note was generated becomes known only from the service, after the page has opened,
    // so flag and text are polled together. The blank line drops out and both paragraphs begin
    // with two ideographic spaces.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return logic->isGovernmentWritingNote() && detailCard(dialog) &&
                   cardText(detailCard(dialog)) ==
                       QStringLiteral("\u3000\u3000关于开会的通知\n\u3000\u3000各部门：");
        },
        15000))
        << logic->isGovernmentWritingNote() << " " << (detailCard(dialog) != nullptr) << " "
        << cardText(detailCard(dialog)).toStdString();
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));

    dialog = tapCard(parts().page->list(), static_cast<int>(listed().indexOf(QStringLiteral("g2"))));
    ASSERT_FALSE(dialog.isNull());
    logic = dialog->page()->logic();
    controls::BuildText* summary = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The summary is fetched again on each poll, because it may be rebuilt once the note
            // is known to be an official document.
            summary = shownSummary(dialog->page());
            return logic->isGovernmentWritingNote() && summary && summary->isGovernmentDocument() &&
                   summary->document();
        },
        15000));
    // Only the second paragraph is looked for. Its indent is enough to show the official form on
    // the summary tab as well.
    EXPECT_TRUE(summary->document()->toPlainText().contains(QStringLiteral("\u3000\u3000各单位：")))
        << summary->document()->toPlainText().toStdString();
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));

    // The list's own cards are ordinary notes.
    const int g1 = static_cast<int>(listed().indexOf(QStringLiteral("g1")));
    // Scrolled to first, so that the card is laid out when its document is asked for. The detail
    // of the same note has just been shown in the official form, so this also proves that the form
    // did not carry over into the list.
    parts().page->list()->scrollToNote(g1);
    const auto layout = parts().page->list()->cardLayout(g1);
    ASSERT_TRUE(layout.has_value());
    QTextDocument* ordinary = parts().page->list()->painter().document(*layout);
    ASSERT_NE(ordinary, nullptr);
    EXPECT_EQ(ordinary->toPlainText(), QStringLiteral("关于开会的通知\n\n各部门："));
}
