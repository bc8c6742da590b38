#include "platform/single_instance.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorlen;

// The running instance is this test with a real window; the later start is the real program.
// The later start has a runtime folder of its own (another login session): the data folder's
// lock still finds the running program.
TEST(SingleInstance, ASecondProgramStartOnTheSameDataFolderRaisesTheRunningWindowAndTouchesNothing) {
    QTemporaryDir runtime;
    QTemporaryDir otherRuntime;
    QTemporaryDir home;
    const QString data = home.path() + QStringLiteral("/tavo");
    SingleInstance instance(runtime.path() + QStringLiteral("/vorlen"), data);
    ASSERT_EQ(instance.ensure({}), SingleInstance::Outcome::First);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(instance.folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);

    QWidget window;
    window.showMinimized();
    int raised = 0;
    QObject::connect(&instance, &SingleInstance::handedOver, &window, [&] {
        ++raised;
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
    });

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", otherRuntime.path());
    for (const char* xdg : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        env.remove(xdg);
    }
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../vorlen_desktop"),
                 {"a", "b"});
    ASSERT_TRUE(second.waitForStarted(5000));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 15000));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return raised == 1; }, 15000));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    // The second start opened no store and prepared no folder in its HOME: the data folder holds
    // only the running program's lock and its note of where it listens.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"tavo"});
    EXPECT_EQ(QDir(data).entryList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name),
              (QStringList{"cn.ivorlen.instance_checker.lock", "cn.ivorlen.instance_checker.socket"}));
}

TEST(SingleInstance, AFolderOthersMayEnterIsMadePrivateAndAnOversizedHandOverIsDropped) {
    QTemporaryDir runtime;
    const QString folder = runtime.path() + QStringLiteral("/vorlen");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    SingleInstance first(folder);
    ASSERT_EQ(first.ensure({}), SingleInstance::Outcome::First);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);

    int handed = 0;
    QObject::connect(&first, &SingleInstance::handedOver, [&] { ++handed; });
    QLocalSocket raw;
    raw.connectToServer(folder + QStringLiteral("/cn.ivorlen.instance_checker"));
    ASSERT_TRUE(raw.waitForConnected(1000));
    raw.write(QByteArray("\x7f\xff\xff\xff", 4));
    raw.flush();
    EXPECT_TRUE(test::waitUntil([&] { return raw.state() == QLocalSocket::UnconnectedState; }, 15000));
    EXPECT_EQ(handed, 0);
}
