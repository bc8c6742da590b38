/*
 * Shows the box's pages in a stack under one header, and is the navigator that the controller
 * drives. Each page change edits the stack and `_routes` together, then reports the route now on
 * top to the controller, whose flags decide what the header shows. The box controller is looked up
 * through the deps each time, as it may be absent.
 */
#include "safety_box/ui/safety_box_navigator_widget.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/ui/dialog_parts.h"
#include "controls/ui/drag_to_move_area.h"
#include "controls/ui/refresh_control.h"
#include "controls/ui/window_buttons_reserve.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "safety_box/safety_box_controller.h"

namespace vorlen::safety_box::ui {

SafetyBoxNavigatorWidget::SafetyBoxNavigatorWidget(SafetyBoxNavigatorDeps deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _controller(_deps.controller) {
    // With no controller in the deps the widget makes its own, as a child that dies with it.
    if (!_controller) {
        _controller = new SafetyBoxNavigatorController(this);
    }
    setObjectName(QStringLiteral("safetyBoxNavigator"));
    const Theme& theme = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(50);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 16, 0);
    row->setSpacing(8);
    _toggle = controls::dialog_parts::iconButton(QStringLiteral("assets/svg/expand.svg"), 18, header);
    _toggle->setObjectName(QStringLiteral("safetyBoxMenuToggle"));
    connect(_toggle, &QPushButton::clicked, this, [this] {
        if (_deps.changeLeft) {
            _deps.changeLeft();
        }
        // No signal connected here tells of the left panel's change, so the tooltip is brought up
        // to date by hand.
        refreshHeader();
    });
    _back = controls::dialog_parts::iconButton(QStringLiteral("assets/svg/ic_arrowLeft.svg"), 18, header);
    _back->setObjectName(QStringLiteral("safetyBoxBack"));
    connect(_back, &QPushButton::clicked, this, [this] {
        if (_controller) {
            _controller->back();
        }
    });
    _title = plainLabel(header);
    _title->setObjectName(QStringLiteral("safetyBoxTitle"));
    _title->setFont(theme.font(theme.fonts.large, true));
    _sync = new controls::RefreshControl(
        [this] {
            if (SafetyBoxController* box = _deps.boxController ? _deps.boxController() : nullptr) {
                box->pullNoteList();
            }
        },
        [this] {
            SafetyBoxController* box = _deps.boxController ? _deps.boxController() : nullptr;
            return box && box->isPulling();
        },
        header);
    _sync->setObjectName(QStringLiteral("safetyBoxSync"));
    _lock = new QPushButton(QStringLiteral("上锁"), header);
    _lock->setObjectName(QStringLiteral("safetyBoxLock"));
    _lock->setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/images/safety_box/safety_box.png"),
                                           QSize(16, 16), devicePixelRatioF())));
    _lock->setCursor(Qt::PointingHandCursor);
    _lock->setFlat(true);
    connect(_lock, &QPushButton::clicked, this, [this] {
        if (_controller) {
            // The button sits in the header, outside the page that replaceTop() deletes, so it
            // outlives its own click.
            _controller->showPasswordPage();
        }
    });
    row->addWidget(_toggle);
    row->addWidget(_back);
    row->addWidget(_title, 0);
    row->addWidget(_sync);
    row->addStretch(1);
    row->addWidget(_lock);
    controls::WindowButtonsReserve::keepClear(header);
    // The header is a title bar of the frameless window: a drag on it moves the window.
    column->addWidget(new controls::DragToMoveArea(header, this));
    _stack = new QStackedWidget(this);
    column->addWidget(_stack, 1);
    _controller->setNavigator(this);
    connect(_controller, &SafetyBoxNavigatorController::titleChanged, this,
            &SafetyBoxNavigatorWidget::refreshHeader);
    connect(_controller, &SafetyBoxNavigatorController::isUnlockedChanged, this,
            &SafetyBoxNavigatorWidget::refreshHeader);
    connect(_controller, &SafetyBoxNavigatorController::showBackChanged, this,
            &SafetyBoxNavigatorWidget::refreshHeader);
    // Comes last because shown() uses the stack and the header widgets made above. The first
    // routeBuilt is emitted inside the constructor, before a caller can connect to it.
    replaceAll(kPwdRoute);
}

SafetyBoxNavigatorWidget::~SafetyBoxNavigatorWidget() {
    if (_controller) {
        // A controller passed in through the deps may outlive this widget; it must not keep a
        // pointer to a destroyed navigator.
        _controller->setNavigator(nullptr);
    }
}

QWidget* SafetyBoxNavigatorWidget::build(const QString& route,
                                         const std::optional<SafetyBoxPwdPageArgs>& args) {
    // An unknown route, say "abc", becomes the password page, and its arguments are dropped with
    // it.
    const bool known = route == kBoxRoute || route == kPwdRoute || route == kForgotPwdRoute;
    const QString name = known ? route : kPwdRoute;
    QWidget* page = _deps.buildPage ? _deps.buildPage(name, known ? args : std::nullopt, *this) : nullptr;
    if (!page) {
        // An empty page stands in, so the stack and `_routes` keep the same length. It has no
        // parent until addWidget() takes it over.
        page = new QWidget;
    }
    // Records the route really built; callers copy it into `_routes`, so "abc" is listed there as
    // kPwdRoute.
    page->setProperty("route", name);
    return page;
}

void SafetyBoxNavigatorWidget::shown(const QString& route) {
    // addWidget() does not switch away from a page already shown, so the new last page is selected
    // explicitly.
    _stack->setCurrentIndex(_stack->count() - 1);
    if (_controller) {
        _controller->onRouteBuilt(route);
    }
    bindSync();
    // Needed even after the controller's signals: replacing a password page by another changes no
    // flag and emits nothing.
    refreshHeader();
    Q_EMIT routeBuilt(route);
}

void SafetyBoxNavigatorWidget::replaceTop(const QString& route,
                                          const std::optional<SafetyBoxPwdPageArgs>& args) {
    // Only the top page goes: [password, forgotten password] with the box route becomes [password,
    // box]. The delete is immediate, so code running inside the old page must not touch that page
    // after this call.
    if (QWidget* top = _stack->currentWidget()) {
        _stack->removeWidget(top);
        _routes.removeLast();
        // The old page (and with the list page, its decrypted notes) goes at once.
        delete top;
    }
    QWidget* page = build(route, args);
    _routes.append(page->property("route").toString());
    _stack->addWidget(page);
    shown(_routes.last());
}

void SafetyBoxNavigatorWidget::replaceAll(const QString& route,
                                          const std::optional<SafetyBoxPwdPageArgs>& args) {
    while (_stack->count() > 0) {
        // removeWidget() only takes the page out of the stack and does not delete it, hence the
        // delete that follows.
        QWidget* page = _stack->widget(_stack->count() - 1);
        _stack->removeWidget(page);
        delete page;
    }
    _routes.clear();
    QWidget* page = build(route, args);
    _routes.append(page->property("route").toString());
    _stack->addWidget(page);
    shown(_routes.last());
}

void SafetyBoxNavigatorWidget::push(const QString& route) {
    // The page below stays alive under the new one, and pop() uncovers it as it was.
    QWidget* page = build(route, std::nullopt);
    _routes.append(page->property("route").toString());
    _stack->addWidget(page);
    shown(_routes.last());
}

void SafetyBoxNavigatorWidget::pop() {
    // The last page is never popped, so `_routes.last()` below has an entry to return.
    if (_stack->count() <= 1) {
        return;
    }
    QWidget* top = _stack->widget(_stack->count() - 1);
    _stack->removeWidget(top);
    _routes.removeLast();
    delete top;
    _stack->setCurrentIndex(_stack->count() - 1);
    if (_controller) {
        // The uncovered page was built earlier, so only the controller is told; routeBuilt is not
        // emitted.
        _controller->onRouteBuilt(_routes.last());
    }
    bindSync();
    refreshHeader();
}

void SafetyBoxNavigatorWidget::bindSync() {
    SafetyBoxController* box = _deps.boxController ? _deps.boxController() : nullptr;
    // Lets refreshHeader() call this on each redraw without piling up duplicate connections to the
    // same box.
    if (box == _boundBox) {
        return;
    }
    if (_boundBox) {
        // Cuts only the old box's connections to this widget; its other listeners stay.
        disconnect(_boundBox, nullptr, this, nullptr);
    }
    _boundBox = box;
    if (box) {
        connect(box, &SafetyBoxController::isPullingChanged, this, &SafetyBoxNavigatorWidget::refreshHeader);
    }
}

void SafetyBoxNavigatorWidget::refreshHeader() {
    _title->setText(_controller ? _controller->title() : QString());
    _back->setVisible(_controller && _controller->showBack());
    const bool unlocked = _controller && _controller->isUnlocked();
    // Binds again before the sync button is set, so that its visibility rests on the current box
    // and not on one that has gone.
    bindSync();
    _sync->setVisible(unlocked && _boundBox);
    _sync->refresh();
    _lock->setVisible(unlocked);
    // Without the callback the left panel counts as open.
    const bool open = _deps.leftOpen ? _deps.leftOpen() : true;
    if (open) {
        _toggle->setToolTip(QStringLiteral("收起"));
    } else {
        _toggle->setToolTip(QStringLiteral("展开"));
    }
}

}  // namespace vorlen::safety_box::ui
