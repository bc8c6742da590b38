// Selecting inside the painted list as a person does: ticking cards in batch mode, and selecting
// a card's text with a drag and copying it with the keyboard, on the real view over the real
// page controller, the list's operation controller and its batch selection.
#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include "card_fixture.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/content_list_controller.h"
#include "support/screenshot_checks.h"

using namespace vorlen;
using namespace vorlen::notes::ui;
using notes::cards::HeaderActionId;

namespace {

// Fixture that sets a list operation controller and a batch selection beside the base fixture's
// page controller and view. A test stores notes, calls loadStored() and showWithList(), and only
// then asks for geometry, because the helpers turn the shown cards' layouts into viewport points.
// Clicks and drags go in as Qt events at those points. Results are read back from the list, from
// the view's selection or pixels, or from the ops record once the stepped clock has moved on.
class CardSelectionTest : public test::CardViewTest {
protected:
    // The base set-up comes first because controller.get() is handed on here. The list must exist
    // before the batch object that takes its pointer, and setBatchOperations() then closes the
    // circle, so each of the two knows the other.
    void SetUp() override {
        CardViewTest::SetUp();
        notes::ContentListDeps d;
        d.host = controller.get();
        d.online = [] { return true; };
        list = std::make_unique<notes::ContentListController>(d);
        notes::BatchDeps b;
        b.list = list.get();
        b.page = [this] { return controller.get(); };
        batch = std::make_unique<notes::BatchOperations>(b);
        list->setBatchOperations(batch.get());
    }
    // The base teardown runs while list and batch still exist, since the deps given to the view
    // carry raw pointers to both. The batch then goes before the list whose pointer it was given.
    void TearDown() override {
        CardViewTest::TearDown();
        batch.reset();
        list.reset();
    }
    // Stands in for a plain show() wherever a test needs batch mode or the list's copy. Note drags
    // are only recorded in `dragged`, so a test can prove that none began.
    void showWithList() {
        auto d = deps();
        d.listOperations = list.get();
        d.batch = batch.get();
        d.startNoteDrag = [this](const QString& uid) { dragged << uid; };
        show(std::move(d));
    }
    // Gives -1 for a uid that is not in the loaded list. The tests pass the result straight on as
    // a card index, so the note must be stored and loaded first.
    int indexOf(const QString& uid) const {
        const auto& l = controller->contentList();
        for (int i = 0; i < l.size(); ++i) {
            if (l[i].unique_id == uid) {
                return i;
            }
        }
        return -1;
    }
    // Rects in a layout are relative to their card, so the hit is moved by the card's corner. A
    // card without that action gives a null rect, which a caller should check with isValid()
    // before clicking its centre.
    QRect actionRect(int index, HeaderActionId id) const {
        const auto l = view->cardLayout(index);
        for (const auto& a : l->actions) {
            if (a.action.id == id) {
                return a.rect.translated(view->cardRect(index).topLeft());
            }
        }
        return {};
    }
    /// Where document position `pos` of a card's text is drawn, in viewport coordinates.
    QPoint textPoint(int index, int pos) const {
        const auto l = view->cardLayout(index);
        QTextDocument* doc = view->painter().document(*l);
        // `pos` counts from the start of the document, while a block's QTextLayout counts from the
        // start of the block, hence the subtraction below: in a block that starts at 5, position 7
        // is asked for as 2.
        const QTextBlock block = doc->findBlock(pos);
        // EXPECT_TRUE records the failure but carries on, so the same condition is tested again to
        // leave before the layout is dereferenced.
        EXPECT_TRUE(block.isValid() && block.layout()) << pos << " in " << doc->toPlainText().toStdString();
        if (!block.isValid() || !block.layout()) {
            return {};
        }
        const QPointF origin = doc->documentLayout()->blockBoundingRect(block).topLeft();
        const QTextLine line = block.layout()->lineForTextPosition(pos - block.position());
        const double x = line.cursorToX(pos - block.position());
        // Card corner, text area, block and line offsets add up to the viewport point. The extra
        // pixel steps off the cursor's edge to the right, and half the line height keeps the point
        // clear of neighbouring lines.
        return (view->cardRect(index).topLeft() + l->text.topLeft() +
                QPointF(origin.x() + x + 1, origin.y() + line.y() + line.height() / 2))
            .toPoint();
    }
    // Positions are the gaps between characters, so 0 to 4 covers characters 0 to 3. `from` may be
    // larger than `to` for a backward drag. The whole distance is covered by a single move event.
    void dragOverText(int index, int from, int to) {
        QWidget* vp = view->viewport();
        const QPoint a = textPoint(index, from), b = textPoint(index, to);
        QTest::mousePress(vp, Qt::LeftButton, {}, a);
        // A move is triggered by no button but still reports the left one as held, which is what
        // tells a drag from mere hovering.
        QMouseEvent move(QEvent::MouseMove, QPointF(b), vp->mapToGlobal(QPointF(b)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, b);
    }
    /// The values of the right-click menu of a card (closed unchosen).
    QStringList rightClickMenu(int index) {
        QStringList offered;
        QTimer poll;
        // The timer is set up before the event is sent, so that it can fire from within the menu's
        // own event loop should the handler block there. It reads the entries and closes the menu,
        // which lets sendEvent() return.
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                poll.stop();
                for (QAction* a : menu->actions()) {
                    if (!a->isSeparator()) {
                        offered << a->data().toString();
                    }
                }
                menu->close();
            }
        });
        poll.start();
        const QPoint at = view->cardRect(index).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        // Stays empty when no menu opened. The timer is local and ends here, so its lambda cannot
        // touch `offered` after the return.
        return offered;
    }

    std::unique_ptr<notes::ContentListController> list;
    std::unique_ptr<notes::BatchOperations> batch;
    QStringList dragged;
};

}  // namespace

TEST_F(CardSelectionTest, InBatchModeEveryClickOnACardTicksItAndNothingUnderItReacts) {
    storeNote("a", 1720000000);
    storeNote("b", 1720000100);
    loadStored();
    showWithList();
    const int ia = indexOf("a");
    const int ib = indexOf("b");
    ASSERT_FALSE(view->cardLayout(ia)->checkbox.isValid()) << "no checkbox outside batch mode";
    // Measured outside batch mode and compared twice: the frame must be narrower while the
    // checkbox stands beside it and return to exactly this width afterwards.
    const int wideFrame = view->cardLayout(ia)->frame.width();
    // The places a click may land on, each of which would act outside batch mode.
    const QRect todo = actionRect(ia, HeaderActionId::todo);
    const QRect share = actionRect(ia, HeaderActionId::share);
    const QPoint text = textPoint(ia, 1);
    ASSERT_TRUE(todo.isValid() && share.isValid());

    list->setBatchMode(true);
    view->viewport()->repaint();
    const auto l = view->cardLayout(ia);
    ASSERT_TRUE(l->checkbox.isValid()) << "the checkbox stands beside the card";
    EXPECT_LT(l->frame.width(), wideFrame);
    EXPECT_GT(l->checkbox.left(), l->frame.right());
    const QPoint checkbox = view->cardRect(ia).topLeft() + l->checkbox.center();

    struct Case {
        const char* what;
        QPoint at;
    };
    // Each turn clicks the same point twice, ticking and unticking, so the next place starts from
    // an empty selection. The button and text points were measured before batch mode narrowed the
    // card.
    for (const Case& c : {Case{"to-do button", todo.center()}, Case{"share button", share.center()},
                          Case{"text", text}, Case{"checkbox", checkbox}}) {
        click(c.at);
        EXPECT_EQ(list->batchSelectedIds(), QStringList{"a"}) << c.what;
        EXPECT_TRUE(view->cardLayout(ia)->checkbox.isValid());
        click(c.at);
        EXPECT_TRUE(list->batchSelectedIds().isEmpty()) << c.what << ": a second click unticks";
    }
    click(view->cardRect(ib).center());
    click(text);
    EXPECT_EQ(list->batchSelectedIds(), (QStringList{"b", "a"})) << "in the order they were ticked";
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->cardRect(ib).center());
    EXPECT_EQ(list->batchSelectedIds(), (QStringList{"b", "a"})) << "a double click ticks twice";
    EXPECT_TRUE(rightClickMenu(ia).isEmpty()) << "no menu in batch mode";
    // Lets a delayed single tap come due; without this wait an empty `opened` would prove nothing.
    clock.advance(500);
    EXPECT_TRUE(ops.operations.isEmpty()) << ops.operations.join(',').toStdString();
    EXPECT_TRUE(ops.opened.isEmpty());

    batch->cancelBatchSelect();
    view->viewport()->repaint();
    EXPECT_FALSE(view->cardLayout(ia)->checkbox.isValid());
    EXPECT_EQ(view->cardLayout(ia)->frame.width(), wideFrame);
    // The rect measured before batch mode can be used again because the frame has its old width
    // back.
    click(todo.center());
    EXPECT_EQ(ops.operations, QStringList{"a:todo"}) << "the card acts again";
}

TEST_F(CardSelectionTest, ADragOverTheTextSelectsItAndTheKeyboardCopiesItWithoutOpeningTheCard) {
    storeNote("s1", 1720000000, db::RowMap{{"content", R"([{"insert":"一条笔记的文字\n"}])"}});
    loadStored();
    showWithList();
    // A known text that differs from the note's, so the later clipboard check can only pass if the
    // key press really copied.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    dragOverText(0, 0, 4);
    clock.advance(500);
    EXPECT_TRUE(ops.opened.isEmpty()) << "a drag that selects never opens the card";
    EXPECT_TRUE(dragged.isEmpty()) << "nor drags the note";
    EXPECT_EQ(view->selectedText(), QStringLiteral("一条笔记"));
    EXPECT_EQ(list->selectText(), QStringLiteral("一条笔记")) << "what the list's copy takes";
    EXPECT_EQ(rightClickMenu(0), QStringList{"copy"}) << "with a selection the menu is 复制 alone";

    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("一条笔记"));

    // Backwards from the end of the text selects the same way.
    dragOverText(0, 7, 5);
    // In 一条笔记的文字 the characters 文 and 字 are 5 and 6, so dragging from 7, the end, back to 5 covers
    // just these two.
    EXPECT_EQ(view->selectedText(), QStringLiteral("文字"));

    // A plain click drops the selection and is a tap again.
    click(textPoint(0, 2));
    EXPECT_TRUE(view->selectedText().isEmpty());
    EXPECT_TRUE(list->selectText().isEmpty());
    clock.advance(200);
    EXPECT_EQ(ops.opened, QStringList{"s1"});
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"))
        << "nothing selected, nothing copied";
    EXPECT_NE(rightClickMenu(0), QStringList{"copy"}) << "the card's own menu is back";
}

// Saves a list with a text selection, then the same list in batch mode with one card ticked, for
// review when $VORLEN_SCREENSHOT_DIR names a folder.
TEST_F(CardSelectionTest, Screenshot) {
    storeNote("s1", 1720000000, db::RowMap{{"content", R"([{"insert":"选中这一段文字然后复制\n"}])"}});
    storeNote("s2", 1720000100, db::RowMap{{"content", R"([{"insert":"批量模式下打勾的笔记\n"}])"}});
    loadStored();
    showWithList();
    const int i = indexOf("s1");
    // cardRect() is in viewport coordinates while grab() pictures the whole view, so this offset
    // is added before cutting a card out of an image.
    const QPoint inView = view->viewport()->mapTo(view, QPoint());
    const QImage plain = view->grab().toImage();
    dragOverText(i, 2, 8);
    view->viewport()->repaint();
    const QImage selected = view->grab().toImage();
    EXPECT_TRUE(test::shots::saveForReview(selected, "cards_text_selection.png"));
    // The selection is painted over the first card's text, and nothing changes on the second card.
    const QRect first = view->cardRect(i).translated(inView);
    const QRect second = view->cardRect(indexOf("s2")).translated(inView);
    EXPECT_NE(plain.copy(first), selected.copy(first)) << "the selection shows";
    EXPECT_EQ(plain.copy(second), selected.copy(second));
    list->setBatchMode(true);
    view->viewport()->repaint();
    // Taken after batch mode is on, so that the comparison below shows the tick alone and not the
    // narrower frame as well.
    const QImage unticked = view->grab().toImage();
    click(view->cardRect(indexOf("s2")).center());
    view->viewport()->repaint();
    const QImage ticked = view->grab().toImage();
    EXPECT_TRUE(test::shots::saveForReview(ticked, "cards_batch_mode.png"));
    const QRect tickedCard = view->cardRect(indexOf("s2")).translated(inView);
    EXPECT_NE(unticked.copy(tickedCard), ticked.copy(tickedCard)) << "the tick shows on the pressed card";
    EXPECT_FALSE(test::shots::isBlank(ticked, tickedCard));
}
