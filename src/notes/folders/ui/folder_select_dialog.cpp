/*
 * Keeps the dialog's geometry in two cached lists, chip boxes and row records, which rebuild()
 * derives from the controller and which painting and hit testing then share. A click becomes a
 * controller call, and the view is laid out again when the controller emits changed or the tree
 * reports a refresh. Selection, title text and button state are not cached but read from the
 * controller at each paint. Creating a folder is the one step that goes through the section
 * controller, as a coroutine that may outlive the dialog.
 */
#include "notes/folders/ui/folder_select_dialog.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <functional>

#include "foundation/theme.h"
#include "notes/folders/folder_section_controller.h"
#include "notes/folders/folder_select_controller.h"
#include "notes/folders/folder_vivar_controller.h"
#include "notes/folders/ui/folder_name_box.h"

namespace vorlen {

namespace {

constexpr int kInset = 16;
constexpr int kChipHeight = 24;

}  // namespace

// Both controllers are held by reference, so they must outlive the dialog.
FolderSelectDialog::FolderSelectDialog(FolderSelectController& controller, FolderSectionController& section,
                                       QWidget* parent)
    : QWidget(parent), _controller(controller), _section(section) {
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    connect(&_controller, &FolderSelectController::changed, this, [this] { rebuild(); });
    // Rows hold copies of each folder's name and count, so they are taken anew only when the
    // reported ids include kRefreshId; other updates leave the layout alone.
    connect(&_controller.tree(), &FolderVivarController::updated, this, [this](const QStringList& ids) {
        if (ids.contains(FolderVivarController::kRefreshId)) {
            rebuild();
        }
    });
    // The signals report only later changes, so the first layout needs a direct call.
    rebuild();
}

int FolderSelectDialog::listTop() const {
    // The taller offset makes room for the recent folders: their caption starts at y 56 and the
    // chips span 80 to 104, which leaves 8 px above a list starting at 112.
    return _controller.recentFolders().isEmpty() ? 56 : 112;
}

void FolderSelectDialog::rebuild() {
    QFontMetrics metrics(Theme::current().font(Theme::current().fonts.small));
    _chips.clear();
    int x = kInset;
    for (const auto& folder : _controller.recentFolders()) {
        // The fixed parts must match the 30 px left and 10 px right insets used when painting the
        // chip. A name 200 px wide is capped at 140, giving a 180 px chip, and the next one starts
        // at 16 + 180 + 8 = 204.
        const int w = 10 + 14 + 6 + std::min(140, metrics.horizontalAdvance(folder.name)) + 10;
        _chips.append(QRect(x, 80, w, kChipHeight));
        x += w + 8;
    }
    _rows.clear();
    // Skips the new-folder entry (8 px inset, 40 px height) and a 4 px gap, so the first row is at
    // y 108 without recent folders and 164 with them. Change it together with newFolderRect().
    int y = listTop() + 8 + 40 + 4;
    // A std::function because the lambda calls itself by name. It walks depth first and shares y
    // across levels, so an expanded folder's children land directly below it.
    const std::function<void(const QList<db::FolderItem>&, int)> add = [&](const QList<db::FolderItem>& items,
                                                                           int depth) {
        for (const auto& item : items) {
            _rows.append(
                Row{item.id, item.name, item.count, item.hasChildren(),
                    QRect(kInset + 8 + depth * 8, y, kWidth - 2 * kInset - 16 - depth * 8, kRowHeight)});
            y += kRowHeight + 4;
            if (_controller.isExpanded(item.id)) {
                add(item.children, depth + 1);
            }
        }
    };
    add(_controller.tree().folders(), 0);
    update();
}

QRect FolderSelectDialog::chipRect(int index) const {
    return _chips.value(index);
}

QRect FolderSelectDialog::rowRect(const QString& folderId) const {
    // Only laid-out rows are searched, so a folder under a collapsed parent yields an empty
    // rectangle, like an unknown id.
    for (const auto& row : _rows) {
        if (row.id == folderId) {
            return row.rect;
        }
    }
    return {};
}

QRect FolderSelectDialog::arrowRect(const QString& folderId) const {
    const QRect r = rowRect(folderId);
    // Without the empty check, a folder that is not shown would get a real 24 px box at (14, 8).
    return r.isEmpty() ? QRect() : QRect(r.left() + 14, r.top() + 8, 24, 24);
}

QRect FolderSelectDialog::newFolderRect() const {
    return {kInset + 8, listTop() + 8, kWidth - 2 * kInset - 16, 40};
}
QRect FolderSelectDialog::confirmRect() const {
    return {kWidth - kInset - 72, kHeight - kInset - 36, 72, 36};
}
QRect FolderSelectDialog::cancelRect() const {
    return confirmRect().translated(-72 - 16, 0);
}
QRect FolderSelectDialog::closeRect() const {
    return {kWidth - kInset - 24, kInset, 24, 24};
}

// The first box containing the point wins and ends the handler, so the order of these tests is
// their precedence.
void FolderSelectDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (closeRect().contains(pos)) {
        Q_EMIT dismissed();
        return;
    }
    if (cancelRect().contains(pos)) {
        _controller.cancel();
        return;
    }
    if (confirmRect().contains(pos)) {
        [](FolderSelectController* c) -> QCoro::Task<> { co_await c->handleConfirm(); }(&_controller);
        return;
    }
    for (int i = 0; i < _chips.size(); ++i) {
        if (_chips[i].contains(pos)) {
            const db::FolderItem folder = _controller.recentFolders().value(i);
            // The lambda captures nothing on purpose: coroutine parameters are kept in the
            // coroutine's frame, while captures would die with the temporary closure at the end of
            // this statement. The folder is passed by value for the same reason.
            [](FolderSelectController* c, db::FolderItem f) -> QCoro::Task<> {
                co_await c->handleRecentChipTap(f);
            }(&_controller, folder);
            return;
        }
    }
    if (newFolderRect().contains(pos)) {
        _controller.newFolderClicked();
        openNameBox();
        return;
    }
    for (const auto& row : _rows) {
        if (row.rect.contains(pos)) {
            // The arrow box lies inside the row, so it is tested first; on a folder without
            // children that area selects the row like the rest of it.
            if (row.hasChildren && arrowRect(row.id).contains(pos)) {
                _controller.toggleDialogExpand(row.id);
            } else {
                _controller.chooseRow(row.id);
            }
            return;
        }
    }
}

void FolderSelectDialog::closeEvent(QCloseEvent* event) {
    // The window's close (its title bar, the system): the close icon's outcome.
    QWidget::closeEvent(event);
    // Any close() on this widget emits dismissed, even one made by a slot answering the close
    // icon, so receivers must accept the signal twice.
    Q_EMIT dismissed();
}

void FolderSelectDialog::openNameBox() {
    new FolderNameBox(this, newFolderRect(), [this](const QString& name) { return createFolderNamed(name); });
}

// The name is taken by value because the caller's string may be gone once the coroutine suspends.
QCoro::Task<bool> FolderSelectDialog::createFolderNamed(QString name) {
    // Must be collected before the await: afterwards the ids could already include the new folder.
    const auto before = _controller.collectFolderIds();
    FolderOperationOptions options;
    options.errorMessage = QString::fromUtf8("同级目录下已存在相同名称的文件夹");
    // The dialog can be destroyed while the operation runs. The guard is checked before
    // _controller, a member, is touched again; the result is returned either way.
    QPointer<FolderSelectDialog> self(this);
    const bool ok =
        co_await _section.performFolderOperation(QString(), QStringLiteral("new:") + name, options);
    if (ok && self) {
        _controller.selectCreatedFolder(before, name);
    }
    co_return ok;
}

void FolderSelectDialog::paintEvent(QPaintEvent* /*event*/) {
    const Theme& theme = Theme::current();
    const auto& c = theme.colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.popupBorder, 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    // Title with its emphasis in green.
    p.setFont(theme.font(theme.fonts.large, true));
    const QString text = _controller.descriptionText();
    const QString emphasis = _controller.descriptionEmphasis();
    // -1 covers both an empty emphasis and one that does not occur in the text, and the title is
    // then drawn in one colour. With "Move note here" and "note", at is 5 and the parts are "Move
    // ", "note" and " here".
    const qsizetype at = emphasis.isEmpty() ? -1 : text.indexOf(emphasis);
    int x = kInset;
    // Each call advances the shared x by the width just drawn, so parts must be drawn left to
    // right.
    const auto drawPart = [&](const QString& part, const QColor& colour) {
        p.setPen(colour);
        p.drawText(QRect(x, kInset, 400, 24), Qt::AlignVCenter | Qt::AlignLeft, part);
        x += p.fontMetrics().horizontalAdvance(part);
    };
    if (at < 0) {
        drawPart(text, c.dialogText);
    } else {
        drawPart(text.left(at), c.dialogText);
        drawPart(emphasis, c.brandGreen);
        drawPart(text.mid(at + emphasis.size()), c.dialogText);
    }
    p.setPen(QPen(c.closeIcon, 1.5));
    const QRect close = closeRect().adjusted(6, 6, -6, -6);
    p.drawLine(close.topLeft(), close.bottomRight());
    p.drawLine(close.topRight(), close.bottomLeft());

    // Recent folders.
    if (!_chips.isEmpty()) {
        p.setFont(theme.font(theme.fonts.caption));
        p.setPen(c.secondaryText);
        p.drawText(QRect(kInset, 56, 200, 18), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("最近使用"));
        p.setFont(theme.font(theme.fonts.small));
        for (int i = 0; i < _chips.size(); ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(ThemeColors::withAlpha(c.iconGrey, 0.15));
            p.drawRoundedRect(_chips[i], 6, 6);
            p.setPen(c.primaryText);
            // Indexes the controller's list by chip position without a bounds check, so a change
            // to the recent folders must reach rebuild() before the next paint.
            p.drawText(_chips[i].adjusted(30, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       p.fontMetrics().elidedText(_controller.recentFolders()[i].name, Qt::ElideRight, 140));
        }
    }

    // The list box, the new-folder entry and the rows.
    const QRect list(kInset, listTop(), kWidth - 2 * kInset, confirmRect().top() - 16 - listTop());
    p.setPen(QPen(c.popupBorder, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(list, 6, 6);
    p.save();
    // The clip keeps rows that run past the list's bottom off the buttons, and the 1 px inset
    // spares the border. It must be undone by restore() before the buttons are drawn, as they lie
    // outside the list.
    p.setClipRect(list.adjusted(1, 1, -1, -1));
    if (_rows.isEmpty()) {
        p.setPen(c.secondaryText);
        p.setFont(theme.font(theme.fonts.body));
        p.drawText(list, Qt::AlignCenter, QStringLiteral("暂无文件夹"));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeColors::withAlpha(c.iconGrey, 0.15));
        p.drawRoundedRect(newFolderRect(), 6, 6);
        p.setPen(c.secondaryText);
        p.setFont(theme.font(theme.fonts.caption));
        p.drawText(newFolderRect(), Qt::AlignCenter, QStringLiteral("⊕  新建文件夹"));
        for (const auto& row : _rows) {
            // Compared at paint time rather than stored in the row, so a new selection needs only
            // a repaint, while expanding a folder needs rebuild().
            const bool selected = _controller.selectedFolderId() == row.id;
            p.setPen(Qt::NoPen);
            p.setBrush(selected ? ThemeColors::withAlpha(c.brandGreen, 0.1) : c.surface);
            p.drawRoundedRect(row.rect, 6, 6);
            if (row.hasChildren) {
                QPainterPath arrow;
                const QPointF m = arrowRect(row.id).center();
                if (_controller.isExpanded(row.id)) {
                    arrow.moveTo(m + QPointF(-4, -2));
                    arrow.lineTo(m + QPointF(4, -2));
                    arrow.lineTo(m + QPointF(0, 3));
                } else {
                    arrow.moveTo(m + QPointF(-2, -4));
                    arrow.lineTo(m + QPointF(3, 0));
                    arrow.lineTo(m + QPointF(-2, 4));
                }
                arrow.closeSubpath();
                p.fillPath(arrow, selected ? c.brandGreen : c.secondaryText);
            }
            p.setFont(theme.font(theme.fonts.body, selected));
            p.setPen(selected ? c.brandGreen : c.primaryText);
            // The 46 px inset clears the arrow box, which ends 38 px into the row, and the 60 px
            // on the right is reserved for the count.
            p.drawText(row.rect.adjusted(46, 0, -60, 0), Qt::AlignVCenter | Qt::AlignLeft, row.name);
            p.setPen(selected ? c.brandGreen : c.secondaryText);
            p.drawText(row.rect.adjusted(0, 0, -14, 0), Qt::AlignVCenter | Qt::AlignRight,
                       QString::number(row.count));
        }
    }
    p.restore();

    // Buttons.
    p.setFont(theme.font(theme.fonts.body));
    p.setPen(Qt::NoPen);
    p.setBrush(c.controlHover);
    p.drawRoundedRect(cancelRect(), 6, 6);
    p.setPen(c.dialogText);
    p.drawText(cancelRect(), Qt::AlignCenter, QStringLiteral("取消"));
    p.setPen(Qt::NoPen);
    p.setBrush(_controller.canConfirm() ? c.brandGreen : ThemeColors::withAlpha(c.brandGreen, 0.5));
    p.drawRoundedRect(confirmRect(), 6, 6);
    p.setPen(c.onDark);
    p.drawText(confirmRect(), Qt::AlignCenter,
               _controller.submitting() ? QStringLiteral("…") : QStringLiteral("确认"));
}

}  // namespace vorlen
