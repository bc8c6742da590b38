/*
 * Shows either the archived notes or the recycle bin under a bar with two tabs, one list at a
 * time. A click on a tab goes through select, which stores the choice, restyles the tabs and has
 * buildBody replace the old body with a new one that has its own controller and list view. The
 * controller's notesChanged signal then drives that body: it picks between the empty view and the
 * list and writes the new count back to the tab. The selected type and the two counts are shared
 * state that refreshTabs reads, so they are set before it runs.
 */
#include "settings/ui/recycle_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "controls/ui/drag_to_move_area.h"
#include "foundation/theme.h"
#include "foundation/ui/empty_view.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "settings/recycle_content_controller.h"
#include "settings/ui/recycle_list_view.h"

namespace vorlen::settings::ui {

RecyclePage::RecyclePage(RecyclePageDeps deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("recyclePage"));
    // The counts start from the window's local numbers, or stay 0 without that function. The
    // archive tab keeps its starting number until it is opened, because notesChanged is connected
    // just for the list on show.
    if (_deps.initialCount) {
        _recycleCount = _deps.initialCount(ArchivePageEnum::recycle);
        _archiveCount = _deps.initialCount(ArchivePageEnum::archive);
    }
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(20, 12, 20, 0);
    // The tabs' bar is the page's title bar: a drag on it moves the window, a tap on a tab opens it.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("recycleHeader"));
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(0, 0, 0, 0);
    _archiveTab = new QPushButton(header);
    _archiveTab->setObjectName(QStringLiteral("recycleTabArchive"));
    _recycleTab = new QPushButton(header);
    _recycleTab->setObjectName(QStringLiteral("recycleTabRecycle"));
    for (QPushButton* b : {_archiveTab, _recycleTab}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        bar->addWidget(b);
    }
    bar->addStretch(1);
    _column->addWidget(new controls::DragToMoveArea(header, this));
    auto* hairline = new QWidget(this);
    hairline->setFixedHeight(1);
    hairline->setStyleSheet(
        QStringLiteral("background:%1;").arg(Theme::css(Theme::current().colors.divider)));
    _column->addWidget(hairline);
    connect(_archiveTab, &QPushButton::clicked, this, [this] { select(ArchivePageEnum::archive); });
    connect(_recycleTab, &QPushButton::clicked, this, [this] { select(ArchivePageEnum::recycle); });
    refreshTabs();
    buildBody();
}

QPushButton* RecyclePage::tab(ArchivePageEnum type) const {
    return type == ArchivePageEnum::archive ? _archiveTab : _recycleTab;
}

int RecyclePage::count(ArchivePageEnum type) const {
    return type == ArchivePageEnum::archive ? _archiveCount : _recycleCount;
}

// Returns early for the tab already open, so a second click neither rebuilds its list nor cuts off
// what it plays. The type is stored first because refreshTabs and buildBody both read _selected.
void RecyclePage::select(ArchivePageEnum type) {
    if (type == _selected) {
        return;
    }
    _selected = type;
    refreshTabs();
    buildBody();
}

void RecyclePage::hideEvent(QHideEvent* event) {
    // Leaving the page ends what its list plays.
    if (_controller) {
        _controller->stopAudio();
    }
    QWidget::hideEvent(event);
}

void RecyclePage::refreshTabs() {
    const ThemeColors& colors = Theme::current().colors;
    const auto style = [&](QPushButton* b, ArchivePageEnum type, const QString& icon, const QString& text) {
        const bool on = _selected == type;
        const QColor colour = on ? colors.brandGreen : colors.secondaryText;
        b->setText(text);
        // The icon is rendered in the text's colour, so it is made again whenever the selection
        // changes.
        b->setIcon(QIcon(SvgAssets::pixmap(icon, QSize(16, 16), devicePixelRatioF(), colour)));
        b->setStyleSheet(QStringLiteral("QPushButton { color:%1; border:none; padding:6px 10px; }")
                             .arg(Theme::css(colour)));
    };
    style(_archiveTab, ArchivePageEnum::archive, QStringLiteral("assets/svg/ic_archive.svg"),
          QStringLiteral("已归档(%1)").arg(_archiveCount));
    style(_recycleTab, ArchivePageEnum::recycle, QStringLiteral("assets/svg/ic_delete.svg"),
          QStringLiteral("回收站(%1)").arg(_recycleCount));
}

// Deleting the old body also clears the guarded pointers to it and its list, so list() gives null
// rather than a dead view if no new one is made. The tab buttons lie outside the body and outlive
// this call, which runs inside their click.
void RecyclePage::buildBody() {
    // The old list goes with its controller (it stops what it plays).
    delete _body.data();
    auto* body = new QWidget(this);
    body->setObjectName(_selected == ArchivePageEnum::recycle ? QStringLiteral("recycleContent")
                                                              : QStringLiteral("archiveContent"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);
    if (_selected == ArchivePageEnum::recycle) {
        QLabel* notice = plainLabel(QStringLiteral("回收站内的Vorlen内容将会在30天后自动删除"), body);
        notice->setObjectName(QStringLiteral("recycleNotice"));
        notice->setAlignment(Qt::AlignCenter);
        notice->setStyleSheet(QStringLiteral("background:%1; color:%2; padding:6px;")
                                  .arg(Theme::css(Theme::current().colors.appColorAlpha10),
                                       Theme::css(Theme::current().colors.secondaryText)));
        column->addWidget(notice);
    }
    // Page 0 of the stack is the empty view and page 1 the list. The lambda below picks by these
    // numbers, so the empty view has to be added first. Without a controller the empty view stays
    // and the counts keep their values.
    auto* states = new QStackedWidget(body);
    auto* empty = new EmptyView(states);
    states->addWidget(empty);
    RecycleContentController* controller =
        _deps.makeController ? _deps.makeController(_selected, body) : nullptr;
    _controller = controller;
    if (controller) {
        auto* list = new RecycleListView(
            *controller, _deps.voiceBodies ? _deps.voiceBodies(*controller) : nullptr, states);
        _list = list;
        states->addWidget(list);
        // Captured by value, so the count goes to the tab this list was built for.
        const ArchivePageEnum type = _selected;
        const auto shown = [this, states, controller, type] {
            states->setCurrentIndex(controller->count() == 0 ? 0 : 1);
            (type == ArchivePageEnum::archive ? _archiveCount : _recycleCount) = controller->count();
            refreshTabs();
        };
        // The stack is the connection's context, so the link ends when the stack goes with its
        // body.
        connect(controller, &RecycleContentController::notesChanged, states, shown);
        controller->initLocationData();
        controller->onInit();
        // Run once by hand, so that stack and tab are right even if loading sent no signal. With 3
        // notes the stack turns to page 1 and the tab reads 3; with none it shows page 0.
        shown();
    }
    column->addWidget(states, 1);
    _column->addWidget(body, 1);
    _body = body;
}

}  // namespace vorlen::settings::ui
