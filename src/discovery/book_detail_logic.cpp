/*
 * Supplies the note list of one book's detail page. It reads the local database first and asks the
 * server when that yields nothing, when the list order changes, when the app's data is updated or
 * when the host requests a refresh. A relatePageUpdate event instead patches a single note into
 * the list. Listeners added in onInit are removed in onClose, which the destructor also calls.
 */
#include "discovery/book_detail_logic.h"

#include <QPointer>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_list_action_helper.h"
#include "db/note_row_reader.h"
#include "discovery/book_service.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"

namespace vorlen::discovery {

namespace {

// Lets plain slots start a coroutine and drop its task, which runs on without them. The QPointer
// is passed by value so that the coroutine's frame keeps its own copy.
QCoro::Task<> runFetch(QPointer<BookDetailLogic> logic) {
    if (logic) {
        co_await logic->fetchContentList();
    }
}

QCoro::Task<> runRefresh(QPointer<BookDetailLogic> logic) {
    if (logic) {
        co_await logic->refreshBookDetail();
    }
}

}  // namespace

// The base is initialised first, so deps.list is read before deps is moved into _deps.
BookDetailLogic::BookDetailLogic(BookCover book, BookDetailLogicDeps deps, QObject* parent)
    : DetailListHost(deps.list, parent), _book(std::move(book)), _deps(std::move(deps)) {
    // A new list order asks the server again.
    connect(this, &DetailListHost::listOrderChanged, this, [this] { (void)runRefresh(this); });
}

BookDetailLogic::~BookDetailLogic() {
    onClose();
}

void BookDetailLogic::onInit() {
    EventBus& events = _deps.bus ? *_deps.bus : eventBus();
    _appDataListener = events.on(bus::updateAppData.key(), this, [this](const QVariant&) {
        LogUtils::i(QStringLiteral("书籍详情: updateAppData"));
        (void)runRefresh(this);
    });
    _relateListener = events.on(bus::relatePageUpdate.key(), this, [this](const QVariant& payload) {
        onRelatePageUpdate(payload.toJsonObject());
    });
    (void)runFetch(this);
}

// May run twice, once from the owner and once from the destructor; _closed makes the second call
// do nothing. The bus is chosen as in onInit, since the listeners can be removed only from the bus
// they were added to.
void BookDetailLogic::onClose() {
    if (_closed) {
        return;
    }
    _closed = true;
    EventBus& events = _deps.bus ? *_deps.bus : eventBus();
    if (_appDataListener) {
        events.off(bus::updateAppData.key(), _appDataListener);
    }
    if (_relateListener) {
        events.off(bus::relatePageUpdate.key(), _relateListener);
    }
}

QList<ContentBean> BookDetailLogic::readLocalNotes() {
    if (!_deps.store) {
        return {};
    }
    const QString timeColumn =
        ordersByEditTime() ? QStringLiteral("update_time") : QStringLiteral("create_time");
    // Pinned notes come first, then the newest by the chosen time, with auto_id settling ties. A
    // column name can't be bound as a parameter, so it is inserted as text, from one of the two
    // literals above.
    const QString sql =
        QStringLiteral(
            "SELECT * FROM TABLE_NOTE_LIST WHERE userId = ? AND book_id = ? AND status = 1 AND "
            "is_archive = 0 ORDER BY is_top DESC, %1 DESC, auto_id DESC LIMIT ?")
            .arg(timeColumn);
    const db::Rows rows =
        _deps.store->selectSql(sql, {db::DbCurrentUser::currentUserId(), bookId(), kPageSize});
    QStringList ids;
    for (const db::RowMap& row : rows) {
        const QString uid = row.value(QStringLiteral("unique_id")).toString();
        if (!uid.isEmpty()) {
            ids.append(uid);
        }
    }
    // One call fetches the append records for all the rows, and is skipped when no row has an id.
    const QHash<QString, db::Rows> appends =
        ids.isEmpty() ? QHash<QString, db::Rows>{}
                      : db::NoteListActionHelper::instance().queryAppendRecords(ids);
    QList<ContentBean> notes;
    notes.reserve(rows.size());
    for (const db::RowMap& row : rows) {
        db::NoteListItem item{row, appends.value(row.value(QStringLiteral("unique_id")).toString())};
        // Rows that can't be converted are left out, so the result may be shorter than the rows
        // read.
        if (std::optional<ContentBean> note = db::NoteListActionHelper::toNote(item)) {
            notes.append(std::move(*note));
        }
    }
    return notes;
}

QCoro::Task<> BookDetailLogic::fetchContentList() {
    setRefreshing(true);
    QList<ContentBean> notes = readLocalNotes();
    // Noted before the list is moved away, as the moved-from list can't be relied on afterwards.
    const bool none = notes.isEmpty();
    setNotes(std::move(notes));
    setRefreshing(false);
    if (none) {
        co_await refreshBookDetail();
    }
}

QCoro::Task<> BookDetailLogic::refreshBookDetail() {
    if (!_deps.service) {
        co_return;
    }
    // The page may be closed and destroyed while the server answers, so members are touched after
    // the wait only if `self` is still set.
    QPointer<BookDetailLogic> self(this);
    setRefreshing(true);
    auto asking = _deps.service->fetchBookDetail(bookId(), ordersByEditTime());
    QList<ContentBean> notes = co_await asking;
    if (!self) {
        co_return;
    }
    setNotes(std::move(notes));
    setRefreshing(false);
}

void BookDetailLogic::hostRefreshPage() {
    (void)runRefresh(this);
}

void BookDetailLogic::hostInitLocationData() {
    (void)runFetch(this);
}

void BookDetailLogic::onRelatePageUpdate(const QJsonObject& payload) {
    if (_closed || payload.isEmpty() || !_deps.detailPages) {
        return;
    }
    ReadResult<ContentBean> read = ContentBean::fromJson(payload);
    if (!read.ok()) {
        return;
    }
    const ContentBean note = std::move(read).value();
    // A note without a book id counts as 0 and is ignored unless this book's id is 0 as well.
    if (note.bookId.value_or(0) != bookId()) {
        return;
    }
    const bool hidden = notes::DetailPageSyncManager::leavesPages(note);
    _deps.detailPages->applyNoteToBookDetail(*this, note, hidden);
}

}  // namespace vorlen::discovery
