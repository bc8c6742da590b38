/*
 * Checks the models for embedded links, upload parameters and video thumbnails. Each is read with
 * fromJson and written again, with attention to which keys appear when a value is unset. The link
 * model also derives a local-web flag and a second JSON form for the preview.
 */
#include "models/res_iframe_content_model.h"
#include "models/upload_oss_bean.h"
#include "models/video_thumbnail.h"

#include "model_test_util.h"

using namespace vorlen;

namespace {

struct LinkCase {
    const char* name;
    const char* json;
    bool localWeb;
    const char* extract;
};

TEST(ResIframeContentModelTest, LocalWebAndPreviewArguments) {
    // A non-empty master address makes the link local even without a share type, and it appears as
    // video_url. An empty one does not, but is still written. Numbers come out as text: width
    // "640" is read as a number and returns as "640.0", while share type 2 becomes "2". Values
    // that are not numbers count as unset and are left out.
    const LinkCase cases[] = {
        {"share type text 1, no master", R"({"share_type":"1"})", true, R"({"share_type":"1"})"},
        {"share type 2, empty master", R"({"share_type":2,"master_url":""})", false,
         R"({"share_type":"2","video_url":""})"},
        {"master address", R"({"master_url":"m","play_url":"p"})", true,
         R"({"play_url":"p","video_url":"m"})"},
        {"width as text", R"({"width":"640","height":360.5})", false,
         R"({"height":"360.5","width":"640.0"})"},
        {"non-numbers unset", R"({"width":"wide","share_type":"x"})", false, R"({})"},
        {"nothing", R"({})", false, R"({})"},
    };
    for (const auto& c : cases) {
        auto m = ResIframeContentModel::fromJson(test::obj(c.json));
        ASSERT_TRUE(m.ok()) << c.name;
        EXPECT_EQ(m.value().isLocalWeb(), c.localWeb) << c.name;
        const QJsonObject extract = m.value().toExtractJson();
        EXPECT_EQ(json::compact(extract), QByteArray(c.extract)) << c.name;
        EXPECT_FALSE(extract.contains("master_url")) << c.name;
    }
}

TEST(ResIframeContentModelTest, WritesOnlySetKeysAndFailsOnNonText) {
    auto m = ResIframeContentModel::fromJson(test::obj(R"({"title":"t"})"));
    ASSERT_TRUE(m.ok());
    // Unset keys are omitted by this model, unlike the two below, which write them as null.
    EXPECT_EQ(m.value().toJson().keys(), QStringList{"title"});
    // Addresses must be text; a number is an error here and is not converted.
    EXPECT_FALSE(ResIframeContentModel::fromJson(test::obj(R"({"play_url":1})")).ok());
    EXPECT_FALSE(ResIframeContentModel::fromJson(test::obj(R"({"master_url":[]})")).ok());
}

TEST(ResIframeContentModelTest, UploadOssBeanAndThumbnail) {
    auto b = UploadOssBean::fromJson(test::obj(R"({"expire":10,"path":"a/b","access_key":"k"})"));
    ASSERT_TRUE(b.ok());
    // Three keys are given and all nine are written, with policy as null.
    EXPECT_EQ(b.value().toJson().size(), 9);
    EXPECT_TRUE(b.value().toJson().value("policy").isNull());
    EXPECT_EQ(b.value().toJson().value("access_key").toString(), "k");
    // The expiry must be a JSON number, so the text "10" fails the read.
    EXPECT_FALSE(UploadOssBean::fromJson(test::obj(R"({"expire":"10"})")).ok());
    EXPECT_FALSE(UploadOssBean::fromJson(test::obj(R"({"host":1})")).ok());

    auto t = VideoThumbnail::fromJson(test::obj(R"({"userId":"u","unique_id":"n"})"));
    ASSERT_TRUE(t.ok());
    EXPECT_FALSE(t.value().videothumnnail);
    EXPECT_EQ(json::compact(t.value().toJson()), R"({"unique_id":"n","userId":"u","videothumnnail":null})");
}

}  // namespace
