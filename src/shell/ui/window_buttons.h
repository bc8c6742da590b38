#pragma once

#include <QWidget>

#include <functional>

class QToolButton;

namespace vorlen {

/// The window's own minimise, maximise or restore, and close buttons (the window has no system
/// title bar). Close runs the callback (the quit), then asks the window to close.
class WindowButtons final : public QWidget {
    Q_OBJECT
public:
    explicit WindowButtons(std::function<void()> onClose, QWidget* parent = nullptr);

    [[nodiscard]] QToolButton* minimizeButton() const { return _min; }
    [[nodiscard]] QToolButton* maximizeButton() const { return _max; }
    [[nodiscard]] QToolButton* closeButton() const { return _close; }
    /// True while the maximise button shows the restore symbol.
    [[nodiscard]] bool showsRestore() const { return _showsRestore; }

protected:
    bool event(QEvent* event) override;

private:
    void refresh();

    std::function<void()> _onClose;
    QToolButton* _min = nullptr;
    QToolButton* _max = nullptr;
    QToolButton* _close = nullptr;
    bool _showsRestore = false;
};

}  // namespace vorlen
