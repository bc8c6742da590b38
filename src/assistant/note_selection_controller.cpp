/*
 * Keeps a paged list of search results and a separate list of chosen notes. Each new search or
 * refresh goes through loadNotes(true), which starts again at page 1 and raises _generation, so
 * answers to earlier requests are recognised and dropped when they arrive. The selection is
 * independent of the list: searching or paging leaves it alone, except that ids waiting in
 * _pendingPreSelection are matched when a refresh succeeds.
 */
#include "assistant/note_selection_controller.h"

#include <QPointer>

#include <algorithm>

#include "foundation/local_log.h"

namespace vorlen::assistant {

NoteSelectionController::NoteSelectionController(Search search, QObject* parent)
    : QObject(parent), _search(std::move(search)) {}

void NoteSelectionController::onInit() {
    (void)loadNotes(true);
}

QCoro::Task<> NoteSelectionController::loadNotes(bool isRefresh) {
    if (isRefresh) {
        _page = 1;
        _hasMore = true;
        // Next pages still under way belong to the old list.
        ++_generation;
    }
    if (!_hasMore && !isRefresh) {
        Q_EMIT loaded(false, false);
        co_return;
    }
    if (!_search) {
        co_return;
    }
    // Copied before the wait, because another load may change both members before the answer
    // arrives.
    const quint64 generation = _generation;
    const int page = _page;
    // A counter and not a flag, since loads can overlap: isLoading stays true until the last one
    // has returned.
    ++_loading;
    ++_requests;
    Q_EMIT changed();
    QPointer<NoteSelectionController> self(this);
    // A lambda coroutine finds its captures in the function object, so this local copy keeps them
    // alive through the wait even if the controller goes away.
    Search search = _search;
    QCoro::Task<std::optional<QList<ContentBean>>> asking = search(_keyword, page, kPageSize);
    const std::optional<QList<ContentBean>> result = co_await std::move(asking);
    if (!self) {
        co_return;
    }
    --_loading;
    // Two loads may both ask for page 2; once a full first answer has moved _page to 3, the second
    // no longer matches.
    if (generation != _generation || (!isRefresh && page != _page)) {
        // A refresh came in between, or this page was already taken.
        LogUtils::i(QStringLiteral("[笔记选择] 丢弃过时的一页 %1").arg(page));
        Q_EMIT changed();
        co_return;
    }
    if (!result) {
        // The shown list stays; the same page is asked for again on the next load.
        LogUtils::w(QStringLiteral("[笔记选择] 第 %1 页加载失败").arg(page));
        Q_EMIT changed();
        Q_EMIT loadFailed(isRefresh);
        co_return;
    }
    const QList<ContentBean>& answered = *result;
    // After a failed refresh the old notes are still shown and _page is 1, so the next plain load
    // must replace them, not append.
    if (isRefresh || page == 1) {
        _notes.clear();
    }
    _notes.append(answered);
    // 20 notes mean that another page may follow, 19 end the list. With exactly 40 matches a
    // third, empty page ends it.
    if (answered.size() > kPageSize - 1) {
        ++_page;
    } else {
        _hasMore = false;
    }
    if (isRefresh && _pendingPreSelection) {
        applyPreSelection();
    }
    Q_EMIT changed();
    Q_EMIT loaded(isRefresh, _hasMore);
}

void NoteSelectionController::searchNotes(const QString& text) {
    _keyword = text.trimmed();
    _page = 1;
    _hasMore = true;
    (void)loadNotes(true);
}

void NoteSelectionController::clearSearch() {
    _keyword.clear();
    _searchText.clear();
    _page = 1;
    _hasMore = true;
    (void)loadNotes(true);
}

void NoteSelectionController::initWithPreSelectedNotes(const QStringList& ids) {
    _pendingPreSelection = ids;
    if (!_notes.isEmpty()) {
        applyPreSelection();
    }
}

void NoteSelectionController::applyPreSelection() {
    if (!_pendingPreSelection || _pendingPreSelection->isEmpty()) {
        return;
    }
    QList<ContentBean> chosen;
    for (const ContentBean& n : _notes) {
        if (_pendingPreSelection->contains(n.unique_id.value_or(QString()))) {
            chosen.append(n);
        }
    }
    // Replaces the whole selection. Ids not among the loaded notes are dropped: a and z against
    // notes a and b leave only a.
    _selected = chosen;
    _pendingPreSelection.reset();
    Q_EMIT selectionChanged();
}

// Notes are matched by unique_id, not by object, so a note loaded again by a later search still
// toggles off.
void NoteSelectionController::toggleNoteSelection(const ContentBean& note) {
    const QString id = note.unique_id.value_or(QString());
    for (qsizetype i = 0; i < _selected.size(); ++i) {
        if (_selected.at(i).unique_id.value_or(QString()) == id) {
            _selected.removeAt(i);
            Q_EMIT selectionChanged();
            return;
        }
    }
    _selected.append(note);
    Q_EMIT selectionChanged();
}

bool NoteSelectionController::isNoteSelected(const ContentBean& note) const {
    const QString id = note.unique_id.value_or(QString());
    return std::any_of(_selected.begin(), _selected.end(),
                       [&](const ContentBean& n) { return n.unique_id.value_or(QString()) == id; });
}

ContentAnalysiList NoteSelectionController::getSelectedContentAnalysi() const {
    ContentAnalysiList out;
    for (const ContentBean& n : _selected) {
        out.append(ContentAnalysi::fromNote(n));
    }
    return out;
}

}  // namespace vorlen::assistant
