/*
 * Overrides the call through which Qt delivers events, so that a C++ exception leaving a handler
 * becomes a report and delivery can continue. notify() passes the text to reportUncaught(), which
 * reads the remote switch and the observer from function-local statics shared by the whole
 * process.
 */
#include "shell/ui/guarded_application.h"

#include "foundation/local_log.h"
#include "foundation/remote_log/ali_log_manager.h"

#include <exception>
#include <utility>

namespace vorlen {

namespace {

bool& reportsRemotely() {
    static bool remote = false;
    return remote;
}

std::function<void(const QString&)>& errorObserver() {
    static std::function<void(const QString&)> observer;
    return observer;
}

}  // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reportUncaught(QString::fromUtf8(e.what()));
    } catch (...) {
        reportUncaught(QStringLiteral("unknown exception"));
    }
    // Reached only after a catch: false tells Qt that the receiver did not handle the event.
    return false;
}

void GuardedApplication::setReportsRemotely(bool remote) {
    reportsRemotely() = remote;
}

GuardedApplication::ErrorObserver GuardedApplication::setErrorObserver(ErrorObserver observer) {
    return std::exchange(errorObserver(), std::move(observer));
}

void GuardedApplication::reportUncaught(const QString& error) {
    LogUtils::e(QStringLiteral("uncaught error in an event handler: ") + error);
    if (reportsRemotely()) {
        // No stack trace is kept for a C++ exception: the record says "null".
        AliLogManager::instance().uiFrameworkError(error, std::nullopt);
    }
    if (const auto& observer = errorObserver()) {
        observer(error);
    }
}

}  // namespace vorlen
