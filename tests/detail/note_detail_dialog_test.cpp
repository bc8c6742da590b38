#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include "controls/ui/build_text.h"
#include "detail/detail_dialog_geometry.h"
#include "detail/detail_fixture.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_helper.h"
#include "detail/ui/note_detail_page.h"
#include "detail/ui/qa_tab.h"
#include "detail/ui/summary_progress_tab.h"
#include "detail/ui/summary_text_view.h"

namespace vorlen::test {
namespace {

using detail::ui::NoteDetailDialog;
using detail::ui::NoteDetailHelper;
using detail::ui::NoteDetailPage;

/// The window's player, stood in for: it keeps what it is asked to play and counts its pauses
/// and stops.
class CountingPlayback final : public editor::AudioPlayback {
public:
    std::optional<editor::AudioPlayInfo> audioInfo(const QString&) const override { return std::nullopt; }
    void playWithMeta(const QString& id, const QString& type, const Media& media,
                      const QString& address) override {
        played << id + "|" + type + "|" + media.id.value_or(QString()) + "|" + address;
    }
    void pause() override { ++pauses; }
    void stop() override { ++stops; }
    QStringList played;
    int pauses = 0;
    int stops = 0;
};

class DetailDialogTest : public DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        window.resize(1000, 800);
        window.show();
        // A failed ASSERT in SetUp keeps the test body from running, so no test meets an empty
        // helper.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        detail::ui::NoteDetailHelperDeps d;
        d.logicDeps = [this] { return deps(); };
        d.audio = &playback;
        d.counter = &counter;
        helper = std::make_unique<NoteDetailHelper>(std::move(d));
    }
    NoteDetailDialog* openNote(QWidget* context, const QString& uid = QStringLiteral("n1")) {
        NoteDetailDialog* dialog =
            helper->showDetailDialog(context, detailNote(uid, 0, std::nullopt, "text"));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        return dialog;
    }
    // A closed dialog is deleted later, from the event loop. The QPointer turns null at that
    // moment, where a plain pointer would dangle.
    bool waitClosed(QPointer<NoteDetailDialog> dialog) {
        return QTest::qWaitFor([&] { return dialog.isNull(); }, 10000);
    }

    // Members are destroyed in reverse order, so the helper goes first, before the counter and the
    // playback it points to and the window its dialogs are shown on.
    QWidget window;
    CountingPlayback playback;
    DialogCounter counter;
    std::unique_ptr<NoteDetailHelper> helper;
};

TEST(DetailDialogGeometry, FloatingPanelFromTheWindowSizeNeverOverflows) {
    struct Case {
        QSize window;
        QSize panel;
    };
    // 1000 × 800 gives 900 × 680, which is 90 % of the width and 85 % of the height. The same
    // shares of 2400 × 1600 would be 2160 × 1360, but the panel stops at 1800 × 1200. For 700 ×
    // 500 they would be 630 × 425, yet the panel is larger, 652 × 452: the window less 48 each
    // way.
    const Case cases[] = {
        {{1000, 800}, {900, 680}},
        {{2400, 1600}, {1800, 1200}},
        {{700, 500}, {652, 452}},
    };
    for (const Case& c : cases) {
        const QRect r = detail::detailDialogRect(c.window, false);
        EXPECT_EQ(r.size(), c.panel) << c.window.width();
        EXPECT_TRUE(QRect(QPoint(0, 0), c.window).contains(r)) << c.window.width();
        EXPECT_EQ(detail::detailDialogRect(c.window, true), QRect(QPoint(0, 0), c.window));
    }
}

TEST_F(DetailDialogTest, EscapeLeavesFullScreenThenCloses) {
    QPointer<NoteDetailDialog> dialog = openNote(&window);
    EXPECT_EQ(dialog->page()->size(), QSize(900, 680));
    QTest::mouseClick(dialog->page()->findChild<QPushButton*>("windowMode"), Qt::LeftButton);
    EXPECT_TRUE(dialog->isFullscreen());
    EXPECT_EQ(dialog->page()->size(), QSize(1000, 800));
    QTest::keyClick(dialog, Qt::Key_Escape);
    // The first Escape may only leave full screen. If it closed the dialog instead, the checks
    // below would use a null pointer, so this one is fatal.
    ASSERT_FALSE(dialog.isNull());
    EXPECT_FALSE(dialog->isFullscreen());
    EXPECT_EQ(dialog->page()->size(), QSize(900, 680));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(waitClosed(dialog));
    EXPECT_EQ(helper->openDialogs(), 0);
}

TEST_F(DetailDialogTest, OnlyTheOuterOfTwoNestedDialogsStopsThePlayer) {
    QPointer<NoteDetailDialog> outer = openNote(&window);
    // Opened from a widget of the outer dialog, which makes it nested. Both show the same note id,
    // so the two have to be told apart by dialog and not by note.
    QPointer<NoteDetailDialog> inner = openNote(outer->page(), QStringLiteral("n1"));
    EXPECT_EQ(helper->openDialogs(), 2);
    EXPECT_EQ(counter.dialogCount(), 2);
    // Two views of one note keep a controller each.
    EXPECT_NE(outer->page()->logic(), inner->page()->logic());
    QTest::keyClick(inner, Qt::Key_Escape);
    ASSERT_TRUE(waitClosed(inner));
    // Closing the inner dialog must not silence what the outer one may still be playing.
    EXPECT_EQ(playback.stops, 0);
    EXPECT_EQ(helper->openDialogs(), 1);
    EXPECT_FALSE(outer->page()->logic()->isDisposed());
    // The outer one is closed by its back button, so the stop is tied to closing as such and not
    // to Escape.
    QTest::mouseClick(outer->page()->findChild<QPushButton*>("detailBack"), Qt::LeftButton);
    ASSERT_TRUE(waitClosed(outer));
    EXPECT_EQ(playback.stops, 1);
    EXPECT_EQ(helper->openDialogs(), 0);
    EXPECT_EQ(counter.dialogCount(), 0);
    EXPECT_TRUE(playback.played.isEmpty()) << "a text note's dialogs play nothing";
    EXPECT_EQ(playback.pauses, 0);
}

TEST_F(DetailDialogTest, CardInsideADetailViewOpensNothingUnlessAllowed) {
    QPointer<NoteDetailDialog> dialog = openNote(&window);
    QWidget* inside = dialog->page()->leftPanel();
    // The left panel sits within a detail page, so a card there opens nothing: null comes back and
    // the count stays at 1. The third argument lifts that rule.
    EXPECT_EQ(helper->onClickCard(inside, detailNote("n2", 0, std::nullopt, "text")), nullptr);
    EXPECT_EQ(helper->openDialogs(), 1);
    NoteDetailDialog* allowed = helper->onClickCard(inside, detailNote("n2", 0, std::nullopt, "text"), true);
    ASSERT_NE(allowed, nullptr);
    EXPECT_EQ(helper->openDialogs(), 2);
}

TEST_F(DetailDialogTest, DividerDragStopsAtTheBoundAndIsStoredOnceAtItsEnd) {
    // Stored before the dialog opens, as the controller takes its starting ratio from the store.
    store->put(detail::NoteDetailLogic::kPanelRatioKey, 0.5);
    QPointer<NoteDetailDialog> dialog = openNote(&window);
    NoteDetailPage* page = dialog->page();
    QWidget* divider = page->divider();
    // The widths of the two panes together, without the divider; the ratio is the left pane's
    // share of this sum.
    const int available =
        page->leftPanel()->width() + divider->width() + page->rightPane()->width() - divider->width();
    EXPECT_NEAR(page->leftPanel()->width(), available * 0.5, 1);
    store->put(detail::NoteDetailLogic::kPanelRatioKey, 0.5);
    QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(4, 10));
    // The move is 500 px by its local position and 1000 px by the global one. Either is more than
    // half of the 900 px page, so starting from 0.5 the ratio would pass 0.6 and has to stop
    // there.
    QMouseEvent move(QEvent::MouseMove, QPointF(504, 10), divider->mapToGlobal(QPointF(1004, 10)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(divider, &move);
    EXPECT_DOUBLE_EQ(page->logic()->panelRatio(), 0.6);
    EXPECT_DOUBLE_EQ(store->get(detail::NoteDetailLogic::kPanelRatioKey).toDouble(), 0.5)
        << "not while dragging";
    QTest::mouseRelease(divider, Qt::LeftButton, {}, QPoint(4, 10));
    EXPECT_DOUBLE_EQ(store->get(detail::NoteDetailLogic::kPanelRatioKey).toDouble(), 0.6);
    EXPECT_NEAR(page->leftPanel()->width(), available * 0.6, 1);
}

TEST_F(DetailDialogTest, DoubleClickOnTheSummaryEditsAndExitLeavesUnsaved) {
    state().taskInfo["f1"] = {QJsonObject{{"status", 2}, {"original_text", QJsonArray()}}};
    ContentBean note = detailNote("n1", 2, 2);
    ContentItem text;
    text.insert = QStringLiteral("总结正文\n");
    note.content = ContentList{text};
    QPointer<NoteDetailDialog> dialog = helper->showDetailDialog(&window, note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    NoteDetailPage* page = dialog->page();
    auto* summary = page->findChild<controls::BuildText*>("summaryText");
    ASSERT_NE(summary, nullptr);
    ASSERT_NE(summary->document(), nullptr);
    EXPECT_TRUE(summary->document()->toPlainText().startsWith(QStringLiteral("总结正文")));
    EXPECT_FALSE(summary->isGovernmentDocument());
    QTest::mouseDClick(summary, Qt::LeftButton);
    EXPECT_TRUE(page->logic()->isNoteEditMode());
    EXPECT_FALSE(page->findChild<QWidget*>("noteEditView")->isHidden());
    QTest::mouseClick(page->findChild<QPushButton*>("exitEdit"), Qt::LeftButton);
    EXPECT_FALSE(page->logic()->isAnyEditMode());
    // Leaving the editor this way must not write anything back into the note.
    EXPECT_EQ(page->logic()->contentBean()->content, note.content);
}

TEST_F(DetailDialogTest, PointsTabStatesAndItsFetch) {
    state().taskInfo["f1"] = {QJsonObject{{"status", 2}, {"original_text", QJsonArray()}}};
    state().chapters["f1"] = {QJsonObject{{"status", 2}}};
    // The first answer has status 3 and no text. Once a creation has been asked for, the service
    // goes over to qaAfterCreate, the finished points.
    state().qaPoints["n1"] = {QJsonObject{{"status", 3}}};
    state().qaAfterCreate["n1"] = {QJsonObject{{"status", 2}, {"overview", "## 概览\n\n要点一"}}};
    QPointer<NoteDetailDialog> dialog = helper->showDetailDialog(&window, detailNote("n1", 2, 2));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    detail::NoteDetailLogic* logic = dialog->page()->logic();
    QTest::mouseClick(
        dialog->page()->findChild<QPushButton*>(QStringLiteral("detailTab_%1").arg(logic->qaTabIndex())),
        Qt::LeftButton);
    auto* tab = dialog->page()->findChild<detail::ui::QATab*>();
    ASSERT_NE(tab, nullptr);
    // Waits for the answer as well as the view, since an empty view alone could also be the state
    // before loading.
    ASSERT_TRUE(
        waitFor([&] { return tab->shown() == detail::ui::QATab::Shown::empty && logic->qaPoints(); }));
    EXPECT_EQ(logic->qaPoints()->status, 3);
    EXPECT_EQ(state().qaCreates, 0);
    // Status 3: "点击获取" creates the points anew; a second tap while it runs does nothing.
    auto* fetch = tab->findChild<QPushButton*>("qaFetch");
    QTest::mouseClick(fetch, Qt::LeftButton);
    // Follows at once, while the first creation is still under way; the create count below has to
    // stay at 1.
    QTest::mouseClick(fetch, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return logic->qaPoints() && logic->qaPoints()->status == 1; }));
    EXPECT_EQ(state().qaCreates, 1);
    EXPECT_EQ(tab->shown(), detail::ui::QATab::Shown::generating);
    // Status 1 is asked about again after 5 s; the fake clock jumps there and the finished text
    // comes back.
    clock.advance(5000);
    ASSERT_TRUE(waitFor([&] {
        return tab->shown() == detail::ui::QATab::Shown::markdown && !logic->qaContentOps().isEmpty();
    }));
    // The overview is drawn as rich text: its heading and its point.
    EXPECT_TRUE(waitFor([&] {
        const QTextDocument* shown = tab->markdownView()->text()->document();
        return shown && shown->toPlainText().contains(QStringLiteral("要点一"));
    }));
}

TEST_F(DetailDialogTest, FailedPointsLoadRetryOnlyChecks) {
    state().taskInfo["f1"] = {QJsonObject{{"status", 2}, {"original_text", QJsonArray()}}};
    local::Behaviour refused;
    refused.envelopeCode = 500;
    // Only the first request is refused; the retry gets a real answer.
    refused.times = 1;
    service->setBehaviour(QStringLiteral("/v1/question-answer"), refused);
    // On an ordinary first load this status makes the controller create the points. Here it
    // answers the retry, so a retry that behaved like a first load would show in the create count.
    state().qaPoints["n1"] = {QJsonObject{{"status", -1}}};
    QPointer<NoteDetailDialog> dialog = helper->showDetailDialog(&window, detailNote("n1", 2, 2));
    detail::NoteDetailLogic* logic = dialog->page()->logic();
    logic->onTabTapped(logic->qaTabIndex());
    ASSERT_TRUE(waitFor([&] { return logic->qaLoadFailed() && !logic->isQALoading(); }));
    auto* tab = dialog->page()->findChild<detail::ui::QATab*>();
    EXPECT_EQ(tab->shown(), detail::ui::QATab::Shown::empty);
    QTest::mouseClick(tab->findChild<QPushButton*>("qaFetch"), Qt::LeftButton);
    ASSERT_TRUE(waitAsked(QStringLiteral("/v1/question-answer"), 2));
    EXPECT_EQ(state().qaCreates, 0) << "the retry after a failed load checks, it does not create";
}

TEST(SummaryProgressTabView, StepsFollowTheStage) {
    using notes::SummaryProgressStage;
    struct Case {
        SummaryProgressStage stage;
        QStringList markers;
    };
    // Marker names join a step's state with its index. On deliverable, steps 0 and 1 are done and
    // step 2 is active; on completed no step is active.
    const Case cases[] = {
        {SummaryProgressStage::organizing, {"active_0", "inactive_1", "inactive_2"}},
        {SummaryProgressStage::deliverable, {"completed_0", "completed_1", "active_2"}},
        {SummaryProgressStage::completed, {"completed_0", "completed_1", "completed_2"}},
    };
    // One tab goes through the stages in turn, so each setStage has to bring markers with new
    // names.
    detail::ui::SummaryProgressTab tab;
    for (const Case& c : cases) {
        tab.setStage(c.stage);
        for (int i = 0; i < 3; ++i) {
            QWidget* marker = tab.findChild<QWidget*>(c.markers[i]);
            ASSERT_NE(marker, nullptr) << c.markers[i].toStdString();
            QWidget* card = tab.findChild<QWidget*>(QStringLiteral("summary_progress_card_%1").arg(i));
            // The active step's card is 88 high and the others 46, so on completed all three are
            // 46.
            EXPECT_EQ(card->height(), c.markers[i].startsWith("active") ? 88 : 46);
        }
    }
}

// The summary's progress in an open dialog rests while the program is in the background and
// goes on when it comes back.
TEST_F(DetailDialogTest, TheSummaryProgressRestsWhileTheProgramIsInTheBackground) {
    using notes::SummaryProgressStage;
    // With 1 as the last argument, not the 2 of the other summary tests, the note opens with its
    // progress showing.
    QPointer<NoteDetailDialog> dialog = helper->showDetailDialog(&window, detailNote("n1", 2, 1));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    detail::NoteDetailLogic* logic = dialog->page()->logic();
    ASSERT_TRUE(logic->isSummaryProgressVisible());
    EXPECT_EQ(logic->summaryProgressStage(), SummaryProgressStage::organizing);
    // The signal is emitted by hand, so listeners hear of a background that the program never
    // really enters.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    clock.advance(20000);
    EXPECT_EQ(logic->summaryProgressStage(), SummaryProgressStage::organizing)
        << "no refresh in the background";
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // Only a second more passes, 21 s in all since the first signal, and the stage is expected to
    // have moved on.
    clock.advance(1000);
    EXPECT_NE(logic->summaryProgressStage(), SummaryProgressStage::organizing) << "refreshed on coming back";
    dialog->reject();
    EXPECT_TRUE(waitClosed(dialog));
}

}  // namespace
}  // namespace vorlen::test
