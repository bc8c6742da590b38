/*
 * Builds the shared top of the list pages and draws its title bar and counts line. addListTop()
 * creates the parts, stacks them in the page's column and returns pointers through which the page
 * fills in the rest. ListHeader follows the discovery controller's fold signal, while changes of
 * the busy flag reach it only when refresh() is called. CountsLine measures and paints its runs
 * with the same font, so its minimum width matches what it draws.
 */
#include "discovery/ui/list_page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/ui/drag_to_move_area.h"
#include "controls/ui/refresh_control.h"
#include "controls/ui/window_buttons_reserve.h"
#include "discovery/discovery_page_controller.h"
#include "discovery/ui/search_bar.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::discovery::ui {

// `discovery` may be null, and it may also be destroyed before the header: it is held in a
// QPointer, which turns null by itself, so each use checks it first.
ListHeader::ListHeader(const QString& title, DiscoveryPageController* discovery,
                       std::function<void()> onRefresh, std::function<bool()> busy, QWidget* parent)
    : QWidget(parent), _discovery(discovery) {
    setObjectName(QStringLiteral("listHeader"));
    setFixedHeight(50);
    const Theme& theme = Theme::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 16, 0);
    row->setSpacing(8);
    _expand = new QPushButton(this);
    _expand->setObjectName(QStringLiteral("expandMenu"));
    _expand->setFlat(true);
    _expand->setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/expand.svg"), QSize(18, 18), 2.0)));
    _expand->setIconSize(QSize(18, 18));
    _expand->setCursor(Qt::PointingHandCursor);
    _expand->setFixedSize(28, 28);
    connect(_expand, &QPushButton::clicked, this, [this] {
        if (_discovery) {
            _discovery->changeLeft();
        }
    });
    _title = plainLabel(title, this);
    _title->setObjectName(QStringLiteral("listTitle"));
    _title->setTextFormat(Qt::PlainText);
    _title->setFont(theme.font(theme.fonts.large, true));
    _refresh = new controls::RefreshControl(std::move(onRefresh), std::move(busy), this);
    row->addWidget(_expand);
    row->addWidget(_title);
    row->addWidget(_refresh);
    row->addStretch(1);
    controls::WindowButtonsReserve::keepClear(this);
    if (_discovery) {
        connect(_discovery, &DiscoveryPageController::leftOpenChanged, this, [this] { refresh(); });
    }
    // Sets the first tooltip, since leftOpenChanged reports only later changes. It must come after
    // both `_expand` and `_refresh` are created, because refresh() uses them unchecked.
    refresh();
}

void ListHeader::refresh() {
    _expand->setToolTip(_discovery && _discovery->leftOpen() ? plainToolTip(QStringLiteral("收起"))
                                                             : plainToolTip(QStringLiteral("展开")));
    _refresh->refresh();
}

CountsLine::CountsLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("counts"));
    setFixedHeight(24);
}

// Replaces all runs, widens the minimum to fit them and asks for a repaint. An empty list leaves a
// blank line with a minimum width of 4.
void CountsLine::setRuns(QList<QPair<QString, bool>> runs) {
    _runs = std::move(runs);
    // Must be the font paintEvent() uses, or the reserved width would not fit the drawn text.
    const QFontMetrics metrics(Theme::current().font(Theme::current().fonts.small));
    setMinimumWidth(metrics.horizontalAdvance(text()) + 4);
    update();
}

QString CountsLine::text() const {
    QString all;
    for (const auto& run : _runs) {
        all += run.first;
    }
    return all;
}

// Draws the runs left to right, each starting where the one before it ended. With runs 20, 16 and
// 14 px wide they start at x = 0, 20 and 36, and setRuns() has reserved 50 + 4 = 54 px.
void CountsLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Theme& theme = Theme::current();
    p.setFont(theme.font(theme.fonts.small));
    const QFontMetrics metrics(p.font());
    int x = 0;
    for (const auto& [text, highlighted] : _runs) {
        p.setPen(highlighted ? theme.colors.brandGreen : theme.colors.secondaryText);
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += metrics.horizontalAdvance(text);
    }
}

// `page` must not have a layout yet, as the column is installed as its layout. The widgets are
// children of `page`, so the pointers in the result are valid only while it lives and the caller
// must not delete them.
ListTop addListTop(QWidget* page, ListTopParts parts) {
    ListTop top;
    top.column = new QVBoxLayout(page);
    top.column->setContentsMargins(0, 0, 0, 0);
    top.column->setSpacing(0);
    top.header =
        new ListHeader(parts.title, parts.discovery, std::move(parts.onRefresh), std::move(parts.busy), page);
    top.search =
        new SearchBar(parts.placeholder, std::move(parts.onSearchText), std::move(parts.onSearch), page);
    top.countsRow = new QHBoxLayout();
    top.countsRow->setContentsMargins(16, 0, parts.countsRightMargin, 0);
    // Handed back without a place in `countsRow`, so the caller decides where it stands among its
    // buttons.
    top.counts = new CountsLine(page);
    // The header is a title bar of the frameless window: a drag on it moves the window.
    top.column->addWidget(new controls::DragToMoveArea(top.header, page));
    top.column->addWidget(top.search);
    top.column->addLayout(top.countsRow);
    return top;
}

}  // namespace vorlen::discovery::ui
