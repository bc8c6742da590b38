/*
 * Runs VlApiExt::requestSSE against a local service that plays a scripted stream, and checks what
 * reaches the caller: the open result, the events, and the end callback with or without an error.
 * A test fills script() first, then calls start(), which opens the stream, waits for its end and
 * returns a copy of what was collected. The cancel test makes the request itself, because it has
 * to act while the stream is still running.
 */
#include <gtest/gtest.h>

#include "foundation/http/vl_api.h"
#include "http_fixture.h"

using namespace vorlen;
using vorlen::test::runTask;
using vorlen::test::waitUntil;

namespace {

class SseStreamTest : public test::HttpTest {
protected:
    struct Run {
        QStringList events;
        bool done = false;
        std::optional<QString> error;
        SseOpenResult open;
    };
    // Returns a reference into the service's own state, so changes apply to the next request; set
    // it before start().
    local::SseScript& script() { return service->state<local::SseState>().script; }
    Run start(CancelToken* cancel = nullptr) {
        // Shared with the callbacks, which hold their own reference: after a timed-out wait they
        // may still run when start() has returned.
        auto run = std::make_shared<Run>();
        QUrlQuery q;
        q.addQueryItem("question", "你好");
        run->open = runTask(VlApiExt::requestSSE(
            endpoint(VLApi::aiAssistantSSEChat), cancel, [run](const QString& d) { run->events << d; }, q,
            [run](const std::optional<QString>& e) {
                run->done = true;
                run->error = e;
            },
            client.get()));
        // Without a subscription there may be no end to wait for. The result of the wait is not
        // checked here, so tests look at done themselves.
        if (run->open.subscription) {
            waitUntil([run] { return run->done; }, 3000);
        }
        return *run;
    }
};

TEST_F(SseStreamTest, StreamsEventsWithApiHeadersAndReportsTheEnd) {
    // The first event is cut across two chunks, the second has a name but no data and gives
    // nothing, and the last lacks its blank line and is dropped without an error.
    script().chunks = {"data: a\n", "data: b\n\n", "event: x\n\n", "data: {\"code\":1}\r\n\r\n",
                       "data: lost"};
    const Run r = start();
    // A short stream can be over before the opener resumes, so either a subscription or a finished
    // run counts as opened.
    ASSERT_TRUE(r.open.subscription || r.done);
    EXPECT_EQ(r.events, (QStringList{"a\nb", "{\"code\":1}"}));
    EXPECT_TRUE(r.done);
    EXPECT_FALSE(r.error.has_value());
    const auto reqs = service->requestsTo("/v1/ai-assistant/sse-chat");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("token"), "tok-secret-123");
    EXPECT_EQ(reqs[0].queryValue("question"), "你好");
}

TEST_F(SseStreamTest, SplitsAnywhereGiveTheSameEvents) {
    // Mixes "\r\n" with a lone "\r". The last two data lines form one event and are joined with
    // "\n".
    const QByteArray whole = QString::fromUtf8("data: 你好\r\n\r\ndata: 世\rdata: 界\r\r").toUtf8();
    QList<QByteArray> bytes;
    // One byte per chunk, so characters and "\r\n" pairs are split between chunks.
    for (char c : whole) {
        bytes << QByteArray(1, c);
    }
    script().chunks = bytes;
    script().chunkDelayMs = 1;
    const Run r = start();
    EXPECT_EQ(r.events, (QStringList{QString::fromUtf8("你好"), QString::fromUtf8("世\n界")}));
    EXPECT_FALSE(r.error.has_value());
}

// A busy UI thread finds the head, the events and the end of a short stream waiting together:
// the stream has ended before the opener resumes, which is no cancellation.
TEST_F(SseStreamTest, AStreamThatEndedBeforeTheOpenerResumedIsDeliveredAndIsNoCancellation) {
    script().chunks = {"data: a\n\n", "data: b\n\n"};
    script().atOnceHoldMs = 150;
    const Run r = start();
    EXPECT_FALSE(r.open.cancelled);
    EXPECT_EQ(r.open.status, 200);
    EXPECT_EQ(r.events, (QStringList{"a", "b"}));
    EXPECT_TRUE(r.done);
    EXPECT_FALSE(r.error.has_value());
}

TEST_F(SseStreamTest, InvalidUtf8EndsTheStreamWithAnError) {
    // \xc3 announces a continuation byte and \x28 is not one.
    script().chunks = {"data: ok\n\n", "data: \xc3\x28\n\n", "data: never\n\n"};
    const Run r = start();
    EXPECT_EQ(r.events, QStringList{"ok"});
    EXPECT_TRUE(r.done);
    EXPECT_TRUE(r.error.has_value());
}

TEST_F(SseStreamTest, AnEventPastTheBoundIsDroppedAndTheStreamGoesOn) {
    // One byte over the bound, sent in two chunks, so the size has to be added up across reads.
    const QByteArray huge(HttpLimits::kMaxSseEventBytes + 1, 'y');
    script().chunks = {"data: before\n\n", "data: " + huge.left(huge.size() / 2),
                       huge.mid(huge.size() / 2) + "\ndata: more\n\n", "data: after\n\n"};
    LogCapture log;
    const Run r = start();
    // "data: more" belongs to the oversized event and is dropped with it; delivery resumes after
    // the blank line.
    EXPECT_EQ(r.events, (QStringList{"before", "after"}));
    EXPECT_TRUE(r.done);
    EXPECT_FALSE(r.error.has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("sse event dropped")));
    // The log may say that an event was dropped but must not repeat its content.
    EXPECT_FALSE(log.joined().contains(QStringLiteral("yyyyyyyy")));
}

TEST_F(SseStreamTest, NonOkStatusGivesNoSubscriptionAndAnError) {
    script().status = 503;
    const Run r = start();
    EXPECT_FALSE(r.open.subscription);
    EXPECT_EQ(r.open.status, 503);
    // The failure is reported in the open result itself.
    EXPECT_FALSE(r.open.error.isEmpty());
    EXPECT_TRUE(r.events.isEmpty());
}

TEST_F(SseStreamTest, CancelStopsEveryCallback) {
    script().chunks = {"data: first\n\n", "data: second\n\n", "data: third\n\n"};
    script().chunkDelayMs = 150;
    CancelToken token;
    auto events = std::make_shared<QStringList>();
    auto done = std::make_shared<bool>(false);
    const SseOpenResult open = runTask(VlApiExt::requestSSE(
        endpoint(VLApi::generateRewrite), &token, [events](const QString& d) { *events << d; }, {},
        [done](const std::optional<QString>&) { *done = true; }, client.get()));
    ASSERT_TRUE(open.subscription);
    // Waits for the first event so that the cancel meets a running stream; the next chunk is due
    // about 150 ms later.
    ASSERT_TRUE(waitUntil([events] { return !events->isEmpty(); }, 15000));
    token.cancel();
    // Kept on purpose: the rest would come 150 ms a piece, and a cancelled stream leaves nothing
    // to await; a loaded machine can only hide a late event, never fail a sound cancel.
    QTest::qWait(400);
    EXPECT_EQ(*events, QStringList{"first"});
    // A cancelled stream does not report its end either.
    EXPECT_FALSE(*done);
}

}  // namespace
