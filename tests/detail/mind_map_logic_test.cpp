// The detail controller's mind map against the local service: look-ups that poll while the
// server generates, generations, the 180 s bound, the content threshold and node edits.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "detail/mind_map_service.h"
#include "detail/note_detail_logic.h"
#include "detail_fixture.h"
#include "local_service/routes/mind_map_state.h"
#include "support/service_round_trip.h"

using namespace vorlen;
using namespace vorlen::test;
using detail::MindMapFailureSource;
using detail::MindMapLocalStatus;
using local::MindMapAnswer;

namespace {

// Look-ups and generations both go to this path and differ only in their query flags, so a request
// count on it includes both kinds.
const QString kMap = QStringLiteral("/v1/summary/mind-map");
const QString kEdit = QStringLiteral("/v1/summary/edit-mind-map-node");

// The edit tests rely on the first child having id 2 and the title "甲", and the reload test on the
// second being "乙".
QJsonObject treeJson() {
    return QJsonObject{{"id", 1},
                       {"title", "根"},
                       {"children", QJsonArray{QJsonObject{{"id", 2}, {"title", "甲"}},
                                               QJsonObject{{"id", 3}, {"title", "乙"}}}}};
}

// The default of 200 words is enough to generate. The attachments are dropped so that the note is
// plain text.
ContentBean textNote(qint64 words = 200) {
    ContentBean note = detailNote("n1", 0, std::nullopt, "text");
    note.attachment.reset();
    note.numberOfWords = words;
    return note;
}

/// Runs a task that answers a value and keeps the answer for the test to wait on.
template <class T>
QCoro::Task<> keep(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
    *out = co_await task;
}

}  // namespace

// Scripted answers go in through the service's state, the controller under test asks for them over
// the local service, and the stepped clock decides when polls and time limits fall due.
class MindMapLogicTest : public DetailTest {
protected:
    local::MindMapState& maps() { return service->state<local::MindMapState>(); }
    // Requests are counted from 0 here but from 1 in waitAsked, so request n may be read only
    // after waitAsked(kMap, n + 1).
    [[nodiscard]] QString query(qsizetype n, const char* key) const {
        return service->requestsTo(kMap).at(static_cast<size_t>(n)).queryValue(QLatin1String(key));
    }
};

TEST_F(MindMapLogicTest, LookUpPollsWhileGeneratingThenShowsTheTree) {
    // Each request takes the next answer. The second one has a different code with the same
    // message and must still count as generating.
    maps().scripts["n1"] = {MindMapAnswer::failure(400027, "生成中"),
                            MindMapAnswer::failure(100000, "生成中"),
                            MindMapAnswer::failure(400027, "生成中"), MindMapAnswer::tree(treeJson())};
    detail::NoteDetailLogic& l = open(textNote());
    for (int ask = 1; ask <= 3; ++ask) {
        ASSERT_TRUE(waitAsked(kMap, ask));
        // A timer 5000 ms ahead shows that the answer was read and the next poll is scheduled.
        // Stepping the clock earlier would move it before that timer exists.
        ASSERT_TRUE(waitFor([&] { return clock.nextDueInMs() == 5000; })) << "the answer was read";
        EXPECT_EQ(l.mindMapStatus(), MindMapLocalStatus::generating);
        EXPECT_FALSE(l.mindMapRoot());
        // Choosing the tab meanwhile shares the look-up in flight.
        l.setCurrentTab(l.mindMapTabIndex());
        l.setCurrentTab(0);
        // One millisecond short of the interval nothing may be sent; the last one releases the
        // next ask.
        clock.advance(4999);
        EXPECT_EQ(asked(kMap), ask);
        clock.advance(1);
    }
    ASSERT_TRUE(waitAsked(kMap, 4));
    ASSERT_TRUE(waitFor([&] { return l.mindMapStatus() == MindMapLocalStatus::success; }));
    ASSERT_TRUE(l.mindMapRoot());
    EXPECT_EQ(l.mindMapRoot()->children.size(), 2u);
    // A look-up only asks whether a map exists and must not start a generation.
    EXPECT_EQ(query(0, "check_exist_only"), "1");
    EXPECT_EQ(query(0, "is_regenerate"), "0");
    EXPECT_EQ(query(0, "block_unique_id"), "n1");
    EXPECT_FALSE(l.mindMapDisplayFuture());
    // A held tree is not looked up again.
    l.setCurrentTab(l.mindMapTabIndex());
    clock.advance(10000);
    // Lets any stray request reach the service before the count is checked. The 10000 ms above
    // would have covered two poll intervals.
    ASSERT_TRUE(settleWithService(*service, *client));
    EXPECT_EQ(asked(kMap), 4);
}

TEST_F(MindMapLogicTest, AnswersOfTheLookUpDecideTheStatus) {
    struct Case {
        MindMapAnswer answer;
        MindMapLocalStatus status;
        QString message;
        std::optional<MindMapFailureSource> source;
    };
    // "Does not exist" is a normal state without a message. Another refusal also leaves the map
    // not started but keeps its message and source. Only an answer that arrives and cannot be
    // parsed counts as failed.
    const std::vector<Case> cases = {
        {MindMapAnswer::failure(400026, "不存在"), MindMapLocalStatus::notStarted, "", std::nullopt},
        {MindMapAnswer::failure(500, "服务繁忙"), MindMapLocalStatus::notStarted, "服务繁忙",
         MindMapFailureSource::passiveLookup},
        {MindMapAnswer::tree(QJsonValue(QJsonArray{3})), MindMapLocalStatus::failed, "导图数据解析失败",
         MindMapFailureSource::passiveLookup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The cases share the note id, so the request log and the taken answers have to start
        // afresh for each one.
        service->clearRequests();
        maps().taken.clear();
        maps().scripts["n1"] = {c.answer};
        detail::NoteDetailLogic& l = open(textNote());
        ASSERT_TRUE(waitAsked(kMap, 1));
        // The status alone is not enough to wait for, since a note is already notStarted before
        // its look-up is answered.
        ASSERT_TRUE(
            waitFor([&] { return l.mindMapStatus() == c.status && l.mindMapErrorMessage() == c.message; }));
        EXPECT_EQ(l.mindMapFailureSource(), c.source);
    }
    // The retry of a failed look-up forces one with its own failure message.
    maps().scripts["n1"] = {MindMapAnswer::failure(500, "")};
    service->clearRequests();
    maps().taken.clear();
    detail::NoteDetailLogic& l = open(textNote());
    ASSERT_TRUE(waitFor([&] { return l.mindMapFailureSource() == MindMapFailureSource::passiveLookup; }));
    (void)l.retryMindMap();
    ASSERT_TRUE(waitAsked(kMap, 2));
    // The same refusal that left the passive look-up at notStarted ends a forced one as failed.
    ASSERT_TRUE(waitFor([&] { return l.mindMapStatus() == MindMapLocalStatus::failed; }));
    EXPECT_EQ(l.mindMapErrorMessage(), "加载失败，请重试");
}

TEST_F(MindMapLogicTest, LookUpWithoutAnswerEndsAfter180Seconds) {
    // With no answer at all no poll is ever scheduled, so the time limit is the only thing that
    // can end the look-up.
    service->setBehaviour(kMap, local::Behaviour{.never = true});
    detail::NoteDetailLogic& l = open(textNote());
    ASSERT_TRUE(waitAsked(kMap, 1));
    clock.advance(179999);
    // Only the stepped clock ends the look-up (its answer never comes): what it started has run.
    QCoreApplication::processEvents();
    // An unanswered passive look-up does not show itself as generating.
    EXPECT_EQ(l.mindMapStatus(), MindMapLocalStatus::notStarted);
    clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return l.mindMapStatus() == MindMapLocalStatus::failed; }));
    EXPECT_EQ(l.mindMapErrorMessage(), "查询思维导图超时");
    EXPECT_EQ(l.mindMapFailureSource(), MindMapFailureSource::passiveLookup);
    // Running out of time does not send another request.
    EXPECT_EQ(asked(kMap), 1);
}

TEST_F(MindMapLogicTest, RegenerationSendsTheFlagOnlyOnItsFirstAsk) {
    // The first answer serves the look-up on opening, the other two the regeneration.
    maps().scripts["n1"] = {MindMapAnswer::tree(treeJson()), MindMapAnswer::failure(400027, "生成中"),
                            MindMapAnswer::tree(treeJson())};
    detail::NoteDetailLogic& l = open(textNote());
    ASSERT_TRUE(waitFor([&] { return l.mindMapRoot() != nullptr; }));
    (void)l.regenerateMindMap();
    // These checks follow the call without a wait: the status changes and the old tree is dropped
    // before any answer arrives.
    EXPECT_TRUE(l.isMindMapGenerating());
    EXPECT_EQ(l.mindMapStatus(), MindMapLocalStatus::generating);
    EXPECT_FALSE(l.mindMapRoot());
    ASSERT_TRUE(waitAsked(kMap, 2));
    EXPECT_EQ(query(1, "is_regenerate"), "1");
    EXPECT_EQ(query(1, "check_exist_only"), "0");
    // A second generation while one runs is refused with a toast.
    (void)l.generateMindMap();
    // Toasts are recorded as kind, text and duration in milliseconds.
    EXPECT_EQ(toasts.calls.back(), "toast|生成进行中|2000");
    ASSERT_TRUE(waitFor([&] { return clock.nextDueInMs() == 5000; }));
    clock.advance(5000);
    ASSERT_TRUE(waitAsked(kMap, 3));
    // The poll only collects the result of the generation already running, so it must not ask for
    // a new one.
    EXPECT_EQ(query(2, "is_regenerate"), "0");
    ASSERT_TRUE(waitFor([&] { return l.mindMapStatus() == MindMapLocalStatus::success; }));
    EXPECT_FALSE(l.isMindMapGenerating());
}

TEST_F(MindMapLogicTest, QuickGenerationStillShowsTheWaitingViewFor400Ms) {
    maps().scripts["n1"] = {MindMapAnswer::failure(400026, ""), MindMapAnswer::tree(treeJson())};
    detail::NoteDetailLogic& l = open(textNote());
    // The look-up has to finish first, so that it uses up the first answer and leaves the tree for
    // the generation.
    ASSERT_TRUE(waitFor([&] { return !l.mindMapDisplayFuture(); }));
    (void)l.generateMindMap();
    ASSERT_TRUE(waitAsked(kMap, 2));
    // The answer is already in, but the stepped clock has not moved, so the whole 400 ms are still
    // to wait.
    ASSERT_TRUE(waitFor([&] { return clock.nextDueInMs() == 400; }));
    EXPECT_EQ(l.mindMapStatus(), MindMapLocalStatus::generating);
    clock.advance(399);
    EXPECT_EQ(l.mindMapStatus(), MindMapLocalStatus::generating);
    clock.advance(1);
    // No wait is needed: the status changes within the clock step itself.
    EXPECT_EQ(l.mindMapStatus(), MindMapLocalStatus::success);
}

TEST_F(MindMapLogicTest, GenerationSupersedesARunningLookUp) {
    // Taken in order by the look-up, the generation's first ask and the generation's poll.
    maps().scripts["n1"] = {MindMapAnswer::failure(400027, ""), MindMapAnswer::failure(400027, ""),
                            MindMapAnswer::tree(treeJson())};
    detail::NoteDetailLogic& l = open(textNote());
    ASSERT_TRUE(waitAsked(kMap, 1));
    // Makes sure the look-up is already polling, otherwise the generation would not meet a running
    // one.
    ASSERT_TRUE(waitFor([&] { return l.mindMapStatus() == MindMapLocalStatus::generating; }));
    (void)l.generateMindMap();
    ASSERT_TRUE(waitAsked(kMap, 2));
    // Both polls wait their 5 s: the look-up's and the generation's.
    ASSERT_TRUE(waitFor([&] { return clock.pendingTimers() == 2 && clock.lastDueInMs() == 5000; }));
    // Both timers fire in this one step. The look-up finds itself replaced and sends nothing,
    // which gives three requests in all, not four.
    clock.advance(5000);
    ASSERT_TRUE(waitAsked(kMap, 3));
    ASSERT_TRUE(waitFor([&] { return l.mindMapStatus() == MindMapLocalStatus::success; }));
    // Gives a fourth request the chance to show up, so that the count below means something.
    ASSERT_TRUE(settleWithService(*service, *client));
    EXPECT_EQ(asked(kMap), 3) << "the look-up stopped at its next check";
    // The flag shows that the third request came from the generation.
    EXPECT_EQ(query(2, "check_exist_only"), "0");
}

TEST_F(MindMapLogicTest, TooLittleTextCannotGenerateButCanRegenerate) {
    maps().scripts["n1"] = {MindMapAnswer::failure(400026, "")};
    // One word below the limit; the 100 characters measured further down are enough.
    detail::NoteDetailLogic& l = open(textNote(99));
    ASSERT_TRUE(waitAsked(kMap, 1));
    EXPECT_FALSE(l.canGenerateMindMapByContent());
    (void)l.generateMindMap();
    EXPECT_EQ(toasts.calls.back(), "toast|笔记正文不足以生成思维导图|2000");
    // The refusal comes before the status is touched.
    EXPECT_EQ(l.mindMapStatus(), MindMapLocalStatus::notStarted);
    (void)l.generateMindMap(true);
    // With true the length check is passed over and the request goes out.
    EXPECT_TRUE(waitAsked(kMap, 2));
    // Without a word count the trimmed text and tag inserts are measured.
    ContentBean note = textNote(0);
    ContentItem text;
    text.insert = QStringLiteral("  ") + QString(60, u'字') + QStringLiteral("  ");
    ContentItem tag;
    // Trimmed, the two inserts measure 60 + 40 = 100, just enough. Either one alone would fall
    // short, so both have to be counted.
    tag.insert = QStringLiteral(" ") + QString(40, u'签');
    tag.attributes.type = ElementType::tag;
    note.content = ContentList{text, tag};
    EXPECT_TRUE(open(note).canGenerateMindMapByContent());
}

TEST_F(MindMapLogicTest, EditsPatchTheTreeOrFail) {
    maps().scripts["n1"] = {MindMapAnswer::tree(treeJson())};
    detail::NoteDetailLogic& l = open(textNote());
    ASSERT_TRUE(waitFor([&] { return l.mindMapRoot() != nullptr; }));
    // A copy, because the edits below change the tree that the controller holds.
    const detail::MindMapTreeNode first = l.mindMapRoot()->children[0];

    // The outer optional tells whether the edit has finished. The inner one is empty on success
    // and otherwise holds the message to show. Shared ownership keeps it alive for the coroutine
    // that writes to it.
    auto edited = std::make_shared<std::optional<std::optional<QString>>>();
    (void)keep(l.editMindMapNode(first, QStringLiteral("新标题")), edited);
    ASSERT_TRUE(waitFor([&] { return edited->has_value(); }));
    EXPECT_EQ(**edited, std::nullopt);
    EXPECT_EQ(l.mindMapRoot()->children[0].title, "新标题");
    ASSERT_EQ(maps().edits.size(), 1);
    const auto sent = service->requestsTo(kEdit).front().body;
    // The original title comes from the node passed in, and the whole body is compared byte by
    // byte.
    EXPECT_EQ(sent,
              QByteArray(R"({"block_unique_id":"n1","node_id":2,"original_title":"甲","title":"新标题"})"));

    // Data {} in a success envelope is a failure.
    maps().editData = QJsonObject{};
    // Without the reset the next wait would end at once on the previous result.
    edited->reset();
    (void)keep(l.editMindMapNode(first, QStringLiteral("x")), edited);
    ASSERT_TRUE(waitFor([&] { return edited->has_value(); }));
    EXPECT_EQ(**edited, QStringLiteral("修改失败，请稍后重试"));
    // Takes the empty data away again, so that the refusal below is decided by its code.
    maps().editData.reset();

    // A refusal's message is shown as it is.
    maps().editCode = 500;
    // The text mentions a timeout on purpose: with a code from the server it must not be swapped
    // for the local timeout message.
    maps().editMessage = QStringLiteral("请求超时了");
    edited->reset();
    (void)keep(l.editMindMapNode(first, QStringLiteral("x")), edited);
    ASSERT_TRUE(waitFor([&] { return edited->has_value(); }));
    EXPECT_EQ(**edited, QStringLiteral("请求超时了"));
    maps().editCode = 200;
}

TEST_F(MindMapLogicTest, EditOfASharedIdForcesAReload) {
    QJsonObject twice = treeJson();
    // Both children have id 2, so an edit of that id matches two nodes and the local tree cannot
    // be patched for just one.
    twice["children"] =
        QJsonArray{QJsonObject{{"id", 2}, {"title", "甲"}}, QJsonObject{{"id", 2}, {"title", "丙"}}};
    // The second tree is the answer to the forced reload.
    maps().scripts["n1"] = {MindMapAnswer::tree(twice), MindMapAnswer::tree(treeJson())};
    detail::NoteDetailLogic& l = open(textNote());
    ASSERT_TRUE(waitFor([&] { return l.mindMapRoot() != nullptr; }));
    auto edited = std::make_shared<std::optional<std::optional<QString>>>();
    (void)keep(l.editMindMapNode(l.mindMapRoot()->children[0], QStringLiteral("y")), edited);
    ASSERT_TRUE(waitFor([&] { return edited->has_value(); }));
    EXPECT_EQ(**edited, QStringLiteral("导图数据已更新，请刷新后查看"));
    ASSERT_TRUE(waitAsked(kMap, 2));
    // Waits for "乙", since the old tree had "丙" in that place. The root is tested first because it
    // can be null while no tree is held.
    ASSERT_TRUE(waitFor([&] { return l.mindMapRoot() && l.mindMapRoot()->children[1].title == "乙"; }));
}

TEST_F(MindMapLogicTest, SlowEditTimesOutAtFiveSeconds) {
    maps().scripts["n1"] = {MindMapAnswer::tree(treeJson())};
    service->setBehaviour(kEdit, local::Behaviour{.delayMs = 6000});
    detail::NoteDetailLogic& l = open(textNote());
    ASSERT_TRUE(waitFor([&] { return l.mindMapRoot() != nullptr; }));
    auto edited = std::make_shared<std::optional<std::optional<QString>>>();
    (void)keep(l.editMindMapNode(l.mindMapRoot()->children[0], QStringLiteral("慢")), edited);
    // The request has to be on its way before the clock is stepped, or the five seconds would be
    // counted from the wrong moment.
    ASSERT_TRUE(waitFor([&] { return service->requestsTo(kEdit).size() == 1; }));
    clock.advance(4999);
    // The answer is held back 6 s of real time; only the stepped clock can end the edit first.
    QCoreApplication::processEvents();
    EXPECT_FALSE(edited->has_value());
    clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return edited->has_value(); }));
    EXPECT_EQ(**edited, QStringLiteral("请求超时，请重试"));
    // A timed-out edit leaves the title as it was.
    EXPECT_EQ(l.mindMapRoot()->children[0].title, "甲");
}

TEST(MindMapService, EditFailureMessages) {
    using detail::MindMapService;
    // Under code -1 the message is searched for a timeout in English, whatever its case, or in
    // Chinese. An empty text gives the general failure, and a server code such as 500 passes its
    // text through unchanged.
    EXPECT_EQ(MindMapService::mindMapNodeEditFailureMessage(-1, QStringLiteral("Receive TIMEOUT")),
              "请求超时，请重试");
    EXPECT_EQ(MindMapService::mindMapNodeEditFailureMessage(-1, QStringLiteral("连接超时")),
              "请求超时，请重试");
    EXPECT_EQ(MindMapService::mindMapNodeEditFailureMessage(-1, QString()), "修改失败，请稍后重试");
    EXPECT_EQ(MindMapService::mindMapNodeEditFailureMessage(500, QStringLiteral("timeout here")),
              "timeout here");
}
