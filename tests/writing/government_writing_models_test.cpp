/*
 * Checks how templates, forms and fields are read from loosely typed JSON and which examples a
 * form offers to the user. Small JSON texts are parsed into model objects, mostly from tables in
 * which each row isolates one rule. Reading is lenient: a wrong type gives a default or is
 * skipped. The choice of examples is strict and happens later, in validExamples(), which holds
 * each example against the fields of its own form.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "writing/government_writing_template.h"
#include "writing/writing_json.h"

using namespace vorlen::writing;

namespace {

// Text that is not a JSON object yields an empty object without an error, so a typo in a test's
// JSON looks like missing members.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

GovernmentWritingField field(const char* json) {
    return GovernmentWritingField::fromJson(parse(json));
}

TEST(WritingModels, FieldMembersReadLeniently) {
    struct Case {
        const char* json;
        std::optional<qint64> maxLength;
        bool required;
        bool integer;
        bool supported;
    };
    // A length may be text or a fraction, which is cut ("20" gives 20, 7.9 gives 7), but 0,
    // negative, null or unreadable values mean no limit. `required` needs the JSON value true; 1
    // and "true" do not count. Types match in any letter case, and SELECT or a missing type is
    // unsupported. The input type counts only when `inputConfig` is an object.
    const QList<Case> cases{
        {R"({"maxLength":"20","type":"INPUT"})", 20, false, false, true},
        {R"({"maxLength":7.9,"type":"TEXTAREA"})", 7, false, false, true},
        {R"({"maxLength":0,"type":"input"})", std::nullopt, false, false, true},
        {R"({"maxLength":-1})", std::nullopt, false, false, false},
        {R"({"maxLength":null})", std::nullopt, false, false, false},
        {R"({"maxLength":"abc","required":"true"})", std::nullopt, false, false, false},
        {R"({"required":1,"type":"radio"})", std::nullopt, false, false, true},
        {R"({"required":true,"type":"Checkbox"})", std::nullopt, true, false, true},
        {R"({"inputConfig":[{"inputType":"INTEGER"}],"type":"SELECT"})", std::nullopt, false, false, false},
        {R"({"inputConfig":"INTEGER"})", std::nullopt, false, false, false},
        {R"({"inputConfig":{"inputType":"integer"}})", std::nullopt, false, true, false},
    };
    for (const Case& c : cases) {
        const GovernmentWritingField f = field(c.json);
        EXPECT_EQ(f.maxLength, c.maxLength) << c.json;
        EXPECT_EQ(f.required, c.required) << c.json;
        EXPECT_EQ(f.isInteger(), c.integer) << c.json;
        EXPECT_EQ(f.isSupported(), c.supported) << c.json;
    }
}

TEST(WritingModels, IntegerTexts) {
    struct Case {
        const char* text;
        std::optional<qint64> value;
    };
    // Accepts a sign, surrounding blanks and hexadecimal with 0x or 0X: "0x1A" is 16 + 10 = 26. A
    // leading zero does not mean octal, so "07" is 7. Fractions, exponents, separators and a
    // prefix or sign without digits give nothing. Both ends of the qint64 range are still read,
    // while the 20-digit number is beyond it and is refused, not wrapped.
    const QList<Case> cases{{"+5", 5},
                            {"0x1A", 26},
                            {"-0X1a", -26},
                            {" 7 ", 7},
                            {"07", 7},
                            {"7.0", std::nullopt},
                            {"1e3", std::nullopt},
                            {"1,000", std::nullopt},
                            {"", std::nullopt},
                            {"0x", std::nullopt},
                            {"+", std::nullopt},
                            {"9223372036854775807", std::numeric_limits<qint64>::max()},
                            {"-9223372036854775808", std::numeric_limits<qint64>::min()},
                            {"12345678901234567890", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(writing_json::parseIntegerText(QString::fromUtf8(c.text)), c.value) << c.text;
    }
    // JSON numbers are cut towards zero, so -7.9 gives -7 and not -8. A boolean is not a number,
    // and 1e30 is far above the qint64 maximum of about 9.2e18.
    EXPECT_EQ(writing_json::asInt(QJsonValue(-7.9)), -7);
    EXPECT_EQ(writing_json::asInt(QJsonValue(true)), std::nullopt);
    EXPECT_EQ(writing_json::asInt(QJsonValue(1e30)), std::nullopt);
}

TEST(WritingModels, TemplatesAndFormsSkipWhatIsNoObject) {
    const GovernmentWritingTemplate t = GovernmentWritingTemplate::fromJson(
        parse(R"({"template_code":"notice","name":"通知","version":"12","hot":1,"forms":{"id":"x"}})"));
    EXPECT_EQ(t.version, 12);
    EXPECT_FALSE(t.hot);
    EXPECT_TRUE(t.forms.isEmpty());
    // A version that is no integer falls back to 0.
    EXPECT_EQ(GovernmentWritingTemplateSummary::fromJson(parse(R"({"version":"v2"})")).version, 0);

    // Null and 3 are dropped from the basic fields, and the additional fields add nothing because
    // they are an object, so one field remains. The example without `values` is dropped during
    // reading; e1 stays, since an empty object is enough at this stage.
    const GovernmentWritingForm f = GovernmentWritingForm::fromJson(parse(
        R"({"id":"f","basicFields":[null,3,{"key":"a","type":"INPUT"}],"additionalFields":{"key":"b"},
            "examples":[{"id":"e1","values":{}},{"id":"e2"}],
            "options":[]})"));
    ASSERT_EQ(f.fields().size(), 1);
    EXPECT_EQ(f.fields()[0].key, "a");
    ASSERT_EQ(f.examples.size(), 1);
    EXPECT_EQ(f.examples[0].id, "e1");
}

// A form of three fields and an example built from `values` and `custom` (JSON texts).
GovernmentWritingForm meetingForm(const char* examples) {
    // `examples` is pasted in as it is and must be the text of a JSON array. The required fields
    // are `topic`, with at most 4 characters, and `level`, whose option "other" asks for a custom
    // text; `tags` and `count` (1 to 10) may be left out.
    const QByteArray json = QByteArray(R"({"id":"meeting","exampleFieldKey":"topic","basicFields":[
        {"key":"topic","type":"INPUT","required":true,"maxLength":4},
        {"key":"level","type":"RADIO","required":true,"options":[{"value":"normal"},{"value":"other","customize":true}]},
        {"key":"tags","type":"CHECKBOX","options":[{"value":"a"},{"value":"b"}]}],
        "additionalFields":[{"key":"count","type":"INPUT","inputConfig":{"inputType":"INTEGER","minValue":1,"maxValue":10}}],
        "examples":)") + examples +
                            "}";
    return GovernmentWritingForm::fromJson(QJsonDocument::fromJson(json).object());
}

TEST(WritingModels, ExamplesOfferedForAForm) {
    struct Case {
        const char* name;
        const char* example;  // merged over a valid one
        bool offered;
    };
    // Each row changes one thing in a valid example. Length counts code points: "abc😀" has 4,
    // though it takes 5 UTF-16 units, and fits the limit of 4, while "abcde" does not. Integer
    // fields follow the rules of parseIntegerText, so " 7 " and "07" pass, but "11" exceeds the
    // maximum of 10. A custom text and an option with `customize` need each other, and options are
    // matched with their exact letter case.
    const QList<Case> cases{
        {"valid", "{}", true},
        {"no values", R"({"values":null})", false},
        {"numeric custom value", R"({"customValues":{"level":5}})", false},
        {"upper-case origin", R"({"contentOrigin":"FULLY_SYNTHETIC"})", false},
        {"blank id", R"({"id":"  "})", false},
        {"unknown key", R"({"values":{"topic":"会议","level":"normal","x":"1"}})", false},
        {"custom value without customize", R"({"customValues":{"level":"自定"}})", false},
        {"customize without text", R"({"values":{"topic":"会议","level":"other"}})", false},
        {"customize with blank text",
         R"({"values":{"topic":"会议","level":"other"},"customValues":{"level":" "}})", false},
        {"customize with text",
         R"({"values":{"topic":"会议","level":"other"},"customValues":{"level":"自定"}})", true},
        {"four code points in five units", R"({"values":{"topic":"abc😀","level":"normal"}})", true},
        {"five letters", R"({"values":{"topic":"abcde","level":"normal"}})", false},
        {"integer with blanks", R"({"values":{"topic":"会议","level":"normal","count":" 7 "}})", true},
        {"integer with leading zero", R"({"values":{"topic":"会议","level":"normal","count":"07"}})", true},
        {"integer above the bound", R"({"values":{"topic":"会议","level":"normal","count":"11"}})", false},
        {"integer with a point", R"({"values":{"topic":"会议","level":"normal","count":"7.0"}})", false},
        {"checkbox twice", R"({"values":{"topic":"会议","level":"normal","tags":["a","a"]}})", false},
        {"checkbox not an option", R"({"values":{"topic":"会议","level":"normal","tags":["c"]}})", false},
        {"radio not an option", R"({"values":{"topic":"会议","level":"Normal"}})", false},
    };
    for (const Case& c : cases) {
        QJsonObject example = parse(R"({"id":"e1","name":"样例","contentOrigin":"fully_synthetic",
                                        "values":{"topic":"会议","level":"normal"}})");
        const QJsonObject over = parse(c.example);
        // A member in the row replaces the whole member of the same name. That is why rows with
        // `values` repeat topic and level: nothing inside is merged.
        for (auto it = over.begin(); it != over.end(); ++it) {
            example.insert(it.key(), it.value());
        }
        const QByteArray list = "[" + QJsonDocument(example).toJson(QJsonDocument::Compact) + "]";
        EXPECT_EQ(meetingForm(list.constData()).validExamples().size(), c.offered ? 1 : 0) << c.name;
    }
}

TEST(WritingModels, DuplicateIdsOfferTheFirstValidOne) {
    // The first entry is invalid, as "toolong" has 7 letters for a limit of 4 and `level` is
    // missing, so it does not use up the id. The second takes it, and the third is valid but comes
    // too late.
    const GovernmentWritingForm f = meetingForm(R"([
        {"id":"e","name":"坏","contentOrigin":"fully_synthetic","values":{"topic":"toolong"}},
        {"id":"e","name":"一","contentOrigin":"fully_synthetic","values":{"topic":"会议","level":"normal"}},
        {"id":"e","name":"二","contentOrigin":"fully_synthetic","values":{"topic":"会","level":"normal"}}])");
    ASSERT_EQ(f.validExamples().size(), 1);
    EXPECT_EQ(f.validExamples()[0].name, QStringLiteral("一"));
}

TEST(WritingModels, UnsupportedFieldsAndTheExampleField) {
    const char* example = R"([{"id":"e","name":"一","contentOrigin":"fully_synthetic","values":{"k":"v"}}])";
    // The key is put between quotes, while the other two arguments are raw JSON and have to be
    // arrays.
    const auto form = [](const char* fields, const char* key, const char* examples) {
        const QByteArray json = QByteArray(R"({"exampleFieldKey":")") + key + R"(","basicFields":)" + fields +
                                R"(,"examples":)" + examples + "}";
        return GovernmentWritingForm::fromJson(QJsonDocument::fromJson(json).object());
    };
    const char* withOptional = R"([{"key":"k","type":"INPUT"},{"key":"d","type":"DATE"}])";
    // An optional field of the unsupported type DATE does no harm as long as the example gives no
    // value for it.
    EXPECT_EQ(form(withOptional, "k", example).validExamples().size(), 1);
    // The example field must itself be usable: naming the DATE field, or no field, leaves nothing
    // to offer.
    EXPECT_EQ(form(withOptional, "d", example).validExamples().size(), 0);
    EXPECT_EQ(form(withOptional, "", example).validExamples().size(), 0);
    // The same form as above, but now the example fills the unsupported field and is refused for
    // it.
    const char* given =
        R"([{"id":"e","name":"一","contentOrigin":"fully_synthetic","values":{"k":"v","d":"x"}}])";
    EXPECT_EQ(form(withOptional, "k", given).validExamples().size(), 0);
    // Once the unsupported field is required, no example can be complete, so the one that passed
    // before is no longer offered.
    const char* withRequired = R"([{"key":"k","type":"INPUT"},{"key":"d","type":"DATE","required":true}])";
    EXPECT_EQ(form(withRequired, "k", example).validExamples().size(), 0);
}

}  // namespace
