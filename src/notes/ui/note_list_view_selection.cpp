// The note list's selections and per-card extras: batch mode, text selected in a card and its
// copy, the pointer over a card's text, the draft tag's presence and the theme symbols.
#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "controls/card_expand_controller.h"
#include "controls/media/note_draft_store.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/embed_object_handler.h"
#include "foundation/http/remote_image_loader.h"
#include "foundation/remote_log/user_action_manager.h"
#include "notes/card_provider.h"
#include "notes/cards/card_rules.h"
#include "notes/cards/note_with_theme_logic.h"
#include "notes/composer/append/append_record_list_rules.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/content_list_controller.h"
#include "notes/ui/note_list_view.h"

namespace vorlen::notes::ui {

// Takes the copy shortcut only when selectedText() has something to give. Otherwise the key goes
// on to the base class, so an empty selection leaves the clipboard as it was and other keys still
// reach the scroll area.
void NoteListView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        if (const QString text = selectedText(); !text.isEmpty()) {
            QGuiApplication::clipboard()->setText(text);
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

std::optional<QString> NoteListView::themeSymbol(const ContentBean& note) const {
    if (!_deps.themes) {
        return std::nullopt;
    }
    const auto theme = _deps.themes->getWithTheme(note.unique_id.value_or(QString()));
    const std::optional<QString> symbol = theme ? theme->themeSymbol : std::nullopt;
    return cards::showsThemeIcon(note, symbol) ? symbol : std::nullopt;
}

// Never waits: it returns the stored image, or a null one while the load runs. The finished load
// stores its image and asks for a repaint, and the call made by that paint finds it.
QImage NoteListView::symbolImage(const QString& url) {
    if (const auto it = _symbols.constFind(url); it != _symbols.constEnd()) {
        return *it;
    }
    // Stored before the load starts, so repaints in the meantime find this entry and start no
    // second load. A failed load leaves it in place, and the url is not asked for again while it
    // stands.
    _symbols.insert(url, QImage());
    if (!_deps.client) {
        return {};
    }
    QPointer<NoteListView> self(this);
    DioManager* client = _deps.client;
    // Captures nothing and takes its values as parameters: a coroutine keeps its parameters in its
    // own frame, while captures would die with this temporary lambda at the first suspension.
    [](QPointer<NoteListView> self, DioManager* client, QString url) -> QCoro::Task<> {
        QCoro::Task<std::optional<QImage>> pending = RemoteImageLoader::load(*client, url);
        const std::optional<QImage> image = co_await pending;
        // The view may have been destroyed during the wait, so self is tested before any member is
        // touched.
        if (self && image && !image->isNull()) {
            self->_symbols.insert(url, *image);
            self->viewport()->update();
        }
    }(self, client, url);
    return {};
}

// The store is asked once per note id, and a draft without content counts as none. The answer is
// kept in _drafts, so a later change in the store shows only after that entry is dropped.
bool NoteListView::hasDraft(const ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    if (!_deps.drafts || uid.isEmpty()) {
        return false;
    }
    auto it = _drafts.find(uid);
    if (it == _drafts.end()) {
        const std::optional<controls::NoteDraftModel> draft = _deps.drafts->getByNoteId(uid);
        it = _drafts.insert(uid, draft && !draft->isEmpty());
    }
    return *it;
}

bool NoteListView::batchMode() const {
    return _deps.listOperations && _deps.listOperations->batchMode();
}

// Must run before layoutKey(): expanded, recordsExpanded and the two batch fields are part of the
// key. The drag and the selection are not, so changing them reuses the measured layout.
void NoteListView::applyListState(CardState& s, const ContentBean& note) const {
    s.expanded = _expand->isExpanded(stateKey(note));
    s.recordsExpanded = AppendRecordListRules::isExpanded(note.unique_id.value_or(QString()));
    s.dragged = !_draggedNote.isEmpty() && note.unique_id.value_or(QString()) == _draggedNote;
    s.batchMode = batchMode();
    // listOperations needs no test of its own here, as batchMode is true only when it is set.
    s.batchSelected =
        s.batchMode && _deps.listOperations->batchSelectedIds().contains(note.unique_id.value_or(QString()));
    if (!_selectionNote.isEmpty() && _selectionNote == stateKey(note) &&
        _selection.first != _selection.second) {
        s.selection = _selection;
    } else {
        s.selection.reset();
    }
}

void NoteListView::toggleBatch(const ContentBean& note) {
    if (!_deps.batch || !batchMode()) {
        return;
    }
    // A repaint is enough to show the change: batchSelected is in the layout key, so a card whose
    // tick changed gets a new layout while the others keep theirs.
    _deps.batch->addOrCancelBatchSelect(note);
    SendPointManager::sendPointActionType(PointActionType::batchCheck, _deps.client);
    viewport()->update();
}

void NoteListView::onBatchModeChanged() {
    // The checkbox takes room beside every card: everything is measured again.
    hideHoverMenu();
    clearSelection();
    dropLayouts();
    viewport()->update();
}

void NoteListView::clearSelection() {
    if (_selectionNote.isEmpty()) {
        return;
    }
    _selectionNote.clear();
    _selection = {0, 0};
    if (_deps.listOperations) {
        _deps.listOperations->setSelectText(QString());
    }
    viewport()->update();
}

// Needs _selecting to be set, as it is read unchecked. The key is compared as well as the index,
// because the list may have changed during the drag and put another note at that index.
void NoteListView::extendSelection(QPoint viewportPos) {
    const ContentBean* note = noteAt(_selecting->index);
    if (!note || stateKey(*note) != _selecting->noteKey) {
        return;
    }
    const CardLayout& l = layoutOf(_selecting->index);
    QTextDocument* doc = _painter.document(l);
    if (!doc) {
        return;
    }
    // From viewport to card to text: a pointer at (120, 300), a card at (0, 200) and text at (16,
    // 40) within it give (104, 60).
    const QPointF local = viewportPos - cardRect(_selecting->index).topLeft() - l.text.topLeft();
    // Past the text's ends the selection runs to its first or last character.
    const QPointF clamped(local.x(),
                          std::clamp(local.y(), 0.0, std::max(0.0, l.textGeometry.textClip.bottom() - 1)));
    int at = doc->documentLayout()->hitTest(clamped, Qt::FuzzyHit);
    // Uses the unclamped y, since the clamped one is never negative. The character count includes
    // the closing paragraph mark, so count minus one is the last valid position.
    if (at < 0) {
        at = local.y() < 0 ? 0 : doc->characterCount() - 1;
    }
    _selectionNote = _selecting->noteKey;
    // The anchor stays first even when dragging backwards: anchor 12 and position 5 give {12, 5},
    // which still selects characters 5 to 11.
    _selection = {_selecting->anchor, at};
    viewport()->update();
}

// Finds the note by its key rather than an index, so the selection follows its note when the list
// is reordered. A note that has left the list gives an empty string.
QString NoteListView::selectedText() const {
    if (_selectionNote.isEmpty() || _selection.first == _selection.second) {
        return {};
    }
    const QList<ContentBean>* list = notes();
    if (!list) {
        return {};
    }
    for (int i = 0; i < list->size(); ++i) {
        if (stateKey((*list)[i]) != _selectionNote) {
            continue;
        }
        const auto l = cardLayout(i);
        QTextDocument* doc = l ? _painter.document(*l) : nullptr;
        if (!doc) {
            return {};
        }
        QTextCursor cursor(doc);
        // The document may be shorter than when the selection was made: with a character count of
        // 10, {4, 30} becomes 4 to 9.
        cursor.setPosition(std::clamp(_selection.first, 0, doc->characterCount() - 1));
        cursor.setPosition(std::clamp(_selection.second, 0, doc->characterCount() - 1),
                           QTextCursor::KeepAnchor);
        // Qt marks breaks here with Unicode separators instead of newlines, and embedded objects
        // with a placeholder character. A selection holding nothing but embeds therefore ends up
        // empty and is not copied.
        QString text = cursor.selectedText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        text.remove(QChar::ObjectReplacementCharacter);
        return text;
    }
    return {};
}

// An index without a note, a point outside the text or a masked card leaves doc null, which ends
// the current hover.
void NoteListView::hoverText(int index, QPoint viewportPos) {
    QTextDocument* doc = nullptr;
    QPointF local;
    if (noteAt(index) && _deps.documents) {
        const CardLayout& l = layoutOf(index);
        const QPoint inCard = viewportPos - cardRect(index).topLeft();
        if (!l.text.isEmpty() && l.text.contains(inCard) && !l.masked) {
            doc = _painter.document(l);
            local = inCard - l.text.topLeft();
        }
    }
    // The old document is told of the leave before the new one gets its hover, so two cards never
    // show hovered embeds together.
    if (_hoveredDoc && _hoveredDoc != doc) {
        if (editor::EmbedObjectHandler* h = _deps.documents->embeds(_hoveredDoc)) {
            h->hoverLeave();
        }
    }
    _hoveredDoc = doc;
    if (doc) {
        if (editor::EmbedObjectHandler* h = _deps.documents->embeds(doc)) {
            h->hover(local, doc);
        }
    }
}

}  // namespace vorlen::notes::ui
