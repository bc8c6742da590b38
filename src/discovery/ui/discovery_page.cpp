/*
 * Builds the two-part page and keeps it in step with its controller. Menu clicks are only passed
 * to the controller; the stack, the highlighted button and the navigators change when its
 * featureSelected signal arrives, and leftOpenChanged starts the fold animation. In the other
 * direction, an event filter reports resizes of the right area to the controller. The feature
 * number is both the stack index and the position in the item list, so stack pages and menu
 * buttons must be added in the same order. Without a controller the page still builds, with the
 * menu open and the first stack page showing.
 */
#include "discovery/ui/discovery_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "controls/ui/route_navigator.h"
#include "discovery/discovery_page_controller.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::discovery::ui {

namespace {

// Added to kMenuWidth in buildMenu(), the constructor and foldMenu(); all three must use the same
// sum, or the opened menu would cut the divider off or leave spare room.
constexpr int kDividerWidth = 6;

// HexArgb writes "#AARRGGBB", so a translucent colour keeps its alpha in a style sheet; the
// default name() would drop it.
QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

QWidget* placeholder(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    label->setObjectName(QStringLiteral("featurePlaceholder"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

// The builders in `deps` stay in `_deps` because the navigator lambdas call them through `this`
// after the constructor's own work is set up.
DiscoveryPage::DiscoveryPage(DiscoveryPageDeps deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("discoveryPage"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    buildMenu();
    _right = new QWidget(this);
    _right->setObjectName(QStringLiteral("discoveryRight"));
    // No minimum of its own: a window narrower than the menu and 366 px measures the area
    // narrower, and the controller then folds the menu.
    _right->setMinimumWidth(0);
    // A plain child widget paints no background of its own; with auto-fill on, Qt fills it from
    // the palette's Window colour set below.
    _right->setAutoFillBackground(true);
    QPalette palette = _right->palette();
    palette.setColor(QPalette::Window, Theme::current().colors.passwordBackground);
    _right->setPalette(palette);
    _right->installEventFilter(this);
    auto* rightColumn = new QVBoxLayout(_right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(_right);
    rightColumn->addWidget(_stack);
    row->addWidget(_menu);
    row->addWidget(_right, 1);

    // Index 0 of the stack. The books and themes navigators follow as 1 and 2, the order in which
    // buildMenu() creates the buttons.
    _stack->addWidget(_deps.safetyBox ? _deps.safetyBox(_stack)
                                      : placeholder(QStringLiteral("保险柜"), _stack));
    _books = new controls::RouteNavigator(kBookListRoute, _stack);
    _books->setObjectName(QStringLiteral("bookNavigator"));
    _books->setFallback([this](const QVariant&, controls::RouteNavigator& nav) -> QWidget* {
        return _deps.bookList ? _deps.bookList(nav) : placeholder(QStringLiteral("书籍"), nullptr);
    });
    if (_deps.bookDetail) {
        // The pushed argument travels as a QVariant; value<BookCover>() gives a
        // default-constructed cover if it holds some other type that can't be converted.
        _books->addRoute(kBookDetailRoute, [this](const QVariant& arguments, controls::RouteNavigator& nav) {
            return _deps.bookDetail(arguments.value<BookCover>(), nav);
        });
    } else {
        _books->addRoute(kBookDetailRoute, {});
    }
    _themes = new controls::RouteNavigator(kThemeListRoute, _stack);
    _themes->setObjectName(QStringLiteral("themeNavigator"));
    _themes->setFallback([this](const QVariant&, controls::RouteNavigator& nav) -> QWidget* {
        return _deps.themeList ? _deps.themeList(nav) : placeholder(QStringLiteral("主题记录"), nullptr);
    });
    if (_deps.themeDetail) {
        _themes->addRoute(kThemeDetailRoute,
                          [this](const QVariant& arguments, controls::RouteNavigator& nav) {
                              return _deps.themeDetail(arguments.value<ThemeCover>(), nav);
                          });
    } else {
        _themes->addRoute(kThemeDetailRoute, {});
    }
    // Leaving the detail page by any route change forgets the open theme. While a detail page is
    // on top the id is left alone, since pushThemeDetail() sets it.
    connect(_themes, &controls::RouteNavigator::topChanged, this, [this] {
        if (_themes->topRoute() != kThemeDetailRoute) {
            _openThemeId.clear();
        }
    });
    _stack->addWidget(_books);
    _stack->addWidget(_themes);
    // Started only after the fallbacks, the routes and the topChanged connection are in place.
    _books->start();
    _themes->start();

    // Animating the maximum width is enough to fold the menu: its minimum is 0, so the layout
    // gives it no more than the maximum and hands the rest to the right area.
    _fold = new QPropertyAnimation(_menu, "maximumWidth", this);
    _fold->setDuration(kMenuAnimationMs);
    _fold->setEasingCurve(QEasingCurve::InOutQuad);
    if (_deps.controller) {
        connect(_deps.controller, &DiscoveryPageController::featureSelected, this,
                &DiscoveryPage::onFeatureSelected);
        connect(_deps.controller, &DiscoveryPageController::leftOpenChanged, this, &DiscoveryPage::foldMenu);
        // The signals report later changes only, so the controller's present selection and fold
        // are applied by hand. The width is set directly, so the page doesn't open with an
        // animation.
        onFeatureSelected(_deps.controller->selectedIndex());
        _menu->setMaximumWidth(
            _deps.controller->leftOpen() ? DiscoveryPageController::kMenuWidth + kDividerWidth : 0);
    }
}

DiscoveryPage::~DiscoveryPage() {
    LogUtils::i(QStringLiteral("DiscoveryPage dispose"));
}

void DiscoveryPage::buildMenu() {
    const Theme& theme = Theme::current();
    _menu = new QWidget(this);
    _menu->setObjectName(QStringLiteral("discoveryMenu"));
    _menu->setFixedWidth(DiscoveryPageController::kMenuWidth + kDividerWidth);
    // setFixedWidth() pinned both limits. The minimum has to be released after it, or the menu
    // could not get narrower than its open width.
    _menu->setMinimumWidth(0);
    auto* outer = new QHBoxLayout(_menu);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* column = new QWidget(_menu);
    // The column keeps its full width while the menu around it narrows, so the items are clipped
    // instead of being squeezed during the fold.
    column->setFixedWidth(DiscoveryPageController::kMenuWidth);
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(12, 0, 12, 16);
    items->setSpacing(4);
    auto* title = plainLabel(QStringLiteral("发现更多"), column);
    title->setFixedHeight(50);
    title->setFont(theme.font(theme.fonts.large, true));
    items->addWidget(title);
    // The position in this list must equal the feature's number, because onFeatureSelected()
    // compares the loop index with it.
    for (DiscoveryFeature feature :
         {DiscoveryFeature::safetyBox, DiscoveryFeature::books, DiscoveryFeature::themeRecord}) {
        auto* item = new QPushButton(featureTitle(feature), column);
        item->setObjectName(QStringLiteral("feature") + QString::number(static_cast<int>(feature)));
        item->setCursor(Qt::PointingHandCursor);
        item->setFixedHeight(40);
        item->setFont(theme.font(theme.fonts.body));
        connect(item, &QPushButton::clicked, this, [this, feature] {
            if (_deps.controller) {
                _deps.controller->tapFeature(feature);
            }
        });
        items->addWidget(item);
        _items.append(item);
    }
    auto* hint = plainLabel(QStringLiteral("更多功能，敬请期待"), column);
    hint->setFont(theme.font(theme.fonts.caption));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(css(theme.colors.tertiaryText)));
    items->addWidget(hint);
    items->addStretch(1);
    auto* divider = new QWidget(_menu);
    divider->setFixedWidth(kDividerWidth);
    QColor line = theme.colors.controlBorder;
    line.setAlphaF(0.5);
    divider->setStyleSheet(QStringLiteral("border-left: 1px solid %1;").arg(css(line)));
    outer->addWidget(column);
    outer->addWidget(divider);
}

QWidget* DiscoveryPage::shownFeaturePage() const {
    return _stack->currentWidget();
}

// Runs for a new selection, for a repeated one and once from the constructor. Each run restyles
// all buttons, so the earlier highlight goes away without being remembered. Choosing books or
// themes also drops any detail page left open there; the safety box has no navigator to reset.
void DiscoveryPage::onFeatureSelected(int feature) {
    const Theme& theme = Theme::current();
    _stack->setCurrentIndex(feature);
    for (int i = 0; i < _items.size(); ++i) {
        const bool selected = i == feature;
        _items[i]->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding-left: 12px; border-radius: 6px; "
                           "background: %1; color: %2; }")
                .arg(css(selected ? theme.colors.appColorAlpha10 : theme.colors.clear),
                     css(selected ? theme.colors.brandGreen : theme.colors.primaryText)));
    }
    if (feature == static_cast<int>(DiscoveryFeature::books)) {
        _books->popToFirst();
    } else if (feature == static_cast<int>(DiscoveryFeature::themeRecord)) {
        _themes->popToFirst();
    }
}

void DiscoveryPage::foldMenu() {
    const bool open = _deps.controller && _deps.controller->leftOpen();
    // start() does nothing on a running animation, so a fold reversed halfway must be stopped
    // first.
    _fold->stop();
    // Begins at the width reached so far. If the menu is reopened when it has shrunk to 80, it
    // grows from 80 to the full width without a jump, still over kMenuAnimationMs.
    _fold->setStartValue(_menu->maximumWidth());
    _fold->setEndValue(open ? DiscoveryPageController::kMenuWidth + kDividerWidth : 0);
    _fold->start();
}

bool DiscoveryPage::pushThemeDetail(const ThemeCover& theme) {
    if (!_deps.themeDetail) {
        return false;
    }
    if (!_themes->push(kThemeDetailRoute, QVariant::fromValue(theme))) {
        return false;
    }
    // Recorded only after a successful push, so a refused one leaves the id of the page that is
    // still open.
    _openThemeId = theme.uniqueId;
    return true;
}

// Only watches: the base call returns false, so the right area still handles its own resize. The
// fold animation also resizes that area, so the controller is called repeatedly while the menu
// moves.
bool DiscoveryPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _right && event->type() == QEvent::Resize && _deps.controller) {
        _deps.controller->onRightWidgetSizeChanged(static_cast<QResizeEvent*>(event)->size());
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlen::discovery::ui
