// The transcript as an export note: speaker lines, times, texts and the marked images.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "detail/transcript_export_builder.h"

using namespace vorlen;
using namespace vorlen::detail;

namespace {

TranscriptSegment seg(std::optional<qint64> begin, std::optional<qint64> end, const QString& text,
                      std::optional<QString> userId = std::nullopt,
                      std::optional<QString> name = std::nullopt) {
    TranscriptSegment s;
    s.beginTime = begin;
    s.endTime = end;
    s.text = text;
    s.userId = std::move(userId);
    s.userName = std::move(name);
    return s;
}

// The end is fixed at 10 ms after the start. The start and the show time are given apart, so a
// test can put them in different segments.
TranscriptExportImageMarker mark(const QString& path, qint64 start, qint64 show) {
    TranscriptExportImageMarker m;
    m.media.path = path;
    m.media.id = QStringLiteral("img");
    m.startTime = start;
    m.endTime = start + 10;
    m.showTime = show;
    return m;
}

// Flattens the operations to one string each, with an image reduced to a marker, so a test can
// compare order and line breaks without parsing embeds.
QStringList inserts(const ContentList& ops) {
    QStringList out;
    for (const ContentItem& op : ops) {
        out.append(op.attributes.type == ElementType::image ? QStringLiteral("<img>")
                                                            : op.insert.value_or(QString()));
    }
    return out;
}

}  // namespace

TEST(TranscriptExportBuilder, SpeakerLineWithTimeAndColour) {
    // The two switches are speaker first, then time. 65000 ms is 65 s, shown as 01:05.
    const ContentList ops = buildTranscriptExportContentItems(TranscriptExportFormat::markdown, {},
                                                              {seg(65000, 70000, "大家好", "2")}, true, true);
    ASSERT_EQ(ops.size(), 4);
    EXPECT_EQ(ops[0].insert, QStringLiteral("2 "));
    EXPECT_EQ(ops[0].attributes.bold, true);
    EXPECT_EQ(ops[0].attributes.color, QStringLiteral("#EBB37F"));
    EXPECT_EQ(ops[1].insert, QStringLiteral("发言人 2 [01:05]："));
    EXPECT_EQ(ops[1].attributes.bold, true);
    // The line break opens the text's own operation, so the bold of the speaker line ends before
    // it.
    EXPECT_EQ(ops[2].insert, QStringLiteral("\n大家好"));
    EXPECT_FALSE(ops[2].attributes.bold.value_or(false));
    EXPECT_EQ(ops[3].insert, QStringLiteral("\n"));
}

TEST(TranscriptExportBuilder, SwitchesDecideTheLines) {
    const QList<TranscriptSegment> two{seg(0, 1000, "a", "1"), seg(3'700'000, 3'800'000, "b", "1")};
    // Each segment is its text and a closing line break. The extra "\n" in the middle stands
    // between segments, so it does not follow the last one.
    EXPECT_EQ(inserts(buildTranscriptExportContentItems(TranscriptExportFormat::pdf, {}, two, false, false)),
              QStringList({"\na", "\n", "\n", "\nb", "\n"}));
    // 3,700,000 ms is 3700 s, or 1 h 1 min 40 s. The hours appear only when there are any: the
    // first time stays 00:00.
    EXPECT_EQ(inserts(buildTranscriptExportContentItems(TranscriptExportFormat::pdf, {}, two, false, true)),
              QStringList({"00:00：", "\na", "\n", "\n", "01:01:40：", "\nb", "\n"}));
    // With the speaker shown, a segment without one shows no time either.
    EXPECT_EQ(inserts(buildTranscriptExportContentItems(TranscriptExportFormat::pdf, {}, {seg(0, 1, "x")},
                                                        true, true)),
              QStringList({"\nx", "\n"}));
    EXPECT_TRUE(buildTranscriptExportContentItems(TranscriptExportFormat::pdf, {}, {}, true, true).isEmpty());
}

TEST(TranscriptExportBuilder, MarksBelongToTheSegmentOfTheirShowTime) {
    const QList<TranscriptSegment> two{seg(0, 4000, "a"), seg(5000, 8000, "b")};
    const QString remote = QStringLiteral("user/1/img.png");
    // At the next begin: the next segment's; after the last end: the last one's.
    const QList<TranscriptExportImageMarker> marks{mark(remote, 4000, 5000), mark(remote, 9000, 9000),
                                                   mark(remote, 100, 4999)};
    // Images follow their segment's text and each takes a line break of its own, before the blank
    // line that parts the segments. The two marks of b keep the order they were given in.
    EXPECT_EQ(
        inserts(buildTranscriptExportContentItems(TranscriptExportFormat::pdf, marks, two, false, false)),
        QStringList({"\na", "\n", "<img>", "\n", "\n", "\nb", "\n", "<img>", "\n", "<img>", "\n"}));
    const ContentList ops =
        buildTranscriptExportContentItems(TranscriptExportFormat::word, {marks[0]}, two, false, false);
    // Index 5 is the image: two operations for a, the blank line, two for b, then the embed.
    const QJsonObject embed =
        QJsonDocument::fromJson(ops[5].insert->toUtf8()).object().value("styled-image").toObject();
    EXPECT_EQ(embed.value("path").toString(), remote);
    EXPECT_TRUE(embed.value("transcript_marker").toBool());
    // Markdown leaves the images out altogether, line breaks included, so the result equals an
    // export without marks.
    EXPECT_EQ(inserts(buildTranscriptExportContentItems(TranscriptExportFormat::markdown, marks, two, false,
                                                        false)),
              QStringList({"\na", "\n", "\n", "\nb", "\n"}));
}

TEST(TranscriptExportBuilder, WordNeverEmbedsALocalFileAndPdfOnlyOneThatExists) {
    QTemporaryDir dir;
    const QString local = dir.filePath("m.png");
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    // Closed before the checks, so the file is complete on disk when its existence is tested.
    file.close();
    Media media;
    media.path = local;
    EXPECT_FALSE(mediaForFormat(media, TranscriptExportFormat::word));
    EXPECT_TRUE(mediaForFormat(media, TranscriptExportFormat::pdf));
    media.url = QStringLiteral("https://cdn.example/m.png");
    // With a remote address at hand, Word gets the media with that address as its path, in place
    // of the local file.
    EXPECT_EQ(mediaForFormat(media, TranscriptExportFormat::word)->path, media.url);
    media.path = dir.filePath("gone.png");
    media.url.reset();
    // Neither an existing file nor an address is left, so there is no media and the caller has to
    // skip the image.
    EXPECT_FALSE(mediaForFormat(media, TranscriptExportFormat::pdf));
    // The forms that count as local: an absolute path, a file address, a network share, and a
    // drive letter with either slash. A relative storage key such as the one below is remote.
    for (const char* path : {"/tmp/a", "file:///a", "\\\\host\\a", "C:\\a", "d:/a"}) {
        EXPECT_TRUE(isLocalExportPath(QString::fromLatin1(path))) << path;
    }
    EXPECT_FALSE(isLocalExportPath(QStringLiteral("user/1/a.png")));
}

TEST(TranscriptExportBuilder, TitleAndNote) {
    ContentItem text;
    text.insert = QStringLiteral("  会议 纪要：Q3 plan, 第二版！更多文字");
    ContentBean note;
    note.unique_id = QStringLiteral("n1");
    note.content = ContentList{text};
    const ContentBean bean =
        buildTranscriptExportBean(TranscriptExportFormat::pdf, {}, {seg(0, 1, "a")}, false, false, note);
    // The title comes from the note's own text, not from the transcript. Four Chinese characters,
    // Q3 and plan make ten, so the cut falls just before 第二版.
    EXPECT_EQ(bean.title, QStringLiteral("会议纪要Q3plan"))
        << "ten characters; blanks and punctuation do not count";
    EXPECT_EQ(bean.unique_id, QStringLiteral("n1"));
    // The body is the transcript alone, its text and the closing line break; the note's old
    // content is not carried over.
    EXPECT_EQ(bean.content->size(), 2);
}

TEST(TranscriptExportBuilder, RecordingMarksUnderDataAndFromAppendRecords) {
    ContentBean note;
    ContentBean record;
    record.unique_id = QStringLiteral("r1");
    Media picture;
    picture.id = QStringLiteral("f9");
    picture.url = QStringLiteral("https://cdn.example/r1.png");
    record.attachment = MediaList{picture};
    note.appendRecords = {record};
    // The first point has no path and finds its picture through the append record r1; the second
    // brings its own path. Numbers may arrive as text and ids as numbers. The third has another
    // type and is dropped although r1 exists, and the fourth names a record the note does not
    // have.
    const QJsonObject answer{
        {"data", QJsonObject{{"point", QJsonArray{QJsonObject{{"type", "3"},
                                                              {"unique_id", "r1"},
                                                              {"start_time", "10"},
                                                              {"end_time", 20},
                                                              {"show_time", 15}},
                                                  QJsonObject{{"type", 3},
                                                              {"oss_path", "user/x.png"},
                                                              {"file_id", 77},
                                                              {"start_time", 1},
                                                              {"end_time", 2},
                                                              {"show_time", 3}},
                                                  QJsonObject{{"type", 1}, {"unique_id", "r1"}},
                                                  QJsonObject{{"type", 3}, {"unique_id", "none"}}}}}}};
    const QList<TranscriptExportImageMarker> marks = parseTranscriptExportImageMarkers(answer, note);
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks[0].media.id, QStringLiteral("f9"));
    EXPECT_EQ(marks[0].startTime, 10);
    EXPECT_EQ(marks[0].showTime, 15);
    EXPECT_EQ(marks[1].media.path, QStringLiteral("user/x.png"));
    EXPECT_EQ(marks[1].media.id, QStringLiteral("77"));
    // An answer that is not an object gives an empty list, not an error.
    EXPECT_TRUE(parseTranscriptExportImageMarkers(QJsonArray{}, note).isEmpty());
}
