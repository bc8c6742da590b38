// File transcription tasks: the task request, the sync socket's answer and pushes, against the
// local service over real sockets.
#include <QJsonDocument>
#include <QSignalSpy>

#include "db/note_list_action_helper.h"
#include "local_service/routes/request_service_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "notes/notes_fixture.h"
#include "notes/tasks/ai_parse_manager.h"
#include "sync/socket_manager_util.h"

using namespace vorlen;
using namespace vorlen::test;
using notes::AiParseManager;

namespace {

// The duration of 3725 seconds is 1 h, 2 min and 5 s, which the task request has to carry as
// "1:02:05". There is no embedding_status, so the attachment starts without a state.
const char* kAudio = R"([{"file_id":"f1","path":"/x/talk.mp3","size":100,"file_duration":3725}])";

// A click on an attachment makes the manager request a task over HTTP and ask for its state over
// the sync socket; later pushes are handed in through syncVideoParseInfo. The outcome is written
// into the stored note's attachment and told to the listeners. The tests script the service's side
// beforehand and read the result back from the store.
class ParseTest : public NotesTest {
protected:
    void SetUp() override {
        NotesTest::SetUp();
        socket = std::make_unique<SocketManagerUtil>();
        socket->init("dev-1", service->wsBaseUrl() + "/ws", [] { return QStringLiteral("token-ok"); });
        // The tests click right after SetUp, so the socket must already be connected when they do.
        ASSERT_TRUE(waitUntil([&] { return socket->status() == SocketStatus::socketStatusConnected; }));
        notes::AiParseDeps deps;
        deps.socket = socket.get();
        deps.toast = [this](const QString& t) { toasts.append(t); };
        deps.sendPoint = [this](PointActionType p) { points.append(p); };
        deps.openDetail = [this](const ContentBean& n) { opened.append(n.unique_id.value_or("")); };
        manager = std::make_unique<AiParseManager>(deps);
        storeNote("n1", 1700000000, db::RowMap{{"type", "5"}, {"attachment", kAudio}});
    }
    void TearDown() override {
        // The manager holds a plain pointer to the socket and therefore goes first.
        manager.reset();
        socket.reset();
        NotesTest::TearDown();
    }
    // The note is read from the store on each call, so it shows what the manager has written so
    // far. It is dereferenced unchecked: n1 must exist.
    ContentBean note() {
        return *db::NoteListActionHelper::toNote(
            *db::NoteListActionHelper::instance().findNoteByUniqueId("n1"));
    }
    // An empty result means that the attachment has no state yet, which is different from a state
    // of 0.
    std::optional<qint64> storedStatus() { return note().attachment->first().embeddingStatus; }
    /// Clicks the attachment's state and waits until its task settled.
    void clickAndSettle(std::function<void(const std::optional<controls::AiParseReport>&)> update = {}) {
        // QSignalSpy::wait counts just the signals that arrive while it waits. The helper
        // therefore suits clicks that start a task, which settles later from the event loop; after
        // a click that is refused at once it would run into the 5 seconds and fail.
        QSignalSpy settled(manager.get(), &AiParseManager::taskSettled);
        ContentBean n = note();
        manager->clickParseTask(n, std::move(update));
        ASSERT_TRUE(settled.wait(5000));
    }
    local::RequestServiceState& requests() { return service->state<local::RequestServiceState>(); }
    local::SyncSocketState& sync() { return service->state<local::SyncSocketState>(); }

    std::unique_ptr<SocketManagerUtil> socket;
    std::unique_ptr<AiParseManager> manager;
    QStringList toasts, opened;
    QList<PointActionType> points;
};

}  // namespace

TEST(ParseDuration, TheFileLongText) {
    // Hours appear from 3600 seconds on and are not padded: 75 is 1 min 15 s, "01:15", while 3725
    // gives "1:02:05". They start again after a day, so 90000 seconds, which are 25 hours, read
    // "1:00:00". A missing duration reads as zero.
    const struct {
        std::optional<qint64> seconds;
        const char* text;
    } cases[] = {{std::nullopt, "00:00"}, {59, "00:59"},     {75, "01:15"},
                 {3600, "1:00:00"},       {3725, "1:02:05"}, {90000, "1:00:00"}};
    for (const auto& c : cases) {
        EXPECT_EQ(AiParseManager::videoDurationStr(c.seconds), QString::fromLatin1(c.text));
    }
}

TEST_F(ParseTest, AnAcceptedTaskTakesTheStatusTheSocketAnswers) {
    sync().answers["video_parse_info"] = {.content =
                                              R"({"block_id":"n1","file_id":"f1","embedding_status":1})"};
    QList<std::optional<controls::AiParseReport>> heard;
    QList<std::optional<controls::AiParseReport>> page;
    // The page's listener is registered under an owner pointer, here the manager itself. It hears
    // the answer in addition to the callback passed with the click.
    manager->addTaskNotify(
        note(), this->manager.get(),
        [&](const std::optional<controls::AiParseReport>& r, const ContentBean&) { page.append(r); });
    clickAndSettle([&](const std::optional<controls::AiParseReport>& r) { heard.append(r); });
    const auto created = service->requestsTo("/v1/video/create-task");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created.front().jsonBody(), (QJsonObject{{"file_id", "f1"}, {"file_long", "1:02:05"}}));
    const auto frames = sync().framesOf("video_parse_info");
    ASSERT_EQ(frames.size(), 1);
    // The request travels as JSON text inside the frame, so it needs a parse of its own.
    EXPECT_EQ(QJsonDocument::fromJson(frames.first().value("request").toString().toUtf8()).object(),
              (QJsonObject{{"file_id", "f1"}, {"is_sync", 1}}));
    EXPECT_EQ(storedStatus(), 1);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.first()->embeddingStatus, 1);
    ASSERT_EQ(page.size(), 1) << "the page heard only the start";
    EXPECT_EQ(page.first()->embeddingStatus, 1);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(ParseTest, RefusalsAndBadAnswersMarkTheAttachmentFailed) {
    // In the first two rows the socket would answer 2, but the task request has already failed, so
    // 3 is stored. Code 500000 is not treated as a refusal: the manager goes on to the socket and
    // takes the 2 it finds there.
    const struct {
        const char* name;
        int code;
        bool notJson;
        bool socketRefuses;
        std::optional<qint64> expected;
    } cases[] = {
        {"refused with a message", 423, false, false, 3},
        {"a body that is no JSON", 200, true, false, 3},
        {"the socket refuses", 200, false, true, 3},
        {"already running", 500000, false, false, 2},
    };
    // The rows share one stored note, so the state left by one is the start of the next. A failed
    // attachment can be clicked again. The row that ends in 2 must stay last, because a click on a
    // finished attachment opens the detail and starts no task to wait for.
    for (const auto& c : cases) {
        requests().createTaskCode = c.code;
        requests().createTaskMessage = QStringLiteral("不支持");
        requests().createTaskNotJson = c.notJson;
        sync().answers["video_parse_info"] =
            c.socketRefuses
                ? local::SyncAnswer{.code = 500}
                : local::SyncAnswer{.content = R"({"block_id":"n1","file_id":"f1","embedding_status":2})"};
        clickAndSettle();
        EXPECT_EQ(storedStatus(), c.expected) << c.name;
    }
    // Even the message sent with the refusal is not shown; the stored state is the one sign of it.
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(ParseTest, AFailedAnswerToastsItsReasonAndADoneAttachmentOpensTheDetail) {
    // Here the request is accepted and the socket reports the failure, which does show a toast,
    // unlike the refusals above.
    sync().answers["video_parse_info"] = {.content =
                                              R"({"block_id":"n1","file_id":"f1","embedding_status":3})"};
    clickAndSettle();
    EXPECT_EQ(toasts, QStringList{"转写失败"});
    ASSERT_TRUE(store()
                    .execute("UPDATE TABLE_NOTE_LIST SET attachment = ? WHERE unique_id = 'n1'",
                             {R"([{"file_id":"f1","path":"/x/talk.mp3","embedding_status":2}])"})
                    .ok());
    ContentBean done = note();
    // Opening the detail happens within the call, so nothing is waited for.
    manager->clickParseTask(done, {});
    EXPECT_EQ(opened, QStringList{"n1"});
    EXPECT_EQ(service->requestsTo("/v1/video/create-task").size(), 1u) << "no new task";
}

TEST_F(ParseTest, NotesNotNormalOrNotSyncedAreRefusedWithTheirToast) {
    ContentBean n = note();
    // Just this copy is changed, not the stored row, so the refusal comes from the note that is
    // passed in.
    n.status = 2;
    manager->clickParseTask(n, {});
    // The status is made normal again, so that the upload state alone can cause the second
    // refusal.
    n.status = 1;
    n.isUploadSuccess = UploadStatusType::uploading;
    manager->clickParseTask(n, {});
    EXPECT_EQ(toasts, (QStringList{"笔记状态异常", "请先确认笔记同步状态"}));
    EXPECT_TRUE(service->requestsTo("/v1/video/create-task").empty());
}

TEST_F(ParseTest, PushesUpdateTheStoredNoteSendTheirPointAndUnknownNotesAreIgnored) {
    QList<std::optional<controls::AiParseReport>> page;
    manager->addTaskNotify(note(), manager.get(), [&](const auto& r, const ContentBean&) { page.append(r); });
    // A push finds its note by block_id; with no such note stored, it must not reach the listeners
    // of other notes.
    manager->syncVideoParseInfo(QJsonObject{{"block_id", "nobody"}, {"embedding_status", 2}});
    EXPECT_TRUE(page.isEmpty());
    manager->syncVideoParseInfo(QJsonObject{{"block_id", "n1"},
                                            {"file_id", "f1"},
                                            {"embedding_status", 2},
                                            {"schedule", 100},
                                            {"file_path", "https://oss/x.mp3"}});
    EXPECT_EQ(storedStatus(), 2);
    // The push's file_path ends up as the attachment's url.
    EXPECT_EQ(note().attachment->first().url, QStringLiteral("https://oss/x.mp3"));
    EXPECT_EQ(points, QList<PointActionType>{PointActionType::aiParseVoiceSuccess});
    ASSERT_EQ(page.size(), 1);
    EXPECT_EQ(page.first()->schedule, 100.0);
    // A listener is removed with the same note and owner that registered it.
    manager->clearTaskNotify(note(), manager.get());
    manager->syncVideoParseInfo(QJsonObject{{"block_id", "n1"}, {"embedding_status", 3}});
    EXPECT_EQ(page.size(), 1) << "the block is gone";
    EXPECT_TRUE(toasts.isEmpty()) << "pushed failures show no toast";
}
