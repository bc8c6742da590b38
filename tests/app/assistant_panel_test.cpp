// The assistant's panel on the composed notes page against the local service: the top bar's
// switch, the panel's width and its bottom sheet, and a chat pressed through its controls.
#include <QDir>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/assistant_wiring.h"
#include "app/notes_page_fixture.h"
#include "assistant/ai_assistant_bottom_bar_logic.h"
#include "assistant/ai_assistant_logic.h"
#include "assistant/note_selection_controller.h"
#include "assistant/ui/ai_assistant_page.h"
#include "assistant/ui/ai_bottom_bar.h"
#include "assistant/ui/ai_history_widget.h"
#include "assistant/ui/ai_system_hint_widget.h"
#include "assistant/ui/answer_markdown_view.h"
#include "assistant/ui/assistant_popups_view.h"
#include "assistant/ui/assistant_widgets.h"
#include "assistant/ui/attachment_rows.h"
#include "assistant/ui/chat_rows.h"
#include "assistant/ui/content_ai_helper_widget.h"
#include "controls/ui/build_text.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_page.h"
#include "detail/ui/right_tab_view.h"
#include "editor/link_opener.h"
#include "foundation/debounce.h"
#include "foundation/event_names.h"
#include "foundation/remote_log/ali_log_manager.h"
#include "foundation/ui/common_dialog.h"
#include "local_service/routes/assistant_state.h"
#include "local_service/routes/folder_state.h"
#include "local_service/routes/search_state.h"
#include "local_service/routes/server_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "support/recording_toast_notifier.h"
#include "support/screenshot_checks.h"
#include "webview/web_view_event_center.h"

namespace {

using assistant::ui::AiAssistantPage;
using assistant::ui::ChatSystemWidget;
using assistant::ui::ContentAiHelperWidget;

/// The system's URL opener: the addresses the program hands it.
class RecordingOpener final : public editor::LinkOpener {
public:
    // Registers itself as the one opener on construction, so an instance has to stay alive for as
    // long as a test taps links.
    RecordingOpener() { editor::LinkOpener::setInstance(this); }
    // The registered pointer refers to a local of the test; clearing it keeps later code from
    // calling a destroyed object.
    ~RecordingOpener() override { editor::LinkOpener::setInstance(nullptr); }
    void open(const QUrl& url) override { opened << url; }
    QList<QUrl> opened;
};

// Most tests follow one path: startWide, pressSwitch, openedAt, settled, then ask and answerShows.
// The order matters, since page() is null before the panel opens and dialogue() needs the logic
// that settled() waits for. Widgets are looked up again on each call, because the panel drops its
// page when closed and one test replaces the whole shell.
class AssistantPanelTest : public NotesPageWiringTest {
protected:
    /// Composed windows on a loaded machine: at least 15 s.
    static bool until(const std::function<bool()>& done, int ms = 15000) {
        // The caller's limit can only lengthen the wait: 10000 becomes 15000 and 20000 would stay.
        // Loops that need a short wait call test::waitUntil directly.
        return test::waitUntil(done, std::max(ms, 15000));
    }
    void startWide(int width = 1400) {
        // The click throttle is process-wide, and each case starts with every key free.
        EXPECT_FALSE(Debouncer::instance().isTaken(QStringLiteral("ai_history_btn")));
        EXPECT_FALSE(Debouncer::instance().isTaken(Debouncer::kImmediateKey));
        ASSERT_TRUE(startOverOneServedNote());
        // The window's least width follows the display: a 740 px window is one on a small display.
        window()->setMinimumWidth(std::min(window()->minimumWidth(), width));
        // Qt holds a resize to the window's minimum, so the minimum had to be lowered first.
        // Taking the smaller of the two values means a 1400 px request never raises it.
        window()->resize(width, 800);
        // The windowing system may apply the size later, and the panel's limits depend on it, so
        // nothing is pressed until the width is real.
        ASSERT_TRUE(until([&] { return window()->width() == width; }));
    }
    // Asked of the shell each time: after a restart the shell is another object with another
    // window.
    QWidget* window() const { return shell->homeWindow(); }
    ContentAiHelperWidget* panel() const { return window()->findChild<ContentAiHelperWidget*>(); }
    webview::WebViewEventCenter* webEvents() const {
        return window()->findChild<webview::WebViewEventCenter*>(QStringLiteral("webViewEventCenter"));
    }
    /// The top bar's switch, pressed as the pointer does (it acts on pointer-down).
    void pressSwitch() {
        QWidget* button = window()->findChild<QWidget*>(QStringLiteral("aiExpandRightBtn"));
        ASSERT_NE(button, nullptr);
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    }
    /// The panel opened and settled at its width.
    [[nodiscard]] bool openedAt(double width) {
        // The handle is part of the widget's width but not of the panel's: openedAt(330) waits for
        // 330 plus kHandleWidth. The page is required too, because callers go straight on to use
        // it.
        return until([&] {
            ContentAiHelperWidget* p = panel();
            return p && p->isOpen() && p->page() &&
                   p->width() == int(width) + ContentAiHelperWidget::kHandleWidth;
        });
    }
    /// A drag of the panel's left edge by `dx`, as the mouse moves it.
    void dragEdge(int dx) {
        QWidget* handle = panel()->resizeHandle();
        const QPoint from = handle->rect().center();
        // Taken once, before the panel changes. The handle travels with the edge, so mapping it
        // again during the drag would add the panel's own movement to the mouse's.
        const QPoint global = handle->mapToGlobal(from);
        QMouseEvent press(QEvent::MouseButtonPress, from, global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &press);
        // A move names no button of its own and reports the held one in the buttons argument, as
        // Qt does during a drag. A negative dx goes left and widens the panel.
        QMouseEvent move(QEvent::MouseMove, from + QPoint(dx, 0), global + QPoint(dx, 0), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, from + QPoint(dx, 0), global + QPoint(dx, 0),
                            Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(handle, &release);
    }
    // Null while the panel is missing or closed, which lets the polling lambdas test it instead of
    // crashing.
    AiAssistantPage* page() const { return panel() ? panel()->page() : nullptr; }
    assistant::AiAssistantLogic* logic() const { return page() ? page()->logic() : nullptr; }
    // Hides the fixture's own settled(), which is called by its qualified name where the notes
    // list is meant. Beyond the end of loading this one wants a dialogue id, since scripts are
    // keyed by it.
    [[nodiscard]] bool settled() {
        return until([&] {
            return logic() && logic()->listPageState() != assistant::ChatPageEnum::loading &&
                   logic()->dialogueModel().dialogueId.has_value();
        });
    }
    // Dereferences the logic, so it may be called only while the panel holds a page.
    QString dialogue() const { return logic()->dialogueModel().dialogueId.value_or(QString()); }
    /// Types `text` into the question field as the input method commits it, and presses Enter.
    void ask(const QString& text) {
        // The text arrives as one commit because Chinese characters have no keys for QTest to
        // press. Return goes through the normal key path, and the field must have its text by
        // then.
        assistant::ui::QuestionField* field = page()->bottomBar()->field();
        field->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(field, &commit);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Indexes count questions and answers alike: the first question is row 0 and its answer row 1.
    // A row of another kind or an index past the end gives null.
    ChatSystemWidget* answerRow(int index) const {
        const QList<QWidget*> rows = page()->rows();
        return index < rows.size() ? qobject_cast<ChatSystemWidget*>(rows.at(index)) : nullptr;
    }
    /// The answer row `index` once its text reads `text` and is drawn.
    [[nodiscard]] bool answerShows(int index, const QString& text) {
        return until(
            [&] {
                // Fetched on every poll, because the row may not exist yet or may have been
                // replaced while the answer streams.
                ChatSystemWidget* row = answerRow(index);
                return row && row->answerView()->isSettled() && row->answerView()->plainText() == text;
            },
            10000);
    }
    local::AssistantState& assistantServed() { return service->state<local::AssistantState>(); }
    /// The attach menu pressed open and its "选择笔记" chosen: the note selection dialog once it
    /// lists `notes` notes of the service's search.
    assistant::ui::NoteSelectionSheet* openNoteSelection(int notes) {
        // Failure is returned as null because gtest's fatal assertions work only in functions
        // returning void; callers assert on the result.
        QTest::mouseClick(page()->bottomBar()->attachButton(), Qt::LeftButton);
        assistant::ui::FloatingSelectionDialog* menu = nullptr;
        if (!until([&] {
                menu = window()->findChild<assistant::ui::FloatingSelectionDialog*>();
                return menu && menu->isVisible();
            })) {
            return nullptr;
        }
        QTest::mouseClick(menu->option(QStringLiteral("选择笔记")), Qt::LeftButton);
        assistant::ui::NoteSelectionSheet* sheet = nullptr;
        // The visible sheet is not enough: its controller must have finished loading with the
        // expected count, or a test could tap cards that are not there yet.
        const bool listed = until([&] {
            sheet = window()->findChild<assistant::ui::NoteSelectionSheet*>();
            assistant::NoteSelectionController* c = parts().assistants->noteSelection(false);
            return sheet && sheet->isVisible() && c && !c->isLoading() && c->notes().size() == notes;
        });
        return listed ? sheet : nullptr;
    }
};

}  // namespace

TEST_F(AssistantPanelTest, TheSwitchOpensA330PanelAndADraggedWidthSurvivesARestart) {
    startWide();
    // Attached before the press, so that an event sent while the panel opens would be counted.
    QSignalSpy told(webEvents(), &webview::WebViewEventCenter::dispatched);
    pressSwitch();
    ASSERT_TRUE(openedAt(330));
    EXPECT_EQ(parts().page->assistantPanel(), panel());
    // The first "right" is the position the web pages already know.
    EXPECT_EQ(told.count(), 0);
    // The edge moves left by 170, which widens the panel from 330 to 500.
    dragEdge(-170);
    EXPECT_EQ(panel()->panelWidth(), 500);
    // The left panel's limit follows the open panel.
    ASSERT_TRUE(openedAt(500));

    // The old shell is destroyed before the new one starts, so the width has to come from what was
    // stored. The spy's sender and every widget pointer belong to the old shell and are not used
    // again.
    shell.reset();
    start();
    // A new window comes up at its own size; it is made wide again so that its limits leave room
    // for the stored 500.
    window()->resize(1400, 800);
    ASSERT_TRUE(until([&] { return window()->width() == 1400; }));
    pressSwitch();
    EXPECT_TRUE(openedAt(500));
}

TEST_F(AssistantPanelTest, InA1000PxWindowWithTheLeftPanelCollapsedTheEdgeStopsBeforeTheListGetsNarrow) {
    startWide(1000);
    // With the left panel collapsed its width goes to the list and the assistant, which the limits
    // below count on.
    emitEvent(bus::appLeftMenuExpand, false);
    pressSwitch();
    ASSERT_TRUE(openedAt(330));
    EXPECT_EQ(panel()->maxWidth(), 526);
    // Each drag starts from the width the last one left: 330 + 100 = 430, under the limit of 526,
    // so it is taken whole.
    dragEdge(-100);
    EXPECT_EQ(panel()->panelWidth(), 430);
    dragEdge(-100);  // 530 wanted, the list keeps 406: allowed, and held to the largest width
    EXPECT_EQ(panel()->panelWidth(), 526);
    // Counted from 526, this asks for 536. List and panel share 936 here, so the list would get
    // 936 - 536 = 400, against the 406 of the drag before, and the width stays put.
    dragEdge(-10);  // the list would keep 400
    EXPECT_EQ(panel()->panelWidth(), 526);
    // The lower end is held as well: 526 - 1000 is below zero and comes out as 330.
    dragEdge(1000);
    EXPECT_EQ(panel()->panelWidth(), 330);
}

TEST_F(AssistantPanelTest, ANarrowWindowShowsTheSheetAndWideningMovesTheSameConversationToTheSide) {
    startWide(740);
    QSignalSpy told(webEvents(), &webview::WebViewEventCenter::dispatched);
    pressSwitch();
    // openedAt() cannot be used here, since it checks the width of the side panel; in the sheet's
    // case the sheet and its page are waited for.
    ASSERT_TRUE(until([&] { return panel()->isSheetShown() && panel()->sheet() && page(); }));
    ASSERT_EQ(told.count(), 1);
    // at(0) is the first dispatch and at(1) its second argument, the event's data. Unlike "right",
    // "bottom" has to be announced on the first opening.
    EXPECT_EQ(told.at(0).at(1).toJsonObject().value("position").toString(), "bottom");
    ASSERT_TRUE(settled());
    // Kept to compare addresses after the resize: the page itself must move across, not a new one
    // showing the same dialogue.
    AiAssistantPage* shown = page();
    ask(QStringLiteral("你好"));
    ASSERT_TRUE(answerShows(1, QStringLiteral("你好，世界")));
    const QString conversation = dialogue();

    // The switch between sheet and side panel lies somewhere between 740 and 800 px, so this small
    // step crosses it.
    window()->resize(800, 800);
    ASSERT_TRUE(openedAt(330));
    EXPECT_FALSE(panel()->isSheetShown());
    // Exactly one more event: the change of place is told once, however many resize steps led to
    // it.
    ASSERT_EQ(told.count(), 2);
    EXPECT_EQ(told.at(1).at(1).toJsonObject().value("position").toString(), "right");
    EXPECT_EQ(page(), shown);
    EXPECT_EQ(dialogue(), conversation);

    // Closing the panel ends the chat; reopening starts a new one on the welcome panel.
    pressSwitch();
    // Width 0 means that the handle has gone along with the page; a hidden page inside a narrow
    // strip would not pass.
    ASSERT_TRUE(until([&] { return !panel()->page() && panel()->width() == 0; }));
    // The controllers must go with the page. If the assistant stayed registered, reopening would
    // find the old conversation again.
    EXPECT_EQ(parts().assistants->findAssistant(std::nullopt), nullptr);
    pressSwitch();
    ASSERT_TRUE(openedAt(330));
    ASSERT_TRUE(settled());
    // settled() has already required an id, so the two differ because the dialogue is new, not
    // because it is missing.
    EXPECT_NE(dialogue(), conversation);
    EXPECT_TRUE(until([&] { return page()->shownArea() == "welcome"; }));
}

TEST_F(AssistantPanelTest, AQuestionTypedAndSentStreamsItsAnswerWhichStopsAndIsAskedAgain) {
    startWide();
    pressSwitch();
    ASSERT_TRUE(openedAt(330));
    ASSERT_TRUE(settled());
    EXPECT_EQ(page()->titleText(), "VorlenAI");
    // The bar left of the window buttons is narrow: the title shows whole or cut with an ellipsis,
    // never clipped at both ends.
    auto* title = page()->findChild<QLabel*>(QStringLiteral("assistantTitle"));
    ASSERT_NE(title, nullptr);
    // Before the layout has run the label has no width, and the comparison of text and space would
    // mean nothing.
    ASSERT_TRUE(until([&] { return title->width() > 0; }));
    EXPECT_LE(QFontMetrics(title->font()).horizontalAdvance(title->text()), title->contentsRect().width())
        << title->text().toStdString() << " in " << title->contentsRect().width() << " px";
    // For a cut title the last character is the ellipsis. chopped(1) removes it and the rest must
    // begin the full title: "Vorlen…" gives "Vorlen", which passes.
    EXPECT_TRUE(title->text() == "VorlenAI" || (title->text().endsWith(QChar(0x2026)) &&
                                                QString("VorlenAI").startsWith(title->text().chopped(1))))
        << title->text().toStdString();
    EXPECT_TRUE(until([&] { return page()->shownArea() == "welcome"; }));
    // Read after settled(), because the script must be filed under the id that the question will
    // be asked with.
    const QString d = dialogue();
    // The answer stops after its first piece and holds the stream open.
    assistantServed().scripts.insert(
        d, {{local::AssistantState::piece(d, "a1", QStringLiteral("第一段"))}, 5, true, 200});
    ask(QStringLiteral("总结一下"));
    // The request is waited for before at(0) reads it; an index into an empty list would abort the
    // run.
    ASSERT_TRUE(until([&] { return assistantServed().params.size() == 1; }, 10000));
    EXPECT_EQ(assistantServed().params.at(0).value("message").toString(), QStringLiteral("总结一下"));
    ASSERT_TRUE(answerShows(1, QStringLiteral("第一段")));
    EXPECT_EQ(page()->shownArea(), "list");
    // One button both sends and stops, so the pointer stays good for the whole test and the icon
    // tells which role it has.
    assistant::ui::IconButton* send = page()->bottomBar()->sendButton();
    EXPECT_EQ(send->asset(), "assets/svg/ic_ai_stop.svg");
    // No actions while it streams.
    EXPECT_EQ(answerRow(1)->action("reset"), nullptr);

    QTest::mouseClick(send, Qt::LeftButton);
    // The stop goes out over the sync socket, not as another assistant request. The size is
    // checked first because last() needs an element.
    ASSERT_TRUE(until([&] {
        return service->state<local::SyncSocketState>().received.size() > 0 &&
               service->state<local::SyncSocketState>().received.last().contains("stop_chat");
    }));
    // The row's actions come back only once the answer has ended, and the row is looked up anew in
    // case the end rebuilt it.
    ASSERT_TRUE(until([&] { return answerRow(1) && answerRow(1)->action("reset"); }));
    EXPECT_EQ(send->asset(), "assets/svg/ic_ai_send.svg");

    // Replaces the script under the same dialogue id before the press. With the old one still in
    // place the second answer would again stop after "第一段" and stay open.
    assistantServed().scripts.insert(d, local::AssistantState::defaultAnswer(d, "a2"));
    QTest::mouseClick(answerRow(1)->action("reset"), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return assistantServed().params.size() == 2; }, 10000));
    // Asking again repeats the question's text and marks it with regenerate, which is how the
    // service can tell it from a question typed twice.
    EXPECT_EQ(assistantServed().params.at(1).value("regenerate").toInt(), 1);
    EXPECT_EQ(assistantServed().params.at(1).value("message").toString(), QStringLiteral("总结一下"));
    // Takes the last row instead of row 1, so the check does not depend on whether the new answer
    // replaces the old row or follows it.
    EXPECT_TRUE(answerShows(int(page()->rows().size()) - 1, QStringLiteral("你好，世界")));
}

TEST_F(AssistantPanelTest, TheHistoryDialogListsTheDialoguesAndReopensThePickedOne) {
    startWide();
    pressSwitch();
    ASSERT_TRUE(openedAt(330));
    ASSERT_TRUE(settled());
    ask(QStringLiteral("第一个问题"));
    ASSERT_TRUE(answerShows(1, QStringLiteral("你好，世界")));
    const QString first = dialogue();
    QTest::mouseClick(page()->newChatButton(), Qt::LeftButton);
    // The comparison with the old id is essential: right after the click settled() may still be
    // true for the dialogue being left.
    ASSERT_TRUE(until([&] { return settled() && dialogue() != first; }));
    EXPECT_TRUE(until([&] { return page()->shownArea() == "welcome"; }));

    QTest::mouseClick(page()->historyButton(), Qt::LeftButton);
    assistant::ui::AiHistoryWidget* history = nullptr;
    ASSERT_TRUE(until([&] {
        history = window()->findChild<assistant::ui::AiHistoryWidget*>();
        return history && history->isVisible() && !history->rows().isEmpty();
    }));
    EXPECT_TRUE(history->titleText().startsWith(QStringLiteral("历史问答（")));
    EXPECT_TRUE(history->sectionTitles().isEmpty());
    // The row is found by its title and not by position. indexOf gives -1 when it is missing,
    // which the next line turns into a readable failure instead of a bad index.
    const int at = int(history->rowTitles().indexOf(QStringLiteral("第一个问题")));
    ASSERT_GE(at, 0) << history->rowTitles().join(",").toStdString();
    QTest::mouseClick(history->rows().at(at), Qt::LeftButton);
    // The id must be the original one: picking a row goes back to the stored dialogue and does not
    // copy its text into a new one.
    ASSERT_TRUE(until([&] { return dialogue() == first && page()->shownArea() == "list"; }));
    ASSERT_TRUE(until([&] { return !page()->isPreparingShown(); }));
    EXPECT_TRUE(answerShows(1, QStringLiteral("你好，世界")));
    // The dialog must be gone from the window's children, not merely hidden, so that a later
    // search cannot find a stale one.
    EXPECT_TRUE(until([&] { return !window()->findChild<assistant::ui::AiHistoryWidget*>(); }));
}

TEST_F(AssistantPanelTest, CitationChipsOpenTheirSourceAndOnlyWebAddressesReachTheSystemOpener) {
    RecordingOpener opener;
    startWide();
    pressSwitch();
    ASSERT_TRUE(openedAt(330));
    ASSERT_TRUE(settled());
    const QString d = dialogue();
    // A citation's number is the one-based place in this list: 1 is the note, 2 the https address
    // and 3 the file address.
    const QJsonArray relates{
        QJsonObject{{"block_unique_id", "n1"},
                    {"block", QJsonObject{{"unique_id", "n1"}, {"content", R"([{"insert":"first\n"}])"}}}},
        QJsonObject{{"url", "https://example.org/a"}, {"title", "A"}, {"source_name", "例子"}},
        QJsonObject{{"url", "file:///etc/passwd"}, {"title", "B"}, {"source_name", "本地"}}};
    const QString message = QStringLiteral("答案[citation:1]和[citation:2]还有[citation:3]");
    // The piece brings the text and its sources, the closing entry ends the answer, and false lets
    // the stream finish instead of holding it open.
    assistantServed().scripts.insert(d, {{local::AssistantState::piece(d, "a1", message, {}, relates),
                                          local::AssistantState::closing(d, "a1", message)},
                                         5,
                                         false,
                                         200});
    ask(QStringLiteral("引用"));
    ASSERT_TRUE(
        until([&] { return answerRow(1) && answerRow(1)->answerView()->chipTexts().size() == 3; }, 10000));
    assistant::ui::AnswerMarkdownView* view = answerRow(1)->answerView();
    EXPECT_EQ(view->chipTexts(), (QStringList{"1", "2", "3"}));
    // Chip positions come from the drawn text, so the window is painted first. chipCenter is in
    // the view's coordinates while the click goes to the text widget inside it, hence the mapping.
    const auto tapChip = [&](const QString& n) {
        window()->repaint();
        QTest::mouseClick(view->text(), Qt::LeftButton, {}, view->text()->mapFrom(view, view->chipCenter(n)));
    };
    tapChip("2");
    ASSERT_TRUE(until([&] { return !opener.opened.isEmpty(); }));
    EXPECT_EQ(opener.opened, (QList<QUrl>{QUrl("https://example.org/a")}));
    tapChip("3");
    // A tap that should do nothing gives no event to wait for, so pending events are run and the
    // list must still hold the one address.
    QCoreApplication::processEvents();
    EXPECT_EQ(opener.opened.size(), 1);
    tapChip("1");
    // The note's source opens inside the window as a preview, and the system's opener has no part
    // in it.
    ASSERT_TRUE(until([&] { return window()->findChild<assistant::ui::NoteDetailWidget*>(); }));
}

TEST_F(AssistantPanelTest, NewChatTwiceWithinASecondActsOnceAndOnAnEmptyChatSaysItIsTheNewest) {
    startWide();
    pressSwitch();
    ASSERT_TRUE(openedAt(330));
    ASSERT_TRUE(settled());
    test::RecordingToastNotifier toasts;  // after the shell's own
    // Searches all the toasts recorded so far, so the answer, once true, stays true; the first use
    // must come before the tap that is meant to raise it.
    const auto toldNewest = [&] {
        return std::any_of(toasts.calls.cbegin(), toasts.calls.cend(),
                           [](const QString& c) { return c.contains(QStringLiteral("当前已是最新对话")); });
    };
    ask(QStringLiteral("第一个问题"));
    ASSERT_TRUE(answerShows(1, QStringLiteral("你好，世界")));
    const QString first = dialogue();

    // The taps share one process-wide second: pressed until one is taken (an earlier window's
    // tap may still hold it); the tap right after it does nothing, not even a toast.
    QWidget* newChat = page()->newChatButton();
    // An accepted tap shows itself as a new id or as emptied rows, whichever comes first. The
    // inner wait uses test::waitUntil, because until() would stretch 300 ms to 15 s and the next
    // attempt would come far too late.
    ASSERT_TRUE(until([&] {
        QTest::mouseClick(newChat, Qt::LeftButton);
        return test::waitUntil([&] { return dialogue() != first || page()->rows().isEmpty(); }, 300);
    }));
    // Counted between the two taps and compared straight after the second, with no wait in between
    // that would let the throttle's second run out.
    const size_t told = toasts.calls.size();
    QTest::mouseClick(newChat, Qt::LeftButton);
    EXPECT_EQ(toasts.calls.size(), told);
    ASSERT_TRUE(until([&] { return settled() && dialogue() != first && page()->shownArea() == "welcome"; }));
    // The chat had a question in it when the tap was taken, so there was nothing to say about it
    // being the newest.
    EXPECT_FALSE(toldNewest());

    // A later tap on the empty chat says so and keeps it.
    const QString fresh = dialogue();
    ASSERT_TRUE(until([&] {
        QTest::mouseClick(page()->newChatButton(), Qt::LeftButton);
        // A tap within a second of the last accepted one is dropped: pressed again until it acts.
        return test::waitUntil(toldNewest, 300);
    }));
    EXPECT_EQ(dialogue(), fresh);
}

TEST_F(AssistantPanelTest, APressAnywhereInTheChatAreaTakesTheFocusFromTheQuestionField) {
    startWide();
    pressSwitch();
    ASSERT_TRUE(openedAt(330));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(until([&] { return page()->shownArea() == "welcome"; }));
    // Qt gives keyboard focus only inside the active window; without this hasFocus() might never
    // become true.
    QApplication::setActiveWindow(window());
    assistant::ui::QuestionField* field = page()->bottomBar()->field();
    // Reports false if the focus never arrived, so that a field which had none to begin with
    // cannot pass as one that lost it.
    const auto focusThenPress = [&](QWidget* target) {
        field->setFocus();
        if (!until([&] { return field->hasFocus(); })) {
            return false;
        }
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(4, 4));
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(4, 4));
        return until([&] { return !field->hasFocus(); });
    };
    // The welcome panel: a press on its title.
    auto* welcome = page()->findChild<assistant::ui::AiSystemHintWidget*>();
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(focusThenPress(welcome));

    ask(QStringLiteral("你好"));
    ASSERT_TRUE(answerShows(1, QStringLiteral("你好，世界")));
    // The answer's text, a widget deep inside the row.
    EXPECT_TRUE(focusThenPress(answerRow(1)->answerView()->text()));
    // A press in the input bar keeps it.
    field->setFocus();
    ASSERT_TRUE(until([&] { return field->hasFocus(); }));
    // The viewport is the part of a scrolling text field that receives the mouse, so the click is
    // sent there and not to the frame.
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(AssistantPanelTest, NotesChosenThroughTheAttachMenuAreAskedWithAndTheScopeSwitchesReachTheUsageLog) {
    // The usage log has its own address setting, process-wide like the opener; it points at the
    // local service so that the test can read the reports.
    AliLogManager::setTrackingBase(service->baseUrl());
    const auto restoreTracking = qScopeGuard([] { AliLogManager::setTrackingBase(QString()); });
    startWide();
    auto& search = service->state<local::SearchState>();
    for (int i = 0; i < 3; ++i) {
        // Inside the raw string \n stays a backslash and an n, as JSON needs; a real line break
        // there would make the content invalid.
        search.notes.append(
            QJsonObject{{"unique_id", QStringLiteral("s%1").arg(i)},
                        {"type", 1},
                        {"status", 1},
                        {"content", QStringLiteral(R"([{"insert":"搜索笔记%1\n"}])").arg(i)}});
    }
    pressSwitch();
    ASSERT_TRUE(openedAt(330));
    ASSERT_TRUE(settled());
    assistant::ui::AiBottomBar* bar = page()->bottomBar();

    assistant::ui::NoteSelectionSheet* sheet = openNoteSelection(3);
    ASSERT_NE(sheet, nullptr);
    // Leaves out the middle card, so the later check for s0 and s2 would notice a choice that took
    // neighbours or simply the first two.
    sheet->tapCard(0);
    sheet->tapCard(2);
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("确定(2)"));
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return bar->logic()->selectedList().size() == 2; }));
    EXPECT_TRUE(bar->attachmentPart()->isVisible());

    // Attachments and no scope: the chip is dimmed and still opens the switches.
    bar->logic()->setScopeWholeNote(false);
    bar->logic()->setScopeWholeNetwork(false);
    ASSERT_TRUE(until([&] { return bar->scopeLabel() == QStringLiteral("选择范围"); }));
    EXPECT_DOUBLE_EQ(bar->scopeOpacity(), 0.3);
    auto& usage = service->state<local::ServerState>().usageTrackQueries;
    // The log is shared by everything that reports, so counting starts here and whatever opening
    // the panel or the sheet produced is left out.
    const qsizetype before = usage.size();
    QTest::mouseClick(bar->scopeChip(), Qt::LeftButton);
    assistant::ui::ScopeSelectionWidget* scope = nullptr;
    ASSERT_TRUE(until([&] {
        scope = window()->findChild<assistant::ui::ScopeSelectionWidget*>();
        return scope && scope->isVisible();
    }));
    // Row 0 switches the note scope and row 1 the network scope. Both start off, so the first pair
    // of presses turns them on and the second pair off, four presses for four different codes.
    QTest::mouseClick(scope->row(0), Qt::LeftButton);
    QTest::mouseClick(scope->row(1), Qt::LeftButton);
    EXPECT_EQ(bar->scopeIconCount(), 2);
    EXPECT_TRUE(bar->logic()->isScopeWholeNote());
    EXPECT_TRUE(bar->logic()->isScopeWholeNetwork());
    QTest::mouseClick(scope->row(0), Qt::LeftButton);
    QTest::mouseClick(scope->row(1), Qt::LeftButton);
    EXPECT_EQ(bar->scopeLabel(), QStringLiteral("选择范围"));
    // Each switch's point once, whatever order the fire-and-forget requests arrive in.
    const auto reported = [&](const QByteArray& code) {
        int n = 0;
        for (qsizetype i = before; i < usage.size(); ++i) {
            n += usage.at(i).contains("event_id=" + code) ? 1 : 0;
        }
        return n;
    };
    // Each count must be exactly one: a switch that reported twice, or reported the wrong
    // direction, would leave a code at 2 or 0.
    EXPECT_TRUE(until([&] {
        return reported("0008") == 1 && reported("0009") == 1 && reported("0010") == 1 &&
               reported("0011") == 1;
    })) << reported("0008")
        << reported("0009") << reported("0010") << reported("0011");
    // A press beside the switches closes them.
    QPointer<QWidget> overlay = scope->parentWidget();
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    // The overlay may be hidden or deleted on closing. The QPointer turns null in the second case,
    // so both count as closed.
    ASSERT_TRUE(until([&] { return !overlay || !overlay->isVisible(); }));

    ask(QStringLiteral("这两条说了什么"));
    // The chosen notes are sent in a request of their own, and the question then carries the same
    // ids as its block_ids; both are compared because either could lose or reorder them.
    ASSERT_TRUE(until([&] { return !service->requestsTo("/v1/ai-assistant/select-notes").empty(); }));
    const QJsonObject body = service->requestsTo("/v1/ai-assistant/select-notes").front().jsonBody();
    EXPECT_EQ(body.value("selected_notes").toArray(), (QJsonArray{"s0", "s2"}))
        << QJsonDocument(body).toJson().toStdString();
    ASSERT_TRUE(until([&] { return assistantServed().params.size() == 1; }));
    EXPECT_EQ(assistantServed().params.first().value("block_ids").toArray(), (QJsonArray{"s0", "s2"}));
    EXPECT_TRUE(answerShows(1, QStringLiteral("你好，世界")));
    // The question's two tiles are wider than the panel: they scroll in their row, and the chat
    // never gets wider than its list.
    auto* list = page()->findChild<QScrollArea*>(QStringLiteral("chatList"));
    ASSERT_NE(list, nullptr);
    // The contents get their width in a later layout pass, so equality is waited for. Wide tiles
    // that pushed the chat outward would keep the two values apart for good.
    EXPECT_TRUE(until([&] { return list->widget()->width() == list->viewport()->width(); }))
        << list->widget()->width() << " in " << list->viewport()->width();
}

TEST_F(AssistantPanelTest, DeletingTheOpenDialogueFromTheHistoryStartsANewChat) {
    startWide();
    pressSwitch();
    ASSERT_TRUE(openedAt(330));
    ASSERT_TRUE(settled());
    ask(QStringLiteral("要删除的问题"));
    ASSERT_TRUE(answerShows(1, QStringLiteral("你好，世界")));
    const QString open = dialogue();

    QTest::mouseClick(page()->historyButton(), Qt::LeftButton);
    assistant::ui::AiHistoryWidget* history = nullptr;
    ASSERT_TRUE(until([&] {
        history = window()->findChild<assistant::ui::AiHistoryWidget*>();
        // Waits for this title and not just for some row, since the index computed from it is used
        // without a further check.
        return history && history->isVisible() &&
               history->rowTitles().contains(QStringLiteral("要删除的问题"));
    }));
    const int at = int(history->rowTitles().indexOf(QStringLiteral("要删除的问题")));
    QTest::mouseClick(history->deleteButton(at), Qt::LeftButton);
    CommonDialog* confirm = nullptr;
    ASSERT_TRUE(until([&] {
        // The confirmation may be a window of its own or a child of the main one, so the top-level
        // widgets are searched first and the window's children after that.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<CommonDialog*>(w); d && d->isVisible()) {
                confirm = d;
            }
        }
        if (!confirm) {
            confirm = window()->findChild<CommonDialog*>();
        }
        return confirm && confirm->isVisible();
    }));
    EXPECT_EQ(confirm->contentLabel()->text(), QStringLiteral("您确定要删除此对话吗？"));
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    // The deletion is confirmed at the service under the old id before the panel is examined; an
    // emptied panel alone would not show that anything was deleted.
    ASSERT_TRUE(until([&] { return assistantServed().deleted.contains(open); }));
    // Again the old id has to be ruled out, as the panel still counts as settled on the deleted
    // dialogue until the new one replaces it.
    EXPECT_TRUE(until([&] { return settled() && dialogue() != open && page()->shownArea() == "welcome"; }));
    EXPECT_TRUE(page()->rows().isEmpty());
}

// The panel mid-answer (citation chips, sources, the question's attachments), the history
// dialog and the note selection dialog (saved for review to $VORLEN_SCREENSHOT_DIR when set): each
// picture shows its step with its parts drawn, and each dialog's card is painted over the dimmed window.
TEST_F(AssistantPanelTest, Screenshots) {
    // Starts as a null image, so the first picture passes the comparison with the one before it.
    QImage previous;
    startWide();
    auto& search = service->state<local::SearchState>();
    for (int i = 0; i < 4; ++i) {
        search.notes.append(QJsonObject{
            {"unique_id", QStringLiteral("s%1").arg(i)},
            {"type", 1},
            {"status", 1},
            {"content", QStringLiteral(R"([{"insert":"周会纪要 %1：讨论了发布计划与分工\n"}])").arg(i)}});
    }
    pressSwitch();
    ASSERT_TRUE(openedAt(330));
    ASSERT_TRUE(settled());
    const auto save = [&](const QList<QWidget*>& parts, const char* name) {
        // Layout and painting can queue further events, so several rounds are run. User input is
        // left out, to keep a stray pointer from changing the picture.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        // Each step's picture is drawn, shows its parts and differs from the one before it.
        const QImage shot = window()->grab().toImage();
        EXPECT_FALSE(test::shots::isBlank(shot)) << name;
        // A part can exist and be laid out and still paint nothing; each listed widget's own area
        // in the picture is therefore examined.
        const QStringList undrawn = test::shots::undrawnParts(shot, window(), parts);
        EXPECT_TRUE(undrawn.isEmpty()) << name << ": nothing drawn in " << undrawn.join(", ").toStdString();
        EXPECT_NE(shot, previous) << name << " shows nothing new";
        previous = shot;
        EXPECT_TRUE(test::shots::saveForReview(shot, QString::fromLatin1(name)));
        return shot;
    };
    // A dialog's card is filled over the dimmed window around it, not left see-through.
    const auto expectCardOverScrim = [&](const QImage& shot, QWidget* card, const char* name) {
        const QRect at = test::shots::areaOf(card, window());
        // The colour is sampled in the strip to the left of the card, so there must be one wider
        // than 8 px.
        ASSERT_GT(at.left(), 8) << name << " leaves the dimmed window beside it";
        // Takes the dimmed window's main colour beside the card, at the card's height. A card
        // without a fill would show much the same colour, so more than 0.6 of its area has to
        // differ from it.
        const QColor dim = test::shots::dominantColour(shot, QRect(0, at.top(), at.left() - 1, at.height()));
        EXPECT_GT(test::shots::shareOtherThan(shot, at, dim), 0.6) << name << ": the card's fill is painted";
    };

    assistant::AiAssistantBottomBarLogic* bar = page()->bottomBar()->logic();
    // The files are added in their ready state, so no upload takes place and the question can be
    // sent at once.
    bar->addAttachment(
        assistant::ContentAnalysi::uploadingResource("f1", "季度报告.pdf", "test/ai-chat/f1", 1572864)
            .copyWith(assistant::upload_type::kReady, std::nullopt,
                      QStringLiteral("0123456789abcdef0123456789abcdef")));
    bar->addAttachment(
        assistant::ContentAnalysi::uploadingResource("f2", "会议记录.docx", "test/ai-chat/f2", 20480)
            .copyWith(assistant::upload_type::kReady, std::nullopt,
                      QStringLiteral("fedcba9876543210fedcba9876543210")));
    const QString d = dialogue();
    // The text cites 2, 3 and then 1, so a chip's source follows from its number in this list and
    // not from the order of appearance.
    const QJsonArray relates{
        QJsonObject{{"block_unique_id", "n1"},
                    {"block", QJsonObject{{"unique_id", "n1"}, {"content", R"([{"insert":"first\n"}])"}}}},
        QJsonObject{
            {"url", "https://example.org/plan"}, {"title", "发布计划的写法"}, {"source_name", "例子"}},
        QJsonObject{{"url", "https://example.org/team"}, {"title", "团队分工"}, {"source_name", "团队"}}};
    const QString message = QStringLiteral(
        "## 要点\n\n- 发布计划定在**下周三**[citation:2]\n- 分工已按模块确认[citation:3]\n- "
        "上次周会的遗留问题"
        "[citation:1]\n\n接下来");
    // The text breaks off in the middle and true holds the stream open, which keeps the panel
    // mid-answer for as long as the picture needs.
    assistantServed().scripts.insert(
        d, {{local::AssistantState::piece(d, "a1", message, QStringLiteral("先读两份附件，再对照笔记。"),
                                          relates)},
            5,
            true,
            200});
    ask(QStringLiteral("根据附件和我的笔记，总结一下发布安排"));
    ASSERT_TRUE(until([&] { return answerRow(1) && answerRow(1)->answerView()->chipTexts().size() == 3; }));
    ASSERT_NE(answerRow(1)->sources(), nullptr);
    // The sources start folded; the header is pressed to unfold them so that their three items are
    // in the picture.
    QTest::mouseClick(answerRow(1)->sources()->header(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return answerRow(1)->sources()->items().size() == 3; }));
    save({answerRow(1)->answerView(), answerRow(1)->sources()}, "assistant_panel_answer.png");

    QTest::mouseClick(page()->bottomBar()->sendButton(), Qt::LeftButton);  // stop
    // The script never ends the stream, so the answer is over only once the stop has taken effect.
    ASSERT_TRUE(until([&] { return !bar->isAnswering(); }));
    QTest::mouseClick(page()->historyButton(), Qt::LeftButton);
    assistant::ui::AiHistoryWidget* history = nullptr;
    ASSERT_TRUE(until([&] {
        history = window()->findChild<assistant::ui::AiHistoryWidget*>();
        return history && history->isVisible() && !history->rows().isEmpty();
    }));
    const QImage historyShot = save(history->rows(), "assistant_history_dialog.png");
    expectCardOverScrim(historyShot, history, "the history dialog");
    QTest::keyClick(history, Qt::Key_Escape);
    // The history has to be gone before the next dialog opens, or the card and the dimmed strip
    // could be measured with two dialogs on top of each other.
    ASSERT_TRUE(until([&] { return !window()->findChild<assistant::ui::AiHistoryWidget*>(); }));

    assistant::ui::NoteSelectionSheet* sheet = openNoteSelection(4);
    ASSERT_NE(sheet, nullptr);
    sheet->tapCard(1);
    const QImage selection = save({sheet->list()->viewport(), sheet->confirmButton(), sheet->countLabel()},
                                  "assistant_note_selection.png");
    expectCardOverScrim(selection, sheet, "the note selection dialog");
}

TEST_F(AssistantPanelTest, ANotesChatShowsTheSkeletonUntilItsNewestDialogueStandsAtItsEnd) {
    ASSERT_TRUE(startOverOneServedNote());
    ASSERT_TRUE(NotesPageWiringTest::settled());
    notes::ui::NoteListView* list = parts().page->list();
    // The card tapped open, then its chat tab: the assistant about this note.
    QPointer<detail::ui::NoteDetailDialog> dialog;
    // Besides returning the chat page it sets the outer dialog pointer, which the test uses to
    // close the dialog and to see that it has been destroyed. Any step that fails gives null.
    const auto openChat = [&]() -> AiAssistantPage* {
        dialog = tapFirstCardForDetail(list);
        if (!dialog) {
            return nullptr;
        }
        detail::ui::RightTabView* pane = dialog->page()->rightTabView();
        QTest::mouseClick(pane->tabButton(3), Qt::LeftButton);
        return qobject_cast<AiAssistantPage*>(pane->chatView());
    };
    AiAssistantPage* chat = openChat();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(until([&] {
        return chat->logic() && chat->logic()->listPageState() != assistant::ChatPageEnum::loading &&
               !chat->isPreparingShown();
    }));
    // Repeats what ask() does, because ask() types into the side panel's page and this chat lives
    // in the note's dialog.
    assistant::ui::QuestionField* field = chat->bottomBar()->field();
    field->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("第一个问题"));
    QApplication::sendEvent(field, &commit);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(until([&] { return assistantServed().params.size() == 1; }));
    // Taken from the request itself, so it is certainly the dialogue the service has on record for
    // this note.
    const QString d = assistantServed().params.first().value("dialogue_id").toString();
    // The question and its answer must both be stored before rows are added behind them; otherwise
    // the answer could land among the added ones.
    ASSERT_TRUE(until([&] { return assistantServed().dialogues.value(d).chats.size() == 2; }));
    // The dialogue grows at the service to far more than the pane holds, answers in Markdown.
    QList<QJsonObject>& chats = assistantServed().dialogues[d].chats;
    // Adds twelve pairs, send_type 0 for the question and 1 for the answer: with the two already
    // there the dialogue has 2 + 24 = 26 rows.
    for (int i = 0; i < 12; ++i) {
        chats.append(QJsonObject{{"unique_id", QStringLiteral("q%1").arg(i)},
                                 {"dialogue_id", d},
                                 {"send_type", 0},
                                 {"message", QStringLiteral("问题 %1").arg(i)}});
        chats.append(QJsonObject{
            {"unique_id", QStringLiteral("a%1").arg(i)},
            {"dialogue_id", d},
            {"send_type", 1},
            {"message",
             QStringLiteral("## 第%1段\n\n- 要点一，写得长一些好换行好换行好换行\n- 要点二\n\n**结尾%1**")
                 .arg(i)}});
    }
    const int total = int(chats.size());
    QTest::keyClick(dialog, Qt::Key_Escape);
    // The pointer is reused by the next openChat(), so the old dialog must be destroyed first, or
    // its end could no longer be observed.
    ASSERT_TRUE(until([&] { return dialog.isNull(); }));

    // Reopened: the newest dialogue of the note is read (slowly) under the skeleton.
    local::Behaviour slow;
    // The delay leaves the skeleton up long enough to be seen and hooked. It applies to one
    // request, so later reads run at normal speed.
    slow.delayMs = 800;
    slow.times = 1;
    service->setBehaviour("/v1/dialogue/chat-list", slow);
    chat = openChat();
    ASSERT_NE(chat, nullptr);
    QWidget* skeleton = chat->findChild<QWidget*>(QStringLiteral("chatPreparing"));
    ASSERT_NE(skeleton, nullptr);
    // What the list shows at the moment the skeleton lifts.
    struct Lifted {
        // The -1 values stand for "never filled in"; a scroll bar of this list would not report
        // them, so a missed moment cannot look like a correct one.
        bool seen = false;
        int rows = 0;
        int value = -1;
        int maximum = -1;
        bool lastRowInView = false;
    } lifted;
    // An event filter runs during the hiding itself. Polling would look some time later, when a
    // list that first appeared at its top might already have scrolled to the end.
    struct Watch final : QObject {
        Watch(AiAssistantPage* page, Lifted& out) : page(page), out(out) {}
        bool eventFilter(QObject*, QEvent* e) override {
            // Only the first hiding with a loaded dialogue counts. One that happens while the
            // dialogue is still empty would record no rows and a scroll range of nothing.
            if (e->type() == QEvent::Hide && !out.seen && page->logic() &&
                page->logic()->dialogueModel().chatCount() > 0) {
                out.seen = true;
                out.rows = int(page->rows().size());
                const QScrollBar* v = page->list()->verticalScrollBar();
                out.value = v->value();
                out.maximum = v->maximum();
                if (!page->rows().isEmpty()) {
                    QWidget* last = page->rows().last();
                    // The row's place is mapped into the viewport, whose rectangle is what the
                    // user sees; its position inside the list would ignore the scrolling.
                    const QRect inView(last->mapTo(page->list()->viewport(), QPoint(0, 0)), last->size());
                    out.lastRowInView =
                        page->list()->viewport()->rect().contains(inView.bottomLeft() - QPoint(0, 1));
                }
            }
            // False passes the event on: the watcher only looks, and the skeleton still hides.
            return false;
        }
        AiAssistantPage* page;
        Lifted& out;
    } watch(chat, lifted);
    // Installed before the next wait runs the event loop, so the delayed reply cannot lift the
    // skeleton unobserved.
    skeleton->installEventFilter(&watch);
    ASSERT_TRUE(until([&] { return chat->isPreparingShown(); }));
    ASSERT_TRUE(until([&] { return lifted.seen; }));
    skeleton->removeEventFilter(&watch);
    EXPECT_EQ(chat->logic()->dialogueModel().dialogueId, d);
    EXPECT_EQ(lifted.rows, total);
    // Without a range to scroll, the next check would hold as 0 == 0 and show nothing about the
    // list's position.
    EXPECT_GT(lifted.maximum, 0) << "the dialogue is longer than the pane";
    EXPECT_EQ(lifted.value, lifted.maximum);
    EXPECT_TRUE(lifted.lastRowInView);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(until([&] { return dialog.isNull(); }));
}

TEST_F(AssistantPanelTest, ATagTappedInTheNotePreviewFiltersTheNotesList) {
    vl_user_tag::VlUserTag::VlUserTagItem tag;
    tag.set_name("工作");
    tag.set_update_time(1720000000);
    service->state<local::TagServiceState>().tags.push_back(tag);
    PulledItem tagged = servedNote("n1", "", 1720000100, {QStringLiteral("工作")});
    // "看 " fills positions 0 and 1, so the tag stands between 2 and 3, where the test later taps.
    // The tag is written both here and in the note's tag list: one draws the chip, the other lets
    // the filter find the note.
    tagged.set_content(
        R"([{"insert":"看 "},{"insert":"#工作","attributes":{"type":"tag"}},{"insert":" 计划\n"}])");
    served().pullStore.push_back(tagged);
    // Has no tag, so it is the note that must disappear when the filter works.
    served().pullStore.push_back(servedNote("n2", "别的", 1720000000));
    // Started by hand and not through startWide(), which would serve a single note of its own in
    // place of these two.
    signIn();
    start();
    window()->resize(1400, 800);
    ASSERT_TRUE(until([&] { return window()->width() == 1400 && listed().size() == 2; }));
    ASSERT_TRUE(NotesPageWiringTest::settled());
    // The tag must be known to the page before it is tapped, since the tap is expected to end in a
    // filter by that tag.
    ASSERT_TRUE(until([&] { return parts().controller->pageTagList().size() == 1; }));
    pressSwitch();
    ASSERT_TRUE(openedAt(330));
    ASSERT_TRUE(settled());
    const QString d = dialogue();
    // The block sent with the citation is a single character without the tag, so a preview that
    // showed only this block would offer nothing to tap.
    const QJsonArray relates{
        QJsonObject{{"block_unique_id", "n1"},
                    {"block", QJsonObject{{"unique_id", "n1"}, {"content", R"([{"insert":"看\n"}])"}}}}};
    const QString message = QStringLiteral("计划[citation:1]");
    assistantServed().scripts.insert(d, {{local::AssistantState::piece(d, "a1", message, {}, relates),
                                          local::AssistantState::closing(d, "a1", message)},
                                         5,
                                         false,
                                         200});
    ask(QStringLiteral("计划"));
    ASSERT_TRUE(until([&] { return answerRow(1) && answerRow(1)->answerView()->chipTexts().size() == 1; }));
    assistant::ui::AnswerMarkdownView* view = answerRow(1)->answerView();
    window()->repaint();
    QTest::mouseClick(view->text(), Qt::LeftButton, {}, view->text()->mapFrom(view, view->chipCenter("1")));
    assistant::ui::NoteDetailWidget* preview = nullptr;
    ASSERT_TRUE(until([&] {
        preview = window()->findChild<assistant::ui::NoteDetailWidget*>();
        return preview && preview->isVisible();
    }));
    auto* text = qobject_cast<controls::BuildText*>(preview->text());
    ASSERT_NE(text, nullptr);
    // The short cited block would not exceed 3 characters, so this waits for the full note,
    // without which positions 2 and 3 would not exist.
    ASSERT_TRUE(until([&] { return text->document() && text->document()->characterCount() > 3; }));
    text->repaint();
    // The tag is the third character: pressed in the middle of its chip.
    const QPointF at = (text->positionPoint(2) + text->positionPoint(3)) / 2;
    QPointer<assistant::ui::NoteDetailWidget> shown(preview);
    // The tap may close and delete the preview while it is being handled, so only the QPointer is
    // used from here on.
    QTest::mouseClick(text, Qt::LeftButton, {}, at.toPoint());
    EXPECT_TRUE(until([&] { return listed() == QStringList{"n1"}; })) << listed().join(',').toStdString();
    EXPECT_EQ(parts().controller->actionTagName(), QStringLiteral("工作"));
    EXPECT_TRUE(until([&] { return shown.isNull() || !shown->isVisible(); }));
}

TEST_F(AssistantPanelTest, AHistoryPressRightAfterItClosesOpensNothingAndALaterOneOpensIt) {
    startWide();
    pressSwitch();
    ASSERT_TRUE(openedAt(330));
    ASSERT_TRUE(settled());
    ask(QStringLiteral("一个问题"));
    ASSERT_TRUE(answerShows(1, QStringLiteral("你好，世界")));
    // Gives up after 300 ms and returns null, so that a press swallowed by the button's throttle
    // can be repeated by the caller. The condition is tested again at the end because the wait's
    // own result is not kept.
    const auto openHistory = [&]() -> assistant::ui::AiHistoryWidget* {
        QTest::mouseClick(page()->historyButton(), Qt::LeftButton);
        assistant::ui::AiHistoryWidget* history = nullptr;
        test::waitUntil(
            [&] {
                history = window()->findChild<assistant::ui::AiHistoryWidget*>();
                return history && history->isVisible() && !history->rows().isEmpty();
            },
            300);
        return history && history->isVisible() && !history->rows().isEmpty() ? history : nullptr;
    };
    assistant::ui::AiHistoryWidget* history = nullptr;
    ASSERT_TRUE(until([&] { return (history = openHistory()) != nullptr; }));
    QPointer<QWidget> first(history);
    // A dialog that opened would ask the service for the dialogues, so this count exposes even one
    // that had vanished again before the search for it.
    const qsizetype queried = assistantServed().listQueries.size();

    // Closed with Escape, and the button pressed again straight after.
    QTest::keyClick(history, Qt::Key_Escape);
    QTest::mouseClick(page()->historyButton(), Qt::LeftButton);
    // The closing dialog may still exist at this point, so one is allowed while it lives and none
    // once it is gone; a second one is never accepted.
    EXPECT_EQ(window()->findChildren<assistant::ui::AiHistoryWidget*>().size(), first ? 1 : 0);
    ASSERT_TRUE(until([&] { return first.isNull(); }));
    // Runs whatever the ignored press might have queued, which separates a press that was dropped
    // from one that was only postponed.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(window()->findChild<assistant::ui::AiHistoryWidget*>(), nullptr);
    EXPECT_EQ(assistantServed().listQueries.size(), queried);

    // A press after the pause opens it again.
    EXPECT_TRUE(until([&] { return openHistory() != nullptr; }));
}
