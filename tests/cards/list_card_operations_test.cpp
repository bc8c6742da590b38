// A card's actions as a person runs them on the painted list: header buttons, the right-click
// menu and the hover menu, carried out by the list's operations against the local service.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

#include "card_fixture.h"
#include "local_service/routes/note_op_state.h"
#include "notes/cards/list_card_operations.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/note_action_ports.h"
#include "support/test_support.h"

using namespace vorlen;
using notes::cards::HeaderActionId;

namespace {

/// The handlers of later parts of the window (sharing, Markdown copy, ...): records what arrived.
class RecordingPorts final : public notes::NoteActionPorts {
public:
    // Writes down the action and the note's id, as in "noteTop|n1". A QCoro task starts at once
    // and nothing here suspends, so the entry is in the list when the call returns. Value and note
    // are taken by copy and so belong to the coroutine.
    QCoro::Task<bool> run(QString value, ContentBean note, notes::ActionArgs) override {
        ran.append(value + "|" + note.unique_id.value_or(QString()));
        co_return true;
    }
    QStringList ran;
};

// Puts the real operations behind the painted cards. A click reaches ListCardOperations, which
// works on the ContentListController; from there an action goes to the local service or to the
// recording ports. Resending, opening, warnings and links end in string lists of the fixture.
// Tests store notes, call loadStored, then showReal, and repaint a card before they ask for its
// rectangles.
class ListCardOperationsTest : public test::CardViewTest {
protected:
    void SetUp() override {
        CardViewTest::SetUp();
        notes::ContentListDeps d;
        d.host = controller.get();
        d.actions = &ports;
        d.online = [] { return true; };
        // No pause before encryption, so no test has to wait for it.
        d.encryptDelayMs = 0;
        list = std::make_unique<notes::ContentListController>(d);
        notes::cards::ListCardOperationsDeps o;
        o.list = list.get();
        o.reUpload = [this](const ContentBean& n) { resent << n.unique_id.value_or(QString()); };
        o.openDetail = [this](const ContentBean& n) { opened << n.unique_id.value_or(QString()); };
        o.warn = [this](const QString& t) { warnings << t; };
        o.openUrl = [this](const QString& u) { urls << u; };
        real = std::make_unique<notes::cards::ListCardOperations>(o);
    }
    void TearDown() override {
        CardViewTest::TearDown();
        // The view was given a plain pointer to the operations and they hold one to the list.
        // Hence the base is torn down first, then the operations, then the list.
        real.reset();
        list.reset();
    }
    // The fixture's usual dependencies with only the operations exchanged for the real ones.
    void showReal() {
        auto d = deps();
        d.operations = real.get();
        show(std::move(d));
    }
    // The position in the list as it is now, or -1 when the note is not in it. Look it up again
    // after each change: with n1 deleted from a list of two, n2 is at 0 whatever it was before.
    int indexOf(const QString& uid) const {
        const auto& l = controller->contentList();
        for (int i = 0; i < l.size(); ++i) {
            if (l[i].unique_id == uid) {
                return i;
            }
        }
        return -1;
    }
    // Points into the controller's list, so it holds only until that list changes; null when the
    // note is not listed.
    const ContentBean* shown(const QString& uid) const {
        const int i = indexOf(uid);
        return i < 0 ? nullptr : &controller->contentList()[i];
    }
    // Button rectangles are relative to their card and are moved to viewport coordinates: a button
    // at (500, 8) on a card at (10, 100) comes out at (510, 108). The card needs a layout, so
    // paint it first with repaintAt. An action the header does not offer gives an empty rectangle.
    QRect actionRect(int index, HeaderActionId id) const {
        const auto l = view->cardLayout(index);
        for (const auto& a : l->actions) {
            if (a.action.id == id) {
                return a.rect.translated(view->cardRect(index).topLeft());
            }
        }
        return {};
    }
    // Scrolls first and then paints at once, so that the card is in sight and its layout belongs
    // to the note's present state when the rectangles are read.
    void repaintAt(const QString& uid) {
        view->scrollToNote(indexOf(uid));
        view->viewport()->repaint();
    }
    /// Right-clicks the note's card and clicks the menu entry of `value` with the mouse; returns
    /// the values the menu offered.
    QStringList pickFromMenu(const QString& uid, const QString& value) {
        repaintAt(uid);
        const QPoint at = view->cardRect(indexOf(uid)).center();
        QStringList offered;
        bool clicked = false;
        // The menu runs its own event loop inside the sendEvent call below, which returns only
        // when the menu is gone. The click must therefore come from a timer that fires within that
        // loop.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                return;
            }
            // Stopped before the click, since the click may run events and would otherwise bring
            // this handler up a second time.
            poll.stop();
            QAction* target = nullptr;
            for (QAction* a : menu->actions()) {
                // Separators carry no value. The loop goes on after a match so that the returned
                // list names each entry.
                if (!a->isSeparator()) {
                    offered << a->data().toString();
                    target = a->data().toString() == value ? a : target;
                }
            }
            if (target) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(target).center());
                clicked = true;
            }
            // With no matching entry nothing has closed the menu; left open it would hold
            // sendEvent and the test would hang.
            if (menu->isVisible()) {
                menu->close();
            }
        });
        poll.start();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        poll.stop();
        EXPECT_TRUE(clicked) << value.toStdString() << " not offered: " << offered.join(',').toStdString();
        return offered;
    }
    local::NoteOpState& served() { return service->state<local::NoteOpState>(); }
    // The bodies sent to one path in order of arrival, so last() is the newest and the size counts
    // the requests.
    QList<QJsonObject> sentTo(const QString& path) {
        QList<QJsonObject> out;
        for (const auto& r : served().received) {
            if (r.path == path) {
                out.append(r.json);
            }
        }
        return out;
    }

    RecordingPorts ports;
    std::unique_ptr<notes::ContentListController> list;
    std::unique_ptr<notes::cards::ListCardOperations> real;
    QStringList resent, opened, warnings, urls;
};

}  // namespace

TEST_F(ListCardOperationsTest, TheToDoButtonSendsTheFlagStoresItAndTheCardOffersToUndoIt) {
    storeNote("n1", 1720000000);
    storeNote("n2", 1720000100);
    loadStored();
    showReal();
    repaintAt("n1");
    click(actionRect(indexOf("n1"), HeaderActionId::todo).center());
    ASSERT_TRUE(test::waitUntil([&] { return !sentTo("/v1/block/update-todo").isEmpty(); }));
    EXPECT_EQ(sentTo("/v1/block/update-todo"), (QList<QJsonObject>{{{"unique_id", "n1"}, {"is_todo", 1}}}));
    // Read without a further wait: the flag must already be stored when the request has arrived.
    // The second note shows that only one row was changed.
    EXPECT_EQ(row("n1").value("is_todo").toInt(), 1);
    EXPECT_EQ(row("n2").value("is_todo").toInt(), 0);
    ASSERT_NE(shown("n1"), nullptr);
    EXPECT_EQ(shown("n1")->is_todo, 1);

    // The card was rebuilt from the changed note: the same button now takes the flag back.
    repaintAt("n1");
    click(actionRect(indexOf("n1"), HeaderActionId::todo).center());
    ASSERT_TRUE(test::waitUntil([&] { return sentTo("/v1/block/update-todo").size() == 2; }));
    EXPECT_EQ(sentTo("/v1/block/update-todo").last(), (QJsonObject{{"unique_id", "n1"}, {"is_todo", 0}}));
    EXPECT_TRUE(test::waitUntil([&] { return row("n1").value("is_todo").toInt() == 0; }));
}

TEST_F(ListCardOperationsTest, TheCopyButtonPutsTheNotesTextOnTheClipboardAndPinningReachesItsHandler) {
    storeNote("n1", 1720000000,
              db::RowMap{{"content", R"([{"insert":"带走的文字\n"}])"}, {"searchStr", "带走的文字"}});
    loadStored();
    showReal();
    // Emptied first, so that text left by an earlier test cannot end the wait below.
    QGuiApplication::clipboard()->clear();
    repaintAt("n1");
    click(actionRect(indexOf("n1"), HeaderActionId::copy).center());
    ASSERT_TRUE(test::waitUntil([] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed(), QStringLiteral("带走的文字"));

    const QStringList offered = pickFromMenu("n1", "noteTop");
    EXPECT_TRUE(offered.contains("delete"));
    ASSERT_TRUE(test::waitUntil([&] { return !ports.ran.isEmpty(); }));
    EXPECT_EQ(ports.ran, QStringList{"noteTop|n1"});
}

TEST_F(ListCardOperationsTest, DeletingFromTheMenuTakesTheCardAwayAndKeepsTheRowForTheRecycleBin) {
    storeNote("n1", 1720000000);
    storeNote("n2", 1720000100);
    loadStored();
    showReal();
    pickFromMenu("n1", "delete");
    // Waits only until the request has arrived; what the deletion did is checked on the list and
    // on the stored row.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& r : service->requests()) {
            if (r.path == QLatin1String("/v1/block/update-status")) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(indexOf("n1"), -1);
    EXPECT_EQ(row("n1").value("status").toInt(), 2);
    view->viewport()->repaint();
    ASSERT_EQ(controller->contentList().size(), 1);
    // A hit in the middle of the remaining card must give index 0, which shows that the view
    // follows the shortened list.
    EXPECT_EQ(view->noteIndexAt(view->cardRect(0).center()), 0);
    EXPECT_FALSE(view->cardRect(1).isValid()) << "only the other card is drawn";
}

TEST_F(ListCardOperationsTest, TheHoverMenusMarkdownCopyReachesItsHandlerAndOtherActionsTheirTargets) {
    storeNote("n1", 1720000000);
    storeNote("fail", 1720000100, db::RowMap{{"isUploadSuccess", "3"}});
    loadStored();
    showReal();
    const int i = indexOf("n1");
    repaintAt("n1");
    const QRect copy = actionRect(i, HeaderActionId::copy);
    ASSERT_FALSE(copy.isEmpty());
    // Scrolling to the card blocks the hover menu until the scroll has settled after 150 ms.
    // Moving on by 200 gets past that; the 100 ms after the mouse move are the rest that opens the
    // menu.
    clock.advance(200);
    QTest::mouseMove(view->viewport(), copy.center());
    clock.advance(100);
    QWidget* menu = view->hoverMenu();
    ASSERT_NE(menu, nullptr);
    // The y adds up to 56: 8 px above the first line, 32 for that line and 16 to reach the middle
    // of the second.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(60, 4 + 4 + 32 + 16));  // "复制为Markdown"
    EXPECT_TRUE(test::waitUntil([&] { return !ports.ran.isEmpty(); }));
    EXPECT_EQ(ports.ran, QStringList{"copyMarkdown|n1"});

    repaintAt("fail");
    click(actionRect(indexOf("fail"), HeaderActionId::resend).center());
    EXPECT_EQ(resent, QStringList{"fail"});
}
