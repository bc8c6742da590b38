/*
 * Checks that template cards and categories survive a read, write and read again, and that values
 * of the wrong kind fail the read. It also pins the exact JSON of the rewrite query and of a menu
 * item, and that the share designs have thumbnails and usable colours.
 */
#include "models/template_card_model.h"
#include "models/operate_group.h"
#include "models/share_template.h"

#include "model_test_util.h"

using namespace vorlen;

namespace {

TEST(TemplateCardModelTest, CardAndCategoryRoundTrip) {
    auto card = TemplateCardModel::fromJson(::test::obj(
        R"({"id":1,"title":"周报","subtitle":"s","subtitle_alias":"a","emoji":"📝","icon_path":"i","content":"c",)"
        R"("is_system":1,"user_id":2,"display":1,"cate_id":3,"created_at":"x","updated_at":"y"})"));
    ASSERT_TRUE(card.ok());
    // The input names 13 keys and 13 come out, so none of them is lost; the comparison below then
    // covers the values.
    EXPECT_EQ(card.value().toJson().size(), 13);
    EXPECT_EQ(TemplateCardModel::fromJson(card.value().toJson()).value(), card.value());

    auto cat = TemplateCategoryModel::fromJson(::test::obj(R"({"id":1,"name":"n","sort":2})"));
    ASSERT_TRUE(cat.ok());
    // The input has no type. A missing key would be undefined and not null, so this shows that the
    // unset field is written.
    EXPECT_TRUE(cat.value().toJson().value("type").isNull());
    EXPECT_EQ(TemplateCategoryModel::fromJson(cat.value().toJson()).value(), cat.value());
}

TEST(TemplateCardModelTest, WrongKindsFail) {
    // No conversion is made between kinds: true does not pass for 1, and 1.5 is not cut to 1.
    const char* cards[] = {R"({"id":"1"})", R"({"title":2})", R"({"is_system":true})", R"({"cate_id":1.5})"};
    for (const char* json : cards) {
        EXPECT_FALSE(TemplateCardModel::fromJson(::test::obj(json)).ok()) << json;
    }
    EXPECT_FALSE(TemplateCategoryModel::fromJson(::test::obj(R"({"name":1})")).ok());
    EXPECT_FALSE(TemplateCategoryModel::fromJson(::test::obj(R"({"is_deleted":"0"})")).ok());
}

TEST(TemplateCardModelTest, RewriteQueryShareStylesAndMenuItems) {
    // The text can be compared exactly because QJsonObject keeps its keys sorted.
    EXPECT_EQ(json::compact(GenerateRewriteParams{4, "son", QString("src")}.toJson()),
              R"({"card_id":4,"son_block_unique_id":"son","unique_id":"src"})");

    const auto designs = share_template::all();
    ASSERT_EQ(designs.size(), 6);
    EXPECT_EQ(share_template::thumbnail(designs.first()), "ic_share_template1.png");
    EXPECT_EQ(share_template::thumbnail(designs.last()), "ic_share_template6.png");
    for (ShareTemplateEnum t : designs) {
        const ShareTemplateStyle s = share_template::style(t);
        // A default-constructed QColor is invalid, so a design without a text or divider colour
        // fails here.
        EXPECT_TRUE(s.textColor.isValid());
        EXPECT_GE(s.gradientColors.size(), 2);
        EXPECT_TRUE(s.dividerColor.isValid());
    }

    OperateItem item{"复制", "copy", QString("assets/svg/ic_copy.svg")};
    // The colour is set to show that it stays out of the JSON below, which holds icon, label and
    // value.
    item.textColor = QColor(Qt::red);
    EXPECT_EQ(json::compact(item.toJson()),
              R"({"icon":"assets/svg/ic_copy.svg","label":"复制","value":"copy"})");
    const OperateGroup group{QString("导出"), {item}, OperateGroupLayout::vertical};
    EXPECT_EQ(group.items.size(), 1);
}

}  // namespace
