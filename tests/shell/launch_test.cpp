/*
 * Tests the launch path from the command line up to the running program. The first tests call the
 * argument parser and the start-up step runner directly, with no process involved. The rest start
 * the built executable in temporary folders and judge it from outside, by exit code, by the files
 * it creates, by its stderr and by its memory map. The store folder and the instance socket serve
 * as signs of how far a process has come, so tests wait for them before acting.
 */
#include "shell/launch_args.h"
#include "shell/start_up_steps.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vorlen;

namespace {

// One command line and what parsing it should give. When ok is false the remaining fields are not
// looked at, so those rows leave them at defaults.
struct LaunchCase {
    QStringList args;
    bool ok;
    ProcessKind kind;
    // Here 0 stands for no window id, which works because the parser refuses 0 as an id.
    qint64 id;
    QString windowType;
};

}  // namespace

TEST(LaunchArgs, ParsesTheProcessKinds) {
    // The first argument must match multi_window exactly, so multi_windowx is an ordinary main
    // window argument. After a match the parser wants exactly two more: a positive decimal id and
    // either an empty string or a JSON object. A missing or non-string windowType is still
    // accepted and gives the image preview.
    const std::vector<LaunchCase> cases{
        {{}, true, ProcessKind::MainWindow, 0, {}},
        {{"--minimized"}, true, ProcessKind::MainWindow, 0, {}},
        {{"multi_windowx", "1", "{}"}, true, ProcessKind::MainWindow, 0, {}},
        {{"multi_window", "3", R"({"windowType":"longNoteInput"})"},
         true,
         ProcessKind::LongNoteWindow,
         3,
         "longNoteInput"},
        {{"multi_window", "2", ""}, true, ProcessKind::ImagePreviewWindow, 2, {}},
        {{"multi_window", "7", R"({"windowType":"imagePreview"})"},
         true,
         ProcessKind::ImagePreviewWindow,
         7,
         "imagePreview"},
        {{"multi_window", "7", R"({"windowType":5})"}, true, ProcessKind::ImagePreviewWindow, 7, {}},
        // Bad ids, bad objects, wrong counts.
        {{"multi_window"}, false, {}, 0, {}},
        {{"multi_window", "3"}, false, {}, 0, {}},
        {{"multi_window", "3", "{}", "extra"}, false, {}, 0, {}},
        {{"multi_window", "abc", "{}"}, false, {}, 0, {}},
        {{"multi_window", "0", "{}"}, false, {}, 0, {}},
        {{"multi_window", "-4", "{}"}, false, {}, 0, {}},
        {{"multi_window", " 4", "{}"}, false, {}, 0, {}},
        {{"multi_window", "0x10", "{}"}, false, {}, 0, {}},
        {{"multi_window", "99999999999999999999", "{}"}, false, {}, 0, {}},
        {{"multi_window", "4", "{"}, false, {}, 0, {}},
        {{"multi_window", "4", "[1,2]"}, false, {}, 0, {}},
        {{"multi_window", "4", "\"text\""}, false, {}, 0, {}},
        {{"multi_window", "4", QString(5000, 'x')}, false, {}, 0, {}},
    };
    for (const LaunchCase& c : cases) {
        // Cut to 60 characters so that the row with 5000 letters does not flood a failure message.
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).left(60).toStdString());
        const Result<LaunchArgs> parsed = LaunchArgs::parse(c.args);
        // A fatal check, because reading value() below only makes sense when parsing succeeded as
        // the row says.
        ASSERT_EQ(parsed.ok(), c.ok);
        if (!c.ok) {
            continue;
        }
        EXPECT_EQ(parsed.value().kind, c.kind);
        EXPECT_EQ(parsed.value().windowId.value_or(0), c.id);
        // For {"windowType":5} the number reads back as an empty string, which is why that row
        // expects an empty type.
        EXPECT_EQ(parsed.value().windowArgs.value("windowType").toString(), c.windowType);
        if (c.kind == ProcessKind::MainWindow) {
            // A main window keeps its whole argument list, including arguments it has no use for,
            // such as multi_windowx with the two that follow it.
            EXPECT_EQ(parsed.value().rest, c.args);
        }
    }
}

// The runner returns the names of the steps that succeeded, while ran records the steps that were
// entered. Comparing the two lists shows both where the sequence stopped and which step caused it.
TEST(StartUpSteps, AFailedOrThrowingStepEndsTheSequenceUnlessItMayFail) {
    QStringList ran;
    // Mode 0 succeeds, 1 returns a storage failure and 2 throws. The name is logged before the
    // outcome, so a failing step still appears in ran.
    auto step = [&ran](const QString& name, int mode, bool mayFail = false) {
        return StartUpStep{name,
                           [&ran, name, mode]() -> Result<void> {
                               ran << name;
                               if (mode == 1) {
                                   return Result<void>::failure(ErrorCode::kStorage,
                                                                QStringLiteral("broken"));
                               }
                               if (mode == 2) {
                                   throw std::runtime_error("thrown");
                               }
                               return Result<void>::success();
                           },
                           mayFail};
    };
    // Step b is entered and fails: it is in ran but not in the result, and c is not reached.
    EXPECT_EQ(runStartUpSteps({step("a", 0), step("b", 1), step("c", 0)}), QStringList{"a"});
    EXPECT_EQ(ran, (QStringList{"a", "b"}));

    ran.clear();
    EXPECT_EQ(runStartUpSteps({step("a", 0), step("t", 2), step("c", 0)}), QStringList{"a"});
    EXPECT_EQ(ran, (QStringList{"a", "t"}));

    ran.clear();
    // With mayFail set, a returned failure and an exception are both passed over. All three steps
    // run, yet the result holds just c, since the two that failed are not counted as done.
    EXPECT_EQ(runStartUpSteps({step("device", 1, true), step("d", 2, true), step("c", 0)}), QStringList{"c"});
    EXPECT_EQ(ran, (QStringList{"device", "d", "c"}));
}

namespace {

// Resolved from the folder of the test binary and not from the working directory, so the tests can
// be started from anywhere.
QString executable() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../vorlen_desktop"));
}

// The real program in a HOME and runtime folder of its own, under the offscreen platform.
class ProgramRun : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no process is started without a
    // program and two usable folders.
    void SetUp() override {
        ASSERT_TRUE(QFileInfo::exists(executable())) << executable().toStdString();
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(runtime.isValid());
    }
    // Processes are stopped before the fixture's members go, so none is left running while its
    // temporary folders are deleted. This also cleans up after a test that ended early on a failed
    // ASSERT.
    void TearDown() override {
        for (QProcess* p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
            delete p;
        }
    }

    // The fixture owns the returned process and deletes it in TearDown, so callers may kill it but
    // must not delete it. Several processes started in one test share the same HOME and runtime
    // folder, which is what lets them meet over the instance lock.
    QProcess* start(const QStringList& args) {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        for (const char* xdg : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            env.remove(xdg);  // every user folder below the test's HOME
        }
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(executable(), args);
        // Stored before the start is checked, so a process that failed to start is still deleted.
        processes.push_back(p);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    [[nodiscard]] QString storeFolder() const { return home.path() + QStringLiteral("/tavo"); }
    [[nodiscard]] QString instanceSocket() const {
        return runtime.path() + QStringLiteral("/vorlen/cn.ivorlen.instance_checker");
    }
    // Still running after `ms` (no crash, no early exit).
    static bool keepsRunning(QProcess* p, int ms) { return !p->waitForFinished(ms); }

    QTemporaryDir home;
    QTemporaryDir runtime;
    std::vector<QProcess*> processes;
};

}  // namespace

TEST_F(ProgramRun, BadSubWindowArgumentsExitNonZeroWithoutACrash) {
    // One bad id, one broken JSON object and one call with its arguments missing.
    for (const QStringList& args : {QStringList{"multi_window", "x1", "{}"},
                                    QStringList{"multi_window", "2", "{bad"}, QStringList{"multi_window"}}) {
        QProcess* p = start(args);
        ASSERT_TRUE(p->waitForFinished(5000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_NE(p->exitCode(), 0);
    }
    // The arguments are refused before the store is opened, so none of the three runs leaves a
    // folder behind.
    EXPECT_FALSE(QFileInfo::exists(storeFolder()));
}

TEST_F(ProgramRun, LongNoteWindowOpensTheStoreAndImagePreviewDoesNot) {
    QProcess* preview = start({"multi_window", "2", ""});
    EXPECT_TRUE(keepsRunning(preview, 1500));
    // Must be checked before the long note window starts, because that one creates the folder in
    // the same HOME.
    EXPECT_FALSE(QFileInfo::exists(storeFolder()));
    preview->kill();
    preview->waitForFinished(3000);

    QProcess* longNote = start({"multi_window", "3", R"({"windowType":"longNoteInput"})"});
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(storeFolder()); }, 15000));
    EXPECT_TRUE(keepsRunning(longNote, 300));
    // Neither sub-window takes the main window's single-instance lock.
    EXPECT_FALSE(QFileInfo::exists(instanceSocket()));
}

TEST_F(ProgramRun, MainWindowRunsAndASecondStartHandsOver) {
    QProcess* first = start({});
    // The socket shows that the first process holds the instance. Starting the second one earlier
    // would leave it open which of them wins.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(instanceSocket()); }, 15000));
    EXPECT_TRUE(keepsRunning(first, 300));

    QProcess* second = start({"--anything"});
    ASSERT_TRUE(second->waitForFinished(2000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // A killed holder leaves its socket file and lock file behind; the next start takes over.
    first->kill();
    // Waits until the killed process is really gone, so that the next start does not find a live
    // holder.
    first->waitForFinished(3000);
    QProcess* again = start({});
    // The socket file left by the killed run already exists and cannot tell when this process is
    // ready, so a fixed time is used instead.
    EXPECT_TRUE(keepsRunning(again, 1500));
    QProcess* third = start({});
    ASSERT_TRUE(third->waitForFinished(2000));
    // The third start hands over and exits with 0, which shows that the process before it did take
    // the instance.
    EXPECT_EQ(third->exitCode(), 0);
}

TEST_F(ProgramRun, StartUpTimesGoToStderrOnlyWhenAsked) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        // A process of its own and not one from start(), which forwards stderr to the test's
        // output where it could not be read back.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Removed first, so that a value set in the environment of the test run cannot switch the
        // times on in the false case.
        env.remove("VORLEN_STARTUP_TIMES");
        if (asked) {
            env.insert("VORLEN_STARTUP_TIMES", "1");
        }
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(executable(), {});
        ASSERT_TRUE(p.waitForStarted(5000));
        QByteArray err;
        // Signed out, the first paint is the sign-in window's.
        test::waitUntil(
            [&] {
                // Each read drains the pipe, so the pieces are gathered in err. A line split over
                // two reads is still found.
                err += p.readAllStandardError();
                return err.contains("vorlen-startup") && err.contains(" first paint\n");
            },
            asked ? 8000 : 2500);
        p.kill();
        p.waitForFinished(3000);
        err += p.readAllStandardError();
        if (asked) {
            // The leading space and the line break pin each name to the end of a line, so a longer
            // name that merely contains it does not match.
            for (const char* step : {" key-value store\n", " user\n", " first paint\n"}) {
                EXPECT_TRUE(err.contains(step)) << step << "\n" << err.toStdString();
            }
        } else {
            // In this case the wait above is expected to use its full 2500 ms, which gives the
            // program time to print something if it were going to.
            EXPECT_FALSE(err.contains("vorlen-startup")) << err.toStdString();
        }
    }
}

TEST_F(ProgramRun, TheIdleProgramMapsNeitherTheVideoPlayerNorTheWebEngine) {
    QProcess* p = start({});
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(instanceSocket()); }, 15000));
    ASSERT_TRUE(keepsRunning(p, 500));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(p->processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    // Guards the checks below: on empty or wrong content they would all pass without proving
    // anything.
    ASSERT_TRUE(mapped.contains("libQt6Widgets")) << "the maps of the program itself";
    for (const char* library : {"libmpv", "libavcodec", "libQt6WebEngineCore", "libQt6Pdf"}) {
        EXPECT_FALSE(mapped.contains(library)) << library << " is loaded before it is used";
    }
}
