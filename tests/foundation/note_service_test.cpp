/*
 * Runs the note calls against a local HTTP service and checks both ends: the request that arrived
 * there and the result handed to the caller. Tests fill the service's state or replace an answer,
 * run the task to its end, then inspect the last request to that path. Failures of the wrapped
 * calls are expected as results with status false, a code and a message, not as exceptions.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "foundation/http/api_pool.h"
#include "foundation/http/note_service.h"
#include "http_fixture.h"
#include "local_service/routes/request_service_state.h"

using namespace vorlen;
using vorlen::test::runTask;

namespace {

class NoteServiceTest : public test::HttpTest {
protected:
    local::RequestServiceState& served() { return service->state<local::RequestServiceState>(); }
    // Without a matching request this gives an empty Request, so the comparisons fail instead of
    // calling back() on an empty list.
    local::Request last(const QString& path) const {
        const auto all = service->requestsTo(path);
        return all.empty() ? local::Request() : all.back();
    }
};

TEST_F(NoteServiceTest, NoteListSendsItsQueryAndReturnsTheEnvelope) {
    for (const char* id : {"n1", "n2", "n3"}) {
        served().notes.append(QJsonObject{{"unique_id", id}, {"text", "hello"}});
    }
    // Numbers in the query travel as text: the 5 given here arrives as "5".
    QJsonObject query{{"unique_ids", "n3,n1"}, {"size", 5}, {"include_son_block", 1}};
    const APIResponse<> r = runTask(NoteService::getNoteList(query));
    ASSERT_TRUE(r.status) << r.msg.toStdString();
    EXPECT_EQ(r.code, 200);
    // data holds the whole envelope, so the envelope's own "data" member has to be read before the
    // list.
    const QJsonArray list = r.data->toObject().value("data").toObject().value("list").toArray();
    ASSERT_EQ(list.size(), 2);
    // The query named n3 first, but the service answers in its stored order.
    EXPECT_EQ(list.at(0).toObject().value("unique_id").toString(), "n1");
    const local::Request sent = last("/v1/block");
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.queryValue("unique_ids"), "n3,n1");
    EXPECT_EQ(sent.queryValue("size"), "5");
    EXPECT_EQ(sent.queryValue("include_son_block"), "1");
    EXPECT_EQ(sent.header("token"), "tok-secret-123");  // the common headers of the shared client
}

TEST_F(NoteServiceTest, NoteListFailuresAreResultsNeverErrors) {
    // An answer that is no JSON object is turned into a failed result with code -1.
    answer("/v1/block", "<html>busy</html>", 200, "text/html");
    LogCapture log;
    const APIResponse<> text = runTask(NoteService::getNoteList({{"page", 1}}));
    EXPECT_FALSE(text.status);
    EXPECT_EQ(text.code, -1);
    EXPECT_FALSE(text.msg.isEmpty());
    EXPECT_TRUE(log.contains("getExistingNoteList error: "));
    EXPECT_FALSE(log.contains("busy"));  // the body itself is never logged

    // An HTTP error with a JSON envelope keeps the server's code.
    answer("/v1/block", R"({"code":500123,"message":"系统繁忙"})", 500);
    const APIResponse<> busy = runTask(NoteService::getNoteList({}));
    EXPECT_FALSE(busy.status);
    // The code inside the body wins over the HTTP status 500.
    EXPECT_EQ(busy.code, 500123);
    EXPECT_EQ(busy.msg, "系统繁忙");

    // Nobody listening: the transport's synthetic 500.
    Environment::instance().setHosts(AppEnvironment::test, EnvironmentHosts::loopback(1));
    // From here on calls go to loopback port 1 and no longer reach the service, so this case has
    // to come last in the test.
    const APIResponse<> gone = runTask(NoteService::getNoteList({{"page", 1}}));
    EXPECT_FALSE(gone.status);
    EXPECT_EQ(gone.code, 500);
    EXPECT_EQ(gone.msg, "未知错误");
}

TEST_F(NoteServiceTest, ParseRequestsGoToTheirEndpointsWithTheirBodies) {
    // A link task's JSON form: the service refuses one without its content operations.
    const QJsonObject body{{"url", "https://example.com/a?b=1"},
                           {"folder_id", "f1"},
                           {"content", QJsonArray{QJsonObject{{"insert", "https://example.com/a?b=1\n"}}}}};
    const APIResponse<> plain = runTask(NoteService::parseLink(body));
    // The second argument changes only the endpoint; the body must be the same for both.
    const APIResponse<> summary = runTask(NoteService::parseLink(body, true));
    EXPECT_TRUE(plain.status);
    EXPECT_TRUE(summary.status);
    EXPECT_EQ(last("/v1/parser/parse_task").jsonBody(), body);
    EXPECT_EQ(last("/v1/parser/parse-task-automatic").jsonBody(), body);

    // The AI parse task gives the raw answer, its body key-sorted as built by the task model.
    const HttpResponse task = runTask(NoteService::instance().createAiParseTask(
        QJsonObject{{"file_long", "00:01:05"}, {"file_id", "oss-9"}}));
    // This call returns the HTTP response itself, so the transport status and the envelope's code
    // are checked separately.
    ASSERT_EQ(task.status, 200);
    EXPECT_EQ(task.json.toObject().value("code").toInt(), 200);
    // Compared as raw text because the order matters: "file_long" was given first, yet "file_id"
    // must be written first.
    EXPECT_EQ(last("/v1/video/create-task").body, R"({"file_id":"oss-9","file_long":"00:01:05"})");
    EXPECT_EQ(last("/v1/video/create-task").header("Source"), "windows");
}

TEST_F(NoteServiceTest, RecordingSceneAndViewpointCalls) {
    const APIResponse<QJsonObject> scene =
        runTask(NoteService::recognizeRecordingScene("n-7", "今天开会讨论预算"));
    ASSERT_TRUE(scene.status);
    ASSERT_TRUE(scene.data.has_value());
    EXPECT_EQ(scene.data->value("data").toObject().value("scene_data").toObject(), served().scene);
    EXPECT_EQ(last("/v1/summary/recognize-recording-scene").jsonBody(),
              (QJsonObject{{"block_unique_id", "n-7"}, {"content", "今天开会讨论预算"}}));

    // The two integers are easy to swap. The second argument, 32, is the perspective and the
    // third, 3, is the scene.
    const APIResponse<QJsonObject> bound = runTask(NoteService::bindPerspective("n-7", 32, 3));
    EXPECT_TRUE(bound.status);
    const QJsonObject sent = last("/v1/summary/bind-perspective").jsonBody();
    EXPECT_EQ(sent, (QJsonObject{{"block_unique_id", "n-7"}, {"scene_id", 3}, {"perspective_id", 32}}));
    // The id must be a JSON number, not the text "3".
    EXPECT_TRUE(sent.value("scene_id").isDouble());

    // A text answer carries no map payload and is a failure.
    answer("/v1/summary/bind-perspective", "ok", 200, "text/plain");
    const APIResponse<QJsonObject> text = runTask(NoteService::bindPerspective("n-7", 32, 3));
    // HTTP status 200 alone is not enough, since the typed result needs a JSON object.
    EXPECT_FALSE(text.status);
    EXPECT_FALSE(text.data.has_value());
}

TEST_F(NoteServiceTest, RecordingMarksAppendTheEncodedIdAndNeedCode200) {
    // The space, slash and question mark each have a meaning in a URL or may not stand there
    // unescaped.
    const QString id = QStringLiteral("a b/c?d");
    served().marks.insert(id, QJsonArray{QJsonObject{{"time", 12}}});
    const APIResponse<> marks = runTask(NoteService::getRecordingMarks(id));
    ASSERT_TRUE(marks.status) << marks.msg.toStdString();
    EXPECT_EQ(marks.code, 200);
    EXPECT_EQ(marks.data->toObject().value("data").toObject().value("point").toArray().size(), 1);
    // Looked up by the encoded path. Left as it was, the slash would split the id into two
    // segments and the question mark would start a query.
    ASSERT_EQ(service->requestsTo("/v1/block/point/a%20b%2Fc%3Fd").size(), 1u);

    answer("/v1/block/point/x", R"({"code":100,"data":[]})");
    const APIResponse<> hundred = runTask(NoteService::getRecordingMarks("x"));
    // An envelope code of 100 fails this call, but the code is still handed on to the caller.
    EXPECT_FALSE(hundred.status);
    EXPECT_EQ(hundred.code, 100);
}

TEST(ApiPool, DeviceLogoutPathKeepsTheIdOneSegment) {
    EXPECT_EQ(ApiPool::loginDeviceLogout("dev-1"), "/v1/user/devices/dev-1/logout");
    // The dots stay, but with both slashes encoded ".." is no segment of its own and cannot move
    // the path upwards.
    EXPECT_EQ(ApiPool::loginDeviceLogout("a/../b c"), "/v1/user/devices/a%2F..%2Fb%20c/logout");
}

}  // namespace
