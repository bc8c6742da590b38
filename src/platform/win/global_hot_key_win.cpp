// The system-wide hot key on Windows: RegisterHotKey for the thread, heard as WM_HOTKEY through
// the toolkit's native events. Windows reports no release of a hot key.
#include "platform/global_hot_key.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include <windows.h>

namespace vorlen::platform {

namespace {

// Starts from MOD_NOREPEAT so that a held key reports once. Control with Shift gives 0x4000 | 0x2
// | 0x4 = 0x4006.
UINT winModifiers(Qt::KeyboardModifiers modifiers) {
    UINT mask = MOD_NOREPEAT;
    if (modifiers & Qt::ControlModifier) {
        mask |= MOD_CONTROL;
    }
    if (modifiers & Qt::AltModifier) {
        mask |= MOD_ALT;
    }
    if (modifiers & Qt::ShiftModifier) {
        mask |= MOD_SHIFT;
    }
    if (modifiers & Qt::MetaModifier) {
        mask |= MOD_WIN;
    }
    return mask;
}

// Holds at most one hot key. Registered without a window, the key posts WM_HOTKEY to the
// registering thread's queue, so registering and unregistering belong on the same thread, one that
// runs the event loop.
class WinGlobalHotKey final : public GlobalHotKey, public QAbstractNativeEventFilter {
public:
    explicit WinGlobalHotKey(QObject* parent) : GlobalHotKey(parent) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~WinGlobalHotKey() override {
        unregisterKey();
        // The application object may be gone already at shutdown.
        if (QCoreApplication::instance()) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
        }
    }

    bool registerKey(Qt::Key key, Qt::KeyboardModifiers modifiers) override {
        // The old key goes first because both would use the same id; a failure below therefore
        // leaves no hot key at all.
        unregisterKey();
        const bool letter = key >= Qt::Key_A && key <= Qt::Key_Z;
        const bool digit = key >= Qt::Key_0 && key <= Qt::Key_9;
        // Other keys, such as Qt::Key_F1, are refused because their Qt values are not virtual-key
        // codes.
        if (!letter && !digit) {
            return false;
        }
        // Virtual-key codes of letters and digits are their upper-case ASCII codes.
        if (!RegisterHotKey(nullptr, kId, winModifiers(modifiers), UINT(key))) {
            return false;
        }
        _registered = true;
        return true;
    }

    void unregisterKey() override {
        if (_registered) {
            UnregisterHotKey(nullptr, kId);
            _registered = false;
        }
    }

    [[nodiscard]] bool isRegistered() const override { return _registered; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        // The type is checked before the cast, since it tells that the message points to a MSG.
        if (!_registered || eventType != "windows_generic_MSG") {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        // The id sets this key apart from other hot keys of the thread, whose messages pass on.
        if (msg->message != WM_HOTKEY || msg->wParam != WPARAM(kId)) {
            return false;
        }
        Q_EMIT pressed();
        // True ends the handling of this message.
        return true;
    }

private:
    static constexpr int kId = 0x4F01;
    bool _registered = false;
};

}  // namespace

std::unique_ptr<GlobalHotKey> GlobalHotKey::make(QObject* parent) {
    return std::make_unique<WinGlobalHotKey>(parent);
}

}  // namespace vorlen::platform
