// The note list's drag and drop: files dropped on the list become notes, and a note dragged by
// its header with its picture under the pointer.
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

void NoteListView::setDropTarget(bool on) {
    _dropTarget = on;
}

bool NoteListView::takesDroppedFiles(const QMimeData* data) const {
    // While a note is edited inline the list takes no files.
    const bool editing = _deps.listOperations && _deps.listOperations->globalEditing();
    return _dropTarget && !editing && data && data->hasUrls();
}

void NoteListView::setDraggingFiles(bool on) {
    if (_draggingFiles != on) {
        _draggingFiles = on;
        viewport()->update();
    }
}

void NoteListView::dragEnterEvent(QDragEnterEvent* event) {
    if (takesDroppedFiles(event->mimeData())) {
        event->acceptProposedAction();
        setDraggingFiles(true);
    } else {
        event->ignore();
    }
}

void NoteListView::dragMoveEvent(QDragMoveEvent* event) {
    if (takesDroppedFiles(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void NoteListView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDraggingFiles(false);
    QAbstractScrollArea::dragLeaveEvent(event);
}

void NoteListView::dropEvent(QDropEvent* event) {
    setDraggingFiles(false);
    if (!takesDroppedFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    event->acceptProposedAction();
    if (!paths.isEmpty() && _deps.dropFiles) {
        _deps.dropFiles(paths);
    }
}

namespace {

/// The picture under the pointer while a note is dragged: a small white card with the note
/// mark, above everything else in the window; it never takes the pointer's events.
class NoteDragPicture final : public QWidget {
public:
    explicit NoteDragPicture(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("noteDragFeedback"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFixedSize(50, 50);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeColors& c = Theme::current().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ThemeColors::withAlpha(c.black, 0.08), 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(QRectF(0.5, 0.5, 49, 49), 8, 8);
        p.setPen(QPen(c.brandGreen, 2));
        p.drawRoundedRect(QRectF(15, 12, 20, 26), 3, 3);
    }
};

}  // namespace

QWidget* NoteListView::dragFeedback() const {
    return _dragPicture && _dragPicture->isVisible() ? _dragPicture.data() : nullptr;
}

void NoteListView::startNoteDrag(const ContentBean& note, QPoint globalPos) {
    const QString uid = note.unique_id.value_or(QString());
    if (uid.isEmpty()) {
        LogUtils::w(QStringLiteral("a note without unique id cannot be dragged"));
        return;
    }
    LogUtils::d(QStringLiteral("开始拖动笔记: ") + uid);
    // The list keeps the pointer while the button is held: no blocking drag loop, the folder
    // section is told where the pointer is.
    _draggedNote = uid;
    if (_deps.startNoteDrag) {
        _deps.startNoteDrag(uid);
    }
    hideHoverMenu();
    if (QWidget* w = window()) {
        if (!_dragPicture) {
            _dragPicture = new NoteDragPicture(w);
        }
        _dragPicture->show();
        _dragPicture->raise();
    }
    viewport()->update();
    moveNoteDrag(globalPos);
}

void NoteListView::moveNoteDrag(QPoint globalPos) {
    if (_dragPicture && _dragPicture->parentWidget()) {
        // Its centre on the pointer.
        _dragPicture->move(_dragPicture->parentWidget()->mapFromGlobal(globalPos) - QPoint(25, 25));
    }
    if (_deps.noteDragMove) {
        _deps.noteDragMove(_draggedNote, globalPos);
    }
}

void NoteListView::finishNoteDrag() {
    const QString uid = _draggedNote;
    _draggedNote.clear();
    if (_dragPicture) {
        _dragPicture->hide();
    }
    viewport()->update();
    if (_deps.noteDragRelease) {
        _deps.noteDragRelease();  // a folder under the pointer takes it; elsewhere the drag ends
        return;
    }
    LogUtils::d(QStringLiteral("拖动笔记结束，未放下: ") + uid);
    if (_deps.endNoteDrag) {
        _deps.endNoteDrag();
    }
}

}  // namespace vorlen::notes::ui
