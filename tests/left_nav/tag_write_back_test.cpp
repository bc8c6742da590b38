// A tag operation's answer that arrives after a note was edited: the edit stays and stays
// pending, and only the untouched notes take the answer's state.
#include <gtest/gtest.h>

#include <functional>

#include "db/offline/offline_data.h"
#include "db/raw_store_access.h"
#include "foundation/app_storage_util.h"
#include "foundation/http/dio_manager.h"
#include "foundation/user_session.h"
#include "left_nav/tag_fixture.h"
#include "local_service/routes/coherent_state.h"
#include "notes/tags/tag_batch_controller.h"
#include "notes/tags/tag_edit_controller.h"
#include "notes/tags/tag_row_operations.h"
#include "support/test_support.h"
#include "sync/handlers/tag_offline_sync.h"

using namespace vorlen;
using test::TagOpsTest;

// Adds the three tag controllers and a way to change a note while one of their operations is still
// waiting for its answer.
class TagWriteBackTest : public TagOpsTest {
protected:
    void SetUp() override {
        TagOpsTest::SetUp();
        edit = std::make_unique<tags::TagEditController>(deps());
        rows = std::make_unique<tags::TagRowOperations>(deps());
        batch = std::make_unique<tags::TagBatchController>(deps());
    }
    void TearDown() override {
        batch.reset();
        rows.reset();
        edit.reset();
        TagOpsTest::TearDown();
    }
    /// The notes page writes a new text over `uid`'s row, as an edit or a stored push does.
    void editMeanwhile(const QString& uid, const QString& text) {
        // Moves on by 5 seconds so that the edit's update_time differs from the one the tag
        // operation wrote. Within the same second the two writes could not be told apart by time.
        clock.advance(5000);
        // Starts from the row as the tag operation left it, so the fields not set below keep their
        // current values.
        ContentBean edited = note(uid);
        // One plain insert replaces the whole content, including any tag operation the note had.
        auto ops = contentListFromJson(QJsonArray{QJsonObject{{"insert", text}}});
        ASSERT_TRUE(ops.ok());
        edited.content = ops.value();
        edited.noteStatus = BlockActiveType::edit;
        edited.isUploadSuccess = UploadStatusType::notUpload;
        // update_time is in seconds, while the clock counts milliseconds.
        edited.update_time = clock.nowMs() / 1000;
        ASSERT_TRUE(db::RawStoreAccess::updateBlockList("u1", {edited}));
    }
    // Joins the text of the note's operations and ignores their formats.
    QString textOf(const QString& uid) {
        QString out;
        for (const auto& op : note(uid).content.value_or(ContentList{})) {
            out += op.insert.value_or("");
        }
        return out;
    }

    std::unique_ptr<tags::TagEditController> edit;
    std::unique_ptr<tags::TagRowOperations> rows;
    std::unique_ptr<tags::TagBatchController> batch;
};

TEST_F(TagWriteBackTest, AnAnswerAfterAnEditKeepsTheEditPendingAndSettlesOnlyTheUntouchedNotes) {
    struct Operation {
        const char* name;
        const char* event;
        std::function<bool()> run;
    };
    // The lambdas run later, inside the loop, so each pageTag() call finds the rows seeded for its
    // own round and not those of an earlier one.
    const Operation operations[] = {
        {"rename", "update_tag", [&] { return edit->renameTag(pageTag("old"), "new").ok(); }},
        {"delete keeping the text", "delete_tag", [&] { return rows->delTag(pageTag("old"), true).ok(); }},
        {"batch merge", "update_tag",
         [&] {
             return batch->disposeMerge({pageTag("old"), pageTag("other")}, "merged").ok();
         }},
        {"batch delete keeping the text", "delete_tag",
         [&] { return batch->disposeDelete({pageTag("old")}, true, {}).ok(); }},
    };
    int round = 0;
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        // Notes stay in the store between rounds while the tags are deleted, so the note ids carry
        // the round's number to remain unique.
        const QString edited = QString("edited%1").arg(round);
        const QString untouched = QString("untouched%1").arg(round);
        ++round;
        addTag("old");
        addTag("other");
        addNote(edited, {"old"});
        addNote(untouched, {"old"});
        sock->received.clear();
        // The 800 ms delay opens the gap in which the note is edited after the operation has been
        // sent and before its answer arrives.
        sock->answers[op.event] = {.delayMs = 800};
        ASSERT_TRUE(op.run());
        // Confirms that the operation did rewrite this note; otherwise the edit below would not
        // compete with any answer.
        ASSERT_EQ(note(edited).noteStatus, BlockActiveType::edit);
        editMeanwhile(edited, "typed while the answer was on its way\n");
        // Once the untouched note has settled, the answer has been processed, so the checks on the
        // edited note don't run too early.
        ASSERT_TRUE(test::waitUntil(
            [&] { return note(untouched).isUploadSuccess == UploadStatusType::uploadSuccess; }, 15000));
        EXPECT_EQ(textOf(edited), "typed while the answer was on its way\n");
        EXPECT_EQ(note(edited).noteStatus, BlockActiveType::edit) << "still pending, so it is sent";
        EXPECT_EQ(note(edited).isUploadSuccess, UploadStatusType::notUpload);
        EXPECT_EQ(note(edited).update_time, clock.nowMs() / 1000) << "the edit's own time";
        // The same answer clears the pending mark of the note nobody edited, which shows that
        // write-back still works for the rest.
        EXPECT_EQ(note(untouched).noteStatus, BlockActiveType::unthing);
        // What is left of the tags goes before the next round.
        ASSERT_TRUE(store().execute("DELETE FROM TABLE_TAG_LIST", {}).ok());
        ASSERT_TRUE(store().execute("DELETE FROM TABLE_BLOCK_TAG", {}).ok());
    }
}

namespace {

// A fixed session for user "u1", the owner of the seeded rows. The service is later asked for its
// user by the same token, "tok-1".
class SignedIn final : public UserSession {
public:
    QString token() const override { return QStringLiteral("tok-1"); }
    std::optional<QJsonObject> userInfo() const override {
        return QJsonObject{{"user_id_number", 1}, {"user_id", "u1"}};
    }
    // A coroutine that finishes at once, so logging out has no effect here.
    QCoro::Task<> exitLogin() override { co_return; }
};

}  // namespace

// A rename made while the service failed is replayed from the offline queue; its answer, like
// every tag answer, carries no time of the service's. The rewritten note must not settle with
// this device's clock (pushes and pulls are compared with the row's time): it keeps waiting for
// its own re-send, whose answer gives it the time the service holds.
TEST_F(TagWriteBackTest, ARenameReplayedFromTheOfflineQueueLeavesItsNotesTheServicesTime) {
    AppStorageUtil::init();
    SignedIn session;
    // `session` is a local object, so the global pointer is cleared again at the end, before it
    // goes out of scope.
    UserSession::setInstance(&session);
    DioManager::getInstance().setBaseUrl(service->baseUrl() + QStringLiteral("/"));
    // Held by reference, so the notes read from it further down include those that arrive during
    // the test.
    auto& coherent = service->state<local::CoherentState>();
    coherent.enabled = true;
    addTag("old");
    addNote("n1", {"old"});
    // The failing answer leaves the renamed tag in uploadFail, the state the replay below starts
    // from.
    sock->answers["update_tag"] = {.code = 500};
    ASSERT_TRUE(edit->renameTag(pageTag("old"), "new").ok());
    ASSERT_TRUE(test::waitUntil([&] { return tag("new")->sendState == UploadStatusType::uploadFail; }));
    // Kept for the final comparison: this is the time the device gave the note, which must not be
    // the one it ends up with.
    const qint64 stamped = note("n1").update_time.value_or(0);
    EXPECT_EQ(stamped, clock.nowMs() / 1000) << "the rewrite carries this device's clock";
    ASSERT_EQ(note("n1").noteStatus, BlockActiveType::edit);

    sock->answers.remove("update_tag");
    // The replay settles the tag's row. The note is sent separately by uploadNewData below, and
    // that answer brings its time.
    TagOfflineSync(*send).syncTagOfflineData();
    ASSERT_TRUE(test::waitUntil([&] { return tag("new")->sendState == UploadStatusType::uploadSuccess; }));
    test::runTask(db::OfflineData::uploadNewData());
    // The uploads may still be running when the task returns, so the test waits until none is in
    // flight before it reads the service's copy.
    ASSERT_TRUE(test::waitUntil([] { return db::OfflineData::inFlight().isEmpty(); }));
    // Looks up the service's own copy of the note, under the user that belongs to the session's
    // token.
    const QJsonObject held =
        coherent.notes.value(local::CoherentState::userOf(*service, "tok-1")).value(QStringLiteral("n1"));
    ASSERT_FALSE(held.isEmpty()) << "the renamed note reached the service";
    EXPECT_TRUE(opsOf("n1").value(0).endsWith("new")) << opsOf("n1").join(",").toStdString();
    EXPECT_EQ(note("n1").noteStatus, BlockActiveType::unthing);
    // The row and the service must agree on the time. The next check rules out that they agree
    // merely because the device's stamp was kept.
    EXPECT_EQ(note("n1").update_time.value_or(0), held.value("update_time").toInteger());
    EXPECT_NE(note("n1").update_time.value_or(0), stamped);
    UserSession::setInstance(nullptr);
    AppStorageUtil::close();
}
