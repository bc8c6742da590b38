// The input bar's keys, toggles and stored settings, the new-dialogue guards and the reasoning
// fold, through the controllers against the local service.
#include "assistant/assistant_fixture.h"
#include "foundation/sp_storage.h"

using namespace vorlen;
using namespace vorlen::assistant;
using namespace vorlen::assistant::test;
using vorlen::test::waitUntil;

// Covers when a key press becomes a question. An unhandled key returns false and sends nothing; a
// plain Return is handled even when the question is then refused with a toast.
TEST_F(AssistantTest, EnterSendsOnlyWithoutShiftKeypadOrCompositionAndEmptyOrAnsweringRefuse) {
    Assistant& a = open();
    // Each row breaks one condition of a plain Return: Shift held, the keypad's Enter, an input
    // method still composing, or another key altogether.
    const struct {
        Qt::KeyboardModifiers modifiers;
        int key;
        bool composing;
        bool handled;
    } keys[] = {{Qt::ShiftModifier, Qt::Key_Return, false, false},
                {Qt::KeypadModifier, Qt::Key_Enter, false, false},
                {Qt::NoModifier, Qt::Key_Return, true, false},
                {Qt::NoModifier, Qt::Key_A, false, false}};
    a.bar->setText("问题");
    for (const auto& k : keys) {
        EXPECT_EQ(a.bar->handleKeyDown(k.key, k.modifiers, k.composing), k.handled);
    }
    EXPECT_EQ(a.logic->dialogueModel().chatCount(), 0);
    a.bar->setText(QString());
    EXPECT_TRUE(a.bar->handleKeyDown(Qt::Key_Return, Qt::NoModifier, false));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("请先输入问题！")});

    // The script is registered under the dialogue's id before the question is sent, so that the
    // service has it when the request comes. The dialogue must still be answering when the second
    // question is tried.
    served().scripts.insert(dialogueOf(a), {{}, 5, true, 200});
    a.bar->setText("问题");
    EXPECT_TRUE(a.bar->handleKeyDown(Qt::Key_Return, Qt::NoModifier, false));
    ASSERT_TRUE(a.bar->isAnswering());
    EXPECT_TRUE(a.bar->text().isEmpty());  // the question is shown, the field emptied
    toasts.clear();
    a.bar->setText("又一个");
    a.bar->onSubmitted();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("问答中，请先停止问答！")});
    // Both rows come from the one accepted question; the refused one added none.
    EXPECT_EQ(a.logic->dialogueModel().chatCount(), 2);
}

TEST_F(AssistantTest, ScopeTogglesGiveTheSearchScopeAndEveryToggleIsStoredForTheNextStart) {
    Assistant& a = open();
    EXPECT_FALSE(a.bar->isDeepThinking());
    EXPECT_TRUE(a.bar->isScopeWholeNote());
    EXPECT_FALSE(a.bar->isScopeWholeNetwork());
    // The two toggles add up: the note counts 1 and the web 2, so both give 3 and neither gives 0.
    const struct {
        bool note;
        bool web;
        int scope;
    } cases[] = {{true, false, 1}, {false, true, 2}, {true, true, 3}, {false, false, 0}};
    for (const auto& c : cases) {
        a.bar->setScopeWholeNote(c.note);
        a.bar->setScopeWholeNetwork(c.web);
        EXPECT_EQ(a.bar->searchScope(), c.scope);
    }
    // The last case left both toggles off, so switching on the web alone makes the scope 2. That
    // value is expected in the question's parameters and in the last stored selection.
    a.bar->setScopeWholeNetwork(true);
    a.bar->clickDeepThinking();
    EXPECT_TRUE(actions.contains("0006"));
    ASSERT_TRUE(ask(a, "问题"));
    EXPECT_EQ(served().params.last().value("reasoning").toInt(), 1);
    EXPECT_EQ(served().params.last().value("search_scope").toInt(), 2);
    const QJsonObject scope =
        QJsonDocument::fromJson(service->requestsTo("/v1/ai-assistant/select-scope").back().body).object();
    EXPECT_EQ(scope.value("search_scope").toInt(), 2);

    Assistant& next = open();  // a later start reads what was stored
    EXPECT_TRUE(next.bar->isDeepThinking());
    EXPECT_FALSE(next.bar->isScopeWholeNote());
    EXPECT_TRUE(next.bar->isScopeWholeNetwork());
    // The fallback passed here is false, so true can only come from the stored setting.
    EXPECT_EQ(sp_storage::get(SPStorage::aIDeepThinking, false).toBool(), true);
}

// A dialogue without any question counts as the newest already and is kept. Once one has been
// answered, the same click gives a new dialogue id and returns the page to its default hint.
TEST_F(AssistantTest, ANewDialogueIsRefusedWhileEmptyAndReplacesAnAnsweredOne) {
    Assistant& a = open();
    a.logic->clickNewAIChat();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("当前已是最新对话")});
    ASSERT_TRUE(ask(a, "问题"));
    const QString before = dialogueOf(a);
    toasts.clear();
    a.logic->clickNewAIChat();
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_NE(dialogueOf(a), before);
    EXPECT_EQ(a.logic->listPageState(), ChatPageEnum::defaultHint);
    EXPECT_TRUE(actions.contains("0003"));
}

// The click changes the row it is given, so the flag can be read from the same object afterwards.
// It also reports the row's id through rowChanged, which the test collects.
TEST_F(AssistantTest, TheReasoningStaysOpenWhileStreamingAndThenTapsFoldAndUnfold) {
    Assistant& a = open();
    DialogueChat row;
    row.uniqueId = "r1";
    row.isStopChatStream = false;
    QStringList rebuilt;
    QObject::connect(a.answers.get(), &AiAssistantAnswerLogic::rowChanged,
                     [&](const QString& id) { rebuilt << id; });
    a.answers->clickReasoningExpand(row);
    EXPECT_EQ(row.isUnfoldContent, false);  // open while streaming: no visible change
    // Once the stream has ended, a click flips the flag: first from false to true, then back.
    row.isStopChatStream = true;
    a.answers->clickReasoningExpand(row);
    EXPECT_EQ(row.isUnfoldContent, true);
    a.answers->clickReasoningExpand(row);
    EXPECT_EQ(row.isUnfoldContent, false);
    DialogueChat waiting = DialogueChat::wait(QString("d"));
    a.answers->clickReasoningExpand(waiting);
    // Three clicks on r1 and one on the waiting row, which carries a fixed id of its own. The
    // click made while streaming is reported too, although it changed nothing visible.
    EXPECT_EQ(rebuilt, (QStringList{"r1", "r1", "r1", "ai_assistant_wait_answer_tag"}));
}
