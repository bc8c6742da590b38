// The mind map's views on their own: the node edit dialog against the controller and the local
// service, the graph view's zoom, folds and pointers, the tab's fold chip, and the picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "detail/mind_map_image_export.h"
#include "detail/mind_map_scene.h"
#include "detail/ui/mind_map_graph_view.h"
#include "detail/ui/mind_map_node_edit_dialog.h"
#include "detail/ui/mind_map_tab.h"
#include "detail_fixture.h"
#include "local_service/routes/mind_map_state.h"

using namespace vorlen;
using namespace vorlen::test;
using detail::MindMapTreeNode;
using detail::ui::MindMapGraphView;
using detail::ui::MindMapNodeEditDialog;

namespace {

MindMapTreeNode node(qint64 id, const QString& title, std::vector<MindMapTreeNode> children = {}) {
    MindMapTreeNode n;
    n.id = id;
    n.title = title;
    n.children = std::move(children);
    return n;
}

/// A chain of `depth` levels under the root, with a leaf beside each level.
std::shared_ptr<const MindMapTreeNode> chain(int depth) {
    // Builds from the deepest node outwards, each pass wrapping the tree so far in a new parent
    // that also gets a leaf. chain(3) gives 层1 over 层2 and 旁1, and 层2 over 末 and 旁2: five nodes on
    // three levels, the root counted.
    MindMapTreeNode n = node(100, QStringLiteral("末"));
    for (int d = depth - 1; d >= 1; --d) {
        // The braced list copies the tree so far before the assignment replaces it. Ids above 200
        // keep the side leaves apart from the chain's own ids and from 100, the last node.
        n = node(d, QStringLiteral("层%1").arg(d), {n, node(200 + d, QStringLiteral("旁%1").arg(d))});
    }
    return std::make_shared<const MindMapTreeNode>(std::move(n));
}

QJsonObject treeJson() {
    return QJsonObject{
        {"id", 1}, {"title", "根"}, {"children", QJsonArray{QJsonObject{{"id", 2}, {"title", "甲"}}}}};
}

}  // namespace

class MindMapViewTest : public DetailTest {
protected:
    local::MindMapState& maps() { return service->state<local::MindMapState>(); }
    // Scripts the tree first and opens the note second, since the load starts with the opening.
    // The wait uses EXPECT because ASSERT cannot leave a function that returns a value.
    detail::NoteDetailLogic& openWithTree() {
        maps().scripts["n1"] = {local::MindMapAnswer::tree(treeJson())};
        ContentBean note = detailNote("n1", 0, std::nullopt, "text");
        note.numberOfWords = 300;
        detail::NoteDetailLogic& l = open(note);
        EXPECT_TRUE(waitFor([&] { return l.mindMapRoot() != nullptr; }));
        return l;
    }
    // Node and text come in by value and so live in the coroutine's frame while it waits for the
    // service; the controller is only pointed to and has to outlive the task.
    static QCoro::Task<std::optional<QString>> submitTo(detail::NoteDetailLogic* l, MindMapTreeNode n,
                                                        QString t) {
        auto editing = l->editMindMapNode(std::move(n), std::move(t));
        co_return co_await editing;
    }
};

TEST_F(MindMapViewTest, EditDialogKeepsOneLineOfAtMost200CodePoints) {
    detail::NoteDetailLogic& l = openWithTree();
    const MindMapTreeNode target = l.mindMapRoot()->children[0];
    MindMapNodeEditDialog dialog(target, [&](QString t) { return submitTo(&l, target, std::move(t)); });
    dialog.show();
    auto* field = dialog.findChild<QPlainTextEdit*>("mindMapNodeTitleField");
    auto* counter = dialog.findChild<QLabel*>("mindMapNodeTitleCounter");
    ASSERT_TRUE(waitFor([&] { return field->textCursor().hasSelection(); }))
        << "the title is selected on open";

    // A pasted text loses its line breaks.
    QApplication::clipboard()->setText(QStringLiteral("第一行\r\n第二行\n第三") + QChar(0x2028) +
                                       QStringLiteral("行"));
    // The paste has to replace the title, so everything is selected first. The clipboard holds a
    // CR LF pair, a lone LF and U+2028, and each of them vanishes without leaving a space.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(dialog.text(), QStringLiteral("第一行第二行第三行"));

    // 199 letters and an emoji fill the 200; the next one is refused whole.
    const QString emoji = QString::fromUtf8("😀");
    // The emoji is one code point but two UTF-16 units: the string is 201 units long while the
    // counter must read 200.
    field->setPlainText(QString(199, u'a') + emoji);
    EXPECT_EQ(counter->text(), QStringLiteral("200/200"));
    field->moveCursor(QTextCursor::End);
    // One key event carries the whole emoji, both surrogates together. A limit that cut by units
    // could let half of it in, which the comparison with the old text would show.
    QKeyEvent more(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, emoji);
    QApplication::sendEvent(field, &more);
    EXPECT_EQ(dialog.text(), QString(199, u'a') + emoji);
    EXPECT_EQ(counter->text(), QStringLiteral("200/200"));

    // Only blanks: refused with a toast, the dialog stays.
    field->setPlainText(QStringLiteral("   "));
    QTest::mouseClick(dialog.findChild<QPushButton*>("mindMapNodeEditConfirm"), Qt::LeftButton);
    EXPECT_EQ(toasts.calls.back(), "toast|节点内容不能为空|2000");
    EXPECT_TRUE(dialog.isVisible());
    // The same title with blanks around closes without a request.
    field->setPlainText(QStringLiteral("  甲 "));
    // Return confirms like the button. Trimmed, the text equals the node's title 甲, so there is
    // nothing to send.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    // The log covers the whole test, so this also shows that the blank title above sent nothing.
    EXPECT_EQ(service->requestsTo(QStringLiteral("/v1/summary/edit-mind-map-node")).size(), 0u);
}

TEST_F(MindMapViewTest, EscapeIsIgnoredWhileASubmitWaitsAndAFailureKeepsTheText) {
    detail::NoteDetailLogic& l = openWithTree();
    maps().editCode = 500;
    maps().editMessage = QStringLiteral("节点已被删除");
    // The 300 ms delay keeps the request open long enough to look at the dialog while it waits.
    service->setBehaviour(QStringLiteral("/v1/summary/edit-mind-map-node"), local::Behaviour{.delayMs = 300});
    const MindMapTreeNode target = l.mindMapRoot()->children[0];
    MindMapNodeEditDialog dialog(target, [&](QString t) { return submitTo(&l, target, std::move(t)); });
    dialog.show();
    auto* field = dialog.findChild<QPlainTextEdit*>("mindMapNodeTitleField");
    field->setPlainText(QStringLiteral("乙"));
    QTest::mouseClick(dialog.findChild<QPushButton*>("mindMapNodeEditConfirm"), Qt::LeftButton);
    ASSERT_TRUE(dialog.isSubmitting());
    EXPECT_FALSE(field->isEnabled());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible()) << "escape waits for the answer";
    ASSERT_TRUE(waitFor([&] { return !dialog.isSubmitting(); }));
    EXPECT_EQ(toasts.calls.back(), "toast|节点已被删除|2000");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.text(), QStringLiteral("乙"));
    EXPECT_TRUE(field->isEnabled());
    // The key that was ignored during the submit closes the dialog now that the answer is in.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(MindMapGraphViewTest, ZoomStopsAtTenAndKeepsTheCentre) {
    MindMapGraphView view(nullptr, chain(3));
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The middle of the 800 × 600 view. Mapped back through the inverted transform, it names the
    // scene point under the centre, which a zoom step must leave in place.
    const QPointF centre(400, 300);
    // The comparison also runs on the steps that reach the limit, where a step is cut short: the
    // shift must then match the scale really applied, not the one asked for.
    for (int i = 0; i < 80; ++i) {
        const QPointF before = view.viewTransform().inverted().map(centre);
        view.zoomStep(MindMapGraphView::kZoomIn);
        const QPointF after = view.viewTransform().inverted().map(centre);
        ASSERT_NEAR(before.x(), after.x(), 1e-6);
        ASSERT_NEAR(before.y(), after.y(), 1e-6);
    }
    EXPECT_DOUBLE_EQ(view.scale(), 10);
    const QTransform at10 = view.viewTransform();
    view.zoomStep(MindMapGraphView::kZoomIn);
    // At the limit a further step must change nothing at all, offset included, hence the exact
    // comparison.
    EXPECT_EQ(view.viewTransform(), at10);
    for (int i = 0; i < 200; ++i) {
        view.zoomStep(MindMapGraphView::kZoomOut);
    }
    EXPECT_DOUBLE_EQ(view.scale(), 0.01);
}

TEST(MindMapGraphViewTest, ThreeLevelFoldClicksAndPointers) {
    // A controller without a note is enough, as the test reads only whether the graph is active.
    // It is declared before the view, which points to it and is destroyed first.
    detail::NoteDetailLogic logic(detail::NoteDetailDeps{}, std::nullopt, std::nullopt, QString());
    MindMapGraphView view(&logic, chain(5));
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy folds(&view, &MindMapGraphView::foldStateChanged);
    // Pre-order (depth): 0 层1 (0), 1 层2 (1), 2 层3 (2), 3 层4 (3), 4 末 (4), 5 旁4 (4), 6 旁3 (3),
    // 7 旁2 (2), 8 旁1 (1).
    view.toggleThreeLevelFold();
    EXPECT_TRUE(view.isThreeLevelFolded());
    // The command folds at depth 2: 层3 collapses and hides its children, 3 and 6, while it stays
    // visible itself along with the leaf 7.
    EXPECT_TRUE(view.isCollapsed(2));
    EXPECT_FALSE(view.isShown(3));
    EXPECT_FALSE(view.isShown(6));
    EXPECT_TRUE(view.isShown(2) && view.isShown(7)) << "the grandchildren stay";
    EXPECT_EQ(folds.count(), 1);
    view.toggleThreeLevelFold();
    EXPECT_FALSE(view.isThreeLevelFolded());
    EXPECT_TRUE(view.isShown(4));
    // The tiles have to rest before tileOnScreen is asked, or the click could land where a tile no
    // longer is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isAnimating(); }, 15000));

    // A click on a parent folds it after the double-click window; a leaf takes none.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.tileOnScreen(1).center().toPoint());
    EXPECT_TRUE(logic.isMindMapGraphActive() == false) << "the release ended the interaction";
    // The fold comes later than the release, since a second click could still turn the first into
    // a double click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isCollapsed(1); }, 15000));
    EXPECT_FALSE(view.isThreeLevelFolded()) << "a node's fold leaves the command's state";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isAnimating(); }, 15000));
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.tileOnScreen(8).center().toPoint());
    EXPECT_FALSE(view.hasPendingClick()) << "a leaf's click waits for no fold";
    EXPECT_FALSE(view.isCollapsed(8));

    // Presses hold the page still; the last release lets it go.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(logic.isMindMapGraphActive());
    EXPECT_EQ(view.activePointerCount(), 1);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(logic.isMindMapGraphActive());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(view.activePointerCount(), 0) << "an extra release keeps the count at 0";
}

TEST_F(MindMapViewTest, FoldChipOnlyPastThreeLevels) {
    struct Case {
        int depth;
        bool chip;
    };
    for (const Case c : {Case{3, false}, Case{4, true}}) {
        QJsonObject tree{{"id", 1}, {"title", "r"}};
        // Each pass puts a new root over the tree so far, so r ends up deepest. For depth 4 the
        // root is 4, with 3, 2 and r below it in a line: four levels.
        for (int d = 2; d <= c.depth; ++d) {
            tree = QJsonObject{{"id", d}, {"title", QString::number(d)}, {"children", QJsonArray{tree}}};
        }
        maps().scripts["n1"] = {local::MindMapAnswer::tree(tree)};
        // Both cases open the same note id, so the record of answers handed out is emptied between
        // them.
        maps().taken.clear();
        ContentBean note = detailNote("n1", 0, std::nullopt, "text");
        detail::NoteDetailLogic& l = open(note);
        detail::ui::MindMapTab tab(&l, {});
        tab.resize(900, 600);
        tab.show();
        ASSERT_TRUE(waitFor([&] { return tab.currentView() == detail::ui::MindMapTab::View::map; }));
        auto* chip = tab.findChild<QPushButton*>("mindMapFoldChip");
        EXPECT_EQ(chip->isVisible(), c.chip) << c.depth;
        if (c.chip) {
            EXPECT_EQ(chip->text(), QStringLiteral("一键折叠"));
        }
        // The save button of a note without ids says it cannot export.
        QTest::mouseClick(tab.graphView()->findChild<QToolButton*>("mindMapSaveButton"), Qt::LeftButton);
        EXPECT_EQ(toasts.calls.back(), "toast|暂时无法导出|2000");
    }
}

TEST(MindMapPicture, SizesAndOpaqueBackground) {
    // One tile 80 × 40: a 200 × 200 canvas at 3.5 pixels each, the tile scaled to 95 % of it.
    const auto one = detail::MindMapPictureGeometry::of(QRectF(0, 0, 80, 40));
    EXPECT_EQ(one.canvas, QSizeF(200, 200));
    EXPECT_EQ(one.pixels, QSize(700, 700));
    // 95 % of the 200 wide canvas is 190, and 190 / 80 = 2.375. The height would allow 190 / 40 =
    // 4.75, so the width decides.
    EXPECT_DOUBLE_EQ(one.fit.m11(), 2.375);
    // A graph 20,000 wide: the canvas stops at 16,000, scaled by 0.76, drawn 8,192 wide.
    const auto wide = detail::MindMapPictureGeometry::of(QRectF(0, 0, 20000, 900));
    EXPECT_EQ(wide.canvas.width(), 16000);
    EXPECT_NEAR(wide.fit.m11(), 0.76, 1e-9);
    EXPECT_EQ(wide.pixels.width(), 8192);
    // The canvas is 900 + 48 = 948 high and shrinks by the same factor as the width, 8192 / 16000
    // = 0.512: 948 × 0.512 = 485.376, rounded to 485.
    EXPECT_EQ(wide.pixels.height(), static_cast<int>(std::lround(948 * 8192.0 / 16000)));

    const detail::MindMapScene scene(chain(4), 300, 12);
    const QImage picture = detail::renderMindMapPicture(scene);
    EXPECT_FALSE(picture.hasAlphaChannel());
    EXPECT_LE(std::max(picture.width(), picture.height()), 8192);
    EXPECT_EQ(picture.pixel(0, 0), 0xFFF7F7F7u);
    // Decoded again from the PNG bytes, so encoding must keep both the size and the missing alpha
    // channel.
    const QImage png = QImage::fromData(detail::renderMindMapPng(scene), "PNG");
    EXPECT_EQ(png.size(), picture.size());
    EXPECT_FALSE(png.hasAlphaChannel());
}

TEST(MindMapPicture, AnotherNotesExportReplacesTheRunningOneSilently) {
    RecordingToastNotifier toasts;
    FakeClock clock;
    detail::MindMapImageExportCoordinator exports;
    exports.setClock(&clock);
    QSignalSpy ended(&exports, &detail::MindMapImageExportCoordinator::jobEnded);
    exports.startSaveToLocal(QStringLiteral("a"), chain(3));
    exports.startSaveToLocal(QStringLiteral("a"), chain(3));
    EXPECT_EQ(toasts.calls.back(), "toast|该笔记导图正在生成图片，请稍候|2000");
    exports.startSaveToLocal(QStringLiteral("b"), chain(3));
    EXPECT_EQ(exports.activeNoteId(), QStringLiteral("b"));
    // Taken after b has started, so the comparison below covers the cancelling and the time after
    // it.
    const size_t shown = toasts.calls.size();
    exports.cancelAll();
    EXPECT_TRUE(exports.activeNoteId().isEmpty());
    // Both jobs are stale by now, a replaced by b and b cancelled. Moving the clock by the settle
    // time gives anything still waiting on it the chance to fire.
    clock.advance(detail::MindMapImageExportCoordinator::kSettleMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(ended.count(), 0) << "stale jobs end without a word";
    EXPECT_EQ(toasts.calls.size(), shown);
}
