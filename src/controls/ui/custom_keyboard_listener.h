#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "controls/clipboard_image_paster.h"

class QWidget;

namespace vorlen::controls {

/// Watches the key presses that reach a page (the focus on it or inside it) and turns Ctrl+V
/// into pasted image files. It acts on the first press only, never on key repeats, and lets
/// the key go on to the focused control, whose own paste handles text. The saved files reach
/// `onPasted` with the control that had the focus at the press (null once it is gone): the copy
/// runs off the UI thread, and the focus may have moved by the time it ends.
class CustomKeyboardListener final : public QObject {
    Q_OBJECT
public:
    CustomKeyboardListener(QWidget* page, ClipboardImagePaster::Deps deps,
                           std::function<void(const QString&, QWidget* focusAtPress)> onPasted);
    ~CustomKeyboardListener() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _page;
    ClipboardImagePaster _paster;
    std::function<void(const QString&, QWidget*)> _onPasted;
};

}  // namespace vorlen::controls
