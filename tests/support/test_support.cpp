/*
 * Keeps tests apart from one another and from the caller's own folders, and lets them wait while
 * events run. A listener frees the throttle keys before each test, and two classes redirect HOME,
 * one for a test and one for the run. The environment belongs to the whole process, so a TempHome
 * restores whatever HOME it found.
 */
#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "foundation/debounce.h"
#include "support/process_state_reset.h"

namespace vorlen::test {

namespace {

class ProcessStateReset final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { Debouncer::instance().releaseAll(); }
};

}  // namespace

// The listener list takes ownership of what is appended and deletes it.
void resetProcessStateBeforeEachTest() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateReset);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            // Asks once more, as the condition may have come true since the check above.
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(1);  // the spin of this condition wait: also runs deferred deletes
    }
    return true;
}

// `qgetenv` returns an empty array for an unset variable as well as an empty one, so the flag
// tells them apart.
TempHome::TempHome() : _oldHome(qgetenv("HOME")), _hadHome(qEnvironmentVariableIsSet("HOME")) {
    qputenv("HOME", _dir.path().toUtf8());
}

TempHome::~TempHome() {
    if (_hadHome) {
        qputenv("HOME", _oldHome);
    } else {
        qunsetenv("HOME");
    }
}

ProcessHome::ProcessHome() {
    if (qEnvironmentVariableIsSet("VORLEN_TEST_PROCESS_HOME")) {
        return;
    }
    _root.emplace(QDir::tempPath() + QStringLiteral("/vorlen-test-XXXXXX"));
    if (!_root->isValid()) {
        qFatal("cannot make the run's own home folder");
    }
    const QString home = _root->path() + QStringLiteral("/home");
    const QString runtime = _root->path() + QStringLiteral("/run");
    QDir().mkpath(home);
    QDir().mkdir(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    // Set in this process so that children started later inherit it and return early above.
    qputenv("VORLEN_TEST_PROCESS_HOME", "1");
    // With these unset, the XDG defaults lie under HOME.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        qunsetenv(name);
    }
}

ProcessHome::~ProcessHome() = default;

QString dataFile(const QString& name) {
    return QStringLiteral(VORLEN_TEST_DATA_DIR "/") + name;
}

}  // namespace vorlen::test
