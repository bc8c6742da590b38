// What every feature asks of a note: its type tests, its creation time, its edit payload, and
// what "存入笔记" makes of it (the kept operations after its content, with the line break, tags,
// type and states the edit is sent with).
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "notes/utils/content_bean_ext.h"

using namespace vorlen;

namespace {

// Exercises the note helpers on notes built in memory, with no store or service behind them. The
// added-text tests pass a note and a list of kept operations to withAddedText, then read the
// returned note. Some flatten its items back to one string; others look at tags, type, send state
// or the number of items. The later tests give a note a single attachment to question the type
// checks, and then turn notes into a displayed time and an edit payload. The tests build their own
// notes, so they do not depend on the order they run in.
ContentItem text(const QString& insert) {
    ContentItem item;
    item.insert = insert;
    return item;
}

// Joins the inserts in item order, so a comparison sees the text whatever way it is split into
// items. Unset content or an unset insert adds nothing.
QString joined(const ContentBean& note) {
    QString out;
    for (const ContentItem& item : note.content.value_or(ContentList{})) {
        out += item.insert.value_or(QString());
    }
    return out;
}

}  // namespace

// The row "ends inside a line" needs a break between the two texts: "旧" + "\n" + "新\n". With "旧\n"
// the break is already there and a second one would leave a blank line. Empty content has no line
// to close, so nothing goes in front of "新\n".
TEST(AddedText, ALineBreakGoesInFrontOnlyWhenTheContentDoesNotEndWithOne) {
    const struct {
        const char* name;
        ContentList content;
        QJsonArray operations;
        const char* expected;
    } cases[] = {
        {"ends with a line break", {text("旧\n")}, {QJsonObject{{"insert", "新\n"}}}, "旧\n新\n"},
        {"ends inside a line", {text("旧")}, {QJsonObject{{"insert", "新\n"}}}, "旧\n新\n"},
        {"empty content", {}, {QJsonObject{{"insert", "新\n"}}}, "新\n"},
        {"nothing kept, open line", {text("旧")}, {}, "旧\n"},
        {"nothing kept, closed line", {text("旧\n")}, {}, "旧\n"},
    };
    for (const auto& c : cases) {
        ContentBean note;
        // The content is assigned even when the case's list is empty, so that row tests a set but
        // empty list and not an unset one.
        note.content = c.content;
        const ContentBean out = notes::ContentBeanExt::withAddedText(note, c.operations);
        EXPECT_EQ(joined(out), QString::fromUtf8(c.expected)) << c.name;
    }
}

// The inline "#报销" must come out as a tag without its "#", placed after the tag the note already
// had. The list is compared as a whole, so a lost old tag, a duplicate or another order fails.
TEST(AddedText, InlineTagsJoinTheNotesTagsAndTheNoteBecomesTextAndImage) {
    ContentBean note;
    // Starts as another type so that the switch to textAndImage is a visible change.
    note.type = QStringLiteral("longNote");
    note.tags = QStringList{QStringLiteral("旧标签")};
    note.content = ContentList{text("图\n")};
    const ContentBean out =
        notes::ContentBeanExt::withAddedText(note, QJsonArray{QJsonObject{{"insert", "发票 #报销 金额\n"}}});
    EXPECT_EQ(out.type, QStringLiteral("textAndImage"));
    EXPECT_EQ(out.tags, (QStringList{QStringLiteral("旧标签"), QStringLiteral("报销")}));
    // The search text has to cover the words after the tag as well, so splitting the operation
    // there must not cut off its rest.
    EXPECT_TRUE(out.searchStr.value_or(QString()).contains(QStringLiteral("金额")));
    // One item was there and one operation came in; more than two items means the operation was
    // split around its tag.
    EXPECT_GT(out.content->size(), 2) << "the tag is an operation of its own";
}

// A note in state add keeps it, since turning it into an edit would lose the fact that it still
// has to be created. The states unthing and edit both end as edit.
TEST(AddedText, TheNoteIsSentAsAnEditUnlessItWasNeverSent) {
    const struct {
        std::optional<BlockActiveType> before;
        BlockActiveType after;
    } cases[] = {{BlockActiveType::unthing, BlockActiveType::edit},
                 {BlockActiveType::edit, BlockActiveType::edit},
                 {BlockActiveType::add, BlockActiveType::add}};
    for (const auto& c : cases) {
        ContentBean note;
        note.noteStatus = c.before;
        // Begins as already uploaded, so the uploading state expected below can only come from the
        // call.
        note.isUploadSuccess = UploadStatusType::uploadSuccess;
        const ContentBean out =
            notes::ContentBeanExt::withAddedText(note, QJsonArray{QJsonObject{{"insert", "x\n"}}});
        EXPECT_EQ(out.noteStatus, c.after) << int(c.before.value_or(BlockActiveType::conflict));
        EXPECT_EQ(out.isUploadSuccess, UploadStatusType::uploading);
    }
}

// Both results read "旧\n" once joined, so the items themselves are compared: a closed line gains
// an item with empty text, an open line gains an item holding just the break.
TEST(AddedText, NothingKeptOnAClosedLineAddsAnEmptyItemAndAnOpenLineOneLineBreak) {
    ContentBean closed;
    closed.content = ContentList{text("旧\n")};
    const ContentBean a = notes::ContentBeanExt::withAddedText(closed, {});
    ASSERT_EQ(a.content->size(), 2);
    // The insert is optional: an item whose insert was left unset would fail here, while empty
    // text passes.
    EXPECT_EQ(a.content->last().insert, QString());
    ContentBean open;
    open.content = ContentList{text("旧")};
    const ContentBean b = notes::ContentBeanExt::withAddedText(open, {});
    ASSERT_EQ(b.content->size(), 2);
    EXPECT_EQ(b.content->last().insert, QStringLiteral("\n"));
}

namespace {

// Gives the note exactly one attachment. Passing nullopt for size or id leaves that field unset,
// which is how the cases reach the missing-value paths.
ContentBean withFirstFile(const QString& type, const QString& path, std::optional<qint64> size,
                          std::optional<QString> id = QStringLiteral("f1")) {
    ContentBean note;
    note.type = type;
    Media m;
    m.id = id;
    m.path = path;
    m.size = size;
    note.attachment = MediaList{m};
    return note;
}

}  // namespace

// The audio check wants type "file", an audio extension in either case and a size below a limit
// between 400 and 600 MB. The video check wants a video type, an extension, a file id and a size
// below a limit between 1 and 7 GB. The rows lie on both sides of these limits without fixing the
// exact values.
TEST(NoteTypeTests, ParsableAttachmentsByTypeExtensionSizeAndId) {
    using E = notes::ContentBeanExt;
    // Decimal megabytes in 64 bits: 7000 * mb is 7,000,000,000, which would overflow a 32-bit int.
    const qint64 mb = 1000 * 1000;
    const struct {
        const char* name;
        ContentBean note;
        bool audio;
        bool video;
    } cases[] = {
        {"upper-case mp3 of 400 MB", withFirstFile("file", "/a/B.MP3", 400 * mb), true, false},
        {"upper-case mp3 of 600 MB", withFirstFile("file", "/a/B.MP3", 600 * mb), false, false},
        {"missing size counts as 0", withFirstFile("file", "/a/b.flac", std::nullopt), true, false},
        {"a pdf is no audio", withFirstFile("file", "/a/b.pdf", 10), false, false},
        {"video of 1 GB", withFirstFile("video", "/a/b.mov", 1000 * mb), false, true},
        {"text and video", withFirstFile("textAndVideo", "/a/b.3gp", 10), false, true},
        {"video without file id", withFirstFile("video", "/a/b.mp4", 10, std::nullopt), false, false},
        {"video of 7 GB", withFirstFile("video", "/a/b.mp4", 7000 * mb), false, false},
        {"no dot in the path", withFirstFile("video", "/a/mp4", 10), false, false},
        {"an mp3 in a voice note", withFirstFile("voice", "/a/b.mp3", 10), false, false},
    };
    // Both checks run on every row, so a file accepted by one is also shown to be refused by the
    // other.
    for (const auto& c : cases) {
        EXPECT_EQ(E::isAIParseAudioFile(c.note), c.audio) << c.name;
        EXPECT_EQ(E::isAIParseVideo(c.note), c.video) << c.name;
    }
    // A voice note counts as audio by its type alone, here without any attachment, while a "file"
    // note depends on its extension.
    ContentBean voice;
    voice.type = QStringLiteral("voice");
    EXPECT_TRUE(E::isAudioNote(voice));
    EXPECT_TRUE(E::isAudioNote(withFirstFile("file", "/a/b.wav", 1)));
    EXPECT_FALSE(E::isAudioNote(withFirstFile("file", "/a/b.txt", 1)));
    // The same note is asked twice and only its archive state differs, so the second answer is due
    // to archiving.
    ContentBean archived = withFirstFile("video", "/a/b.mp4", 1);
    EXPECT_TRUE(E::isShowAIParse(archived));
    archived.archiveStatus = NoteArchiveStatus::ARCHIVE;
    EXPECT_FALSE(E::isShowAIParse(archived));
    // A type string that matches no block type falls back to text instead of failing.
    ContentBean unknown;
    unknown.type = QStringLiteral("no such type");
    EXPECT_EQ(E::toBlockType(unknown), BlockType::text);
}

// An unset creation time shows as empty text. Otherwise month 3, day 7 and hour 9 stay single
// digits, while minute 5 becomes "05" and second 0 becomes "00".
TEST(NoteTypeTests, CreationTimePadsMinutesAndSecondsOnly) {
    ContentBean note;
    EXPECT_EQ(notes::ContentBeanExt::showCreateTime(note), QString());
    // Built from local date and time, so the expected text does not depend on the time zone of the
    // machine.
    note.create_time = QDateTime(QDate(2025, 3, 7), QTime(9, 5, 0)).toSecsSinceEpoch();
    EXPECT_EQ(notes::ContentBeanExt::showCreateTime(note), QStringLiteral("2025-3-7 9:05:00"));
}

// The payload has two kinds of optional fields: an unset status or is_collect is still sent, as 1
// and 0, while the fields listed as absent are dropped until they have a value.
TEST(EditPayload, DefaultsFillTheStateKeysAndUnsetOnesStayOut) {
    ContentBean note;
    note.unique_id = QStringLiteral("n1");
    note.type = QStringLiteral("image");
    note.isTop = 3;
    note.status.reset();
    note.is_collect.reset();
    const QJsonObject body = notes::ContentBeanExt::requestEditParam(note);
    EXPECT_EQ(body.value("unique_id").toString(), "n1");
    EXPECT_EQ(body.value("is_top").toInt(), 3);
    // The type travels as a number, so "image" becomes 2.
    EXPECT_EQ(body.value("type").toInt(), 2);
    EXPECT_EQ(body.value("status").toInt(), 1);
    EXPECT_EQ(body.value("is_collect").toInt(), 0);
    for (const char* absent : {"content", "attr", "number_of_words", "summary_status", "folder_id"}) {
        // Asks for the key itself, because reading a missing key would give 0 or empty text and
        // look like a sent default.
        EXPECT_FALSE(body.contains(absent)) << absent;
    }
    note.content = ContentList{text("x")};
    note.summaryStatus = 2;
    const QJsonObject full = notes::ContentBeanExt::requestEditParam(note);
    EXPECT_EQ(full.value("content").toArray().size(), 1);
    EXPECT_EQ(full.value("summary_status").toInt(), 2);
}
