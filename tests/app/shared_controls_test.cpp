// The shared controls as the running notes page uses them, pressed in the composed window: the
// cards' more menu (the shared drop menu under a painted face), the folder rows' menu, the
// composer's emoji panel and the hover bubbles of the page's buttons and folder rows.
#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
#include "local_service/routes/folder_state.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/folders/ui/folder_name_box.h"
#include "notes/folders/ui/folder_section_view.h"
#include "notes/search/ui/list_sub_menu_view.h"

namespace {

// Drives the notes page in its composed window with synthesized mouse, key, enter and leave
// events, then checks what the shared controls paint, where they stand and what reaches the local
// service. The fixture measures the first card's more button in pixels, readies the composer and
// reads back the requests the service recorded. The menu tests click a trigger, fetch the shown
// drop menu, compare its surface with the trigger in window coordinates, press an entry and wait
// for the effect. The page has to be started before a helper touches it; composerInFocus() signs
// in and starts by itself.
class SharedControlsTest : public NotesPageWiringTest {
protected:
    /// The more button of the first card, in the window's coordinates of the list's viewport.
    QRect moreFace() const {
        notes::ui::NoteListView* list = parts().page->list();
        // repaint() paints at once, where update() would wait for the event loop, so whatever the
        // list settles while painting is in place before the layout is read.
        list->viewport()->repaint();
        const auto layout = list->cardLayout(0);
        // The layout's rectangle counts from the card's own corner: a button at (300, 10) in a
        // card at (0, 50) becomes (300, 60). A card without a layout gives a null rectangle, which
        // fails isValid().
        return layout ? layout->more.translated(list->cardRect(0).topLeft()) : QRect();
    }
    /// How many pixels of the face are drawn close to `colour`.
    int facePixels(const QColor& colour) const {
        notes::ui::NoteListView* list = parts().page->list();
        // The grab renders the viewport anew, so the count shows the present state without waiting
        // for a paint event.
        const QImage shot = list->viewport()->grab().toImage();
        // The face is in logical pixels and the image in device pixels. At ratio 2 a face 20 wide
        // from x 10 has right() 29 and is scanned from column 20 to column 58.
        const qreal ratio = shot.devicePixelRatio();
        const QRect face = moreFace();
        int n = 0;
        // A null face has its bottom at -1, so the loop doesn't run and the count is 0. Callers
        // that expect 0 therefore check first that the face is valid, or a missing button would
        // pass for a grey one.
        for (int y = int(face.top() * ratio); y <= int(face.bottom() * ratio); ++y) {
            for (int x = int(face.left() * ratio); x <= int(face.right() * ratio); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // The differences of the three channels are added, so blended edge pixels near the
                // colour still count: 10 + 10 + 10 = 30 is close, 20 + 15 + 5 = 40 is not.
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                        std::abs(c.blue() - colour.blue()) <
                    40) {
                    ++n;
                }
            }
        }
        return n;
    }
    /// Signs in, starts and clicks into the composer's input.
    notes::ContentBottom* composerInFocus() {
        signIn();
        start();
        auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
        if (bar) {
            bar->editorView()->setFocus();
            QTest::mouseClick(bar->editorView(), Qt::LeftButton);
        }
        return bar;
    }
    /// The text of the last note the service accepted.
    QString postedText() {
        QString text;
        for (const QJsonValue& op :
             QJsonDocument::fromJson(served().accepted.last().body).object().value("content").toArray()) {
            text += op.toObject().value("insert").toString();
        }
        return text;
    }
    // Counts the requests whatever they carry, so that a test can compare the number before and
    // after an action; collected() looks at the value sent.
    size_t collects() const { return service->requestsTo("/v1/block/update-collect").size(); }
    bool collected() const {
        for (const auto& r : service->requestsTo("/v1/block/update-collect")) {
            // The comparison is with a JSON number: a body carrying the string "1" would not
            // match.
            if (QJsonDocument::fromJson(r.body).object().value("is_collect") == 1) {
                return true;
            }
        }
        return false;
    }
};

// Walks through closed, opened and cancelled, then opened and chosen in one go, because the face
// has to turn grey again by both ways out.
TEST_F(SharedControlsTest, TheCardsMoreButtonOpensTheSharedDropMenuUnderItsFaceGreenWhileItStands) {
    ASSERT_TRUE(startOverOneServedNote());
    notes::ui::NoteListView* list = parts().page->list();
    const QColor green = Theme::current().colors.brandGreen;
    const QRect face = moreFace();
    ASSERT_TRUE(face.isValid());
    // The zero here gives the later count its meaning: the green found while the menu stands can't
    // come from something else painted in the face.
    EXPECT_EQ(facePixels(green), 0) << "grey while closed";

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, face.center());
    // Read straight after the click with no wait, so the menu has to open within the click's own
    // handling.
    controls::PopupMenuOverlay* menu = test::shownDropMenu();
    ASSERT_NE(menu, nullptr) << "the shared pop-up menu, not the toolkit's";
    // Qt lists windows of the popup kind here, a QMenu among them; null shows that the menu is a
    // widget of another kind.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(menu->objectName(), "moreMenu");
    const QPoint faceInWindow = list->viewport()->mapTo(list->window(), face.topLeft());
    // 30 under the face's top, or lifted to end 8 above the window's bottom when it would pass it.
    const QRect surface = menu->surface()->geometry();
    const int wanted = faceInWindow.y() + 30;
    const int lowest = list->window()->height() - 8;
    // With a window 700 high the lowest end is 692. A surface 200 high under a face at 400 stays
    // at 430, as 630 fits; under a face at 600 it would end at 830, so its top is lifted to 492.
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
    // An empty value stands for the click outside: no entry is pressed, hence the false.
    EXPECT_FALSE(test::pressDropMenuEntry(menu, QString()));
    EXPECT_TRUE(test::waitUntil([] { return test::shownDropMenu() == nullptr; }, 15000));
    EXPECT_EQ(facePixels(green), 0) << "grey again after a cancel";

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, face.center());
    // Fetched again, since the pointer to the closed menu must not be used any more.
    menu = test::shownDropMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(test::pressDropMenuEntry(menu, "favor"));
    EXPECT_TRUE(test::waitUntil([&] { return collected(); }, 15000)) << "the choice reached the service";
    // The count was taken before the cancelled opening, so an operation sent by the cancel would
    // break this as well.
    EXPECT_EQ(collects(), before + 1) << "once";
    EXPECT_EQ(test::shownDropMenu(), nullptr);
    EXPECT_EQ(facePixels(green), 0) << "grey again after a choice";
}

TEST_F(SharedControlsTest, ARightClickOnACardOpensTheContextMenuWithASeparatorBetweenEveryTwoOperations) {
    ASSERT_TRUE(startOverOneServedNote());
    notes::ui::NoteListView* list = parts().page->list();
    list->viewport()->repaint();
    const QStringList labels = rightClickAndChoose(list, list->cardRect(0).center(), "noteTop");
    // Three labels are the least that hold two operations and the separator between them, which
    // gives the loop below something to check.
    ASSERT_GE(labels.size(), 3) << labels.join(',').toStdString();
    EXPECT_EQ(labels.first(), "置顶") << labels.join(',').toStdString();
    // Operations stand at 0, 2, 4 and separators at 1, 3. The equality fails both for an operation
    // at an odd place and for a separator at an even one.
    for (qsizetype i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i] == "|", i % 2 == 1) << labels.join(',').toStdString();
    }
    // Asks the service for its recorded requests at each poll, so one that arrives during the wait
    // is found.
    const auto pinned = [&] {
        for (const auto& r : service->requestsTo("/v1/block/update-block")) {
            if (QJsonDocument::fromJson(r.body).object().value("is_top") == 1) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(test::waitUntil(pinned, 15000)) << "the choice reached the service";
    EXPECT_EQ(test::shownDropMenu(), nullptr) << "the desktop's context menu, not the pop-up menu";
}

TEST_F(SharedControlsTest, AnEmojiPickedFromTheComposersSharedPanelIsPostedWithTheNote) {
    notes::ContentBottom* bar = composerInFocus();
    ASSERT_NE(bar, nullptr);
    QWidget* input = bar->editorView();
    QTest::keyClicks(input, QStringLiteral("mood "));
    auto* button = bar->findChild<QToolButton*>("emojiButton");
    ASSERT_NE(button, nullptr);
    // Counted before the panel opens, so that requests made while signing in and starting don't
    // pass for the two points of the pick.
    const size_t points = service->requestsTo("/v1/system/visitor/-1").size();
    QTest::mouseClick(button, Qt::LeftButton);
    controls::EmojiStackWidget* panel = bar->emojiPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(400, 300));
    // The first cell holds U+1F601, the character looked for in the posted body below.
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->cellRect(0).center());
    EXPECT_FALSE(panel->isVisible()) << "a pick closes the panel";
    // The insert's point and the panel's "emotionSelect" (both counted under the old id -1).
    EXPECT_TRUE(test::waitUntil(
        [&] { return service->requestsTo("/v1/system/visitor/-1").size() >= points + 2; }, 15000));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !served().accepted.isEmpty(); }, 15000)) << "posted";
    const QString posted = QString::fromUtf8(served().accepted.last().body);
    // JSON may carry the emoji as itself or as an escaped surrogate pair. U+1F601 less 0x10000 is
    // 0xF601; its upper ten bits, 0x3D, give d83d and its lower ten, 0x201, give de01. Hex digits
    // may be in either case.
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
    // An arrow at 600 puts the menu's top at 460; one at 100 would put it at -40, so it is held at
    // 8.
    EXPECT_EQ(surface.top(), std::max(8, arrow.y() - 140));
    EXPECT_LE(surface.right(), bar->window()->width() - 8);
    ASSERT_TRUE(test::pressDropMenuEntry(menu, "enterAndShift"));
    EXPECT_TRUE(test::waitUntil([] { return test::shownDropMenu() == nullptr; }, 15000));
    // The one choice writes both keys: sending moves to Shift+Enter and the line break to plain
    // Enter, so that the two don't share a key.
    EXPECT_EQ(AppStorageUtil::store().get("keyBoardSendDataType").toString(), "enterAndShift");
    EXPECT_EQ(AppStorageUtil::store().get("keyBoardLineType").toString(), "enter");

    // The composer takes the focus only now, after the menu has been used, which is why
    // composerInFocus() isn't called at the start.
    QWidget* input = bar->editorView();
    input->setFocus();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, QStringLiteral("one"));
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClicks(input, QStringLiteral("two"));
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_TRUE(test::waitUntil([&] { return !served().accepted.isEmpty(); }, 15000)) << "posted";
    // Had the plain Enter sent, "one" would have been accepted as a note of its own and the count
    // would be 2.
    EXPECT_EQ(served().accepted.size(), 1) << "the plain Enter sent nothing";
    // A line break typed as text ends its line with one space (it closes a tag typed before it);
    // the send adds nothing.
    EXPECT_EQ(postedText(), "one \ntwo\n") << "two lines";
}

TEST_F(SharedControlsTest, WithTheDefaultSendKeyShiftEnterBreaksTheLineWithOneSpaceAndEnterSends) {
    notes::ContentBottom* bar = composerInFocus();
    ASSERT_NE(bar, nullptr);
    QWidget* input = bar->editorView();
    QTest::keyClicks(input, QStringLiteral("a"));
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(input, QStringLiteral("b"));
    EXPECT_TRUE(served().accepted.isEmpty()) << "Shift+Enter sent nothing";
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !served().accepted.isEmpty(); }, 15000)) << "posted";
    // "a" and Shift+Enter give "a \n", then "b" closes with "\n" and no space, since its line was
    // not broken by a typed key.
    EXPECT_EQ(postedText(), "a \nb\n") << "one space ends the broken line, none elsewhere";
}

TEST_F(SharedControlsTest, ThePagesButtonsShowTheSharedHoverBubble) {
    signIn();
    start();
    auto* menu = parts().page->findChild<notes::ListSubMenuView*>("listSubMenu");
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_TRUE(menu && bar);
    // The top bar's buttons hold their bubble as a child; it opens below them.
    const auto ownTip = [](QWidget* target) {
        // Direct children only, so a bubble held by a widget nested inside the button isn't taken
        // for the button's own. A missing button gives null, which the loop's assertion reports by
        // name.
        return target ? target->findChild<controls::CustomTooltip*>(QString(), Qt::FindDirectChildrenOnly)
                      : nullptr;
    };
    auto* expand = parts().page->findChild<QWidget*>("expandLeftButton");
    auto* assistant = parts().page->findChild<QWidget*>("aiExpandRightBtn");
    struct Case {
        const char* name;
        QWidget* target;
        controls::CustomTooltip* tip;
        QString text;
        QPoint offset;  // of the bubble from the target's top left, with h the target's height
    };
    // A target 30 high gives (-80, -55). The null check is needed because the list of cases is
    // built before the loop asserts that each target exists.
    const auto above = [](QWidget* w) { return w ? QPoint(-80, -w->height() - 25) : QPoint(); };
    // A target 30 high puts the bubble 43 below its top, 13 clear of its lower edge.
    const auto below = [](QWidget* w, int left) { return w ? QPoint(left, w->height() + 13) : QPoint(); };
    const QList<Case> cases{
        {"sort", menu->sortButton(), menu->sortTip(), QStringLiteral("排序方式"), above(menu->sortButton())},
        {"send", bar->sendButton(), bar->sendTip(), QStringLiteral("Enter"), above(bar->sendButton())},
        {"expand", expand, ownTip(expand), QStringLiteral("收起"), below(expand, 0)},
        {"assistant", assistant, ownTip(assistant), QStringLiteral("AI助手"), below(assistant, -80)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.target && c.tip) << c.name;
        EXPECT_TRUE(c.target->toolTip().isEmpty()) << c.name << ": not the toolkit's tip";
        // The event is delivered directly and handled before sendEvent() returns, so the bubble
        // can be read at once and the real pointer's place doesn't matter.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(c.target, &enter);
        ASSERT_NE(c.tip->tip(), nullptr) << c.name;
        EXPECT_EQ(c.tip->tip()->window(), shell->homeWindow()) << c.name << ": drawn in the window";
        EXPECT_EQ(c.tip->tip()->findChild<QLabel*>()->text(), c.text) << c.name;
        const QPoint target = c.target->mapTo(c.target->window(), QPoint(0, 0));
        EXPECT_EQ(c.tip->tip()->pos(), target + c.offset) << c.name;
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(c.target, &leave);
        // The bubble has to go on the leave itself, so the next case starts without one standing.
        EXPECT_EQ(c.tip->tip(), nullptr) << c.name;
    }
}

TEST_F(SharedControlsTest, AFolderRowsMenuIsTheSharedPopUpMenuAndItsRenameReachesTheService) {
    // Stored before signing in, so that the folder is already there when the page asks for its
    // folders.
    service->state<local::FolderServiceState>().folders.push_back(servedFolder(10, 0, 1, "a"));
    signIn();
    start();
    auto* section = parts().page->leftPanel()->findChild<FolderSectionView*>();
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return section->rowRect("10").isValid(); }, 15000));
    QWidget* window = shell->homeWindow();

    // The name's bubble: above the name, 80 to its left, in the window; gone off the row.
    QTest::mouseMove(section, QPoint(1, 1));
    const QRect name = section->nameRect("10");
    QTest::mouseMove(section, name.center());
    QWidget* tip = section->tooltip()->tip();
    ASSERT_NE(tip, nullptr) << "the shared bubble, not the toolkit's tip";
    EXPECT_EQ(tip->window(), window);
    EXPECT_EQ(tip->findChild<QLabel*>()->text(), "a");
    // A name 20 high at (100, 200) in the window puts the bubble at (20, 155): 80 to the left, and
    // up by the name's height and 25 more.
    EXPECT_EQ(tip->pos(), section->mapTo(window, name.topLeft()) - QPoint(80, name.height() + 25));
    EXPECT_TRUE(section->toolTip().isEmpty());

    // Moves to the corner first, so that the move onto the row is a real change of place even when
    // the pointer already rests there. The menu button's rectangle is read after that, with the
    // row hovered, and returned for the position check.
    const auto openMenu = [&] {
        QTest::mouseMove(section, QPoint(1, 1));
        QTest::mouseMove(section, section->rowRect("10").center());
        const QRect trigger = section->menuButtonRect("10");
        EXPECT_FALSE(trigger.isEmpty());
        QTest::mouseClick(section, Qt::LeftButton, {}, trigger.center());
        return trigger;
    };
    const QRect trigger = openMenu();
    EXPECT_EQ(section->tooltip()->tip(), nullptr) << "the bubble goes when the menu opens";
    controls::PopupMenuOverlay* menu = test::shownDropMenu();
    ASSERT_NE(menu, nullptr) << "the shared pop-up menu, not the toolkit's";
    EXPECT_EQ(menu->objectName(), "folderMenu");
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    const QRect surface = menu->surface()->geometry();
    EXPECT_EQ(surface.top(), section->mapTo(window, trigger.topLeft()).y() + 30)
        << "30 under the trigger's top";
    EXPECT_GE(surface.width(), 80);
    EXPECT_LE(surface.width(), 200);
    const test::DropMenuRead read = test::readDropMenu(menu);
    // The order counts, not just the content: the red colour below is checked on entry 2, which is
    // "delete".
    EXPECT_EQ(read.values, (QStringList{"rename", "new_subfolder", "delete"}));
    EXPECT_EQ(read.texts, (QStringList{"重命名文件夹", "新建子文件夹", "删除文件夹"}));
    for (QWidget* entry : read.pressable) {
        auto* icon = entry->findChild<QLabel*>("menuEntryIcon");
        ASSERT_NE(icon, nullptr) << "each entry leads with its icon";
        EXPECT_FALSE(icon->pixmap().isNull());
    }
    // The entry leads with its icon's label, so the last label is the one with the text.
    const QLabel* remove = read.pressable[2]->findChildren<QLabel*>().last();
    EXPECT_EQ(remove->palette().color(QPalette::WindowText), Theme::current().colors.dangerRed);

    // A click outside closes it and sends nothing.
    const auto renames = [&] { return service->state<local::SyncSocketState>().framesOf("rename_folder"); };
    EXPECT_FALSE(test::pressDropMenuEntry(menu, QString()));
    EXPECT_TRUE(test::waitUntil([] { return test::shownDropMenu() == nullptr; }, 15000));
    // The cancelled menu must not have opened the name box; otherwise the box found after "rename"
    // could be a leftover.
    EXPECT_EQ(window->findChild<FolderNameBox*>(), nullptr);

    openMenu();
    menu = test::shownDropMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(test::pressDropMenuEntry(menu, "rename"));
    EXPECT_EQ(test::shownDropMenu(), nullptr);
    FolderNameBox* box = nullptr;
    // The predicate stores the box it finds, so the pointer is ready for use when the wait ends,
    // even if the box appears some turns after the press.
    ASSERT_TRUE(
        test::waitUntil([&] { return (box = window->findChild<FolderNameBox*>()) != nullptr; }, 15000));
    EXPECT_EQ(box->field()->text(), "a");
    box->field()->setText(QStringLiteral("新名字"));
    QTest::mouseClick(box->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !renames().isEmpty(); }, 15000))
        << "the rename reached the service";
    // The frame's "request" is itself JSON text held in a string, so it is parsed a second time to
    // reach the name.
    const QJsonObject sent =
        QJsonDocument::fromJson(renames().last().value("request").toString().toUtf8()).object();
    EXPECT_EQ(sent.value("name").toString(), "新名字");
    // Covers the whole test, the cancelled opening included: one frame for one save.
    EXPECT_EQ(renames().size(), 1);
}

}  // namespace
