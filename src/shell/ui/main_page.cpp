/*
 * Lays out the navigation rail beside a stack of lazily built pages, floats the window buttons
 * over them and tracks input for use-time reporting. A rail tap goes through onAction() to the
 * controller, whose currentIndexChanged signal comes back to show(), which switches the stack and
 * the rail highlight. Stack position, _built index, page title and controller index are one
 * numbering and must stay in step. Separately, an application-wide event filter feeds activity(),
 * which restarts a single idle timer. The controller may be absent or go away first; an injected
 * clock must outlive the page.
 */
#include "shell/ui/main_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>

#include "controls/ui/drag_to_move_area.h"
#include "controls/ui/window_buttons_reserve.h"
#include "editor/ui/editor_popups.h"
#include "foundation/clock.h"
#include "foundation/event_names.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "shell/ui/window_buttons.h"

namespace vorlen {

namespace {

// The order matters: the rail turns a position into an ActionType, and onAction() turns that into
// a page index. The third entry uses PNG pictures, which the rail draws without a tint.
QList<MenuMeta> railEntries() {
    return {{QStringLiteral("Vorlen"), QStringLiteral("/home"), QStringLiteral("assets/svg/ic_note.svg"),
             QStringLiteral("assets/svg/ic_noteAction.svg")},
            {QStringLiteral("发现"), QStringLiteral("/discovery"), QStringLiteral("assets/svg/discovery.svg"),
             QStringLiteral("assets/svg/discovery_action.svg")},
            {QStringLiteral("AI写作"), QStringLiteral("/aiWriting"),
             QStringLiteral("assets/image/government-writing-icon.png"),
             QStringLiteral("assets/image/government-writing-icon-active.png")}};
}

QWidget* placeholder(int index, QWidget* parent) {
    auto* label = plainLabel(MainPage::pageTitle(index), parent);
    label->setObjectName(QStringLiteral("mainPagePlaceholder%1").arg(index));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(Theme::current().font(Theme::current().fonts.large));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::current().colors.tertiaryText)));
    return label;
}

}  // namespace

QString MainPage::pageTitle(int index) {
    static const QStringList titles{QStringLiteral("Vorlen"),      QStringLiteral("发现"),
                                    QStringLiteral("AI写作"),      QStringLiteral("关于Vorlen"),
                                    QStringLiteral("归档/回收站"), QStringLiteral("设置")};
    // An index outside the list gives a null string: 4 gives the archive title, 6 and -1 give
    // nothing.
    return index >= 0 && index < titles.size() ? titles[index] : QString();
}

MainPage::MainPage(MainPageDeps deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _controller(_deps.controller) {
    setObjectName(QStringLiteral("mainPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::current().colors.fieldBackground);
    setPalette(pal);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _rail = new NavigationRail(
        _deps.rail, [this](ActionType a) { onAction(a); }, railEntries());
    row->addWidget(new controls::DragToMoveArea(_rail, this));
    _stack = new QStackedWidget(this);
    _stack->setObjectName(QStringLiteral("mainPageStack"));
    // One empty slot per page fixes the stack positions up front. Adding pages only when first
    // shown would number them by visit order, so page 4 opened second would land at position 1.
    for (int i = 0; i < kMainPageCount; ++i) {
        auto* slot = new QWidget(_stack);
        auto* slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        _stack->addWidget(slot);
    }
    row->addWidget(_stack, 1);
    _buttons = new WindowButtons(_deps.quit, this);
    _buttons->raise();

    if (_controller) {
        _controller->attachView();
        connect(_controller, &MainPageController::currentIndexChanged, this, &MainPage::show);
        show(_controller->currentIndex());
    } else {
        show(0);
    }
    // Installed on the application rather than on this widget, since input goes to the child
    // widget under the pointer or with focus.
    qApp->installEventFilter(this);
    restartIdle();
}

MainPage::~MainPage() {
    // The filter and the timer callback both use this object, so both must be gone before it is.
    qApp->removeEventFilter(this);
    if (_idleTimer) {
        (_deps.clock ? *_deps.clock : Clock::instance()).cancel(_idleTimer);
    }
    if (_controller) {
        _controller->detachView();
    }
}

QWidget* MainPage::currentPage() const {
    return _built[static_cast<size_t>(_stack->currentIndex())];
}

void MainPage::show(int index) {
    if (index < 0 || index >= kMainPageCount) {
        return;
    }
    auto& built = _built[static_cast<size_t>(index)];
    if (!built) {
        QWidget* slot = _stack->widget(index);
        const MainPageFactory& factory = _deps.pages[static_cast<size_t>(index)];
        built = factory ? factory(slot) : nullptr;
        // A factory that returns null ends up like an empty one. The result is stored through the
        // reference, so later visits reuse it.
        if (!built) {
            built = placeholder(index, slot);
        }
        slot->layout()->addWidget(built);
    }
    _stack->setCurrentIndex(index);
    // Only the three menu pages have an entry; on the others none is highlighted.
    _rail->setSelectedIndex(index < _rail->entries().size() ? std::optional<int>(index) : std::nullopt);
}

void MainPage::onAction(ActionType action) {
    if (action == ActionType::discovery) {
        SendPointManager::sendPointActionType(PointActionType::clickDiscoverTab);
    }
    if (action == ActionType::collection || !_controller) {
        return;
    }
    _controller->jumpToPage(static_cast<int>(action));
}

void MainPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The pages keep this box clear (controls::WindowButtonsReserve::keepClear on their headers).
    _buttons->setGeometry(controls::WindowButtonsReserve::buttons(width()));
    _buttons->raise();
}

void MainPage::restartIdle() {
    Clock& clock = _deps.clock ? *_deps.clock : Clock::instance();
    if (_idleTimer) {
        clock.cancel(_idleTimer);
    }
    _idleTimer = clock.schedule(kIdleMs, this, [this] {
        // Zero marks that no timer is pending, so the next restart has nothing to cancel. The
        // timer is not set again here: one idle stretch gives one report, and the next input
        // starts a new 10 s.
        _idleTimer = 0;
        UseTime::reportUseTime();
    });
}

void MainPage::activity() {
    UseTime::setGetFocusTime();
    restartIdle();
}

bool MainPage::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Pop-ups and dialogs that are windows of their own are ignored, as are objects that are not
    // widgets.
    const bool mine = widget && widget->window() == window();
    if (!mine) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            // A press travels up to the parents as copies with its time stamp and screen position:
            // only its first delivery counts.
            auto* press = static_cast<QMouseEvent*>(event);
            const QPointF at = press->globalPosition();
            if (press->timestamp() != _lastPressStamp || at != _lastPressAt) {
                _lastPressAt = at;
                _lastPressStamp = press->timestamp();
                editor::EmojiHelper::instance().hideEmojiToast();
                emitEvent(bus::appCloseSearchLimitDialog);
                activity();
            }
            break;
        }
        case QEvent::KeyPress:
        case QEvent::Wheel:
            activity();
            break;
        case QEvent::MouseMove: {
            Clock& clock = _deps.clock ? *_deps.clock : Clock::instance();
            // Movements count at most once per 100 ms.
            if (clock.monotonicMs() - _lastMoveMs >= 100) {
                // The stamp moves on only when a movement counts: with moves at 0, 60 and 120 ms,
                // 60 is dropped and 120 passes.
                _lastMoveMs = clock.monotonicMs();
                activity();
            }
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlen
