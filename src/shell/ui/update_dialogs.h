#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

#include "controls/ui/counted_dialog.h"
#include "foundation/event_bus.h"

class QLabel;
class QPushButton;

namespace vorlen {

class VersionChecker;

namespace controls {
class CustomLinearProgressIndicator;
}

/// "发现新版本": the new version, its changes and the buttons. A forced update offers only
/// "立即升级"; a click outside never closes it.
class UpdateVersionDialog final : public controls::CountedDialog {
    Q_OBJECT
public:
    UpdateVersionDialog(QWidget* window, const VersionChecker& versions, std::function<void()> onUpgrade,
                        std::function<void()> onDecline);

    [[nodiscard]] QPushButton* upgradeButton() const { return _upgrade; }
    /// nullptr for a forced update.
    [[nodiscard]] QPushButton* declineButton() const { return _decline; }

protected:
    /// A drag that starts anywhere on the dialog (not on a button) moves the window under it.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPushButton* _upgrade = nullptr;
    QPushButton* _decline = nullptr;
    std::optional<QPoint> _pressAt;
    QPoint _windowAt;
    bool _dragging = false;
};

/// "正在更新": the progress of the installer's download (the shared bar that follows "sysUpdata"),
/// the window buttons and the link to the manual download. Closed by "updatapError".
class UpdatingDialog final : public controls::CountedDialog {
    Q_OBJECT
public:
    UpdatingDialog(QWidget* window, std::function<void()> quit, std::function<bool(const QUrl&)> openUrl);
    ~UpdatingDialog() override;

    /// The progress shown, 0..1 (empty until the download reports one).
    [[nodiscard]] double progress() const;
    [[nodiscard]] QLabel* link() const { return _link; }
    [[nodiscard]] QColor linkColour() const { return _linkColour; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setLinkColour(const QColor& colour);

    std::function<void()> _quit;
    std::function<bool(const QUrl&)> _openUrl;
    QLabel* _link = nullptr;
    QColor _linkColour;
    controls::CustomLinearProgressIndicator* _bar = nullptr;
    EventBus::ListenerId _errorListener = 0;
};

}  // namespace vorlen
