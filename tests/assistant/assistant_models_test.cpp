// The assistant's records: reading, the chat request, folding streamed pieces, the closing
// record, and the small helpers on attachment lists.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "assistant/ai_assistant_text_sanitizer.h"
#include "assistant/dialogue_models.h"
#include "assistant/stream_models.h"

using namespace vorlen;
using namespace vorlen::assistant;

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object here and no
// error, so a typo in a literal shows up later as missing keys.
QJsonObject obj(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Only a note carries its id in contentId; a file or picture gets none there. fileId is filled for
// every kind, which lets the tests see which of the two a caller reads.
ContentAnalysi attachment(qint64 type, const QString& id, qint64 upload = upload_type::kReady) {
    ContentAnalysi a;
    a.contentType = type;
    a.contentId = type == content_type::kNote ? std::optional<QString>(id) : std::nullopt;
    a.fileId = id;
    a.uploadType = upload;
    return a;
}

// A closing record travels as JSON text inside the message string of the last piece, so the object
// is written out compactly to be nested that way.
QString pieceText(const QJsonObject& p) {
    return QString::fromUtf8(QJsonDocument(p).toJson(QJsonDocument::Compact));
}

}  // namespace

TEST(AssistantRequest, NotesGoToBlockIdsAndFilesAndImagesToFilesWithTheirIdOnly) {
    ContentAnalysi noId = attachment(content_type::kNote, QString());
    // Passing a null QString still leaves contentId present, so it is reset to make the id truly
    // absent. The request then lists this note as "" and does not drop it.
    noId.contentId.reset();
    DialogueChat q =
        DialogueChat::sendMsg("d1", "问题",
                              {attachment(content_type::kNote, "n1"), attachment(content_type::kFile, "f1"),
                               attachment(content_type::kImage, "i1"), noId});
    // Among the arguments 0 and 3 occur once each; they come back as type and search_scope.
    const QJsonObject o = q.toSocketJson(1, 0, 1, 3);
    EXPECT_EQ(o.value("block_ids").toArray(), (QJsonArray{"n1", ""}));
    EXPECT_EQ(o.value("files").toArray(),
              (QJsonArray{QJsonObject{{"file_id", "f1"}}, QJsonObject{{"file_id", "i1"}}}));
    EXPECT_EQ(o.value("type").toInt(), 0);
    EXPECT_EQ(o.value("reasoning").toInt(), 1);
    EXPECT_EQ(o.value("search_scope").toInt(), 3);
    EXPECT_EQ(o.value("scene_type").toInt(), 1);
    EXPECT_EQ(o.value("dialogue_id").toString(), "d1");
    // The request repeats the id that sendMsg gave the message, so the reference needs sendMsg to
    // have set one.
    EXPECT_EQ(o.value("unique_id").toString(), *q.uniqueId);
}

TEST(AssistantRequest, TheTitleIsCutTo200UnitsAndTheCreateBodyFillsItsBlanks) {
    // The limit and one above it: 200 units stay whole, 201 lose the last one. The character used
    // is a single UTF-16 unit, so size() counts characters here.
    for (const int length : {200, 201}) {
        DialogueDetailModel d = DialogueDetailModel::createNewDialogue(std::nullopt, 0);
        EXPECT_TRUE(d.setTitle(QString(length, QChar(u'题'))));
        EXPECT_EQ(d.toSSocketJson().value("title").toString().size(), 200) << length;
        // The first title wins: setTitle returns false once one is set.
        EXPECT_FALSE(d.setTitle("另一个"));
    }
    const QJsonObject body = DialogueDetailModel::createNewDialogue(std::nullopt, 3).toCreateDialogueJson();
    EXPECT_EQ(body.value("title").toString(), "");
    EXPECT_EQ(body.value("block_unique_id").toString(), "");
    EXPECT_EQ(body.value("is_deleted").toInt(), 0);
    EXPECT_EQ(body.value("category").toInt(), 0);
    EXPECT_EQ(body.value("scene_type").toInt(), 3);
    // Presence is checked with contains() because value() on a missing key looks like an empty
    // value after toString() or toInt().
    EXPECT_TRUE(body.contains("knowledge_unique_id") && body.contains("file_id"));
}

TEST(AssistantRecords, ReadingFollowsTheKindsOfEachKey) {
    // An unknown number such as 7 and an absent value both fall back to user; 1 is read as system.
    EXPECT_EQ(chatEnumOf(7), ChatEnum::user);
    EXPECT_EQ(chatEnumOf(std::nullopt), ChatEnum::user);
    EXPECT_EQ(chatEnumOf(1), ChatEnum::system);
    // A real number keeps its integer part; a text where a number belongs fails the record.
    EXPECT_EQ(*DialogueChat::fromJson(obj(R"({"id": 12.7})")).value().id, 12);
    EXPECT_FALSE(DialogueChat::fromJson(obj(R"({"id": "12"})")).ok());
    EXPECT_FALSE(DialogueChat::fromJson(obj(R"({"relates": "[]"})")).ok());
    // An event's code is read more loosely than a chat's id above: digits in a text count as the
    // number, and an unreadable or missing code becomes -1 while the record itself still reads.
    const struct {
        const char* json;
        qint64 code;
    } events[] = {
        {R"({"code": 200})", 200}, {R"({"code": "200"})", 200}, {R"({"code": "x"})", -1}, {R"({})", -1}};
    for (const auto& e : events) {
        EXPECT_EQ(AiSSEAnswerModel::fromJson(obj(e.json)).value().code, e.code) << e.json;
    }
    // A stored dialogue's attachments are ready; a missing file type takes the server's state.
    const auto d = DialogueDetailModel::fromJson(obj(
        R"({"dialogue_id":"d","list":[{"send_type":0,"content_analysis":[{"content_type":2,"file_type":null,"upload_type":2}]}]})"));
    ASSERT_TRUE(d.ok());
    const ContentAnalysi& a = d.value().list->first().contentAnalysis->first();
    EXPECT_EQ(a.fileType, 2);
    EXPECT_EQ(a.uploadType, 2);
    EXPECT_EQ(d.value().syncNetworkState, 0);
}

TEST(AssistantFold, PiecesGrowTheRowAndTheClosingRecordReplacesItsText) {
    DialogueChat row = DialogueChat::wait(QString("d1"));
    row.message = QString();
    // A piece with an empty message already moves the row to answer: the state follows the arrival
    // of a piece, not its text.
    row.syncChatStream(obj(R"({"is_stop": false, "message": ""})"));
    EXPECT_EQ(row.state, ChatStateEnum::answer);
    row.syncChatStream(obj(R"({"is_stop": false, "message": "你", "reasoning_content": "想",
                              "relates": [{"id": 1, "url": "https://a.example"}]})"));
    // Texts are appended, but the empty source list is ignored, so the one source from the piece
    // before stays.
    row.syncChatStream(
        obj(R"({"is_stop": false, "message": "好", "reasoning_content": "法", "relates": []})"));
    EXPECT_EQ(*row.message, "你好");
    EXPECT_EQ(*row.reasoningContent, "想法");
    ASSERT_TRUE(row.relates);
    EXPECT_EQ(row.relates->size(), 1);
    row.syncChatStream(obj(R"({"message": "不变"})"));  // no is_stop: nothing changes
    EXPECT_EQ(*row.message, "你好");

    // The sources lie beside the chat, not inside it. They replace the row's own: one before, two
    // after, where appending would give three.
    const QJsonObject record{{"relate_infos", QJsonArray{QJsonObject{{"id", 2}}, QJsonObject{{"id", 3}}}},
                             {"chat", QJsonObject{{"message", "服务器的回答"}, {"id", 9}}}};
    row.syncChatStream({{"is_stop", true}, {"message", pieceText(record)}});
    EXPECT_EQ(row.state, ChatStateEnum::normal);
    EXPECT_EQ(row.isStopChatStream, true);
    EXPECT_EQ(*row.message, "服务器的回答");
    EXPECT_EQ(row.relates->size(), 2);
    EXPECT_EQ(row.id, 9);
}

TEST(AssistantFold, AClosingRecordWithoutChatEmptiesTheTextAndABrokenOneKeepsIt) {
    DialogueChat row;
    row.message = QStringLiteral("已收到");
    // A closing text that does not parse still ends the stream and sets the state to normal, but
    // leaves the received text alone.
    row.syncChatStream({{"is_stop", true}, {"message", "{not json"}});
    EXPECT_EQ(row.state, ChatStateEnum::normal);
    EXPECT_EQ(*row.message, "已收到");
    // This one parses but holds no chat, so the message becomes absent, which differs from an
    // empty string.
    row.syncChatStream({{"is_stop", true}, {"message", "{}"}});
    EXPECT_FALSE(row.message.has_value());
}

TEST(AssistantAttachments, MergeAddsTheHostNoteOnceAndSyncTypesPictures) {
    const ContentAnalysiList list{attachment(content_type::kNote, "n1"),
                                  attachment(content_type::kFile, "f1")};
    // The host note is added only if it has an id not yet in the list: n1 is there already and an
    // empty id is skipped, so both give 2; n2 gives 3.
    EXPECT_EQ(mergeAiAssistantContentAnalysis(list, attachment(content_type::kNote, "n1")).size(), 2);
    EXPECT_EQ(mergeAiAssistantContentAnalysis(list, attachment(content_type::kNote, "")).size(), 2);
    EXPECT_EQ(mergeAiAssistantContentAnalysis(list, attachment(content_type::kNote, "n2")).size(), 3);
    // A note with a file resolves to 1, a picture alone to 2.
    EXPECT_EQ(resolveAiAssistantUploadType(list), 1);
    EXPECT_EQ(resolveAiAssistantUploadType({attachment(content_type::kImage, "i")}), 2);

    // The type follows the extension whatever its case, so HEIC in capitals counts as a picture
    // (2) and pdf as a file (1). The extension is also what goes out as mime_type, and a name
    // without one sends null.
    ContentAnalysi heic = ContentAnalysi::uploadingResource("f", "photo.HEIC", "/x/f.HEIC", 3);
    ContentAnalysi pdf = ContentAnalysi::uploadingResource("g", "a.pdf", "/x/g.pdf", 3);
    EXPECT_EQ(heic.syncFileType(), 2);
    EXPECT_EQ(pdf.syncFileType(), 1);
    EXPECT_EQ(pdf.toSyncJson().value("mime_type").toString(), "pdf");
    EXPECT_TRUE(ContentAnalysi::uploadingResource("h", "n", "", 1).toSyncJson().value("mime_type").isNull());
}

TEST(AssistantSanitizer, DropsLoneSurrogatesAndKeepsWholeEmoji) {
    // In UTF-16 this emoji is the pair D83D DC4B, the same two units as high and low below; a half
    // is dropped only when its partner is missing.
    const QString emoji = QString::fromUtf8("你好👋");
    const QChar high(0xD83D);
    const QChar low(0xDC4B);
    EXPECT_EQ(AiAssistantTextSanitizer::sanitize(emoji), emoji);
    EXPECT_EQ(AiAssistantTextSanitizer::sanitize(QString("标题") + high), "标题");
    EXPECT_EQ(AiAssistantTextSanitizer::sanitize(QString(low) + "a"), "a");
    EXPECT_EQ(AiAssistantTextSanitizer::sanitize(std::nullopt), "");
    // Entries that are empty, or become empty once cleaned, leave the list, so one of three
    // remains.
    EXPECT_EQ(AiAssistantTextSanitizer::sanitizeList({"", QString(high), "问"}), QStringList{"问"});
}
