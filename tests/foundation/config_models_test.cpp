/*
 * Checks how the configuration models read JSON, without network or storage. Flags, limits and
 * numbers may arrive as numbers or as text, and the tests fix which forms are accepted, which fall
 * back to a default and which reject the whole object. Several models are also written back with
 * toJson() and read again, since that is the form kept in the cache.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "foundation/config/ai_assistant_file_limit_config.h"
#include "foundation/config/app_global_config.h"
#include "foundation/config/system_config_model.h"
#include "foundation/config/user_global_config.h"

using namespace vorlen;

namespace {
// Text that does not parse gives an empty object, not an error, so a typo in a test's JSON behaves
// like {}.
QJsonObject obj(const char* text) {
    return QJsonDocument::fromJson(text).object();
}
}  // namespace

// Only the number 1 and the text "1" mean on. true and 1.5 are off, so the value is neither
// treated as a boolean nor rounded down; a missing key is off as well.
TEST(ConfigModels, AutoSummaryFlagIsOnOnlyForOne) {
    struct Case {
        const char* json;
        bool on;
    } cases[] = {{R"({"v":"1"})", true},    {R"({"v":1})", true},   {R"({"v":true})", false},
                 {R"({"v":"yes"})", false}, {R"({"v":2})", false},  {R"({"v":null})", false},
                 {R"({})", false},          {R"({"v":1.5})", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(UserGlobalConfig::parseAiAutoSummaryEnabled(obj(c.json).value("v")), c.on) << c.json;
    }
}

TEST(ConfigModels, UserConfigRoundTripsItsSwitch) {
    UserGlobalConfig on;
    on.aiAutoSummaryEnabled = true;
    EXPECT_EQ(on.toJson().value("ai_auto_summary_enabled").toInt(), 1);
    EXPECT_TRUE(UserGlobalConfig::fromJson(on.toJson()).aiAutoSummaryEnabled);
    const UserGlobalConfig off = on.copyWith(false);
    EXPECT_EQ(off.toJson().value("ai_auto_summary_enabled").toInt(), 2);
    EXPECT_FALSE(UserGlobalConfig::fromJson(off.toJson()).aiAutoSummaryEnabled);
    // Limits that were never set are left out of the JSON, so reading it back does not invent any.
    EXPECT_FALSE(off.toJson().contains("ai_assistant_file_limit"));
}

// Here the limits are JSON inside a string. "PDF" becomes pdf and "10" becomes 10, and pdf is the
// only extension left because the given limits replace the defaults instead of being merged with
// them.
TEST(ConfigModels, FileLimitsFromTextReplaceTheDefaults) {
    const UserGlobalConfig c =
        UserGlobalConfig::fromJson(obj(R"({"ai_assistant_file_limit":"{\"PDF\":{\"page_limit\":\"10\"}}"})"));
    ASSERT_TRUE(c.aiAssistantFileLimit.has_value());
    EXPECT_EQ(c.aiAssistantFileLimit->allowedExtensions(), QStringList{"pdf"});
    const auto pdf = c.aiAssistantFileLimit->limitForPath("report.PDF");
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(pdf->pageLimit, 10);
    EXPECT_FALSE(pdf->fileSizeLimit.has_value());
    EXPECT_FALSE(pdf->fileDurationLimit.has_value());
}

// ".Mp3 " is trimmed, loses its dot and is lowercased to mp3. Its limits 0 and "-3" are dropped as
// not positive, and 1.9 is cut to 1. The keys "" and "..." have nothing left as an extension, and
// doc is dropped because 7 is not an object.
TEST(ConfigModels, FileLimitEntriesAreNormalisedAndBadOnesDropped) {
    const auto c = AiAssistantFileLimitConfig::fromDynamic(obj(R"({
        ".Mp3 ": {"page_limit": 0, "file_size_limit": 1.9, "file_duration_limit": "-3"},
        "": {"page_limit": 5}, "...": {"page_limit": 5}, "doc": 7})"));
    EXPECT_EQ(c.allowedExtensions(), QStringList{"mp3"});
    const auto mp3 = c.limitForPath("a.mp3");
    ASSERT_TRUE(mp3.has_value());
    EXPECT_FALSE(mp3->pageLimit.has_value());
    EXPECT_EQ(mp3->fileSizeLimit, 1);
    EXPECT_FALSE(mp3->fileDurationLimit.has_value());
    // An empty object is a valid answer that allows no extension; only a value that cannot be read
    // as an object gives the defaults.
    EXPECT_TRUE(AiAssistantFileLimitConfig::fromDynamic(QJsonObject()).allowedExtensions().isEmpty());
    EXPECT_EQ(AiAssistantFileLimitConfig::fromDynamic(QJsonValue(42)),
              AiAssistantFileLimitConfig::defaults());
    EXPECT_EQ(AiAssistantFileLimitConfig::fromDynamic(QJsonValue("not json")),
              AiAssistantFileLimitConfig::defaults());
}

TEST(ConfigModels, DefaultLimitsAndPathLookup) {
    const auto& d = AiAssistantFileLimitConfig::defaults();
    EXPECT_EQ(d.allowedExtensions(), (QStringList{"pdf", "docx", "txt", "md", "markdown", "epub", "png",
                                                  "jpg", "jpeg", "mp3", "mp4", "m4a", "ogg", "aac"}));
    // A name that is nothing but a dot and an extension still counts as having one, while
    // "archive." and "README" have none.
    EXPECT_EQ(d.limitForPath(".pdf")->pageLimit, 50);
    EXPECT_EQ(d.limitForPath("x.jpeg")->fileSizeLimit, 10485760);
    EXPECT_EQ(d.limitForPath("x.m4a")->fileDurationLimit, 1800000);
    EXPECT_FALSE(d.limitForPath("archive.").has_value());
    EXPECT_FALSE(d.limitForPath("README").has_value());
    EXPECT_FALSE(d.limitForPath("x.exe").has_value());
}

TEST(ConfigModels, SystemConfigReadsLimitLeniently) {
    EXPECT_EQ(
        SystemConfigModel::fromJson(obj(R"({"quill_edit_printer_limited":"8000"})"))->quillEditPrinterLimited,
        8000);
    // An unreadable limit falls back to 6000 and the rest of the object is kept.
    EXPECT_EQ(
        SystemConfigModel::fromJson(obj(R"({"quill_edit_printer_limited":"abc"})"))->quillEditPrinterLimited,
        6000);
    EXPECT_EQ(SystemConfigModel::fromJson(obj("{}"))->quillEditPrinterLimited, 6000);
    QString error;
    // The switch is strict where the limit is lenient: as text, even "1" rejects the whole object
    // and fills in the error.
    EXPECT_FALSE(SystemConfigModel::fromJson(obj(R"({"mac_ai_av_parse_switch":"1"})"), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

TEST(ConfigModels, GlobalConfigFromCacheHasNoReviewDomain) {
    const QJsonObject fresh = obj(R"({"review_domain":"pre.example.com","current_summary_duration":12.5,
        "client_system_config":{"mac_ai_av_parse_switch":1,"quill_edit_printer_limited":7000},
        "phone_system_config":{"mind_map_word_number":"300","oppo_shop_version":3}})");
    const auto config = AppGlobalConfig::fromJson(fresh);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->reviewDomain, "pre.example.com");
    EXPECT_EQ(config->phoneSystemConfig->mindMapWordNumber, 300);
    EXPECT_EQ(config->phoneSystemConfig->oppoShopVersion, "3");
    // The second argument marks the JSON as coming from the cache. The review domain is then
    // absent, while the other values survive the round trip.
    const auto cached = AppGlobalConfig::fromJson(config->toJson(), true);
    ASSERT_TRUE(cached.has_value());
    EXPECT_FALSE(cached->reviewDomain.has_value());
    EXPECT_EQ(cached->clientSystemConfig->quillEditPrinterLimited, 7000);
    EXPECT_EQ(cached->clientSystemConfig->macAiAvParseSwitch, 1);
    EXPECT_EQ(cached->currentSummaryDuration, 12.5);
    EXPECT_EQ(cached->phoneSystemConfig->mindMapWordNumber, 300);
    EXPECT_FALSE(AppGlobalConfig::fromJson(obj(R"({"review_domain":5})")).has_value());
    // A bad value in a nested object rejects the whole configuration, not just that part.
    EXPECT_FALSE(
        AppGlobalConfig::fromJson(obj(R"({"client_system_config":{"mac_ai_av_parse_switch":"x"}})")));
}
