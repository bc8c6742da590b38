/*
 * Paints the tag list with its header and turns clicks into calls on the controllers in _deps. The
 * page controller owns the data: its updated signal leads to rebuild, which copies the tags into
 * _rows with their rectangles, and painting and hit testing both read those. One set of rect
 * methods serves both the painter and the mouse handlers, and returns empty rects for buttons that
 * the current mode lacks. Menus, cards and dialogs outlive the click that opened them, so their
 * callbacks work on copied tags, and many hold guarded pointers to the view or a controller.
 */
#include "notes/tags/ui/tag_section_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <memory>

#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/expand_dropdown_button.h"
#include "controls/ui/tooltips.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"
#include "notes/content_controller.h"
#include "notes/tags/tag_batch_controller.h"
#include "notes/tags/tag_edit_controller.h"
#include "notes/tags/tag_row_operations.h"
#include "notes/tags/ui/merge_tag_dialog.h"
#include "notes/tags/ui/tag_name_popup.h"

namespace vorlen::tags {

namespace {

// These values tie a menu entry to its branch in chooseEntry; the two delete entries use
// TagBatchController's constants instead.
const QString kTop = QStringLiteral("tagOperateTop");
const QString kRename = QStringLiteral("tagOperateRename");
const QString kMove = QStringLiteral("tag_operate_move_to_folder");
// Shared by every view in the process and read at the moment the title is clicked.
bool gAnimations = true;

/// Draws the asset `size` square in the middle of `box`, in `colour`.
void drawIcon(QPainter& p, const QString& asset, const QRect& box, int size, const QColor& colour) {
    // The pixmap is requested for the target's device pixel ratio, so icons stay sharp on scaled
    // screens.
    const QPixmap pm = SvgAssets::pixmap(asset, QSize(size, size), p.device()->devicePixelRatioF(), colour);
    p.drawPixmap(QRect(box.center() - QPoint(size / 2, size / 2), QSize(size, size)), pm);
}

}  // namespace

void TagSectionView::setAnimationsEnabled(bool on) {
    gAnimations = on;
}

TagSectionView::TagSectionView(TagSectionDeps deps, QWidget* parent) : QWidget(parent), _deps(deps) {
    // Without tracking, Qt sends move events only while a button is held, and neither row hover
    // nor tooltips would work.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    _tooltip = new controls::PaintedTooltip(this);
    // With this view as context, Qt drops the connection when the view is destroyed.
    connect(&_deps.page, &notes::ContentController::updated, this, [this] { rebuild(); });
    rebuild();
}

controls::PopupMenuOverlay* TagSectionView::openMenu() const {
    return _menu.data();
}

QStringList TagSectionView::selection() const {
    QStringList out;
    for (const TagList& t : _selection) {
        out << t.name.value_or(QString());
    }
    return out;
}

QStringList TagSectionView::shownNames() const {
    QStringList out;
    for (const Row& r : _rows) {
        out << r.tag.name.value_or(QString());
    }
    return out;
}

// A row whose tag has no count yields 0, the same number paintRow prints, so nullopt means that no
// row has this name.
std::optional<qint64> TagSectionView::shownCount(const QString& name) const {
    for (const Row& r : _rows) {
        if (r.tag.name.value_or(QString()) == name) {
            return r.tag.block_count.value_or(0);
        }
    }
    return std::nullopt;
}

// The three header boxes are measured from the right edge and do not overlap. At width 240 the
// title covers x 0 to 168, the batch button 176 to 200 and the add button 208 to 232. The max
// keeps the title's width from going negative in a very narrow view.
QRect TagSectionView::titleRect() const {
    return _batchMode ? QRect() : QRect(0, 0, std::max(0, width() - 2 * kIconBox - 24), kHeaderHeight);
}
QRect TagSectionView::batchButtonRect() const {
    return _batchMode
               ? QRect()
               : QRect(width() - 2 * kIconBox - 16, (kHeaderHeight - kIconBox) / 2, kIconBox, kIconBox);
}
QRect TagSectionView::addButtonRect() const {
    return _batchMode ? QRect()
                      : QRect(width() - kIconBox - 8, (kHeaderHeight - kIconBox) / 2, kIconBox, kIconBox);
}
QRect TagSectionView::cancelRect() const {
    return _batchMode ? QRect(8, 8, 48, kBatchHeaderHeight - 16) : QRect();
}
// At width 240 this box spans x 100 to 160 and the delete box 172 to 232, which leaves room for
// the divider at 166.
QRect TagSectionView::mergeRect() const {
    return _batchMode ? QRect(width() - 140, 8, 60, kBatchHeaderHeight - 16) : QRect();
}
QRect TagSectionView::deleteRect() const {
    return _batchMode ? QRect(width() - 68, 8, 60, kBatchHeaderHeight - 16) : QRect();
}

// The rect is empty for an unknown name, for a collapsed list and for an empty name, since rebuild
// makes no row without a name.
QRect TagSectionView::rowRect(const QString& name) const {
    for (const Row& r : _rows) {
        if (r.tag.name == name) {
            return r.rect;
        }
    }
    return {};
}

// Derived from the row, so it moves with it: the 24-pixel box sits 8 pixels below the top of a
// 40-pixel row. Being empty in batch mode, it lets clicks there fall through to ticking the row.
QRect TagSectionView::menuButtonRect(const QString& name) const {
    const QRect row = rowRect(name);
    if (row.isEmpty() || _batchMode) {
        return {};
    }
    return QRect(row.right() - kIconBox - 8, row.top() + (kRowHeight - kIconBox) / 2, kIconBox, kIconBox);
}

// Three rows under the normal header give 36 + 3 * 40 + 2 * 4 + 8 = 172. Without rows the height
// is that of the header alone.
QSize TagSectionView::sizeHint() const {
    const int rows = int(_rows.size());
    return QSize(240, headerHeight() + rows * kRowHeight + std::max(0, rows - 1) * kRowGap + (rows ? 8 : 0));
}

// Replaces every row, so pointers from rowAt do not survive a call. It has to run whenever the tag
// data, the mode or the expanded state changes.
void TagSectionView::rebuild() {
    _rows.clear();
    // Batch mode lists the tags even when the section is collapsed, as there would be nothing to
    // tick otherwise.
    if (_expanded || _batchMode) {
        int y = headerHeight();
        for (const TagList& tag : _deps.page.pageTagList()) {
            if (tag.name.value_or(QString()).isEmpty()) {
                continue;
            }
            // The gap goes before each row but the first, so under the normal header rows start at
            // y 36, 80 and 124.
            if (!_rows.isEmpty()) {
                y += kRowGap;
            }
            _rows.append(Row{tag, QRect(0, y, width(), kRowHeight)});
            y += kRowHeight;
        }
    }
    // Equal minimum and maximum fix the height to the content, so a parent layout can neither
    // squeeze nor stretch the rows.
    setMinimumHeight(sizeHint().height());
    setMaximumHeight(sizeHint().height());
    updateGeometry();
    update();
}

// Ticks are dropped on entering and on leaving, so each batch session starts empty. The rebuild is
// needed because the header grows from 36 to 48 pixels and shifts the rows.
void TagSectionView::setBatchMode(bool on) {
    _batchMode = on;
    _selection.clear();
    rebuild();
}

// Tags are matched by name, not by position, so a tick still finds its row after a rebuild. New
// ticks go to the end, which keeps the ticking order.
void TagSectionView::toggle(const TagList& tag) {
    const auto it = std::find_if(_selection.begin(), _selection.end(),
                                 [&](const TagList& t) { return t.name == tag.name; });
    if (it == _selection.end()) {
        _selection.append(tag);
    } else {
        _selection.erase(it);
    }
    update();
}

// The tag name alone is not enough: the page must also have the tag list selected in its menu.
bool TagSectionView::isHighlighted(const TagList& tag) const {
    return _deps.page.selectMenu() == notes::ElementEvent::tagListBtn &&
           _deps.page.actionTagName() == tag.name;
}

// The pointer refers into _rows and holds until the next rebuild. A position in a gap between rows
// or in the header gives null.
const TagSectionView::Row* TagSectionView::rowAt(const QPoint& pos) const {
    for (const Row& r : _rows) {
        if (r.rect.contains(pos)) {
            return &r;
        }
    }
    return nullptr;
}

void TagSectionView::mouseMoveEvent(QMouseEvent* event) {
    const Row* row = rowAt(event->position().toPoint());
    const QString hovered = row ? row->tag.name.value_or(QString()) : QString();
    // Repaints only when the pointer enters another row or leaves the rows, not on every move.
    if (hovered != _hovered) {
        _hovered = hovered;
        update();
    }
    updateTooltip(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

// Needs _hovered to be current, because the menu button is looked up for the hovered row. Rects
// that are empty in the current mode contain no point, so no mode check is needed here.
void TagSectionView::updateTooltip(const QPoint& pos) {
    const QRect batch = batchButtonRect();
    const QRect add = addButtonRect();
    const QRect menu = menuButtonRect(_hovered);
    // An open menu takes precedence and hides the bubble.
    if (_menu) {
        _tooltip->hover(std::nullopt);
    } else if (batch.contains(pos)) {
        _tooltip->hover(batch, QStringLiteral("批量操作"));
    } else if (add.contains(pos)) {
        _tooltip->hover(add, QStringLiteral("添加标签"));
    } else if (menu.contains(pos)) {
        _tooltip->hover(menu, QStringLiteral("编辑、删除"));
    } else {
        _tooltip->hover(std::nullopt);
    }
}

void TagSectionView::leaveEvent(QEvent* event) {
    _tooltip->hover(std::nullopt);
    // Clearing the name takes away the row's hover background and its menu button, which no
    // further move event would do.
    _hovered.clear();
    update();
    QWidget::leaveEvent(event);
}

void TagSectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    // A click may change the mode or open something over the button, so the bubble goes first.
    _tooltip->hover(std::nullopt);
    if (_batchMode) {
        if (cancelRect().contains(pos)) {
            sendPoint(PointActionType::cancelBatchEdit);
            setBatchMode(false);
            return;
        }
        // A click on a greyed button is consumed all the same, so it has no further effect.
        if (mergeRect().contains(pos)) {
            if (mergeEnabled()) {
                sendPoint(PointActionType::mergeTag);
                openMerge();
            }
            return;
        }
        if (deleteRect().contains(pos)) {
            if (deleteEnabled()) {
                openDeleteMenu();
            }
            return;
        }
    } else {
        if (batchButtonRect().contains(pos)) {
            sendPoint(PointActionType::batchEditTag);
            setBatchMode(true);
            return;
        }
        if (addButtonRect().contains(pos)) {
            sendPoint(PointActionType::clickAddTag);
            openAdd();
            return;
        }
        if (titleRect().contains(pos)) {
            sendPoint(PointActionType::clickAllTag);
            _expanded = !_expanded;
            const double target = _expanded ? 0.0 : 1.0;
            // A finished animation deletes itself and leaves this guarded pointer null, so only
            // one that is still turning gets here. It must go, or two animations would write
            // _arrowTurn in turn.
            if (_arrowAnimation) {
                _arrowAnimation->stop();
                delete _arrowAnimation;
            }
            if (gAnimations && isVisible()) {
                auto* turn = new QVariantAnimation(this);
                turn->setDuration(300);
                // Starting from the present turn avoids a jump: a second click while the arrow
                // stands at 0.4 turns it back from 0.4 to 0.
                turn->setStartValue(_arrowTurn);
                turn->setEndValue(target);
                connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                    _arrowTurn = v.toDouble();
                    update();
                });
                _arrowAnimation = turn;
                turn->start(QAbstractAnimation::DeleteWhenStopped);
            } else {
                _arrowTurn = target;
            }
            rebuild();
            return;
        }
    }
    if (const Row* row = rowAt(pos)) {
        // Copied because a page update during the handlers below would run rebuild and clear the
        // row that the pointer refers to.
        const Row copy = *row;
        if (menuButtonRect(copy.tag.name.value_or(QString())).contains(pos)) {
            openTagMenu(copy);
        } else {
            clickRow(copy);
        }
    }
}

// The same click ticks the tag in batch mode and otherwise selects it on the page.
void TagSectionView::clickRow(const Row& row) {
    if (_batchMode) {
        toggle(row.tag);
        return;
    }
    sendPoint(PointActionType::clickATag);
    _deps.page.tagSelect(row.tag);
}

// Each entry captures the tag by value, so a list that is rebuilt while the menu is open cannot
// change which tag the choice applies to.
void TagSectionView::openTagMenu(const Row& row) {
    const TagList tag = row.tag;
    QPointer<TagSectionView> self(this);
    const auto entry = [&](const QString& label, const QString& value, std::optional<QColor> colour = {}) {
        return controls::menuTextEntry(
            label, value,
            [self, tag, value] {
                if (self) {
                    self->chooseEntry(tag, value);
                }
            },
            colour);
    };
    const QColor red = Theme::current().colors.dangerRed;
    // Only the label depends on the pin state. The value is the same both ways, so pinning and
    // unpinning both end in topTag.
    QList<QWidget*> entries{
        entry(tag.is_pinned == 1 ? QStringLiteral("取消置顶") : QStringLiteral("置顶"), kTop),
        entry(QStringLiteral("重命名"), kRename),
        entry(QStringLiteral("移动到文件夹"), kMove),
        new controls::ExpandPopupMenuDivider(),
        entry(QStringLiteral("仅删除标签"), TagBatchController::kDeleteOnly, red),
        entry(QStringLiteral("删除标签和笔记"), TagBatchController::kDeleteWithNotes, red),
    };
    // Kept in a guarded pointer, which turns null once the menu is destroyed and so lets tooltips
    // appear again.
    _menu = controls::showMenuBottom(this, menuButtonRect(tag.name.value_or(QString())), std::move(entries),
                                     controls::menuBottomStyle(QPointF(0, 40), 200));
}

// Offers the two ways of deleting the ticked tags. Choosing one deletes nothing yet:
// runBatchDelete asks for confirmation first.
void TagSectionView::openDeleteMenu() {
    QPointer<TagSectionView> self(this);
    const auto entry = [&](const QString& label, const QString& value, PointActionType point,
                           std::optional<QColor> colour = {}) {
        return controls::menuTextEntry(
            label, value,
            [self, value, point] {
                if (self) {
                    sendPoint(point);
                    self->runBatchDelete(value);
                }
            },
            colour);
    };
    QList<QWidget*> entries{
        entry(QStringLiteral("仅删除标签"), TagBatchController::kDeleteOnly,
              PointActionType::batchRemoveTagOnly),
        entry(QStringLiteral("删除标签和笔记"), TagBatchController::kDeleteWithNotes,
              PointActionType::batchRemoveTagAndNote, Theme::current().colors.dangerRed),
    };
    _menu = controls::showMenuBottom(this, deleteRect(), std::move(entries),
                                     controls::menuBottomStyle(QPointF(0, 30), 160));
}

// Pinning acts at once, renaming opens a card, and moving emits a signal for the host. Both
// deletions pass through confirm, so delTag runs only after the user agrees; its second argument
// is true when the notes are to be kept.
void TagSectionView::chooseEntry(const TagList& tag, const QString& value) {
    const QString name = tag.name.value_or(QString());
    if (value == kTop) {
        sendPoint(PointActionType::clickSetTop);
        (void)_deps.rows.topTag(tag);
    } else if (value == kRename) {
        sendPoint(PointActionType::clickRenameTag);
        openRename(tag);
    } else if (value == kMove) {
        const auto ids = _deps.rows.notesToMove(tag);
        // If the notes cannot be determined, no signal is emitted and the host opens no dialog.
        if (ids.ok()) {
            Q_EMIT moveToFolderRequested(ids.value(), name);
        }
    } else if (value == TagBatchController::kDeleteOnly) {
        sendPoint(PointActionType::clickOnlyRemoveTag);
        confirm(QStringLiteral("从笔记中删除标签"),
                QStringLiteral("从所有标签中删除 #") + name +
                    QStringLiteral(" \n（此操作将保留文本，仅删除标签格式）"),
                [this, tag] {
                    (void)_deps.rows.delTag(tag, true);
                    SendPointManager::sendPointActionType(PointActionType::tagRemoveOnly);
                });
    } else if (value == TagBatchController::kDeleteWithNotes) {
        sendPoint(PointActionType::clickRemoveTagAndNote);
        confirm(QStringLiteral("删除标签及笔记"),
                QStringLiteral("删除 #") + name + QStringLiteral(" 以及标签下的所有笔记"), [this, tag] {
                    (void)_deps.rows.delTag(tag, false);
                    SendPointManager::sendPointActionType(PointActionType::tagDeleteAndNotes);
                });
    }
}

void TagSectionView::confirm(const QString& title, const QString& content, std::function<void()> onConfirm) {
    // The callback needs the dialog, but has to be passed to the constructor before the dialog
    // exists. Both share this holder, which is filled right after construction and reads null if
    // the dialog has been destroyed.
    auto holder = std::make_shared<QPointer<QDialog>>();
    auto* dialog = new controls::AffirmDialogWidget(window(), title, content, QStringLiteral("确定删除"), {},
                                                    [holder, onConfirm = std::move(onConfirm)] {
                                                        // The dialog closes first; the operation does not
                                                        // wait.
                                                        if (*holder) {
                                                            (*holder)->accept();
                                                        }
                                                        onConfirm();
                                                    });
    *holder = dialog;
    dialog->show();
}

void TagSectionView::openAdd() {
    // The card is placed in window coordinates, hence the mapping. Its top lies 40 pixels below
    // that of the 24-pixel button, leaving a gap of 16.
    const QPoint at = mapTo(window(), addButtonRect().topLeft() + QPoint(0, 40));
    QPointer<TagSectionView> self(this);
    new TagNamePopup(
        window(), at,
        [self](const QString& typed) {
            // With the view gone nothing can be stored. A kStore failure also closes the card,
            // because closeOnStoreFailure is set below.
            if (!self) {
                return Result<TagList>::failure(TagError::kStore, QString());
            }
            auto r = self->_deps.edit.addTag(typed);
            // The page is asked to reload only after a stored tag; the new row shows once the page
            // reports its update and rebuild runs.
            if (r.ok()) {
                self->_deps.page.rechPageTag();
            }
            return r;
        },
        TagNamePopup::Options{.showCleaned = true, .closeOnStoreFailure = true});
}

void TagSectionView::openRename(const TagList& tag) {
    const QRect row = rowRect(tag.name.value_or(QString()));
    // Fifty pixels is the card's height, so its lower edge meets the top of the row. If the row is
    // no longer shown, the card opens at the window's top-left corner.
    const QPoint at = row.isEmpty() ? QPoint(0, 0) : mapTo(window(), row.topLeft()) - QPoint(0, 50);
    QPointer<TagSectionView> self(this);
    QPointer<TagEditController> edit(&_deps.edit);
    new TagNamePopup(
        window(), at,
        [self, edit, tag](const QString& typed) {
            if (!self || !edit) {
                return Result<TagList>::failure(TagError::kStore, QString());
            }
            // The completion step captures the controller and not the view, so afterRename still
            // runs if the view has been closed by then.
            return edit->renameTag(tag, typed,
                                   [edit](const TagList&, const QList<ContentBean>& notes,
                                          const QList<BlockTagModel>&, std::optional<bool>) {
                                       if (edit) {
                                           edit->afterRename(notes);
                                       }
                                   });
        },
        TagNamePopup::Options{.initialText = tag.name.value_or(QString()), .width = 227});
}

void TagSectionView::openMerge() {
    // Asked before the dialog opens, so the user does not type a name for a merge that would be
    // refused.
    if (!_deps.batch.canMerge(_selection).ok()) {
        return;
    }
    // The merge applies to the tags ticked now, whatever happens to _selection while the dialog is
    // open.
    const QList<TagList> selection = _selection;
    QPointer<TagBatchController> batch(&_deps.batch);
    auto* dialog = new MergeTagDialog(window(), _deps.toasts, [batch, selection](const QString& name) {
        if (batch) {
            (void)batch->disposeMerge(selection, name);
        }
    });
    dialog->show();
}

void TagSectionView::runBatchDelete(const QString& entry) {
    // The controller supplies the question's wording for this selection and entry, and an error
    // here ends the action without a dialog.
    const auto question = _deps.batch.deleteConfirmation(_selection, entry);
    if (!question.ok()) {
        return;
    }
    const QList<TagList> selection = _selection;
    const bool onlyTags = entry == TagBatchController::kDeleteOnly;
    QPointer<TagSectionView> self(this);
    QPointer<TagBatchController> batch(&_deps.batch);
    // Nothing is deleted until the question is confirmed, and the result comes back through a
    // second callback. View and controller are guarded separately, as either may be gone by then.
    confirm(question.value().title, question.value().content, [self, batch, selection, onlyTags] {
        if (!batch) {
            return;
        }
        (void)batch->disposeDelete(selection, onlyTags, [self, batch, onlyTags](bool ok) {
            // Batch mode ends whether or not the deletion succeeded, which also clears the ticks;
            // the outcome itself goes to announceDelete, even without a view.
            if (self) {
                self->setBatchMode(false);
            }
            if (batch) {
                batch->announceDelete(onlyTags, ok);
            }
        });
    });
}

// ---- painting ----

void TagSectionView::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintHeader(p);
    for (const Row& row : _rows) {
        paintRow(p, row);
    }
}

void TagSectionView::paintHeader(QPainter& p) const {
    const Theme& theme = Theme::current();
    const auto& c = theme.colors;
    if (!_batchMode) {
        p.setFont(theme.font(theme.fonts.body, true));
        p.setPen(c.primaryText);
        p.drawText(QRect(12, 0, 120, kHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("全部标签"));
        // The arrow stands upright while expanded and turns over when collapsed.
        p.save();
        // Moves the origin to the arrow's centre, 12 pixels after the title text, so that the
        // rotation turns it on the spot. The save and restore around it keep the later icons
        // unrotated.
        p.translate(QPointF(12 + p.fontMetrics().horizontalAdvance(QStringLiteral("全部标签")) + 12,
                            kHeaderHeight / 2.0));
        // A turn of 0 points up, 0.5 gives 90 degrees in mid-animation, and 1 gives 180 and points
        // down.
        p.rotate(180.0 * _arrowTurn);
        p.setPen(QPen(c.secondaryText, 1.5));
        p.drawLine(QPointF(-4, 2), QPointF(0, -2));
        p.drawLine(QPointF(0, -2), QPointF(4, 2));
        p.restore();
        p.setPen(QPen(c.secondaryText, 1.5));
        const QRect batch = batchButtonRect();
        drawIcon(p, QStringLiteral("assets/svg/ic_tagpage_edit.svg"), batch, 16, c.secondaryText);
        drawIcon(p, QStringLiteral("assets/svg/ic_tag_add.svg"), addButtonRect(), 16, c.secondaryText);
        return;
    }
    p.setFont(theme.font(theme.fonts.body));
    p.setPen(c.primaryText);
    p.drawText(cancelRect(), Qt::AlignCenter, QStringLiteral("取消"));
    p.setOpacity(mergeEnabled() ? 1.0 : 0.5);
    p.drawText(mergeRect(), Qt::AlignCenter, QStringLiteral("合并"));
    // Opacity stays set on the painter, so it is reset here or the divider would fade along with a
    // disabled "合并".
    p.setOpacity(1.0);
    p.fillRect(QRect(deleteRect().left() - 6, 18, 1, 12), c.divider);
    p.setOpacity(deleteEnabled() ? 1.0 : 0.5);
    p.setPen(c.dangerRed);
    p.drawText(deleteRect(), Qt::AlignCenter, QStringLiteral("删除"));
    p.setOpacity(1.0);
}

// Draws from left to right, with x moving past each icon. The right end holds the count and check
// circle in batch mode, the menu button while hovered, and otherwise the count alone.
void TagSectionView::paintRow(QPainter& p, const Row& row) const {
    const Theme& theme = Theme::current();
    const auto& c = theme.colors;
    const QString name = row.tag.name.value_or(QString());
    const bool highlighted = isHighlighted(row.tag);
    const bool hovered = _hovered == name;
    QColor background = highlighted ? ThemeColors::withAlpha(c.brandGreen, 0.1) : c.leftPanelBackground;
    // The selected tag keeps its green tint under the pointer; hover changes only the other rows.
    if (hovered && !highlighted) {
        background = c.leftPanelRowHover;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(row.rect).adjusted(4, 0, -4, 0), 6, 6);
    p.fillPath(path, background);
    int x = row.rect.left() + 12;
    if (row.tag.is_pinned == 1) {
        drawIcon(p, QStringLiteral("assets/svg/ic_tag_top.svg"), QRect(x, row.rect.top(), 14, kRowHeight), 12,
                 c.brandGreen);
        // Pinned rows shift everything after the pin: the name starts at x 50 instead of 34.
        x += 16;
    }
    drawIcon(p, QStringLiteral("assets/svg/ic_tag.svg"), QRect(x, row.rect.top(), 16, kRowHeight), 14,
             highlighted ? c.brandGreen : c.secondaryText);
    x += 22;
    const QColor accent = highlighted ? c.brandGreen : c.secondaryText;
    // Batch mode reserves more room on the right. In a 240-pixel row the name ends at 179, with
    // the count at 179 to 203 and the circle at 209 to 227; otherwise it ends at 199.
    const int right = row.rect.right() - (_batchMode ? 60 : 40);
    p.setFont(theme.font(theme.fonts.body, highlighted));
    p.setPen(highlighted ? c.brandGreen : c.primaryText);
    // The same clamped width serves the box and the eliding, so a very narrow row gets width 0
    // rather than a negative one.
    p.drawText(QRect(x, row.rect.top(), std::max(0, right - x), kRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(name, Qt::ElideRight, std::max(0, right - x)));
    const QString count = QString::number(row.tag.block_count.value_or(0));
    p.setFont(theme.font(theme.fonts.small));
    p.setPen(accent);
    if (_batchMode) {
        p.drawText(QRect(right, row.rect.top(), 24, kRowHeight), Qt::AlignCenter, count);
        const QRectF circle(row.rect.right() - 30, row.rect.center().y() - 9, 18, 18);
        // Compared by name, as in toggle, so the mark and the click agree on what counts as
        // ticked.
        const bool ticked = std::any_of(_selection.begin(), _selection.end(),
                                        [&](const TagList& t) { return t.name == row.tag.name; });
        if (ticked) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.brandGreen);
            p.drawEllipse(circle);
            p.setPen(QPen(c.onDark, 1.6));
            p.drawPolyline(QPolygonF{circle.center() + QPointF(-4, 0), circle.center() + QPointF(-1, 3),
                                     circle.center() + QPointF(4, -3)});
        } else {
            p.setPen(QPen(c.iconGrey, 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle);
        }
        // Leaves before the hover part, so no menu button is drawn in a mode where menuButtonRect
        // is empty.
        return;
    }
    if (hovered) {
        const QRect button = menuButtonRect(name);
        p.setPen(Qt::NoPen);
        p.setBrush(highlighted ? ThemeColors::withAlpha(c.brandGreen, 0.1)
                               : ThemeColors::withAlpha(c.secondaryText, 0.12));
        p.drawRoundedRect(button, 4, 4);
        p.setBrush(accent);
        // Three dots stacked at offsets -5, 0 and 5 from the button's centre.
        for (int i = -1; i <= 1; ++i) {
            p.drawEllipse(QPointF(button.center().x() + 0.5, button.center().y() + 0.5 + i * 5), 1.5, 1.5);
        }
        // The button takes the place of the count, so the number is not drawn while the row is
        // hovered.
        return;
    }
    p.drawText(QRect(row.rect.right() - 48, row.rect.top(), 36, kRowHeight),
               Qt::AlignVCenter | Qt::AlignRight, count);
}

}  // namespace vorlen::tags
