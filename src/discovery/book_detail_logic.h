#pragma once

#include <qcoro/qcorotask.h>

#include "discovery/detail_list_host.h"
#include "foundation/event_bus.h"
#include "models/book_cover.h"
#include "notes/tasks/detail_page_sync_manager.h"

namespace vorlen::db {
class DBManager;
}

namespace vorlen::discovery {

class BookService;

struct BookDetailLogicDeps {
    DetailListDeps list;
    /// The note store the book's notes are read from.
    db::DBManager* store = nullptr;
    BookService* service = nullptr;
    /// Where announced note changes of this book are applied to the page.
    notes::DetailPageSyncManager* detailPages = nullptr;
    EventBus* bus = nullptr;  // the application's bus when unset
};

/// The controller of a book's detail page: the book's notes read from the note table at once
/// and from the server when the table holds none (or on the sync control, a change of the list
/// order and "updateAppData"), kept in step with notes changed elsewhere ("relatePageUpdate"),
/// and the list host of the page's cards.
class BookDetailLogic final : public DetailListHost, public notes::BookDetailPage {
    Q_OBJECT

public:
    /// The most notes one open of the book lists.
    static constexpr int kPageSize = 1000;

    BookDetailLogic(BookCover book, BookDetailLogicDeps deps, QObject* parent = nullptr);
    ~BookDetailLogic() override;

    [[nodiscard]] const BookCover& book() const { return _book; }

    void onInit();
    void onClose();
    /// The book's notes from the note table; the server's when the table holds none.
    QCoro::Task<> fetchContentList();
    /// The book's notes through the server; a failed answer empties the list.
    QCoro::Task<> refreshBookDetail();

    // notes::NoteListHost
    void hostRefreshPage() override;
    void hostInitLocationData() override;

    // notes::BookDetailPage
    [[nodiscard]] QList<ContentBean>& listedNotes() override { return notesRef(); }
    void rebuildPage() override { Q_EMIT notesChanged(); }
    void rebuildNote(const QString& id) override { Q_EMIT noteChanged(id); }
    [[nodiscard]] qint64 bookId() const override { return _book.bookId.value_or(0); }

private:
    [[nodiscard]] QList<ContentBean> readLocalNotes();
    void onRelatePageUpdate(const QJsonObject& payload);

    BookCover _book;
    BookDetailLogicDeps _deps;
    bool _closed = false;
    EventBus::ListenerId _appDataListener = 0;
    EventBus::ListenerId _relateListener = 0;
};

}  // namespace vorlen::discovery
