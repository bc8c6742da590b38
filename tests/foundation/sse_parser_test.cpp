/*
 * Checks how SseParser turns a stream of bytes into events. Bytes go in through feed(), a blank
 * line delivers the data gathered so far, and finish() closes the stream; false from either call
 * reports invalid UTF-8. Most tests use parse(), which can cut the input into small pieces, while
 * those that look at failures, event names or an event left open drive the parser directly.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "foundation/http/sse_parser.h"

using vorlen::SseParser;

namespace {

// ok stays true only if each feed() and the final finish() succeeded; events delivered before a
// failure are kept.
struct SseRun {
    QStringList events;
    bool ok = true;
};

// Feeds `stream` cut into pieces of `step` bytes (0: one piece) and collects the events.
SseRun parse(const QByteArray& stream, int step = 0) {
    SseRun run;
    SseParser parser([&run](const QString& d) { run.events << d; });
    if (step <= 0) {
        run.ok = parser.feed(stream);
    } else {
        // Stops at the first failed piece, so events holds what came before the failure.
        for (qsizetype i = 0; i < stream.size() && run.ok; i += step) {
            run.ok = parser.feed(stream.mid(i, step));
        }
    }
    // finish() stands first so that it is called even after a failed feed(); the && keeps the
    // earlier failure.
    run.ok = parser.finish() && run.ok;
    return run;
}

}  // namespace

TEST(SseParser, JoinsDataLinesOfOneEvent) {
    const SseRun r = parse("data: a\ndata: b\n\n");
    EXPECT_EQ(r.events, QStringList{"a\nb"});
}

TEST(SseParser, EventWithoutDataGivesNothingAndCommentsAreIgnored) {
    EXPECT_TRUE(parse("event: done\n\n").events.isEmpty());
    // The comment, id and retry lines add nothing to the event, the space after "data:" is
    // optional, and the surplus blank lines give no empty events.
    EXPECT_EQ(parse(": ping\nid: 7\nretry: 3\ndata:x\n\n\n\n").events, QStringList{"x"});
}

TEST(SseParser, TrimsDataValues) {
    EXPECT_EQ(parse("data:   padded  \n\n").events, QStringList{"padded"});
}

TEST(SseParser, LastEventWithoutBlankLineIsDropped) {
    // The line is complete here but the blank line is missing; in the next case even the line end
    // is missing. Both drop the event.
    EXPECT_EQ(parse("data: one\n\ndata: two\n").events, QStringList{"one"});
    EXPECT_EQ(parse("data: one\n\ndata: two").events, QStringList{"one"});
}

// Step 1 separates the two bytes of "\r\n" and the three bytes of each Chinese character. A split
// "\r\n" must still count as one line end, or the blank line it seemed to make would end the
// two-line event early.
TEST(SseParser, AnyLineEndAndAnySplitGiveTheSameEvents) {
    const QStringList want{"{\"code\":1}", QString::fromUtf8("你好\n世界"), "end"};
    for (const char* eol : {"\n", "\r", "\r\n"}) {
        QByteArray stream;
        for (const char* l :
             {"data: {\"code\":1}", "", "event: msg", "data: 你好", "data: 世界", "", "data: end", "", ""}) {
            stream += QByteArray(l) + eol;
        }
        for (int step : {0, 1, 2, 3, 5, 7}) {
            const SseRun r = parse(stream, step);
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.events, want) << "eol " << QByteArray(eol).toHex().constData() << " step " << step;
        }
    }
}

TEST(SseParser, InvalidUtf8StopsTheStream) {
    QStringList events;
    SseParser parser([&events](const QString& d) { events << d; });
    EXPECT_TRUE(parser.feed("data: ok\n\n"));
    EXPECT_FALSE(parser.feed("data: \xff\xfe\n\n"));
    // Failure is final: well-formed input is refused too.
    EXPECT_FALSE(parser.feed("data: later\n\n"));
    EXPECT_TRUE(parser.failed());
    EXPECT_EQ(events, QStringList{"ok"});
}

TEST(SseParser, EventsBeforeInvalidBytesInTheSameReadAreDelivered) {
    // Overlong, surrogate, above U+10FFFF, stray continuation, bad continuation.
    for (const QByteArray bad :
         {QByteArray("\xc0\xaf"), QByteArray("\xed\xa0\x80"), QByteArray("\xf4\x90\x80\x80"),
          QByteArray("\x80"), QByteArray("\xc3\x28")}) {
        QStringList events;
        SseParser parser([&events](const QString& d) { events << d; });
        // One feed() both delivers the first event and reports the failure; nothing after the bad
        // bytes comes through.
        EXPECT_FALSE(parser.feed("data: ok\n\ndata: " + bad + "\n\ndata: never\n\n"))
            << bad.toHex().constData();
        EXPECT_EQ(events, QStringList{"ok"}) << bad.toHex().constData();
    }
}

TEST(SseParser, StreamCutInsideASequenceIsAnError) {
    // The character has three bytes and the last is cut off. Between two pieces that is allowed,
    // but at the end of the stream it is an error.
    const QByteArray cut = QByteArray("data: x\n\n") + QString::fromUtf8("你").toUtf8().left(2);
    EXPECT_FALSE(parse(cut).ok);
    EXPECT_EQ(parse(cut).events, QStringList{"x"});
}

TEST(SseParser, NamedEventsCarryTheirOwnNameOnly) {
    QList<vorlen::SseEvent> events;
    SseParser parser([&events](const vorlen::SseEvent& e) { events << e; }, false);
    // The last event has no closing blank line and the flag above is false, so finish() drops it
    // and two events remain.
    EXPECT_TRUE(parser.feed("event: meta\ndata: 1\n\nevent: lost\n\ndata: 2\n\nevent: done\ndata: 3\n"));
    EXPECT_TRUE(parser.finish());
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].name, "meta");
    EXPECT_EQ(events[0].data, "1");
    // A name without data names nothing that follows.
    EXPECT_EQ(events[1].name, QString());
    EXPECT_EQ(events[1].data, "2");
}

TEST(SseParser, AnOpenEventIsDeliveredAtTheEndWhenAsked) {
    // The open event is tried with its last line unfinished and with it ended by "\r\n".
    for (const QByteArray tail :
         {QByteArray("event: done\ndata: 3"), QByteArray("event: done\r\ndata: 3\r\n")}) {
        QList<vorlen::SseEvent> events;
        SseParser parser([&events](const vorlen::SseEvent& e) { events << e; }, true);
        EXPECT_TRUE(parser.feed("data: 1\n\n" + tail));
        // The open event is held back until finish(), since more data lines could still follow.
        EXPECT_EQ(events.size(), 1);
        EXPECT_TRUE(parser.finish());
        ASSERT_EQ(events.size(), 2);
        EXPECT_EQ(events[1].name, "done");
        EXPECT_EQ(events[1].data, "3");
    }
}
