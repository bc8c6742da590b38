/*
 * Covers a child widget with a drop invitation while URLs are dragged over it, then hands the
 * local paths to a callback. Drag enter decides whether the drag is taken and raises the overlay,
 * move events follow that decision through the dragging flag, and leaving or an accepted drop
 * brings the child back. The inline-edit check is optional: with no function set, editing never
 * blocks a drag.
 */
#include "notes/operations/ui/drop_file.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::notes {

namespace {

QStringList localPaths(const QMimeData* mime) {
    QStringList out;
    if (!mime) {
        return out;
    }
    for (const QUrl& url : mime->urls()) {
        // Web links and other remote URLs are left out, so the callback can receive an empty list
        // even though the drag carried URLs.
        if (url.isLocalFile()) {
            out.append(url.toLocalFile());
        }
    }
    return out;
}

}  // namespace

DropFile::DropFile(QWidget* child, DropCallback onDrop, std::function<bool()> globalEditing, QWidget* parent)
    : QWidget(parent), _onDrop(std::move(onDrop)), _globalEditing(std::move(globalEditing)), _child(child) {
    setAcceptDrops(true);
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _stack->addWidget(_child);

    const auto& colors = Theme::current().colors;
    _overlay = new QWidget(this);
    _overlay->setObjectName(QStringLiteral("dropFileOverlay"));
    // The palette's Window colour is painted only with auto-fill on; without it the overlay would
    // have no ground of its own.
    _overlay->setAutoFillBackground(true);
    QPalette pal = _overlay->palette();
    pal.setColor(QPalette::Window, colors.paleGreen);
    pal.setColor(QPalette::WindowText, colors.brandGreen);
    _overlay->setPalette(pal);
    auto* column = new QVBoxLayout(_overlay);
    auto* text = plainLabel(QStringLiteral("释放鼠标 以发送为新笔记"), _overlay);
    text->setAlignment(Qt::AlignCenter);
    column->addStretch();
    column->addWidget(text);
    column->addStretch();
    _stack->addWidget(_overlay);
    _stack->setCurrentWidget(_child);
}

void DropFile::setDragging(bool on) {
    _dragging = on;
    _stack->setCurrentWidget(on ? _overlay : _child);
}

void DropFile::dragEnterEvent(QDragEnterEvent* event) {
    if ((_globalEditing && _globalEditing()) || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    setDragging(true);
    event->acceptProposedAction();
}

void DropFile::dragMoveEvent(QDragMoveEvent* event) {
    // The edit state is not asked again here; the answer given on entering holds for the moves.
    if (_dragging) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void DropFile::dragLeaveEvent(QDragLeaveEvent* event) {
    setDragging(false);
    event->accept();
}

void DropFile::dropEvent(QDropEvent* event) {
    // An inline edit may have started while the drag was on its way.
    if (_globalEditing && _globalEditing()) {
        event->ignore();
        return;
    }
    // The child is shown again before the callback runs, so whatever the callback opens does not
    // appear over the invitation.
    setDragging(false);
    event->acceptProposedAction();
    if (_onDrop) {
        _onDrop(localPaths(event->mimeData()));
    }
}

}  // namespace vorlen::notes
