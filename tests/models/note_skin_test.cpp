/*
 * Checks how note skins are read, written and compared, from a single skin image up to a catalogue
 * entry with nested content. Enum numbers and scales that make no sense are left unset, while
 * wrong JSON types in most other places fail the read. The design inside content may come as an
 * object or as JSON text, and both forms must give equal values. Writing and reading again must
 * lose nothing.
 */
#include "models/note_content_skin.h"
#include "models/note_skin_list.h"

#include "model_test_util.h"

using namespace vorlen;

namespace {

struct SkinImageCase {
    const char* name;
    const char* json;
    std::optional<SkinAdaptation> adaptation;
    std::optional<SkinPosition> position;
    std::optional<double> scale;
    bool fullWidth;
};

TEST(NoteSkinTest, SkinImageReadsEnumsAndScaleLeniently) {
    // Numbers outside an enum's range give an unset field and not an error: 8 is still a valid
    // adaptation but 0 and 9 are not, and position ends at 9. A scale may be a number or numeric
    // text, so "1.5" gives 1.5, while "big" leaves it unset.
    const SkinImageCase cases[] = {
        {"adaptation 9", R"({"skin_adaptation":9})", std::nullopt, std::nullopt, std::nullopt, false},
        {"adaptation 0", R"({"skin_adaptation":0})", std::nullopt, std::nullopt, std::nullopt, false},
        {"repeat, centre", R"({"skin_adaptation":8,"position":9})", SkinAdaptation::repeat,
         SkinPosition::center, std::nullopt, false},
        {"position 10", R"({"position":10})", std::nullopt, std::nullopt, std::nullopt, false},
        {"scale text", R"({"scale":"1.5"})", std::nullopt, std::nullopt, 1.5, false},
        {"scale number", R"({"scale":1.5,"is_full_width":true})", std::nullopt, std::nullopt, 1.5, true},
        {"scale word", R"({"scale":"big"})", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto i = SkinImage::fromJson(test::obj(c.json));
        ASSERT_TRUE(i.ok()) << c.name;
        EXPECT_EQ(i.value().skinAdaptation, c.adaptation) << c.name;
        EXPECT_EQ(i.value().position, c.position) << c.name;
        EXPECT_EQ(i.value().scale, c.scale) << c.name;
        EXPECT_EQ(i.value().isFullWidth, c.fullWidth) << c.name;
    }
}

TEST(NoteSkinTest, WrongKindsFailTheRead) {
    // When content is text it must hold a JSON object, so "[1]" fails although it is valid JSON.
    // An error deep inside the design fails the whole entry.
    const char* bad[] = {
        R"({"id":"1"})",
        R"({"category":1.5})",
        R"({"title":3})",
        R"({"content":"{not json"})",
        R"({"content":"[1]"})",
        R"({"content":{"skin_image":[{"type":"1"}]}})",
        R"({"content":{"skin_color":[{"color":1}]}})",
        R"({"content":{"skin_image":[{"is_full_width":1}]}})",
    };
    for (const char* json : bad) {
        EXPECT_FALSE(NoteSkinList::fromJson(test::obj(json)).ok()) << json;
    }
    auto e = NoteSkinList::fromJson(test::obj(R"({"content":{"skin_image":[{},{"type":"1"}]}})"));
    ASSERT_FALSE(e.ok());
    // The first image is empty but valid, so the error names index 1, counted from zero. Nested
    // readers have to pass the path up for this to hold.
    EXPECT_EQ(e.error().key, "content.skin_image[1].type");
}

TEST(NoteSkinTest, ContentAsTextReadsLikeContentAsMap) {
    // The two adjacent literals form one string, and the comma that ends the first separates the
    // two keys.
    const char* design =
        R"({"skin_color":[{"color":"#fff","position":1,"stop":"0.5","type":2,"button_color":"#000"}],)"
        R"("skin_image":[{"position":5,"skin_url":"u","skin_adaptation":3,"type":1,"scale":2,"is_full_width":true}]})";
    QJsonObject asMap = test::obj(R"({"id":4,"cover":"c","title":"t","category":2})");
    asMap.insert("content", test::obj(design));
    // The copy is independent once it is changed, so replacing content below leaves asMap with its
    // object form.
    QJsonObject asText = asMap;
    asText.insert("content", QString::fromUtf8(design));

    auto a = NoteSkinList::fromJson(asMap);
    auto b = NoteSkinList::fromJson(asText);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(a.value(), b.value());
    ASSERT_TRUE(a.value().content);
    // The stop was given as the text "0.5" and has to arrive as a number.
    EXPECT_EQ(a.value().content->skinColor.at(0).stop, 0.5);
    EXPECT_EQ(a.value().content->skinColor.at(0).position, SkinPosition::topLeft);

    // The catalogue cache relies on a lossless round trip.
    auto back = NoteSkinList::fromJson(a.value().toJson());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), a.value());
}

TEST(NoteSkinTest, ContentOfOtherKindsOrNonListDesignParts) {
    // A number as content is ignored, whereas bad text or a list fails the read in the test above.
    auto s = NoteSkinList::fromJson(test::obj(R"({"content":5})"));
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s.value().content);
    // isNull() is false for a missing key, so this also shows that content is written even when it
    // is unset.
    EXPECT_TRUE(s.value().toJson().value("content").isNull());

    auto item = NoteSkinItem::fromJson(test::obj(R"({"skin_color":"red","skin_image":{}})"));
    ASSERT_TRUE(item.ok());
    // Design parts that are not lists read as empty lists. Only entries inside a real list are
    // checked strictly.
    EXPECT_TRUE(item.value().skinColor.isEmpty());
    EXPECT_EQ(json::compact(item.value().toJson()), R"({"skin_color":[],"skin_image":[]})");
}

TEST(NoteSkinTest, NoteContentSkinRoundTrip) {
    auto s = NoteContentSkin::fromJson(test::obj(R"({"skin_id":3})"));
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.value().skinId, 3);
    EXPECT_FALSE(s.value().mode);
    // An unset mode is written as null. QJsonObject keeps its keys sorted, so the text can be
    // compared directly.
    EXPECT_EQ(json::compact(s.value().toJson()), R"({"mode":null,"skin_id":3})");
    EXPECT_FALSE(NoteContentSkin::fromJson(test::obj(R"({"mode":"1"})")).ok());
}

}  // namespace
