// Several live assistants, their pushes and hints, the answer actions and the configuration,
// against the local service over the window's client and socket.
#include <QJsonArray>
#include <QJsonDocument>

#include "assistant/assistant_fixture.h"
#include "foundation/app_storage_util.h"

using namespace vorlen;
using namespace vorlen::assistant;
using namespace vorlen::assistant::test;
using vorlen::test::waitUntil;

namespace {

QString compactText(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The answer's id is derived from the dialogue's, so successive pieces for one dialogue name the
// same answer and add to one row. With is_stop false the answer keeps running.
QString pieceFor(const QString& dialogue, const QString& text) {
    return compactText(
        {{"dialogue_id", dialogue}, {"unique_id", "u-" + dialogue}, {"message", text}, {"is_stop", false}});
}

}  // namespace

// Runs three assistants on one socket and checks that pushes and hints are sorted by dialogue,
// also after one of them has left the fan-out.
TEST_F(AssistantTest, EveryLiveAssistantGetsOnlyItsOwnPushesAndClosingOneLeavesTheOthersReceiving) {
    Assistant& home = open();
    Assistant& a = open(AiAssistantTypeModel::summary(note("n-a"), ChatPageFromEnum::detail));
    Assistant& b = open(AiAssistantTypeModel::summary(note("n-b"), ChatPageFromEnum::detail));
    Assistant* all[] = {&home, &a, &b};
    for (Assistant* x : all) {
        served().scripts.insert(dialogueOf(*x), {{}, 5, true, 200});  // answers come by push only
        x->bar->setText("问题");
        x->bar->sendOrStopClick();
    }
    // Every question must have reached the service before anything is pushed, so each dialogue has
    // a running answer to receive its piece.
    ASSERT_TRUE(waitUntil([&] { return served().params.size() == 3; }));
    // Routing goes by dialogue id, so the checks below mean something only if the three ids
    // differ.
    EXPECT_EQ(QSet<QString>({dialogueOf(home), dialogueOf(a), dialogueOf(b)}).size(), 3);
    for (Assistant* x : all) {
        // Each text contains its own dialogue's id, so a piece delivered to the wrong assistant
        // would be visible in the row.
        peer().push("sync_stream_chat", pieceFor(dialogueOf(*x), "给" + dialogueOf(*x)));
    }
    for (Assistant* x : all) {
        ASSERT_TRUE(waitUntil([&] { return lastMessage(*x) == "给" + dialogueOf(*x); }));
    }
    close(a);
    peer().push("sync_stream_chat", pieceFor(dialogueOf(home), "再来"));
    peer().push("sync_stream_chat", pieceFor(dialogueOf(b), "再来"));
    // Only the ending is compared, because the new piece is added to the text already there.
    ASSERT_TRUE(
        waitUntil([&] { return lastMessage(home).endsWith("再来") && lastMessage(b).endsWith("再来"); }));
    // The closed assistant's row can still be read, since close() does not destroy it, and must
    // hold its old text.
    EXPECT_EQ(lastMessage(a), "给" + dialogueOf(a));

    // A recommend-qa publication applies only to its dialogue's row.
    const QJsonObject recommends{{"dialogue_id", dialogueOf(b)},
                                 {"unique_id", "u-" + dialogueOf(b)},
                                 {"recommend_questions", QJsonArray{"下一步呢？"}}};
    // Handed straight to the fan-out without passing the socket, so the result is checked at once
    // with no wait.
    fanOut->hint({{"recommends", recommends}}, "ws_publish_event_type_for_ai_assistant_recommend_qa");
    EXPECT_EQ(b.logic->dialogueModel().list->last().recommendQuestions, QStringList{"下一步呢？"});
    EXPECT_FALSE(home.logic->dialogueModel().list->last().recommendQuestions.has_value());
}

TEST_F(AssistantTest, ADislikeIsSentOnceAndARefusedOneIsTakenBack) {
    Assistant& x = open();
    ASSERT_TRUE(ask(x, "问题"));
    // A copy of the finished row. The later clicks all use it, so repeats have to be recognised by
    // the answer's id and not by a change in the row.
    const DialogueChat answerRow = x.logic->dialogueModel().list->last();
    const QString id = *answerRow.uniqueId;
    (void)x.answers->clickDislike(answerRow);
    (void)x.answers->clickDislike(answerRow);  // while the first runs
    // The pending mark is cleared when the request is over, which makes the next click a test of
    // the disliked set rather than of the pending one.
    ASSERT_TRUE(waitUntil([&] { return !x.answers->isDislikePending(id); }));
    (void)x.answers->clickDislike(answerRow);  // already disliked
    EXPECT_EQ(service->requestsTo("/v1/ai-assistant/chat-evaluation").size(), 1u);
    EXPECT_TRUE(x.answers->dislikedChatIds().contains(id));
    const QJsonObject body =
        QJsonDocument::fromJson(service->requestsTo("/v1/ai-assistant/chat-evaluation").front().body)
            .object();
    EXPECT_EQ(body.value("dialogue_unique_id").toString(), dialogueOf(x));
    EXPECT_EQ(body.value("chat_unique_id").toString(), id);
    EXPECT_EQ(body.value("evaluation_type").toInt(), 2);

    ASSERT_TRUE(ask(x, "第二个"));
    const DialogueChat second = x.logic->dialogueModel().list->last();
    // Set only after the second answer is complete; it makes the service refuse the evaluation
    // that follows.
    answer("/v1/ai-assistant/chat-evaluation", R"({"code":500,"message":"busy"})");
    toasts.clear();
    (void)x.answers->clickDislike(second);
    ASSERT_TRUE(waitUntil([&] { return !x.answers->isDislikePending(*second.uniqueId); }));
    // A refused dislike must not stay in the set. The toast is a fixed text and not the "busy"
    // from the reply.
    EXPECT_FALSE(x.answers->dislikedChatIds().contains(*second.uniqueId));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("点踩失败，请稍后重试")});
}

TEST_F(AssistantTest, ASourceOpensOnlyAWebAddressInRangeOrALocalNote) {
    QList<QUrl> opened;
    QStringList previewed;
    AnswerDeps deps;
    deps.openUrl = [&](const QUrl& u) { opened.append(u); };
    // Stands in for local storage that knows a single note, so "gone" names a note that cannot be
    // found.
    deps.findNote = [](const QString& id) -> std::optional<ContentBean> {
        return id == "kept" ? std::optional<ContentBean>(note("kept")) : std::nullopt;
    };
    deps.openNotePreview = [&](const ContentBean& n) { previewed.append(*n.unique_id); };
    Assistant& x = open(std::nullopt, deps);
    DialogueChat row;
    Relate web;
    web.url = "https://example.org/page";
    Relate file;
    file.url = "file:///etc/passwd";
    Relate kept;
    kept.block = note("kept");
    Relate gone;
    gone.block = note("gone");
    row.relates = QList<Relate>{web, file, kept, gone};
    // Sources are numbered from 1: 1 is the web page, 2 the file address, 3 the kept note and 4
    // the missing one. 0 and 5 lie just outside the list, and none of these four clicks may open
    // anything.
    for (const int n : {0, 5, 2, 4}) {
        x.answers->clickSourceConsult(row, n);
    }
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(previewed.isEmpty());
    x.answers->clickSourceConsult(row, 1);
    x.answers->clickSourceConsult(row, 3);
    // Whole lists are compared, so each valid click opened its one target and nothing more.
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org/page")});
    EXPECT_EQ(previewed, QStringList{"kept"});
}

TEST_F(AssistantTest, StoredQuestionsComeAtOnceTheSameListCausesNoRedrawAndANoteSceneStoresNothing) {
    // The first fetch stores the handler's texts and the notes page's questions.
    Assistant& first = open();
    ASSERT_TRUE(waitUntil([&] {
        return first.logic->aiConfig().aiHintList && first.logic->aiConfig().aiHintList->size() == 2;
    }));
    EXPECT_EQ(first.logic->aiConfig().llmId, 7);
    // Read back from storage rather than from the controller, to show that the fetched questions
    // were really saved.
    const QJsonObject stored = AppStorageUtil::get("ai_helper_config").toObject();
    EXPECT_EQ(stored.value("aiHintList").toArray().size(), 2);

    // With the configuration held, the notes page's questions are handed over at once, and the
    // same list fetched again calls back no more.
    int calls = 0;
    const qsizetype before = qsizetype(service->requestsTo("/v1/prompt/recommend-qa").size());
    bool done = false;
    // The coroutine uses the captures through this closure, so it is a named local that lives
    // until the wait for done has finished.
    auto task = [&]() -> QCoro::Task<> {
        co_await config->upAiConfig(
            std::nullopt, [&](const std::optional<AiModelConfig>&) { ++calls; },
            [&](bool loading) { done = !loading; }, ChatPageFromEnum::home);
    };
    (void)task();
    // Checked before any wait: the held list arrives during the call itself, before the fetch can
    // be answered.
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(calls, 1);
    // The fetch did take place, so the missing second callback comes from the list being the same
    // and not from a skipped request.
    EXPECT_EQ(qsizetype(service->requestsTo("/v1/prompt/recommend-qa").size()), before + 1);

    // A note's scene shows its own questions and never stores them.
    served().presetQuestions.insert("1|n-1", QJsonArray{"这条笔记的重点？"});
    Assistant& detail = open(AiAssistantTypeModel::summary(note("n-1"), ChatPageFromEnum::detail));
    ASSERT_TRUE(waitUntil([&] { return !detail.logic->isPresetQuestionsLoading(); }));
    ASSERT_TRUE(detail.logic->aiConfig().aiHintList);
    EXPECT_EQ(detail.logic->aiConfig().aiHintList->first().title, QStringLiteral("这条笔记的重点？"));
    // Both the storage and the shared config keep the notes page's two questions; only the detail
    // assistant's own configuration shows the note's question.
    EXPECT_EQ(AppStorageUtil::get("ai_helper_config").toObject().value("aiHintList").toArray().size(), 2);
    EXPECT_EQ(config->aiConfig().aiHintList->size(), 2);
}
