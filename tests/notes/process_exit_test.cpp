// The shared API client at the end of the process: the tag pull still waits for its answer and
// services with static lifetime still hold the client after the application object is gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include "foundation/http/dio_manager.h"
#include "support/test_support.h"
#include "sync/handlers/tag_sync_util.h"

using namespace vorlen;

namespace {

const char* kScenario = "ProcessExit.DISABLED_ScenarioTagPullInFlightAtExit";

/// A service with static lifetime that still reaches the shared client while the process ends,
/// after the application object is gone (as the tag and socket services of the program do).
struct LateUser {
    ~LateUser() {
        if (used) {
            DioManager::getInstance().setBaseUrl(QStringLiteral("http://127.0.0.1:1/late-at-exit"));
        }
    }
    bool used = false;
};

LateUser& lateUser() {
    static LateUser user;
    return user;
}

}  // namespace

// Run only as a child process by the test below: it ends while the tag pull waits for a server
// that accepted the connection and never answers.
TEST(ProcessExit, DISABLED_ScenarioTagPullInFlightAtExit) {
    auto* silent = new QTcpServer(QCoreApplication::instance());
    ASSERT_TRUE(silent->listen(QHostAddress::LocalHost));
    DioManager::getInstance().setBaseUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent->serverPort()));
    // Left running on purpose: the process ends with the pull in flight.
    new QCoro::Task<>(TagSyncUtil::instance().initTagList(1, [] {}));
    // The pull's connection has been accepted: the process ends while it waits for the answer.
    ASSERT_TRUE(test::waitUntil([&] { return silent->hasPendingConnections(); }, 30000));
    ASSERT_TRUE(TagSyncUtil::instance().isRunning());
    lateUser().used = true;
}

TEST(ProcessExit, TheSharedClientOutlivesTheApplicationObjectAtExit) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));  // freed memory reads as garbage
    env.insert(QStringLiteral("MALLOC_CHECK_"), QStringLiteral("3"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                          QStringLiteral("--gtest_filter=") + kScenario});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
