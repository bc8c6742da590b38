#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "models/theme_cover.h"

class QPushButton;

namespace vorlen {
class ConnectivityManager;
}

namespace vorlen::discovery {
class DiscoveryPageController;
class ThemeListLogic;
}  // namespace vorlen::discovery

namespace vorlen::discovery::ui {

class CountsLine;
class CoverGridView;
class CoverImages;
class ListHeader;
class SearchBar;
class SortMenuButton;

struct ThemeListPageDeps {
    QPointer<ThemeListLogic> logic;
    CoverImages* images = nullptr;
    DiscoveryPageController* discovery = nullptr;
    /// Its reports show or hide the sort button (it is shown when null).
    ConnectivityManager* connectivity = nullptr;
    /// A tap on a theme (nothing opens when empty).
    std::function<void(const ThemeCover&)> openTheme;
    /// "添加主题": the theme editor for a new theme; the button is not offered when empty.
    std::function<void()> addTheme;
};

/// The theme list: title bar, search bar, counts with the sort button and "添加主题", and the
/// grid of theme covers (an empty grid when there are none).
class ThemeListPage final : public QWidget {
    Q_OBJECT

public:
    explicit ThemeListPage(ThemeListPageDeps deps, QWidget* parent = nullptr);

    [[nodiscard]] CoverGridView* grid() const { return _grid; }
    [[nodiscard]] SearchBar* searchBar() const { return _search; }
    [[nodiscard]] SortMenuButton* sortButton() const { return _sort; }
    [[nodiscard]] CountsLine* counts() const { return _counts; }
    [[nodiscard]] ListHeader* header() const { return _header; }
    [[nodiscard]] QPushButton* addButton() const { return _add; }

private:
    void rebuild();
    void applyOnline();

    ThemeListPageDeps _deps;
    ListHeader* _header = nullptr;
    SearchBar* _search = nullptr;
    CountsLine* _counts = nullptr;
    SortMenuButton* _sort = nullptr;
    QPushButton* _add = nullptr;
    CoverGridView* _grid = nullptr;
};

}  // namespace vorlen::discovery::ui
