/*
 * Deleting and pinning one tag are checked here from the local change to the state after the
 * peer's answer. A delete first marks the row and rewrites or recycles its notes; acceptance then
 * removes the row, while a failure leaves it for the offline queue. The tests steer that second
 * step through `sock->answers`, by closing the socket, or by running TagOfflineSync by hand.
 */
#include <gtest/gtest.h>

#include "left_nav/tag_fixture.h"
#include "notes/tags/tag_row_operations.h"
#include "sync/handlers/tag_offline_sync.h"

using namespace vorlen;
using tags::TagRowOperations;
using test::TagOpsTest;

class TagRowOperationsTest : public TagOpsTest {
protected:
    void SetUp() override {
        TagOpsTest::SetUp();
        ops = std::make_unique<TagRowOperations>(deps());
    }
    void TearDown() override {
        ops.reset();
        TagOpsTest::TearDown();
    }
    std::unique_ptr<TagRowOperations> ops;
};

TEST_F(TagRowOperationsTest, DeleteKeepingTextTurnsTheTagIntoPlainTextAndRemovesTheRowOnAcceptance) {
    addTag("x");
    addNote("n1", {"x"}, "#x stays\n");
    // The deleted tag is the selected one, so the page has to leave it; mainBtn below shows that
    // it did.
    page->tagSelect(pageTag("x"));
    sock->answers["delete_tag"] = {.delayMs = 100};
    ASSERT_TRUE(ops->delTag(pageTag("x"), true).ok());
    // The tag operation loses both its format and its "#", so "#x" becomes "x". The plain "#x
    // stays" was never a tag and keeps its "#".
    EXPECT_EQ(opsOf("n1"), (QStringList{"text:x", "text:#x stays\n"}));
    EXPECT_TRUE(linkNames("n1").isEmpty());
    EXPECT_EQ(note("n1").status, 1);
    // Until the answer arrives the row exists and is merely marked deleted; the wait below sees it
    // disappear.
    EXPECT_EQ(tag("x")->is_deleted, 1);
    EXPECT_EQ(page->selectMenu(), notes::ElementEvent::mainBtn);
    EXPECT_TRUE(page->pageTagList().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !tag("x"); }));
    const QJsonObject payload = sent("delete_tag");
    EXPECT_EQ(payload.value("is_only_delete").toInt(), 1);
    EXPECT_EQ(payload.value("name").toArray(), QJsonArray{"x"});
    EXPECT_EQ(sentNoteIds(payload), QStringList{"n1"});
    EXPECT_EQ(note("n1").isUploadSuccess, UploadStatusType::uploadSuccess);
}

TEST_F(TagRowOperationsTest, DeleteWithNotesRecyclesThemAndAFailureIsReSentAsTheUserChose) {
    addTag("x");
    addTag("lonely");
    addNote("n1", {"x"});
    // This answer applies to both deletes below, so both rows end in uploadFail.
    sock->answers["delete_tag"] = {.code = 500};
    ASSERT_TRUE(ops->delTag(pageTag("x"), false).ok());
    ASSERT_TRUE(ops->delTag(pageTag("lonely"), true).ok());
    EXPECT_EQ(note("n1").status, 2);
    ASSERT_TRUE(test::waitUntil([&] {
        return tag("x")->sendState == UploadStatusType::uploadFail &&
               tag("lonely")->sendState == UploadStatusType::uploadFail;
    }));
    // The action preserves the user's choice for the re-send: 5 goes out again with is_only_delete
    // 0, and 1 goes out with is_only_delete 1.
    EXPECT_EQ(tag("x")->action, 5);
    EXPECT_EQ(tag("lonely")->action, 1);
    // Frame 1 belongs to "lonely", the second delete, which has no notes to send.
    EXPECT_TRUE(sentNoteIds(sent("delete_tag", 1)).isEmpty());
    EXPECT_EQ(note("n1").isUploadSuccess, UploadStatusType::notUpload) << "a 500 leaves it pending";

    sock->answers.remove("delete_tag");
    TagOfflineSync(*send).syncTagOfflineData();
    ASSERT_TRUE(test::waitUntil([&] { return !tag("x") && !tag("lonely"); }));
    QHash<QString, int> flags;
    // Frames 0 and 1 were the failed attempts, so the replay is frames 2 and 3. Keying by name
    // avoids relying on their order.
    for (int i = 2; i < 4; ++i) {
        const QJsonObject p = sent("delete_tag", i);
        flags.insert(p.value("name").toArray().first().toString(), p.value("is_only_delete").toInt());
    }
    // The default of -1 tells a missing frame from a real flag of 0.
    EXPECT_EQ(flags.value("x", -1), 0);
    EXPECT_EQ(flags.value("lonely", -1), 1);
}

TEST_F(TagRowOperationsTest, PinFlipsAndTheAnswerSettlesTheRow) {
    addTag("t");
    ASSERT_TRUE(ops->topTag(pageTag("t")).ok());
    EXPECT_EQ(tag("t")->is_pinned, 1);
    EXPECT_EQ(tag("t")->action, 3);
    ASSERT_TRUE(test::waitUntil([&] { return tag("t")->sendState == UploadStatusType::uploadSuccess; }));
    EXPECT_EQ(tag("t")->action, 0);
    EXPECT_EQ(sent("manager_tag").value("is_pinned").toInt(), 1);
    EXPECT_EQ(page->pageTagList().first().is_pinned, 1);

    // The second call flips the pin back to 0, and that local change stays although the send
    // fails.
    util->closeSocket();
    ASSERT_TRUE(ops->topTag(pageTag("t")).ok());
    ASSERT_TRUE(test::waitUntil([&] { return tag("t")->sendState == UploadStatusType::uploadFail; }));
    EXPECT_EQ(tag("t")->is_pinned, 0);
    EXPECT_FALSE(ops->topTag(TagList{.name = QStringLiteral("missing")}).ok());
}
