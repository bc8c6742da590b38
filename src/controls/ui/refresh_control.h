#pragma once

#include <QWidget>

#include <functional>

namespace vorlen::controls {

/// The sync-now control of a page's header: the refresh icon with "立即同步" as tool tip, or
/// "同步中..." beside it while busy (not tappable then). `refresh()` re-reads the busy state.
class RefreshControl final : public QWidget {
    Q_OBJECT

public:
    RefreshControl(std::function<void()> action, std::function<bool()> busy, QWidget* parent = nullptr);

    void refresh();
    [[nodiscard]] bool busy() const { return _busy && _busy(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> _action;
    std::function<bool()> _busy;
};

}  // namespace vorlen::controls
