#pragma once

#include <optional>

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

/// The whole run's own HOME and runtime folder, made before the application object: parallel
/// runs of one executable never share a store, a settings file, a cache or a socket, even where
/// a test reaches the process's own store or the per-user folder. The folders of the XDG
/// variables follow this HOME (and each test's TempHome) rather than the caller's.
/// Child processes of a test inherit the marker `VORLEN_TEST_PROCESS_HOME` and keep their folders.
class ProcessHome {
public:
    ProcessHome();
    ~ProcessHome();
    ProcessHome(const ProcessHome&) = delete;
    ProcessHome& operator=(const ProcessHome&) = delete;

private:
    /// Absent in a program the test started as its child: that one keeps the HOME and runtime
    /// folder its parent gave it (a second program on a device's data folder, a restarted one).
    std::optional<QTemporaryDir> _root;
};

/// Path of a fixture under tests/data/.
QString dataFile(const QString& name);

}  // namespace vorlen::test
