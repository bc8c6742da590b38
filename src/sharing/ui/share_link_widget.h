#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/content_bean.h"
#include "sharing/share_link_controller.h"

class QLabel;
class QPushButton;

namespace vorlen::controls {
class InternalSliderSwitch;
}

namespace vorlen::sharing {

/// The share link dialog's view: the save switch (when the server offers it), the audio switch
/// (audio notes), the link and its copy action.
class ShareLinkWidget final : public QWidget {
    Q_OBJECT
public:
    explicit ShareLinkWidget(ShareLinkController& controller, QWidget* parent = nullptr);

    [[nodiscard]] QLabel* linkLabel() const { return _link; }
    [[nodiscard]] QPushButton* copyButton() const { return _copy; }
    [[nodiscard]] QWidget* saveRow() const { return _saveRow; }
    [[nodiscard]] QWidget* audioRow() const { return _audioRow; }
    [[nodiscard]] controls::InternalSliderSwitch* saveSwitch() const { return _saveSwitch; }
    [[nodiscard]] controls::InternalSliderSwitch* audioSwitch() const { return _audioSwitch; }

Q_SIGNALS:
    void closeRequested();

private:
    void refresh();

    ShareLinkController& _controller;
    QWidget* _saveRow = nullptr;
    QWidget* _audioRow = nullptr;
    controls::InternalSliderSwitch* _saveSwitch = nullptr;
    controls::InternalSliderSwitch* _audioSwitch = nullptr;
    QLabel* _link = nullptr;
    QPushButton* _copy = nullptr;
};

/// Opens the share link dialog for the note over `window` (it deletes itself once closed, its
/// controller with it); none while one is open.
QWidget* showShareLinkDialog(QWidget* window, ContentBean note, ShareLinkDeps deps);
/// The open dialog's controller, if one is open.
[[nodiscard]] ShareLinkController* openShareLinkController();

}  // namespace vorlen::sharing
