// Automatic summary tasks: the trigger rule, the task rows and their announcements, on the
// store as the program opens it.
#include <QSignalSpy>

#include "foundation/key_value_store.h"
#include "notes/notes_fixture.h"
#include "notes/tasks/auto_summary_task_helper.h"
#include "support/fake_clock.h"

using namespace vorlen;
using namespace vorlen::test;
using namespace vorlen::notes;

namespace {

// Builds the note n1 for the trigger rule. Without text the content is still there but holds a
// lone line break, which must count as no text. With media there are three attachments, of which
// the middle one has no id, so a task made from the note should name f1 and f2.
ContentBean noteOf(const QString& type, bool withText, bool withMedia) {
    ContentBean n;
    n.unique_id = QStringLiteral("n1");
    n.type = type;
    ContentItem item;
    item.insert = withText ? QStringLiteral("words\n") : QStringLiteral("\n");
    n.content = ContentList{item};
    if (withMedia) {
        Media a;
        a.id = QStringLiteral("f1");
        Media b;  // no file id: left out of the task
        Media c;
        c.id = QStringLiteral("f2");
        n.attachment = MediaList{a, b, c};
    }
    return n;
}

// The helper works on the real store, while the fake clock and the enabled switch are in the
// tests' hands. Checks for a trigger just return a decision; creating, updating and deleting tasks
// change the table and announce it through statusChanged. The tests compare the table with the
// signals, since a change must be announced once and a repeated create not at all.
class AutoSummaryTest : public NotesTest {
protected:
    void SetUp() override {
        NotesTest::SetUp();
        AutoSummaryDeps deps;
        deps.clock = &clock;
        deps.store = &AppStorageUtil::store();
        // The switch is read through the fixture at the time of the check, so a test can turn it
        // off after SetUp.
        deps.enabled = [this] { return enabled; };
        helper = std::make_unique<AutoSummaryTaskHelper>(deps);
    }
    // Counts the rows of all kinds for the note directly in the table, without relying on the
    // helper's own reading.
    qint64 rows(const QString& uid) {
        return store()
            .select("SELECT COUNT(*) AS n FROM TABLE_AUTO_SUMMARY_TASK WHERE note_id = ?", {uid})
            ->first()
            .value("n")
            .toLongLong();
    }
    FakeClock clock;
    bool enabled = true;
    std::unique_ptr<AutoSummaryTaskHelper> helper;
};

}  // namespace

TEST_F(AutoSummaryTest, TheTriggerRuleByKindContentAndSwitch) {
    using T = AutoSummaryTaskType;
    // This note and the next differ from "an image alone", which does trigger, in a single field.
    // That field must therefore be what prevents the task.
    ContentBean vault = noteOf("image", false, true);
    vault.isVault = 1;
    ContentBean record = noteOf("image", false, true);
    record.parentId = QStringLiteral("p1");
    // The kind of note picks the task: an image gives imageOcr, a file or voice audioSummary, a
    // video videoSummary. Text beside the image, a link or a lack of attachments gives none, and
    // then the type stays empty.
    const struct {
        const char* name;
        ContentBean note;
        bool trigger;
        std::optional<T> type;
    } cases[] = {
        {"text and an image", noteOf("textAndImage", true, true), false, std::nullopt},
        {"an image alone", noteOf("image", false, true), true, T::imageOcr},
        {"a safety-box image", vault, false, std::nullopt},
        {"an append record", record, false, std::nullopt},
        {"a file", noteOf("file", false, true), true, T::audioSummary},
        {"a voice", noteOf("voice", false, true), true, T::audioSummary},
        {"a video", noteOf("textAndVideo", false, true), true, T::videoSummary},
        {"a link without text", noteOf("link", false, true), false, std::nullopt},
        {"an image without attachments", noteOf("image", false, false), false, std::nullopt},
    };
    for (const auto& c : cases) {
        const AutoSummaryCheckResult r = helper->checkShouldTriggerAutoSummary(c.note);
        EXPECT_EQ(r.shouldTrigger, c.trigger) << c.name;
        // The guide belongs to the switched-off state, so it is not asked for here even when
        // nothing is triggered.
        EXPECT_FALSE(r.shouldShowGuide) << c.name;
        EXPECT_EQ(r.taskType, c.type) << c.name;
        if (c.trigger) {
            EXPECT_EQ(r.mediaIds, (QStringList{"f1", "f2"})) << c.name;
        }
    }
}

TEST_F(AutoSummaryTest, SwitchOffAsksForTheGuideOnce) {
    enabled = false;
    // This note would trigger a task if the switch were on, which is what makes the guide worth
    // showing.
    const ContentBean image = noteOf("image", false, true);
    EXPECT_TRUE(helper->checkShouldTriggerAutoSummary(image).shouldShowGuide);
    helper->markGuideDialogShown();
    // A default result means neither a task nor the guide: after it was shown once, the
    // switched-off state stays quiet.
    EXPECT_EQ(helper->checkShouldTriggerAutoSummary(image), AutoSummaryCheckResult{});
    // The mark is kept in the key-value store, so it doesn't depend on this helper object.
    EXPECT_TRUE(AppStorageUtil::store().get("auto_summary_first_time_asked").toBool());
}

TEST_F(AutoSummaryTest, ACreateIsStoredAndAnnouncedOnceAndAStoredTaskComesBackSilently) {
    QSignalSpy events(helper.get(), &AutoSummaryTaskHelper::statusChanged);
    const auto created = helper->createTask({"f1"}, "n1", AutoSummaryTaskType::imageOcr);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->status, AutoSummaryTaskStatus::processing);
    EXPECT_EQ(rows("n1"), 1);
    EXPECT_EQ(events.count(), 1);
    clock.advance(2000);
    // The media id differs on purpose: getting f1 back shows that the stored task was returned and
    // the new request was not written over it.
    const auto again = helper->createTask({"f9"}, "n1", AutoSummaryTaskType::imageOcr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->mediaIds, QStringList{"f1"}) << "the stored one";
    EXPECT_TRUE(again->id.has_value());
    EXPECT_EQ(events.count(), 1) << "a duplicate create emits nothing";
    EXPECT_EQ(rows("n1"), 1);
    // A task is identified by its note and its kind, so another kind for n1 gets a row of its own.
    // An empty media list is accepted; the empty note id below is not.
    ASSERT_TRUE(helper->createTask({}, "n1", AutoSummaryTaskType::videoSummary));
    EXPECT_EQ(rows("n1"), 2) << "one row a kind";
    EXPECT_FALSE(helper->createTask({}, QString(), AutoSummaryTaskType::imageOcr));
}

TEST_F(AutoSummaryTest, StatusUpdatesKeepTheOldErrorAndADeleteSaysDeleted) {
    QSignalSpy events(helper.get(), &AutoSummaryTaskHelper::statusChanged);
    ASSERT_TRUE(helper->updateTaskStatus("n2", AutoSummaryTaskStatus::processing));
    EXPECT_EQ(rows("n2"), 1) << "the first update of a missing image task creates it";
    ASSERT_TRUE(helper->updateTaskStatus("n2", AutoSummaryTaskStatus::failed, QStringLiteral("超时")));
    // No error text is passed, and that leaves the earlier one in place. A task that is processing
    // again can therefore still carry the message of its last failure.
    ASSERT_TRUE(helper->updateTaskStatus("n2", AutoSummaryTaskStatus::processing));
    const auto tasks = helper->getTasksByNoteId("n2");
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.first().status, AutoSummaryTaskStatus::processing);
    EXPECT_EQ(tasks.first().errorMsg, QStringLiteral("超时"));
    EXPECT_EQ(helper->imageOcrStatus("n2"), AutoSummaryTaskStatus::processing);

    ASSERT_TRUE(helper->deleteTask("n2"));
    EXPECT_EQ(rows("n2"), 0);
    // Three updates and the delete make four. The first update also created the row, but that must
    // not be announced separately.
    ASSERT_EQ(events.count(), 4);
    // A delete uses the same signal as a status change, so listeners recognise it by the error
    // text "deleted".
    const auto last = events.last().first().value<TaskStatusEvent>();
    EXPECT_EQ(last.errorMsg, QStringLiteral("deleted"));
    EXPECT_EQ(helper->imageOcrStatus("n2"), std::nullopt);
    EXPECT_FALSE(helper->updateTaskStatus(QString(), AutoSummaryTaskStatus::success));
}

TEST(AutoSummaryTaskRow, AnEmptyMediaTextReadsAsOneEmptyIdAndUnknownValuesFallBack) {
    // An empty media text splits into one empty id, not into an empty list. The unknown kind 9
    // falls back to imageOcr and the unknown status 7 to pending, so an odd row still reads as a
    // task. A JSON null leaves the error unset.
    const AutoSummaryTask t = AutoSummaryTask::fromJson(QJsonObject{{"id", 4},
                                                                    {"note_id", "n"},
                                                                    {"task_type", 9},
                                                                    {"status", 7},
                                                                    {"media_ids", ""},
                                                                    {"error_msg", QJsonValue()},
                                                                    {"created_at", 5},
                                                                    {"updated_at", 6}});
    EXPECT_EQ(t.mediaIds, QStringList{QString()});
    EXPECT_EQ(t.taskType, AutoSummaryTaskType::imageOcr);
    EXPECT_EQ(t.status, AutoSummaryTaskStatus::pending);
    EXPECT_FALSE(t.errorMsg.has_value());
}
