#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/event_bus.h"
#include "models/book_cover.h"

namespace vorlen {
class KeyValueStore;
namespace db {
class BookHelper;
}
}  // namespace vorlen

namespace vorlen::discovery {

class BookService;

struct BookListLogicDeps {
    BookService* service = nullptr;
    db::BookHelper* books = nullptr;
    KeyValueStore* store = nullptr;
    std::function<bool()> online;
    std::function<QString()> userId;
    EventBus* bus = nullptr;  // the process's when null
};

/// The shelf page's controller: the books shown (the last list first, then every server page;
/// offline or on an empty answer without search, the local book table), search, order, delete
/// mode and the shelf's pushes from the sync socket.
class BookListLogic final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool deleteMode READ deleteMode NOTIFY deleteModeChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int sortWay READ sortWay NOTIFY sortWayChanged)
    Q_PROPERTY(qint64 noteTotal READ noteTotal NOTIFY countsChanged)
    Q_PROPERTY(int bookTotal READ bookTotal NOTIFY countsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)

public:
    explicit BookListLogic(BookListLogicDeps deps, QObject* parent = nullptr);
    ~BookListLogic() override;

    /// The stored order, the cached books (with `opened` first when it is not among them), the
    /// first load and the event-bus listeners.
    void onInit(const std::optional<BookCover>& opened = std::nullopt);
    void onClose();

    [[nodiscard]] const QList<BookCover>& books() const { return _books; }
    [[nodiscard]] bool deleteMode() const { return _deleteMode; }
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] int sortWay() const { return _sortWay; }
    [[nodiscard]] qint64 noteTotal() const { return _noteTotal; }
    [[nodiscard]] int bookTotal() const { return _bookTotal; }
    [[nodiscard]] const QString& searchText() const { return _searchText; }
    [[nodiscard]] QString title() const { return QStringLiteral("书籍"); }
    void setSearchText(const QString& text);

    /// One load: every server page, or the local table offline.
    QCoro::Task<> fetchBooks();
    /// Reload with the current search and order (the search bar).
    void refreshBooks();
    /// Full reset (the sync button and a new order): list, search and delete mode cleared.
    QCoro::Task<> refreshBookDetail();
    void showDeleteButton();
    /// The confirmation's "确认删除": delete mode ends, then the book goes.
    void confirmDelete(const BookCover& book);
    QCoro::Task<> deleteBook(BookCover book);
    /// A sort menu choice: stored for this user, then a full reload.
    void updateSortOption(int sortWay);

Q_SIGNALS:
    void booksChanged();
    void deleteModeChanged();
    void loadingChanged();
    void sortWayChanged();
    void countsChanged();
    void searchTextChanged();

private:
    void fetchLocalPage();
    void setBooks(QList<BookCover> books);
    void setDeleteMode(bool on);
    void setLoading(bool on);
    void setNoteTotal(qint64 total);
    [[nodiscard]] EventBus& bus() const;
    void listen();

    BookListLogicDeps _deps;
    QList<BookCover> _books;
    bool _deleteMode = false;
    bool _loading = false;
    int _sortWay = 1;
    qint64 _noteTotal = 0;
    int _bookTotal = 0;
    QString _searchText;
    bool _more = true;
    bool _closed = false;
    QList<std::pair<QString, EventBus::ListenerId>> _listeners;
};

}  // namespace vorlen::discovery
