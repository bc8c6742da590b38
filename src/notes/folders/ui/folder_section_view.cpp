/*
 * Paints the folder tree in a single widget and turns pointer input into folder operations. A
 * rebuild flattens the tree into a list of rows with their rectangles, and row painting and row
 * hit tests both read that list, so tree updates, section updates and resizes all lead to a
 * rebuild. A press only records where it landed, a move may turn it into a drag, and the release
 * decides between drop, toggle, menu and selection. Folder and note drags share one drag
 * controller, whose target and side decide how the rows are marked. Rename, create and delete run
 * as coroutines on a guarded section pointer, so they do not depend on this view staying alive.
 */
#include "notes/folders/ui/folder_section_view.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <functional>

#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/expand_dropdown_button.h"
#include "controls/ui/tooltips.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "notes/folders/drop_position.h"
#include "notes/folders/folder_drag_drop_controller.h"
#include "notes/folders/folder_section_controller.h"
#include "notes/folders/folder_vivar_controller.h"
#include "notes/folders/ui/folder_name_box.h"

namespace vorlen {

namespace {

constexpr int kSideInset = 8;
constexpr int kArrowBox = 24;
// Shared by all views in the process; when off, the title arrow jumps to its end position instead
// of turning.
bool gAnimations = true;

const QString kErrorMessage = QStringLiteral("同级目录下已存在相同名称的文件夹");

// The parameters are taken by value because the coroutine outlives the call that starts it: its
// frame keeps its own copies across the wait. A section that is gone answers false, which leaves
// the name box open with the typed text.
QCoro::Task<bool> runNameOperation(QPointer<FolderSectionController> section, QString folderId,
                                   QString operation) {
    if (!section) {
        co_return false;
    }
    co_return co_await section->performFolderOperation(folderId, operation, {.errorMessage = kErrorMessage});
}

// Started from the confirm button without anyone awaiting it, so the id and the guarded pointer
// are held by value here too. The result is dropped; the options passed along carry the success
// message.
QCoro::Task<> runDelete(QPointer<FolderSectionController> section, QString folderId) {
    if (section) {
        co_await section->performFolderOperation(
            folderId, QStringLiteral("delete"),
            {.showSuccess = true, .successMessage = QStringLiteral("文件夹删除成功")});
    }
}

}  // namespace

void FolderSectionView::setAnimationsEnabled(bool on) {
    gAnimations = on;
}

FolderSectionView::FolderSectionView(FolderSectionController& section, FolderDragDropController& drag,
                                     QWidget* parent)
    : QWidget(parent), _section(section), _drag(drag) {
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    _tooltip = new controls::PaintedTooltip(this);
    connect(&_section, &FolderSectionController::updated, this, [this] { rebuild(); });
    connect(&_section.tree(), &FolderVivarController::updated, this, [this] { rebuild(); });
    // A drag changes how rows look but not where they are, so a repaint is enough and the row list
    // stays.
    connect(&_drag, &FolderDragDropController::updated, this, [this] { update(); });
    // Set before the first rebuild, so that animateArrow finds the target already reached and the
    // view opens without a turning arrow. 0 stands for expanded, 1 for collapsed.
    _arrowTurn = _section.tree().isFolderSectionExpanded() ? 0.0 : 1.0;
    rebuild();
}

QSize FolderSectionView::sizeHint() const {
    const int rows = static_cast<int>(_rows.size());
    return {240, kTitleHeight + rows * (kRowHeight + kRowGap)};
}

// Replaces the row list with copies of the tree's values, so painting does not hold on to the
// tree's own items. Pointers and references into the old list are invalid afterwards. A collapsed
// section leaves the list empty.
void FolderSectionView::rebuild() {
    _rows.clear();
    auto& tree = _section.tree();
    animateArrow(tree.isFolderSectionExpanded());
    if (tree.isFolderSectionExpanded()) {
        int y = kTitleHeight;
        // A std::function rather than a plain lambda, because the body calls itself by name for
        // the children. Parents are added before their children, and the shared y runs on through
        // the recursion, so the list order is the order on screen.
        const std::function<void(const QList<db::FolderItem>&, int)> add =
            [&](const QList<db::FolderItem>& items, int depth) {
                for (const auto& item : items) {
                    // The indent moves the left edge and shrinks the width by the same amount, so
                    // rows of every depth end at the same right edge. In a view 240 wide a top row
                    // starts at 8 and is 224 wide, ending at 232; a child starts one indent later
                    // and is one indent narrower.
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
                    // The children of a collapsed folder get no row, so they cannot be hit,
                    // hovered or found by id here.
                    if (item.expanded) {
                        add(item.children, depth + 1);
                    }
                }
            };
        add(tree.folders(), 0);
    }
    // The size hint depends on the number of rows, so the layout has to be told to ask for it
    // again.
    updateGeometry();
    update();
}

QStringList FolderSectionView::shownIds() const {
    QStringList ids;
    for (const auto& row : _rows) {
        ids << row.id;
    }
    return ids;
}

// An empty rectangle means the folder has no row at the moment. The arrow, menu button and menu
// entry code below rely on that to detect a folder that is gone or hidden under a collapsed
// parent.
QRect FolderSectionView::rowRect(const QString& folderId) const {
    for (const auto& row : _rows) {
        if (row.id == folderId) {
            return row.rect;
        }
    }
    return {};
}

std::optional<qint64> FolderSectionView::shownCount(const QString& folderId) const {
    for (const auto& row : _rows) {
        if (row.id == folderId) {
            return row.count;
        }
    }
    return std::nullopt;
}

QRect FolderSectionView::addButtonRect() const {
    // Ends at the rows' right edge: in a view 240 wide it starts at 208 and covers 24 pixels up to
    // 232.
    return {width() - kSideInset - 24, 6, 24, 24};
}

QRect FolderSectionView::arrowRect(const QString& folderId) const {
    const QRect r = rowRect(folderId);
    return r.isEmpty() ? QRect()
                       : QRect(r.left() + 14, r.top() + (r.height() - kArrowBox) / 2, kArrowBox, kArrowBox);
}

QRect FolderSectionView::menuButtonRect(const QString& folderId) const {
    // The button exists just for the hovered row and not during a drag. Painting and the release
    // handler both ask here, so the dots are drawn exactly where a click opens the menu.
    if (folderId != _hoveredId || _drag.dragState()) {
        return {};
    }
    const QRect r = rowRect(folderId);
    return r.isEmpty() ? QRect() : QRect(r.right() - 14 - 24 + 4, r.top() + (r.height() - 24) / 2, 24, 24);
}

controls::PopupMenuOverlay* FolderSectionView::openMenu() const {
    return _menu.data();
}

QRect FolderSectionView::nameRect(const QString& folderId) const {
    for (const auto& row : _rows) {
        if (row.id == folderId) {
            return nameRectOf(row);
        }
    }
    return {};
}

// The name fills the space between the icon box and the count column, with 8 pixels free on both
// sides. For a top row in a view 240 wide, the box ends at pixel 45 and the count starts at 177,
// so the name starts at 53 and is 177 - 45 - 16 = 116 wide. The box is looked up by id, so the row
// has to be in the current list.
QRect FolderSectionView::nameRectOf(const Row& row) const {
    const QRect box = arrowRect(row.id);
    const QRect count(row.rect.right() - 14 - 40, row.rect.top(), 40, row.rect.height());
    return {box.right() + 8, row.rect.top(), count.left() - box.right() - 16, row.rect.height()};
}

void FolderSectionView::updateTooltip(const QPoint& pos) {
    if (_drag.dragState() || _menuOpen) {
        _tooltip->hover(std::nullopt);
    } else if (addButtonRect().contains(pos)) {
        _tooltip->hover(addButtonRect(), QStringLiteral("新建文件夹"));
    } else if (const Row* row = rowAt(pos); row && nameRectOf(*row).contains(pos)) {
        // The tooltip gets the whole name, while the row itself may paint it shortened.
        _tooltip->hover(nameRectOf(*row), row->name);
    } else {
        _tooltip->hover(std::nullopt);
    }
}

// Called on every rebuild, so it must do nothing when the arrow already rests at, or is turning
// towards, the wanted position. A turn in the other direction is dropped, and the new one starts
// from the angle reached so far, which avoids a jump.
void FolderSectionView::animateArrow(bool expanded) {
    const double target = expanded ? 0.0 : 1.0;
    if (_arrowAnimation) {
        if (_arrowAnimation->endValue().toDouble() == target) {
            return;
        }
        _arrowAnimation->stop();
        // Stopping only schedules the deletion of an animation started with DeleteWhenStopped;
        // deleting it here removes it before its successor is created.
        delete _arrowAnimation;
    }
    if (_arrowTurn == target) {
        return;
    }
    // A hidden view takes the end position at once, as nobody would see the turn.
    if (!gAnimations || !isVisible()) {
        _arrowTurn = target;
        return;
    }
    auto* turn = new QVariantAnimation(this);
    turn->setDuration(300);
    turn->setStartValue(_arrowTurn);
    turn->setEndValue(target);
    connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _arrowTurn = v.toDouble();
        update();
    });
    _arrowAnimation = turn;
    turn->start(QAbstractAnimation::DeleteWhenStopped);
}

void FolderSectionView::openRowMenu(const Row& row) {
    // Copied because the row lives in the list that a rebuild clears, and the tree can change
    // while the menu is open.
    const QString id = row.id;
    const QString name = row.name;
    QPointer<FolderSectionView> self(this);
    // The entry's callback keeps its own copies and a guarded view pointer, since it runs long
    // after this function has returned. The value is the word that chooseMenuEntry branches on.
    const auto entry = [&](const QString& label, const QString& value, const QString& icon,
                           std::optional<QColor> colour = std::nullopt) {
        return controls::menuTextEntry(
            label, value,
            [self, id, name, value] {
                if (self) {
                    self->chooseMenuEntry(id, name, value);
                }
            },
            colour, icon);
    };
    QList<QWidget*> entries{
        entry(QStringLiteral("重命名文件夹"), QStringLiteral("rename"),
              QStringLiteral("assets/svg/ic_edit.svg")),
        entry(QStringLiteral("新建子文件夹"), QStringLiteral("new_subfolder"),
              QStringLiteral("assets/svg/ic_tag_add.svg")),
        entry(QStringLiteral("删除文件夹"), QStringLiteral("delete"),
              QStringLiteral("assets/svg/ic_delete.svg"), Theme::current().colors.dangerRed),
    };
    // 30 under the trigger's top, 80 to 200 wide, with no height limit but the window's.
    controls::PopupMenuStyle style = controls::menuBottomStyle(QPointF(0, 30), 200);
    style.maxHeight.reset();
    _tooltip->hover(std::nullopt);
    _menu = controls::showMenuBottom(this, menuButtonRect(row.id), std::move(entries), style);
    _menu->setObjectName(QStringLiteral("folderMenu"));
    // While the menu is open, pointer moves and leaving the view do not touch the hovered row, so
    // its trigger stays visible. Closing ends that: the hover is cleared and comes back with the
    // next pointer move.
    connect(_menu, &controls::PopupMenuOverlay::closed, this, [this] {
        _menuOpen = false;
        _hoveredId.clear();
        update();
    });
    _menuOpen = true;
}

void FolderSectionView::chooseMenuEntry(const QString& folderId, const QString& name, const QString& value) {
    // The tree may have been rebuilt while the menu was open. Without a row there is no anchor for
    // the name box, so the choice is logged and dropped, delete included.
    if (rowRect(folderId).isEmpty()) {
        LogUtils::e(QStringLiteral("菜单操作失败: 文件夹行已不存在 ") + folderId);
        return;
    }
    if (value == QLatin1String("new_subfolder")) {
        sendPoint(PointActionType::folderNewSubfolderClick);
        openNameBox(folderId, QStringLiteral("new_subfolder:"), std::nullopt);
    } else if (value == QLatin1String("rename")) {
        sendPoint(PointActionType::folderRenameClick);
        openNameBox(folderId, QStringLiteral("rename:"), name);
    } else if (value == QLatin1String("delete")) {
        sendPoint(PointActionType::folderDeleteClick);
        // The confirm callback needs the dialog, but it is built before the dialog exists. The
        // shared holder is filled right after construction, and its guarded pointer turns null if
        // the dialog is destroyed first.
        auto holder = std::make_shared<QPointer<QDialog>>();
        QPointer<FolderSectionController> section(&_section);
        auto* dialog = new controls::AffirmDialogWidget(
            window(), QStringLiteral("确定删除\"") + name + QStringLiteral("\"？"),
            QStringLiteral("此操作将同时删除文件夹下的所有笔记，删除内容将进入回收站，30天后自动彻底删除"),
            QStringLiteral("确认删除"), {}, [holder, section, folderId] {
                if (*holder) {
                    (*holder)->accept();
                }
                runDelete(section, folderId);
            });
        *holder = dialog;
        dialog->show();
    }
}

void FolderSectionView::openNameBox(const QString& folderId, const QString& kind,
                                    std::optional<QString> initial) {
    const QRect row = rowRect(folderId);
    QPointer<FolderSectionController> section(&_section);
    new FolderNameBox(
        window(), QRect(mapTo(window(), row.topLeft()), row.size()),
        [section, folderId, kind](const QString& name) {
            // The kind ends in a colon and the typed name follows it: "rename:" and "Work" become
            // the operation "rename:Work".
            return runNameOperation(section, folderId, kind + name);
        },
        std::move(initial));
}

// The pointer leads into the row list and is valid until the next rebuild. Null stands for the
// title, the gaps between rows and the indent to the left of a nested row.
const FolderSectionView::Row* FolderSectionView::rowAt(const QPoint& pos) const {
    for (const auto& row : _rows) {
        if (row.rect.contains(pos)) {
            return &row;
        }
    }
    return nullptr;
}

// Nothing is triggered yet: the press is remembered so that a move can become a drag and the
// release can check that it ends on the same row. A press at y 110 on a row whose top is 100
// stores a grab offset of 10.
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
    // The drag starts once the horizontal and vertical travel together reach the platform's drag
    // distance. With a distance of 10, a move of 6 right and 4 down is enough; anything shorter
    // still counts as a click.
    if (_pressPos && !_pressedId.isEmpty() && !_folderDragging &&
        (pos - *_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // The pressed folder may have left the tree since the press; then no drag starts.
        if (const auto* item = _section.tree().findFolderById(_pressedId)) {
            _folderDragging = true;
            _tooltip->hover(std::nullopt);
            _drag.startDrag(FolderDragDropController::draggedCopy(*item, 0));
        }
    }
    if (_folderDragging) {
        _dragPos = pos;
        const Row* row = rowAt(pos);
        // Over its own row or outside the rows there is no target, so a release there ends the
        // drag without a drop.
        if (!row || row->id == _pressedId) {
            if (_drag.dropTargetId()) {
                _drag.clearDropTarget();
            }
        } else {
            // The drag feedback keeps the grab offset: its top edge decides the side.
            const int dragTop = pos.y() - _grabOffsetY;
            // With the pointer at y 150 and a grab offset of 10, the top edge compared with the
            // row is 140.
            _drag.setDropTarget(row->id, dropPositionFor(dragTop, row->rect.top(), row->rect.height()));
        }
        update();
        return;
    }
    if (_menuOpen) {
        return;
    }
    updateTooltip(pos);
    // During a note drag no row counts as hovered, which also keeps the menu button away.
    const Row* row = _drag.dragState() ? nullptr : rowAt(pos);
    const QString hovered = row ? row->id : QString();
    if (hovered != _hoveredId) {
        _hoveredId = hovered;
        update();
    }
}

void FolderSectionView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The press and drag state is copied and reset before anything is acted on, so each return
    // below leaves the view ready for the next press.
    const bool wasDragging = _folderDragging;
    const QString pressed = _pressedId;
    _pressPos.reset();
    _pressedId.clear();
    _folderDragging = false;
    _dragPos.reset();
    if (wasDragging) {
        if (_drag.dropTargetId()) {
            // The controller is passed as a parameter instead of being captured: captures live in
            // the lambda object, which is destroyed at the end of this statement, while parameters
            // are copied into the coroutine's frame and survive its waits.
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
    // A press on one row and a release on another does nothing.
    if (!row || row->id != pressed || _menuOpen) {
        return;
    }
    // The order matters, since the smaller areas lie inside the row: first the menu button, then
    // the arrow, and the rest of the row selects. A folder without children has no arrow, so a
    // click on its icon selects it.
    if (menuButtonRect(row->id).contains(pos)) {
        openRowMenu(*row);
        return;
    }
    if (row->hasChildren && arrowRect(row->id).contains(pos)) {
        _section.toggleFolderExpanded(row->id);
    } else {
        _section.selectFolder(row->id);
    }
}

// Feeds a note's drag, reported from outside with positions in this view's coordinates. The first
// call starts the drag; later ones only move the target. A note can go into a folder but not
// between folders, so the position is fixed to inside.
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
    // The row rectangles contain the view's width, so a new size makes them stale.
    rebuild();
}

void FolderSectionView::leaveEvent(QEvent* /*event*/) {
    if (_menuOpen) {
        return;
    }
    _hoveredId.clear();
    update();
}

void FolderSectionView::paintEvent(QPaintEvent* event) {
    const Theme& theme = Theme::current();
    const auto& c = theme.colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), c.leftPanelBackground);

    // Title row: the arrow, "文件夹" and the add button.
    p.setFont(theme.font(theme.fonts.body, true));
    p.setPen(c.primaryText);
    p.drawText(QRect(kSideInset + 14, 0, 120, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("文件夹"));
    // The arrow points down while expanded and turns towards the title when collapsed.
    QPainterPath arrow;
    arrow.moveTo(-3, -2);
    arrow.lineTo(3, -2);
    arrow.lineTo(0, 2);
    arrow.closeSubpath();
    p.save();
    p.translate(kSideInset + 4, kTitleHeight / 2.0);
    // Negative angles turn counter-clockwise: at 1 the tip moves from (0, 2) to (2, 0) and points
    // right, at 0.5 it is halfway.
    p.rotate(-90.0 * _arrowTurn);
    p.fillPath(arrow, c.secondaryText);
    p.restore();
    const QRect add = addButtonRect();
    p.setPen(QPen(c.secondaryText, 1.5));
    p.drawLine(add.center() + QPoint(-5, 0), add.center() + QPoint(5, 0));
    p.drawLine(add.center() + QPoint(0, -5), add.center() + QPoint(0, 5));

    // Inside a scroll area only the visible rows are asked for.
    const QRect dirty = event->rect().adjusted(0, -4, 0, 4);
    for (const auto& row : _rows) {
        // A drop line lies 2 pixels outside its row, so the widened area also brings in a row of
        // which just that line needs painting.
        if (row.rect.intersects(dirty)) {
            paintRow(p, row);
        }
    }

    // The dragged row follows the pointer at its grab offset.
    if (_folderDragging && _dragPos) {
        // Looked up anew on each paint, because the folder can vanish from the tree in the middle
        // of a drag; then no feedback is drawn.
        if (const auto* item = _section.tree().findFolderById(_pressedId)) {
            const QRect feedback(_dragPos->x() - 20, _dragPos->y() - _grabOffsetY, 180, 36);
            p.setOpacity(0.7);
            p.setPen(QPen(ThemeColors::withAlpha(c.brandGreen, 0.3), 1));
            p.setBrush(c.surface);
            p.drawRoundedRect(feedback, 6, 6);
            p.setPen(c.primaryText);
            p.setFont(theme.font(theme.fonts.small));
            // The text keeps 36 pixels free on the left and 12 on the right, which leaves 180 - 48
            // = 132 for the shortened name.
            p.drawText(feedback.adjusted(36, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       p.fontMetrics().elidedText(item->name, Qt::ElideRight, feedback.width() - 48));
            p.setOpacity(1.0);
        }
    }
}

void FolderSectionView::paintRow(QPainter& p, const Row& row) const {
    const Theme& theme = Theme::current();
    const auto& c = theme.colors;
    // With no target the optional is empty and compares unequal to any id, so no row is marked.
    const bool target = _drag.dropTargetId() == row.id;
    const bool inside = target && _drag.dropPosition() == DropPosition::inside;
    const bool highlighted = _section.tree().highlightedFolderId() == row.id && !row.selected;
    QColor background = c.clear;
    // The first match wins: the highlight covers the drop and selection tint, and hover comes
    // last. A highlighted row that is also the drop target still gets its green outline below.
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
        // The 24 pixel box leaves an outline 16 wide and 13 high; the tab takes the first 40% of
        // the top edge, then slopes down 2 pixels.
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
    const QRect name = nameRectOf(row);
    p.drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(row.name, Qt::ElideRight, name.width()));
    // The three dots, 5 pixels apart, take the place of the count while the row has its menu
    // button.
    if (const QRect trigger = menuButtonRect(row.id); !trigger.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(row.selected ? c.brandGreen : c.secondaryText);
        for (int i = -1; i <= 1; ++i) {
            p.drawEllipse(QPointF(trigger.center().x() + 0.5 + i * 5, trigger.center().y() + 0.5), 1.5, 1.5);
        }
    } else {
        p.setFont(theme.font(theme.fonts.body));
        p.setPen(_drag.dragState() ? c.tertiaryText : (row.selected ? c.brandGreen : c.secondaryText));
        p.drawText(countRect, Qt::AlignVCenter | Qt::AlignRight, QString::number(row.count));
    }

    // The line above or below the target row.
    if (target && !inside && _drag.draggedType() == DraggedDataType::folder) {
        // The line sits just off the row, 2 pixels beyond its top or bottom edge, to mark the gap
        // the folder would move into.
        const int y =
            _drag.dropPosition() == DropPosition::above ? row.rect.top() - 2 : row.rect.bottom() + 2;
        const QRect circle(row.rect.left() + 16, y - 5, 10, 10);
        p.setPen(QPen(c.brandGreen, 2));
        p.setBrush(c.surface);
        p.drawEllipse(circle);
        // The line starts right after the circle and stops 12 pixels short of the row's right
        // edge. For a row from 8 to 231 the circle covers 24 to 33 and the line runs from 34 to
        // 219.
        p.fillRect(QRect(circle.right() + 1, y - 1, row.rect.right() - 12 - circle.right(), 2), c.brandGreen);
    }
}

}  // namespace vorlen
