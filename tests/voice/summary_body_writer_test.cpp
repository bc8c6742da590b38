// The recording's summary request written as text: the same segments the model's service form
// gives, the keys in the server's order, and every text escaped as JSON wants it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "voice/summary_body_writer.h"

namespace vorlen {
namespace {

// A transcript entry whose times derive from its index: index 1 starts at 1,000 ms and ends at
// 1,900. Without a speaker the id stays a null string.
RealtimeShowModel entry(int index, const QString& text, QList<RealTimeWords> words, QString speaker = {}) {
    RealtimeShowModel e;
    e.index = index;
    e.startTime = std::chrono::milliseconds(index * 1000);
    e.model.payload.result = text;
    e.model.payload.time = index * 1000 + 900;
    e.model.payload.speakerId = std::move(speaker);
    e.model.payload.words = std::move(words);
    return e;
}

// The times are fixed because only the text, the speaker and the raw data vary between cases. An
// absent speaker and an empty one are different inputs, and both are tried.
RealTimeWords word(const QString& text, std::optional<QString> speaker, std::optional<QJsonValue> raw) {
    RealTimeWords w;
    w.startTime = 120;
    w.endTime = 480;
    w.text = text;
    w.speakerId = std::move(speaker);
    w.originalData = std::move(raw);
    return w;
}

// Without a file id the attachment is left unset, which the request has to show as "file_id":null
// and not by dropping the key.
ContentBean noteWithFile(const QString& uid, std::optional<QString> fileId) {
    ContentBean n;
    n.unique_id = uid;
    if (fileId) {
        Media m;
        m.id = *fileId;
        n.attachment = MediaList{m};
    }
    return n;
}

// The expected output is not spelled out here: toServiceJson() is the reference, so a field added
// to the model has to be added to the writer as well.
TEST(SummaryBodyWriter, SegmentsReadBackAsTheModelsServiceFormWhateverTheirText) {
    // Quotes, backslashes, line breaks, control characters, a lone surrogate and astral
    // characters, speakers given and not, raw word data of every shape.
    const QList<RealtimeShowModel> entries{
        entry(0, QStringLiteral("他说\"好\"\\没问题\n下一句\t完"),
              {word(QStringLiteral("他"), QStringLiteral("2"), QJsonObject{{"conf", 0.93}, {"k", "v"}}),
               word(QStringLiteral("说\x01\x1f"), std::nullopt, std::nullopt)}),
        entry(1, QStringLiteral("表情😀与孤") + QChar(0xD800),
              {word(QStringLiteral("😀"), QString(), QJsonValue(7.5)),
               word(QStringLiteral("x"), QStringLiteral("3"), QJsonArray{1, "a", QJsonValue::Null}),
               word(QString(), std::nullopt, QJsonValue(true))},
              QStringLiteral("4")),
        entry(2, QStringLiteral("plain"), {}),
    };
    for (const RealtimeShowModel& e : entries) {
        // The writer appends, so each entry gets a buffer of its own.
        QByteArray written;
        appendServiceSegment(written, e);
        QJsonParseError error;
        const QJsonDocument read = QJsonDocument::fromJson(written, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << written.toStdString();
        EXPECT_EQ(read.object(), e.toServiceJson())
            << written.toStdString() << "\n"
            << QJsonDocument(e.toServiceJson()).toJson(QJsonDocument::Compact).toStdString();
        // The comparison above ignores key order and escape style; this one does not. QJsonObject
        // writes its keys sorted, so the writer must emit them in that order too and pick the same
        // escapes.
        EXPECT_EQ(written.toStdString(),
                  QJsonDocument(e.toServiceJson()).toJson(QJsonDocument::Compact).toStdString())
            << "the same bytes the toolkit writes";
    }
}

// The outer keys start with unique_id and are not sorted, so a QJsonObject could not produce them.
// That is why whole byte strings are compared here.
TEST(SummaryBodyWriter, KeysInTheServersOrderAndSegmentsOnlyWhenSpokenWithATask) {
    const QList<RealtimeShowModel> spoken{entry(0, QStringLiteral("开会"), {})};
    const QList<RealtimeShowModel> silent{entry(0, QString(), {})};
    ContentBean record;
    record.unique_id = QStringLiteral("a1");
    // A note without an id still takes its place in append_unique_ids, as an empty string.
    ContentBean unnamed;
    const VoiceTaskModel task{QStringLiteral("t1"), QStringLiteral("wss://x")};
    // A task without an id still lets the segments through; only the task_id key is left out.
    const VoiceTaskModel noId{QString(), QStringLiteral("wss://x")};
    struct Case {
        const char* name;
        ContentBean note;
        QList<ContentBean> appended;
        QList<RealtimeShowModel> transcript;
        std::optional<VoiceTaskModel> task;
        QByteArray expected;
    };
    // Taken from the writer itself, as the segment's content is the other test's subject. Only
    // what surrounds it is pinned here.
    const QByteArray segment = [&] {
        QByteArray s;
        appendServiceSegment(s, spoken.first());
        return s;
    }();
    // Segments need both a task and some text. Lacking either, segments and task_id are left out
    // together, while an empty append list is still written as [].
    const QList<Case> cases{
        {"all keys",
         noteWithFile("n1", "f1"),
         {record, unnamed},
         spoken,
         task,
         R"({"unique_id":"n1","append_unique_ids":["a1",""],"file_id":"f1","segments":[)" + segment +
             R"(],"task_id":"t1"})"},
        {"no task id",
         noteWithFile("n1", "f1"),
         {},
         spoken,
         noId,
         R"({"unique_id":"n1","append_unique_ids":[],"file_id":"f1","segments":[)" + segment + "]}"},
        {"nobody spoke",
         noteWithFile("n1", "f1"),
         {},
         silent,
         task,
         R"({"unique_id":"n1","append_unique_ids":[],"file_id":"f1"})"},
        {"no task",
         noteWithFile("n1", std::nullopt),
         {},
         spoken,
         std::nullopt,
         R"({"unique_id":"n1","append_unique_ids":[],"file_id":null})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recordingSummaryBody(c.note, c.appended, c.transcript, c.task), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vorlen
