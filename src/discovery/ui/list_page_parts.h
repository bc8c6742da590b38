#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vorlen::controls {
class RefreshControl;
}

namespace vorlen::discovery {
class DiscoveryPageController;
}

namespace vorlen::discovery::ui {

/// The title bar of the shelf and the theme list: the fold/unfold button of the discovery
/// menu ("收起" while it is open, "展开" while it is closed or there is no discovery page),
/// the title, and the sync-now control bound to the page's busy flag.
class ListHeader final : public QWidget {
    Q_OBJECT

public:
    ListHeader(const QString& title, DiscoveryPageController* discovery, std::function<void()> onRefresh,
               std::function<bool()> busy, QWidget* parent = nullptr);

    [[nodiscard]] QPushButton* expandButton() const { return _expand; }
    [[nodiscard]] controls::RefreshControl* refreshControl() const { return _refresh; }
    [[nodiscard]] QLabel* titleLabel() const { return _title; }
    /// Re-reads the busy flag and the menu's fold.
    void refresh();

private:
    QPointer<DiscoveryPageController> _discovery;
    QPushButton* _expand = nullptr;
    QLabel* _title = nullptr;
    controls::RefreshControl* _refresh = nullptr;
};

/// A counts line of runs, the numbers drawn in the accent green.
class CountsLine final : public QWidget {
    Q_OBJECT

public:
    explicit CountsLine(QWidget* parent = nullptr);
    /// Runs of text, each with whether it is highlighted.
    void setRuns(QList<QPair<QString, bool>> runs);
    [[nodiscard]] QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QPair<QString, bool>> _runs;
};

}  // namespace vorlen::discovery::ui
