/*
 * Follows a note from JSON into its fields, back out through toJson and toDBJson, and through
 * copyWith and the values derived from fields. Reading has three grades of strictness: some bad
 * numbers fall back to defaults, some keys return an error naming the key, and damaged side fields
 * are logged and left absent while the rest is still read. A log capture has to exist before the
 * reads whose lines it counts. toDBJson can also change searchStr on the note it is called on, so
 * the order of calls matters there.
 */
#include "models/content_bean.h"
#include "models/model_json.h"

#include "fake_current_user.h"
#include "log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Malformed text gives a null document, whose object() is empty, so a typo in a test literal
// behaves like {} instead of stopping the test.
QJsonObject obj(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Uses EXPECT because ASSERT needs a function returning void. After a failed read the caller goes
// on with a default note, so later checks may fail as well. The streamed error is evaluated only
// when the check fails, so error() is not called on a good result.
ContentBean read(const char* text) {
    auto r = ContentBean::fromJson(obj(text));
    EXPECT_TRUE(r.ok()) << text << " " << r.error().message().toStdString();
    return r.ok() ? r.value() : ContentBean{};
}

// The content here is itself JSON text inside a JSON string, hence the escaped quotes. The spaces
// around hello matter: joining both inserts gives " hello #tag", and the expected search text is
// that string trimmed.
const char* kTwoOps =
    R"({"unique_id":"n1","content":"[{\"insert\":\" hello \"},{\"insert\":\"#tag\",\"attributes\":{\"type\":\"tag\"}}]"})";

}  // namespace

TEST(ContentBeanDefaultsTest, ConstructedNote) {
    // The defaults are not all zero: status starts at 1 and the upload state at uploadSuccess, so
    // a note built in code counts as uploaded until something sets it otherwise.
    const ContentBean n;
    EXPECT_EQ(n.status, 1);
    EXPECT_EQ(n.isTop, 0);
    EXPECT_EQ(n.is_pinned, 0);
    EXPECT_EQ(n.is_collect, 0);
    EXPECT_EQ(n.is_todo, 0);
    EXPECT_EQ(n.is_toBottom, 0);
    EXPECT_EQ(n.isDownloadSuccess, 0);
    EXPECT_EQ(n.noteStatus, BlockActiveType::unthing);
    EXPECT_EQ(n.isTranslationText, TransTexting::unTransText);
    EXPECT_EQ(n.isUploadSuccess, UploadStatusType::uploadSuccess);
    EXPECT_EQ(n.archiveStatus, NoteArchiveStatus::NOT_ARCHIVE);
    EXPECT_TRUE(n.quotes.isEmpty());
    EXPECT_TRUE(n.appendRecords.isEmpty());
    EXPECT_FALSE(n.isAppendNote());
}

TEST(ContentBeanFromJsonTest, ContentForms) {
    test::ModelLogCapture log;
    const ContentBean two = read(kTwoOps);
    ASSERT_TRUE(two.content.has_value());
    EXPECT_EQ(two.content->size(), 2);
    EXPECT_EQ(two.searchStr, QStringLiteral("hello #tag"));

    // The text "null" means content that is present but empty, with a searchStr that is set and
    // empty. An empty string, an empty array or a missing key leaves both fields absent, and none
    // of these forms is logged.
    const ContentBean nullText = read(R"({"content":"null"})");
    EXPECT_TRUE(nullText.content.has_value() && nullText.content->isEmpty());
    EXPECT_EQ(nullText.searchStr, QString());

    for (const char* empty : {R"({"content":""})", R"({"content":[]})", R"({})"}) {
        const ContentBean n = read(empty);
        EXPECT_FALSE(n.content.has_value()) << empty;
        EXPECT_FALSE(n.searchStr.has_value()) << empty;
    }
    EXPECT_TRUE(log.lines().isEmpty());

    // Broken content is logged once and leaves only the content out.
    const ContentBean broken = read(R"({"unique_id":"n2","content":"[{not json","status":2})");
    EXPECT_FALSE(broken.content.has_value());
    EXPECT_EQ(broken.status, 2);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("n2")));
    // The log line identifies the note by its unique_id but must not quote the content, which
    // keeps the note's text out of the log.
    EXPECT_FALSE(log.lines().first().contains(QStringLiteral("not json")));
}

TEST(ContentBeanFromJsonTest, LenientNumbersTable) {
    struct Case {
        const char* input;
        qint64 updateTime;
        qint64 status;
        UploadStatusType upload;
        BlockActiveType noteStatus;
        QString type;
    };
    // A time of 1700000000123 loses its milliseconds and becomes 1700000000, while 10000000000 is
    // kept, so the cut between the two units lies above that value. Text numbers are trimmed, so "
    // 2 " reads as 2, but 2.5 is not whole and leaves status at 1. Unknown upload, note status and
    // type numbers fall back to uploadSuccess, unthing and text.
    const Case cases[] = {
        {R"({"update_time":1700000000123})", 1700000000, 1, UploadStatusType::uploadSuccess,
         BlockActiveType::unthing, QStringLiteral("text")},
        {R"({"update_time":10000000000,"status":"2"})", 10000000000, 2, UploadStatusType::uploadSuccess,
         BlockActiveType::unthing, QStringLiteral("text")},
        {R"({"update_time":"1700000000123","status":" 2 "})", 1700000000, 2, UploadStatusType::uploadSuccess,
         BlockActiveType::unthing, QStringLiteral("text")},
        {R"({"status":2.5,"isUploadSuccess":"abc"})", 0, 1, UploadStatusType::uploadSuccess,
         BlockActiveType::unthing, QStringLiteral("text")},
        {R"({"isUploadSuccess":0,"noteStatus":3,"type":31})", 0, 1, UploadStatusType::notUpload,
         BlockActiveType::deleted, QStringLiteral("textAndVideo")},
        {R"({"isUploadSuccess":7,"noteStatus":9,"type":99})", 0, 1, UploadStatusType::uploadSuccess,
         BlockActiveType::unthing, QStringLiteral("text")},
        {R"({"isUploadSuccess":-1,"type":"9"})", 0, 1, UploadStatusType::uploadSuccess,
         BlockActiveType::unthing, QStringLiteral("longNote")},
        {R"({"isUploadSuccess":"3"})", 0, 1, UploadStatusType::uploadFail, BlockActiveType::unthing,
         QStringLiteral("text")},
    };
    for (const auto& c : cases) {
        const ContentBean n = read(c.input);
        EXPECT_EQ(n.update_time, c.updateTime) << c.input;
        EXPECT_EQ(n.status, c.status) << c.input;
        EXPECT_EQ(n.isUploadSuccess, c.upload) << c.input;
        EXPECT_EQ(n.noteStatus, c.noteStatus) << c.input;
        EXPECT_EQ(n.type, c.type) << c.input;
    }
}

// Qt's JSON keeps no difference between 2 and 2.0, so a whole-valued real status reads as 2.
TEST(ContentBeanFromJsonTest, WholeValuedRealReadsAsWholeNumber) {
    EXPECT_EQ(read(R"({"status":2.0})").status, 2);
}

TEST(ContentBeanFromJsonTest, StrictKeysGiveTypedErrors) {
    struct Case {
        const char* input;
        const char* key;
    };
    // Each row holds one bad key, so the key in the error can come from nowhere else. Text that
    // looks like a number does not help here: folder_id "12" is refused, although status and
    // book_id accept such text in other tests.
    const Case cases[] = {
        {R"({"is_archive":2})", "is_archive"},
        {R"({"title":5})", "title"},
        {R"({"unique_id":12})", "unique_id"},
        {R"({"id":true})", "id"},
        {R"({"userId":1})", "userId"},
        {R"({"folder_id":"12"})", "folder_id"},
        {R"({"auto_id":1.5})", "auto_id"},
        {R"({"isTranslationText":"1"})", "isTranslationText"},
        {R"({"block_quotes":[1]})", "block_quotes"},
        {R"({"block_quotes":{}})", "block_quotes"},
        {R"({"highlight":"x"})", "highlight"},
        {R"({"content":5})", "content"},
        {R"({"content":true})", "content"},
        {R"({"nonce":[]})", "nonce"},
    };
    for (const auto& c : cases) {
        const auto r = ContentBean::fromJson(obj(c.input));
        ASSERT_FALSE(r.ok()) << c.input;
        EXPECT_EQ(r.error().key, QString::fromLatin1(c.key)) << c.input;
    }
}

TEST(ContentBeanFromJsonTest, OtherFields) {
    // The input has no userId, so the reader takes "stored" from the current user. The fake must
    // therefore be in place before the read.
    test::FakeCurrentUser user(QStringLiteral("u1"), QStringLiteral("ns"), QStringLiteral("stored"));
    const ContentBean n = read(
        R"({"id":"x","unique_id":"n","is_archive":"1","tags":["a","b"],"attr":"{\"isPolishSuccess\":true}",
            "attachment":[{"file_id":"c","sort":3},{"file_id":"b"},{"file_id":"a","sort":0}],
            "card_summary_status":7,"skin":"{\"skin_id\":3}","folder_id":12,"book_id":"4","block_quotes":[{"a":1}],
            "isTranslationText":2,"highlight":{"block_content":["<em class=\"highlight\">会</em>"]}})");
    // unique_id wins over id when both are given; id alone is used when there is no unique_id, as
    // the "only" case below shows.
    EXPECT_EQ(n.id, QStringLiteral("n"));
    EXPECT_EQ(n.userId, QStringLiteral("stored"));
    EXPECT_EQ(n.archiveStatus, NoteArchiveStatus::ARCHIVE);
    EXPECT_EQ(n.tags, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(n.attrSaysPolishSuccess());
    ASSERT_EQ(n.attachment->size(), 3);
    // Attachments come back in order of sort, not of input: a with 0 leads, b without a sort
    // follows, and c with 3 is last.
    EXPECT_EQ(n.attachment->at(0).id, QStringLiteral("a"));
    EXPECT_EQ(n.attachment->at(1).id, QStringLiteral("b"));
    EXPECT_EQ(n.attachment->at(2).id, QStringLiteral("c"));
    EXPECT_EQ(n.cardSummaryStatus, CardSummaryStatus::NOT_TEMPLATE);
    EXPECT_EQ(n.skin->skinId, 3);
    EXPECT_EQ(n.folderId, 12);
    EXPECT_EQ(n.bookId, 4);
    EXPECT_EQ(n.blockQuotes->size(), 1);
    EXPECT_EQ(n.isTranslationText, TransTexting::transTextSuccess);
    ASSERT_TRUE(n.highlightModel().has_value());
    EXPECT_EQ(n.highlightModel()->blockContent->size(), 1);
    EXPECT_FALSE(n.size.has_value());

    // A missing status and the unknown number 7 both give NOT_TEMPLATE, but text that is no number
    // leaves the field absent. Code that reads it has to handle both outcomes.
    EXPECT_EQ(read(R"({})").cardSummaryStatus, CardSummaryStatus::NOT_TEMPLATE);
    EXPECT_FALSE(read(R"({"card_summary_status":"abc"})").cardSummaryStatus.has_value());
    EXPECT_EQ(read(R"({"card_summary_status":"2"})").cardSummaryStatus, CardSummaryStatus::SUCCESS);
    EXPECT_EQ(read(R"({"id":"only"})").id, QStringLiteral("only"));
    // Tags as the row form stores them (JSON text) are not read back.
    EXPECT_FALSE(read(R"({"tags":"[\"a\"]"})").tags.has_value());
}

TEST(ContentBeanFromJsonTest, BrokenSideFieldsAreLoggedAndLeftOut) {
    test::ModelLogCapture log;
    const ContentBean n =
        read(R"({"attachment":"not a list","attr":"[1]","skin":"{x","unique_id":"n","status":2})");
    EXPECT_FALSE(read(R"({"skin":{"skin_id":"3"}})").skin.has_value());
    EXPECT_FALSE(n.attachment.has_value());
    EXPECT_FALSE(n.attr.has_value());
    EXPECT_FALSE(n.skin.has_value());
    EXPECT_EQ(n.status, 2);
    // One line for each damaged field: attachment, attr and skin from the first read, plus the
    // skin whose skin_id is text from the second. Both reads have to come before this count.
    EXPECT_EQ(log.lines().size(), 4);
    // One bad item discards the whole attachment list. A value that is neither list nor text gives
    // an empty list instead of an absent one.
    EXPECT_FALSE(read(R"({"attachment":[{"file_id":1}]})").attachment.has_value());
    EXPECT_TRUE(read(R"({"attachment":5})").attachment->isEmpty());
    EXPECT_FALSE(read(R"({"attr":""})").attr.has_value());
}

TEST(ContentBeanToJsonTest, DefaultNoteKeys) {
    // Absent fields are written in two ways: the six keys checked first are left out altogether,
    // while other absent fields appear as null.
    const QJsonObject o = ContentBean{}.toJson();
    EXPECT_FALSE(o.contains(QStringLiteral("content")));
    EXPECT_FALSE(o.contains(QStringLiteral("auto_id")));
    EXPECT_FALSE(o.contains(QStringLiteral("attachment")));
    EXPECT_FALSE(o.contains(QStringLiteral("highlight")));
    EXPECT_FALSE(o.contains(QStringLiteral("card_summary_status")));
    EXPECT_FALSE(o.contains(QStringLiteral("skin")));
    const QJsonObject expected{
        {QStringLiteral("type"), 1},        {QStringLiteral("isUploadSuccess"), 2},
        {QStringLiteral("status"), 1},      {QStringLiteral("is_pinned"), 0},
        {QStringLiteral("is_collect"), 0},  {QStringLiteral("is_todo"), 0},
        {QStringLiteral("is_toBottom"), 0}, {QStringLiteral("isDownloadSuccess"), 0},
        {QStringLiteral("is_archive"), 0},  {QStringLiteral("noteStatus"), 0},
        {QStringLiteral("is_top"), 0},      {QStringLiteral("isTranslationText"), 0},
    };
    // The loop walks the keys that were written, so it would not notice a dropped one; the count
    // after it does. Of the 41 keys, 12 have a value and the other 29 must be null.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (expected.contains(it.key())) {
            EXPECT_EQ(it.value(), expected.value(it.key())) << it.key().toStdString();
        } else {
            EXPECT_TRUE(it.value().isNull()) << it.key().toStdString();
        }
    }
    EXPECT_EQ(o.size(), 41);
}

TEST(ContentBeanToJsonTest, RoundTripKeepsDataButLosesFolder) {
    ContentBean n = read(kTwoOps);
    n.folderId = 12;
    n.tags = QStringList{QStringLiteral("t")};
    n.type = QStringLiteral("textAndVideo");
    n.update_time = 1700000000000;
    const QJsonObject o = n.toJson();
    EXPECT_EQ(o.value(QStringLiteral("type")).toInt(), 31);
    // The writer uses folderId but the reader looks for folder_id, so the folder is lost when a
    // note goes through toJson and fromJson. Anything relying on that round trip has to carry the
    // folder separately.
    EXPECT_EQ(o.value(QStringLiteral("folderId")).toInt(), 12);
    EXPECT_FALSE(o.contains(QStringLiteral("folder_id")));
    // The writer also reduces milliseconds to seconds, so a time set directly on the field comes
    // out as 1700000000.
    EXPECT_EQ(o.value(QStringLiteral("update_time")).toInteger(), 1700000000);
    const ContentBean back = ContentBean::fromJson(o).value();
    EXPECT_FALSE(back.folderId.has_value());
    EXPECT_EQ(back.content, n.content);
    EXPECT_EQ(back.tags, n.tags);
    EXPECT_EQ(back.type, n.type);
    // A type name without a number of its own is written as 1, the number of text.
    n.type = QStringLiteral("unknown");
    EXPECT_EQ(n.toJson().value(QStringLiteral("type")).toInt(), 1);
}

TEST(ContentBeanToDBJsonTest, RowForm) {
    ContentBean n = read(kTwoOps);
    // toDBJson works out searchStr from the content again and stores the result on the note as
    // well as in the row, so the stale value disappears from both.
    n.searchStr = QStringLiteral("stale");
    n.autoId = 5;
    QJsonObject row = n.toDBJson();
    EXPECT_TRUE(row.value(QStringLiteral("content")).isString());
    EXPECT_EQ(row.value(QStringLiteral("searchStr")).toString(), QStringLiteral("hello #tag"));
    EXPECT_EQ(n.searchStr, QStringLiteral("hello #tag"));
    // The row holds tags as JSON text, so absent tags become the four-letter text "null", not a
    // JSON null.
    EXPECT_EQ(row.value(QStringLiteral("tags")).toString(), QStringLiteral("null"));
    EXPECT_FALSE(row.contains(QStringLiteral("auto_id")));
    EXPECT_EQ(row.value(QStringLiteral("id")).toString(), QStringLiteral("n1"));
    EXPECT_FALSE(row.contains(QStringLiteral("highlight")));
    EXPECT_FALSE(row.contains(QStringLiteral("folderId")));
    // auto_id is written in two cases: when a number is passed in, here 7, or when the second
    // argument is true and the note has its own, here 5. Otherwise the key is left out, even
    // though autoId is set.
    EXPECT_EQ(n.toDBJson(7).value(QStringLiteral("auto_id")).toInt(), 7);
    EXPECT_EQ(n.toDBJson(std::nullopt, true).value(QStringLiteral("auto_id")).toInt(), 5);
    n.autoId.reset();
    EXPECT_FALSE(n.toDBJson(std::nullopt, true).contains(QStringLiteral("auto_id")));

    // The row reads back through the same reader; tags stored as "null" come back absent.
    const ContentBean back = ContentBean::fromJson(row).value();
    EXPECT_EQ(back.content, n.content);
    EXPECT_FALSE(back.tags.has_value());

    // Cleared fields still give usable row values: status falls back to 1 and is_collect to 0.
    // Absent content and attachment are written as null, whereas an absent skin has no key at all.
    ContentBean absent;
    absent.status.reset();
    absent.is_collect.reset();
    absent.update_time = 1700000000000;
    row = absent.toDBJson();
    EXPECT_EQ(row.value(QStringLiteral("status")).toInt(), 1);
    EXPECT_EQ(row.value(QStringLiteral("is_collect")).toInt(), 0);
    EXPECT_EQ(row.value(QStringLiteral("update_time")).toInteger(), 1700000000);
    EXPECT_TRUE(row.value(QStringLiteral("content")).isNull());
    EXPECT_TRUE(row.value(QStringLiteral("attachment")).isNull());
    EXPECT_FALSE(row.contains(QStringLiteral("skin")));
}

TEST(ContentBeanToDBJsonTest, VaultNoteKeepsPlainTextOutOfTheRow) {
    ContentBean n = read(kTwoOps);
    n.isVault = 1;
    n.searchStr = QStringLiteral("kept");
    const QJsonObject row = n.toDBJson();
    EXPECT_TRUE(row.value(QStringLiteral("content")).isNull());
    EXPECT_TRUE(row.value(QStringLiteral("searchStr")).isNull());
    // For a vault note toDBJson leaves the searchStr in memory alone and only keeps it out of the
    // row. Once isVault is 0, the next call writes the content and replaces "kept" with the text
    // computed from it.
    EXPECT_EQ(n.searchStr, QStringLiteral("kept"));
    n.isVault = 0;
    EXPECT_TRUE(n.toDBJson().value(QStringLiteral("content")).isString());
    EXPECT_EQ(n.searchStr, QStringLiteral("hello #tag"));
}

TEST(ContentBeanCopyTest, CopyWith) {
    ContentBean n = read(kTwoOps);
    n.polish_status = 2;
    n.folderId = 3;
    n.quotes.append(QJsonObject{{QStringLiteral("q"), 1}});
    ContentBean c = n.copyWith({.status = 2});
    EXPECT_EQ(c.status, 2);
    // copyWith does not carry polish_status over, so the copy reports notStart although the source
    // is complete. An attr with isPolishSuccess is enough to make it complete again.
    EXPECT_FALSE(c.polish_status.has_value());
    EXPECT_EQ(n.polishStatus(), PolishStateEnum::polishComplete);
    EXPECT_EQ(c.polishStatus(), PolishStateEnum::notStart);
    c.attr = QJsonObject{{QStringLiteral("isPolishSuccess"), true}};
    EXPECT_EQ(c.polishStatus(), PolishStateEnum::polishComplete);
    // Undoing the three differences makes both notes equal, which shows that the other compared
    // fields, such as folderId and quotes, came across in the copy.
    c.attr = n.attr;
    c.status = n.status;
    c.polish_status = n.polish_status;
    EXPECT_EQ(c, n);
    EXPECT_EQ(n.copyWith().status, n.status);
    // Copies are values: changing the copy's lists never changes the source.
    c.quotes.append(QJsonObject());
    c.content->append(ContentItem{});
    EXPECT_EQ(n.quotes.size(), 1);
    EXPECT_EQ(n.content->size(), 2);
}

TEST(ContentBeanDerivedTest, SummaryAndEmptiness) {
    struct Case {
        std::optional<qint64> summary, sound, shareParse, collectType;
        bool expected;
    };
    // The columns are summary, sound, shareParse and collectType. Sound 4 counts as completed
    // without a summary status; summary 2 counts with sound 3 but not with sound 5; shareParse 2
    // counts together with collectType 1.
    const Case cases[] = {
        {std::nullopt, 4, std::nullopt, std::nullopt, true},
        {2, 3, std::nullopt, std::nullopt, true},
        {2, 5, std::nullopt, std::nullopt, false},
        {std::nullopt, std::nullopt, 2, 1, true},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        ContentBean n;
        n.summaryStatus = c.summary;
        n.soundType = c.sound;
        n.shareParseStatus = c.shareParse;
        n.collectSummaryType = c.collectType;
        EXPECT_EQ(n.isSummaryCompleted(), c.expected);
    }
    // An attachment whose embedding_status is 2, here given as text, completes the summary with no
    // status set on the note itself.
    ContentBean embedded = read(R"({"attachment":[{"embedding_status":"2"}]})");
    EXPECT_TRUE(embedded.isSummaryCompleted());

    EXPECT_TRUE(ContentBean{}.isContentEmpty());
    // An image whose insert is an empty object and text made only of newlines both count as empty;
    // a single letter is enough to change that.
    EXPECT_TRUE(read(R"({"content":[{"insert":"{}","attributes":{"type":"image"}}]})").isContentEmpty());
    EXPECT_TRUE(read(R"({"content":[{"insert":"\n\n"}]})").isContentEmpty());
    EXPECT_FALSE(read(R"({"content":[{"insert":"a\n"}]})").isContentEmpty());
}

TEST(ContentBeanDerivedTest, CountsTimesAndRecords) {
    ContentBean n;
    // Whitespace is not counted, including the newline and the wide space U+3000: "a b\nc" gives
    // 3.
    n.searchStr = QStringLiteral("a b\nc");
    EXPECT_EQ(n.textCount(), 3);
    n.searchStr = QStringLiteral("a\u3000b");
    EXPECT_EQ(n.textCount(), 2);
    ContentBean vault = read(R"({"content":[{"insert":"a b\n"}],"is_vault":1})");
    // A vault note counts differently: "a b\n" gives 4, so the space and the newline are included.
    EXPECT_EQ(vault.textCount(), 4);

    ContentBean s;
    s.create_time = 1700000000;
    ContentBean ms;
    ms.create_time = 1700000000000;
    // Seconds and milliseconds of the same moment must give the same text. Comparing the two
    // results keeps the check independent of the machine's time zone.
    EXPECT_EQ(s.getCreateTime(), ms.getCreateTime());
    EXPECT_TRUE(s.getCreateTime().contains(QStringLiteral("星期")));
    EXPECT_EQ(s.getCreateTimeYMDHM().size(), 16);

    ContentBean parent;
    // A parentId that is set but empty does not make the note an append note.
    parent.parentId = QString();
    EXPECT_FALSE(parent.isAppendNote());
    ContentBean normal;
    ContentBean card;
    card.cardSummaryStatus = CardSummaryStatus::GENERATING;
    ContentBean unset;
    unset.cardSummaryStatus.reset();
    // Records with a default or a cleared cardSummaryStatus both count as normal; of the three,
    // only the generating one is a template record.
    parent.appendRecords = {normal, card, unset};
    EXPECT_EQ(parent.normalAppendRecords().size(), 2);
    EXPECT_EQ(parent.templateAppendRecords().size(), 1);
    EXPECT_EQ(parent.parseLinkStatus(), ParseLinkStatus::none);
    parent.share_parse_task_status = 2;
    EXPECT_EQ(parent.parseLinkStatus(), ParseLinkStatus::success);
}

TEST(ModelJsonTest, ParseTextOfEveryKind) {
    EXPECT_EQ(model_json::parseText(QStringLiteral(" [1,2]"))->toArray().size(), 2);
    EXPECT_TRUE(model_json::parseText(QStringLiteral("{\"a\":1}"))->isObject());
    // The text null parses to a value that is present and holds JSON null, which differs from the
    // empty optional returned for broken text, trailing characters or no text. Bare values such as
    // 7 are accepted too, not just arrays and objects.
    EXPECT_TRUE(model_json::parseText(QStringLiteral("null"))->isNull());
    EXPECT_EQ(model_json::parseText(QStringLiteral("7"))->toInt(), 7);
    EXPECT_FALSE(model_json::parseText(QStringLiteral("{x")).has_value());
    EXPECT_FALSE(model_json::parseText(QStringLiteral("[1] tail")).has_value());
    EXPECT_FALSE(model_json::parseText(QString()).has_value());
}
