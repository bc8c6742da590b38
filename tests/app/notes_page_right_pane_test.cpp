// The detail view's right pane in the composed window: the related notes the sync peer names,
// read from the store the program opened, and their badge.
#include <gtest/gtest.h>

#include <QImage>

#include <QDir>

#include <QApplication>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWindow>

#include <algorithm>

#include "app/notes_page_fixture.h"
#include "assistant/ai_assistant_logic.h"
#include "assistant/ui/ai_assistant_page.h"
#include "assistant/ui/ai_bottom_bar.h"
#include "controls/ui/affirm_dialog_widget.h"
#include "db/note_list_action_helper.h"
#include "detail/note_detail_logic.h"
#include "detail/relate_content_controller.h"
#include "detail/right_tab_view_controller.h"
#include "detail/ui/detail_tab_button.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_page.h"
#include "detail/ui/related_notes_tab.h"
#include "detail/ui/right_tab_view.h"
#include "detail/ui/template_tab.h"
#include "editor/rich_document.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/theme.h"
#include "local_service/routes/assistant_state.h"
#include "local_service/routes/detail_state.h"
#include "local_service/routes/server_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "support/recording_toast_notifier.h"
#include "support/screenshot_checks.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Composed windows on a loaded machine: generous bounds, each awaited.
constexpr int kBound = 15000;

// The same path serves as the key for the scripted stream and as the filter for the recorded
// requests, so the two can't drift apart.
const QString kRewrite = QStringLiteral("/v1/block/generate-rewrite");

// Builds one server-sent event: a "data: " line closed by an empty line. The JSON is written
// compactly because line breaks of an indented form would split the data line; a line break inside
// a text is escaped by JSON and stays harmless. {"code":200} becomes `data: {"code":200}` followed
// by two newlines.
QByteArray event(const QJsonObject& o) {
    return "data: " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n\n";
}

/// The stored row of a note, as the notes list reads it.
std::optional<ContentBean> storedNote(const QString& uid) {
    // Reads the database and not a controller's copy, so a test can tell what was really stored
    // from what is merely on screen. A uid without a row gives an empty optional.
    const auto rows = db::NoteListActionHelper::instance().queryNoteListByIds({uid});
    return rows.isEmpty() ? std::nullopt : db::NoteListActionHelper::toNote(rows.front());
}

/// The visible button of `root` named `name`, once one shows.
QPushButton* shownButton(QWidget* root, const QString& name) {
    // Several buttons can share a name, for example old ones not yet deleted after a redraw, so
    // hidden ones are passed over; if more than one is visible, the last is taken. After kBound
    // without a match the result is nullptr, which callers have to check before they click.
    QPushButton* found = nullptr;
    test::waitUntil(
        [&] {
            for (QPushButton* b : root->findChildren<QPushButton*>(name)) {
                if (b->isVisible()) {
                    found = b;
                }
            }
            return found != nullptr;
        },
        kBound);
    return found;
}

}  // namespace

namespace {

/// The tab as drawn: its badge box holds the badge's grey, its label carries no number.
void expectDrawnBadge(QPushButton* button, qint64 count) {
    // The ASSERTs leave this helper but not the test that calls it; the caller goes on with its
    // next line. `count` is used for the label check alone, while the number in the badge is
    // checked by the callers through tabBadge().
    auto* tab = qobject_cast<detail::ui::DetailTabButton*>(button);
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(tab->text().contains(QString::number(count))) << "the label without the number";
    const QRect box = tab->badgeRect();
    ASSERT_TRUE(box.isValid() && tab->rect().contains(box));
    const QImage drawn = tab->grab().toImage();
    // Counts the pixels that have exactly the badge's colour. More than a quarter of the box is
    // enough, since the digits and the corners cover some of it: a box of 20 by 16 needs over 80.
    // The box's coordinates are used directly as pixel positions, which expects a device pixel
    // ratio of 1.
    int grey = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            grey += drawn.pixel(x, y) == Theme::current().colors.detailTabBadge.rgba() ? 1 : 0;
        }
    }
    EXPECT_GT(grey, box.width() * box.height() / 4) << "the count stands in a grey box";
    EXPECT_TRUE(test::shots::saveForReview(drawn, QStringLiteral("right_tab_%1.png").arg(tab->objectName())));
}

}  // namespace

// Fixture for tests of the detail's right pane. serve() prepares the notes and the peer's answer
// and has to come before openN1(), which signs in, starts the window and opens the note; the pane
// asks the peer about related notes once the detail is open.
class NotesPageRightPaneTest : public NotesPageWiringTest {
protected:
    /// Serves the open note "n1" and a, b (an append record of a), c; the peer names `named`.
    void serve(const QString& named, int answerCode = 200) {
        // The times fall from n1 to c, so n1 is the newest. b has a as its parent and gets no card
        // of its own, which is why the tests wait for three listed notes although four are served.
        served().pullStore.push_back(servedNote("n1", "周会", 1720000400));
        served().pullStore.push_back(servedNote("a", "需求评审", 1720000300));
        PulledItem b = servedNote("b", "评审补充", 1720000200);
        b.set_parent_id("a");
        served().pullStore.push_back(b);
        served().pullStore.push_back(servedNote("c", "上线计划", 1720000100));
        local::SyncAnswer answer;
        answer.code = answerCode;
        // An accepted ask is followed by a pushed event that carries the named ids; the answer
        // itself doesn't hold them. With any other code nothing is pushed, so the pane has just
        // the refusal to go by.
        answer.thenPushEvent = answerCode == 200 ? QStringLiteral("sync_relates") : QString();
        answer.thenPushContent = named;
        service->state<local::SyncSocketState>().answers.insert(QStringLiteral("get_relates"), answer);
    }
    QPointer<detail::ui::NoteDetailDialog> openN1() {
        signIn();
        start();
        // These are EXPECTs because the function returns a value and can't use fatal assertions.
        // After a timeout it still goes on, and the caller's check for a null dialog is what stops
        // the test.
        EXPECT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, kBound))
            << listed().join(',').toStdString();
        EXPECT_TRUE(test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; },
                                    kBound));
        notes::ui::NoteListView* list = parts().page->list();
        const int row = static_cast<int>(listed().indexOf("n1"));
        QPointer<detail::ui::NoteDetailDialog> dialog;
        // A tap can miss while the list is still moving or being laid out, so up to five are
        // tried, each given two seconds to bring up the dialog. The row is scrolled into view and
        // painted anew each time, because the card's position may have changed since the last try.
        for (int attempt = 0; attempt < 5 && dialog.isNull(); ++attempt) {
            list->scrollToNote(row);
            list->viewport()->repaint();
            const auto layout = list->cardLayout(row);
            if (!layout) {
                break;
            }
            // The text area is given relative to its card, so it is moved by the card's corner to
            // get a point in the viewport. With the card at (10, 200) and the text's centre at
            // (50, 30), the tap lands on (60, 230).
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              layout->text.translated(list->cardRect(row).topLeft()).center());
            dialog = shownDetailDialog(2000);
        }
        return dialog;
    }
    // A note without an id becomes an empty string instead of being left out, so a comparison with
    // the expected list fails rather than hiding it.
    static QStringList ids(const QList<ContentBean>& notes) {
        QStringList out;
        for (const ContentBean& n : notes) {
            out << n.unique_id.value_or(QString());
        }
        return out;
    }
};

TEST_F(NotesPageRightPaneTest, PeerNamedNotesShowAsTheirParentsWithoutTheOpenNoteAndARecycledOneLeaves) {
    // Five names shrink to two cards: b is an append record and stands for its parent a, which is
    // already there and isn't repeated; n1 is the open note itself; "unknown" has no row in the
    // store. That leaves a and c.
    serve(QStringLiteral(R"(["a","b","c","n1","unknown"])"));
    QPointer<detail::ui::NoteDetailDialog> dialog = openN1();
    ASSERT_FALSE(dialog.isNull());
    detail::ui::RightTabView* pane = dialog->page()->rightTabView();
    ASSERT_NE(pane, nullptr) << "the running program builds the right pane";
    EXPECT_EQ(pane->controller()->currentTab(), 0) << "a card's tap opens the append records";
    detail::ui::RelatedNotesTab* tab = pane->relatedTab();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return ids(tab->shownNotes()) == QStringList({"a", "c"});
        },
        kBound))
        << ids(tab->shownNotes()).join(',').toStdString();
    // The frame's "request" value is itself JSON kept as a string, so the test looks for the
    // quoted pair inside the text. One frame means the opening asked the peer once.
    const auto sent = service->state<local::SyncSocketState>().framesOf(QStringLiteral("get_relates"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.front().value("request").toString().contains(QStringLiteral("\"unique_id\":\"n1\"")));
    QTest::mouseClick(pane->tabButton(2), Qt::LeftButton);
    EXPECT_TRUE(tab->isVisible());
    EXPECT_EQ(pane->tabButton(2)->text(), QStringLiteral("相关笔记"));
    EXPECT_EQ(pane->tabBadge(2), 2);
    expectDrawnBadge(pane->tabButton(2), 2);

    // c is moved to the recycle bin elsewhere: it leaves and the badge drops.
    ContentBean recycled = tab->shownNotes().back();
    recycled.status = 2;
    eventBus().emit(bus::relatePageUpdate.key(), QVariant(recycled.toJson()));
    ASSERT_TRUE(test::waitUntil([&] { return ids(tab->shownNotes()) == QStringList({"a"}); }, kBound));
    EXPECT_EQ(pane->tabButton(2)->text(), QStringLiteral("相关笔记"));
    EXPECT_EQ(pane->tabBadge(2), 1);

    // A double click on a related card edits that note in the detail, not in the list beneath.
    notes::ui::NoteListView* cards = tab->list();
    ASSERT_NE(cards, nullptr);
    // Since c has left, the list is painted again before the layout is read, so that the double
    // click aims at where card 0, note a, now stands.
    cards->viewport()->repaint();
    const auto layout = cards->cardLayout(0);
    ASSERT_TRUE(layout.has_value());
    QTest::mouseDClick(cards->viewport(), Qt::LeftButton, {},
                       layout->text.translated(cards->cardRect(0).topLeft()).center());
    detail::NoteDetailLogic* logic = dialog->page()->logic();
    ASSERT_TRUE(test::waitUntil([&] { return logic->isRelatedNoteEditMode(); }, kBound));
    ASSERT_NE(dialog->page()->editPanel(), nullptr);
    EXPECT_EQ(parts().page->findChild<notes::EditContent*>(), nullptr) << "the notes list edits nothing";
    // The edit is left through its own button, and the test waits until no edit mode is active.
    // Escape comes after that, so that it is the dialog that closes.
    auto* exitEdit = dialog->page()->findChild<QPushButton*>("exitEdit");
    ASSERT_NE(exitEdit, nullptr);
    QTest::mouseClick(exitEdit, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !logic->isAnyEditMode(); }, kBound));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));
}

// The related notes run from the top of the pane in the server's order, the free room below
// them: in the drawn pane the first card starts at the list's top, the second under it, and
// nothing but the backdrop is drawn above the first or below the last.
TEST_F(NotesPageRightPaneTest, TheRelatedCardsStartAtThePanesTopInTheServersOrder) {
    // c is named before a although a is the newer note (its time ends in 300, c's in 100). Cards
    // sorted by time would come out as a, c, so the order checked below can only match the peer's
    // own.
    serve(QStringLiteral(R"(["c","a"])"));
    QPointer<detail::ui::NoteDetailDialog> dialog = openN1();
    ASSERT_FALSE(dialog.isNull());
    detail::ui::RightTabView* pane = dialog->page()->rightTabView();
    ASSERT_NE(pane, nullptr);
    detail::ui::RelatedNotesTab* tab = pane->relatedTab();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return ids(tab->shownNotes()) == QStringList({"c", "a"});
        },
        kBound))
        << ids(tab->shownNotes()).join(',').toStdString();
    QTest::mouseClick(pane->tabButton(2), Qt::LeftButton);
    notes::ui::NoteListView* list = tab->list();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return list->isVisible(); }, kBound));
    // The card rectangles are read right after this. Painting and handling the waiting events
    // first lets the list settle, so the measured places agree with the picture grabbed further
    // down.
    list->viewport()->repaint();
    QCoreApplication::processEvents();

    const QRect view = list->viewport()->rect();
    const QRect first = list->cardRect(0);
    const QRect second = list->cardRect(1);
    ASSERT_TRUE(view.contains(first) && view.contains(second)) << "both cards are short enough to show whole";
    EXPECT_LE(first.top(), notes::ui::NoteListView::kTopSpace) << "the server's first note starts the list";
    EXPECT_GT(second.top(), first.top()) << "the second note stands under the first";
    EXPECT_GT(view.bottom() - second.bottom(), view.height() / 3) << "the free room is below the cards";

    const QImage drawn = list->viewport()->grab().toImage();
    // Two short cards leave much of the view empty, so the most frequent colour is the backdrop.
    // Measuring against it avoids fixing a theme colour in the test.
    const QColor backdrop = test::shots::dominantColour(drawn, drawn.rect());
    EXPECT_GT(test::shots::shareOtherThan(drawn, first, backdrop), 0.02) << "the first card is drawn";
    EXPECT_GT(test::shots::shareOtherThan(drawn, second, backdrop), 0.02) << "the second card is drawn";
    // The strip starts 8 pixels under the last card, so the card's edge isn't counted, and runs
    // down to the view's end. With the card ending at 199 and the view at 599 it begins at 207 and
    // is 392 high.
    const QRect below(view.left(), second.bottom() + 8, view.width(), view.bottom() - second.bottom() - 8);
    EXPECT_LT(test::shots::shareOtherThan(drawn, below, backdrop), 0.005)
        << "nothing is drawn under the cards";
    // There is a strip to check only if the first card leaves room above it. It stops one row
    // short of the card: with the card's top at 12 it covers rows 0 to 10. At a top of 0 or 1 the
    // rectangle would have no height at all.
    if (first.top() > 2) {
        const QRect above(view.left(), 0, view.width(), first.top() - 1);
        EXPECT_LT(test::shots::shareOtherThan(drawn, above, backdrop), 0.005)
            << "nothing is drawn over the cards";
    }
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));
}

TEST_F(NotesPageRightPaneTest, ARefusedAskLeavesTheEmptyViewAndNoBadge) {
    serve(QString(), 500);
    QPointer<detail::ui::NoteDetailDialog> dialog = openN1();
    ASSERT_FALSE(dialog.isNull());
    detail::ui::RightTabView* pane = dialog->page()->rightTabView();
    ASSERT_NE(pane, nullptr);
    detail::RelateContentController* related = pane->controller()->relateContentController();
    // Both parts are needed. Before the ask is sent the controller may not be loading yet, and the
    // empty view then would say nothing about the refusal; the wait ends when the ask has gone out
    // and its loading is over.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !service->state<local::SyncSocketState>()
                        .framesOf(QStringLiteral("get_relates"))
                        .isEmpty() &&
                   !related->isLoading();
        },
        kBound));
    QTest::mouseClick(pane->tabButton(2), Qt::LeftButton);
    auto* empty = pane->relatedTab()->findChild<QWidget*>(QStringLiteral("relatedEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return empty->isVisible(); }, kBound));
    EXPECT_EQ(pane->tabButton(2)->text(), QStringLiteral("相关笔记"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));
}

TEST_F(NotesPageRightPaneTest, TheCardMenuOpensTheRelatedNotesAndTheChatTabAsksAboutTheNote) {
    serve(QStringLiteral(R"(["a"])"));
    // Doesn't use openN1(), because that opens the detail by a tap and lands on tab 0. Here the
    // detail has to come from the card's menu, which picks the tab to start on.
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, kBound));
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, kBound));
    notes::ui::NoteListView* list = parts().page->list();
    const int row = static_cast<int>(listed().indexOf("n1"));

    // "相关笔记": the pane opens on the related notes, and no chat is made yet.
    list->scrollToNote(row);
    ASSERT_TRUE(pickFromCardMenu(list, row, QStringLiteral("related")));
    QPointer<detail::ui::NoteDetailDialog> dialog;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The dialog is a top-level window of its own, not a child of the notes page, so it is
            // searched for among the program's windows. A hidden one doesn't count.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<detail::ui::NoteDetailDialog*>(w); d && d->isVisible()) {
                    dialog = d;
                }
            }
            return !dialog.isNull();
        },
        kBound));
    detail::ui::RightTabView* pane = dialog->page()->rightTabView();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->controller()->currentTab(), 2);
    EXPECT_TRUE(test::waitUntil([&] { return pane->relatedTab()->isVisible(); }, kBound));
    EXPECT_EQ(pane->chatView(), nullptr);
    PageControllerRegistry& registry = shell->session().controllers();
    // Together with the null chat view this shows that the chat is made on demand: neither its
    // page nor its logic exists until the chat tab is pressed. The registry key carries the note's
    // id, so another note's chat would have a different one.
    EXPECT_EQ(registry.find<assistant::AiAssistantLogic>("noteSummary:n1"), nullptr);

    // "聊一聊": the assistant's page about this note, asked with the note in the detail scene.
    QTest::mouseClick(pane->tabButton(3), Qt::LeftButton);
    auto* chat = qobject_cast<assistant::ui::AiAssistantPage*>(pane->chatView());
    ASSERT_NE(chat, nullptr) << "the chat tab holds the assistant's page";
    ASSERT_TRUE(test::waitUntil([&] { return chat->isVisible(); }, kBound));
    EXPECT_NE(registry.find<assistant::AiAssistantLogic>("noteSummary:n1"), nullptr);
    // The question is typed after the chat's list has finished loading, so that sending it doesn't
    // run into the first load.
    ASSERT_TRUE(test::waitUntil(
        [&] { return chat->logic() && chat->logic()->listPageState() != assistant::ChatPageEnum::loading; },
        kBound));
    assistant::ui::QuestionField* field = chat->bottomBar()->field();
    field->setFocus();
    // Chinese text can't be entered by simulated key presses, so it arrives as an input method's
    // commit. The Return key that follows then sends the question.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("想法"));
    QApplication::sendEvent(field, &commit);
    QTest::keyClick(field, Qt::Key_Return);
    // A reference to the service's own list, not a copy, so the polling below sees the question
    // when it arrives.
    auto& asked = service->state<local::AssistantState>().params;
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 1; }, kBound));
    EXPECT_EQ(asked.first().value("scene_type").toInt(), 1);
    EXPECT_EQ(asked.first().value("block_ids").toArray(), QJsonArray{"n1"});
    // Back on another tab and again: the same page, kept alive.
    QTest::mouseClick(pane->tabButton(0), Qt::LeftButton);
    QTest::mouseClick(pane->tabButton(3), Qt::LeftButton);
    EXPECT_EQ(pane->chatView(), chat);

    // The chat's controllers end with the view.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));
    // Waited for separately, since the dialog's end doesn't prove that the registry has already
    // dropped the chat's logic.
    EXPECT_TRUE(test::waitUntil(
        [&] { return registry.find<assistant::AiAssistantLogic>("noteSummary:n1") == nullptr; }, kBound));
}

// Fixture for the template tab. The order is serve() and serveCards(), then openTemplates(), and
// script() before a card is pressed, as the press is what requests the stream. `dialog`, `pane`
// and `controller` are filled by openTemplates().
class NotesPageTemplatesTest : public NotesPageRightPaneTest {
protected:
    void serveCards() {
        // The cards are stored under their category's id, 7, which the program has to send back
        // when it asks for them. The card's own id, 71, is expected later as the card_id of the
        // rewrite request.
        auto& detail = service->state<local::DetailState>();
        detail.templateCategories = QJsonArray{QJsonObject{{"id", 7}, {"name", "工作"}}};
        detail.templateCards[7] =
            QJsonArray{QJsonObject{{"id", 71}, {"subtitle", "周报"}, {"title", "整理成周报"}}};
    }
    /// Opens "n1" and its pane's template tab: true once shown.
    [[nodiscard]] bool openTemplates() {
        // A detail that didn't open gives a null pane and then false, before `controller` is
        // touched. The result is marked nodiscard because a test going on after false would use
        // null pointers.
        dialog = openN1();
        pane = dialog ? dialog->page()->rightTabView() : nullptr;
        if (!pane) {
            return false;
        }
        controller = pane->controller();
        QTest::mouseClick(pane->tabButton(1), Qt::LeftButton);
        return test::waitUntil([&] { return pane->templateTab()->isVisible(); }, kBound);
    }
    void script(QList<QByteArray> chunks, bool cut = false) {
        // Pieces go out 30 ms apart, so a test can watch the text grow. The script replaces the
        // previous one for this path and applies to the requests made after it; it isn't used up,
        // so two notes in a row can be made from the same one. `cut` breaks the stream off after
        // its pieces.
        local::SseScript s;
        s.chunks = std::move(chunks);
        s.chunkDelayMs = 30;
        s.cut = cut;
        service->state<local::SseState>().byPath[kRewrite] = s;
    }

    // Turns null by itself when the dialog is deleted, which is how the tests see that it has
    // closed. The two plain pointers below don't: they belong to the open dialog and are not to be
    // used once it is gone.
    QPointer<detail::ui::NoteDetailDialog> dialog;
    detail::ui::RightTabView* pane = nullptr;
    detail::RightTabViewController* controller = nullptr;
};

TEST_F(NotesPageTemplatesTest, ACardStreamsATemplateNoteIntoTheTabAndTheStoreKeepsItsStatus) {
    serve(QStringLiteral("[]"));
    serveCards();
    // The first event has a title and no text, the other two have text and no title. This way the
    // name and the body of the note are checked apart from each other.
    script({event({{"code", 200}, {"msg", ""}, {"title", "本周周报"}}),
            event({{"code", 200}, {"msg", "一、进展"}}), event({{"code", 200}, {"msg", "；二、计划"}})});
    ASSERT_TRUE(openTemplates());
    QPushButton* card = shownButton(pane->templateTab(), QStringLiteral("templateCard_0"));
    ASSERT_NE(card, nullptr) << "the first category's cards come from the service";
    EXPECT_EQ(service->requestsTo("/v1/card/list").front().queryValue("cate_id"), QStringLiteral("7"));

    // The connection is made before the card is pressed, so the first piece can't be missed. What
    // is collected is the whole text at each change, not the piece that was added.
    QStringList streamed;
    QObject::connect(
        controller, &detail::RightTabViewController::generatingTextChanged, controller,
        [&](const QString& uid) { streamed.append(controller->generatingText(uid).value_or(QString())); });
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto notes = controller->templateNotes();
            return notes.size() == 1 && notes.front().cardSummaryStatus == CardSummaryStatus::SUCCESS;
        },
        kBound));
    // Three events give two entries: the one with just a title doesn't change the text.
    EXPECT_EQ(streamed, QStringList({"一、进展", "一、进展；二、计划"})) << "the text grows piece by piece";
    const ContentBean note = controller->templateNotes().front();
    EXPECT_EQ(note.title, QStringLiteral("本周周报")) << "the title-only event names the note";
    const auto asked = service->requestsTo(kRewrite);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().queryValue("card_id"), QStringLiteral("71"));
    EXPECT_EQ(asked.front().queryValue("unique_id"), QStringLiteral("n1"));

    // On screen: the note's tab with its title, the whole text and the copy button; the badge.
    QPushButton* tab = shownButton(pane->templateTab(), QStringLiteral("templateNoteTab_0"));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->text(), QStringLiteral("本周周报"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* body = pane->templateTab()->noteBody();
            return body && body->isVisible() && body->toPlainText() == QStringLiteral("一、进展；二、计划");
        },
        kBound));
    EXPECT_NE(shownButton(pane->templateTab(), QStringLiteral("templateCopy")), nullptr);
    EXPECT_EQ(pane->tabButton(1)->text(), QStringLiteral("模板"));
    EXPECT_EQ(pane->tabBadge(1), 1);
    expectDrawnBadge(pane->tabButton(1), 1);

    // In the store: the finished note under its parent.
    const auto row = storedNote(note.unique_id.value_or(QString()));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->cardSummaryStatus, CardSummaryStatus::SUCCESS);
    EXPECT_EQ(row->parentId, QStringLiteral("n1"));
    EXPECT_EQ(row->title, QStringLiteral("本周周报"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));
}

// While a template note streams in, its Markdown shows as rich text: the heading and the list
// item without their marks, the heading set larger than the item. (The stream is kept open by
// empty pieces after the text, so the note is still generating when it is looked at.)
TEST_F(NotesPageTemplatesTest, StreamedMarkdownShowsAsRichTextWhileTheNoteGenerates) {
    serve(QStringLiteral("[]"));
    serveCards();
    QList<QByteArray> chunks{event({{"code", 200}, {"msg", ""}, {"title", "本周周报"}}),
                             event({{"code", 200}, {"msg", "# 本周进展\n\n"}}),
                             event({{"code", 200}, {"msg", "- 设计稿周三定稿\n"}})};
    // 2000 empty pieces at 30 ms each hold the stream open for about 60 seconds, four times
    // kBound. The note is therefore still generating whenever the waits below end. With far fewer,
    // a slow machine could finish the note first, and the streamed view would no longer be the one
    // shown.
    for (int i = 0; i < 2000; ++i) {
        chunks.append(QByteArray());
    }
    script(chunks);
    ASSERT_TRUE(openTemplates());
    QPushButton* card = shownButton(pane->templateTab(), QStringLiteral("templateCard_0"));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);

    editor::MyQuillEditor* shown = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Asked for anew at each poll, since the streamed view may not exist until the first
            // text has come. The pointer of the last poll is then used for the checks.
            shown = pane->templateTab()->streamedBody();
            return shown && shown->isVisible() &&
                   shown->toPlainText().contains(QStringLiteral("设计稿周三定稿"));
        },
        kBound))
        << (shown ? shown->toPlainText().toStdString() : std::string("no streamed view"));
    const auto notes = controller->templateNotes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.front().cardSummaryStatus, CardSummaryStatus::GENERATING) << "looked at while it streams";
    EXPECT_FALSE(pane->templateTab()->noteBody()->isVisible()) << "the raw text is not shown beside it";
    const QString text = shown->toPlainText();
    // The marks must have been turned into formatting. The trailing space is part of the search,
    // so a lone # or hyphen inside a text would not count.
    EXPECT_FALSE(text.contains(QStringLiteral("# "))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("- "))) << text.toStdString();

    // Goes through the document's paragraphs and returns the first that contains the words. An
    // invalid block is returned if none does, which the ASSERT below catches before any font is
    // read.
    const auto blockOf = [&](const QString& words) {
        for (QTextBlock b = shown->document()->begin(); b.isValid(); b = b.next()) {
            if (b.text().contains(words)) {
                return b;
            }
        }
        return QTextBlock();
    };
    const QTextBlock heading = blockOf(QStringLiteral("本周进展"));
    const QTextBlock item = blockOf(QStringLiteral("设计稿周三定稿"));
    ASSERT_TRUE(heading.isValid() && item.isValid());
    // A font set in points reports a pixel size of -1, so the point size is taken in that case.
    // The first fragment speaks for the whole paragraph; it exists because both paragraphs were
    // found by the text in them.
    const auto sizeOf = [](const QTextBlock& b) {
        const QFont f = b.begin().fragment().charFormat().font();
        return f.pixelSize() > 0 ? double(f.pixelSize()) : f.pointSizeF();
    };
    EXPECT_GT(sizeOf(heading), sizeOf(item)) << "the heading is set larger than the list item";
    // The look could also come from font sizes alone, so the document's operations are checked
    // too: they must carry the heading and list attributes themselves.
    const editor::Delta& delta = pane->templateTab()->streamedDocument()->delta();
    const QString ops = QString::fromUtf8(QJsonDocument(delta.toJson()).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(ops.contains(QStringLiteral("\"header\":1"))) << ops.toStdString();
    EXPECT_TRUE(ops.contains(QStringLiteral("\"list\""))) << ops.toStdString();
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));
}

TEST_F(NotesPageTemplatesTest, AnErrorAfterTextOrACutStreamEndsTheNoteFailedWithoutTheCopyButton) {
    serve(QStringLiteral("[]"));
    serveCards();
    ASSERT_TRUE(openTemplates());
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        bool cut;
        QString text;
    };
    // Both ways to fail after some text has come: the service reports an error inside the stream,
    // or the stream breaks off. `text` is what must remain. In the first case the error's own
    // message, 额度不足, must not be added to the note.
    const Case cases[] = {
        {"error after text",
         {event({{"code", 200}, {"msg", "开头"}}), event({{"code", 500}, {"msg", "额度不足"}})},
         false,
         "开头"},
        {"cut stream", {event({{"code", 200}, {"msg", "一半"}})}, true, "一半"},
    };
    // Number of notes made so far. It tells the two rounds apart and, less one, gives the index of
    // the newest note.
    int made = 0;
    for (const Case& c : cases) {
        script(c.chunks, c.cut);
        if (made > 0) {
            // Another card through the menu over the template notes.
            // The previous note's selection, 100 ms after its start, may still come and close the
            // menu (as any selection does): then it is opened again.
            detail::ui::TemplateTab* tab = pane->templateTab();
            bool slid = false;
            // A press counts when the menu has reached its open place. If the controller reports
            // it closed again before that, the wait ends with `slid` still false and the button is
            // pressed once more, three times at most.
            for (int press = 0; press < 3 && !slid; ++press) {
                QPushButton* more = shownButton(tab, QStringLiteral("moreTemplates"));
                ASSERT_NE(more, nullptr) << c.name;
                QTest::mouseClick(more, Qt::LeftButton);
                ASSERT_NE(tab->menu(), nullptr);
                EXPECT_LT(tab->menu()->y(), 0) << "the menu starts out of sight above";
                ASSERT_TRUE(test::waitUntil(
                    [&] {
                        slid = tab->menu() && tab->menu()->isVisible() &&
                               tab->menu()->pos() == tab->menuOpenPos();
                        return slid || !controller->isTemplateMenuOpen();
                    },
                    kBound));
            }
            ASSERT_TRUE(slid) << "and slides down into its place";
        }
        QPushButton* card = shownButton(pane->templateTab(), QStringLiteral("templateCard_0"));
        ASSERT_NE(card, nullptr) << c.name;
        QTest::mouseClick(card, Qt::LeftButton);
        if (made > 0) {
            detail::ui::TemplateTab* tab = pane->templateTab();
            ASSERT_TRUE(test::waitUntil([&] { return tab->menu() && !tab->menu()->isVisible(); }, kBound))
                << "a chosen card slides the menu away";
        }
        ++made;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // Waits for the count as well as the status: after the second press the last note
                // is at first still the failed one of the round before, and its status alone would
                // end the wait too early.
                const auto notes = controller->templateNotes();
                return notes.size() == made && notes.back().cardSummaryStatus == CardSummaryStatus::FAIL;
            },
            kBound))
            << c.name;
        const ContentBean failed = controller->templateNotes().back();
        const auto row = storedNote(failed.unique_id.value_or(QString()));
        ASSERT_TRUE(row.has_value()) << c.name;
        EXPECT_EQ(row->cardSummaryStatus, CardSummaryStatus::FAIL) << c.name;
        ASSERT_TRUE(row->content && !row->content->isEmpty()) << c.name;
        // The stored text has to be exactly what came before the failure, so a failed note loses
        // nothing the user has already seen.
        EXPECT_EQ(row->content->front().insert, c.text) << c.name;
        // The new note is selected and shows the text so far, without the copy button.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                auto* body = pane->templateTab()->noteBody();
                return controller->selectedTemplateNoteIndex() == made - 1 && body && body->isVisible() &&
                       body->toPlainText() == c.text;
            },
            kBound))
            << c.name;
        // The buttons may exist and be hidden, or not exist at all; both are accepted.
        // shownButton() is of no use here, as it would wait out its full time for a button that
        // should not appear.
        for (const QString& name : {QStringLiteral("templateCopy"), QStringLiteral("templateSaveNew")}) {
            for (QPushButton* b : pane->templateTab()->findChildren<QPushButton*>(name)) {
                EXPECT_FALSE(b->isVisible()) << c.name << " " << name.toStdString();
            }
        }
    }
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));
}

TEST_F(NotesPageTemplatesTest, AFinishedTemplateNoteSavedAsANewNoteIsStoredBeforeItsToastThenPosted) {
    serve(QStringLiteral("[]"));
    serveCards();
    // Here the title comes together with the first text, unlike in the other tests, where it has
    // an event of its own.
    script({event({{"code", 200}, {"msg", "一、进展"}, {"title", "本周周报"}}),
            event({{"code", 200}, {"msg", "；二、计划"}})});
    ASSERT_TRUE(openTemplates());
    QPushButton* card = shownButton(pane->templateTab(), QStringLiteral("templateCard_0"));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);
    // No separate wait for the stream is needed: the button is offered when the note is finished,
    // and shownButton() polls until then.
    QPushButton* save = shownButton(pane->templateTab(), QStringLiteral("templateSaveNew"));
    ASSERT_NE(save, nullptr) << "offered once the note is finished";
    const QString templateUid = controller->templateNotes().front().unique_id.value_or(QString());

    test::RecordingToastNotifier toasts;
    const auto toasted = [&] {
        // A recorded call is a line of fields divided by "|", and field 1, counted from 0, is the
        // message. Comparing that field alone asks for the exact wording.
        return std::any_of(toasts.calls.cbegin(), toasts.calls.cend(),
                           [](const QString& c) { return c.section(u'|', 1, 1) == "已存为新笔记"; });
    };
    QString created;
    bool storedAtToast = false;
    // The order of store and toast is checked inside the poll: on the first look that finds the
    // toast, the store is read at once and the result kept. Reading it after the wait would also
    // succeed if the note were stored later than its toast.
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (!toasted()) {
                return false;
            }
            // n1, a and c are the notes served at the start, and b never had a card, so any other
            // id in the list is the new note's. If there is none, `created` stays empty and the
            // check on storedAtToast fails.
            for (const QString& uid : listed()) {
                if (uid != "n1" && uid != "a" && uid != "c") {
                    created = uid;
                }
            }
            storedAtToast = !created.isEmpty() && storedNote(created).has_value();
            return true;
        },
        kBound));
    EXPECT_TRUE(storedAtToast) << "the toast follows the store";
    ASSERT_NE(created, templateUid) << "a note of its own, not the template note";
    const auto stored = storedNote(created);
    ASSERT_TRUE(stored.has_value());
    // A missing parent and an empty one both mean an ordinary note.
    EXPECT_FALSE(stored->parentId.has_value() && !stored->parentId->isEmpty()) << "an ordinary note";
    QString text;
    // The text may be divided over several operations, so their inserts are joined before
    // comparing; one without an insert adds nothing.
    for (const ContentItem& op : stored->content.value_or(ContentList())) {
        text += op.insert.value_or(QString());
    }
    EXPECT_EQ(text, QStringLiteral("一、进展；二、计划\n")) << "the text with its closing line break";
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The post is matched by the new note's id, because the service may have accepted
            // other notes as well.
            return std::any_of(served().accepted.cbegin(), served().accepted.cend(), [&](const auto& a) {
                return a.json.value("unique_id").toString() == created;
            });
        },
        kBound))
        << "then posted";
    EXPECT_EQ(controller->templateNotes().size(), 1) << "the template note stays";
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));
}

TEST_F(NotesPageTemplatesTest,
       ADeletedTemplateNoteMovesTheSelectionLeftARefusalPutsItBackAndOfflineNothingChanges) {
    serve(QStringLiteral("[]"));
    serveCards();
    script({event({{"code", 200}, {"msg", "正文"}, {"title", "周报"}})});
    ASSERT_TRUE(openTemplates());
    test::RecordingToastNotifier toasts;  // over the window's own
    // Makes two notes from the same script. Each round also waits for the new note's selection,
    // which comes a little after its start: if it came later, it could close the menu that the
    // next round opens.
    for (int made = 1; made <= 2; ++made) {
        if (made > 1) {
            QPushButton* more = shownButton(pane->templateTab(), QStringLiteral("moreTemplates"));
            ASSERT_NE(more, nullptr);
            QTest::mouseClick(more, Qt::LeftButton);
        }
        QPushButton* card = shownButton(pane->templateTab(), QStringLiteral("templateCard_0"));
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(card, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto notes = controller->templateNotes();
                return notes.size() == made && notes.back().cardSummaryStatus == CardSummaryStatus::SUCCESS &&
                       controller->selectedTemplateNoteIndex() == made - 1;
            },
            kBound));
    }
    const QString second = controller->templateNotes().back().unique_id.value_or(QString());
    const auto toasted = [&](const QString& text) {
        return std::any_of(toasts.calls.cbegin(), toasts.calls.cend(),
                           [&](const QString& c) { return c.contains(text); });
    };
    // Brings out the delete button of the tab at `index`, presses it and returns the question it
    // raises. Null means that either the button never showed or no question was asked; offline,
    // the toast checked next tells that the press did arrive.
    const auto askDelete = [&](int index) -> QPointer<controls::AffirmDialogWidget> {
        // The tab's delete button shows once the pointer has rested on the tab. The tabs are
        // drawn again as the notes change (shown a turn later): the pointer comes over the tab
        // shown now, from the note's text.
        const auto shownChild = [&](const QString& name) -> QWidget* {
            // Tabs that were replaced may still be there, hidden and with the same names, so the
            // visible widget is taken and nullptr returned if there is none.
            QWidget* found = nullptr;
            for (QWidget* w : pane->templateTab()->findChildren<QWidget*>(name)) {
                found = w->isVisible() ? w : found;
            }
            return found;
        };
        const QString boxName = QStringLiteral("templateNoteTabBox_%1").arg(index);
        // Guarded, since a redraw of the tabs can delete the button after it was found; the loop's
        // condition then sees null instead of a dangling pointer. Each of the three tries gives
        // the button up to a third of kBound, 5 seconds.
        QPointer<QPushButton> remove;
        for (int attempt = 0; attempt < 3 && !remove; ++attempt) {
            QWidget* box = nullptr;
            if (!test::waitUntil([&] { return (box = shownChild(boxName)) != nullptr; }, kBound)) {
                break;
            }
            // Through the dialog's own window: a move by the cursor's position could reach the
            // window behind it where the two overlap.
            QWindow* window = box->window()->windowHandle();
            const auto moveTo = [window](QWidget* w, QPoint at) {
                // The point is given within `w`, turned into a screen position and then into one
                // within the window, which is what a move sent to a window expects.
                QTest::mouseMove(window, window->mapFromGlobal(w->mapToGlobal(at)));
            };
            // The pointer first goes to the note's text, or to the tab's corner if no text is
            // shown. Entering the box is then a real change of place; a pointer already resting
            // there would bring no new hover.
            QWidget* body = shownChild(QStringLiteral("templateNoteBody"));
            moveTo(body ? body : pane->templateTab(), QPoint(2, 2));
            moveTo(box, QPoint(4, box->height() / 2));
            test::waitUntil(
                [&] {
                    remove = qobject_cast<QPushButton*>(
                        shownChild(QStringLiteral("templateNoteDelete_%1").arg(index)));
                    return !remove.isNull();
                },
                kBound / 3);
        }
        if (!remove) {
            return nullptr;
        }
        QTest::mouseClick(remove, Qt::LeftButton);
        return dialog->window()->findChild<controls::AffirmDialogWidget*>(
            QStringLiteral("templateDeleteDialog"));
    };

    // Offline: refused before anything changes, no question asked.
    network.setUp(false);
    // The connectivity manager learns of the change with a delay, so the test waits for it; an
    // earlier press would still be treated as online.
    ASSERT_TRUE(test::waitUntil([] { return !ConnectivityManager::getInstance().isConnected(); }, kBound));
    EXPECT_EQ(askDelete(1), nullptr);
    EXPECT_TRUE(toasted(QStringLiteral("网络异常,请稍后重试")));
    EXPECT_EQ(controller->templateNotes().size(), 2);
    network.setUp(true);
    ASSERT_TRUE(test::waitUntil([] { return ConnectivityManager::getInstance().isConnected(); }, kBound));
    // Being online isn't enough for the next step: the delete is sent through the socket, which
    // has to reconnect first.
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, kBound));

    // Refused by the peer: gone at once, then back in its tab with "操作失败"; its row stays.
    auto& sync = service->state<local::SyncSocketState>();
    // The refusal is set before the confirm button is pressed, as the answer is looked up when the
    // frame arrives.
    sync.answers.insert(QStringLiteral("update_status"), local::SyncAnswer{500});
    QPointer<controls::AffirmDialogWidget> ask = askDelete(1);
    ASSERT_FALSE(ask.isNull()) << "online the delete asks first";
    EXPECT_EQ(ask->contentLabel()->text(), QStringLiteral("模板笔记删除后无法恢复，是否确定删除？"));
    QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
    // Checked without waiting, before the peer's answer can have been worked through: the note is
    // taken out first and put back if the peer refuses.
    EXPECT_EQ(controller->templateNotes().size(), 1) << "the note leaves the pane at once";
    EXPECT_EQ(controller->selectedTemplateNoteIndex(), 0) << "the selection moves one left";
    ASSERT_TRUE(test::waitUntil([&] { return toasted(QStringLiteral("操作失败")); }, kBound));
    ASSERT_TRUE(test::waitUntil([&] { return controller->templateNotes().size() == 2; }, kBound));
    // The note returns to its old place at the end. Its row in the store is still there, so the
    // refused delete touched nothing but the pane.
    EXPECT_EQ(controller->templateNotes().back().unique_id, second);
    EXPECT_NE(shownButton(pane->templateTab(), QStringLiteral("templateNoteTab_1")), nullptr);
    EXPECT_TRUE(storedNote(second).has_value());
    const auto frames = sync.framesOf(QStringLiteral("update_status"));
    // One frame in all also confirms that the offline try sent nothing.
    ASSERT_EQ(frames.size(), 1);
    const QJsonObject body =
        QJsonDocument::fromJson(frames.front().value("request").toString().toUtf8()).object();
    EXPECT_EQ(body.value("unique_id").toString(), second);
    EXPECT_EQ(body.value("status").toInt(), -1);

    // Confirmed: the second note goes from the pane and the store, the first stays selected.
    sync.answers.insert(QStringLiteral("update_status"), local::SyncAnswer{200});
    // The second note is selected on purpose, since after the refusal the selection may be
    // elsewhere. Only from index 1 does the delete show that the selection moves left to 0.
    QTest::mouseClick(shownButton(pane->templateTab(), QStringLiteral("templateNoteTab_1")), Qt::LeftButton);
    ASSERT_EQ(controller->selectedTemplateNoteIndex(), 1);
    ask = askDelete(1);
    ASSERT_FALSE(ask.isNull());
    QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
    // The row goes after the peer has agreed, so this waits for the store first; the pane's count,
    // selection and badge are read after it.
    ASSERT_TRUE(test::waitUntil([&] { return !storedNote(second).has_value(); }, kBound));
    EXPECT_EQ(controller->templateNotes().size(), 1);
    EXPECT_EQ(controller->selectedTemplateNoteIndex(), 0);
    EXPECT_EQ(pane->tabButton(1)->text(), QStringLiteral("模板"));
    EXPECT_EQ(pane->tabBadge(1), 1);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));
}

// The right pane's template note and its related notes: the note's tab and its streamed text are
// drawn in the pane, and each related note's card shows its text in the list; saved for review to
// $VORLEN_SCREENSHOT_DIR when set (under Xvfb).
TEST_F(NotesPageTemplatesTest, Screenshots) {
    serve(QStringLiteral(R"(["a","c"])"));
    serveCards();
    script({event({{"code", 200}, {"msg", ""}, {"title", "本周周报"}}),
            event({{"code", 200}, {"msg", "一、本周进展\n上线时间定在周五，设计稿周三前定稿。\n"}}),
            event({{"code", 200}, {"msg", "二、下周计划\n周四完成回归测试。"}})});
    ASSERT_TRUE(openTemplates());
    QPushButton* card = shownButton(pane->templateTab(), QStringLiteral("templateCard_0"));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);
    // The copy button appears once the note is finished, so the picture is taken of a page whose
    // text no longer grows.
    ASSERT_NE(shownButton(pane->templateTab(), QStringLiteral("templateCopy")), nullptr);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* body = pane->templateTab()->noteBody();
            return body && body->isVisible() &&
                   body->toPlainText().contains(QStringLiteral("周四完成回归测试"));
        },
        kBound));
    // Layout and painting can be put off to a later turn of the event loop, and one turn can ask
    // for another, so three are run. User input is left out, so that a stray pointer move can't
    // change the picture.
    const auto settle = [] {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    };
    settle();
    const QImage templates = dialog->grab().toImage();
    QPlainTextEdit* body = pane->templateTab()->noteBody();
    // The text's viewport is located within the dialog, because the picture is of the whole
    // dialog. Text fills little of a large area, hence 1 percent here and 2 percent for the small
    // labelled buttons below.
    EXPECT_GT(test::shots::inkShare(templates, test::shots::areaOf(body->viewport(), dialog.data())), 0.01)
        << "the template note's text is drawn";
    for (const char* name : {"templateNoteTab_0", "templateCopy"}) {
        QPushButton* part = shownButton(pane->templateTab(), QString::fromLatin1(name));
        ASSERT_NE(part, nullptr) << name;
        EXPECT_GT(test::shots::inkShare(templates, test::shots::areaOf(part, dialog.data())), 0.02)
            << name << " shows its label";
    }
    ASSERT_TRUE(test::shots::saveForReview(templates, QStringLiteral("detail_templates.png")));

    QTest::mouseClick(pane->tabButton(2), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return ids(pane->relatedTab()->shownNotes()).size() == 2; }, kBound));
    auto* list = pane->relatedTab()->findChild<notes::ui::NoteListView*>(QStringLiteral("relatedNotesList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return list->isVisible(); }, kBound));
    settle();
    const QImage related = dialog->grab().toImage();
    // Card rectangles are relative to the list's viewport. Adding the viewport's place in the
    // dialog makes them fit the picture, and cutting them to the picture's bounds keeps the pixel
    // count inside it.
    const QPoint listAt = list->viewport()->mapTo(dialog.data(), QPoint());
    const QColor backdrop = test::shots::dominantColour(related, QRect(listAt, list->viewport()->size()));
    for (int i = 0; i < 2; ++i) {
        const QRect r = list->cardRect(i).translated(listAt).intersected(related.rect());
        ASSERT_FALSE(r.isEmpty()) << "related note " << i << " in sight";
        EXPECT_GT(test::shots::shareOtherThan(related, r, backdrop), 0.02)
            << "related note " << i << " is drawn";
    }
    // Compares the same area of the pane in both pictures. Equal ones would mean that the tab
    // changed in the controller while the screen still showed the template note.
    EXPECT_NE(related.copy(test::shots::areaOf(pane, dialog.data())),
              templates.copy(test::shots::areaOf(pane, dialog.data())))
        << "the pane shows the related notes";
    ASSERT_TRUE(test::shots::saveForReview(related, QStringLiteral("detail_related.png")));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));
}
