// The note list's rows: the notes and their per-note state, the measured layouts and their keys,
// the rows' tops and the hit tests from a viewport point to a card, and the cards' providers.
#include "notes/ui/note_list_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

#include "controls/card_expand_controller.h"
#include "controls/set_note_skin_services.h"
#include "controls/skin_picture_cache.h"
#include "controls/ui/banded_scroll_bar.h"
#include "controls/ui/small_buttons.h"
#include "editor/card_tap_arbiter.h"
#include "editor/ui/block_decorations.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/debounce.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "notes/card_provider.h"
#include "notes/cards/card_operations.h"
#include "notes/cards/card_rules.h"
#include "notes/cards/file_summary_actions.h"
#include "notes/cards/hover_menu_state.h"
#include "notes/cards/note_with_theme_logic.h"
#include "notes/composer/append/append_record_list_rules.h"
#include "notes/content_controller.h"
#include "notes/content_utils.h"
#include "notes/operations/content_list_controller.h"
#include "notes/ui/card_body_rows.h"
#include "notes/ui/card_frame.h"
#include "notes/ui/floating_collapse_button.h"
#include "notes/ui/hover_menu_popup.h"
#include "notes/ui/note_list_view_parts.h"

namespace vorlen::notes::ui {

const QList<ContentBean>* NoteListView::notes() const {
    if (_deps.notes) {
        return _deps.notes();
    }
    return _deps.controller ? &_deps.controller->contentList() : nullptr;
}

const ContentBean* NoteListView::noteAt(int noteIndex) const {
    const QList<ContentBean>* list = notes();
    return list && noteIndex >= 0 && noteIndex < list->size() ? &(*list)[noteIndex] : nullptr;
}

QString NoteListView::stateKey(const ContentBean& note) const {
    return list_rows::noteKey(note);
}

const CardState& NoteListView::stateOf(const ContentBean& note) const {
    // Reading never adds an entry: only cards the reader touched keep a state, so the table does
    // not grow with every note scrolled past.
    static const CardState kUntouched;
    const auto it = _states.constFind(stateKey(note));
    return it == _states.constEnd() ? kUntouched : *it;
}

QString NoteListView::layoutKey(const ContentBean& note, const CardState& s) const {
    // Everything a card's measured layout depends on; a change of any builds it afresh. Hashed
    // field by field: computed for every shown card on every paint, so nothing is serialised.
    // Only a picture card shows the status of its text extraction, read from the store once a note.
    const auto ocr = _deps.ocrTask && cards::bodyPartsFor(note).ocrStatus
                         ? _deps.ocrTask(note.unique_id.value_or(QString()))
                         : std::nullopt;
    size_t h = qHashMulti(0, note.update_time.value_or(0), contentFingerprint(note), viewport()->width(),
                          int(note.isUploadSuccess), note.is_todo.value_or(0), note.isTop,
                          note.folderId.value_or(0), note.fileSummaryStatus.value_or(0),
                          note.share_parse_task_status.value_or(-9), note.isEdit.value_or(false),
                          note.encipherStatus.value_or(0), note.collectSummaryType.value_or(0));
    // A voice note's conversion row ("转换中", "转换失败").
    h = qHashMulti(
        h, int(note.isTranslationText.value_or(TransTexting::unTransText)),
        _deps.listOperations && _deps.listOperations->transcribing(note.unique_id.value_or(QString())),
        _deps.media && _deps.media->hidesText(note));
    h = qHashMulti(h, s.expanded, s.revealed, s.fileRetrying, s.fileClosing, ocr ? int(*ocr) : -1,
                   s.batchMode, s.batchSelected, s.recordsExpanded);
    if (note.attr) {
        h = qHash(*note.attr, h);
    }
    // A record added, edited, re-sent or deleted replaces the parent without a new update time.
    for (const ContentBean& r : note.appendRecords) {
        h = qHashMulti(h, r.unique_id.value_or(QString()), r.update_time.value_or(0), int(r.isUploadSuccess),
                       r.status.value_or(1), r.cardSummaryStatus ? int(*r.cardSummaryStatus) : -1);
    }
    return list_rows::noteKey(note) + QLatin1Char('@') + QString::number(h, 36);
}

size_t NoteListView::contentFingerprint(const ContentBean& note) const {
    // Taken once when the note enters the list (its first measure since then), not on each paint:
    // a replaced note comes with a new list, which forgets the fingerprints (see reload).
    const QString key = list_rows::noteKey(note);
    if (const auto it = _fingerprints.constFind(key); it != _fingerprints.constEnd()) {
        return *it;
    }
    const auto ofContent = [](const std::optional<ContentList>& content, size_t seed) {
        if (!content) {
            return qHash(-1, seed);
        }
        size_t h = qHash(content->size(), seed);
        for (const ContentItem& item : *content) {
            h = qHashMulti(h, item.insert.value_or(QString()), item.attributes.toJson());
        }
        return h;
    };
    size_t h = ofContent(note.content, 0);
    if (note.tags) {
        h = qHash(*note.tags, h);
    }
    for (const ContentBean& r : note.appendRecords) {
        h = ofContent(r.content, h);
    }
    _fingerprints.insert(key, h);
    return h;
}

void NoteListView::dropLayouts() {
    _layouts.clear();
    _layoutOrder.clear();
    _pictures.clear();
    _fingerprints.clear();
}

const CardLayout& NoteListView::layoutOf(int noteIndex, QString* keyOut) {
    static const CardLayout kEmpty;
    const ContentBean* note = noteAt(noteIndex);
    if (!note) {
        return kEmpty;
    }
    // A copy: the list's own state (drag, batch, selection) is applied without adding an entry.
    CardState s = stateOf(*note);
    applyListState(s, *note);
    const QString key = layoutKey(*note, s);
    if (keyOut) {
        *keyOut = key;
    }
    auto it = _layouts.find(key);
    if (it != _layouts.end()) {
        // Most recently shown last: the layouts dropped first are those shown longest ago.
        if (_layoutOrder.isEmpty() || _layoutOrder.constLast() != key) {
            _layoutOrder.removeOne(key);
            _layoutOrder.append(key);
        }
    } else {
        while (_layouts.size() >= list_rows::kMaxLayouts && !_layoutOrder.isEmpty()) {
            _layouts.remove(_layoutOrder.takeFirst());  // the least recently shown first
        }
        it = _layouts.insert(key, _painter.layout(*note, viewport()->width(), s));
        _layoutOrder.append(key);
        const QString nk = list_rows::noteKey(*note);
        if (!_heightByNote.contains(nk)) {
            ++_measured;
        }
        _heightByNote.insert(nk, it->height);
    }
    return *it;
}

QStringList NoteListView::shownKeys() const {
    QStringList keys;
    if (const QList<ContentBean>* list = notes()) {
        keys.reserve(list->size());
        for (const ContentBean& n : *list) {
            keys << list_rows::noteKey(n);
        }
    }
    return keys;
}

void NoteListView::recomputeTops() {
    // Plain sums over the rows' heights: cheap enough for every change of a measured card.
    int y = kTopSpace;
    for (Row& row : _rows) {
        row.top = y;
        y += row.height;
    }
    _contentHeight = y;
}

void NoteListView::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, _contentHeight - viewport()->height()));
}

int NoteListView::rowAtY(int contentY) const {
    auto it =
        std::upper_bound(_rows.begin(), _rows.end(), contentY, [](int y, const Row& r) { return y < r.top; });
    if (it == _rows.begin()) {
        return _rows.isEmpty() ? -1 : 0;
    }
    return int(std::distance(_rows.begin(), it)) - 1;
}

void NoteListView::measureVisible() {
    if (_rows.isEmpty()) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    const int top = bar->value();
    const int bottom = top + viewport()->height();
    const int anchorRow = std::max(0, rowAtY(top));
    const int anchorOffset = _rows[anchorRow].top - top;
    bool changed = false;
    // Measure until the measured cards fill the view; estimates above may shrink or grow it.
    for (int pass = 0; pass < 3; ++pass) {
        bool passChanged = false;
        for (int r = std::max(0, rowAtY(top)); r < _rows.size() && _rows[r].top < bottom; ++r) {
            const int h = layoutOf(_rows[r].noteIndex).height;
            if (h != _rows[r].height) {
                _rows[r].height = h;
                passChanged = true;
            }
        }
        if (!passChanged) {
            break;
        }
        changed = true;
        recomputeTops();
    }
    if (!changed) {
        return;
    }
    _keepingPlace = true;
    updateScrollRange();
    if (_atEnd && _reverse) {
        bar->setValue(bar->maximum());
    } else {
        bar->setValue(_rows[anchorRow].top - anchorOffset);
    }
    _keepingPlace = false;
}

void NoteListView::scheduleMeasureAhead() {
    if (_measureAheadScheduled) {
        return;
    }
    _measureAheadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        _measureAheadScheduled = false;
        measureAhead();
    });
}

void NoteListView::measureAhead() {
    QElapsedTimer slice;
    slice.start();
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    // The rows in view by their estimated heights and two more: cards shorter than the estimate
    // bring the next ones into view. The heights are left to the paint, which places the rows
    // and the bar from the layouts measured here.
    const int first = std::max(0, rowAtY(top));
    int last = first;
    while (last + 1 < _rows.size() && _rows[last + 1].top < bottom) {
        ++last;
    }
    last = std::min(int(_rows.size()) - 1, last + 2);
    for (int r = first; r <= last; ++r) {
        const ContentBean* note = noteAt(_rows[r].noteIndex);
        if (!note) {
            continue;
        }
        CardState s = stateOf(*note);
        applyListState(s, *note);
        if (_layouts.contains(layoutKey(*note, s))) {
            continue;
        }
        if (slice.elapsed() >= list_rows::kPrefetchSliceMs) {
            scheduleMeasureAhead();
            return;
        }
        (void)layoutOf(_rows[r].noteIndex);
    }
    if (!_measuringNewList) {
        viewport()->update();
        return;
    }
    // Drawn in a turn of its own: a paint already asked for in this one still finds it blank.
    QTimer::singleShot(0, this, [this] {
        if (!_measureAheadScheduled) {  // else a newer list is being measured, and reveals itself
            _measuringNewList = false;
            viewport()->update();
        }
    });
}

int NoteListView::noteIndexAtRow(int row) const {
    return row >= 0 && row < _rows.size() ? _rows[row].noteIndex : -1;
}

int NoteListView::noteIndexAt(QPoint pos) const {
    const int base =
        (_reverse && _contentHeight < viewport()->height()) ? viewport()->height() - _contentHeight : 0;
    const int y = pos.y() + verticalScrollBar()->value() - base;
    const int r = rowAtY(y);
    if (r < 0 || y < _rows[r].top || y >= _rows[r].top + _rows[r].height) {
        return -1;
    }
    return _rows[r].noteIndex;
}

QRect NoteListView::rowRect(const Row& row) const {
    const int base =
        (_reverse && _contentHeight < viewport()->height()) ? viewport()->height() - _contentHeight : 0;
    return QRect(0, row.top + base - verticalScrollBar()->value(), viewport()->width(), row.height);
}

QRect NoteListView::cardRect(int noteIndex) const {
    // Rows hold the notes in order, or in reverse: the row is found without a walk over the list,
    // which callers that go through every row would otherwise make once per row.
    const qsizetype r = _reverse ? _rows.size() - 1 - noteIndex : noteIndex;
    if (r >= 0 && r < _rows.size() && _rows[r].noteIndex == noteIndex) {
        return rowRect(_rows[r]);
    }
    for (const Row& row : _rows) {
        if (row.noteIndex == noteIndex) {
            return rowRect(row);
        }
    }
    return {};
}

std::optional<CardLayout> NoteListView::cardLayout(int noteIndex) const {
    const ContentBean* note = noteAt(noteIndex);
    if (!note) {
        return std::nullopt;
    }
    const auto st = _states.constFind(stateKey(*note));
    CardState s = st == _states.constEnd() ? CardState{} : *st;
    applyListState(s, *note);
    const auto it = _layouts.constFind(layoutKey(*note, s));
    if (it == _layouts.constEnd()) {
        return _painter.layout(*note, viewport()->width(), s);
    }
    return *it;
}

CardProvider* NoteListView::providerFor(int noteIndex) {
    const ContentBean* note = noteAt(noteIndex);
    if (!note || !_deps.clock) {
        return nullptr;
    }
    const QString key = stateKey(*note);
    CardProvider*& p = _providers[key];
    if (!p) {
        p = new CardProvider(*_deps.clock);
    }
    return p;
}

void NoteListView::pruneProviders() {
    // A card that left the list drops its pending tap with its provider.
    QSet<QString> shown;
    if (const QList<ContentBean>* list = notes()) {
        for (const ContentBean& n : *list) {
            shown.insert(list_rows::noteKey(n));
        }
    }
    for (auto it = _providers.begin(); it != _providers.end();) {
        if (!shown.contains(it.key())) {
            it.value()->dispose();
            it.value()->deleteLater();
            it = _providers.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace vorlen::notes::ui
