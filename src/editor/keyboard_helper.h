#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>

class QCoreApplication;

namespace vorlen::editor {

/// Which keys the hardware keyboard reports as held. An application-wide event filter feeds it;
/// tests set keys directly. The keypad's Enter is kept apart from the logical Enter key.
class KeyboardHelper final : public QObject {
    Q_OBJECT
public:
    enum Key { ShiftLeft, ShiftRight, ControlLeft, ControlRight, MetaLeft, MetaRight, Enter, KeypadEnter };

    static KeyboardHelper& instance();
    /// Watches every key event of the application, and forgets the held keys whenever the
    /// application or its focused window loses focus (a key released elsewhere is never seen).
    void installOn(QCoreApplication* application);
    /// Installs the helper on the running application once; later calls do nothing.
    static void ensureInstalled();

    [[nodiscard]] static bool isControlPressed();
    [[nodiscard]] static bool isCommandPressed();
    [[nodiscard]] static bool isShiftPressed();
    [[nodiscard]] static bool isEnterPressed();

    void press(Key key) { _pressed.insert(key); }
    void release(Key key) { _pressed.remove(key); }
    void releaseAll() { _pressed.clear(); }
    [[nodiscard]] bool isPressed(Key key) const { return _pressed.contains(key); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSet<int> _pressed;
    QPointer<QCoreApplication> _installedOn;
};

}  // namespace vorlen::editor
