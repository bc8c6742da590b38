// Summary polling on a fake clock against the local service's scripted summaries.
#include <QSignalSpy>

#include "local_service/routes/request_service_state.h"
#include "notes/notes_fixture.h"
#include "notes/tasks/ai_summary_manager.h"
#include "notes/tasks/summary_progress.h"
#include "support/fake_clock.h"

using namespace vorlen;
using namespace vorlen::test;
using notes::AiSummaryManager;

namespace {

// Each period of the fake clock lets the manager look at its processing notes and, where needed,
// query the service, whose scripts decide when a summary is done. An outcome shows in the stored
// row and the progress record, and a note finished by the service can also come through showNote.
// Time moves just when a test advances the clock, but the answers come over a real connection and
// have to be waited for.
class SummaryPollTest : public NotesTest {
protected:
    void SetUp() override {
        NotesTest::SetUp();
        progress = std::make_unique<notes::SummaryProgressStore>(&AppStorageUtil::store(), clock);
        notes::AiSummaryDeps deps;
        deps.clock = &clock;
        // The manager gets plain pointers to the clock and the progress store. Both are declared
        // before it, so they outlive it.
        deps.progress = progress.get();
        deps.showNote = [this](const ContentBean& n) { shown.append(n); };
        manager = std::make_unique<AiSummaryManager>(deps);
    }
    void TearDown() override {
        manager.reset();
        NotesTest::TearDown();
    }
    /// A processing note, stored and served.
    void processing(const QString& uid, db::RowMap extra = {}) {
        // Three places have to agree on a processing note: its row with status 1, the copy the
        // service sends and an open progress record. The served copy is 100 seconds newer than the
        // row's 1700000000, so its text is normally taken; extra can set a later update_time or a
        // pending edit to prevent that.
        extra.set("summary_status", 1);
        storeNote(uid, 1700000000, extra);
        requests().notes.append(QJsonObject{{"unique_id", uid},
                                            {"id", uid},
                                            {"type", 3},
                                            {"status", 1},
                                            {"content", R"([{"insert":"server text\n"}])"},
                                            {"create_time", 1700000000},
                                            {"update_time", 1700000100}});
        progress->start(60, 0, uid);
    }
    local::RequestServiceState& requests() { return service->state<local::RequestServiceState>(); }
    /// One period; waits for the server pass it started, if any.
    void tick(bool expectQuery = true) {
        // The spy is connected before the clock moves, so the pass started by the advance can't be
        // missed.
        QSignalSpy refreshed(manager.get(), &AiSummaryManager::refreshed);
        clock.advance(AiSummaryManager::kPeriodMs);
        // Pass false just for a period that should send nothing; the helper then returns without
        // waiting for an answer.
        if (expectQuery) {
            ASSERT_TRUE(refreshed.wait(5000));
        }
    }
    size_t queries() { return service->requestsTo("/v1/block").size(); }

    FakeClock clock;
    std::unique_ptr<notes::SummaryProgressStore> progress;
    std::unique_ptr<AiSummaryManager> manager;
    QList<ContentBean> shown;
};

}  // namespace

TEST_F(SummaryPollTest, StatusTwoOnTheThirdTickFinishesTheNoteAndStopsTheTimer) {
    processing("n1");
    // The first number is how many queries still find the summary unfinished, the second the
    // status given after that. With {2, 2} the first two ticks change nothing and the third brings
    // status 2.
    requests().summaryScripts.insert("n1", {2, 2});
    manager->addProcessingNote("n1");
    EXPECT_TRUE(manager->isChecking());
    tick();
    tick();
    EXPECT_EQ(manager->processingNoteIds(), QStringList{"n1"});
    tick();
    EXPECT_TRUE(manager->processingNoteIds().isEmpty());
    EXPECT_FALSE(manager->isChecking()) << "nothing left: the timer stops";
    EXPECT_EQ(queries(), 3u);
    EXPECT_EQ(progress->read("n1")->finalStatus, 2);
    EXPECT_EQ(row("n1").value("summary_status").toInt(), 2);
    EXPECT_TRUE(row("n1").value("content").toString().contains("server text"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().summaryStatus, 2);
    // Five more periods leave the count at 3, which shows that the timer really stopped.
    clock.advance(5 * AiSummaryManager::kPeriodMs);
    EXPECT_EQ(queries(), 3u);
}

TEST_F(SummaryPollTest, CodeHundredIsIgnoredAndAMissingStatusIsAFailure) {
    processing("n1");
    // No query is held back and the status is missing, so the first answer that is accepted ends
    // the note with the failure status 3.
    requests().summaryScripts.insert("n1", {0, std::nullopt});
    requests().blockListCode = 100;
    manager->addProcessingNote("n1");
    tick();
    EXPECT_EQ(manager->processingNoteIds(), QStringList{"n1"}) << "code 100 changes nothing";
    requests().blockListCode = 200;
    tick();
    EXPECT_TRUE(manager->processingNoteIds().isEmpty());
    EXPECT_EQ(progress->read("n1")->finalStatus, 3);
    EXPECT_EQ(row("n1").value("summary_status").toInt(), 3);
}

TEST_F(SummaryPollTest, ALocalFinalStatusEndsWithoutAQueryAndAStuckNoteIsDroppedAfterEighteen) {
    processing("done");
    // The row is final while the progress record is still open. The next tick has to notice this
    // from the store alone and close the record.
    ASSERT_TRUE(
        store().execute("UPDATE TABLE_NOTE_LIST SET summary_status = 3 WHERE unique_id = 'done'").ok());
    manager->addProcessingNote("done");
    tick(false);
    EXPECT_TRUE(manager->processingNoteIds().isEmpty());
    EXPECT_EQ(progress->read("done")->finalStatus, 3);
    EXPECT_EQ(queries(), 0u);

    processing("stuck");
    // The count of 1000 lies far beyond the retry limit, so the summary can't finish within this
    // test.
    requests().summaryScripts.insert("stuck", {1000, 2});
    manager->addProcessingNote("stuck");
    for (int i = 0; i < AiSummaryManager::kRetryLimit; ++i) {
        tick();
    }
    EXPECT_EQ(manager->processingNoteIds(), QStringList{"stuck"});
    // All permitted queries are used up. This tick drops the note without sending another, so the
    // total stays at kRetryLimit; the "done" note added none.
    tick(false);
    EXPECT_TRUE(manager->processingNoteIds().isEmpty());
    EXPECT_EQ(queries(), size_t(AiSummaryManager::kRetryLimit));
    EXPECT_FALSE(progress->read("stuck")->isFinished()) << "dropped without closing its record";
}

TEST_F(SummaryPollTest, APendingEditKeepsItsTextAndTakesTheStatus) {
    // A noteStatus of 2 marks the row as holding an edit that is still to be sent. The served copy
    // is newer, but its text must not replace that edit.
    processing("n1", db::RowMap{{"noteStatus", 2}, {"content", R"([{"insert":"my edit\n"}])"}});
    requests().summaryScripts.insert("n1", {0, 2});
    manager->addProcessingNote("n1");
    tick();
    EXPECT_EQ(row("n1").value("summary_status").toInt(), 2);
    EXPECT_TRUE(row("n1").value("content").toString().contains("my edit"));
    // The mark has to stay, or the edit would no longer be sent.
    EXPECT_EQ(row("n1").value("noteStatus").toInt(), 2);
}

// The summary's answer may be older than the row: another device's edit pushed while the query
// was out is stored with a later time than the copy the query brings. The row keeps that edit (it
// was replaced, and the next edit here would have been sent over it) and takes the status.
TEST_F(SummaryPollTest, ACopyOlderThanTheStoredRowKeepsTheRowsTextAndTakesTheStatus) {
    // The row's time is 1700000200 and the served copy's 1700000100, so the copy is 100 seconds
    // too old to bring its text. There is no pending edit here: the times alone decide.
    processing("n1", db::RowMap{{"update_time", 1700000200}, {"content", R"([{"insert":"pushed edit\n"}])"}});
    requests().summaryScripts.insert("n1", {0, 2});
    manager->addProcessingNote("n1");
    tick();
    EXPECT_EQ(row("n1").value("summary_status").toInt(), 2);
    EXPECT_TRUE(row("n1").value("content").toString().contains("pushed edit"));
    EXPECT_EQ(row("n1").value("update_time").toLongLong(), 1700000200);
}

TEST_F(SummaryPollTest, EmptyIdsAndARepeatedIdKeepOneEntry) {
    manager->addProcessingNote(QString());
    EXPECT_FALSE(manager->isChecking());
    processing("n1");
    requests().summaryScripts.insert("n1", {1000, 2});
    manager->addProcessingNote("n1");
    tick();
    EXPECT_EQ(manager->retryCount("n1"), 1);
    // Adding a note again gives it its full number of retries back, without a second entry in the
    // list.
    manager->addProcessingNote("n1");
    EXPECT_EQ(manager->processingNoteIds(), QStringList{"n1"});
    EXPECT_EQ(manager->retryCount("n1"), 0);
}
