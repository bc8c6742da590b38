// The notes page's controls pressed in the composed window against the local service: sync now,
// files dropped on the list, the filters that end batch mode and fill the composer, the folder
// chip, pulled quotes and checklist ticks in painted cards.
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/notes_page_fixture.h"
#include "controls/ui/small_buttons.h"
#include "controls/ui/tooltips.h"
#include "editor/ui/block_decorations.h"
#include "local_service/local_service.h"
#include "local_service/routes/folder_state.h"
#include "local_service/routes/sign_in_state.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/operations/ui/batch_operate_widget.h"
#include "notes/tags/ui/tag_section_view.h"
#include "shell/version_check.h"
#include "sync/connection_sync.h"
#include "vl_user_tag.pb.h"

using namespace vorlen;

namespace {

// Drives real widgets of the composed window and checks what follows in the service's request log,
// the note table and the controller. The tests fill the service's state first, then sign in and
// start, so the first pull finds the data, and most of them settle before pressing anything.
// cardOf() brings a card into view and returns its layout, whose rectangles are relative to the
// card, and inList() turns them into viewport points to click. postedOfType() and storedNotes()
// count on the service's side and the table's side, so a note that got halfway shows as a
// mismatch.
class NotesPageControlsTest : public NotesPageWiringTest {
protected:
    /// The page's first load and the catch-up of its first connection are over, and what they
    /// started has been answered.
    void settle() { ASSERT_TRUE(startUpSettled()); }
    // Found by object name and null when the page has no such child, so callers assert it before
    // pressing.
    [[nodiscard]] QWidget* refreshControl() const { return parts().page->findChild<QWidget*>("refresh"); }
    /// The card of `uid` in view, painted, and its layout.
    std::optional<notes::ui::CardLayout> cardOf(const QString& uid) const {
        notes::ui::NoteListView* list = parts().page->list();
        const int index = int(listed().indexOf(uid));
        if (index < 0) {
            return std::nullopt;
        }
        // The scroll comes before the repaint, and repaint() paints at once where update() would
        // only queue it, so the layout read next belongs to the card in its new place.
        list->scrollToNote(index);
        list->viewport()->repaint();
        return list->cardLayout(index);
    }
    // The uid must be listed: indexOf() gives -1 otherwise and the row is not checked here. With a
    // card at (0, 300) and a rectangle of 60 by 18 at (16, 20) inside it, the moved rectangle
    // starts at (16, 320) and its centre is (45, 328).
    [[nodiscard]] QPoint inList(const QString& uid, QRect inCard) const {
        return inCard.translated(parts().page->list()->cardRect(int(listed().indexOf(uid))).topLeft())
            .center();
    }
    /// The notes the service took of a wire type (2 picture, 5 file).
    [[nodiscard]] int postedOfType(int type) const {
        // The conditional binds more loosely than the && before it, so an entry adds 1 only when
        // both the path and the type match. An entry without a type reads as 0 and is counted for
        // neither 2 nor 5.
        int n = 0;
        for (const auto& a : service->state<local::NoteServiceState>().accepted) {
            n += a.path == "/v1/block/upload-block" && a.json.value("type").toInt() == type ? 1 : 0;
        }
        return n;
    }
    [[nodiscard]] int storedNotes() const {
        // The count comes from the table, not from the list, so a filter that hides notes leaves
        // it unchanged. A failed query gives -1, which no test can mistake for an empty store.
        const auto rows = shell->session().services().noteStore().select(
            QStringLiteral("SELECT COUNT(*) AS n FROM TABLE_NOTE_LIST WHERE status = 1"), {});
        return rows && !rows->isEmpty() ? rows->first().value("n").toInt() : -1;
    }
};

/// Drags local files over `list` and drops them, as the desktop delivers a drop to its viewport;
/// true when the list took them.
bool dropOn(notes::ui::NoteListView* list, const QStringList& paths) {
    // Both events only borrow this object. It can live on the stack because sendEvent() returns
    // after the event has been handled.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths) {
        urls << QUrl::fromLocalFile(p);
    }
    mime.setUrls(urls);
    const QPointF at(list->viewport()->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &enter);
    // A desktop delivers a drop only after the drag was accepted on entering, so a refused drag
    // ends here and no drop is sent.
    if (!enter.isAccepted()) {
        return false;
    }
    // The checks here are EXPECT, since gtest's ASSERT returns without a value and cannot stand in
    // a function that returns bool.
    EXPECT_TRUE(list->isDraggingFiles()) << "the invitation to drop covers the list";
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &drop);
    EXPECT_FALSE(list->isDraggingFiles());
    return drop.isAccepted();
}

}  // namespace

// One window runs through the three cases in turn, so each press also proves that the press before
// it left the control usable. The counts are differences against a value taken just before the
// press.
TEST_F(NotesPageControlsTest, SyncNowPullsOnceAndIsTappableAgainAfterAnErrorAndOffline) {
    served().pullStore.push_back(servedNote("n1", "第一条", 1720000000));
    signIn();
    start();
    // Start-up pulls have to be over first, or they would be counted as the press's own. The
    // assertion inside settle() returns only from settle(), so a failure there is recorded while
    // the test runs on.
    settle();
    QWidget* refresh = refreshControl();
    ASSERT_NE(refresh, nullptr);
    notes::ContentController* controller = parts().controller;
    struct Case {
        const char* name;
        bool online;
        std::optional<int> status;
        size_t pulls;
    };
    // Offline last: going back online would reconnect and catch up, which pulls too.
    for (const Case& c : {Case{"online", true, std::nullopt, 1}, Case{"server error", true, 500, 1},
                          Case{"offline", false, std::nullopt, 0}}) {
        network.setUp(c.online);
        if (c.status) {
            // The failure is set for one request. The expected difference of one pull in this case
            // also says that the failed request is not repeated within the same refresh.
            local::Behaviour failing;
            failing.status = c.status;
            failing.times = 1;
            service->setBehaviour("/v1/pull/block", failing);
        }
        const size_t before = pulls();
        // The spy is connected before the press because the refresh starts within the click
        // itself. The full count is two, one change to syncing and one back, and that holds
        // offline too, where no pull reaches the service.
        QSignalSpy syncing(controller, &notes::ContentController::isSyncingChanged);
        QTest::mouseClick(refresh, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_GE(syncing.count(), 1) << c.name << ": the press starts the refresh";
        ASSERT_TRUE(test::waitUntil([&] { return !controller->isSyncing(); }, 15000)) << c.name;
        EXPECT_EQ(syncing.count(), 2) << c.name;
        EXPECT_EQ(refresh->toolTip(), QStringLiteral("立即同步")) << c.name;
        EXPECT_EQ(pulls() - before, c.pulls) << c.name;
        EXPECT_EQ(controller->headerTitle(), QStringLiteral("最近记录")) << c.name;
    }
}

// The first half proves that the drop works in this window, which gives the refusal in the second
// half its meaning: the same PDF is taken before the edit opens and turned away after.
TEST_F(NotesPageControlsTest, APdfAndAPictureDroppedOnTheListBecomeNotesButNotWhileAnEditIsOpen) {
    ServedStorage storage(*service);
    served().pullStore.push_back(servedNote("n1", "第一条", 1720000000));
    QTemporaryDir files;
    const QString pdf = files.filePath(QStringLiteral("报告.pdf"));
    QFile doc(pdf);
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.write("%PDF-1.4\n%%EOF\n");
    // Closing writes out the buffered bytes, so the list finds the whole file on disk when it
    // reads the dropped path.
    doc.close();
    const QString picture = files.filePath(QStringLiteral("图.png"));
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    ASSERT_TRUE(img.save(picture));
    signIn();
    start();
    settle();
    notes::ui::NoteListView* list = parts().page->list();
    ASSERT_TRUE(dropOn(list, {pdf, picture}));
    EXPECT_TRUE(test::waitUntil([&] { return postedOfType(5) == 1 && postedOfType(2) == 1; }, 20000))
        << "a file note and a picture note reached the service";
    // One pulled note and two dropped ones. The table is read without a wait, so both rows must
    // already be there once the service holds both posts.
    EXPECT_EQ(storedNotes(), 3);

    // An open inline edit: the list takes no files.
    const auto card = cardOf("n1");
    ASSERT_TRUE(card);
    // A default point is (0, 0), which isNull() reports, so it doubles as the mark for a card
    // without an edit action.
    QPoint edit;
    for (const auto& a : card->actions) {
        if (a.action.id == notes::cards::HeaderActionId::edit) {
            edit = inList("n1", a.rect);
        }
    }
    ASSERT_FALSE(edit.isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, edit);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The panel is looked up again on each poll, so it does not matter whether it is
            // created during the click or some turns later.
            auto* panel = shell->homeWindow()->findChild<notes::EditContent*>();
            return panel && panel->isVisible();
        },
        15000));
    EXPECT_FALSE(dropOn(list, {pdf}));
    // Nothing is expected to arrive, so there is no event to wait for. Traffic is left to finish
    // first, otherwise a late upload would slip past the unchanged counts below.
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_EQ(postedOfType(5), 1);
    EXPECT_EQ(storedNotes(), 3);
}

// Leaving batch mode by switching lists must drop the selection without acting on it. That is
// checked on three sides: no HTTP status update, no batch delete frame on the socket, and three
// rows still in the table.
TEST_F(NotesPageControlsTest, SwitchingListsEndsBatchModeAndTheTickedNoteStays) {
    for (const char* uid : {"a", "b", "c"}) {
        // The character's code is added to the time, which gives each note its own: 'a' is 97 and
        // 'c' is 99, so they end in 097 and 099.
        served().pullStore.push_back(servedNote(uid, QStringLiteral("笔记 ") + uid, 1720000000 + uid[0]));
    }
    signIn();
    start();
    settle();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    auto* slot = parts().page->findChild<notes::BatchOperateWidget*>("batchOperate");
    ASSERT_NE(slot, nullptr);
    ASSERT_TRUE(pickFromCardMenu(list, 0, QStringLiteral("batch")));
    ASSERT_TRUE(test::waitUntil([&] { return slot->bar()->isVisible(); }, 15000));
    // The repaint brings the cards up to date with batch mode before the position of card c is
    // read and clicked.
    list->viewport()->repaint();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->cardRect(int(listed().indexOf("c"))).center());

    auto* rows = parts().page->leftPanel()->findChild<left_panel::MenuRowsView*>();
    ASSERT_NE(rows, nullptr);
    QTest::mouseClick(rows, Qt::LeftButton, {}, rows->rowRect(2).center());  // 收藏, which is empty
    EXPECT_TRUE(test::waitUntil([&] { return !slot->bar()->isVisible(); }, 15000)) << "batch mode ended";
    EXPECT_TRUE(test::waitUntil([&] { return listed().isEmpty(); }, 15000));
    EXPECT_FALSE(slot->deleteButton()->isVisible()) << "删除所选内容 no longer stands";
    // The two checks that follow look for absent requests, which mean something only after
    // whatever the switch started has been answered.
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(service->requestsTo("/v1/block/update-status").empty());
    EXPECT_TRUE(service->state<local::SyncSocketState>().framesOf("deleteBatchSelect").isEmpty());
    // The list is empty under this filter, yet the three rows remain, since the count reads the
    // table.
    EXPECT_EQ(storedNotes(), 3);
}

// The two notes are disjoint on purpose: f1 has a folder and no tag, t1 a tag and no folder. Each
// filter can therefore be recognised by the single uid it leaves in the list.
TEST_F(NotesPageControlsTest, TheFolderChipShowsAndFiltersByItsFolderAndATagRowFillsTheComposer) {
    service->state<local::FolderServiceState>().folders.push_back(servedFolder(7, 0, 1, "工作区"));
    served().pullStore.push_back(servedNote("f1", "在文件夹里", 1720000000, {}, 7));
    served().pullStore.push_back(servedNote("t1", "有标签", 1720000100, {"工作"}));
    // The tag is served in its own right besides being named on the note, and the panel's row is
    // found by the same name further down.
    vl_user_tag::VlUserTag::VlUserTagItem tag;
    tag.set_name("工作");
    tag.set_update_time(1720000000);
    service->state<local::TagServiceState>().tags.push_back(tag);
    signIn();
    start();
    settle();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The card is laid out anew on each poll, because the folder's name may arrive after
            // the note does.
            const auto card = cardOf("f1");
            return card && card->folderName == QStringLiteral("工作区");
        },
        15000))
        << "the chip names the note's folder";
    const auto none = cardOf("t1");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->folderName, QStringLiteral("未分类")) << "a note outside every folder offers the move in";

    notes::ui::NoteListView* list = parts().page->list();
    // cardOf() runs as an argument, so its scroll is finished before inList() asks where the card
    // is.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, inList("f1", cardOf("f1")->folderChip));
    EXPECT_TRUE(test::waitUntil([&] { return listed() == QStringList{"f1"}; }, 15000));
    EXPECT_EQ(parts().controller->getCurrentFolderId(), 7);

    auto* tags = parts().page->leftPanel()->findChild<tags::TagSectionView*>();
    ASSERT_NE(tags, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return tags->shownNames().contains("工作"); }, 15000));
    tags->repaint();
    // The header's buttons and a hovered row's menu button show the shared bubble, not the
    // toolkit's tip: above the button, 80 to its left, in the window; off them it goes.
    QTest::mouseMove(tags, tags->rowRect(QStringLiteral("工作")).center());
    // The rectangles are read while the row is hovered, which the third one needs, as its button
    // belongs to a hovered row.
    const struct {
        const char* text;
        QRect button;
    } hints[] = {{"批量操作", tags->batchButtonRect()},
                 {"添加标签", tags->addButtonRect()},
                 {"编辑、删除", tags->menuButtonRect(QStringLiteral("工作"))}};
    for (const auto& h : hints) {
        ASSERT_FALSE(h.button.isEmpty()) << h.text;
        // Going back to the row's middle first makes each button be entered afresh.
        QTest::mouseMove(tags, tags->rowRect(QStringLiteral("工作")).center());
        QTest::mouseMove(tags, h.button.center());
        QWidget* tip = tags->tooltip()->tip();
        ASSERT_NE(tip, nullptr) << h.text;
        EXPECT_EQ(tip->findChild<QLabel*>()->text(), QString::fromUtf8(h.text));
        // Positions are compared in the bubble's window. For a button 24 high whose corner maps to
        // (200, 100), the bubble belongs at (120, 51), as 24 + 25 = 49 is taken from the height.
        // mapTo() needs that window to be an ancestor of the panel.
        EXPECT_EQ(tip->pos(),
                  tags->mapTo(tip->window(), h.button.topLeft()) - QPoint(80, h.button.height() + 25))
            << h.text;
    }
    EXPECT_TRUE(tags->toolTip().isEmpty());
    QTest::mouseMove(tags, tags->rowRect(QStringLiteral("工作")).center() - QPoint(40, 0));
    EXPECT_EQ(tags->tooltip()->tip(), nullptr);
    QTest::mouseClick(tags, Qt::LeftButton, {}, tags->rowRect(QStringLiteral("工作")).center());
    // t1 lies outside folder 7, so its appearance shows that the tag replaces the folder filter
    // and does not narrow it.
    EXPECT_TRUE(test::waitUntil([&] { return listed() == QStringList{"t1"}; }, 15000));
    EXPECT_TRUE(parts().composer->document().plainText().startsWith(QStringLiteral("#工作 ")));
}

TEST_F(NotesPageControlsTest, AChecklistBoxTickedInAPaintedCardChangesTheNoteAndPostsIt) {
    PulledItem item = servedNote("todo", "", 1720000000);
    // In this content format the list attribute sits on the line break and applies to the line it
    // ends, so the text itself carries no attribute.
    item.set_content(R"([{"insert":"买菜"},{"insert":"\n","attributes":{"list":"unchecked"}}])");
    served().pullStore.push_back(item);
    signIn();
    start();
    settle();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"todo"}; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    const auto card = cardOf("todo");
    ASSERT_TRUE(card);
    QTextDocument* doc = list->painter().document(*card);
    ASSERT_NE(doc, nullptr);
    // The drawn box: the first point of the text whose press the document reads as its box.
    std::optional<QPoint> box;
    // The scan goes row by row over at most the 40 leftmost columns, and both conditions test the
    // result, so it stops at the first hit. A hit at (2, 5) with the text at (16, 40) is kept as
    // (18, 45), relative to the card.
    for (int y = 0; y < card->text.height() && !box; ++y) {
        for (int x = 0; x < std::min(40, card->text.width()) && !box; ++x) {
            if (editor::checkBoxAt(doc, QPointF(x, y))) {
                box = card->text.topLeft() + QPoint(x, y);
            }
        }
    }
    ASSERT_TRUE(box) << "the card draws the checklist box";
    const QPoint at = list->cardRect(0).topLeft() + *box;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(
        test::waitUntil([&] { return !service->requestsTo("/v1/block/update-content").empty(); }, 15000));
    const QJsonObject sent =
        QJsonDocument::fromJson(service->requestsTo("/v1/block/update-content").front().body).object();
    EXPECT_EQ(sent.value("unique_id").toString(), "todo");
    // Compact output has no spaces, so the pair can be matched as text. The quote before the value
    // matters: an unchecked entry does not contain this string.
    EXPECT_TRUE(QJsonDocument(sent.value("content").toArray())
                    .toJson(QJsonDocument::Compact)
                    .contains(R"("list":"checked")"))
        << QJsonDocument(sent).toJson().toStdString();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // The table is polled separately from the request, so the test does not depend on
            // which of the two is written first.
            const auto rows = shell->session().services().noteStore().select(
                QStringLiteral("SELECT content FROM TABLE_NOTE_LIST WHERE unique_id = 'todo'"), {});
            return rows && !rows->isEmpty() &&
                   rows->first().value("content").toString().contains(QStringLiteral("\"checked\""));
        },
        15000))
        << "the stored note is ticked";
}

TEST_F(NotesPageControlsTest, AStartWithTheLeftPanelCollapsedOffersToExpandItAndTheFirstPressDoes) {
    // The setting has to be stored before the window is built, so that the panel starts collapsed.
    // The last check passes false as the default, so a press that stored nothing would fail it.
    AppStorageUtil::put(QStringLiteral("leftTabExpandStorage"), false);
    signIn();
    start();
    auto* button = parts().page->findChild<QWidget*>("expandLeftButton");
    ASSERT_NE(button, nullptr);
    auto* tip = button->findChild<controls::CustomTooltip*>();
    ASSERT_NE(tip, nullptr) << "the shared hover bubble";
    EXPECT_EQ(tip->message(), QStringLiteral("展开"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(tip->message(), QStringLiteral("收起"));
    EXPECT_TRUE(AppStorageUtil::get(QStringLiteral("leftTabExpandStorage"), false).toBool());
}

TEST_F(NotesPageControlsTest, EachConnectionReloadsTheProfileAndKeepsTheToken) {
    // The profile is filed under the token the session signs in with, and its name differs from
    // the one to be replaced, so the change can only come from a reload.
    service->state<local::SignInState>().users.insert(
        QStringLiteral("tok"), QJsonObject{{"user_id", "u1"}, {"id", 12}, {"username", "新名字"}});
    signIn();
    start();
    settle();
    EXPECT_TRUE(test::waitUntil([&] { return !service->requestsTo("/v1/user/info").empty(); }, 15000));
    // Seeing the request is not enough: the service notes it before the client has read the
    // answer, hence a second wait for the new name.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const auto info = users->getUserInfo();
            return info && info->username() == QStringLiteral("新名字");
        },
        15000));
    EXPECT_EQ(users->getToken(), QStringLiteral("tok"));
}

TEST_F(NotesPageControlsTest, ATapOnTheVersionBadgeAsksTheServerForTheVersion) {
    signIn();
    start();
    settle();
    auto* badge = parts().page->findChild<QWidget*>("versionBadge");
    ASSERT_NE(badge, nullptr);
    // The newer version is set by hand, so the badge shows without the service having announced
    // one.
    shell->versions()->setNewVersion(QStringLiteral("99.0.0"));
    ASSERT_TRUE(test::waitUntil([&] { return badge->isVisible(); }, 15000));
    // Start-up may already have asked for the version, so the press is judged by a rise over this
    // count.
    const size_t before = service->requestsTo("/v1/sys/version").size();
    QTest::mouseClick(badge, Qt::LeftButton);
    EXPECT_TRUE(
        test::waitUntil([&] { return service->requestsTo("/v1/sys/version").size() > before; }, 15000))
        << "the user's own version check";
}

TEST_F(NotesPageControlsTest, BackToTopShowsAwayFromTheNewestNoteAndScrollsBackToIt) {
    // Times rise with the index, which makes n19 the newest note. Twenty cards are enough to
    // overflow the view, as the wait on the scroll range confirms.
    for (int i = 0; i < 20; ++i) {
        served().pullStore.push_back(
            servedNote(QStringLiteral("n%1").arg(i), QStringLiteral("第 %1 条").arg(i), 1720000000 + i));
    }
    signIn();
    start();
    settle();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 20; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    list->viewport()->repaint();
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 200; }, 15000));
    auto* button = list->backToTop();
    ASSERT_NE(button, nullptr);
    bar->setValue(bar->maximum());  // the newest note sits at the bottom
    EXPECT_FALSE(button->isShownButton());
    bar->setValue(0);
    ASSERT_TRUE(button->isShownButton()) << "shown away from the newest note";
    QTest::mouseClick(button, Qt::LeftButton);
    // The maximum is read again on each poll, so the target stays right if card heights change
    // while the list scrolls.
    EXPECT_TRUE(test::waitUntil([&] { return bar->value() == bar->maximum(); }, 15000));
}
