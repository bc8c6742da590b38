/*
 * Checks a set of small models and enums, among them the portrait category tree, content check
 * results, sign-in parameters and menu entries. Some readers return a result that can fail with a
 * key, while others return the model directly and leave bad values unset. The cases fix which
 * fields are strict and which fall back.
 */
#include "models/small_models.h"
#include "models/model_enums.h"
#include "models/portrait_category_model.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Text that does not parse gives an empty object here, so a typo in a test's JSON shows up as
// missing keys and not as a parse error.
QJsonObject obj(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The first portrait has a complete category as its relation, the second an array, which is the
// wrong kind.
const char* kCategory =
    R"({"id":1,"name":"n","title":"t","parent_id":0,"level":1,"sort":0,"portraits":[
        {"id":2,"name":"a","type":1,"icon":"i","relation":{"id":3,"name":"s","title":"st","parent_id":1,
         "level":2,"sort":0,"portraits":[]}},
        {"id":4,"name":"b","type":1,"icon":"i","relation":[1]}]})";

}  // namespace

TEST(PortraitModelsTest, CategoryTree) {
    const auto r = PortraitCategoryModel::fromJson(obj(kCategory));
    ASSERT_TRUE(r.ok()) << r.error().message().toStdString();
    EXPECT_TRUE(r.value().children.isEmpty());
    ASSERT_EQ(r.value().portraits.size(), 2);
    ASSERT_TRUE(r.value().portraits[0].relation.has_value());
    EXPECT_EQ(r.value().portraits[0].relation->title, QStringLiteral("st"));
    // A relation of the wrong kind is read as unset and does not fail the category or drop the
    // portrait.
    EXPECT_FALSE(r.value().portraits[1].relation.has_value());
    EXPECT_EQ(PortraitCategoryModel::fromJson(r.value().toJson()).value().portraits.size(), 2);

    struct Case {
        const char* input;
        const char* key;
    };
    // These fields are strict, in contrast to relation. The portraits list must be present, and a
    // bad entry is reported under the plain key "portraits" without an index. The input_title may
    // be missing, as in the tree above, but must not be a number.
    const Case failures[] = {
        {R"({"id":1,"name":"n","title":"t","parent_id":0,"level":1,"sort":0})", "portraits"},
        {R"({"id":"1","name":"n","title":"t","parent_id":0,"level":1,"sort":0,"portraits":[]})", "id"},
        {R"({"id":1,"name":"n","title":"t","parent_id":0,"level":1,"sort":0,"portraits":[1]})", "portraits"},
        {R"({"id":1,"name":"n","title":"t","parent_id":0,"level":1,"sort":0,"portraits":[],"input_title":2})",
         "input_title"},
    };
    for (const auto& f : failures) {
        const auto bad = PortraitCategoryModel::fromJson(obj(f.input));
        ASSERT_FALSE(bad.ok()) << f.input;
        EXPECT_EQ(bad.error().key, QString::fromLatin1(f.key)) << f.input;
    }
}

TEST(SmallModelsTest, ContentCheckSignInAndMenus) {
    // No result wrapper is returned here: the numeric message is simply left unset, and a value
    // that is no object at all gives the default bean.
    const AuthenticateViolationsBean check = AuthenticateViolationsBean::toModel(
        obj(R"({"type":"t","word":"w","image_name":"i","sensitive_tips":"s","message":5})"));
    EXPECT_EQ(check.sensitiveTips, QStringLiteral("s"));
    EXPECT_FALSE(check.message.has_value());
    // The other filled texts do not count as a finding; the example below has one with nothing but
    // a message.
    EXPECT_FALSE(check.hasFinding());
    EXPECT_TRUE(AuthenticateViolationsBean::toModel(obj(R"({"message":"违规"})")).hasFinding());
    EXPECT_EQ(AuthenticateViolationsBean::toModel(QJsonValue(3)), AuthenticateViolationsBean{});

    LoginParamsModel login{QStringLiteral("13800000000"), QStringLiteral("1234"), QString(),
                           QStringLiteral("10"), QStringLiteral("1920x1080@1.0")};
    // An empty Source is still sent. It comes first because keys are sorted with capitals ahead of
    // lower case.
    EXPECT_EQ(QJsonDocument(login.toParams()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"Source":"","dpi":"1920x1080@1.0","os_version":"10","phone":"13800000000",)"
                         R"("sms_code":"1234"})"));

    EXPECT_EQ(ConetentMenuMeta::forPosition(2)->title, QStringLiteral("待办"));
    EXPECT_EQ(ConetentMenuMeta::forPosition(14)->icon, QStringLiteral("assets/images/long_note/note.png"));
    // Menu positions have gaps: 2 and 14 exist but 10 does not, so the returned optional has to be
    // tested.
    EXPECT_FALSE(ConetentMenuMeta::forPosition(10).has_value());

    const auto ws = UserPortraitWSModel::fromJson(obj(R"({"unique_id":"u","is_show_portrait":true})"));
    // With value_or, an unset flag fails the expectation instead of being dereferenced.
    EXPECT_TRUE(ws.value().isShowPortrait.value_or(false));
    EXPECT_FALSE(UserPortraitWSModel::fromJson(obj(R"({"is_show_portrait":1})")).ok());
}

TEST(SmallEnumsTest, ParseLinkAndCardStatus) {
    // A missing number and numbers outside the known values, here -1 and 7, fall back to none.
    EXPECT_EQ(parseLinkStatusFromValue(std::nullopt), ParseLinkStatus::none);
    EXPECT_EQ(parseLinkStatusFromValue(-1), ParseLinkStatus::none);
    EXPECT_EQ(parseLinkStatusFromValue(7), ParseLinkStatus::none);
    EXPECT_EQ(parseLinkStatusFromValue(2), ParseLinkStatus::success);
    EXPECT_EQ(enumFromNumber<CardSummaryStatus>(-1), CardSummaryStatus::NOT_TEMPLATE);
    // The text joins the enum's type name and the value's name with a dot.
    EXPECT_EQ(enumText(OperateGroupLayout::vertical), QStringLiteral("OperateGroupLayout.vertical"));
}
