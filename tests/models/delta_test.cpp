/*
 * Tests one piece of note content, first its attributes and then the item that joins them to an
 * insert. Reading forgives many bad formatting values, but a wrong kind of type, insert or
 * attributes is an error. There are three written forms: toJson keeps embeds as JSON text, while
 * toEditJson and toShowJson decode them into objects, and the edit form also treats colours
 * differently. The tables compare compact JSON, which Qt writes with sorted keys, so expected
 * strings must list their keys in that order.
 */
#include "models/content_item.h"

#include "log_capture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

QJsonObject obj(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

}  // namespace

TEST(AttributesFromJsonTest, Table) {
    struct Case {
        const char* input;
        const char* expectedStored;  // toJson of the read attributes
        int logLines;
    };
    // Colours lose a trailing !important in any letter case, with the spaces around it, and are
    // dropped if nothing remains. A size may be a number or numeric text: 14.5 is stored as
    // "14.5", but "14px" is dropped. codeblock counts only when code-block is missing, so an
    // explicit false wins over it.
    const Case cases[] = {
        {R"({})", R"({"type":"text"})", 0},
        {R"({"color":"#FF0000 !IMPORTANT","background":"   "})", R"({"color":"#FF0000","type":"text"})", 0},
        {R"({"color":"!important"})", R"({"type":"text"})", 0},
        {R"({"color":12,"background":"red\t!Important  "})", R"({"background":"red","type":"text"})", 0},
        {R"({"size":14})", R"({"size":"14","type":"text"})", 0},
        {R"({"size":14.5})", R"({"size":"14.5","type":"text"})", 0},
        {R"({"size":"14px"})", R"({"type":"text"})", 0},
        {R"({"size":"16"})", R"({"size":"16","type":"text"})", 0},
        {R"({"size":"large"})", R"({"type":"text"})", 0},
        {R"({"codeblock":true})", R"({"code-block":true,"type":"text"})", 0},
        {R"({"code-block":false,"codeblock":true})", R"({"code-block":false,"type":"text"})", 0},
        // A number where a flag belongs stops the formatting there; "type" is still read.
        {R"({"header":2,"bold":1,"italic":true,"link":"x","type":"link"})", R"({"header":2,"type":"link"})",
         1},
        {R"({"header":"2","bold":true})", R"({"type":"text"})", 1},
        {R"({"indent":1,"list":"bullet","align":"center","type":"tag"})",
         R"({"align":"center","indent":1,"list":"bullet","type":"tag"})", 0},
        {R"({"type":"Quote"})", R"({"type":"text"})", 0},
        {R"({"type":"formula","bold":null})", R"({"type":"formula"})", 0},
    };
    for (const auto& c : cases) {
        // Each row gets its own capture, created before the read, so lines logged by one row are
        // not counted for the next.
        test::ModelLogCapture log;
        const auto read = Attributes::fromJson(obj(c.input));
        ASSERT_TRUE(read.ok()) << c.input;
        EXPECT_EQ(QJsonDocument(read.value().toJson()).toJson(QJsonDocument::Compact),
                  QByteArray(c.expectedStored))
            << c.input;
        EXPECT_EQ(log.lines().size(), c.logLines) << c.input;
    }
}

TEST(AttributesFromJsonTest, NonTextTypeFails) {
    // A type that is not text fails the read, unlike unknown text such as "Quote", which the table
    // above shows turning into text.
    EXPECT_FALSE(Attributes::fromJson(obj(R"({"type":3})")).ok());
    EXPECT_EQ(Attributes::fromJson(obj(R"({"type":3})")).error().key, QStringLiteral("type"));
}

// Qt keeps no difference between 14 and 14.0, so a whole-valued real reads as "14".
TEST(AttributesFromJsonTest, WholeValuedRealSizeReadsAsWholeNumber) {
    EXPECT_EQ(Attributes::fromJson(obj(R"({"size":14.0})")).value().size, QStringLiteral("14"));
}

TEST(AttributesWritersTest, ColourRulesOfTheThreeForms) {
    Attributes a;
    a.color = QStringLiteral("#123456 !important");
    a.background = QString::fromLatin1(kSearchHitBackground);
    a.bold = true;
    const QJsonObject stored = a.toJson();
    const QJsonObject edit = a.toEditJson();
    const QJsonObject show = a.toShowJson();
    EXPECT_EQ(stored.value(QStringLiteral("color")).toString(), QStringLiteral("#123456"));
    EXPECT_EQ(stored.value(QStringLiteral("background")).toString(), QStringLiteral("#FFFEF7D2"));
    EXPECT_EQ(show.value(QStringLiteral("color")).toString(), QStringLiteral("#123456"));
    EXPECT_EQ(show.value(QStringLiteral("background")).toString(), QStringLiteral("#FFFEF7D2"));
    // The edit form leaves out the text colour and writes the search-hit background as an explicit
    // null, with the key still present. Other backgrounds pass through, as #00FF00 does below.
    EXPECT_FALSE(edit.contains(QStringLiteral("color")));
    ASSERT_TRUE(edit.contains(QStringLiteral("background")));
    EXPECT_TRUE(edit.value(QStringLiteral("background")).isNull());
    EXPECT_TRUE(edit.value(QStringLiteral("bold")).toBool());

    a.background = QStringLiteral("#00FF00");
    EXPECT_EQ(a.toEditJson().value(QStringLiteral("background")).toString(), QStringLiteral("#00FF00"));
}

TEST(ContentItemTest, ReadTable) {
    struct Case {
        const char* input;
        bool ok;
        const char* stored;
    };
    // An item without insert or attributes still reads, as empty text of type text. An object as
    // insert is refused, so the edit and show forms of a decoded embed cannot be read back through
    // fromJson.
    const Case cases[] = {
        {R"({"insert":"hi"})", true, R"({"attributes":{"type":"text"},"insert":"hi"})"},
        {R"({})", true, R"({"attributes":{"type":"text"},"insert":""})"},
        {R"({"insert":"#a","attributes":{"type":"tag"}})", true,
         R"({"attributes":{"type":"tag"},"insert":"#a"})"},
        {R"({"insert":{"image":"x"}})", false, nullptr},
        {R"({"insert":"x","attributes":"bold"})", false, nullptr},
        {R"({"insert":"x","attributes":{"type":1}})", false, nullptr},
    };
    for (const auto& c : cases) {
        const auto read = ContentItem::fromJson(obj(c.input));
        ASSERT_EQ(read.ok(), c.ok) << c.input;
        // Rows that must fail have no stored text, and their result holds an error, so neither may
        // be used here.
        if (c.ok) {
            EXPECT_EQ(QJsonDocument(read.value().toJson()).toJson(QJsonDocument::Compact),
                      QByteArray(c.stored));
        }
    }
}

TEST(ContentItemTest, EmbedsAreDecodedInEditAndShowForms) {
    ContentItem image{QStringLiteral(R"({"id":"f1","name":"a.png"})"),
                      Attributes::ofType(ElementType::image)};
    for (const QJsonObject& form : {image.toEditJson(), image.toShowJson()}) {
        ASSERT_TRUE(form.value(QStringLiteral("insert")).isObject());
        EXPECT_EQ(form.value(QStringLiteral("insert")).toObject().value(QStringLiteral("name")).toString(),
                  QStringLiteral("a.png"));
    }
    EXPECT_TRUE(image.toJson().value(QStringLiteral("insert")).isString());

    // The type decides about decoding, not the look of the text: an insert that happens to be
    // valid JSON stays a string in a text item.
    ContentItem text{QStringLiteral(R"({"id":1})"), Attributes{}};
    EXPECT_EQ(text.toEditJson().value(QStringLiteral("insert")).toString(), QStringLiteral(R"({"id":1})"));

    ContentItem noInsert{std::nullopt, Attributes::ofType(ElementType::table)};
    EXPECT_EQ(noInsert.toShowJson().value(QStringLiteral("insert")).toObject(), QJsonObject());

    // An embed whose text cannot be parsed is passed on unchanged and logged once. The capture
    // starts after the earlier conversions, so only this one is counted.
    test::ModelLogCapture log;
    ContentItem broken{QStringLiteral("{not json"), Attributes::ofType(ElementType::formula)};
    EXPECT_EQ(broken.toEditJson().value(QStringLiteral("insert")).toString(), QStringLiteral("{not json"));
    EXPECT_EQ(log.lines().size(), 1);
}
