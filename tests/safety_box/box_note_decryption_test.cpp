// Box notes sealed as peers seal them (one nonce per note), opened and repaired: the list of
// damaged shapes, one log line each, and where a page is decrypted.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include "foundation/local_log.h"
#include "local_service/routes/vault_state.h"
#include "safety_box/box_note_decryption.h"
#include "support/test_support.h"

using namespace vorlen;
using safety_box::BoxNoteDecryption;

namespace {

// Seals small JSON texts under one fixed key and nonce, puts them into a note and checks what
// BoxNoteDecryption makes of them. The helpers seal and sealed build the input; the tests pass it
// to decryptFromModel for one note, to decryptNoteList for a list, or to decryptPage to see which
// executor is chosen. Where damage is repaired, a LogCapture opened just before the call shows how
// many error lines were written and what they say.
const QByteArray kKey(32, '\x5a');
const QByteArray kNonce("0123456789ab");

// Content and attachments both come through here with the same nonce, because sealed writes a
// single nonce into the note.
QString seal(const QByteArray& plain, const QByteArray& key = kKey) {
    return *local::vaultSeal(key, kNonce, plain);
}

// The attachments argument has three states: no value leaves the field unset, an empty array gives
// a null string, and other bytes are sealed. Empty content also becomes a null string instead of
// the seal of an empty text, so a note can have a nonce and still nothing to open.
ContentBean sealed(const QByteArray& content, const std::optional<QByteArray>& attachments = std::nullopt) {
    ContentBean note;
    note.unique_id = QStringLiteral("n1");
    note.type = QStringLiteral("text");
    // The note carries the nonce as base64 text, while seal works with the raw 12 bytes.
    note.nonce = QString::fromLatin1(kNonce.toBase64());
    note.secretContent = content.isEmpty() ? QString() : seal(content);
    if (attachments) {
        note.secretAttachment = attachments->isEmpty() ? QString() : seal(*attachments);
    }
    return note;
}

int errorLines(const LogCapture& log) {
    return log.count(LogLevel::Error);
}

}  // namespace

TEST(BoxNoteDecryption, ContentShapesAreRepairedWithOneLineEach) {
    // ops is the number of entries expected after the repair and lines the exact number of error
    // lines; line is null where nothing may be logged.
    struct Case {
        const char* name;
        QByteArray content;
        int ops;
        QString firstInsert;
        int lines;
        const char* line;
    };
    // Damage to one element costs that element alone: in [7,"y"] the 7 is logged with index=0 and
    // skipped, "y" remains as the single entry, so ops and lines are both 1. Damage to the whole
    // text, such as a map or broken JSON, gives empty content and one line.
    const Case cases[] = {
        {"a text element", R"(["abc"])", 1, QStringLiteral("abc"), 0, nullptr},
        {"an object insert becomes its JSON text",
         R"([{"insert":{"image":"a.png"},"attributes":{"type":"image"}}])", 1,
         QStringLiteral(R"({"image":"a.png"})"), 0, nullptr},
        {"attributes that are not a map are dropped", R"([{"insert":"x","attributes":5}])", 1,
         QStringLiteral("x"), 1, "field=content.attributes, index=0, actual=int"},
        {"a number element is skipped", R"([7,"y"])", 1, QStringLiteral("y"), 1,
         "field=content, index=0, actual=int"},
        {"an object in place of the list", R"({"insert":"z"})", 0, QString(), 1,
         "field=content, expected=List, actual=Map"},
        {"text that is not JSON", "[oops", 0, QString(), 1, "保险柜数据解析失败: noteId=n1, field=content"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened anew in each round, so the count below covers this case alone.
        LogCapture log;
        const ContentBean note = BoxNoteDecryption::decryptFromModel(sealed(c.content), kKey, nullptr);
        ASSERT_TRUE(note.content.has_value());
        // first() needs a non-empty list, so a wrong size ends the test here, and cases that
        // expect no entries skip the comparison below.
        ASSERT_EQ(note.content->size(), c.ops);
        if (c.ops > 0) {
            EXPECT_EQ(note.content->first().insert.value_or(QString()), c.firstInsert);
        }
        EXPECT_EQ(errorLines(log), c.lines) << log.joined().toStdString();
        if (c.line) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.line))) << log.joined().toStdString();
        }
    }
    const ContentBean text = BoxNoteDecryption::decryptFromModel(sealed(R"(["abc"])"), kKey, nullptr);
    EXPECT_EQ(text.content->first().attributes.type, ElementType::text);
}

TEST(BoxNoteDecryption, AttachmentShapesAreRepairedWithOneLineEach) {
    struct Case {
        const char* name;
        QByteArray attachments;
        int media;
        int lines;
        const char* line;
    };
    // A wrong field keeps its attachment and a wrong entry loses it: the numeric name 12 still
    // gives one media, while the bare 3 gives none. Both cost one error line.
    const Case cases[] = {
        {"isTranslationText as the text 1 becomes the number",
         R"([{"id":"m1","type":"image","isTranslationText":"1"}])", 1, 1,
         "保险柜数据字段类型已兼容: noteId=n1, field=attachment.isTranslationText, index=0, actual=String"},
        {"isTranslationText that is no number is removed",
         R"([{"id":"m1","type":"image","isTranslationText":"x"}])", 1, 1,
         "field=attachment.isTranslationText"},
        {"a number entry is skipped", R"([3])", 0, 1,
         "保险柜数据条目异常: noteId=n1, field=attachment, index=0, actual=int"},
        {"an object in place of the list", R"({"id":"m1"})", 0, 1,
         "field=attachment, expected=List, actual=Map"},
        {"a numeric name becomes text", R"([{"id":"m1","type":"file","name":12}])", 1, 1,
         "field=attachment.name"},
        {"an expiry of upload data given as text",
         R"([{"id":"m1","type":"image","uploadOssBean":{"expire":"30"}}])", 1, 1, "field=attachment.expire"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The content is well formed, so the counted lines can come from the attachments only.
        const ContentBean note =
            BoxNoteDecryption::decryptFromModel(sealed(R"(["t"])", c.attachments), kKey, nullptr);
        ASSERT_TRUE(note.attachment.has_value());
        EXPECT_EQ(note.attachment->size(), c.media);
        EXPECT_EQ(errorLines(log), c.lines) << log.joined().toStdString();
        // Needs no null check as in the content test, because each case here names a line.
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.line))) << log.joined().toStdString();
    }
}

TEST(BoxNoteDecryption, MissingAndEmptySealsAndAWrongKey) {
    ContentBean plain;
    plain.unique_id = QStringLiteral("p");
    ContentItem kept;
    kept.insert = QStringLiteral("stored");
    plain.content = ContentList{kept};
    EXPECT_EQ(BoxNoteDecryption::decryptFromModel(plain, kKey, nullptr).content->first().insert,
              QStringLiteral("stored"))
        << "without a nonce the stored content stays";

    // Has a nonce but null sealed strings. The two fields differ in this state: content is
    // emptied, while the attachment list set below must come through unchanged.
    ContentBean empty = sealed(QByteArray(), QByteArray());
    Media media;
    media.id = QStringLiteral("m");
    empty.attachment = MediaList{media};
    const ContentBean opened = BoxNoteDecryption::decryptFromModel(empty, kKey, nullptr);
    EXPECT_TRUE(opened.content->isEmpty()) << "an empty sealed content gives empty content";
    EXPECT_EQ(opened.attachment->size(), 1) << "an empty sealed attachment list keeps the attachments";

    QSet<QString> failed;
    // The wrong key has the same 32 bytes of length as kKey. The note is still returned, with one
    // placeholder entry as its content, and its id goes into the set passed by the caller.
    const ContentBean wrong =
        BoxNoteDecryption::decryptFromModel(sealed(R"(["secret"])"), QByteArray(32, 'k'), &failed);
    EXPECT_TRUE(failed.contains(QStringLiteral("n1")));
    ASSERT_EQ(wrong.content->size(), 1);
    EXPECT_EQ(wrong.content->first().insert, BoxNoteDecryption::kUndecryptableText);
}

TEST(BoxNoteDecryption, AppendRecordsComeBackDecryptedInTheirOrder) {
    ContentBean parent = sealed(R"(["parent"])");
    for (const char* text : {"first", "second", "third"}) {
        ContentBean record = sealed(QByteArray("[\"") + text + "\"]");
        record.unique_id = QString::fromLatin1(text);
        record.parentId = QStringLiteral("n1");
        parent.appendRecords.append(record);
    }
    const safety_box::DecryptedPage page =
        BoxNoteDecryption::decryptNoteList({parent}, kKey, QStringLiteral("main isolate"));
    ASSERT_EQ(page.notes.size(), 1);
    const QList<ContentBean>& records = page.notes.first().appendRecords;
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].content->first().insert, QStringLiteral("first"));
    EXPECT_EQ(records[2].content->first().insert, QStringLiteral("third"));
    // The record sizes are read from the decrypted page, so this also relies on decryption leaving
    // secretContent in place. Appended records count towards the size of their parent.
    EXPECT_EQ(BoxNoteDecryption::encryptedPayloadSize({parent}),
              parent.secretContent->size() + records[0].secretContent->size() +
                  records[1].secretContent->size() + records[2].secretContent->size());
}

TEST(BoxNoteDecryption, APageAbove32768CharactersGoesToThePool) {
    // Notes whose sealed text adds up to exactly the threshold, and one character more.
    ContentBean note = sealed(R"(["x"])");
    note.secretAttachment.reset();
    // The padding below is the threshold minus base plus extra, so content and padding together
    // give the threshold plus 0 or 1, whatever length the seal has.
    const qint64 base = note.secretContent->size();
    for (const qint64 extra : {qint64(0), qint64(1)}) {
        SCOPED_TRACE(extra);
        ContentBean big = note;
        // Padding in the attachment field counts towards the size; it does not open (logged).
        big.secretAttachment =
            QString(int(BoxNoteDecryption::kPoolThreshold - base + extra), QLatin1Char('A'));
        // Confirms the size before the executor is judged, since an error of one character in the
        // padding would test the wrong side of the limit.
        ASSERT_EQ(BoxNoteDecryption::encryptedPayloadSize({big}), BoxNoteDecryption::kPoolThreshold + extra);
        LogCapture log;
        (void)test::runTask(BoxNoteDecryption::decryptPage({big}, kKey));
        // The limit itself still belongs to the main side; only a size above it moves the work to
        // the worker.
        EXPECT_TRUE(log.contains(extra == 0 ? QStringLiteral("executor=main isolate")
                                            : QStringLiteral("executor=worker isolate")))
            << log.joined().toStdString();
    }
}
