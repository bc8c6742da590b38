/*
 * Builds and paints the left panel: menu rows with counts, the folder and tag sections, and the
 * strip that resizes it. Mouse moves on the strip go to `LeftPanelState`, whose signals come back
 * to `applyState()`, the one place that sets the panel's width or slides it. The view in turn
 * tells the state the window's width, on show and on each resize of the window. Menu clicks go to
 * the page's controller, and the rows repaint when the page or the counts report a change, reading
 * both afresh.
 */
#include "notes/left_panel/ui/left_panel_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>

#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"
#include "notes/content_controller.h"
#include "notes/folders/folder_section_controller.h"
#include "notes/folders/folder_select_controller.h"
#include "notes/folders/folder_vivar_controller.h"
#include "notes/folders/ui/folder_move_dialog.h"
#include "notes/folders/ui/folder_name_box.h"
#include "notes/folders/ui/folder_section_view.h"
#include "notes/folders/ui/folder_select_dialog.h"
#include "notes/left_panel/content_left_controller.h"
#include "notes/left_panel/left_panel_state.h"
#include "notes/tags/ui/tag_section_view.h"
#include "notes/utils/operate_items.h"

namespace vorlen::left_panel {

namespace {

// One flag for all panels of the process; it is read at the next `applyState()`, so a slide
// already running goes on.
bool gAnimations = true;

/// A new top-level folder; a collapsed section opens to show it.
QCoro::Task<bool> createTopFolder(QPointer<FolderSectionController> section, QString name) {
    // The pointer and the name are taken by value because the coroutine can outlive its caller.
    // The section may be destroyed while the operation is awaited, so the pointer is checked again
    // after it.
    if (!section) {
        co_return false;
    }
    const bool ok = co_await section->performFolderOperation(
        QString(), QStringLiteral("new:") + name,
        {.errorMessage = QStringLiteral("同级目录下已存在相同名称的文件夹")});
    if (ok && section && !section->tree().isFolderSectionExpanded()) {
        section->toggleFolderSectionExpanded(true);
    }
    co_return ok;
}

struct MenuRow {
    notes::ElementEvent event;
    const char* label;
    const char* icon;
};
// The order is a contract: the index into this table is also the one `rowRect()` and `countOf()`
// take, and the paint and click loops run over exactly three rows.
const MenuRow kRows[] = {
    {notes::ElementEvent::mainBtn, "全部", "assets/svg/ic_menu.svg"},
    {notes::ElementEvent::todoBtn, "待办", "assets/svg/ic_backlog.svg"},
    {notes::ElementEvent::needBtn, "收藏", "assets/svg/ic_favor.svg"},
};

}  // namespace

// ---- menu rows ----

MenuRowsView::MenuRowsView(notes::ContentController& page, ContentLeftController& counts, QWidget* parent)
    : QWidget(parent), _page(page), _counts(counts) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(sizeHint().height());
    // No count or selection is cached here, so a repaint is enough to show the new values.
    connect(&_counts, &ContentLeftController::noteCountsChanged, this, [this] { update(); });
    connect(&_page, &notes::ContentController::updated, this, [this] { update(); });
}

QSize MenuRowsView::sizeHint() const {
    return {240, 3 * kRowHeight + 8};
}

QRect MenuRowsView::rowRect(int index) const {
    // The 4 px above the first row matches the 8 px added in `sizeHint()`, 4 above and 4 below.
    // Row 1 starts at 4 + 40 = 44, and in a 240 wide widget it is 224 wide.
    return QRect(8, 4 + index * kRowHeight, width() - 16, kRowHeight);
}

qint64 MenuRowsView::countOf(int index) const {
    const db::NoteCountModel& c = _counts.noteCounts();
    switch (index) {
        case 0:
            return c.totalCount;
        case 1:
            return c.todoCount;
        default:
            return c.collectCount;
    }
}

void MenuRowsView::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = Theme::current();
    const auto& c = theme.colors;
    for (int i = 0; i < 3; ++i) {
        const QRect r = rowRect(i);
        // No row is highlighted while the page's filter is none of the three.
        const bool selected = _page.selectMenu() == kRows[i].event;
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(QRectF(r), 6, 6);
            p.fillPath(path, ThemeColors::withAlpha(c.brandGreen, 0.1));
        }
        const QPixmap icon =
            SvgAssets::pixmap(QString::fromLatin1(kRows[i].icon), QSize(16, 16), devicePixelRatioF());
        if (!icon.isNull()) {
            p.drawPixmap(r.left() + 8, r.center().y() - 8, icon);
        }
        p.setFont(theme.font(theme.fonts.body, selected));
        p.setPen(selected ? c.brandGreen : c.primaryText);
        // The left 32 px are the icon's 8 px inset, its 16 px and an 8 px gap; the 48 px on the
        // right stay free for the count.
        p.drawText(r.adjusted(32, 0, -48, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromUtf8(kRows[i].label));
        p.setFont(theme.font(theme.fonts.small));
        p.setPen(selected ? c.brandGreen : c.secondaryText);
        p.drawText(r.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight, QString::number(countOf(i)));
    }
}

void MenuRowsView::mouseReleaseEvent(QMouseEvent* event) {
    for (int i = 0; i < 3; ++i) {
        if (rowRect(i).contains(event->position().toPoint())) {
            notes::ElementEventExtension::clickSend(kRows[i].event);  // the row's usage point
            _page.itemCallBack(kRows[i].event);
            return;
        }
    }
}

// ---- resize handle ----

ResizeHandle::ResizeHandle(LeftPanelState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setFixedWidth(kWidth);
    setCursor(Qt::SizeHorCursor);
}

void ResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Global coordinates are needed because the strip itself moves as the panel's width
        // changes, which would distort positions measured inside it.
        _lastX = event->globalPosition().x();
    }
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    // Without a press of the left button on the strip there is no starting point, so the move is
    // ignored.
    if (!_lastX) {
        return;
    }
    const double x = event->globalPosition().x();
    const double dx = x - *_lastX;
    if (dx != 0) {
        _state.dragUpdate(dx);
        // The reference point follows the mouse even when the step was refused or clamped, so each
        // step is measured from the last mouse position and not from the panel's edge.
        _lastX = x;
    }
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    // A press and release without a move also ends here; it stores the unchanged width.
    if (event->button() == Qt::LeftButton && _lastX) {
        _lastX.reset();
        _state.dragEnd();
    }
}

void ResizeHandle::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.fillRect(QRect(0, 0, 1, height()), ThemeColors::withAlpha(Theme::current().colors.controlBorder, 0.5));
}

// ---- the panel ----

void LeftPanelView::setAnimationsEnabled(bool on) {
    gAnimations = on;
}

LeftPanelView::LeftPanelView(LeftPanelState& state, ContentLeftController& counts,
                             notes::ContentController& page, std::optional<LeftPanelFolders> folders,
                             QWidget* tagSection, QWidget* parent)
    : QWidget(parent), _state(state), _page(page), _folderDeps(std::move(folders)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The body gets a fixed width of its own, so during a slide the panel's edge cuts it off and
    // its contents are not laid out again at every frame.
    _body = new QWidget(this);
    row->addWidget(_body);
    _handle = new ResizeHandle(state, this);
    row->addWidget(_handle);

    _bodyLayout = new QVBoxLayout(_body);
    _bodyLayout->setContentsMargins(0, 10, 0, 0);
    _bodyLayout->setSpacing(10);
    _search = new QWidget(_body);  // the search box's place until it lands
    _search->setFixedHeight(36);
    _bodyLayout->addWidget(_search);

    auto* scroll = new QScrollArea(_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel paints the background under the whole column.
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget(scroll);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(4);
    _menu = new MenuRowsView(page, counts, column);
    columnLayout->addWidget(_menu);
    if (_folderDeps) {
        auto* folderView = new FolderSectionView(_folderDeps->section, _folderDeps->drag, column);
        _folders = folderView;
        columnLayout->addWidget(folderView);
        connect(folderView, &FolderSectionView::addFolderRequested, this,
                [this, folderView](const QRect& anchor) {
                    sendPoint(PointActionType::folderNewButtonClick);
                    // The name box calls back later, when the section may be gone; the guarded
                    // pointer then makes the creation return false.
                    QPointer<FolderSectionController> section(&_folderDeps->section);
                    // The anchor comes in the folder section's coordinates and is mapped to those
                    // of the window, which the box is given.
                    new FolderNameBox(
                        window(), QRect(folderView->mapTo(window(), anchor.topLeft()), anchor.size()),
                        [section](const QString& name) { return createTopFolder(section, name); });
                });
    }
    if (tagSection) {
        tagSection->setParent(column);
        columnLayout->addWidget(tagSection);
        // Any widget is accepted as the tag section, but only a `TagSectionView` can ask for the
        // move dialog.
        if (auto* tags = qobject_cast<tags::TagSectionView*>(tagSection)) {
            connect(tags, &tags::TagSectionView::moveToFolderRequested, this, &LeftPanelView::openMoveDialog);
        }
    }
    columnLayout->addStretch(1);
    scroll->setWidget(column);
    column->setAutoFillBackground(false);  // setWidget turns it on
    _bodyLayout->addWidget(scroll, 1);

    connect(&_state, &LeftPanelState::widthChanged, this, [this] { applyState(); });
    connect(&_state, &LeftPanelState::expandedChanged, this, [this] { applyState(); });
    // The signals report later changes only, so the state read from the store is applied once
    // here. The panel is not visible yet, so it takes its width without a slide.
    applyState();
}

void LeftPanelView::setSearchWidget(QWidget* search) {
    if (!search) {
        return;
    }
    _bodyLayout->replaceWidget(_search, search);
    // The former slot widget is deleted, so a pointer taken from `searchSlot()` earlier is no
    // longer valid.
    delete _search;
    _search = search;
}

void LeftPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The top-level window is known for certain only once the panel is shown, and it differs after
    // a move to another window; the filter then moves along.
    if (window() != _watchedWindow) {
        if (_watchedWindow) {
            _watchedWindow->removeEventFilter(this);
        }
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    // This first report mounts the state, from which point expand events take effect; later ones
    // come from the event filter.
    _state.setWindowWidth(window()->width());
}

bool LeftPanelView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _watchedWindow && event->type() == QEvent::Resize) {
        _state.setWindowWidth(_watchedWindow->width());
    }
    return QWidget::eventFilter(watched, event);
}

void LeftPanelView::applyState() {
    const int bodyWidth = int(_state.width());
    _body->setFixedWidth(bodyWidth);
    // The strip disappears at the start of a collapse, while the body keeps its width and is
    // covered by the slide.
    _handle->setVisible(_state.expanded());
    // A stored width of 251 makes the panel 257 wide with its strip; collapsed it is 0, whatever
    // the stored width.
    const int target = _state.expanded() ? bodyWidth + ResizeHandle::kWidth : 0;
    if (_slide) {
        // A slide stopped before its end does not emit `finished`, so its outdated target is never
        // set. The next slide starts from the width reached so far.
        _slide->stop();
        delete _slide;
    }
    if (!gAnimations || !isVisible() || maximumWidth() == target) {
        setFixedWidth(target);
        return;
    }
    // `setFixedWidth()` has set the minimum as well, which would hold the panel open while the
    // animation lowers the maximum. The fixed width is set again when the slide finishes.
    setMinimumWidth(0);
    auto* slide = new QPropertyAnimation(this, "maximumWidth", this);
    slide->setDuration(200);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    slide->setStartValue(width());
    slide->setEndValue(target);
    connect(slide, &QPropertyAnimation::finished, this, [this, target] { setFixedWidth(target); });
    _slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void LeftPanelView::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const QRectF r(0, 0, _body->width(), height());
    // Rounded on the left only.
    path.addRoundedRect(r, 6, 6);
    // The plain rectangle over the right half squares the corners there; with winding fill the
    // overlap stays filled. Only the body's width is painted, which leaves the strip out.
    path.addRect(r.adjusted(r.width() / 2, 0, 0, 0));
    p.fillPath(path.simplified(), Theme::current().colors.leftPanelBackground);
}

void LeftPanelView::openMoveDialog(const QStringList& uniqueIds, const QString& tagName) {
    if (!_folderDeps) {
        return;
    }
    FolderSelectRequest request;
    request.isBatch = true;
    request.notesList = uniqueIds;
    request.sourceTag = tagName;
    // The dialog answers later, so the page is held by a guarded pointer. Only an answer of true
    // switches the page to the "全部" row; false and no answer leave the filter as it is.
    QPointer<notes::ContentController> page(&_page);
    FolderMoveDialog::open(this, _folderDeps->section, _folderDeps->store, _folderDeps->toasts,
                           std::move(request), [page](std::optional<bool> moved) {
                               if (moved.value_or(false) && page) {
                                   page->itemCallBack(notes::ElementEvent::mainBtn);
                               }
                           });
}

}  // namespace vorlen::left_panel
