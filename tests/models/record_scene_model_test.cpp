/*
 * Checks recording scenes with their viewpoints, perspective summaries and polish requests. Scenes
 * and summaries are read with fromJson, and small rules such as needViewpointSelection and
 * hasSummaryToShow are then asked of the result. For polishing, a note type selects a category,
 * which goes into the request JSON as a number, while a separate function turns a status and a
 * success flag into a state.
 */
#include "models/record_scene_model.h"
#include "models/perspective_summary_model.h"
#include "models/polish_request_model.h"

#include "model_test_util.h"

using namespace vorlen;

namespace {

struct SceneCase {
    const char* name;
    const char* json;
    bool needsViewpoint;
};

TEST(RecordSceneModelTest, ViewpointSelection) {
    // A selection is needed only when is_show is 1 and the list has at least one entry. The last
    // row has a viewpoint but is_show 2, so the answer is still false.
    const SceneCase cases[] = {
        {"shown with viewpoints", R"({"is_show":1,"perspective_list":[{"id":1,"name":"会议"}]})", true},
        {"shown, empty list", R"({"is_show":1,"perspective_list":[]})", false},
        {"shown, no list", R"({"is_show":1})", false},
        {"not shown", R"({"is_show":2,"perspective_list":[{"id":1}]})", false},
    };
    for (const auto& c : cases) {
        auto s = RecordSceneModel::fromJson(test::obj(c.json));
        ASSERT_TRUE(s.ok()) << c.name;
        EXPECT_EQ(s.value().needViewpointSelection(), c.needsViewpoint) << c.name;
    }
}

TEST(RecordSceneModelTest, DefaultsAndUnsetList) {
    auto s = RecordSceneModel::fromJson(test::obj(R"({"name":null})"));
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.value(), RecordSceneModel());
    EXPECT_FALSE(s.value().perspectiveList);
    // An unset list is written as a null key, while id and name are written with their defaults, 0
    // and empty text.
    EXPECT_TRUE(s.value().toJson().value("perspective_list").isNull());
    EXPECT_EQ(s.value().toJson().value("id").toInteger(), 0);
    EXPECT_EQ(s.value().toJson().value("name").toString(), "");

    auto full = RecordSceneModel::fromJson(test::obj(
        R"({"id":3,"name":"课堂","icon_path":"i","status":1,"is_show":1,"created_at":"c","updated_at":"u",)"
        R"("perspective_list":[{"id":1,"name":"n","scene_id":3,"icon_path":"p","llm_handler_id":9,"status":1,"is_default":1}]})"));
    ASSERT_TRUE(full.ok());
    auto back = RecordSceneModel::fromJson(full.value().toJson());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), full.value());
    // Checked apart from the round trip, because two reads that both lost this field would still
    // compare equal.
    EXPECT_EQ(full.value().perspectiveList->first().llmHandlerId, 9);
}

TEST(RecordSceneModelTest, TextIdsAndBadListsFail) {
    // Scene numbers are strict: the text "7" and the real 1.5 are errors, not converted or
    // truncated. One bad entry in perspective_list fails the whole scene.
    const char* scenes[] = {R"({"id":"7"})",
                            R"({"perspective_list":{}})",
                            R"({"perspective_list":[1]})",
                            R"({"perspective_list":[{"id":"7"}]})",
                            R"({"name":3})",
                            R"({"is_show":1.5})"};
    for (const char* json : scenes) {
        EXPECT_FALSE(RecordSceneModel::fromJson(test::obj(json)).ok()) << json;
    }
    EXPECT_FALSE(ViewpointModel::fromJson(test::obj(R"({"id":"7"})")).ok());
    EXPECT_FALSE(PerspectiveSummaryModel::fromJson(test::obj(R"({"id":"7"})")).ok());
}

TEST(RecordSceneModelTest, PerspectiveSummaryDefaultsAndShowRule) {
    auto empty = PerspectiveSummaryModel::fromJson(test::obj("{}"));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value().summaryStatus, 0);
    EXPECT_EQ(empty.value().name, "");
    EXPECT_FALSE(empty.value().hasSummaryToShow());

    // Status 2 together with a summary text is showable, whereas the default model with status 0
    // and no text is not. Three keys are read here but seven are written.
    auto done =
        PerspectiveSummaryModel::fromJson(test::obj(R"({"id":2,"summary_status":2,"summary":"# 要点"})"));
    ASSERT_TRUE(done.ok());
    EXPECT_TRUE(done.value().hasSummaryToShow());
    EXPECT_EQ(done.value().toJson().size(), 7);
}

TEST(RecordSceneModelTest, PolishRequestAndStates) {
    for (const auto& [type, number] : {std::pair{"voice", 1}, std::pair{"audio", 3}}) {
        const auto category = polish::categoryForNoteType(type);
        // The category is optional and dereferenced on the next line, so the test must stop here
        // if a note type has none; "text" is such a type.
        ASSERT_TRUE(category) << type;
        PolishRequestModel req{"file-1", "文本", *category};
        const QJsonObject j = req.toJson();
        EXPECT_EQ(j.value("category").toInt(), number) << type;
        EXPECT_EQ(j.value("is_ai_todo").toInt(), 1) << type;
        EXPECT_EQ(j.value("unique_id").toString(), "file-1");
        EXPECT_EQ(j.value("result").toString(), "文本");
    }
    EXPECT_FALSE(polish::categoryForNoteType("text"));

    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_EQ((PolishRequestModel{"a", "t", PolishCategory::shortVoice}),
              (PolishRequestModel{"a", "t", PolishCategory::shortVoice}));
    EXPECT_NE((PolishRequestModel{"a", "t", PolishCategory::shortVoice}),
              (PolishRequestModel{"a", "t", PolishCategory::realtimeVoice}));

    struct StateCase {
        std::optional<qint64> status;
        bool attrSuccess;
        PolishStateEnum state;
    };
    // Statuses 1 to 3 decide the state against the flag: 1 with the flag set is still underway,
    // and 2 with it clear is complete. For status 0 the set flag leads to complete. An unset
    // status or the unknown 7, both with the flag clear, give notStart.
    const StateCase states[] = {
        {1, true, PolishStateEnum::polishUnderway},       {2, false, PolishStateEnum::polishComplete},
        {3, true, PolishStateEnum::polishError},          {0, true, PolishStateEnum::polishComplete},
        {std::nullopt, false, PolishStateEnum::notStart}, {7, false, PolishStateEnum::notStart},
    };
    for (const auto& c : states) {
        // The -1 only stands for an unset status in the failure message; stateFor receives the
        // optional itself.
        EXPECT_EQ(polish::stateFor(c.status, c.attrSuccess), c.state) << c.status.value_or(-1);
    }
    EXPECT_EQ(polish::label(PolishStateEnum::polishUnderway), QStringLiteral("AI智能处理中"));
}

}  // namespace
