/*
 * Pages through a note search and keeps the ticked notes. Typing restarts a timer, and its expiry
 * takes the keyword and loads the first page. `loadNotes` has one request running at a time: a
 * refresh asked for meanwhile is remembered and run once the current answer is back. The `changed`
 * signal covers the loading state, the list and the ticks alike.
 */
#include "discovery/note_picker_logic.h"

#include <QPointer>

#include "foundation/local_log.h"

namespace vorlen::discovery {

NotePickerLogic::NotePickerLogic(QStringList linkedIds, NotePickerDeps deps, QObject* parent)
    : QObject(parent), _linked(std::move(linkedIds)), _deps(std::move(deps)), _selected(_linked) {
    _debounce.setSingleShot(true);
    _debounce.setInterval(kSearchDelayMs);
    connect(&_debounce, &QTimer::timeout, this, [this] {
        _keyword = _typed.trimmed();
        (void)loadNotes(true);
    });
}

NotePickerLogic::~NotePickerLogic() = default;

void NotePickerLogic::start() {
    (void)loadNotes(true);
}

void NotePickerLogic::search(const QString& text) {
    _typed = text;
    // Starting a running timer restarts it, so a burst of keystrokes leads to one load after the
    // last of them.
    _debounce.start();
}

QCoro::Task<> NotePickerLogic::loadNotes(bool refresh) {
    if (_loading) {
        if (refresh) {
            // The running page's answer is dropped; the first page follows it.
            _pendingRefresh = true;
            ++_requestSerial;
        }
        co_return;
    }
    if (!_hasMore && !refresh) {
        co_return;
    }
    if (refresh) {
        _page = 1;
        _hasMore = true;
    }
    // The picker can be destroyed while the search is awaited, so no member may be touched
    // afterwards before this pointer is checked.
    QPointer<NotePickerLogic> self(this);
    const int serial = ++_requestSerial;
    const QString keyword = _keyword;
    _loading = true;
    Q_EMIT changed();
    QList<ContentBean> page;
    if (_deps.search) {
        auto asking = _deps.search(keyword, _page, kPageSize);
        page = co_await asking;
    }
    if (!self) {
        co_return;
    }
    if (serial == _requestSerial && keyword == _keyword) {
        if (refresh) {
            _notes.clear();
        }
        _notes.append(page);
        // A page of 20 means there may be more, one of 19 ends the list. If exactly 20 notes
        // exist, one further request returns an empty page and ends it.
        _hasMore = page.size() >= kPageSize;
        if (_hasMore) {
            ++_page;
        }
    }
    _loading = false;
    Q_EMIT changed();
    // `_loading` must already be false here, or the nested call would only set the flag again and
    // return.
    if (_pendingRefresh) {
        _pendingRefresh = false;
        co_await loadNotes(true);
    }
}

void NotePickerLogic::toggle(const ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    if (uid.isEmpty() || _linked.contains(uid)) {
        return;
    }
    if (!_selected.removeOne(uid)) {
        _selected.append(uid);
    }
    Q_EMIT changed();
}

QStringList NotePickerLogic::newIds() const {
    QStringList out;
    // `_selected` starts as a copy of `_linked`, so the linked ids have to be filtered out.
    for (const QString& id : _selected) {
        if (!_linked.contains(id)) {
            out.append(id);
        }
    }
    return out;
}

}  // namespace vorlen::discovery
