#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "foundation/http/api_response.h"
#include "models/book_cover.h"
#include "models/content_bean.h"

namespace vorlen {
class DioManager;
namespace db {
class VLDatabase;
}
}  // namespace vorlen

namespace vorlen::discovery {

/// The client of the book endpoints: the paged shelf (every page read), the full reload into
/// the local book table, and the book delete.
class BookService final {
public:
    /// Page limits: no answer pages on forever.
    static constexpr int kMaxPages = 200;
    static constexpr int kListPageSize = 100;
    static constexpr int kCachePageSize = 20;

    /// `api` null: the process's client.
    BookService(db::VLDatabase& store, DioManager* api = nullptr) : _store(store), _api(api) {}
    /// An answer that comes after the service (and the session's store and client) went is
    /// dropped.
    ~BookService() { *_alive = false; }
    BookService(const BookService&) = delete;
    BookService& operator=(const BookService&) = delete;
    /// False once the service went: a caller that awaited one of its tasks checks it before it
    /// touches what lived with the service.
    std::shared_ptr<const bool> alive() const { return _alive; }

    /// Every book of the user matching `search` (trimmed; empty lists all) in the server's
    /// order of `sortOrder`; `onNoteTotal` gets the sum of their note counts once, at the end.
    QCoro::Task<QList<BookCover>> fetchBookList(QString search, std::function<void(qint64)> onNoteTotal,
                                                int sortOrder);
    /// Every book of the user; when any came, they replace the user's rows of the book table.
    QCoro::Task<QList<BookCover>> fetchAllBooksAndCache();
    /// The local notes the server lists in the book (whatever their status), filed into the
    /// book first; pinned first, then by edit or creation time, newest first. Never fails: any
    /// failure (no answer, no "blocks" list) gives an empty list.
    QCoro::Task<QList<ContentBean>> fetchBookDetail(qint64 bookId, bool editTimeOrder);
    /// True only when the answer succeeded and its body's "code" is 200.
    QCoro::Task<bool> deleteBook(QString bookId);

    /// The books of a list answer: the body as a list, its "data" list, or "data"'s "list".
    [[nodiscard]] static QJsonArray extractList(const APIResponse<>& answer);

private:
    struct Pages {
        QList<BookCover> books;
        qint64 noteSum = 0;
    };
    QCoro::Task<Pages> readPages(QString search, std::optional<int> sortOrder, int pageSize);

    db::VLDatabase& _store;
    DioManager* _api = nullptr;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace vorlen::discovery
