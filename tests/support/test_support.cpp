#include "support/test_support.h"

namespace vorlen::test {

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(1);
    }
    return true;
}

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

QString dataFile(const QString& name) {
    return QStringLiteral(VORLEN_TEST_DATA_DIR "/") + name;
}

}  // namespace vorlen::test
