/*
 * Drives AppService and AppStyles against a real key-value store, checking what init() makes of
 * stored, missing and unusable settings. Each case writes the store first and then runs init(),
 * which publishes the result through observable values, the text scale going to a notifier shared
 * by the whole process. The list order is also checked in the other direction, from setter to
 * store and reload callback.
 */
#include "shell/app_service.h"

#include "foundation/app_globals.h"
#include "foundation/key_value_store.h"
#include "support/services_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

class AppServiceTest : public ::testing::Test {
protected:
    // The notifier outlives the fixture, so it is reset on both sides to keep one test's scale out
    // of the next.
    void SetUp() override { AppGlobals::textScaleNotifier().setValue(1.0); }
    void TearDown() override { AppGlobals::textScaleNotifier().setValue(1.0); }
    test::ServicesFixture fixture;
    KeyValueStore& store() { return fixture.services.keyValueStore(); }
};

}  // namespace

TEST_F(AppServiceTest, StoredTextScaleSnapsToTheNearestPresetAndReachesTheNotifier) {
    // Nearest wins: 1.2 is 0.07 from 1.27 but 0.08 from 1.12, while 1.19 is the reverse. 1.06 lies
    // midway between 1.0 and 1.12 and goes to the lower. Values beyond either end take the end
    // preset.
    const std::vector<std::pair<QJsonValue, double>> cases{
        {1.2, 1.27},  {1.06, 1.0},  {3.0, 1.84},         {0.5, 0.84},
        {1.4, 1.4},   {1.19, 1.12}, {QJsonValue(), 1.0},  // nothing stored
        {"big", 1.0},                                     // not a number
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{stored}).toJson(QJsonDocument::Compact).toStdString());
        // No case expects 0.0, so a pass means init() wrote the notifier even when the result is
        // the default 1.0.
        AppGlobals::textScaleNotifier().setValue(0.0);
        if (stored.isUndefined() || stored.isNull()) {
            store().remove(AppService::kTextScaleKey);
        } else {
            store().put(AppService::kTextScaleKey, stored);
        }
        AppService service(store());
        service.init();
        EXPECT_DOUBLE_EQ(AppGlobals::textScaleNotifier().value(), expected);
    }
}

TEST_F(AppServiceTest, KeyboardSettingsDefaultAndFallBack) {
    {
        AppService service(store());
        EXPECT_EQ(service.keyBoardSendDataType().value(),
                  editor::KeyboardSetType::EnterAndShift);  // before init
        service.init();
        EXPECT_EQ(service.keyBoardSendDataType().value(), editor::KeyboardSetType::Enter);
        EXPECT_EQ(service.keyBoardLineType().value(), editor::KeyboardSetType::EnterAndShift);
    }
    // "tab" names no known type, so sending falls back to Enter; "enter" is valid and replaces the
    // line default of EnterAndShift.
    store().put(AppService::kSendTypeKey, "tab");
    store().put(AppService::kLineTypeKey, "enter");
    AppService service(store());
    service.init();
    EXPECT_EQ(service.keyBoardSendDataType().value(), editor::KeyboardSetType::Enter);
    EXPECT_EQ(service.keyBoardLineType().value(), editor::KeyboardSetType::Enter);
    EXPECT_EQ(keyboardSetTypeName(editor::KeyboardSetType::EnterAndShift), "enterAndShift");
}

TEST_F(AppServiceTest, ListOrderReloadsTheNotesPageOnlyAcrossTimeKinds) {
    int reloads = 0;
    AppStyles styles(store(), [&] {
        ++reloads;
        return true;
    });
    styles.init();
    EXPECT_EQ(styles.homeListType().value(), ListType::normalTimeDesc);

    // Both orders sort by the same kind of time, so the choice is stored without a reload; the
    // next step moves to the update-time orders and reloads once.
    styles.setHomeListType(ListType::reverseTimeDesc);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(store().getString(AppStyles::homeListTypeStorageKey), "reverseTimeDesc");
    styles.setHomeListType(ListType::updateNormalTimeDesc);
    EXPECT_EQ(reloads, 1);
    styles.setHomeListType(ListType::updateReverseTimeDesc);
    EXPECT_EQ(reloads, 1);
    // Removing the key first makes a write visible: if setting the current order stored anything,
    // the key would be back.
    store().remove(AppStyles::homeListTypeStorageKey);
    styles.setHomeListType(ListType::updateReverseTimeDesc);  // the current order: nothing stored
    EXPECT_FALSE(store().contains(AppStyles::homeListTypeStorageKey));

    store().put(AppStyles::homeListTypeStorageKey, "sideways");
    AppStyles again(store());
    again.init();
    EXPECT_EQ(again.homeListType().value(), ListType::normalTimeDesc);
    store().put(AppStyles::homeListTypeStorageKey, "updateNormalTimeDesc");
    // A second init() on the same object reads the store again and replaces the fallback.
    again.init();
    EXPECT_EQ(again.homeListType().value(), ListType::updateNormalTimeDesc);
}
