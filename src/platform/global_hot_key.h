#pragma once

#include <QObject>

#include <memory>

namespace vorlen::platform {

/// One system-wide hot key: pressed anywhere on the desktop, it is reported here. On Linux it is
/// an X11 key grab on the root window (no grab without an X display); on Windows a registered
/// hot key.
class GlobalHotKey : public QObject {
    Q_OBJECT

public:
    /// The platform's hot key for this process's display.
    [[nodiscard]] static std::unique_ptr<GlobalHotKey> make(QObject* parent = nullptr);

    using QObject::QObject;
    /// Registers `key` with `modifiers` (one registration per object; a new one replaces it).
    /// False when the desktop offers no grab or another program holds the key.
    [[nodiscard]] virtual bool registerKey(Qt::Key key, Qt::KeyboardModifiers modifiers) = 0;
    virtual void unregisterKey() = 0;
    [[nodiscard]] virtual bool isRegistered() const = 0;

Q_SIGNALS:
    void pressed();
    void released();
};

}  // namespace vorlen::platform
