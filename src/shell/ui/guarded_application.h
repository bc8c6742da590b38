#pragma once

#include <QApplication>
#include <QString>

#include <functional>

namespace vorlen {

/// The program's application object: an exception that escapes an event handler or a slot is
/// caught here, logged and, in the main window, sent to the remote error log; the event loop
/// goes on.
class GuardedApplication final : public QApplication {
    Q_OBJECT

public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    /// Whether caught errors reach the remote error log (the main window only).
    static void setReportsRemotely(bool remote);
    using ErrorObserver = std::function<void(const QString& error)>;
    /// Told of each caught error after it was logged (tests); returns the observer it replaces.
    static ErrorObserver setErrorObserver(ErrorObserver observer);

    /// What a caught error runs: the local log line, the remote record when asked, the observer.
    static void reportUncaught(const QString& error);
};

}  // namespace vorlen
