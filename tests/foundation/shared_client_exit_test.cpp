#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

#include "foundation/http/dio_manager.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

constexpr char kChildMode[] = "VORLEN_EXIT_PROBE";

// The threads of this process that Qt's network access runs (their names are cut to 15 bytes).
int networkThreads() {
    int n = 0;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccess")) {
            ++n;
        }
    }
    return n;
}

// Runs once the application object is gone, before the process's statics are torn down.
void reportAtExit() {
    std::printf("network threads at exit: %d\n", networkThreads());
    std::fflush(stdout);
}

class SharedClientTest : public test::LocalServiceTest {};

}  // namespace

// The shared API client lives as long as the process, but its network thread must end with the
// application: left running into the teardown of the process's statics, a late answer there
// posts to a type registry that is already gone and the process dies after its tests passed.
TEST_F(SharedClientTest, TheSharedClientsNetworkThreadEndsWithTheApplication) {
    if (qEnvironmentVariableIsSet(kChildMode)) {
        DioManager::getInstance().setBaseUrl(service->baseUrl() + QLatin1Char('/'));
        const HttpResponse answer = test::runTask(DioManager::getInstance().get(QStringLiteral("/v1/none")));
        EXPECT_TRUE(answer.status.has_value()) << "the request reached the service";
        EXPECT_GE(networkThreads(), 1);
        std::atexit(reportAtExit);
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMode), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral(
                    "--gtest_filter=SharedClientTest.TheSharedClientsNetworkThreadEndsWithTheApplication")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("network threads at exit: 0"))) << out.toStdString();
}
