// A question's road through the controllers and the window's real client and socket against the
// local service: creating the dialogue, its context, the answer stream, stopping and the guards.
#include <QJsonArray>
#include <QJsonDocument>

#include "assistant/assistant_fixture.h"

using namespace vorlen;
using namespace vorlen::assistant;
using namespace vorlen::assistant::test;
using vorlen::test::waitUntil;

namespace {

// A body that is not a JSON object yields an empty object, so the comparisons on its fields fail
// instead of the test crashing.
QJsonObject bodyOf(const local::Request& r) {
    return QJsonDocument::fromJson(r.body).object();
}

}  // namespace

// Follows one question with two kinds of attachment from the bar to the finished answer, checks
// what the service received at each step, then asks again to show that the dialogue is reused.
TEST_F(AssistantTest, TheFirstQuestionCreatesTheDialogueRegistersItsContextAndStreamsTheAnswer) {
    Assistant& a = open();
    EXPECT_EQ(a.logic->listPageState(), ChatPageEnum::defaultHint);
    ContentBean picked = note("note-7");
    // The two attachments take different roads: the note's id goes to select-notes and the file to
    // upload-files.
    a.bar->addAttachment(ContentAnalysi::fromNote(picked));
    a.bar->addAttachment(readyFile("f1", "report.pdf"));
    QString question;
    // The repeated text has 12 characters, so 167 rounds give 2004 and the cut below leaves
    // exactly 2000. Its "+", "&" and "#" are characters that form or URL encoding would change if
    // handled wrongly.
    while (question.size() < 2000) {
        question += QStringLiteral("1+1=2 & #标签 ");
    }
    question.truncate(2000);
    // Noted after open(), so the requests made while the assistant was loading are not counted.
    const qsizetype from = qsizetype(service->requests().size());
    ASSERT_TRUE(ask(a, question));

    // The whole sequence is compared, so an extra, missing or reordered request fails. The
    // dialogue has to exist before its scope, files and notes are registered, and the chat stream
    // comes last.
    EXPECT_EQ(
        pathsAfter(from).join(" "),
        (QStringList{"/ai-assistant/create-dialogue", "/ai-assistant/select-scope",
                     "/ai-assistant/upload-files", "/ai-assistant/select-notes", "/ai-assistant/sse-chat"})
            .join(" "));
    const QJsonObject created = bodyOf(service->requestsTo("/v1/ai-assistant/create-dialogue").front());
    // The title is only the first 200 of the question's 2000 characters.
    EXPECT_EQ(created.value("title").toString(), question.left(200));
    // The id the service was given is the one the controller holds, so later requests and pushes
    // can be matched to this dialogue.
    EXPECT_EQ(created.value("unique_id").toString(), dialogueOf(a));
    const QJsonObject files = bodyOf(service->requestsTo("/v1/ai-assistant/upload-files").front());
    EXPECT_EQ(files.value("upload_type").toInt(), 1);
    EXPECT_EQ(files.value("files").toArray().first().toObject().value("file_md5").toString().size(), 32);
    EXPECT_EQ(bodyOf(service->requestsTo("/v1/ai-assistant/select-notes").front())
                  .value("selected_notes")
                  .toArray(),
              QJsonArray{"note-7"});
    ASSERT_EQ(served().params.size(), 1);
    EXPECT_EQ(served().params.first().value("message").toString(), question);  // "+", "&", "#" intact
    // The picked note travels twice: registered through select-notes and named again in the chat
    // request itself.
    EXPECT_EQ(served().params.first().value("block_ids").toArray(), QJsonArray{"note-7"});

    EXPECT_EQ(lastState(a), ChatStateEnum::normal);
    // This is the service's stock answer, given when no script is set for the dialogue.
    EXPECT_EQ(lastMessage(a), QStringLiteral("你好，世界"));
    EXPECT_FALSE(a.bar->isAnswering());
    // A sent question takes its attachments and text out of the bar, so the next question starts
    // empty.
    EXPECT_TRUE(a.bar->selectedList().isEmpty());
    EXPECT_TRUE(a.bar->text().isEmpty());
    EXPECT_TRUE(actions.contains("0016"));

    ASSERT_TRUE(ask(a, QStringLiteral("第二个问题")));
    // Still the one creation from the first question. Each question adds its own row and an answer
    // row, so two rounds make four.
    EXPECT_EQ(service->requestsTo("/v1/ai-assistant/create-dialogue").size(), 1u);
    EXPECT_EQ(served().params.size(), 2);
    EXPECT_EQ(a.logic->dialogueModel().chatCount(), 4);
}

TEST_F(AssistantTest, TheDetailSceneAsksWithItsNoteAndReopensTheNotesNewestDialogue) {
    // The note comes with the scene and is never attached in the bar, yet its id must reach the
    // request as a block id.
    Assistant& first = open(AiAssistantTypeModel::summary(note("host-1"), ChatPageFromEnum::detail));
    EXPECT_EQ(first.logic->dialogueModel().chatCount(), 0);
    ASSERT_TRUE(ask(first, QStringLiteral("这条笔记讲了什么")));
    EXPECT_EQ(served().params.last().value("block_ids").toArray(), QJsonArray{"host-1"});
    EXPECT_EQ(served().params.last().value("scene_type").toInt(), 1);
    const QString dialogue = dialogueOf(first);
    // Closed first, so the second open() has to find the conversation through the service and not
    // through a live assistant.
    close(first);

    Assistant& again = open(AiAssistantTypeModel::summary(note("host-1"), ChatPageFromEnum::detail));
    EXPECT_EQ(dialogueOf(again), dialogue);
    // The question and its answer, loaded back as two rows.
    EXPECT_EQ(again.logic->dialogueModel().chatCount(), 2);
    EXPECT_EQ(again.logic->dialogueModel().title, QStringLiteral("这条笔记讲了什么"));
    // The server's newest dialogue belongs to another note: an empty one.
    answer(
        "/v1/dialogue/list",
        R"({"code":200,"message":"success","data":{"total":1,"list":[{"unique_id":"x","block_unique_id":"other"}]}})");
    // The list offers dialogue "x", but its block_unique_id is "other" and not "host-2", so it
    // must not be adopted and the scene starts with the default hint.
    Assistant& other = open(AiAssistantTypeModel::summary(note("host-2"), ChatPageFromEnum::detail));
    EXPECT_EQ(other.logic->dialogueModel().chatCount(), 0);
    EXPECT_NE(dialogueOf(other), "x");
    EXPECT_EQ(other.logic->listPageState(), ChatPageEnum::defaultHint);
}

namespace {

// One scripted stream and the row and toast expected when it ends.
struct StreamCase {
    const char* name;
    // The chunks of the dialogue's stream, given its id and the answer's id.
    std::function<QList<QByteArray>(const QString& d, const QString& u)> chunks;
    // Keeps the stream open after its last chunk, so that only the silence bound can end it.
    bool holdOpen;
    ChatStateEnum state;
    QString message;
    // Empty when no toast is expected.
    QString toast;
};

}  // namespace

// Runs each scripted stream in a fresh assistant and checks the row's state and text, the toast
// and the answering flag, then asks once more to show that the ending left nothing blocked.
TEST_F(AssistantTest, StreamedPiecesFoldIntoTheAnswerRowAndEveryEndLowersTheAnsweringFlag) {
    using S = local::AssistantState;
    const StreamCase cases[] = {
        {"text, reasoning and the closing record",
         [](auto d, auto u) {
             // The pieces alone would add up to 一二. The closing record carries a different text,
             // so the expected message shows that the closing text replaces the gathered one.
             return QList<QByteArray>{S::piece(d, u, "一", "想"), S::piece(d, u, "二", "法"),
                                      S::closing(d, u, QStringLiteral("服务器的全文"))};
         },
         false,
         ChatStateEnum::normal,
         QStringLiteral("服务器的全文"),
         {}},
        {"the code as text counts",
         [](auto d, auto u) {
             QByteArray e = S::piece(d, u, "文字");
             // Turns the number 200 into the string "200", which must still be read as success.
             e.replace("\"code\":200", "\"code\":\"200\"");
             return QList<QByteArray>{e, S::closing(d, u, "文字")};
         },
         false,
         ChatStateEnum::normal,
         QStringLiteral("文字"),
         {}},
        {"an error code with its message",
         [](auto d, auto u) {
             // Text has already arrived when the error comes; the row must end up with the error's
             // message and not with the half answer.
             return QList<QByteArray>{S::piece(d, u, "半"), S::error(500, "模型繁忙")};
         },
         false, ChatStateEnum::error, QStringLiteral("模型繁忙"), QStringLiteral("模型繁忙")},
        {"an error code without a message", [](auto, auto) { return QList<QByteArray>{S::error(40001, "")}; },
         false, ChatStateEnum::error, QStringLiteral("消息异常"), QStringLiteral("消息异常")},
        {"another dialogue's piece and then an end without is_stop",
         [](auto d, auto u) {
             // The foreign piece must leave no trace in the row. No closing record follows, so the
             // plain end of the stream has to complete the answer with the text gathered so far.
             return QList<QByteArray>{S::piece("other", u, "别的"), S::piece(d, u, "自己的")};
         },
         false,
         ChatStateEnum::normal,
         QStringLiteral("自己的"),
         {}},
        {"a character split between two chunks",
         [](auto d, auto u) {
             const QByteArray e = S::piece(d, u, QStringLiteral("汉字"));
             // The character 汉 takes three bytes in UTF-8, and the cut falls after the first.
             // Decoding each chunk by itself would garble it, so the bytes have to be joined
             // before they are decoded.
             const qsizetype cut = e.indexOf(QStringLiteral("汉").toUtf8()) + 1;
             return QList<QByteArray>{e.left(cut), e.mid(cut), S::closing(d, u, QStringLiteral("汉字"))};
         },
         false,
         ChatStateEnum::normal,
         QStringLiteral("汉字"),
         {}},
        {"a stall after some text",
         [](auto d, auto u) { return QList<QByteArray>{S::piece(d, u, "停在这")}; },
         true,
         ChatStateEnum::normal,
         QStringLiteral("停在这"),
         {}},
        // Silent before its first event: the stream never opened.
        {"a stall before anything", [](auto, auto) { return QList<QByteArray>{}; }, true,
         ChatStateEnum::error, QStringLiteral("消息异常"), QStringLiteral("消息异常")},
    };
    for (const StreamCase& c : cases) {
        // A short silence bound only where the stream stalls: on a loaded machine a bound of a few
        // hundred milliseconds can fall between two pieces of an answer that goes on.
        silenceMs = c.holdOpen ? 2000 : 30000;
        // Opened after silenceMs is set, because deps() copies the value into the controllers.
        Assistant& a = open();
        // The dialogue has its id before the first question, which is what lets a script be stored
        // under it in advance.
        const QString d = dialogueOf(a);
        served().scripts.insert(d, local::AssistantStreamScript{c.chunks(d, "ans-1"), 5, c.holdOpen, 200});
        // Cleared after open(), so only toasts from this question are compared.
        toasts.clear();
        ASSERT_TRUE(ask(a, QStringLiteral("问题"))) << c.name;
        EXPECT_EQ(lastState(a), c.state) << c.name;
        EXPECT_EQ(lastMessage(a), c.message) << c.name;
        EXPECT_FALSE(a.bar->isAnswering()) << c.name;
        // No toast at all reads as an empty string, which matches the cases that expect none.
        EXPECT_EQ(toasts.isEmpty() ? QString() : toasts.last(), c.toast) << c.name;
        // Sending works again after every end.
        served().scripts.remove(d);
        ASSERT_TRUE(ask(a, QStringLiteral("再问"))) << c.name;
        EXPECT_EQ(lastMessage(a), QStringLiteral("你好，世界")) << c.name;
        close(a);
    }
}

// A question asked as soon as the answer before it is whole, while that answer's stream has not
// yet ended: the old stream's end belongs to the old answer, and the new question still gets its own.
TEST_F(AssistantTest, TheNextQuestionIsNotEndedByTheEarlierAnswersLateStreamEnd) {
    using S = local::AssistantState;
    // Sets the moment at which the first stream ends: about 2000 ms after its last data, well
    // inside the 4000 ms delay used below.
    silenceMs = 2000;
    Assistant& a = open();
    const QString d = dialogueOf(a);
    // Whole with its closing record, the first answer's stream stays open until the silence bound.
    served().scripts.insert(d, local::AssistantStreamScript{
                                   {S::piece(d, "ans-1", "一"), S::closing(d, "ans-1", "一")}, 5, true, 200});
    // Returns once the closing record has completed the answer, although the stream under it is
    // still open.
    ASSERT_TRUE(ask(a, QStringLiteral("问题")));
    ASSERT_EQ(lastMessage(a), QStringLiteral("一"));
    served().scripts.remove(d);
    // The next question's scope is answered only once the first stream has gone silent and ended.
    local::Behaviour slow;
    // Twice the silence bound, so the old stream ends at roughly 2000 ms while the new question is
    // still waiting for its scope. An end credited to the wrong question would finish the new row
    // before its stream was opened.
    slow.delayMs = 4000;
    // Only the next scope request is held back; later ones are answered normally.
    slow.times = 1;
    service->setBehaviour("/v1/ai-assistant/select-scope", slow);
    const qsizetype streams = served().params.size();
    ASSERT_TRUE(ask(a, QStringLiteral("再问")));
    // Exactly one more chat request: the late end neither cancelled the new question nor made it
    // ask twice.
    EXPECT_EQ(served().params.size(), streams + 1) << "the next question opened its own stream";
    EXPECT_EQ(lastState(a), ChatStateEnum::normal);
    EXPECT_EQ(lastMessage(a), QStringLiteral("你好，世界"));
    // The old stream's silent end must not surface as an error to the user either.
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(',').toStdString();
}

TEST_F(AssistantTest, RelatesThatArriveEmptyKeepTheSourcesGatheredBefore) {
    using S = local::AssistantState;
    Assistant& a = open();
    const QString d = dialogueOf(a);
    const QJsonArray sources{QJsonObject{{"id", 1}, {"url", "https://example.org/a"}, {"title", "A"}}};
    // The first piece brings one source and the second an empty list. The stream is then held
    // open, so no closing record can affect the row before it is checked.
    served().scripts.insert(
        d, {{S::piece(d, "u", "一", "", sources), S::piece(d, "u", "二", "", {})}, 5, true, 200});
    // Sent by hand rather than through ask(), which waits for the answer to end; this stream stays
    // open for the default 30000 ms, beyond that wait.
    a.bar->setText("问题");
    a.bar->sendOrStopClick();
    // The joined text proves that the second piece, with its empty list, has been applied before
    // the sources are looked at.
    ASSERT_TRUE(waitUntil([&] { return lastMessage(a) == QStringLiteral("一二"); }));
    // Fatal on purpose: the next line dereferences the optional.
    ASSERT_TRUE(a.logic->dialogueModel().list->last().relates);
    EXPECT_EQ(a.logic->dialogueModel().list->last().relates->size(), 1);
}

// Stops an answer once before any text and once after 37 characters, and checks the frame sent
// over the socket as well as the row left behind.
TEST_F(AssistantTest, StoppingSendsTheDialogueAndTheIndexAndKeepsWhatArrived) {
    using S = local::AssistantState;
    // The count is in characters: 37 of these take 111 bytes in UTF-8, so an index counted in
    // bytes would not match.
    const QString text37 = QString(37, QChar(u'字'));
    const struct {
        bool withText;
        // The stop_index expected in the frame: 10 when nothing has arrived, otherwise the length
        // of the text received.
        qint64 index;
        ChatStateEnum state;
        // Without text the row ends as an error with a notice; with text it stays normal and keeps
        // what it had.
        QString message;
    } cases[] = {{false, 10, ChatStateEnum::error, QStringLiteral("已停止生成~")},
                 {true, 37, ChatStateEnum::normal, text37}};
    for (const auto& c : cases) {
        Assistant& a = open();
        const QString d = dialogueOf(a);
        served().scripts.insert(
            d,
            {c.withText ? QList<QByteArray>{S::piece(d, "u", text37)} : QList<QByteArray>{}, 5, true, 200});
        a.bar->setText("问题");
        a.bar->sendOrStopClick();
        // The recorded requests pile up over the cases, so the last one must also name this
        // dialogue. Stopping before it arrives would test a question that never reached its
        // stream.
        ASSERT_TRUE(waitUntil(
            [&] { return served().params.size() > 0 && served().params.last().value("dialogue_id") == d; }));
        if (c.withText) {
            ASSERT_TRUE(waitUntil([&] { return lastMessage(a) == text37; }));
        }
        // Frames from the earlier case are still recorded, so a new one is recognised by the count
        // growing.
        const qsizetype before = peer().framesOf("stop_chat").size();
        a.bar->sendOrStopClick();  // the button shows stop while answering
        ASSERT_TRUE(waitUntil([&] { return peer().framesOf("stop_chat").size() > before; }));
        // The frame carries its request as JSON text inside a field, hence the second parse.
        const QJsonObject stop =
            QJsonDocument::fromJson(peer().framesOf("stop_chat").last().value("request").toString().toUtf8())
                .object();
        EXPECT_EQ(stop.value("unique_id").toString(), d);
        EXPECT_EQ(stop.value("stop_index").toInteger(), c.index);
        EXPECT_EQ(lastState(a), c.state);
        EXPECT_EQ(lastMessage(a), c.message);
        EXPECT_FALSE(a.bar->isAnswering());
        // A piece after the stop changes nothing.
        peer().push("sync_stream_chat", QString::fromUtf8(QJsonDocument(QJsonObject{{"dialogue_id", d},
                                                                                    {"unique_id", "u"},
                                                                                    {"message", "晚到"},
                                                                                    {"is_stop", false}})
                                                              .toJson(QJsonDocument::Compact)));
        // Taken before close(), so the frame awaited next is the one closing sends and not the
        // earlier stop.
        const qsizetype count = peer().framesOf("stop_chat").size();
        close(a);  // closing sends a stop too
        ASSERT_TRUE(waitUntil([&] { return peer().framesOf("stop_chat").size() > count; }));
        EXPECT_EQ(lastMessage(a), c.message);
    }
}

TEST_F(AssistantTest, SendGuardsRunInOrderEachWithItsToastAndNoRow) {
    using S = local::AssistantState;
    // One assistant serves all cases, since a refused send must leave the dialogue without rows.
    Assistant& a = open();
    ContentAnalysi uploading = ContentAnalysi::uploadingResource("up", "a.pdf", "/x/a.pdf", 5);
    // Made from the uploading attachment but given its own id, so the two count as different
    // files.
    ContentAnalysi failed = uploading.copyWith(upload_type::kFailed);
    failed.fileId = "bad";
    const struct {
        // The first case holds a failed and an unfinished file together and expects the toast
        // about the failed one, which shows that this guard runs before the one for unfinished
        // uploads.
        ContentAnalysiList attachments;
        QString text;
        bool online;
        QString toast;
    } cases[] = {
        {{uploading, failed}, "问题", true, QStringLiteral("请重试或删除上传失败的文件")},
        {{uploading}, "问题", true, QStringLiteral("待文件上传完成")},
        {{}, "   ", true, QStringLiteral("请先输入有效内容!")},
        {{}, "问题", false, QStringLiteral("您可能未接入网络，AI 无法生成回答，请检查网络连接情况")},
    };
    for (const auto& c : cases) {
        toasts.clear();
        online = c.online;
        (void)a.logic->sendMsg(c.text, c.attachments);
        // Compared as a whole list right after the call, without waiting: exactly one toast,
        // raised before sendMsg returns.
        EXPECT_EQ(toasts, QStringList{c.toast}) << c.toast.toStdString();
        EXPECT_EQ(a.logic->dialogueModel().chatCount(), 0);
    }
    online = true;
    const QString d = dialogueOf(a);
    // No chunks and a stream held open keep the first question unanswered, so the second meets a
    // running answer.
    served().scripts.insert(d, {{}, 5, true, 200});
    (void)a.logic->sendMsg("第一个");
    toasts.clear();
    (void)a.logic->sendMsg("第二个");
    EXPECT_EQ(toasts, QStringList{QStringLiteral("AI 问答中，请先停止问答！")});
    // Both rows belong to the first question; the refused one added none.
    EXPECT_EQ(a.logic->dialogueModel().chatCount(), 2);
    Q_UNUSED(S::error);
}

TEST_F(AssistantTest, RefusedRequestsEndTheRowWithTheirMessage) {
    const struct {
        const char* path;
        QString message;
    } cases[] = {{"/v1/ai-assistant/create-dialogue", QStringLiteral("创建会话失败")},
                 {"/v1/ai-assistant/upload-files", QStringLiteral("附件上传失败")}};
    for (const auto& c : cases) {
        Assistant& a = open();
        // Without a file the upload request would not be made and the second case would have
        // nothing to refuse.
        a.bar->addAttachment(readyFile("f1", "a.txt"));
        // The reply carries no message, so the expected texts are the controller's own, one for
        // each step that can be refused.
        answer(c.path, R"({"code":500,"data":null})");
        toasts.clear();
        ASSERT_TRUE(ask(a, "问题"));
        EXPECT_EQ(lastState(a), ChatStateEnum::error) << c.path;
        EXPECT_EQ(lastMessage(a), c.message) << c.path;
        // The same text goes to the row and to a single toast.
        EXPECT_EQ(toasts, QStringList{c.message}) << c.path;
        close(a);
    }
}

TEST_F(AssistantTest, RegenerateSendsTheEarlierQuestionsAttachmentsAndLeavesTheBarAlone) {
    Assistant& a = open();
    a.bar->addAttachment(readyFile("first", "a.txt"));
    ASSERT_TRUE(ask(a, "问题"));
    // Added after the first question was sent and never sent itself, so it would show up in the
    // request if regenerating read the bar.
    a.bar->addAttachment(readyFile("second", "b.txt"));
    // Row 0 is the question and row 1 its answer; regenerating starts from the answer's row and
    // its index.
    a.answers->clickFun(AiSystemFunEnum::reset, a.logic->dialogueModel().list->at(1), 1);
    // Waiting for the request first matters: the dialogue may not be awaiting an answer yet right
    // after the click, and the next wait alone could then pass at once.
    ASSERT_TRUE(waitUntil([&] { return served().params.size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !a.logic->dialogueModel().isAwaitAnswer(); }));
    const QJsonObject p = served().params.last();
    EXPECT_EQ(p.value("regenerate").toInt(), 1);
    EXPECT_EQ(p.value("message").toString(), "问题");
    // Exact equality, so the unsent file must be absent and each entry holds nothing but its id.
    const QJsonArray firstOnly{QJsonObject{{"file_id", "first"}}};
    EXPECT_EQ(p.value("files").toArray(), firstOnly);
    ASSERT_EQ(a.bar->selectedList().size(), 1);
    EXPECT_EQ(a.bar->selectedList().first().fileId, "second");
}
