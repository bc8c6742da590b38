#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <functional>

namespace vorlen::test {

/// Runs a coroutine to completion on a nested event loop and returns its result.
template <typename T>
T runTask(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
inline void runTask(QCoro::Task<>&& task) {
    QCoro::waitFor(std::move(task));
}

/// Processes events until `done()` holds or `timeoutMs` passes; returns done().
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

/// A fresh HOME for one test: created on construction, restored and removed on destruction.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    [[nodiscard]] QString path() const { return _dir.path(); }
    [[nodiscard]] QString filePath(const QString& name) const { return _dir.filePath(name); }

private:
    QTemporaryDir _dir;
    QByteArray _oldHome;
    bool _hadHome;
};

/// Path of a fixture under tests/data/.
QString dataFile(const QString& name);

}  // namespace vorlen::test
