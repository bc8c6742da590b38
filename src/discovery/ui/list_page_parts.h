#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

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

class SearchBar;

/// A call on a page's list logic that runs only while the logic lives: a sign-out removes the
/// logic before its page.
template <class Logic, class Call>
auto whileAlive(QPointer<Logic> logic, Call call) {
    return [logic, call](auto&&... args) {
        if (logic) {
            (void)std::invoke(call, *logic, std::forward<decltype(args)>(args)...);
        }
    };
}

/// The top every list page opens with, laid into `page`'s column: the title bar, the search bar
/// and the counts row (the page adds its buttons to the row, then its body to the column).
struct ListTop {
    QVBoxLayout* column = nullptr;
    ListHeader* header = nullptr;
    SearchBar* search = nullptr;
    QHBoxLayout* countsRow = nullptr;
    CountsLine* counts = nullptr;
};

struct ListTopParts {
    QString title;
    DiscoveryPageController* discovery = nullptr;
    QString placeholder;
    std::function<void()> onRefresh;
    std::function<bool()> busy;
    std::function<void(const QString&)> onSearchText;
    std::function<void()> onSearch;
    int countsRightMargin = 16;
};

ListTop addListTop(QWidget* page, ListTopParts parts);

}  // namespace vorlen::discovery::ui
