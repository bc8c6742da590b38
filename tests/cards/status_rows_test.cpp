// The file-summary row's requests against the local service and its writes into the real store,
// and the row's look by status.
#include "local_service/routes/card_state.h"
#include "notes/cards/card_rules.h"
#include "notes/cards/file_summary_actions.h"
#include "notes/notes_fixture.h"
#include "support/recording_toast_notifier.h"

using namespace vorlen;
using namespace vorlen::notes::cards;

// Checks the summary row from both sides: the look that a stored status gives, and the status that
// each action leaves behind. An action sends its request first and writes the note's row only when
// the service accepts, so every action test compares the stored number afterwards. The service's
// answer is chosen by setting a code before the call, and messages to the user are read from the
// recorded toasts.
TEST(FileSummaryLook, EachStatusHasItsTextAndControls) {
    // Status 1 offers no control, 3 offers both and 5 can only be closed. 4, the value a
    // successful close stores, hides the row just as 0 and an absent status do.
    struct Case {
        std::optional<qint64> status;
        bool shown;
        const char* text;
        bool retry;
        bool close;
    } cases[] = {
        {1, true, "文件总结中", false, false},  {3, true, "文件总结失败", true, true},
        {5, true, "超过最大页数", false, true}, {4, false, "", false, false},
        {0, false, "", false, false},           {std::nullopt, false, "", false, false},
    };
    for (const Case& c : cases) {
        const auto look = fileSummaryLook(c.status);
        // Ends the test on a mismatch, before the look is read. The -1 only labels an absent
        // status in the failure message.
        ASSERT_EQ(look.has_value(), c.shown) << c.status.value_or(-1);
        if (look) {
            EXPECT_EQ(look->text, QString::fromUtf8(c.text));
            EXPECT_EQ(look->retry, c.retry);
            EXPECT_EQ(look->close, c.close);
        }
    }
}

class FileSummaryTest : public test::NotesTest {
protected:
    std::unique_ptr<FileSummaryActions> actionsFor(const QString& uid) {
        return std::make_unique<FileSummaryActions>(
            FileSummaryActions::Deps{&DioManager::getInstance(), &store(), QStringLiteral("u1")}, uid);
    }
    // Reads the column straight from the table. A NULL would come back as 0, so the tests start
    // from 3 or 5 to make a change visible.
    int storedStatus(const QString& uid) {
        return store()
            .select("SELECT file_summary_status AS s FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid})
            ->first()
            .value("s")
            .toInt();
    }
    local::CardServiceState& served() { return service->state<local::CardServiceState>(); }
    test::RecordingToastNotifier toasts;
};

TEST_F(FileSummaryTest, ADoubleTapOnRetrySendsOneRequestAndStoresRunning) {
    storeNote("f1", 1720000000, db::RowMap{{"file_summary_status", 3}});
    auto actions = actionsFor("f1");
    // A QCoro task runs at once up to its first suspension, so the retrying flag is already set
    // when the call returns, before anyone waits for the task.
    auto first = actions->retrySummary();
    EXPECT_TRUE(actions->retrying()) << "the control shows 重试中... while the request runs";
    // No event loop has run since the first call, so its request is certainly still open. The
    // second task must end without sending another.
    auto second = actions->retrySummary();
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    EXPECT_EQ(service->requestsTo("/v1/file/retry-file-ai-summary").size(), 1u);
    EXPECT_EQ(
        service->requestsTo("/v1/file/retry-file-ai-summary")[0].jsonBody().value("unique_id").toString(),
        "f1");
    EXPECT_FALSE(actions->retrying());
    EXPECT_EQ(storedStatus("f1"), 1);
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(QString(toasts.calls.back()).contains(QStringLiteral("已重新发起总结")));
}

TEST_F(FileSummaryTest, ARefusedRetryShowsTheServersMessageAndKeepsTheStatus) {
    storeNote("f1", 1720000000, db::RowMap{{"file_summary_status", 3}});
    // Set before the call, as the service reads it when it answers. The refusal leaves the 3 in
    // place, so the row still offers a retry.
    served().retrySummaryCode = 500;
    auto actions = actionsFor("f1");
    test::runTask(actions->retrySummary());
    EXPECT_EQ(storedStatus("f1"), 3);
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(QString(toasts.calls.back()).contains(QStringLiteral("总结服务繁忙")));
}

TEST_F(FileSummaryTest, ASuccessfulCloseWritesFourAndAFailedOneWritesNothing) {
    storeNote("f1", 1720000000, db::RowMap{{"file_summary_status", 5}});
    // A second note with the same status, so that the refused close is judged on a row the
    // successful one has not touched.
    storeNote("f2", 1720000001, db::RowMap{{"file_summary_status", 5}});
    // The temporary actions object lives until the end of the full statement, and runTask returns
    // before that, so the coroutine does not outlive it.
    test::runTask(actionsFor("f1")->closeSummary());
    EXPECT_EQ(storedStatus("f1"), 4);
    served().closeSummaryCode = 500;
    // Toasts from the first close may already be recorded, so only the difference counts.
    const size_t before = toasts.calls.size();
    test::runTask(actionsFor("f2")->closeSummary());
    EXPECT_EQ(storedStatus("f2"), 5);
    EXPECT_EQ(toasts.calls.size(), before) << "closing fails silently";
}

TEST_F(FileSummaryTest, ANoteWithoutIdAsksNothing) {
    // The empty braces make a null string as the id. Both actions must stop before any request,
    // since there is no note to name in it, and the user is told that the id is missing.
    test::runTask(actionsFor({})->retrySummary());
    test::runTask(actionsFor({})->closeSummary());
    EXPECT_TRUE(service->requestsTo("/v1/file/retry-file-ai-summary").empty());
    EXPECT_TRUE(service->requestsTo("/v1/file/close-file-summary").empty());
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(QString(toasts.calls.back()).contains(QStringLiteral("笔记ID为空")));
}
