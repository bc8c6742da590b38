// The summary's estimated progress: the estimate, the stage of a moment, the stored record and
// the stage a view shows.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "foundation/key_value_store.h"
#include "notes/tasks/summary_progress.h"
#include "platform/secret_protector.h"
#include "support/fake_clock.h"

using namespace vorlen;
using namespace vorlen::notes;

// Zero and negative inputs both end at 20 seconds, the smallest estimate expected here, and a
// two-hour recording of 100 MB gives 180, the largest.
TEST(SummaryEstimate, MinutesMegabytesRoundingAndTheBounds) {
    // One megabyte is counted as 1024 * 1024 bytes, so the second case passes 10485760 bytes.
    const qint64 mb = 1048576;
    const struct {
        qint64 seconds;
        qint64 bytes;
        qint64 expected;
    } cases[] = {
        {0, 0, 20}, {600, 10 * mb, 33}, {3600, 60 * mb, 105}, {7200, 100 * mb, 180}, {-50, -9, 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SummaryProgressCalculator::estimateSeconds(c.seconds, c.bytes), c.expected)
            << c.seconds << " s " << c.bytes << " B";
    }
}

TEST(SummaryEstimate, StagesAtTheirBordersAndNeverCompletedByTime) {
    using S = SummaryProgressStage;
    // Elapsed time is in milliseconds against an estimate of 20000. A border belongs to the later
    // stage: 6999 is still organizing and 7000 (35 %) is already actionItems, 14999 is actionItems
    // and 15000 (75 %) is deliverable. Negative elapsed time counts as the first stage, and 500
    // times the estimate still gives deliverable, because completed has to come from a real
    // finish.
    const struct {
        qint64 elapsed;
        S stage;
    } cases[] = {{-5000, S::organizing},  {6999, S::organizing},   {7000, S::actionItems},
                 {14999, S::actionItems}, {15000, S::deliverable}, {10'000'000, S::deliverable}};
    for (const auto& c : cases) {
        EXPECT_EQ(SummaryProgressCalculator::stageFor(c.elapsed, 20000), c.stage) << c.elapsed;
    }
}

TEST(SummaryFlow, MovesOnlyForwardAndEndsWithTheMissingStages) {
    using S = SummaryProgressStage;
    SummaryProgressFlow flow(S::actionItems);
    // Asking for an earlier stage is no error: the flow stays where it is and returns its current
    // stage.
    EXPECT_EQ(flow.advanceTo(S::organizing), S::actionItems);
    // The list starts after the current stage and ends with completed, so a view can step through
    // what it has not shown yet. A flow that is already completed has nothing left to show.
    EXPECT_EQ(SummaryProgressFlow(S::organizing).completionStages(),
              (QList<S>{S::actionItems, S::deliverable, S::completed}));
    EXPECT_EQ(SummaryProgressFlow(S::deliverable).completionStages(), QList<S>{S::completed});
    SummaryProgressFlow done(S::completed);
    EXPECT_TRUE(done.completionStages().isEmpty());
}

// progress works on a raw pointer to store, so the members stand in the order of their dependence:
// destruction runs backwards and removes progress first, then store, then the clock and the
// directory.
class SummaryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<KeyValueStore>(dir.filePath("kv.json"), nullptr);
        ASSERT_TRUE(store->open());
        progress = std::make_unique<SummaryProgressStore>(store.get(), clock);
    }
    QTemporaryDir dir;
    test::FakeClock clock;
    std::unique_ptr<KeyValueStore> store;
    std::unique_ptr<SummaryProgressStore> progress;
};

TEST_F(SummaryStoreTest, StartEnsureAndTheFirstFinalStatusWins) {
    // ensureStarted gets another duration and a clock 5000 ms further on, and still returns the
    // record of the first start.
    const auto first = progress->start(600, 0, "n1");
    clock.advance(5000);
    EXPECT_EQ(progress->ensureStarted(0, 0, "n1"), first) << "ensure keeps the stored record";
    // start overwrites whatever is stored for the note, taking the current clock time and a new
    // estimate, here the minimum of 20 for no duration and no bytes.
    const auto second = progress->start(0, 0, "n1");
    EXPECT_EQ(second.startedAt.toMSecsSinceEpoch(), clock.nowMs()) << "start restarts it";
    EXPECT_EQ(second.estimatedSeconds, 20);

    progress->finish("n1", 2);
    progress->finish("n1", 3);
    const auto read = progress->read("n1");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->finalStatus, 2);
    EXPECT_EQ(read->finishedAt->toMSecsSinceEpoch(), clock.nowMs());

    // Finishing a note that was never started must not create a record, and an empty note id reads
    // as no record.
    progress->finish("nobody", 2);
    EXPECT_FALSE(store->contains(SummaryProgressStore::kKeyPrefix + "nobody"));
    EXPECT_FALSE(progress->read(QString()));
}

TEST_F(SummaryStoreTest, StoredFormReadsBackAndAnUnreadableRecordRestarts) {
    // The record is written as raw JSON to fix the stored key names, with an explicit null where
    // the finish time would stand.
    store->put(SummaryProgressStore::kKeyPrefix + "n2", QJsonObject{{"note_id", "n2"},
                                                                    {"started_at_ms", 1000},
                                                                    {"duration_seconds", 60},
                                                                    {"file_size_bytes", 5},
                                                                    {"estimated_seconds", 20},
                                                                    {"finished_at_ms", QJsonValue()}});
    const auto read = progress->read("n2");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->isFinished()) << "a null finish time is unfinished";
    // QJsonObject returns its keys sorted, hence the alphabetical list. An unfinished record is
    // written without the finish key, not with a null.
    EXPECT_EQ(read->toJson().keys(), (QStringList{"duration_seconds", "estimated_seconds", "file_size_bytes",
                                                  "note_id", "started_at_ms"}));

    // A start time that is text instead of a number makes the whole record unreadable, so
    // ensureStarted treats the note as not started.
    store->put(SummaryProgressStore::kKeyPrefix + "n3",
               QJsonObject{{"note_id", "n3"}, {"started_at_ms", "soon"}});
    EXPECT_FALSE(progress->read("n3"));
    const auto restarted = progress->ensureStarted(120, 0, "n3");
    EXPECT_EQ(restarted.startedAt.toMSecsSinceEpoch(), clock.nowMs());
    EXPECT_TRUE(progress->read("n3")) << "the unreadable value is replaced";
}
