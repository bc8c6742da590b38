// The window's assistants as the program composes them: each host's controllers registered
// under its own tag, questions asked against the local service, pushes reaching every live
// assistant, and an answer saved as a note landing in the notes page's list and at the service.
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "app/assistant_wiring.h"
#include "app/notes_page_fixture.h"
#include "assistant/ai_assistant_answer_logic.h"
#include "assistant/ai_assistant_bottom_bar_logic.h"
#include "assistant/ai_assistant_logic.h"
#include "local_service/routes/assistant_state.h"
#include "local_service/routes/notify_socket_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "sync/centrifuge_manager.h"

namespace {

using assistant::AiAssistantTypeModel;
using assistant::ChatPageFromEnum;

// Works below the widgets: a test opens a host, types through its bottom bar logic and polls its
// dialogue model, while the service object scripts the replies and keeps what was asked. Waits
// come before reads because replies arrive through the event loop.
class AssistantHostsTest : public NotesPageWiringTest {
protected:
    // Only the note's id is set, so two calls with the same id describe the same host; the first
    // test finds and closes an open assistant with a freshly built value.
    static AiAssistantTypeModel detailOf(const QString& uid) {
        ContentBean n;
        n.unique_id = uid;
        return AiAssistantTypeModel::summary(n, ChatPageFromEnum::detail);
    }
    // A dialogue with no rows must not count as answered whatever its awaiting flag says, hence
    // both conditions.
    static bool answered(assistant::AiAssistantLogic& a) {
        return test::waitUntil(
            [&] { return a.dialogueModel().chatCount() > 0 && !a.dialogueModel().isAwaitAnswer(); }, 15000);
    }
    local::AssistantState& assistantServed() { return service->state<local::AssistantState>(); }
};

}  // namespace

TEST_F(AssistantHostsTest, EachHostHasItsOwnControllersDialogueAndPushesAndClosingOneLeavesTheOthers) {
    ASSERT_TRUE(startOverOneServedNote());
    AssistantHosts* hosts = parts().assistants;
    ASSERT_NE(hosts, nullptr);
    assistant::AiAssistantLogic& home = hosts->open(std::nullopt);
    assistant::AiAssistantLogic& a = hosts->open(detailOf("n1"));
    assistant::AiAssistantLogic& b = hosts->open(detailOf("n2"));
    // Addresses are compared, so this shows the open assistant being handed back rather than a
    // second one with equal contents.
    EXPECT_EQ(&hosts->open(detailOf("n1")), &a);
    PageControllerRegistry& registry = shell->session().controllers();
    for (const char* name : {"AiAssistantLogic", "AiAssistantBottomBarLogic", "AiAssistantAnswerLogic"}) {
        EXPECT_TRUE(registry.containsNamed(QString::fromLatin1(name))) << name;
    }
    EXPECT_NE(registry.find<assistant::AiAssistantLogic>("noteSummary:n1"), nullptr);
    // The scripts below are keyed by dialogue id, so every host must be past loading first;
    // missing ids would fall back to one shared key and the three scripts would overwrite each
    // other.
    ASSERT_TRUE(test::waitUntil([&] {
        return home.listPageState() != assistant::ChatPageEnum::loading &&
               a.listPageState() != assistant::ChatPageEnum::loading &&
               b.listPageState() != assistant::ChatPageEnum::loading;
    }));
    for (assistant::AiAssistantLogic* x : {&home, &a, &b}) {
        // Answers come by push only.
        assistantServed().scripts.insert(x->dialogueModel().dialogueId.value_or(""), {{}, 5, true, 200});
        x->bottomBarLogic()->setText(QStringLiteral("问题"));
        x->bottomBarLogic()->sendOrStopClick();
    }
    ASSERT_TRUE(test::waitUntil([&] { return assistantServed().params.size() == 3; }, 15000));
    // The payload's dialogue_id is what tells the hosts apart. The unique_id is derived from it,
    // so a second push to the same dialogue extends the same answer: "甲" and then "丁" read "甲丁".
    const auto push = [&](assistant::AiAssistantLogic& x, const QString& text) {
        const QString d = x.dialogueModel().dialogueId.value_or("");
        service->state<local::SyncSocketState>().push(
            "sync_stream_chat", QString::fromUtf8(QJsonDocument(QJsonObject{{"dialogue_id", d},
                                                                            {"unique_id", "u-" + d},
                                                                            {"message", text},
                                                                            {"is_stop", false}})
                                                      .toJson(QJsonDocument::Compact)));
    };
    const auto lastText = [](assistant::AiAssistantLogic& x) {
        return x.dialogueModel().list->last().message.value_or(QString());
    };
    push(home, "甲");
    push(a, "乙");
    push(b, "丙");
    // Every text is compared whole, so a piece that reached all the hosts would fail here, for
    // example as "甲乙丙" in one of them.
    ASSERT_TRUE(test::waitUntil(
        [&] { return lastText(home) == "甲" && lastText(a) == "乙" && lastText(b) == "丙"; }));
    // The registry gives up n1's controller here, so the reference a is not used after this line.
    hosts->close(detailOf("n1"));
    EXPECT_EQ(registry.find<assistant::AiAssistantLogic>("noteSummary:n1"), nullptr);
    push(home, "丁");
    push(b, "戊");
    ASSERT_TRUE(test::waitUntil([&] { return lastText(home) == "甲丁" && lastText(b) == "丙戊"; }));
}

TEST_F(AssistantHostsTest, AnAnswerSavedFromANotesDetailIsListedFirstAndPosted) {
    ASSERT_TRUE(startOverOneServedNote());
    assistant::AiAssistantLogic& a = parts().assistants->open(detailOf("n1"));
    ASSERT_TRUE(test::waitUntil([&] { return a.listPageState() != assistant::ChatPageEnum::loading; }));
    a.bottomBarLogic()->setText(QStringLiteral("总结一下"));
    a.bottomBarLogic()->sendOrStopClick();
    ASSERT_TRUE(answered(a));
    // The test attached nothing: the id comes from the host the question was asked in.
    EXPECT_EQ(assistantServed().params.last().value("block_ids").toArray(), QJsonArray{"n1"});
    // Counted before the click, so that uploads made earlier cannot satisfy the wait for the saved
    // note's own.
    const int before = int(served().accepted.size());
    const assistant::DialogueChat answer = a.dialogueModel().list->last();
    a.aiAssistantAnswerLogic()->clickFun(assistant::AiSystemFunEnum::insert_note, answer, 1);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));
    const QString saved = listed().first();
    EXPECT_NE(saved, "n1");
    // The list shows the note before its upload is known to be finished, so the service is waited
    // for separately.
    ASSERT_TRUE(test::waitUntil([&] { return int(served().accepted.size()) > before; }, 15000));
    EXPECT_EQ(served().accepted.last().json.value("unique_id").toString(), saved);
}

TEST_F(AssistantHostsTest, ARecommendedQuestionsPublicationReachesOnlyItsDialoguesRow) {
    // The server address is static and outlives the test. The guard reads it before it is changed
    // and puts it back on every way out, including the early return of a failed ASSERT.
    struct ServerUrlBack {
        QString url = CentrifugeManager::serverUrl();
        ~ServerUrlBack() { CentrifugeManager::setServerUrl(url); }
    } restore;
    CentrifugeManager::setServerUrl(service->wsBaseUrl() + "/connection/websocket");
    ASSERT_TRUE(startOverOneServedNote());
    auto& notify = service->state<local::NotifySocketState>();
    // The channel's name is learnt from the program's own subscription, which must therefore exist
    // before the publication is sent.
    ASSERT_TRUE(test::waitUntil([&] { return !notify.subscribes.isEmpty(); }, 15000));
    assistant::AiAssistantLogic& home = parts().assistants->open(std::nullopt);
    assistant::AiAssistantLogic& a = parts().assistants->open(detailOf("n1"));
    // Both dialogues get a finished answer, so home has a row that could wrongly take the
    // recommendation.
    for (assistant::AiAssistantLogic* x : {&home, &a}) {
        ASSERT_TRUE(test::waitUntil([&] { return x->listPageState() != assistant::ChatPageEnum::loading; }));
        x->bottomBarLogic()->setText(QStringLiteral("问题"));
        x->bottomBarLogic()->sendOrStopClick();
        ASSERT_TRUE(answered(*x));
    }
    const assistant::DialogueChat target = a.dialogueModel().list->last();
    const QJsonObject recommends{{"dialogue_id", *target.dialogueId},
                                 {"unique_id", *target.uniqueId},
                                 {"recommend_questions", QJsonArray{QStringLiteral("接下来呢？")}}};
    const QJsonObject message{{"version", "1"},
                              {"message_id", "m-qa"},
                              {"timestamp", 1700000000},
                              {"type", "notify"},
                              {"event_type", "ws_publish_event_type_for_ai_assistant_recommend_qa"},
                              {"subtype", "ws_publish_subtype_for_ai_assistant"},
                              {"data", QJsonObject{{"recommends", recommends}}}};
    notify.publish(notify.subscribes.first().channel, QJsonDocument(message).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(test::waitUntil([&] { return a.dialogueModel().list->last().recommendQuestions.has_value(); },
                                15000));
    EXPECT_EQ(a.dialogueModel().list->last().recommendQuestions, QStringList{QStringLiteral("接下来呢？")});
    // Checked only after the other row has changed: before that, an empty value would merely mean
    // that nothing had arrived yet.
    EXPECT_FALSE(home.dialogueModel().list->last().recommendQuestions.has_value());
}
