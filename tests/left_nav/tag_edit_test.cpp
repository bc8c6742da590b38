/*
 * Adding and renaming a tag are checked here in the three places such an edit shows: the tag's
 * row, the notes that carry the tag, and the frame the sync peer receives. A test seeds rows with
 * the fixture's helpers, calls the controller, reads the local state at once, and then polls with
 * waitUntil until the answer or the failure has been written back. A delayed answer keeps the
 * pending state readable; a closed socket forces the failure path. The controller is built from
 * the base fixture's deps(), so it is created after the base setup and released before the base
 * teardown.
 */
#include <gtest/gtest.h>

#include "left_nav/tag_fixture.h"
#include "notes/tags/tag_edit_controller.h"

using namespace vorlen;
using tags::TagEditController;
using test::TagOpsTest;

class TagEditTest : public TagOpsTest {
protected:
    void SetUp() override {
        // The base goes first because deps() dereferences `send` and `page`, which
        // TagOpsTest::SetUp creates.
        TagOpsTest::SetUp();
        edit = std::make_unique<TagEditController>(deps());
    }
    void TearDown() override {
        // Released before the base teardown, which destroys the `send` and `page` this controller
        // was built from.
        edit.reset();
        TagOpsTest::TearDown();
    }
    std::unique_ptr<TagEditController> edit;
};

TEST_F(TagEditTest, AddStoresTheNameWithoutSpacesAndTheAnswerSettlesIt) {
    addTag("x");
    // The 100 ms delay keeps the answer away while the pending values below are read; an immediate
    // answer could settle the row first.
    sock->answers["manager_tag"] = {.delayMs = 100};
    const auto added = edit->addTag(" a b ");
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(added.value().name, "ab");
    auto stored = tag("ab");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->action, 2);
    EXPECT_EQ(stored->sendState, UploadStatusType::notUpload);
    // The seeded "x" has sort 0, and the new row comes out at 1.
    EXPECT_EQ(stored->sort, 1);
    ASSERT_TRUE(test::waitUntil([&] { return tag("ab")->sendState == UploadStatusType::uploadSuccess; }));
    // Success also takes the action from 2 back to 0, so the row no longer asks for a send.
    EXPECT_EQ(tag("ab")->action, 0);
    EXPECT_EQ(sent("manager_tag").value("name").toString(), "ab");
    EXPECT_TRUE(toasts.calls.empty());
}

TEST_F(TagEditTest, AddWhileOfflineKeepsTheNewTagForTheOfflineQueue) {
    util->closeSocket();
    // The add returns ok although the socket is closed: the result covers the local store, and the
    // failed send shows later in the row's sendState.
    ASSERT_TRUE(edit->addTag("ab").ok());
    ASSERT_TRUE(test::waitUntil([&] { return tag("ab")->sendState == UploadStatusType::uploadFail; }));
    // The action stays 2 after the failure, so the row still records that an add has to be sent.
    EXPECT_EQ(tag("ab")->action, 2);
}

TEST_F(TagEditTest, RefusedNamesAreToastedAndNothingIsStoredOrSent) {
    addTag("live");
    // The four rows hold a name in different ways: a live row, a row marked deleted, one old name
    // in original_name, and a JSON array of old names.
    addTag("gone", 2, 0, {}, 1);
    addTag("renamed", 0, 4, "before");
    addTag("merged", 0, 4, R"(["m1","m2"])");
    struct Case {
        const char* typed;
        const char* toast;
    };
    // "li ve" collides with "live" because spaces are removed before the lookup, and "m2" matches
    // the second element of the stored array. Names still held as an old name get a different
    // toast from names of existing rows.
    const Case cases[] = {
        {"  ", "请先输入标签名称！"},
        {"li ve", "标签名已存在，请更改后再保存！"},
        {"gone", "标签名已存在，请更改后再保存！"},
        {"before", "您原有标签名修改，尚未同步，请先同步！"},
        {"m2", "您原有标签名修改，尚未同步，请先同步！"},
    };
    for (const auto& c : cases) {
        // Cleared for each case so that the size of 1 below counts this case's toast alone.
        toasts.calls.clear();
        const auto r = edit->addTag(c.typed);
        ASSERT_FALSE(r.ok()) << c.typed;
        EXPECT_EQ(r.error().code, tags::TagError::kRefused) << c.typed;
        ASSERT_EQ(toasts.calls.size(), 1u) << c.typed;
        EXPECT_TRUE(toasted(c.toast)) << c.typed;
    }
    // The count includes the deleted "gone", so 4 means that no refused name added a row.
    EXPECT_EQ(tag_rows::all("u1").size(), 4);
    EXPECT_TRUE(sock->framesOf("manager_tag").isEmpty());
}

TEST_F(TagEditTest, RenameRewritesOnlyTheTagOperationsAndSendsEveryRewrittenNote) {
    addTag("old");
    // "older" starts with "old" and the plain text contains "#old". A rename working by prefix or
    // by text search would change them; one working on tag operations leaves both alone.
    addNote("n1", {"old", "older"}, "#old plain\n");
    addNote("n2", {"old"});
    sock->answers["update_tag"] = {.delayMs = 100};
    // The callback reports twice: nullopt once the local rewrite is done, then true or false once
    // the send has ended. Both calls are collected to check their order.
    QList<std::optional<bool>> results;
    QList<int> noteCounts;
    const auto r = edit->renameTag(pageTag("old"), "n ew",
                                   [&](const TagList&, const QList<ContentBean>& notes,
                                       const QList<BlockTagModel>&, std::optional<bool> ok) {
                                       results << ok;
                                       noteCounts << notes.size();
                                   });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(opsOf("n1"), (QStringList{"tag:#new", "tag:#older", "text:#old plain\n"}));
    EXPECT_EQ(note("n1").tags.value_or(QStringList{}), (QStringList{"new", "older"}));
    EXPECT_EQ(linkNames("n1"), (QStringList{"new", "older"}));
    // The rewritten note is marked as edited and not uploaded, which keeps it pending until the
    // answer settles it.
    EXPECT_EQ(note("n1").noteStatus, BlockActiveType::edit);
    EXPECT_EQ(note("n1").isUploadSuccess, UploadStatusType::notUpload);
    EXPECT_FALSE(tag("old"));
    // The row now goes by "new" and keeps "old" in original_name for as long as the rename is
    // unsynced.
    EXPECT_EQ(tag("new")->original_name, "old");
    EXPECT_EQ(results, (QList<std::optional<bool>>{std::nullopt}));

    ASSERT_TRUE(test::waitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1], true);
    // The first call and the final one both hand over the two rewritten notes, n1 and n2.
    EXPECT_EQ(noteCounts, (QList<int>{2, 2}));
    const QJsonObject payload = sent("update_tag");
    // The old name travels as an array even for a single rename; the new name is a plain string.
    EXPECT_EQ(payload.value("old_name").toArray(), QJsonArray{"old"});
    EXPECT_EQ(payload.value("new_name").toString(), "new");
    EXPECT_EQ(sentNoteIds(payload), (QStringList{"n1", "n2"}));
    // Acceptance empties original_name, so the row no longer lays claim to "old".
    EXPECT_EQ(tag("new")->original_name, "");
    EXPECT_EQ(tag("new")->sendState, UploadStatusType::uploadSuccess);
    EXPECT_EQ(note("n2").noteStatus, BlockActiveType::unthing);
    EXPECT_EQ(note("n2").isUploadSuccess, UploadStatusType::uploadSuccess);
}

TEST_F(TagEditTest, RenameOfflineKeepsTheOldNameAndRefusesASecondRename) {
    addTag("old");
    addNote("n1", {"old"});
    util->closeSocket();
    std::optional<bool> last;
    ASSERT_TRUE(edit->renameTag(pageTag("old"), "new",
                                [&](auto&, auto&, auto&, std::optional<bool> ok) { last = ok; })
                    .ok());
    // The first callback passes nullopt, so `last` gets a value only with the outcome of the send.
    ASSERT_TRUE(test::waitUntil([&] { return last.has_value(); }));
    EXPECT_EQ(*last, false);
    EXPECT_EQ(tag("new")->sendState, UploadStatusType::uploadFail);
    EXPECT_EQ(tag("new")->original_name, "old");
    EXPECT_EQ(note("n1").isUploadSuccess, UploadStatusType::notUpload) << "pending, not failed";

    // The rename to "new" has not been synced, so a further rename is refused and the row keeps
    // its name.
    const auto again = edit->renameTag(pageTag("new"), "newer");
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(toasted("标签已修改过，请先同步！"));
    EXPECT_TRUE(tag("new"));
    // The old name is still the server's: no other tag may take it.
    addTag("other");
    toasts.calls.clear();
    EXPECT_FALSE(edit->renameTag(pageTag("other"), "old").ok());
    EXPECT_TRUE(toasted("您原有标签名修改，尚未同步，请先同步！"));
}

TEST_F(TagEditTest, RenameRefusalsLeaveTheTagAlone) {
    addTag("a");
    addTag("b");
    struct Case {
        const char* typed;
        const char* toast;
    };
    // " " counts as empty once spaces are gone. "a" is the tag's own name and does exist, yet it
    // must get the "unchanged" toast, so that check has to win over the one for a name already
    // taken.
    const Case cases[] = {
        {" ", "请先输入标签名称！"},
        {"a", "标签名称未做变动，请先进行编辑！"},
        {"b", "标签名已存在，请更改后再保存！"},
    };
    for (const auto& c : cases) {
        toasts.calls.clear();
        EXPECT_FALSE(edit->renameTag(pageTag("a"), c.typed).ok()) << c.typed;
        EXPECT_TRUE(toasted(c.toast)) << c.typed;
    }
    EXPECT_TRUE(tag("a"));
    EXPECT_TRUE(sock->framesOf("update_tag").isEmpty());
}

TEST_F(TagEditTest, RenameTouchesOnlyNormalNotesAndANeverSentNoteStaysAnAdd) {
    addTag("t");
    // The notes differ from "normal" in one respect each: status 2 is recycled, status -1 deleted,
    // vault 1 is in the vault, and noteStatus 1 has never been sent.
    addNote("normal", {"t"});
    addNote("recycled", {"t"}, "x\n", 2);
    addNote("deleted", {"t"}, "x\n", -1);
    addNote("vault", {"t"}, "x\n", 1, 1);
    addNote("fresh", {"t"}, "x\n", 1, 0, 1);
    std::optional<bool> last;
    ASSERT_TRUE(
        edit->renameTag(pageTag("t"), "u", [&](auto&, auto&, auto&, std::optional<bool> ok) { last = ok; })
            .ok());
    ASSERT_TRUE(test::waitUntil([&] { return last.has_value(); }));
    EXPECT_EQ(sentNoteIds(sent("update_tag")), (QStringList{"normal", "fresh"}));
    for (const char* uid : {"recycled", "deleted", "vault"}) {
        // Notes outside the rename keep their "#t" operation and their settled state, although the
        // tag's row is now "u".
        EXPECT_EQ(opsOf(uid).first(), "tag:#t") << uid;
        EXPECT_EQ(note(uid).isUploadSuccess, UploadStatusType::uploadSuccess) << uid;
    }
    EXPECT_EQ(opsOf("normal").first(), "tag:#u");
    // "fresh" is rewritten and sent but stays an add. Marking it as an edit would lose the fact
    // that the server has never had it.
    EXPECT_EQ(note("fresh").noteStatus, BlockActiveType::add);
    EXPECT_EQ(note("fresh").isUploadSuccess, UploadStatusType::notUpload);
}

TEST_F(TagEditTest, RenameCompletionShowsAllNotesOnlyWhenNotesCarriedTheTag) {
    addTag("lonely");
    addTag("busy");
    addNote("n1", {"busy"});
    // Selecting a tag puts the page on tagListBtn, so a later switch to mainBtn can be seen.
    // afterRename is then called directly, without a rename.
    page->tagSelect(pageTag("lonely"));
    edit->afterRename({});
    EXPECT_EQ(page->selectMenu(), notes::ElementEvent::tagListBtn);
    edit->afterRename({note("n1")});
    EXPECT_EQ(page->selectMenu(), notes::ElementEvent::mainBtn);
}

TEST_F(TagEditTest, ARenameOfManyLargeNotesGoesOutInOneFrameOfSeveralMegabytes) {
    addTag("big");
    // Twenty notes of 200 * 1024 characters give 4,096,000 characters of text, which is why the
    // request must exceed 4,000,000.
    const QString chunk = QString(200 * 1024, QLatin1Char('w')) + "\n";
    for (int i = 0; i < 20; ++i) {
        addNote(QStringLiteral("n%1").arg(i), {"big"}, chunk);
    }
    std::optional<bool> last;
    ASSERT_TRUE(edit->renameTag(pageTag("big"), "huge",
                                [&](auto&, auto&, auto&, std::optional<bool> ok) { last = ok; })
                    .ok());
    // The longer limit of 20000 ms leaves room for building, sending and writing back several
    // megabytes.
    ASSERT_TRUE(test::waitUntil([&] { return last.has_value(); }, 20000));
    EXPECT_EQ(*last, true);
    ASSERT_EQ(sock->framesOf("update_tag").size(), 1);
    EXPECT_GT(sock->framesOf("update_tag").first().value("request").toString().size(), 4'000'000);
    EXPECT_EQ(sentNoteIds(sent("update_tag")).size(), 20);
    EXPECT_EQ(note("n7").isUploadSuccess, UploadStatusType::uploadSuccess);
}
