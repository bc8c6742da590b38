/*
 * Drives the detail controller's summary progress on a test clock, from an unfinished summary to
 * its end. The fixture's SetUp scripts the service's answers before a test opens the note;
 * announce() then plays the part of a later change by putting an altered copy of the note on the
 * bus. Status 2 makes the controller run quickly through the stages left, status 3 drops the
 * summary at once. The stages move only when the clock is advanced, so the exact milliseconds in
 * the tests are the timing rule itself.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "detail/detail_fixture.h"

namespace vorlen::test {
namespace {

using notes::SummaryProgressStage;

/// A recording still being summarised: 10 minutes, so the estimate is 30 s.
class DetailProgressTest : public DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        state().taskInfo["f1"] = {
            QJsonObject{{"task_id", "f1"}, {"status", 2}, {"original_text", QJsonArray()}}};
        state().chapters["f1"] = {QJsonObject{{"status", 2}, {"chapters_data", QJsonArray()}}};
        state().qaPoints["n1"] = {QJsonObject{{"status", 2}, {"overview", "## 要点"}}};
    }
    void announce(std::optional<qint64> soundType, qint64 summaryStatus) {
        ContentBean changed = detailNote("n1", soundType, summaryStatus);
        bus.emit(bus::relatePageUpdate.key(), QVariant(changed.toJson()));
    }
    /// Every stage shown from now on.
    void recordStages(detail::NoteDetailLogic& l) {
        // Connect after open(), so the stages set while opening are not in the list. The stage is
        // read inside the slot, which records the value held at each signal, repeats included.
        QObject::connect(&l, &detail::NoteDetailLogic::summaryProgressChanged, &l,
                         [this, &l] { shown.append(l.summaryProgressStage()); });
    }
    QList<SummaryProgressStage> shown;
};

TEST_F(DetailProgressTest, StageAdvancesWithTimeAndNeverGoesBackAcrossPauseAndResume) {
    detail::NoteDetailLogic& l = open(detailNote("n1", 2, 1));
    EXPECT_TRUE(l.isSummaryProgressVisible());
    EXPECT_EQ(l.summaryType(), detail::SummaryType::audio);
    EXPECT_EQ(l.summaryProgressStage(), SummaryProgressStage::organizing);
    clock.advance(11000);
    // 11 s into the 30 s estimate is already the second stage.
    EXPECT_EQ(l.summaryProgressStage(), SummaryProgressStage::actionItems);
    l.pauseSummaryProgress();
    clock.advance(20000);
    EXPECT_EQ(l.summaryProgressStage(), SummaryProgressStage::actionItems) << "no refresh while paused";
    // The clock set back before the start: the stage stays where it was.
    clock.setNow(clock.nowMs() - 40000);
    l.resumeSummaryProgress();
    EXPECT_EQ(l.summaryProgressStage(), SummaryProgressStage::actionItems);
    // Back to 31 s after the start, and the next tick makes it 32 s. That is past the estimate,
    // yet an unfinished summary stops at deliverable and does not reach completed by time alone.
    clock.setNow(clock.nowMs() + 40000);
    clock.advance(1000);
    EXPECT_EQ(l.summaryProgressStage(), SummaryProgressStage::deliverable);
}

TEST_F(DetailProgressTest, FinishedSummaryPlaysOutTheRemainingStagesThenShowsIt) {
    detail::NoteDetailLogic& l = open(detailNote("n1", 2, 1));
    recordStages(l);
    announce(2, 2);
    // The first step comes with the announcement itself, the next two 250 ms apart, and the panel
    // hides 400 ms after completed: 900 ms in all.
    EXPECT_EQ(shown, QList<SummaryProgressStage>({SummaryProgressStage::actionItems}));
    clock.advance(249);
    EXPECT_EQ(shown.size(), 1);
    clock.advance(1);
    clock.advance(250);
    EXPECT_EQ(l.summaryProgressStage(), SummaryProgressStage::completed);
    EXPECT_TRUE(l.isSummaryProgressVisible());
    clock.advance(399);
    EXPECT_TRUE(l.isSummaryProgressVisible());
    clock.advance(1);
    EXPECT_FALSE(l.isSummaryProgressVisible());
    // The second completed is the signal sent when the panel hides; the stage itself does not
    // change then.
    EXPECT_EQ(shown, QList<SummaryProgressStage>(
                         {SummaryProgressStage::actionItems, SummaryProgressStage::deliverable,
                          SummaryProgressStage::completed, SummaryProgressStage::completed}));
    // The finished summary's contents and its points are loaded.
    ASSERT_TRUE(waitAsked(QStringLiteral("/v1/question-answer"), 1));
    const auto record = store->get(notes::SummaryProgressStore::kKeyPrefix + "n1").toObject();
    EXPECT_EQ(record.value("final_status").toInt(), 2);
}

TEST_F(DetailProgressTest, FailedSummaryRemovesTheSummaryTabAndKeepsAValidIndex) {
    detail::NoteDetailLogic& l = open(detailNote("n1", 2, 1));
    ASSERT_EQ(l.tabLabels(), QStringList({"总结", "原文", "思维导图"}));
    l.onTabTapped(2);
    announce(2, 3);
    EXPECT_FALSE(l.isSummaryProgressVisible());
    EXPECT_EQ(l.tabLabels(), QStringList({"原文", "思维导图"}));
    // Index 2 would lie outside the two tabs left, so the selection falls back to the first.
    EXPECT_EQ(l.currentTab(), 0);
    clock.advance(5000);
    EXPECT_FALSE(l.isSummaryProgressVisible()) << "the timer is gone";
}

TEST_F(DetailProgressTest, PlainVoiceNoteIgnoresSummaryStatusChanges) {
    detail::NoteDetailLogic& l = open(detailNote("n1", 1, std::nullopt));
    const QStringList before = l.tabLabels();
    announce(1, 3);
    EXPECT_EQ(l.tabLabels(), before);
    announce(1, 1);
    EXPECT_FALSE(l.isSummaryProgressVisible());
}

TEST_F(DetailProgressTest, ClosingDuringThePlayOutStopsIt) {
    detail::NoteDetailLogic& l = open(detailNote("n1", 2, 1));
    announce(2, 2);
    EXPECT_EQ(l.summaryProgressStage(), SummaryProgressStage::actionItems);
    l.onClose();
    // Longer than the whole 900 ms play-out, so a step still scheduled would show here.
    clock.advance(2000);
    EXPECT_EQ(l.summaryProgressStage(), SummaryProgressStage::actionItems);
    EXPECT_TRUE(l.isSummaryProgressVisible());
}

}  // namespace
}  // namespace vorlen::test
