#include "notes/folders/ui/folder_section_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <functional>

#include "foundation/theme.h"
#include "notes/folders/drop_position.h"
#include "notes/folders/folder_drag_drop_controller.h"
#include "notes/folders/folder_section_controller.h"
#include "notes/folders/folder_vivar_controller.h"

namespace vorlen {

namespace {

constexpr int kSideInset = 8;
constexpr int kArrowBox = 24;

}  // namespace

FolderSectionView::FolderSectionView(FolderSectionController& section, FolderDragDropController& drag,
                                     QWidget* parent)
    : QWidget(parent), _section(section), _drag(drag) {
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    connect(&_section, &FolderSectionController::updated, this, [this] { rebuild(); });
    connect(&_section.tree(), &FolderVivarController::updated, this, [this] { rebuild(); });
    connect(&_drag, &FolderDragDropController::updated, this, [this] { update(); });
    rebuild();
}

QSize FolderSectionView::sizeHint() const {
    const int rows = static_cast<int>(_rows.size());
    return {240, kTitleHeight + rows * (kRowHeight + kRowGap)};
}

void FolderSectionView::rebuild() {
    _rows.clear();
    auto& tree = _section.tree();
    if (tree.isFolderSectionExpanded()) {
        int y = kTitleHeight;
        const std::function<void(const QList<db::FolderItem>&, int)> add =
            [&](const QList<db::FolderItem>& items, int depth) {
                for (const auto& item : items) {
                    Row row{item.id,
                            item.name,
                            item.count,
                            depth,
                            item.expanded,
                            item.selected,
                            item.hasChildren(),
                            QRect(kSideInset + depth * kIndent, y, width() - 2 * kSideInset - depth * kIndent,
                                  kRowHeight)};
                    _rows.append(row);
                    y += kRowHeight + kRowGap;
                    if (item.expanded) {
                        add(item.children, depth + 1);
                    }
                }
            };
        add(tree.folders(), 0);
    }
    updateGeometry();
    update();
}

QRect FolderSectionView::rowRect(const QString& folderId) const {
    for (const auto& row : _rows) {
        if (row.id == folderId) {
            return row.rect;
        }
    }
    return {};
}

QRect FolderSectionView::addButtonRect() const {
    return {width() - kSideInset - 24, 6, 24, 24};
}

QRect FolderSectionView::arrowRect(const QString& folderId) const {
    const QRect r = rowRect(folderId);
    return r.isEmpty() ? QRect()
                       : QRect(r.left() + 14, r.top() + (r.height() - kArrowBox) / 2, kArrowBox, kArrowBox);
}

const FolderSectionView::Row* FolderSectionView::rowAt(const QPoint& pos) const {
    for (const auto& row : _rows) {
        if (row.rect.contains(pos)) {
            return &row;
        }
    }
    return nullptr;
}

void FolderSectionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    _pressPos = pos;
    const Row* row = rowAt(pos);
    _pressedId = row ? row->id : QString();
    _grabOffsetY = row ? pos.y() - row->rect.top() : 0;
}

void FolderSectionView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (_pressPos && !_pressedId.isEmpty() && !_folderDragging &&
        (pos - *_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        if (const auto* item = _section.tree().findFolderById(_pressedId)) {
            _folderDragging = true;
            _drag.startDrag(FolderDragDropController::draggedCopy(*item, 0));
        }
    }
    if (_folderDragging) {
        _dragPos = pos;
        const Row* row = rowAt(pos);
        if (!row || row->id == _pressedId) {
            if (_drag.dropTargetId()) {
                _drag.clearDropTarget();
            }
        } else {
            // The drag feedback keeps the grab offset: its top edge decides the side.
            const int dragTop = pos.y() - _grabOffsetY;
            _drag.setDropTarget(row->id, dropPositionFor(dragTop, row->rect.top(), row->rect.height()));
        }
        update();
        return;
    }
    const Row* row = _drag.dragState() ? nullptr : rowAt(pos);
    const QString hovered = row ? row->id : QString();
    if (hovered != _hoveredId) {
        _hoveredId = hovered;
        update();
    }
}

void FolderSectionView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const bool wasDragging = _folderDragging;
    const QString pressed = _pressedId;
    _pressPos.reset();
    _pressedId.clear();
    _folderDragging = false;
    _dragPos.reset();
    if (wasDragging) {
        if (_drag.dropTargetId()) {
            [](FolderDragDropController* drag) -> QCoro::Task<> { co_await drag->handleDrop(); }(&_drag);
        } else {
            _drag.endDrag();  // released outside every row
        }
        update();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (pos.y() < kTitleHeight) {
        if (addButtonRect().contains(pos)) {
            Q_EMIT addFolderRequested(addButtonRect());
        } else {
            _section.toggleFolderSectionExpanded(!_section.tree().isFolderSectionExpanded());
        }
        return;
    }
    const Row* row = rowAt(pos);
    if (!row || row->id != pressed) {
        return;
    }
    if (row->hasChildren && arrowRect(row->id).contains(pos)) {
        _section.toggleFolderExpanded(row->id);
    } else {
        _section.selectFolder(row->id);
    }
}

void FolderSectionView::noteDragMove(const QString& uniqueId, const QPoint& pos) {
    if (!_drag.dragState()) {
        _drag.startDrag(uniqueId);
    }
    const Row* row = rowAt(pos);
    if (row) {
        _drag.setDropTarget(row->id, DropPosition::inside);
    } else if (_drag.dropTargetId()) {
        _drag.clearDropTarget();
    }
}

void FolderSectionView::noteDragRelease() {
    if (_drag.dropTargetId()) {
        [](FolderDragDropController* drag) -> QCoro::Task<> { co_await drag->handleDrop(); }(&_drag);
    } else {
        _drag.endDrag();
    }
}

void FolderSectionView::resizeEvent(QResizeEvent* /*event*/) {
    rebuild();
}

void FolderSectionView::leaveEvent(QEvent* /*event*/) {
    _hoveredId.clear();
    update();
}

void FolderSectionView::paintEvent(QPaintEvent* event) {
    const Theme& theme = Theme::current();
    const auto& c = theme.colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), c.surface);

    // Title row: the arrow, "文件夹" and the add button.
    p.setFont(theme.font(theme.fonts.body, true));
    p.setPen(c.primaryText);
    const bool open = _section.tree().isFolderSectionExpanded();
    p.drawText(QRect(kSideInset + 14, 0, 120, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("文件夹"));
    QPainterPath arrow;
    const QPointF a(kSideInset + 4, kTitleHeight / 2.0);
    if (open) {
        arrow.moveTo(a + QPointF(-3, -2));
        arrow.lineTo(a + QPointF(3, -2));
        arrow.lineTo(a + QPointF(0, 2));
    } else {
        arrow.moveTo(a + QPointF(-2, -3));
        arrow.lineTo(a + QPointF(2, 0));
        arrow.lineTo(a + QPointF(-2, 3));
    }
    arrow.closeSubpath();
    p.fillPath(arrow, c.secondaryText);
    const QRect add = addButtonRect();
    p.setPen(QPen(c.secondaryText, 1.5));
    p.drawLine(add.center() + QPoint(-5, 0), add.center() + QPoint(5, 0));
    p.drawLine(add.center() + QPoint(0, -5), add.center() + QPoint(0, 5));

    // Inside a scroll area only the visible rows are asked for.
    const QRect dirty = event->rect().adjusted(0, -4, 0, 4);
    for (const auto& row : _rows) {
        if (row.rect.intersects(dirty)) {
            paintRow(p, row);
        }
    }

    // The dragged row follows the pointer at its grab offset.
    if (_folderDragging && _dragPos) {
        if (const auto* item = _section.tree().findFolderById(_pressedId)) {
            const QRect feedback(_dragPos->x() - 20, _dragPos->y() - _grabOffsetY, 180, 36);
            p.setOpacity(0.7);
            p.setPen(QPen(ThemeColors::withAlpha(c.brandGreen, 0.3), 1));
            p.setBrush(c.surface);
            p.drawRoundedRect(feedback, 6, 6);
            p.setPen(c.primaryText);
            p.setFont(theme.font(theme.fonts.small));
            p.drawText(feedback.adjusted(36, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       p.fontMetrics().elidedText(item->name, Qt::ElideRight, feedback.width() - 48));
            p.setOpacity(1.0);
        }
    }
}

void FolderSectionView::paintRow(QPainter& p, const Row& row) const {
    const Theme& theme = Theme::current();
    const auto& c = theme.colors;
    const bool target = _drag.dropTargetId() == row.id;
    const bool inside = target && _drag.dropPosition() == DropPosition::inside;
    const bool highlighted = _section.tree().highlightedFolderId() == row.id && !row.selected;
    QColor background = c.clear;
    if (highlighted) {
        background = ThemeColors::withAlpha(c.iconGrey, 0.3);
    } else if (inside || row.selected) {
        background = ThemeColors::withAlpha(c.brandGreen, 0.1);
    } else if (row.id == _hoveredId && !_drag.dragState()) {
        background = ThemeColors::withAlpha(c.iconGrey, 0.2);
    }
    p.setPen(inside ? QPen(c.brandGreen, 1) : Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(row.rect, 6, 6);
    const bool green = inside || row.selected;

    // The folder icon, or the expand arrow on hover.
    const QRect box = arrowRect(row.id);
    if (row.id == _hoveredId && row.hasChildren && !inside) {
        QPainterPath arrow;
        const QPointF m = box.center();
        if (row.expanded) {
            arrow.moveTo(m + QPointF(-4, -2));
            arrow.lineTo(m + QPointF(4, -2));
            arrow.lineTo(m + QPointF(0, 3));
        } else {
            arrow.moveTo(m + QPointF(-2, -4));
            arrow.lineTo(m + QPointF(3, 0));
            arrow.lineTo(m + QPointF(-2, 4));
        }
        arrow.closeSubpath();
        p.fillPath(arrow, green ? c.brandGreen : c.secondaryText);
    } else {
        const QRectF f = QRectF(box).adjusted(4, 6, -4, -5);
        p.setPen(QPen(green ? c.brandGreen : c.secondaryText, 1.4));
        p.setBrush(Qt::NoBrush);
        QPainterPath folderPath;
        folderPath.moveTo(f.left(), f.bottom());
        folderPath.lineTo(f.left(), f.top());
        folderPath.lineTo(f.left() + f.width() * 0.4, f.top());
        folderPath.lineTo(f.left() + f.width() * 0.5, f.top() + 2);
        folderPath.lineTo(f.right(), f.top() + 2);
        folderPath.lineTo(f.right(), f.bottom());
        folderPath.closeSubpath();
        p.drawPath(folderPath);
    }

    // Name and count.
    p.setFont(theme.font(theme.fonts.body, row.selected));
    p.setPen(green ? c.brandGreen : c.primaryText);
    const QRect countRect(row.rect.right() - 14 - 40, row.rect.top(), 40, row.rect.height());
    const QRect nameRect(box.right() + 8, row.rect.top(), countRect.left() - box.right() - 16,
                         row.rect.height());
    p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(row.name, Qt::ElideRight, nameRect.width()));
    p.setFont(theme.font(theme.fonts.body));
    p.setPen(_drag.dragState() ? c.tertiaryText : (row.selected ? c.brandGreen : c.secondaryText));
    p.drawText(countRect, Qt::AlignVCenter | Qt::AlignRight, QString::number(row.count));

    // The line above or below the target row.
    if (target && !inside && _drag.draggedType() == DraggedDataType::folder) {
        const int y =
            _drag.dropPosition() == DropPosition::above ? row.rect.top() - 2 : row.rect.bottom() + 2;
        const QRect circle(row.rect.left() + 16, y - 5, 10, 10);
        p.setPen(QPen(c.brandGreen, 2));
        p.setBrush(c.surface);
        p.drawEllipse(circle);
        p.fillRect(QRect(circle.right() + 1, y - 1, row.rect.right() - 12 - circle.right(), 2), c.brandGreen);
    }
}

}  // namespace vorlen
