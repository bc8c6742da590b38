/*
 * Checks how the writing service turns HTTP answers into results, and which requests it sends,
 * against a local service whose data each test scripts. A test fills the served data or a raw
 * body, runs one call to its end with runTask, and then looks at the typed value or the error. The
 * requests recorded by the service show paths, query values and bodies. Malformed optional data
 * tends to become an empty value, while a bad envelope or a refusal becomes an error with a code
 * and a message.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "local_service/routes/note_op_state.h"
#include "writing_fixture.h"

using namespace vorlen;
using namespace vorlen::writing;
using vorlen::test::runTask;

namespace {

// Also the base for a single template, whose encoded code follows as a further path segment.
const QString kTemplates = QStringLiteral("/v1/government-writing/templates");
const QString kRecord = QStringLiteral("/v1/government-writing/record");
const QString kStatus = QStringLiteral("/v1/government-writing/generation-status");

class WritingCallsTest : public vorlen::writing::test::WritingServiceTest {};

TEST_F(WritingCallsTest, TheCatalogueKeepsEntriesWithCodeAndName) {
    // Of these five entries two survive: the second has no name, the third no code and the fourth
    // is a number. The numeric code 12 is read as the text "12", and the text "true" does not set
    // `hot`.
    served().templatesData = QJsonObject{
        {"templates",
         QJsonArray{QJsonObject{{"template_code", "a"}, {"name", QStringLiteral("甲")}},
                    QJsonObject{{"template_code", "b"}}, QJsonObject{{"name", QStringLiteral("丙")}}, 7,
                    QJsonObject{{"template_code", 12}, {"name", QStringLiteral("丁")}, {"hot", "true"}}}}};
    const auto r = runTask(writing->loadTemplates());
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value().size(), 2);
    EXPECT_EQ(r.value()[0].templateCode, "a");
    EXPECT_EQ(r.value()[1].templateCode, "12");
    EXPECT_FALSE(r.value()[1].hot);

    // An object where the list belongs gives a successful, empty catalogue and not an error.
    served().templatesData = QJsonObject{{"templates", QJsonObject{{"template_code", "a"}}}};
    const auto notAList = runTask(writing->loadTemplates());
    ASSERT_TRUE(notAList.ok());
    EXPECT_TRUE(notAList.value().isEmpty());
}

TEST_F(WritingCallsTest, EnvelopesAreUnwrappedByTheirCodes) {
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        bool ok;
        int code;
        QString message;
    };
    // Codes 100 and 200 both mean success, also when sent as text. A refusal keeps the server's
    // code, here 4003, and `msg` wins over `message`; an answer that cannot be unwrapped has code
    // 0 and the general format message.
    const QList<Case> cases{
        {"code 100 is success", R"({"code":100,"data":{"templates":[]}})", 200, true, 0, {}},
        {"code as text", R"({"code":"200","data":{"templates":[]}})", 200, true, 0, {}},
        {"data not an object", R"({"code":200,"data":[1]})", 200, false, 0,
         QStringLiteral("服务返回数据格式错误")},
        {"body not an object", R"([1,2])", 200, false, 0, QStringLiteral("服务返回数据格式错误")},
        {"refused with msg", R"({"code":4003,"msg":"无权限","message":"other"})", 200, false, 4003,
         QStringLiteral("无权限")},
        {"refused with message", R"({"code":4003,"message":"别的"})", 200, false, 4003,
         QStringLiteral("别的")},
        {"not JSON", "<html></html>", 200, false, 0, QStringLiteral("服务返回数据格式错误")},
    };
    for (const Case& c : cases) {
        // The std::string makes this a comparison of text; two plain char pointers would be
        // compared by address.
        answer(kTemplates, c.body, c.status,
               c.name == std::string("not JSON") ? "text/html" : "application/json");
        const auto r = runTask(writing->loadTemplates());
        EXPECT_EQ(r.ok(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(r.error().exception.code, c.code) << c.name;
            EXPECT_EQ(r.error().exception.message, c.message) << c.name;
        }
    }
}

TEST_F(WritingCallsTest, ATemplateCodeIsOnePercentEncodedSegment) {
    // The code holds a space and a slash on purpose. Sent as "a%20b%2Fc" it stays one segment,
    // whereas a raw slash would split it in two. `forms` is an object instead of a list and reads
    // as empty.
    served().templateData.insert(QStringLiteral("a b/c"), QJsonObject{{"template_code", "a b/c"},
                                                                      {"name", QStringLiteral("模板")},
                                                                      {"forms", QJsonObject{{"id", "x"}}}});
    const auto r = runTask(writing->loadTemplate(QStringLiteral("a b/c")));
    ASSERT_TRUE(r.ok()) << r.error().exception.message.toStdString();
    EXPECT_EQ(r.value().templateCode, "a b/c");
    EXPECT_TRUE(r.value().forms.isEmpty());
    ASSERT_EQ(service->requestsTo(kTemplates + QStringLiteral("/a%20b%2Fc")).size(), 1u);

    // An unknown template is an error with code 404, unlike an unknown record, which is a success
    // without a value.
    const auto missing = runTask(writing->loadTemplate(QStringLiteral("nope")));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().exception.code, 404);
}

TEST_F(WritingCallsTest, ARecordExistsOnlyWhenGeneratedIsTrue) {
    // The version "3" is read from text, and a date that cannot be parsed leaves `generatedAt`
    // empty without losing the record.
    served().records.insert("n1",
                            QJsonObject{{"generated", true}, {"version", "3"}, {"generated_at", "bad"}});
    served().records.insert("n2", QJsonObject{{"generated", "true"}});
    const auto one = runTask(writing->findRecordByNote("n1"));
    ASSERT_TRUE(one.ok());
    ASSERT_TRUE(one.value().has_value());
    EXPECT_EQ(one.value()->version, 3);
    EXPECT_FALSE(one.value()->generatedAt.has_value());
    // n2 has the text "true" instead of the boolean and n3 has no entry at all; both count as no
    // record.
    for (const char* id : {"n2", "n3"}) {
        const auto none = runTask(writing->findRecordByNote(id));
        ASSERT_TRUE(none.ok()) << id;
        EXPECT_FALSE(none.value().has_value()) << id;
    }
    EXPECT_EQ(service->requestsTo(kRecord).back().queryValue("note_unique_id"), "n3");
}

TEST_F(WritingCallsTest, AStatusTakesTextFormsAndEmptyTextsForMissingFields) {
    // Two answers are queued for the same request id, and each call to loadGenerationStatus takes
    // the next one.
    served().statusSequences.insert(
        "r1",
        {QJsonObject{{"status", "finalizing"}, {"generation_id", 77}},
         QJsonObject{{"status", "failed"}, {"error_message", QStringLiteral("超时")}, {"error_code", 5}}});
    const auto first = runTask(writing->loadGenerationStatus("r1"));
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.value().isProcessing());
    EXPECT_EQ(first.value().generationId, "77");
    EXPECT_EQ(first.value().outputMarkdown, QString());
    const auto second = runTask(writing->loadGenerationStatus("r1"));
    ASSERT_TRUE(second.ok());
    // A failed generation is neither processing nor succeeded, so a caller has to test both.
    EXPECT_FALSE(second.value().isProcessing());
    EXPECT_FALSE(second.value().isSucceeded());
    EXPECT_EQ(second.value().errorMessage, QStringLiteral("超时"));
    EXPECT_EQ(service->requestsTo(kStatus).back().queryValue("request_id"), "r1");
}

TEST_F(WritingCallsTest, SavingSendsTheKeysInOrderAndReportsARefusal) {
    const QJsonArray ops{
        QJsonObject{{"insert", QStringLiteral("标题\n")}, {"attributes", QJsonObject{{"header", 1}}}}};
    const auto saved = runTask(writing->saveNoteContent("note-9", 2, ops));
    ASSERT_TRUE(saved.ok());
    const auto requests = service->requestsTo("/v1/block/update-content");
    ASSERT_EQ(requests.size(), 1u);
    const QByteArray body = requests[0].body;
    // Order is checked in the raw bytes because a parsed QJsonObject no longer has the order sent.
    // Starting at -1 lets the first key match at 0, and a missing key gives -1, which is not
    // greater than `at` and fails.
    qsizetype at = -1;
    for (const char* key : {"\"unique_id\"", "\"content\"", "\"type\"", "\"attr\"", "\"number_of_words\""}) {
        const qsizetype next = body.indexOf(key);
        EXPECT_GT(next, at) << key;
        at = next;
    }
    const QJsonObject json = requests[0].jsonBody();
    EXPECT_EQ(json.value("content").toArray(), ops);
    EXPECT_EQ(json.value("type").toInt(), 1);
    EXPECT_EQ(json.value("attr").toObject(), QJsonObject());
    EXPECT_EQ(json.value("number_of_words").toInt(), 2);

    // A reference to the service's own state, so that what is set here affects the calls below.
    // The refusal carries the scripted code 4100 with the general save message.
    auto& ops_state = service->state<local::NoteOpState>();
    ops_state.scripted.insert("/v1/block/update-content", 4100);
    ops_state.messages.insert("/v1/block/update-content", QString());
    const auto refused = runTask(writing->saveNoteContent("note-9", 2, ops));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().exception.code, 4100);
    EXPECT_EQ(refused.error().exception.message, QStringLiteral("保存修改失败，请稍后重试"));
    // Only the message changes; the code scripted above still applies, and the server's text now
    // replaces the general one.
    ops_state.messages.insert("/v1/block/update-content", QStringLiteral("笔记不存在"));
    const auto named = runTask(writing->saveNoteContent("note-9", 2, ops));
    EXPECT_EQ(named.error().exception.message, QStringLiteral("笔记不存在"));
}

}  // namespace
