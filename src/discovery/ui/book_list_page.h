#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "models/book_cover.h"

class QPushButton;
class QStackedWidget;

namespace vorlen {
class ConnectivityManager;
}

namespace vorlen::discovery {
class BookListLogic;
class DiscoveryPageController;
}  // namespace vorlen::discovery

namespace vorlen::discovery::ui {

class CountsLine;
class CoverGridView;
class CoverImages;
class ListHeader;
class SearchBar;
class SortMenuButton;

struct BookListPageDeps {
    QPointer<BookListLogic> logic;
    CoverImages* images = nullptr;
    DiscoveryPageController* discovery = nullptr;
    /// Its reports show or hide the sort button (it is shown when null).
    ConnectivityManager* connectivity = nullptr;
    /// A tap on a book outside delete mode (nothing opens when empty).
    std::function<void(const BookCover&)> openBook;
};

/// The shelf: title bar, search bar, counts with the edit switch and the sort button, and the
/// grid of books (the empty view when there are none). Deleting asks for confirmation first.
class BookListPage final : public QWidget {
    Q_OBJECT

public:
    explicit BookListPage(BookListPageDeps deps, QWidget* parent = nullptr);

    [[nodiscard]] CoverGridView* grid() const { return _grid; }
    [[nodiscard]] SearchBar* searchBar() const { return _search; }
    [[nodiscard]] SortMenuButton* sortButton() const { return _sort; }
    [[nodiscard]] CountsLine* counts() const { return _counts; }
    [[nodiscard]] QPushButton* editSwitch() const { return _edit; }
    [[nodiscard]] ListHeader* header() const { return _header; }
    [[nodiscard]] bool showsEmptyView() const;

private:
    void rebuild();
    void askDelete(const BookCover& book);
    void applyOnline();

    BookListPageDeps _deps;
    ListHeader* _header = nullptr;
    SearchBar* _search = nullptr;
    CountsLine* _counts = nullptr;
    QPushButton* _edit = nullptr;
    SortMenuButton* _sort = nullptr;
    QStackedWidget* _body = nullptr;
    CoverGridView* _grid = nullptr;
    QWidget* _empty = nullptr;
};

}  // namespace vorlen::discovery::ui
