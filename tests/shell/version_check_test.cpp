/*
 * Tests how a version answer from the server, or a notice pushed over a socket, turns into flags,
 * a stored version and at most one dialog. A local HTTP service supplies the answers, a fake clock
 * moves the waiting time, and a counting host stands where the window would show the dialog. The
 * checker keeps its flags in itself but writes the last seen version to the shared store, so that
 * value outlives a single checker. Focus checks, the user's own checks and pushed notices follow
 * different rules for raising the dialog, and each has its own test.
 */
#include "shell/version_check.h"
#include "foundation/app_storage_util.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "local_service/routes/sys_version_state.h"
#include "support/fake_clock.h"
#include "support/local_service_fixture.h"
#include "support/recording_toast_notifier.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// The update dialog is the window's; here only whether and how often it is asked for.
struct CountingDialogHost final : UpdateDialogHost {
    bool showUpdateDialog() override {
        // Counts requests, including those that are then answered with false.
        ++shown;
        return showable;
    }
    int shown = 0;
    bool showable = true;
};

class VersionCheckTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        home = std::make_unique<test::TempHome>();
        AppStorageUtil::init();
        client = std::make_unique<DioManager>(service->baseUrl() + QStringLiteral("/"));
    }
    // Undoes the set-up in reverse: the checker holds pointers to the client and the store, so it
    // goes before both, and the store is closed before the temporary home is dropped.
    void TearDown() override {
        checker.reset();
        client.reset();
        AppStorageUtil::close();
        home.reset();
        LocalServiceTest::TearDown();
    }
    // Replaces the fixture's checker, so a reference returned by an earlier call must not be used
    // after the next one. What was written to the store remains.
    VersionChecker& make(const QString& running) {
        VersionCheckerDeps deps;
        deps.client = client.get();
        deps.store = &AppStorageUtil::store();
        deps.clock = &clock.clock;
        deps.dialogs = &dialogs;
        deps.appVersion = running;
        deps.notesPageCatchUp = [this] { ++catchUps; };
        checker = std::make_unique<VersionChecker>(deps);
        return *checker;
    }
    void announce(const QString& latest, const QString& valid,
                  const QString& url = "https://dl.example.com/Vorlen.exe") {
        // Changes only what the service will answer; a checker learns of it at its next request.
        // The change text holds a blank entry between two full stops, which must not become a line
        // of its own.
        service->state<local::SysVersionState>().version =
            QJsonObject{{"latest_version", latest},
                        {"valid_version", valid},
                        {"change_blog", "修复问题。 。新增功能"},
                        {"download_url", url},
                        {"is_valid", 1}};
    }

    test::ScopedFakeClock clock;
    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<DioManager> client;
    std::unique_ptr<VersionChecker> checker;
    CountingDialogHost dialogs;
    int catchUps = 0;
};

}  // namespace

TEST(VersionCompare, ComparesTheFirstThreeNumbersAndIgnoresTheBuild) {
    struct Case {
        const char* local;
        const char* remote;
        std::optional<bool> newer;  // none: the comparison fails
    };
    // The parts are compared as numbers: 2.1.10 is newer than 2.1.3 because 10 is more than 3,
    // though as text it would sort first. An empty remote version gives a plain false, while a
    // missing number (2.1) or a part that is no number (2.x.4) fails the comparison. A fourth
    // number is ignored like the build after the plus sign.
    const Case cases[] = {
        {"2.1.3", "2.1.10", true},   {"2.1.10", "2.1.3", false}, {"2.1.3+45", "2.1.3", false},
        {"2.1.3", "2.1.3+9", false}, {"2.1.3", "", false},       {"1.9.9", "2.0.0", true},
        {"2.1", "2.1.4", {}},        {"2.1.3", "2.x.4", {}},     {"2.1.3.7", "2.1.4", true},
    };
    for (const Case& c : cases) {
        const Result<bool> r = isNewerVersion(QString::fromLatin1(c.local), QString::fromLatin1(c.remote));
        ASSERT_EQ(r.ok(), c.newer.has_value()) << c.local << " vs " << c.remote;
        if (c.newer) {
            EXPECT_EQ(r.value(), *c.newer) << c.local << " vs " << c.remote;
        }
    }
    // The text is split at each full stop. The piece that holds just a space and the empty piece
    // after the last stop are both dropped.
    EXPECT_EQ(changeLines(QStringLiteral("修复问题。 。新增功能。")), QStringList({"修复问题", "新增功能"}));
}

TEST_F(VersionCheckTest, TheServersAnswerSetsTheFlagsAndTheStoredVersion) {
    struct Case {
        const char* latest;
        const char* valid;
        const char* url;
        bool hasNew;
        bool forced;
        const char* stored;
    };
    // The running version is 2.1.3+45. Against 2.1.10 with 1.0.0 still valid the update is
    // optional. With 2.2.0 as the lowest valid version the running one is too old, so the update
    // is forced, and the flag for an optional one stays false.
    const Case cases[] = {
        {"2.1.10", "1.0.0", "https://dl.example.com/a.exe", true, false, "2.1.10"},
        {"2.1.3", "1.0.0", "https://dl.example.com/a.exe", false, false, "2.1.3"},
        {"2.2.0", "2.2.0", "https://dl.example.com/a.exe", false, true, "2.2.0"},
        // An empty address: no update, whatever the versions say; nothing stored.
        {"9.0.0", "9.0.0", "", false, false, "1.0.0"},
    };
    for (const Case& c : cases) {
        // The store outlives the checker of each round. Without the removal the last row would
        // read 2.2.0 from the row before instead of the default 1.0.0.
        AppStorageUtil::store().remove(VersionChecker::kNewVersionKey);
        announce(c.latest, c.valid, c.url);
        VersionChecker& v = make("2.1.3+45");
        test::runTask(v.getSysVersionInfo(false, false));
        EXPECT_EQ(v.hasNewVersion(), c.hasNew) << c.latest;
        EXPECT_EQ(v.isForceUpdate(), c.forced) << c.latest;
        EXPECT_EQ(AppStorageUtil::store().getString(VersionChecker::kNewVersionKey, "1.0.0"), c.stored)
            << c.latest;
    }
    const auto sent = service->requestsTo("/v1/sys/version");
    ASSERT_FALSE(sent.empty());
    // The plus sign has to go out as %2B, because a bare plus in a query is commonly read as a
    // space.
    EXPECT_EQ(sent.back().rawQuery, "beta=0&ignore_canceled=0&os=windows&version=2.1.3%2B45");
    EXPECT_EQ(dialogs.shown, 0);  // no window: no dialog
}

TEST_F(VersionCheckTest, AFocusRaisesTheOptionalDialogOnceForAVersionNotStoredYet) {
    announce("2.1.10", "1.0.0");
    VersionChecker& v = make("2.1.3");
    // The second argument is what lets this check ask for the dialog; with false, as in the test
    // before, none was requested.
    test::runTask(v.getSysVersionInfo(false, true));
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(v.changeBlog(), QStringList({"修复问题", "新增功能"}));
    EXPECT_EQ(v.profile().downloadUrl, "https://dl.example.com/Vorlen.exe");
    // Stored now: the next focus raises nothing, even after the user declined and 5 s passed.
    v.restShow();
    // The full wait has passed, so the decline no longer holds the dialog back and what remains is
    // the stored 2.1.10.
    clock.clock.advance(VersionChecker::kReArmMs);
    test::runTask(v.getSysVersionInfo(false, true));
    EXPECT_EQ(dialogs.shown, 1);
    // A forced update is never raised by a focus.
    announce("3.0.0", "3.0.0");
    // Version 3.0.0 has not been stored before, so here it is the forced state that keeps the
    // dialog away.
    test::runTask(v.getSysVersionInfo(false, true));
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_TRUE(v.isForceUpdate());
}

TEST_F(VersionCheckTest, AMalformedVersionIsLoggedAndChangesNothing) {
    announce("2.1", "1.0.0");
    VersionChecker& v = make("2.1.3");
    test::runTask(v.getSysVersionInfo(false, true));
    EXPECT_FALSE(v.hasNewVersion());
    EXPECT_FALSE(v.isForceUpdate());
    EXPECT_EQ(dialogs.shown, 0);
    // The default is no version text, so getting it back shows that the key was never written.
    EXPECT_EQ(AppStorageUtil::store().getString(VersionChecker::kNewVersionKey, "none"), "none");
}

TEST_F(VersionCheckTest, NoticesRaiseOneDialogUntilADeclineReArmsAfterFiveSeconds) {
    VersionChecker& v = make("2.1.3");
    const APPVersionSocketModel forced =
        APPVersionSocketModel::fromJson(QJsonObject{{"version", "2.2.0"},
                                                    {"release_content", "更快。更稳"},
                                                    {"is_required", 1},
                                                    {"download_url", "https://dl.example.com/x"}})
            .value();
    const APPVersionSocketModel optional =
        APPVersionSocketModel::fromJson(QJsonObject{{"version", "2.2.1"}, {"is_required", 0}}).value();
    EXPECT_TRUE(v.onlyCheckVersion(forced));
    EXPECT_TRUE(v.isForceUpdate());
    EXPECT_EQ(v.changeBlog(), QStringList({"更快", "更稳"}));
    EXPECT_FALSE(v.onlyCheckVersion(optional));  // dropped: one is shown
    EXPECT_EQ(dialogs.shown, 1);
    // The refused notice must not overwrite the data behind the dialog on show, so 2.2.0 stays and
    // not 2.2.1.
    EXPECT_EQ(v.newVersion(), "2.2.0");

    v.restShow();
    // One millisecond short of the wait a notice is still refused. The next step of 1 ms completes
    // it.
    clock.clock.advance(VersionChecker::kReArmMs - 1);
    EXPECT_FALSE(v.onlyCheckVersion(optional));
    clock.clock.advance(1);
    // Checked before another notice comes in: the passing of time alone runs the catch-up, and it
    // runs once.
    EXPECT_EQ(catchUps, 1);
    EXPECT_TRUE(v.onlyCheckVersion(optional));
    EXPECT_FALSE(v.isForceUpdate());
    // Without release content the previous change list stays.
    EXPECT_EQ(v.changeBlog(), QStringList({"更快", "更稳"}));
    EXPECT_EQ(dialogs.shown, 2);
}

TEST_F(VersionCheckTest, ADialogThatCouldNotBeShownDoesNotBlockTheNextNotice) {
    VersionChecker& v = make("2.1.3");
    const APPVersionSocketModel notice =
        APPVersionSocketModel::fromJson(QJsonObject{{"version", "2.2.0"}}).value();
    dialogs.showable = false;
    EXPECT_FALSE(v.onlyCheckVersion(notice));
    EXPECT_FALSE(v.dialogShown());
    dialogs.showable = true;
    EXPECT_TRUE(v.onlyCheckVersion(notice));
    // Both notices reached the host; the first was turned down there and left the checker free for
    // the second.
    EXPECT_EQ(dialogs.shown, 2);
}

TEST_F(VersionCheckTest, TheUsersOwnCheckSaysUpToDateOrAlwaysShowsTheDialog) {
    test::RecordingToastNotifier toasts;
    VersionChecker& v = make("2.1.3");
    announce("2.1.3", "1.0.0");
    test::runTask(v.getSysVersion());
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().contains("当前已是最新版本"));
    // The user's own check sends 1 here, where the automatic check above sent 0.
    EXPECT_EQ(service->requestsTo("/v1/sys/version").back().queryValue("ignore_canceled"), "1");

    announce("2.1.4", "1.0.0");
    test::runTask(v.getSysVersion());
    test::runTask(v.getSysVersion());
    EXPECT_EQ(dialogs.shown, 2);  // every request, not once per notice

    // An empty address later says up to date again, though a flag had been set.
    announce("2.1.4", "1.0.0", "");
    // Cleared so that the toast from the first check cannot satisfy the expectation below.
    toasts.calls.clear();
    test::runTask(v.getSysVersion());
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().contains("当前已是最新版本"));
}

TEST(VersionNotice, OnlyAJsonObjectOfASocketAnswerIsANotice) {
    struct Case {
        const char* content;
        bool notice;
    };
    // An empty object counts, since no field is required. A known field of the wrong type, here a
    // number as the version, makes the whole content no notice, as does an array or text that is
    // not JSON.
    const Case cases[] = {{R"({"version":"2.2.0","is_required":1})", true},
                          {R"({})", true},
                          {R"(["2.2.0"])", false},
                          {"升级", false},
                          {"", false},
                          {R"({"version":3})", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(VersionChecker::noticeFromSocketContent(QString::fromUtf8(c.content)).has_value(), c.notice)
            << c.content;
    }
    EXPECT_TRUE(VersionChecker::noticeFromSocketContent(R"({"version":"2.2.0","is_required":1})")->forced());
}
