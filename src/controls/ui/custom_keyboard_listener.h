#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "controls/clipboard_image_paster.h"

class QWidget;

namespace vorlen::controls {

/// Watches the key presses that reach a page (the focus on it or inside it) and turns Ctrl+V
/// into pasted image files. It acts on the first press only, never on key repeats, and lets
/// the key go on to the focused control, whose own paste handles text.
class CustomKeyboardListener final : public QObject {
    Q_OBJECT
public:
    CustomKeyboardListener(QWidget* page, ClipboardImagePaster::Deps deps,
                           std::function<void(const QString&)> onPasted);
    ~CustomKeyboardListener() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _page;
    ClipboardImagePaster _paster;
    std::function<void(const QString&)> _onPasted;
};

}  // namespace vorlen::controls
