// The shared controls as the running notes page uses them, pressed in the composed window: the
// cards' more menu (the shared drop menu under a painted face), the composer's emoji panel and
// the hover bubbles of the page's buttons.
#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/notes_page_fixture.h"
#include "controls/ui/emoji_stack_widget.h"
#include "controls/ui/tooltips.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/app_storage_util.h"
#include "foundation/key_value_store.h"
#include "foundation/theme.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/search/ui/list_sub_menu_view.h"

namespace {

class SharedControlsTest : public NotesPageWiringTest {
protected:
    /// The more button of the first card, in the window's coordinates of the list's viewport.
    QRect moreFace() const {
        notes::ui::NoteListView* list = parts().page->list();
        list->viewport()->repaint();
        const auto layout = list->cardLayout(0);
        return layout ? layout->more.translated(list->cardRect(0).topLeft()) : QRect();
    }
    /// How many pixels of the face are drawn close to `colour`.
    int facePixels(const QColor& colour) const {
        notes::ui::NoteListView* list = parts().page->list();
        const QImage shot = list->viewport()->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        const QRect face = moreFace();
        int n = 0;
        for (int y = int(face.top() * ratio); y <= int(face.bottom() * ratio); ++y) {
            for (int x = int(face.left() * ratio); x <= int(face.right() * ratio); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                        std::abs(c.blue() - colour.blue()) <
                    40) {
                    ++n;
                }
            }
        }
        return n;
    }
    size_t collects() const { return service->requestsTo("/v1/block/update-collect").size(); }
    bool collected() const {
        for (const auto& r : service->requestsTo("/v1/block/update-collect")) {
            if (QJsonDocument::fromJson(r.body).object().value("is_collect") == 1) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(SharedControlsTest, TheCardsMoreButtonOpensTheSharedDropMenuUnderItsFaceGreenWhileItStands) {
    ASSERT_TRUE(startOverOneServedNote());
    notes::ui::NoteListView* list = parts().page->list();
    const QColor green = Theme::current().colors.brandGreen;
    const QRect face = moreFace();
    ASSERT_TRUE(face.isValid());
    EXPECT_EQ(facePixels(green), 0) << "grey while closed";

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, face.center());
    controls::PopupMenuOverlay* menu = test::shownDropMenu();
    ASSERT_NE(menu, nullptr) << "the shared pop-up menu, not the toolkit's";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(menu->objectName(), "moreMenu");
    const QPoint faceInWindow = list->viewport()->mapTo(list->window(), face.topLeft());
    // 30 under the face's top, or lifted to end 8 above the window's bottom when it would pass it.
    const QRect surface = menu->surface()->geometry();
    const int wanted = faceInWindow.y() + 30;
    const int lowest = list->window()->height() - 8;
    if (wanted + surface.height() <= lowest) {
        EXPECT_EQ(surface.top(), wanted) << "30 under the face's top";
    } else {
        EXPECT_EQ(surface.top() + surface.height(), lowest) << "lifted to fit above the window's bottom";
        EXPECT_LT(surface.top(), wanted);
    }
    const test::DropMenuRead read = test::readDropMenu(menu);
    EXPECT_TRUE(read.values.contains("favor")) << read.values.join(',').toStdString();
    EXPECT_NE(menu->findChild<QWidget*>("noteInformation"), nullptr) << "the note's information last";
    EXPECT_GT(facePixels(green), 5) << "the ellipsis is green while the menu stands";

    // A click outside closes it without an operation.
    const size_t before = collects();
    EXPECT_FALSE(test::pressDropMenuEntry(menu, QString()));
    EXPECT_TRUE(test::waitUntil([] { return test::shownDropMenu() == nullptr; }, 15000));
    EXPECT_EQ(facePixels(green), 0) << "grey again after a cancel";

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, face.center());
    menu = test::shownDropMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(test::pressDropMenuEntry(menu, "favor"));
    EXPECT_TRUE(test::waitUntil([&] { return collected(); }, 15000)) << "the choice reached the service";
    EXPECT_EQ(collects(), before + 1) << "once";
    EXPECT_EQ(test::shownDropMenu(), nullptr);
    EXPECT_EQ(facePixels(green), 0) << "grey again after a choice";
}

TEST_F(SharedControlsTest, AnEmojiPickedFromTheComposersSharedPanelIsPostedWithTheNote) {
    signIn();
    start();
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(bar, nullptr);
    QWidget* input = bar->editorView();
    input->setFocus();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, QStringLiteral("mood "));
    auto* button = bar->findChild<QToolButton*>("emojiButton");
    ASSERT_NE(button, nullptr);
    const size_t points = service->requestsTo("/v1/system/visitor/-1").size();
    QTest::mouseClick(button, Qt::LeftButton);
    controls::EmojiStackWidget* panel = bar->emojiPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(400, 300));
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->cellRect(0).center());
    EXPECT_FALSE(panel->isVisible()) << "a pick closes the panel";
    // The insert's point and the panel's "emotionSelect" (both counted under the old id -1).
    EXPECT_TRUE(test::waitUntil(
        [&] { return service->requestsTo("/v1/system/visitor/-1").size() >= points + 2; }, 15000));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !served().accepted.isEmpty(); }, 15000)) << "posted";
    const QString posted = QString::fromUtf8(served().accepted.last().body);
    EXPECT_TRUE(posted.contains(QStringLiteral("mood ") + QString::fromUcs4(U"\U0001F601", 1)) ||
                posted.contains("\\ud83d\\ude01", Qt::CaseInsensitive))
        << posted.left(400).toStdString();
}

TEST_F(SharedControlsTest, ShiftEnterChosenFromTheSendArrowsSharedMenuSendsAndEnterBreaksTheLine) {
    signIn();
    start();
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar->sendKeyArrow(), Qt::LeftButton);
    controls::PopupMenuOverlay* menu = test::shownDropMenu();
    ASSERT_NE(menu, nullptr) << "the shared pop-up menu, not the toolkit's";
    EXPECT_EQ(menu->objectName(), "sendKeyMenu");
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // 12 right of the arrow and 140 up, kept inside the window.
    const QPoint arrow = bar->sendKeyArrow()->mapTo(bar->window(), QPoint(0, 0));
    const QRect surface = menu->surface()->geometry();
    EXPECT_EQ(surface.top(), std::max(8, arrow.y() - 140));
    EXPECT_LE(surface.right(), bar->window()->width() - 8);
    ASSERT_TRUE(test::pressDropMenuEntry(menu, "enterAndShift"));
    EXPECT_TRUE(test::waitUntil([] { return test::shownDropMenu() == nullptr; }, 15000));
    EXPECT_EQ(AppStorageUtil::store().get("keyBoardSendDataType").toString(), "enterAndShift");
    EXPECT_EQ(AppStorageUtil::store().get("keyBoardLineType").toString(), "enter");

    QWidget* input = bar->editorView();
    input->setFocus();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, QStringLiteral("one"));
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClicks(input, QStringLiteral("two"));
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_TRUE(test::waitUntil([&] { return !served().accepted.isEmpty(); }, 15000)) << "posted";
    EXPECT_EQ(served().accepted.size(), 1) << "the plain Enter sent nothing";
    const QByteArray posted = served().accepted.last().body;
    QStringList lines;
    for (const QJsonValue& op : QJsonDocument::fromJson(posted).object().value("content").toArray()) {
        lines << op.toObject().value("insert").toString();
    }
    lines = lines.join(QString()).split('\n');
    for (QString& line : lines) {
        line = line.trimmed();
    }
    EXPECT_EQ(lines, (QStringList{"one", "two", ""})) << "two lines: " << posted.left(400).toStdString();
}

TEST_F(SharedControlsTest, ThePagesButtonsShowTheSharedHoverBubble) {
    signIn();
    start();
    auto* menu = parts().page->findChild<notes::ListSubMenuView*>("listSubMenu");
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_TRUE(menu && bar);
    struct Case {
        const char* name;
        QWidget* target;
        controls::CustomTooltip* tip;
        QString text;
    };
    const QList<Case> cases{
        {"sort", menu->sortButton(), menu->sortTip(), QStringLiteral("排序方式")},
        {"send", bar->sendButton(), bar->sendTip(), QStringLiteral("Enter")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.target && c.tip) << c.name;
        EXPECT_TRUE(c.target->toolTip().isEmpty()) << c.name << ": not the toolkit's tip";
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(c.target, &enter);
        ASSERT_NE(c.tip->tip(), nullptr) << c.name;
        EXPECT_EQ(c.tip->tip()->window(), shell->homeWindow()) << c.name << ": drawn in the window";
        EXPECT_EQ(c.tip->tip()->findChild<QLabel*>()->text(), c.text) << c.name;
        const QPoint target = c.target->mapTo(c.target->window(), QPoint(0, 0));
        EXPECT_EQ(c.tip->tip()->pos(), target - QPoint(80, c.target->height() + 25)) << c.name;
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(c.target, &leave);
        EXPECT_EQ(c.tip->tip(), nullptr) << c.name;
    }
}

}  // namespace
