// An answer saved as a note goes through the notes page's composer: stored, first in the list,
// its tags added, posted while online and left to the offline re-sender otherwise.
#include <QJsonArray>

#include "assistant/ai_assistant_answer_logic.h"
#include "assistant/ai_assistant_bottom_bar_logic.h"
#include "composer/composer_fixture.h"
#include "db/db_action_helper.h"
#include "db/offline/offline_data.h"
#include "db/raw_store_access.h"

using namespace vorlen;
using namespace vorlen::assistant;
using namespace vorlen::test;

namespace {

// Drives saveNote through the composer of the base fixture, so a saved answer can be followed into
// the note table, the page's list and the local service.
class SaveNoteTest : public ComposerTest {
protected:
    // The logic gets the composer as a plain pointer while the fixture keeps ownership, so it has
    // to be destroyed before the fixture; the tests hold it in a local.
    std::unique_ptr<AiAssistantAnswerLogic> answers(
        std::optional<AiAssistantTypeModel> model = std::nullopt) {
        AssistantDeps deps;
        deps.client = &DioManager::getInstance();
        AnswerDeps answer;
        answer.mainBottomVM = composer.get();
        return std::make_unique<AiAssistantAnswerLogic>(deps, answer, model);
    }
    // A toast is recorded as its position, a bar and its text; only the start is compared, so
    // whatever follows the text does not matter.
    bool toasted(const QString& text) const {
        return std::any_of(toasts.calls.begin(), toasts.calls.end(),
                           [&](const QString& c) { return c.startsWith("top|" + text); });
    }
};

}  // namespace

TEST_F(SaveNoteTest, ASavedAnswerIsATextNoteWithItsTagsFirstInTheListAndPosted) {
    ContentBean host;
    host.unique_id = "host-note";
    // The detail scene reaches the notes page the same way.
    for (const auto& model : {std::optional<AiAssistantTypeModel>(),
                              std::optional(AiAssistantTypeModel::summary(host, ChatPageFromEnum::detail))}) {
        auto logic = answers(model);
        // The service keeps the posts of the first round, so the second one has to count from here
        // and not from zero.
        const int before = int(served().accepted.size());
        DialogueChat answer;
        answer.message = QStringLiteral("## 结论\n要点一 #工作 和 **重点**\n");
        answer.uniqueId = "a1";
        const std::optional<QString> uid = runTask(logic->saveNote(*answer.message));
        ASSERT_TRUE(uid);
        EXPECT_TRUE(toasted(QStringLiteral("已保存至笔记")));
        const db::RowMap row = noteRow(*uid);
        EXPECT_TRUE(row.value("tags").toString().contains(QStringLiteral("工作")));
        // Stops the test on an empty list, on which first() below must not be called.
        ASSERT_FALSE(page->contentList().isEmpty());
        EXPECT_EQ(page->contentList().first().unique_id, uid);
        EXPECT_EQ(page->contentList().first().type, QStringLiteral("text"));
        // accepted.last() is read only after the post has arrived; before that it could still be
        // the previous round's note.
        ASSERT_TRUE(waitPosted(before + 1));
        EXPECT_EQ(served().accepted.last().json.value("unique_id").toString(), *uid);
    }
}

TEST_F(SaveNoteTest, OfflineTheSavedAnswerWaitsNotUploadedAndIsSentOnReconnect) {
    isOnline = false;
    auto logic = answers();
    const std::optional<QString> uid = runTask(logic->saveNote(QStringLiteral("离线保存的回答")));
    ASSERT_TRUE(uid);
    // Work under way is allowed to finish first; otherwise an empty list of posts could just mean
    // that it was checked too early.
    ASSERT_TRUE(settleWithService(*service));
    EXPECT_TRUE(served().accepted.isEmpty());
    // The waiting state must show in both places, the stored row and the note in the page's list.
    EXPECT_EQ(noteRow(*uid).value("isUploadSuccess").toInt(), 0);
    EXPECT_EQ(page->contentList().first().isUploadSuccess, UploadStatusType::notUpload);

    isOnline = true;
    // Switching isOnline back does not send by itself in this test, so the re-sender is run by
    // hand. It posts the same id, not a new note.
    runTask(db::OfflineData::uploadNewData());
    ASSERT_TRUE(waitPosted(1));
    EXPECT_EQ(served().accepted.first().json.value("unique_id").toString(), *uid);
}

TEST_F(SaveNoteTest, NotesHandedInByTheHostJoinOnlyWhenUploadedOrSynced) {
    isOnline = false;
    track(*composer);
    (void)send(*composer, QStringLiteral("还没发出去"));
    ASSERT_EQ(created.size(), 1);
    // Written while offline, this note is in the store but not uploaded.
    const QString waiting = lastCreated();
    AssistantDeps deps;
    AiAssistantBottomBarLogic bar(deps, std::nullopt);
    // Put straight into the table and not through the composer, so it does not start out as a
    // waiting note.
    ASSERT_TRUE(db::DBActionHelper::insert(
                    "TABLE_NOTE_LIST",
                    db::RawStoreAccess::fromJson(
                        ContentBean::fromJson(
                            QJsonObject{{"unique_id", "synced-1"},
                                        {"content", QJsonArray{QJsonObject{{"insert", "已同步的笔记\n"}}}},
                                        {"type", "text"},
                                        {"status", 1},
                                        {"user_id", "u7"}})
                            .value()
                            .toDBJson()))
                    .ok());
    // Of the three ids only synced-1 joins: the second is stored but still waiting, and the third
    // has no row. Neither stops the others.
    bar.initOutData({"synced-1", waiting, "missing"});
    ASSERT_EQ(bar.selectedList().size(), 1);
    EXPECT_EQ(bar.selectedList().first().contentId, "synced-1");
    // The text shown for the note comes without the line break that ends its content.
    EXPECT_EQ(bar.selectedList().first().parseResult, QStringLiteral("已同步的笔记"));
    EXPECT_TRUE(bar.selectedList().first().isRemove);
}
