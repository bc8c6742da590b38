// The settings page in the composed window against the local service: the nickname and avatar
// over the sync socket, sign-out during a recording, the automatic-summary switch, the feature
// settings, the one-time highlight, the update log and the feedback.
#include <QImage>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "account/user_avatar.h"
#include "controls/ui/check_controls.h"
#include "controls/ui/route_navigator.h"
#include "controls/ui/title_widget.h"
#include "foundation/app_globals.h"
#include "foundation/config/user_config_manager.h"
#include "foundation/key_value_store.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/server_state.h"
#include "local_service/routes/settings_state.h"
#include "notes_page_fixture.h"
#include "settings/setting_page_controller.h"
#include "settings/ui/custom_slider.h"
#include "settings/ui/feat_page.h"
#include "settings/ui/setting_cards.h"
#include "settings/ui/setting_page.h"
#include "settings/ui/tell_us_page.h"
#include "settings/ui/update_log_page.h"
#include "settings/ui/user_avatar_widget.h"
#include "settings/update_log_list.h"
#include "settings_page_fixture.h"
#include "support/screenshot_checks.h"

namespace {

using vorlen::settings::ui::SettingListView;
using vorlen::settings::ui::SettingPage;

// Drives the settings page of the composed window with real mouse and key events, then checks the
// result in the widgets, in the stored user and key-value data, and in what the local service
// recorded. The tests go through startWith(), then openSettings() and list(), and from there press
// a row or a control. Work that ends later is awaited through waitUntil or waitToast, so a check
// that something did not happen comes after a sign that the step is over. Tests that change the
// profile wait for socketUp() first, because those changes travel over the sync socket. Service
// answers and stored values that a page reads on opening have to be in place before it opens.
class SettingsPageTest : public vorlen::test::SettingsWindowTest {
protected:
    // Gives the page rather than its list, unlike settingsList(), because several tests need the
    // page's navigator. The result is nullptr when the page is not visible in time.
    SettingPage* openSettings() {
        press(shell->mainPage()->rail()->settingsIcon());
        return shownPage<SettingPage>("settingPage");
    }
    // Needs a non-null page. The last list() seen is returned even when the wait runs out, so a
    // non-null result alone does not prove that the list is visible.
    SettingListView* list(SettingPage* page) {
        SettingListView* shown = nullptr;
        vorlen::test::waitUntil(
            [&] {
                shown = page->list();
                return shown && shown->isVisible();
            },
            15000);
        return shown;
    }
    // The profile updates sent so far, one object per frame. A frame carries its request as a JSON
    // string, so that string is parsed a second time. A request that does not parse still adds an
    // empty object, so an empty list means that no frame was sent at all.
    QList<QJsonObject> profileFrames() {
        QList<QJsonObject> out;
        for (const QJsonObject& f : service->state<local::SyncSocketState>().framesOf("update_user_info")) {
            out << QJsonDocument::fromJson(f.value("request").toString().toUtf8()).object();
        }
        return out;
    }
    // Replaces whatever the editor holds: select all and Backspace empty the field first, so a
    // second call does not append to the first one's text. The ASSERT leaves only this helper, not
    // the calling test.
    void typeName(SettingListView* view, const QString& text) {
        press(view->nameEdit());
        ASSERT_TRUE(view->nameField()->isVisible());
        view->nameField()->selectAll();
        QTest::keyClick(view->nameField(), Qt::Key_Backspace);
        typeText(view->nameField(), text);
    }
    /// Types `text` as a Chinese user does: Latin keys as keys, the rest committed by the input
    /// method.
    static void typeText(QWidget* field, const QString& text) {
        // Goes by UTF-16 unit, so `text` should keep to characters of a single unit. For " 新名 "
        // this gives a space key, two commits and another space key.
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClicks(field, QString(c));
            } else {
                // sendEvent delivers the commit before it returns, so committed characters keep
                // their place among the key clicks.
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QCoreApplication::sendEvent(field, &commit);
            }
        }
    }
};

TEST_F(SettingsPageTest, ANicknameOfSpacesIsRefusedAndASavedOneIsStoredAsTypedOnlyOn200) {
    startWith();
    // A nickname is sent over the socket, so submitting before it is connected would test a
    // different failure.
    ASSERT_TRUE(socketUp());
    SettingListView* view = list(openSettings());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->nameLabel()->text(), "小明");

    typeName(view, "   ");
    press(view->nameSubmit());
    EXPECT_TRUE(waitToast("请填写新的昵称"));
    // Checked after the toast, when the refusal has been handled: the blank name was stopped in
    // the client and never reached the service.
    EXPECT_TRUE(profileFrames().isEmpty());

    // Scripts the service's reply to this one request. Its text is what the toast has to show,
    // which proves that the service's own reason reaches the user.
    service->state<local::SyncSocketState>().answers["update_user_info"] = {500, {}, 0, false, "昵称不可用"};
    typeName(view, " 新名 ");
    press(view->nameSubmit());
    ASSERT_TRUE(waitToast("昵称不可用"));
    // The toast marks the arrival of the refusal, so this check cannot pass merely because the
    // answer is still on its way.
    EXPECT_EQ(users->getUserInfo()->username().value_or(""), "小明") << "a refused name is not stored";
    EXPECT_TRUE(view->nameField()->isVisible()) << "the editor stays open after a failure";

    // With the scripted answer gone the service accepts the update. The second submit types
    // nothing, as the open editor still holds " 新名 ".
    service->state<local::SyncSocketState>().answers.remove("update_user_info");
    press(view->nameSubmit());
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return users->getUserInfo()->username() == " 新名 "; }, 15000));
    // The refused attempt left a frame too, hence last(). Comparing the whole object also catches
    // any additional key.
    const QJsonObject sent = profileFrames().last();
    EXPECT_EQ(sent, QJsonObject({{"name", " 新名 "}, {"unique_id", "u1"}}));
    // The service files the profile under the user that the token "tok" belongs to, and keeps the
    // name without the unique_id.
    EXPECT_EQ(service->state<local::SettingsState>().profiles.value(
                  local::CoherentState::userOf(*service, QByteArrayLiteral("tok"))),
              QJsonObject({{"name", " 新名 "}}));
    EXPECT_EQ(view->nameLabel()->text(), " 新名 ");
    EXPECT_FALSE(view->nameField()->isVisible());
}

TEST_F(SettingsPageTest, AnAvatarChangeSendsOnlyTheAvatarAndTheRailLoadsTheNewOne) {
    ServedStorage storage(*service);
    QTemporaryDir pictures;
    const QString picked = pictures.filePath("me.jpg");
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picked, "JPG"));
    startWith();
    ChosenFilesDialog dialog;
    dialog.files = {picked};
    // Has to follow startWith(): the shell installs its own dialog service while starting and
    // would replace this one.
    FileDialogService::setInstance(&dialog);
    ASSERT_TRUE(socketUp());
    SettingListView* view = list(openSettings());
    ASSERT_NE(view, nullptr);
    vorlen::settings::ui::UserAvatarWidget* avatar = view->avatar();

    // A half-typed nickname stays out of an avatar change.
    typeName(view, "半截");
    // The spy is made before the click so that a signal emitted during the click is recorded.
    QSignalSpy done(avatar, &vorlen::settings::ui::UserAvatarWidget::clickDone);
    press(avatar);
    // wait() only notices a signal that arrives while it is waiting. If clickDone was already
    // emitted inside press(), wait() times out and the recorded count of 1 decides.
    ASSERT_TRUE(done.wait(15000) || done.size() == 1);
    FileDialogService::setInstance(nullptr);
    ASSERT_EQ(dialog.requests.size(), 1);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !profileFrames().isEmpty(); }, 15000));
    const QJsonObject sent = profileFrames().last();
    // QJsonObject lists its keys in sorted order, so this comparison is stable. The missing "name"
    // shows that the half-typed nickname was not sent along.
    EXPECT_EQ(sent.keys(), QStringList({"avatar", "unique_id"}));
    const QString path = sent.value("avatar").toString();
    EXPECT_TRUE(path.contains("avatars")) << path.toStdString();
    // The stored user is compared with the very path that was sent, and the username must survive
    // the avatar update unchanged.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return users->getUserInfo()->avatar() == path; }, 15000));
    EXPECT_EQ(users->getUserInfo()->username().value_or(""), "小明");
    EXPECT_TRUE(vorlen::test::waitUntil(
        [&] { return shell->mainPage()->rail()->avatarCacheKeyShown() == vorlen::avatarCacheKey(12, path); },
        15000));

    // Offline, the click opens no picker.
    FileDialogService::setInstance(&dialog);
    // The connectivity state follows the network with a delay. Clicking before isConnected() turns
    // false could still open the picker.
    network.setUp(false);
    ASSERT_TRUE(
        vorlen::test::waitUntil([] { return !ConnectivityManager::getInstance().isConnected(); }, 15000));
    press(avatar);
    EXPECT_TRUE(waitToast("网络异常，请检查网络"));
    // The one request is the earlier online pick.
    EXPECT_EQ(dialog.requests.size(), 1) << "no picker while offline";
    // ConnectivityManager is shared by the whole process, so it is brought back online before the
    // test ends.
    network.setUp(true);
    ASSERT_TRUE(
        vorlen::test::waitUntil([] { return ConnectivityManager::getInstance().isConnected(); }, 15000));

    // `dialog` is a local of this test, so the service must stop pointing at it before it goes out
    // of scope.
    FileDialogService::setInstance(nullptr);
}

TEST_F(SettingsPageTest, SignOutIsRefusedWhileRecordingAndOtherwiseLeavesForTheSignInPage) {
    bool recording = true;
    vorlen::SettingsExtras extras;
    // Captures the flag by reference, so changing `recording` later changes the answer without
    // building the window again.
    extras.recordingActive = [&recording] { return recording; };
    startWith(std::move(extras));
    SettingListView* view = list(openSettings());
    ASSERT_NE(view, nullptr);
    press(view->signOutButton());
    EXPECT_TRUE(waitToast("录音进行中，请先停止录音后再退出登录"));
    EXPECT_EQ(shell->currentRoute(), "/home");
    EXPECT_TRUE(view->sections()->isVisible());

    // Same window and same button: only the flag differs, so the refusal above came from the
    // recording alone.
    recording = false;
    press(view->signOutButton());
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return shell->currentRoute() == "/login"; }, 15000));
}

TEST_F(SettingsPageTest, TheAutoSummarySwitchFollowsTheConfigurationAndAFailedSaveToasts) {
    // The user switched it on elsewhere: the configuration fetched with the home page shows it.
    service->state<local::ServerState>().userConfig.insert("ai_auto_summary_enabled", 1);
    startWith();
    SettingListView* view = list(openSettings());
    ASSERT_NE(view, nullptr);
    vorlen::controls::InternalSliderSwitch* toggle = view->autoSummarySwitch();
    // The configuration arrives after the window starts, so the switch may show its default
    // position for a moment.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return toggle->isSwitched(); }, 15000));

    local::Behaviour refused;
    // The endpoint keeps answering with this code until clearBehaviours(), so the press below
    // fails to save.
    refused.envelopeCode = 500;
    service->setBehaviour("/v1/user/global-config", refused);
    press(toggle);
    ASSERT_TRUE(waitToast("设置保存失败，请检查网络"));
    // Read after the toast, once the failed save has been handled.
    EXPECT_TRUE(toggle->isSwitched()) << "the switch keeps its old position";

    service->clearBehaviours();
    press(toggle);
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return !toggle->isSwitched(); }, 15000));
    // Off is stored as 2, not as 0 or a missing key; 1 is on, as in the value inserted at the
    // start.
    EXPECT_EQ(service->state<local::ServerState>().userConfig.value("ai_auto_summary_enabled").toInt(), 2);

    // A configuration fetched later (another device turned it on) moves the shown switch.
    service->state<local::ServerState>().userConfig.insert("ai_auto_summary_enabled", 1);
    // The task is not awaited here. The wait below gives the fetch time to finish and the switch
    // time to follow it.
    QCoro::Task<> fetching = vorlen::UserConfigManager::instance().fetchUserConfig();
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return toggle->isSwitched(); }, 15000));
}

TEST_F(SettingsPageTest, TheKeyBoxesExcludeEachOtherAndTheSliderStoresItsSteps) {
    startWith();
    SettingPage* page = openSettings();
    SettingListView* view = list(page);
    ASSERT_NE(view, nullptr);
    press(view->row("功能设置"));
    auto* feat = shownPage<vorlen::settings::ui::FeatPage>("featPage");
    ASSERT_NE(feat, nullptr);
    vorlen::KeyValueStore& store = shell->session().services().keyValueStore();

    // Send with Shift + Enter: the line break takes Enter.
    QTest::mouseClick(feat->box(1), Qt::LeftButton, {}, vorlen::controls::CustomCheckbox::boxRect().center());
    // Boxes 0 and 1 choose the send key (Enter, Shift + Enter), boxes 2 and 3 the line break in
    // the same order. The two settings may never share a key, so choosing one moves the other:
    // pressing box 1 stores both values and leaves 1 and 2 checked.
    EXPECT_EQ(store.getString("keyBoardSendDataType"), "enterAndShift");
    EXPECT_EQ(store.getString("keyBoardLineType"), "enter");
    EXPECT_TRUE(feat->box(1)->isChecked());
    EXPECT_TRUE(feat->box(2)->isChecked());
    EXPECT_FALSE(feat->box(0)->isChecked());
    // Line break with Shift + Enter moves the send key back to Enter.
    QTest::mouseClick(feat->box(3), Qt::LeftButton, {}, vorlen::controls::CustomCheckbox::boxRect().center());
    EXPECT_EQ(store.getString("keyBoardSendDataType"), "enter");
    EXPECT_EQ(store.getString("keyBoardLineType"), "enterAndShift");

    vorlen::settings::ui::CustomSlider* slider = feat->slider();
    // Cell 0 is a scale of 0.84 and cell 7 is 1.84. The sample's sizes agree with 14 px scaled and
    // rounded: 14 × 0.84 = 11.76 gives 12, and 14 × 1.84 = 25.76 gives 26.
    QTest::mouseClick(slider, Qt::LeftButton, {}, slider->cellRect(0).center());
    EXPECT_DOUBLE_EQ(store.get("textScale").toDouble(), 0.84);
    // The scale is both stored and published through the notifier, which running widgets follow
    // without a restart.
    EXPECT_DOUBLE_EQ(vorlen::AppGlobals::textScaleNotifier().value(), 0.84);
    EXPECT_EQ(feat->sample()->font().pixelSize(), 12);
    QTest::mouseClick(slider, Qt::LeftButton, {}, slider->cellRect(7).center());
    EXPECT_DOUBLE_EQ(store.get("textScale").toDouble(), 1.84);
    EXPECT_EQ(feat->sample()->font().pixelSize(), 26);
    // The notifier belongs to the whole process; left at 1.84 it would enlarge the text in later
    // tests.
    vorlen::AppGlobals::textScaleNotifier().setValue(1.0);

    // The title goes back one page of the settings navigator.
    press(feat->findChild<vorlen::controls::TitleWidget*>()->titleLabel());
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return page->navigator()->topRoute() == "/setting"; }, 15000));
}

TEST_F(SettingsPageTest, TheAutoSummaryRowGlowsOnceForOneRequest) {
    startWith();
    // Set before the page opens, since opening it is what picks up the request.
    AppStorageUtil::put(vorlen::SettingPageController::kHighlightKey, true);
    SettingListView* view = list(openSettings());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return view->glowCount() == 1; }, 15000));
    // The request is used up by the glow, which is why a second visit finds nothing to show.
    EXPECT_FALSE(AppStorageUtil::get(vorlen::SettingPageController::kHighlightKey).toBool());
    press(shell->mainPage()->rail()->entries().at(0));
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !view->isVisible(); }, 15000));
    // The same list object must come back. A newly built one would start its own glowCount() and
    // make the last check meaningless.
    ASSERT_EQ(openSettings()->list(), view);
    // Lets a wrongly queued second glow run before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->glowCount(), 1);
}

TEST_F(SettingsPageTest, TheUpdateLogSplitsSentencesAndIsNotAskedAgainWithoutAnUpdate) {
    // The entries are shared by the whole process. Left over from another test they could keep the
    // page from asking the service, so they are cleared here and again at the end.
    vorlen::UpdateLogList::entries().clear();
    service->state<local::SettingsState>().versions = QJsonArray{
        QJsonObject{{"version", "2.1.0"}, {"change_blog", "新增回收站。修复闪退。"}, {"date", "2026-12-01"}},
        QJsonObject{{"version", "2.0.0"}, {"change_blog", "首个版本"}}};
    startWith();
    SettingPage* page = openSettings();
    SettingListView* view = list(page);
    ASSERT_NE(view, nullptr);
    press(view->row("更新日志"));
    auto* log = shownPage<vorlen::settings::ui::UpdateLogPage>("updateLogPage");
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return log->shownBodies().size() == 2; }, 15000));
    EXPECT_EQ(log->shownTitles(), QStringList({"Vorlen 2.1.0 ", "Vorlen 2.0.0 "}));
    // Each "。" becomes a line break: "新增回收站。修复闪退。" turns into two lines, and "首个版本", which has no
    // full stop, still ends with one break. The second version has no date and is listed all the
    // same.
    EXPECT_EQ(log->shownBodies(), QStringList({"新增回收站\n修复闪退\n", "首个版本\n"}));
    EXPECT_EQ(service->requestsTo("/v1/sys/version/list").size(), 1u);

    page->navigator()->pop();
    // list() waits until the rows are visible again after the pop, so the press does not land on a
    // page still leaving.
    press(list(page)->row("更新日志"));
    // Looked up again, because the page found before the pop may no longer exist.
    log = shownPage<vorlen::settings::ui::UpdateLogPage>("updateLogPage");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->shownBodies().size(), 2) << "shown at once";
    // Gives a second request the chance to leave, so the unchanged count below means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(service->requestsTo("/v1/sys/version/list").size(), 1u);
    vorlen::UpdateLogList::entries().clear();
}

TEST_F(SettingsPageTest, FeedbackRefusesAnEmptyTextSendsSpacesAsTypedAndClosesOnSuccess) {
    startWith();
    SettingPage* page = openSettings();
    SettingListView* view = list(page);
    ASSERT_NE(view, nullptr);
    press(view->row("反馈意见"));
    auto* tellUs = shownPage<vorlen::settings::ui::TellUsPage>("tellUsPage");
    ASSERT_NE(tellUs, nullptr);
    press(tellUs->submitButton());
    EXPECT_TRUE(waitToast("请填写反馈内容"));
    EXPECT_TRUE(service->requestsTo("/v1/feedback").empty());

    tellUs->field()->setFocus();
    // Only an empty text is refused here. Two spaces count as feedback and arrive untrimmed,
    // unlike a nickname of spaces.
    QTest::keyClicks(tellUs->field(), "  ");
    press(tellUs->submitButton());
    ASSERT_TRUE(waitToast("提交成功"));
    const auto& feedback = service->state<local::SettingsState>().feedback;
    ASSERT_EQ(feedback.size(), 1);
    EXPECT_EQ(feedback.first().value("content").toString(), "  ");
    EXPECT_EQ(feedback.first().value("source").toString(), "window");
    EXPECT_EQ(feedback.first().value("server_version").toString(), vorlen::AppGlobals::appVersion());
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return page->navigator()->topRoute() == "/setting"; }, 15000));
}

}  // namespace

namespace {

// The settings list and the feature settings: each shows its rows drawn; saved for review to
// $VORLEN_SCREENSHOT_DIR when set (under Xvfb).
TEST_F(SettingsPageTest, ScreenshotsOfTheSettingsListAndTheFeatureSettings) {
    startWith();
    SettingPage* page = openSettings();
    SettingListView* view = list(page);
    ASSERT_NE(view, nullptr);
    QWidget* window = shell->homeWindow();
    // Turns a widget's place into window coordinates, as the pictures are grabbed from the whole
    // window.
    const auto region = [&](QWidget* w) { return QRect(w->mapTo(window, QPoint()), w->size()); };
    // Taken before any row is pressed; it also serves below as the "before" picture for the
    // feature settings.
    const QImage settings = window->grab().toImage();
    QWidget* feat = view->row("功能设置");
    ASSERT_NE(feat, nullptr);
    EXPECT_FALSE(vorlen::test::shots::isBlank(settings, region(feat))) << "the row 功能设置 is drawn";
    EXPECT_FALSE(vorlen::test::shots::isBlank(settings, region(view)));
    // Every row in sight shows its label (the rest of a row is mostly its white face), and the
    // account's picture and name are drawn.
    QList<QWidget*> parts{view->avatar(), view->nameLabel()};
    // isVisible() stays true for a row scrolled out of the list, so the visible region is tested
    // too. Without that, a row outside the picture would be reported as undrawn.
    for (auto* row : view->findChildren<vorlen::settings::ui::SettingRow*>()) {
        if (row->isVisible() && !row->visibleRegion().isEmpty()) {
            parts << row->label();
        }
    }
    // The avatar and the name already make 2, so at least three row labels must be in sight.
    // Otherwise the check below could pass with hardly anything to look at.
    EXPECT_GT(parts.size(), 4);
    const QStringList undrawn = vorlen::test::shots::undrawnParts(settings, window, parts);
    EXPECT_TRUE(undrawn.isEmpty()) << "nothing drawn in " << undrawn.join(", ").toStdString();
    ASSERT_TRUE(vorlen::test::shots::saveForReview(settings, QStringLiteral("settings_page.png")));
    press(view->row("功能设置"));
    auto* featPage = shownPage<vorlen::settings::ui::FeatPage>("featPage");
    ASSERT_NE(featPage, nullptr);
    const QImage feats = window->grab().toImage();
    EXPECT_FALSE(vorlen::test::shots::isBlank(feats, region(featPage)));
    // Compares the same rectangle before and after the press. A non-blank area alone could still
    // be the old list.
    EXPECT_NE(feats.copy(region(featPage)), settings.copy(region(featPage))) << "the feature settings show";
    // The text size's slider and sample sentence and the four key choices are drawn.
    QList<QWidget*> featParts{featPage->slider(), featPage->sample()};
    // The four boxes are the two choices for the send key and the two for the line break.
    for (int i = 0; i < 4; ++i) {
        featParts << featPage->box(i);
    }
    const QStringList undrawnFeat = vorlen::test::shots::undrawnParts(feats, window, featParts);
    EXPECT_TRUE(undrawnFeat.isEmpty()) << "nothing drawn in " << undrawnFeat.join(", ").toStdString();
    ASSERT_TRUE(vorlen::test::shots::saveForReview(feats, QStringLiteral("settings_feat_page.png")));
}

}  // namespace
