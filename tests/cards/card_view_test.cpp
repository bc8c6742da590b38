// The note list as a person uses it: clicks, double clicks and drops on the real painted view
// over the real page controller and store; the file-summary row against the local service.
#include <QAbstractTextDocumentLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "card_fixture.h"
#include "local_service/routes/card_state.h"
#include "support/service_round_trip.h"

using namespace vorlen;
using namespace vorlen::notes::ui;
using notes::cards::HeaderActionId;

namespace {

// Packs insert operations into the compact JSON array stored as a note's `content`. Building it
// from objects leaves the quoting and attributes to Qt, where a plain note can use a raw string.
QString contentJson(const QList<QJsonObject>& ops) {
    QJsonArray a;
    for (const auto& o : ops) {
        a.append(o);
    }
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

}  // namespace

// Fixture for tests that act on the shown list and read what the base fixture recorded: `ops` for
// opened notes, operations, warnings and links, and the service for requests. Most tests store
// notes, call loadStored() and show(), and take points from the current layout just before
// clicking. Taps and hover menus run on the stepped clock, so nothing delayed happens until a test
// advances it.
class NoteListViewTest : public test::CardViewTest {
protected:
    // The rect is moved from card to viewport coordinates and holds only until the list scrolls or
    // is laid out again, so callers scroll first and ask afterwards. A missing action gives a null
    // rect.
    QRect actionRect(int index, HeaderActionId id) {
        const auto l = view->cardLayout(index);
        for (const auto& a : l->actions) {
            if (a.action.id == id) {
                return a.rect.translated(view->cardRect(index).topLeft());
            }
        }
        return {};
    }
    int indexOf(const QString& uid) {
        const auto& list = controller->contentList();
        for (int i = 0; i < list.size(); ++i) {
            if (list[i].unique_id == uid) {
                return i;
            }
        }
        return -1;
    }
    /// Where document position `pos` of a card's text is drawn, in viewport coordinates.
    QPoint textPoint(int index, int pos) {
        // The block must be valid and laid out, so `pos` has to lie inside the shown text. The
        // result is 3 pixels right of the cursor's edge, at half the line's height.
        const auto l = view->cardLayout(index);
        QTextDocument* doc = view->painter().document(*l);
        const QTextBlock block = doc->findBlock(pos);
        const QPointF origin = doc->documentLayout()->blockBoundingRect(block).topLeft();
        const QTextLine line = block.layout()->lineForTextPosition(pos - block.position());
        const double x = line.cursorToX(pos - block.position());
        return (view->cardRect(index).topLeft() + l->text.topLeft() +
                QPointF(origin.x() + x + 3, origin.y() + line.y() + line.height() / 2))
            .toPoint();
    }
};

// Row 0 is the top row, so it holds "new" when the order is reversed and "old" otherwise. The last
// case keeps the reverse order but switches to the text filter, where the newest note goes back to
// the bottom.
TEST_F(NoteListViewTest, TheNewestSitsAtTheBottomExceptUnderReverseOrdersOfTheHomeLists) {
    storeNote("old", 1720000000);
    storeNote("mid", 1720000100);
    storeNote("new", 1720000200);
    struct Case {
        ListType order;
        notes::ElementEvent filter;
        bool newestOnTop;
    } cases[] = {
        {ListType::normalTimeDesc, notes::ElementEvent::mainBtn, false},
        {ListType::reverseTimeDesc, notes::ElementEvent::mainBtn, true},
        {ListType::updateReverseTimeDesc, notes::ElementEvent::mainBtn, true},
        {ListType::reverseTimeDesc, notes::ElementEvent::textBtn, false},
    };
    show();
    for (const Case& c : cases) {
        order = c.order;
        controller->itemCallBack(c.filter);
        QCoreApplication::processEvents();  // the filter's own queued reload
        // Loads again once the queued reload has run, so the three notes are counted in a settled
        // list and not halfway through a change of filter.
        controller->getPagedNoteData();
        ASSERT_EQ(controller->contentList().size(), 3) << int(c.filter);
        view->reload();
        // Guards the lookup below, which uses the row's note index directly on the content list.
        ASSERT_GE(view->noteIndexAtRow(0), 0);
        EXPECT_EQ(controller->contentList()[view->noteIndexAtRow(0)].unique_id.value_or("").toStdString(),
                  c.newestOnTop ? "new" : "old")
            << int(c.order) << "/" << int(c.filter);
    }
}

TEST_F(NoteListViewTest, AnEmptyFurtherPageKeepsTheReaderAtTheTopAndTheLastPageEndsTheAsks) {
    // 60 notes without tags and 10 with: the no-tag list counts all 70, so its page 2 is empty.
    for (int i = 0; i < 70; ++i) {
        const QString uid = QStringLiteral("n%1").arg(i);
        storeNote(uid, 1720000000 + i * 100);
        // Times rise by 100 seconds a note, so the tagged notes n0 to n9 are the ten oldest.
        if (i < 10) {
            ASSERT_TRUE(
                store()
                    .insert("TABLE_BLOCK_TAG",
                            db::RowMap{{"unique_id", uid}, {"name", "工作"}, {"userId", "u1"}, {"action", 0}})
                    .ok());
        }
    }
    controller->setSearchCondition(0, 0, true, false);
    QCoreApplication::processEvents();
    loadStored();
    ASSERT_EQ(controller->contentList().size(), 60);
    ASSERT_EQ(controller->totalCount(), 70);
    int asks = 0;
    notes::ui::NoteListViewDeps d = deps();
    // Wraps the controller's real paging to count the calls. The view is told true only for
    // `success`, so any other result reads as nothing more to load.
    d.loadMore = [&] {
        ++asks;
        return controller->onLoadMore() == notes::ContentController::LoadResult::success;
    };
    show(std::move(d));
    // In this layout the newest note is at the bottom and older pages join at the top, which is
    // why scroll value 0 is the place that asks for more.
    ASSERT_TRUE(view->isReverse());
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the list opens at the newest note";
    bar->setValue(0);                                         // the reader reaches the oldest card
    ASSERT_TRUE(test::waitUntil([&] { return asks >= 1; }));  // the queued look at the list's end
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(controller->localPage(), 2);
    EXPECT_EQ(bar->value(), 0) << "the empty page leaves the reader at the top";
    const QPoint middle = view->viewport()->rect().center();
    // The bar is already at 0, so these wheel steps cannot move it; each just gives the view
    // another chance to ask. Five steps may add only one ask to the first, making 2 in all.
    for (int i = 0; i < 5; ++i) {
        QWheelEvent up(QPointF(middle), view->viewport()->mapToGlobal(QPointF(middle)), QPoint(),
                       QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &up);
        QCoreApplication::processEvents();  // the queued look at the list's end
    }
    EXPECT_EQ(asks, 2) << "one more ask answers that nothing is left; none after it";
    EXPECT_EQ(controller->contentList().size(), 60);
}

TEST_F(NoteListViewTest, AnEmptyListSaysLoadingWhileAnOnlineSearchLoads) {
    show();
    EXPECT_EQ(view->emptyText(), "暂无数据");
    // The flag is flipped with no reload in between, so emptyText() has to look at it on each
    // call.
    searching = true;
    EXPECT_EQ(view->emptyText(), "加载中...");
}

TEST_F(NoteListViewTest, DroppedFilesAreTakenOnlyOnTheNotesPage) {
    show();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/a.png")});
    // Goes back to true at the end to show that the target can be switched on again after being
    // off. Each turn sends a fresh event, so no earlier acceptance carries over.
    for (bool target : {true, false, true}) {
        view->setDropTarget(target);
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        EXPECT_EQ(enter.isAccepted(), target);
    }
}

TEST_F(NoteListViewTest, ATapOnATagInsideACardNeverAlsoOpensTheCard) {
    const QJsonObject before{{"insert", "看 "}};
    const QJsonObject tag{{"insert", "#读书"}, {"attributes", QJsonObject{{"type", "tag"}}}};
    const QJsonObject after{{"insert", " 笔记很长的一段文字\n"}};
    storeNote("t1", 1720000000, db::RowMap{{"content", contentJson({before, tag, after})}});
    loadStored();
    show();
    const int i = indexOf("t1");
    ASSERT_GE(i, 0);
    // Counting through the inserts, "看 " fills positions 0 and 1, "#读书" 2 to 4, and the plain text
    // starts at 5. So 2 is the start of the tag and 8, used below, is the character 很.
    click(textPoint(i, 2));  // the tag chip
    // Twice the 200 ms after which the plain tap below opens the card, so a tap that had leaked
    // through would have shown by now.
    clock.advance(400);
    EXPECT_TRUE(ops.opened.isEmpty()) << "the tag took the tap";
    // QTest spaces its clicks past the double-click interval, and the card's own times are the
    // stepped clock's: the next click is a tap of its own.
    click(textPoint(i, 8));  // plain text
    EXPECT_TRUE(ops.opened.isEmpty()) << "a single tap waits for a possible double tap";
    clock.advance(200);
    EXPECT_EQ(ops.opened, QStringList{"t1"});
}

TEST_F(NoteListViewTest, ADoubleTapEditsAndNeverOpens) {
    storeNote("d1", 1720000000);
    loadStored();
    show();
    const QPoint at = textPoint(0, 0);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    // Waits well past the point where a single tap opens, to show that the second click cancelled
    // the pending one.
    clock.advance(500);
    EXPECT_TRUE(ops.opened.isEmpty());
    EXPECT_EQ(ops.operations, QStringList{"d1:edit"});
}

TEST_F(NoteListViewTest, HeaderActionsResendRefuseWhileUploadingAndToggleTodo) {
    storeNote("fail", 1720000000, db::RowMap{{"isUploadSuccess", "3"}});
    storeNote("busy", 1720000100, db::RowMap{{"isUploadSuccess", "1"}});
    storeNote("done", 1720000200, db::RowMap{{"is_todo", 1}});
    loadStored();
    show();
    // The card must be scrolled into view and painted before its button is looked up, since the
    // click goes to a viewport point. The loop below does the same for each note and looks the
    // index up again every time.
    view->scrollToNote(indexOf("fail"));
    view->viewport()->repaint();
    click(actionRect(indexOf("fail"), HeaderActionId::resend).center());
    EXPECT_EQ(ops.resent, QStringList{"fail"});
    for (const char* uid : {"busy", "done"}) {
        view->scrollToNote(indexOf(uid));
        view->viewport()->repaint();
        click(actionRect(indexOf(uid), HeaderActionId::todo).center());
    }
    // "busy" only draws the warning and leaves no operation. "done" is already a to-do, so the
    // same button takes the mark off and is recorded as cancelTodo.
    EXPECT_EQ(ops.warnings, QStringList{"请先上传笔记"});
    EXPECT_EQ(ops.operations, QStringList{"done:cancelTodo"});
}

TEST_F(NoteListViewTest, ALocationOpensItsMapLinkThroughTheOpener) {
    // `content` is an empty array, so the text on this card can only come from the label in
    // `attr`.
    storeNote(
        "loc", 1720000000,
        db::RowMap{
            {"type", "6"}, {"content", "[]"}, {"attr", R"({"location":"116,39","label":"家,一街,城"})"}});
    loadStored();
    show();
    const auto l = view->cardLayout(0);
    ASSERT_TRUE(l.has_value());
    ASSERT_FALSE(l->text.isEmpty()) << "the label's first and last part are shown";
    click(view->cardRect(0).topLeft() + l->parts.last().rect.center());
    ASSERT_EQ(ops.urls.size(), 1);
    EXPECT_TRUE(ops.urls[0].startsWith("https://")) << ops.urls[0].toStdString();
    // The stored "116,39" comes out as "116.0,39.0": the coordinates are written as decimals and
    // keep their order.
    EXPECT_TRUE(ops.urls[0].endsWith("position=116.0,39.0")) << ops.urls[0].toStdString();
    clock.advance(300);
    EXPECT_TRUE(ops.opened.isEmpty());
}

TEST_F(NoteListViewTest, ADoubleClickOnRetrySendsOneRequest) {
    storeNote("file", 1720000000, db::RowMap{{"type", "5"}, {"file_summary_status", 3}});
    loadStored();
    show();
    const auto l = view->cardLayout(0);
    ASSERT_TRUE(l.has_value());
    ASSERT_FALSE(l->fileRetry.isEmpty());
    const QPoint at = view->cardRect(0).topLeft() + l->fileRetry.center();
    click(at);
    click(at);
    // Waits for the first request to arrive, then lets the traffic settle before counting, so that
    // a second request still on its way would be caught.
    ASSERT_TRUE(
        test::waitUntil([&] { return !service->requestsTo("/v1/file/retry-file-ai-summary").empty(); }));
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_EQ(service->requestsTo("/v1/file/retry-file-ai-summary").size(), 1u);
}

TEST_F(NoteListViewTest, RestingOnCopyOpensItsMenuWhoseLineRunsAndAScrollClosesIt) {
    for (int i = 0; i < 8; ++i) {
        storeNote(QStringLiteral("n%1").arg(i), 1720000000 + i);
    }
    loadStored();
    show();
    const int i = indexOf("n7");
    // The note is brought into view and the pointer rested on 复制 until its menu opens there: a
    // late load may place the list again (a scroll, which holds the menu back) while it rests.
    QRect copy;
    QWidget* menu = nullptr;
    bool early = false;
    // Each try starts afresh: the pointer is parked in the corner, an old menu gets time to close,
    // and the card is scrolled to and measured. It succeeds only if a menu is open and the button
    // has not moved meanwhile; otherwise everything is repeated.
    ASSERT_TRUE(test::waitUntil([&] {
        QTest::mouseMove(view->viewport(), QPoint(1, 1));
        clock.advance(400);  // any menu left closes
        view->scrollToNote(i);
        view->viewport()->repaint();
        copy = actionRect(i, HeaderActionId::copy);
        if (copy.isEmpty()) {
            return false;
        }
        clock.advance(200);  // the scroll above has settled
        QTest::mouseMove(view->viewport(), copy.center());
        // Stops 1 ms short of the 100 ms rest to record whether the menu came too soon, then steps
        // over the limit. `early` keeps the value of the last try.
        clock.advance(99);
        early = view->hoverMenu() != nullptr;
        clock.advance(1);
        menu = view->hoverMenu();
        return menu != nullptr && actionRect(i, HeaderActionId::copy) == copy;
    }));
    EXPECT_FALSE(early) << "the menu waits 100 ms of rest";
    EXPECT_TRUE(menu->isVisible());
    // The point is 4 + 4 + 32 + 16 = 56 pixels down the menu. It depends on the menu's line
    // heights and order, so a change there needs a new offset.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(60, 4 + 4 + 32 + 16));  // "复制为Markdown"
    EXPECT_EQ(ops.operations, QStringList{"n7:copyMarkDown"});
    EXPECT_TRUE(test::waitUntil([&] { return view->hoverMenu() == nullptr; }))
        << "a tap on a line closes the menu";

    // Leaves the button and returns, because a new rest has to begin before the menu can open a
    // second time.
    QTest::mouseMove(view->viewport(), copy.center() + QPoint(0, 200));
    clock.advance(100);
    QTest::mouseMove(view->viewport(), copy.center());
    clock.advance(100);
    ASSERT_NE(view->hoverMenu(), nullptr);
    QWheelEvent wheel(QPointF(copy.center()), view->viewport()->mapToGlobal(QPointF(copy.center())), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_TRUE(test::waitUntil([&] { return view->hoverMenu() == nullptr; }))
        << "the list scrolled under it";
}

TEST_F(NoteListViewTest, ASummaryVideoOpensItsLinkOnlyOverHttps) {
    // Builds attachments that differ in `play_url` alone, so a difference in outcome can come only
    // from the link's scheme.
    const auto attachment = [](const char* url) {
        return QStringLiteral(
                   R"([{"id":"v1","is_iframe":1,"source_type":4,"iframe_content":{"play_url":"%1"}}])")
            .arg(QString::fromLatin1(url));
    };
    storeNote(
        "web", 1720000000,
        db::RowMap{
            {"type", "30"}, {"collect_summary_type", 1}, {"attachment", attachment("https://v.test/1")}});
    storeNote(
        "file", 1720000100,
        db::RowMap{
            {"type", "30"}, {"collect_summary_type", 1}, {"attachment", attachment("file:///etc/passwd")}});
    storeNote(
        "app", 1720000200,
        db::RowMap{{"type", "30"}, {"collect_summary_type", 1}, {"attachment", attachment("vorlen://x")}});
    loadStored();
    show();
    for (const char* uid : {"web", "file", "app"}) {
        const int i = indexOf(uid);
        view->scrollToNote(i);
        view->viewport()->repaint();
        const auto l = view->cardLayout(i);
        ASSERT_TRUE(l.has_value());
        ASSERT_FALSE(l->parts.isEmpty()) << uid;
        // Makes sure the click below really lands on the summary part; otherwise a link that stays
        // closed could simply mean the tap missed.
        ASSERT_EQ(l->parts.last().part, MediaPart::aiSummary) << uid;
        click(view->cardRect(i).topLeft() + l->parts.last().rect.topLeft() + QPoint(20, 20));
    }
    // Three taps leave one link: the file: and vorlen: addresses never reach the opener. The check
    // after it covers all three cards, so a refused link does not fall back to opening the note.
    EXPECT_EQ(ops.urls, QStringList{"https://v.test/1"});
    clock.advance(300);
    EXPECT_TRUE(ops.opened.isEmpty()) << "the video picture takes the tap alone";
}
