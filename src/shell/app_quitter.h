#pragma once

#include <QObject>

#include <functional>

namespace vorlen {

class WindowHub;

/// Quitting the program, once: close every sub-window (each with the hub's time-out, then
/// killed), destroy the tray, close the key-value store and the database, wait a moment for the
/// files to settle, then exit with code 0.
class AppQuitter final : public QObject {
    Q_OBJECT

public:
    struct Steps {
        WindowHub* hub = nullptr;
        std::function<void()> destroyTray;
        /// Writes and closes the key-value store, then the note database.
        std::function<void()> closeStores;
        /// Ends the process (QCoreApplication::exit in the program).
        std::function<void(int code)> exit;
        int settleMs = 300;
    };

    explicit AppQuitter(Steps steps, QObject* parent = nullptr);

    /// Starts quitting; false (and nothing done) when quitting already began.
    bool quit();
    [[nodiscard]] bool isQuitting() const { return _quitting; }

private:
    void finish();

    Steps _steps;
    bool _quitting = false;
};

}  // namespace vorlen
