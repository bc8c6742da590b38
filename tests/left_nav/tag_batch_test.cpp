/*
 * Merging and deleting several tags at once is followed from the call to the server's answer and,
 * after a failure, to the re-send. disposeMerge and disposeDelete change notes, links and tag rows
 * in the store before the answer comes, so those results are checked directly. The answer then
 * settles the send states, which the tests reach through waitUntil. TagOfflineSync later replays
 * the rows whose request failed.
 */
#include <gtest/gtest.h>

#include "left_nav/tag_fixture.h"
#include "notes/tags/tag_batch_controller.h"
#include "notes/tags/tag_edit_controller.h"
#include "sync/handlers/tag_offline_sync.h"

using namespace vorlen;
using tags::TagBatchController;
using test::TagOpsTest;

class TagBatchTest : public TagOpsTest {
protected:
    void SetUp() override {
        TagOpsTest::SetUp();
        batch = std::make_unique<TagBatchController>(deps());
    }
    void TearDown() override {
        // The controller was built from the base fixture's deps(), so it goes before the base is
        // taken down.
        batch.reset();
        TagOpsTest::TearDown();
    }
    QList<TagList> selection(const QStringList& names) {
        QList<TagList> out;
        for (const QString& n : names) {
            out << pageTag(n);
        }
        return out;
    }
    std::unique_ptr<TagBatchController> batch;
};

TEST_F(TagBatchTest, MergeSendsANoteCarryingBothTagsOnceAndLeavesTheTargetRenamable) {
    addTag("a");
    addTag("b");
    addNote("both", {"a", "b"});
    addNote("onlyA", {"a"});
    ASSERT_TRUE(batch->disposeMerge(selection({"a", "b"}), "c d").ok());
    EXPECT_FALSE(tag("a"));
    EXPECT_FALSE(tag("b"));
    ASSERT_TRUE(tag("c d"));
    // Each of the two tag marks is renamed where it stands, so the body shows the target twice,
    // while the note's tag list and its links hold it once.
    EXPECT_EQ(opsOf("both"), (QStringList{"tag:#c d", "tag:#c d", "text:text\n"}));
    EXPECT_EQ(note("both").tags.value_or(QStringList{}), QStringList{"c d"});
    EXPECT_EQ(linkNames("both"), QStringList{"c d"});

    ASSERT_TRUE(test::waitUntil([&] { return tag("c d")->sendState == UploadStatusType::uploadSuccess; }));
    const QJsonObject payload = sent("update_tag");
    EXPECT_EQ(payload.value("old_name").toArray(), (QJsonArray{"a", "b"}));
    EXPECT_EQ(payload.value("new_name").toString(), "c d");
    EXPECT_EQ(sentNoteIds(payload), (QStringList{"both", "onlyA"}));
    // Acceptance clears the old names remembered on the target. As long as they stand, a rename of
    // it is refused.
    EXPECT_EQ(tag("c d")->original_name, "");
    EXPECT_EQ(tag("c d")->action, 0);
    EXPECT_EQ(note("both").isUploadSuccess, UploadStatusType::uploadSuccess);
    // The merged rows leave the page's list; the target is renamable.
    QStringList shown;
    for (const TagList& t : page->pageTagList()) {
        shown << t.name.value_or("");
    }
    EXPECT_EQ(shown, QStringList{"c d"});
    EXPECT_TRUE(pageTag("c d").original_name.value_or("").isEmpty());
}

TEST_F(TagBatchTest, RefusedMergeLeavesTheTargetForTheOfflineQueueWhichReplaysIt) {
    addTag("a");
    addTag("b");
    addNote("n1", {"a", "b"});
    sock->answers["update_tag"] = {.code = 500};
    ASSERT_TRUE(batch->disposeMerge(selection({"a", "b"}), "c").ok());
    ASSERT_TRUE(test::waitUntil([&] { return tag("c")->sendState == UploadStatusType::uploadFail; }));
    // A server error is no verdict on the rewritten note: it stays a pending edit for the re-send.
    EXPECT_EQ(note("n1").isUploadSuccess, UploadStatusType::notUpload);
    EXPECT_EQ(note("n1").noteStatus, BlockActiveType::edit);

    // The scripted refusal has to go first, or the replay would be refused as well. The two frames
    // awaited are the refused one and the replay, which is why index 1 is read below.
    sock->answers.remove("update_tag");
    TagOfflineSync(*send).syncTagOfflineData();
    ASSERT_TRUE(test::waitUntil([&] { return sock->framesOf("update_tag").size() == 2; }));
    EXPECT_EQ(sent("update_tag", 1).value("old_name").toArray(), (QJsonArray{"a", "b"}));
    EXPECT_EQ(sent("update_tag", 1).value("new_name").toString(), "c");
}

TEST_F(TagBatchTest, MergeIntoASelectedNameKeepsThatTagAndStillSendsItsNotes) {
    addTag("a");
    addTag("b");
    addNote("na", {"a"});
    addNote("nb", {"b"});
    // The target is itself in the selection, so row "a" stays and "b" alone goes. "na" already
    // carries the right name, yet it is sent along with "nb".
    ASSERT_TRUE(batch->disposeMerge(selection({"a", "b"}), "a").ok());
    EXPECT_TRUE(tag("a"));
    EXPECT_FALSE(tag("b"));
    ASSERT_TRUE(test::waitUntil([&] { return !sock->framesOf("update_tag").isEmpty(); }));
    EXPECT_EQ(sentNoteIds(sent("update_tag")), (QStringList{"na", "nb"}));
    EXPECT_EQ(opsOf("nb").first(), "tag:#a");
}

TEST_F(TagBatchTest, DeleteOnlyTagsKeepsTheTextAndRemovesTheRowsOnAcceptance) {
    addTag("x");
    addTag("y");
    addTag("z");
    addNote("n1", {"x", "z"});
    addNote("n2", {"y"});
    std::optional<bool> done;
    // `true` deletes the tags and keeps the notes. `done` stays empty until the callback runs,
    // which keeps "no answer yet" apart from "refused".
    ASSERT_TRUE(batch->disposeDelete(selection({"x", "y"}), true, [&](bool ok) { done = ok; }).ok());
    // The mark of x becomes the plain text "x", without the hash, and the mark of z stays a tag.
    EXPECT_EQ(opsOf("n1"), (QStringList{"text:x", "tag:#z", "text:text\n"}));
    EXPECT_EQ(note("n1").tags.value_or(QStringList{}), QStringList{"z"});
    EXPECT_EQ(linkNames("n1"), QStringList{"z"});
    EXPECT_EQ(note("n1").status, 1);
    // At this point the row is marked, not removed; it leaves the table once the server accepts,
    // so a failed delete still has a row to send again.
    EXPECT_EQ(tag("x")->is_deleted, 1);
    ASSERT_TRUE(test::waitUntil([&] { return done.has_value(); }));
    EXPECT_TRUE(*done);
    const QJsonObject payload = sent("delete_tag");
    EXPECT_EQ(payload.value("is_only_delete").toInt(), 1);
    EXPECT_EQ(payload.value("name").toArray(), (QJsonArray{"x", "y"}));
    EXPECT_EQ(sentNoteIds(payload), (QStringList{"n1", "n2"}));
    EXPECT_FALSE(tag("x"));
    EXPECT_FALSE(tag("y"));
    EXPECT_TRUE(tag("z"));
    EXPECT_EQ(note("n2").isUploadSuccess, UploadStatusType::uploadSuccess);
    batch->announceDelete(true, *done);
    EXPECT_TRUE(toasted("删除标签成功"));
}

TEST_F(TagBatchTest, DeleteWithNotesRecyclesEveryNoteAndDropsAllItsLinks) {
    addTag("x");
    addTag("keep");
    addNote("n1", {"x", "keep"});
    ASSERT_TRUE(batch->disposeDelete(selection({"x"}), false).ok());
    EXPECT_EQ(note("n1").status, 2);
    // Here the x mark is dropped outright, not turned into text as in the tags-only delete. The
    // mark of "keep" stays in the body even though its link is gone.
    EXPECT_EQ(opsOf("n1"), (QStringList{"tag:#keep", "text:text\n"}));
    EXPECT_TRUE(linkNames("n1").isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !tag("x"); }));
    EXPECT_EQ(sent("delete_tag").value("is_only_delete").toInt(), 0);
}

TEST_F(TagBatchTest, DeleteWithTheSocketDownFailsVisiblyAndKeepsEverythingMarked) {
    addTag("x");
    addTag("y");
    addNote("n1", {"x"});
    addNote("n2", {"y"});
    util->closeSocket();
    // One pass for each mode: x with n1 loses the tag alone, y with n2 recycles the note too.
    // Separate tags keep the second pass clear of rows the first one marked.
    for (const bool onlyTags : {true, false}) {
        SCOPED_TRACE(onlyTags);
        const QString a = onlyTags ? "x" : "y";
        std::optional<bool> done;
        ASSERT_TRUE(batch->disposeDelete(selection({a}), onlyTags, [&](bool ok) { done = ok; }).ok());
        ASSERT_TRUE(test::waitUntil([&] { return done.has_value(); }));
        EXPECT_FALSE(*done);
        // Emptied so that each pass is judged by its own messages; the failure toast of the first
        // pass could otherwise satisfy the second.
        toasts.calls.clear();
        batch->announceDelete(onlyTags, *done);
        EXPECT_FALSE(toasted("删除标签成功"));
        EXPECT_FALSE(toasted("删除标签和笔记成功"));
        EXPECT_TRUE(toasted("删除标签失败"));
        ASSERT_TRUE(tag(a));
        EXPECT_EQ(tag(a)->is_deleted, 1);
        EXPECT_EQ(tag(a)->sendState, UploadStatusType::uploadFail);
        // The chosen mode stays on the row, as 1 for tags alone and 5 for tags with notes. The
        // replay below accordingly sends is_only_delete 1 for x and 0 for y.
        EXPECT_EQ(tag(a)->action, onlyTags ? 1 : 5);
    }
    EXPECT_EQ(opsOf("n1").first(), "text:x");
    EXPECT_EQ(note("n1").isUploadSuccess, UploadStatusType::notUpload) << "pending, not failed";
    EXPECT_EQ(note("n2").status, 2);

    // Back online the queue re-sends each row as the user chose.
    util->init("dev-1", service->wsBaseUrl() + "/ws", [] { return QStringLiteral("token-ok"); });
    // Connecting takes a while, and a sync started before the status changes could find the socket
    // still down.
    ASSERT_TRUE(test::waitUntil([&] { return util->status() == SocketStatus::socketStatusConnected; }));
    TagOfflineSync(*send).syncTagOfflineData();
    ASSERT_TRUE(test::waitUntil([&] { return !tag("x") && !tag("y"); }));
    QList<int> flags;
    for (const QJsonObject& frame : sock->framesOf("delete_tag")) {
        // The frame carries its request as JSON text, so that text is parsed once more. The flags
        // are sorted afterwards because the order of the two frames does not matter here.
        flags << QJsonDocument::fromJson(frame.value("request").toString().toUtf8())
                     .object()
                     .value("is_only_delete")
                     .toInt();
    }
    std::sort(flags.begin(), flags.end());
    EXPECT_EQ(flags, (QList<int>{0, 1}));
}

TEST_F(TagBatchTest, TagOperationsTouchOnlyTheNormalNoteAndANeverSentNoteStaysAnAdd) {
    addTag("t");
    addNote("normal", {"t"});
    // The arguments after the text set the note's state: 2 is recycled and -1 deleted, a 1 in the
    // next place puts it in the vault, and a 1 in the last place makes it a note that was never
    // sent.
    addNote("recycled", {"t"}, "x\n", 2);
    addNote("deleted", {"t"}, "x\n", -1);
    addNote("vault", {"t"}, "x\n", 1, 1);
    addNote("fresh", {"t"}, "x\n", 1, 0, 1);
    std::optional<bool> done;
    ASSERT_TRUE(batch->disposeDelete(selection({"t"}), true, [&](bool ok) { done = ok; }).ok());
    ASSERT_TRUE(test::waitUntil([&] { return done.has_value(); }));
    EXPECT_EQ(sentNoteIds(sent("delete_tag")), (QStringList{"normal", "fresh"}));
    for (const char* uid : {"recycled", "deleted", "vault"}) {
        EXPECT_EQ(opsOf(uid).first(), "tag:#t") << uid;
        EXPECT_EQ(note(uid).isUploadSuccess, UploadStatusType::uploadSuccess) << uid;
        EXPECT_EQ(note(uid).noteStatus, BlockActiveType::unthing) << uid;
    }
    EXPECT_EQ(opsOf("normal").first(), "text:t");
    EXPECT_EQ(note("normal").noteStatus, BlockActiveType::unthing);
    // An accepted delete_tag does not stand in for sending the note itself. "fresh" still has to
    // go out as an add, so the answer that settles "normal" leaves it pending.
    EXPECT_EQ(note("fresh").noteStatus, BlockActiveType::add);
    EXPECT_EQ(note("fresh").isUploadSuccess, UploadStatusType::notUpload);
}

TEST_F(TagBatchTest, SelectionsTooSmallAreRefusedBeforeAnythingRuns) {
    EXPECT_FALSE(batch->deleteConfirmation({}, TagBatchController::kDeleteOnly).ok());
    EXPECT_TRUE(toasted("请先选择标签"));
    addTag("a");
    addTag("b");
    EXPECT_FALSE(batch->canMerge(selection({"a"})).ok());
    EXPECT_TRUE(toasted("请至少选择两个标签进行合并"));
    EXPECT_TRUE(batch->canMerge(selection({"a", "b"})).ok());
    const auto only = batch->deleteConfirmation(selection({"a", "b"}), TagBatchController::kDeleteOnly);
    EXPECT_EQ(only.value().title, "从笔记中删除标签");
    EXPECT_EQ(only.value().content, "确定要删除选中的 2 个标签吗？");
    const auto with = batch->deleteConfirmation(selection({"a"}), TagBatchController::kDeleteWithNotes);
    EXPECT_EQ(with.value().title, "删除标签及笔记");
    EXPECT_EQ(with.value().content, "确定要删除选中的 1 个标签及其笔记吗？");
}

TEST_F(TagBatchTest, ANeverSentNoteStaysAnAddWhileTheAnswerIsAwaited) {
    addTag("t");
    addNote("fresh", {"t"}, "x\n", 1, 0, 1);
    addNote("known", {"t"});
    // No answer ever comes, so the states checked below are the ones the calls set themselves.
    // "known" turns into an edit, while "fresh" must remain an add: as an edit it would refer to a
    // note the server has never received.
    sock->answers["delete_tag"] = {.never = true};
    sock->answers["update_tag"] = {.never = true};
    ASSERT_TRUE(batch->disposeDelete(selection({"t"}), true).ok());
    EXPECT_EQ(note("fresh").noteStatus, BlockActiveType::add);
    EXPECT_EQ(note("fresh").isUploadSuccess, UploadStatusType::notUpload);
    EXPECT_EQ(note("known").noteStatus, BlockActiveType::edit);

    addTag("a");
    addTag("b");
    addNote("fresh2", {"a", "b"}, "x\n", 1, 0, 1);
    ASSERT_TRUE(batch->disposeMerge(selection({"a", "b"}), "c").ok());
    EXPECT_EQ(note("fresh2").noteStatus, BlockActiveType::add);
}

TEST_F(TagBatchTest, AMergeTargetIsRenamableOnlyOnceTheServerConfirmedIt) {
    addTag("a");
    addTag("b");
    // With the answer held back, "c" stays unconfirmed for the whole test, and no wait is needed
    // before the refusals.
    sock->answers["update_tag"] = {.never = true};
    ASSERT_TRUE(batch->disposeMerge(selection({"a", "b"}), "c").ok());
    tags::TagEditController edit(deps());
    EXPECT_FALSE(edit.renameTag(pageTag("c"), "d").ok());
    EXPECT_TRUE(toasted("标签已修改过，请先同步！"));
    // Its merged names stay reserved until then.
    toasts.calls.clear();
    // The name is refused even though the merge has replaced "a": until the server confirms, a
    // re-send still has to name it as an old tag.
    EXPECT_FALSE(edit.addTag("a").ok());
    EXPECT_TRUE(toasted("您原有标签名修改，尚未同步，请先同步！"));
}
