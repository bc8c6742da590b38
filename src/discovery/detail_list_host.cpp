/*
 * Keeps the notes a detail page shows and answers the calls that note cards make on their list.
 * Changes to those notes are made in `_notes` and announced by signal, while voice playback and
 * main-list updates are handed to the controller that `mainPage` returns, looked up afresh at each
 * call. The home list order is not stored here: it is read on demand, and a listener only passes
 * on that it changed.
 */
#include "discovery/detail_list_host.h"

#include "notes/content_controller.h"

namespace vorlen::discovery {

// An empty unique id counts the same as a missing one, so both fall back to the id. A note with
// neither gives an empty key.
QString detailNoteKey(const ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    return uid.isEmpty() ? note.id.value_or(QString()) : uid;
}

DetailListHost::DetailListHost(DetailListDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {
    if (_deps.listOrder) {
        _orderListener = _deps.listOrder->addListener([this](const ListType&) { Q_EMIT listOrderChanged(); });
    }
}

DetailListHost::~DetailListHost() {
    // The listener captures `this`, so it has to be removed before the object is gone. The order
    // value is held as a bare pointer and must outlive this host.
    if (_deps.listOrder) {
        _deps.listOrder->removeListener(_orderListener);
    }
}

ListType DetailListHost::listOrder() const {
    return _deps.listOrder ? _deps.listOrder->value() : ListType::normalTimeDesc;
}

bool DetailListHost::ordersByEditTime() const {
    const ListType order = listOrder();
    return order == ListType::updateNormalTimeDesc || order == ListType::updateReverseTimeDesc;
}

void DetailListHost::setRefreshing(bool on) {
    if (_refreshing == on) {
        return;
    }
    _refreshing = on;
    Q_EMIT isRefreshingChanged();
}

void DetailListHost::setNotes(QList<ContentBean> notes) {
    _notes = std::move(notes);
    Q_EMIT notesChanged();
}

void DetailListHost::onCardPlayVoice(const ContentBean& note, int index) {
    // One player for the whole window: the notes page's.
    if (notes::ContentController* main = _deps.mainPage ? _deps.mainPage() : nullptr) {
        (void)main->playVoice(note, index);
    }
}

void DetailListHost::hostUpdateContentListItem(const ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    // Only the first row with the same unique id is replaced. A note without a unique id matches
    // no row, but `notesChanged` is still emitted.
    for (ContentBean& listed : _notes) {
        if (!uid.isEmpty() && listed.unique_id.value_or(QString()) == uid) {
            listed = note;
            break;
        }
    }
    Q_EMIT notesChanged();
}

void DetailListHost::syncNoteChangeToMainPage(const ContentBean& note, bool removed) {
    notes::ContentController* main = _deps.mainPage ? _deps.mainPage() : nullptr;
    if (!main) {
        return;
    }
    if (removed) {
        main->hostRemoveNote(note);
        main->hostUpdate();
        main->rechPageTagSoon();
        return;
    }
    main->updateContentListItem(note);
}

void DetailListHost::onCardFileDownloadProgress(const ContentBean& note, qint64 state) {
    const QString id = note.id.value_or(QString());
    for (ContentBean& listed : _notes) {
        // Rows are matched by id here, while the signal carries the `detailNoteKey`, which prefers
        // the unique id.
        if (listed.id.value_or(QString()) == id) {
            listed.isDownloadSuccess = state;
            Q_EMIT noteChanged(detailNoteKey(listed));
            return;
        }
    }
}

notes::ContentListController* DetailListHost::contentListVm() const {
    return _deps.listController ? _deps.listController() : nullptr;
}

void DetailListHost::hostRemoveNote(const ContentBean& note) {
    // `removeIf` returns the number of removed rows, so a note that is not listed causes no
    // signal.
    if (_notes.removeIf([&](const ContentBean& n) { return notes::isSameNote(n, note); }) > 0) {
        Q_EMIT notesChanged();
    }
}

}  // namespace vorlen::discovery
