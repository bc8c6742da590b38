/*
 * Builds the notes page and ties it to its services: a top bar, notices and the note list in a
 * column, with optional panels on either side. The controller, sockets and hooks arrive in
 * `NotesPageDeps`, and most may be absent. The constructor lays out the widgets, shows the present
 * state and then starts the channels, at once or through `startLater`. From then on, bus events
 * and socket answers update the page or go to the sign-out and version hooks. Size changes of the
 * page, its window and its panels are passed to the width rules, which can resize the window or
 * ask a panel for room.
 */
#include "notes/ui/content_page.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/ui/drag_to_move_area.h"
#include "controls/ui/notice_controls.h"
#include "controls/ui/refresh_control.h"
#include "controls/ui/tooltips.h"
#include "controls/ui/window_buttons_reserve.h"
#include "db/db_manager.h"
#include "db/search_index_fill.h"
#include "db/search_index_fill_event.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/cards/card_rules.h"
#include "notes/cards/top_bar_width_rules.h"
#include "notes/content_controller.h"
#include "notes/operations/batch_operations.h"
#include "sync/centrifuge_manager.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_servers.h"

namespace vorlen::notes::ui {

/// The upgrade icon, shown while a newer version than the running one is known.
class VersionBadge final : public QWidget {
public:
    // Starts hidden; `ContentPage::refreshVersionBadge` decides when it shows. `onTap` may be
    // empty, and a press then does nothing.
    VersionBadge(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("versionBadge"));
        setFixedSize(65, 26);
        setCursor(Qt::PointingHandCursor);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& c = Theme::current().colors;
        p.setPen(Qt::NoPen);
        p.setBrush(c.appColorAlpha10);
        p.drawRoundedRect(rect(), 13, 13);
        p.setPen(c.brandGreen);
        p.setFont(Theme::current().font(Theme::current().fonts.caption));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("升级"));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && _onTap) {
            _onTap();
        }
    }

private:
    std::function<void()> _onTap;
};

namespace {

// Folds and unfolds the left panel through the bus. A press only announces the opposite of the
// known state; the button's own state changes when the event reaches its listener, so it also
// follows a panel folded from somewhere else.
class ExpandLeftButton final : public QWidget {
public:
    ExpandLeftButton(EventBus& bus, bool expanded, QWidget* parent) : QWidget(parent), _bus(bus) {
        setObjectName(QStringLiteral("expandLeftButton"));
        setFixedSize(28, 26);
        setCursor(Qt::PointingHandCursor);
        // At the window's left edge: the bubble starts at the button's left rather than 80 before it.
        _tip = new controls::CustomTooltip(this, QString(), true, QMarginsF(80, 0, 0, 0));
        follow(expanded);
        onEvent(
            bus::appLeftMenuExpand, this, [this](bool expanded) { follow(expanded); }, _bus);
    }
    // Sets the state and the tooltip together. The tooltip names what the next press does, so an
    // expanded panel gives "收起".
    void follow(bool expanded) {
        _expanded = expanded;
        _tip->setMessage(expanded ? QStringLiteral("收起") : QStringLiteral("展开"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPixmap icon =
            SvgAssets::pixmap(QStringLiteral("assets/svg/expand.svg"), QSize(18, 18), devicePixelRatioF());
        p.drawPixmap(QRect(QPoint(2, (height() - 18) / 2), QSize(18, 18)), icon);
    }
    void mousePressEvent(QMouseEvent*) override { emitEvent(bus::appLeftMenuExpand, !_expanded, _bus); }

private:
    EventBus& _bus;
    controls::CustomTooltip* _tip = nullptr;
    bool _expanded = true;
};

/// The assistant's switch at the top bar's right end; it only tells the bus, on pointer-down.
class AIExpandRightBtn final : public QWidget {
public:
    // Starts closed, so the first left press reports entering the assistant and sends true on the
    // bus, and the second reports leaving and sends false.
    AIExpandRightBtn(EventBus& bus, DioManager* client, QWidget* parent)
        : QWidget(parent), _bus(bus), _client(client) {
        setObjectName(QStringLiteral("aiExpandRightBtn"));
        setFixedSize(74, 26);
        setCursor(Qt::PointingHandCursor);
        new controls::CustomTooltip(this, QStringLiteral("AI助手"), true);
    }
    [[nodiscard]] bool isExpanded() const { return _expanded; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& c = Theme::current().colors;
        p.setPen(Qt::NoPen);
        p.setBrush(c.appColorAlpha10);
        p.drawRoundedRect(rect(), 13, 13);
        p.setPen(c.brandGreen);
        p.setFont(Theme::current().font(Theme::current().fonts.caption, true));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("AI助手"));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        // Reported before the flip below: `_expanded` still holds the state the user is leaving,
        // which picks between the enter and exit actions.
        SendPointManager::sendPointActionType(
            _expanded ? PointActionType::exitAiAssistant : PointActionType::enterAiAssistant, _client);
        _expanded = !_expanded;
        emitEvent(bus::appRightMenuExpand, _expanded, _bus);
    }

private:
    EventBus& _bus;
    DioManager* _client = nullptr;
    bool _expanded = false;
};

}  // namespace

// `_bus` is taken from the member `_deps`, as the parameter has been moved from by then. This
// needs `_deps` to be declared before `_bus` in the class, since members are initialised in that
// order. Without a bus in the deps, the process's own is used.
ContentPage::ContentPage(NotesPageDeps deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _bus(_deps.bus ? *_deps.bus : eventBus()) {
    const Theme& theme = Theme::current();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.colors.fieldBackground);
    setPalette(pal);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("notesTopBar"));
    top->setMinimumWidth(370);
    top->setFixedHeight(55);
    auto* bar = new QHBoxLayout(top);
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(6);
    // Without a hook to ask, the left panel counts as expanded.
    bar->addWidget(new ExpandLeftButton(_bus, !_deps.leftPanelExpanded || _deps.leftPanelExpanded(), top));
    _title = plainLabel(top);
    _title->setObjectName(QStringLiteral("notesTitle"));
    _title->setFont(theme.font(theme.fonts.large, true));
    // The same 300 is used to shorten the text in `updateTitle`; change both together.
    _title->setMaximumWidth(300);
    bar->addWidget(_title);
    // The control gets two callbacks, one to start a sync and one to ask whether a sync is
    // running, so the state stays with the controller and is not copied here.
    _refresh = new controls::RefreshControl([this] { syncNow(); }, [this] { return isSyncing(); }, top);
    bar->addWidget(_refresh);
    bar->addStretch(1);
    _badge = new VersionBadge(
        [this] {
            if (_deps.askSysVersion) {
                _deps.askSysVersion();
            }
        },
        top);
    bar->addWidget(_badge);
    bar->addSpacing(4);
    bar->addWidget(new AIExpandRightBtn(_bus, _deps.list.client, top));
    controls::WindowButtonsReserve::keepClear(top);

    // The shared offline notice, a row of its own above the list.
    _offline = new controls::NoNetWorkWidget(this);
    _offline->setObjectName(QStringLiteral("offlineBanner"));

    // While the store fills its search index, a line above the list says how far it is.
    _indexFill = plainLabel(this);
    _indexFill->setObjectName(QStringLiteral("searchIndexFillLine"));
    _indexFill->setContentsMargins(16, 4, 16, 4);
    _indexFill->setFont(theme.font(theme.fonts.small));
    _indexFill->hide();

    _list = new NoteListView(_deps.list, this);

    // The row holds the column, and the column takes all the width the side panels leave.
    // `setLeftPanel` inserts at the row's start and `setAssistantPanel` appends at its end.
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(0);
    _column = new QVBoxLayout;
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _row->addLayout(_column, 1);
    // The top bar is a title bar of the frameless window: a drag on it moves the window.
    _column->addWidget(new controls::DragToMoveArea(top, this));
    // The order here matters to later calls: `setSubMenu` inserts at index 1, right after the top
    // bar, and `setComposer` appends below the list. Only the list stretches, so it takes up the
    // height left by the others.
    _column->addWidget(_offline);
    _column->addWidget(_indexFill);
    _column->addWidget(_list, 1);

    // These signals tell of changes only, so the title's first value is fetched by the direct call
    // below.
    if (_deps.controller) {
        connect(_deps.controller, &ContentController::headerTitleChanged, this, &ContentPage::updateTitle);
        connect(_deps.controller, &ContentController::isSyncingChanged, _refresh,
                &controls::RefreshControl::refresh);
    }
    updateTitle();
    updateOffline();
    refreshVersionBadge();
    // The event's flag is ignored: `updateOffline` asks the `online` hook again. The listener's id
    // is kept for the destructor.
    _netListener = onEvent(
        bus::netRecover, this, [this](bool) { updateOffline(); }, _bus);
    // A fill may already be under way when the page is built, so its progress is shown now and not
    // first at its next event.
    if (const db::SearchIndexFill* fill = db::DBManager::instance().searchIndexFill();
        fill && fill->indexing()) {
        showIndexFill(fill->progress().filled, fill->progress().total);
    }
    // The store announces on the process's bus.
    onEvent(db::searchIndexFillEvent, this, [this](const QVariantMap& p) {
        if (p.value(QStringLiteral("done")).toBool()) {
            _indexFill->hide();
        } else {
            showIndexFill(p.value(QStringLiteral("filled")).toLongLong(),
                          p.value(QStringLiteral("total")).toLongLong());
        }
    });
    // The width rules know nothing of widgets: they read sizes and act through these hooks.
    // `window()` is looked up at each call, because the page may be placed in another window after
    // it is built.
    cards::TopBarWidthRules::Deps widths;
    // A clock from the deps takes precedence over the process's clock.
    widths.clock = _deps.list.clock ? _deps.list.clock : &Clock::instance();
    widths.panelWidth = _deps.leftPanelWidth;
    widths.panelDragging = _deps.leftPanelDragging;
    widths.windowWidth = [this] { return window()->width(); };
    // Only the width is changed; the window keeps its current height.
    widths.setWindowWidth = [this](int w) { window()->resize(w, window()->height()); };
    widths.askPanelToGiveRoom = [this] { emitEvent(bus::appDragWindowSize, false, _bus); };
    widths.windowSizeChanged = [this](int w) {
        emitEvent(bus::appChangeWindowSize, static_cast<double>(w), _bus);
    };
    widths.publishWidth = _deps.publishPaneWidth;
    widths.remeasureSubMenu = [this] { emitEvent(bus::updateSubmenuScrollButtons, _bus); };
    // Created late in the constructor. `resizeEvent` and `eventFilter` test the pointer, so size
    // events that arrive before this are passed over.
    _widthRules = new cards::TopBarWidthRules(widths, this);
    onEvent(
        bus::appLeftMenuExpand, this, [this](bool expanded) { _widthRules->onLeftPanelExpand(expanded); },
        _bus);
    // With `startLater`, the stored notes are asked for now and the channels wait for the hook to
    // run the callback. The page may be gone by then, hence the guarded pointer. Without the hook
    // everything starts at once.
    if (_deps.startLater) {
        if (_deps.controller && _deps.startController) {
            _deps.controller->getPagedNoteData();  // the stored first page, before any pull
        }
        QPointer<ContentPage> self(this);
        _deps.startLater([self] {
            if (self) {
                self->startChannels();
            }
        });
    } else {
        startChannels();
    }
}

// Undoes what the page started. The socket subscription is removed only if it was made, and the
// controller is closed only if this page also started it.
ContentPage::~ContentPage() {
    LogUtils::e(QStringLiteral("ContentPage dispose"));
    _bus.off(bus::httpUpdateVersion.key(), _versionListener);
    _bus.off(bus::netRecover.key(), _netListener);
    if (_subscribed && _deps.syncSocket) {
        _deps.syncSocket->removeSubscribe(QStringLiteral("codeFun"));
    }
    if (_deps.controller && _deps.startController) {
        _deps.controller->onClose();
    }
}

// Starts the sync socket, then the notification channel, then the controller. The subscriptions
// follow in a later turn of the event loop. A missing service is skipped and the rest still start.
void ContentPage::startChannels() {
    if (_deps.syncSocket) {
        SocketServers::initScoket(*_deps.syncSocket);
    }
    if (_deps.notify) {
        // The pointer and the device id are passed to the coroutine as parameters, not captured.
        // The lambda is a temporary that is gone after this statement, while the coroutine keeps
        // its own copies of its parameters across `co_await`.
        const QString device = _deps.deviceId ? _deps.deviceId() : SocketServers::getDeviceId();
        // Not awaited: notes still arrive over the sync socket when this fails.
        [](QPointer<CentrifugeManager> notify, QString device) -> QCoro::Task<> {
            const bool ok = co_await notify->startCentrifuge(device);
            if (ok) {
                LogUtils::i(QStringLiteral("[HomeLogic] Centrifuge初始化成功"));
            } else {
                LogUtils::w(QStringLiteral("[HomeLogic] Centrifuge初始化失败"));
            }
        }(_deps.notify, device);
    }
    if (_deps.controller && _deps.startController) {
        // Matched by `onClose` in the destructor under the same condition.
        _deps.controller->onInit();
    }
    // After the first frame: the socket codes and the API's upgrade notices.
    QTimer::singleShot(0, this, [this] {
        if (_deps.syncSocket) {
            // The socket can outlive the page, so the callback holds a guarded pointer and drops
            // answers that come after the page is gone.
            QPointer<ContentPage> self = this;
            _deps.syncSocket->addIssueSubscribe(SocketIssueStatus::codeFun, QString(),
                                                [self](const SendResponseModel& answer) {
                                                    if (self) {
                                                        self->onSocketCode(answer);
                                                    }
                                                });
            // Tells the destructor that there is a subscription to remove. It stays unset if the
            // page is destroyed before this timer fires.
            _subscribed = true;
        }
        _versionListener = onEvent(
            bus::httpUpdateVersion, this, [this](const QVariantMap& map) { onListenUpdateVersion(map); },
            _bus);
    });
}

// Reads an upgrade notice from a socket answer's text. Missing content is read as an empty object,
// and it is then up to the model whether that is valid. Text that is no JSON, JSON that is no
// object (such as `[1]`) and an object the model refuses all give nothing.
std::optional<APPVersionSocketModel> ContentPage::versionNotice(const std::optional<QString>& content) {
    const QByteArray text = content ? content->toUtf8() : QByteArrayLiteral("{}");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const ReadResult<APPVersionSocketModel> model = APPVersionSocketModel::fromJson(doc.object());
    if (!model) {
        return std::nullopt;
    }
    return model.value();
}

// Acts on two codes: 403 carries an upgrade notice for `checkVersion`, and 401 means the token was
// refused. A 403 whose content can't be read is dropped, as are other codes.
void ContentPage::onSocketCode(const SendResponseModel& answer) {
    if (answer.code == 403) {
        if (const auto notice = versionNotice(answer.content); notice && _deps.checkVersion) {
            _deps.checkVersion(*notice);
        }
    } else if (answer.code == 401) {
        // The socket hands a refused token to every subscriber again: sign out once.
        if (_deps.signOut && !_signedOut) {
            // Set before the call, so another 401 that arrives while the sign-out is running is
            // ignored too.
            _signedOut = true;
            _deps.signOut();
        }
    }
}

// The API's counterpart to the 403 branch of `onSocketCode`: the notice comes as a map in place of
// text, and ends at the same `checkVersion` hook.
void ContentPage::onListenUpdateVersion(const QVariantMap& map) {
    // Logs the names of the fields without their values.
    LogUtils::d(QStringLiteral("httpUpdateVersion keys: ") + QStringList(map.keys()).join(QLatin1Char(',')));
    if (map.isEmpty()) {
        return;
    }
    const ReadResult<APPVersionSocketModel> model =
        APPVersionSocketModel::fromJson(QJsonObject::fromVariantMap(map));
    if (model && _deps.checkVersion) {
        _deps.checkVersion(model.value());
    }
}

// Replaces the widget below the list; null just removes it. The page becomes the new widget's
// parent and so its owner. The previous one is deleted once control is back in the event loop, so
// a caller must not pass the widget already shown or keep using the old one.
void ContentPage::setComposer(QWidget* composer) {
    if (_composer) {
        _composer->deleteLater();
    }
    _composer = composer;
    if (composer) {
        composer->setParent(this);
        _column->addWidget(composer);
    }
}

// Replaces the panel at the left edge, with the same ownership as `setComposer`. Index 0 puts it
// before the notes column.
void ContentPage::setLeftPanel(QWidget* panel) {
    if (_leftPanel) {
        _leftPanel->deleteLater();
    }
    _leftPanel = panel;
    if (panel) {
        panel->setParent(this);
        _row->insertWidget(0, panel);
        // A panel can change its width while the page keeps its own, so `resizeEvent` would not
        // notice. The filter lets `eventFilter` measure the notes area again.
        panel->installEventFilter(this);
    }
}

// The counterpart at the right edge: appended after the notes column, and watched for size changes
// like the left panel.
void ContentPage::setAssistantPanel(QWidget* panel) {
    if (_assistantPanel) {
        _assistantPanel->deleteLater();
    }
    _assistantPanel = panel;
    if (panel) {
        panel->setParent(this);
        _row->addWidget(panel);
        panel->installEventFilter(this);
    }
}

void ContentPage::setSubMenu(QWidget* subMenu) {
    if (_subMenu) {
        _subMenu->deleteLater();
    }
    _subMenu = subMenu;
    if (subMenu) {
        subMenu->setParent(this);
        // The index counts on the top bar being the column's first item.
        _column->insertWidget(1, subMenu);  // under the top bar, above the offline banner
    }
}

// Compares the running version with the newest one known at the time of the call. Nothing is
// remembered, so the badge changes only when this is called again.
void ContentPage::refreshVersionBadge() {
    const QString newest = _deps.newestVersion ? _deps.newestVersion() : QString();
    _badge->setVisible(cards::checkForUpdate(_deps.runningVersion, newest));
}

void ContentPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!_widthRules) {
        return;
    }
    measureNotesArea();
    // The page learns its real window only once it has been placed in one, and may be moved to
    // another, so the watched window is checked at each resize. The old window's filter is removed
    // first, so that only the current one reports. A page that is itself the window needs no
    // filter.
    if (QWidget* w = window(); w != this && w != _watchedWindow) {
        if (_watchedWindow) {
            _watchedWindow->removeEventFilter(this);
        }
        _watchedWindow = w;
        w->installEventFilter(this);
    }
}

void ContentPage::measureNotesArea() {
    // What the row leaves the notes area between the two panels. Where the panels leave it less
    // than its bar's least width the row overflows, so the bar's own width would not tell.
    const auto taken = [](const QPointer<QWidget>& panel) {
        // A hidden panel takes no room, whatever width it last had. A deleted one reads as null
        // and counts as 0 too.
        return panel && !panel->isHidden() ? panel->width() : 0;
    };
    // With a page 1000 wide, a left panel of 240 and the assistant hidden, the rules get 760. With
    // a page of 700 and panels of 240 and 320 they get 140, below the bar's least width of 370,
    // which is how they can tell that room is short.
    _widthRules->onConstraintsChanged(width() - taken(_leftPanel) - taken(_assistantPanel));
}

// Watches only: each event goes on to the base class and none is swallowed. A resize of the window
// and one of a panel reach the rules by different calls, the first without a width.
bool ContentPage::eventFilter(QObject* watched, QEvent* event) {
    if (_widthRules && event->type() == QEvent::Resize) {
        if (watched == _watchedWindow) {
            _widthRules->onWindowResize();
        } else if (watched == _leftPanel || watched == _assistantPanel) {
            // A panel that slides, shrinks or folds changes the notes area without a resize of
            // the page.
            measureNotesArea();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool ContentPage::isSyncing() const {
    return _deps.controller && _deps.controller->isSyncing();
}

// The list accepts drops only while the page at index 0 is the one shown.
void ContentPage::setShownMainPage(int index) {
    _list->setDropTarget(index == 0);
}

// Puts the list back to all notes and asks for a sync over the bus. It does nothing without a
// controller or while a sync is running.
void ContentPage::syncNow() {
    if (!_deps.controller) {
        return;
    }
    if (_deps.controller->isSyncing()) {
        return;  // "同步中..." takes no tap
    }
    SendPointManager::sendPointActionType(PointActionType::refreshList, _deps.list.client);
    // Set before the rest, so a second tap during the steps below stops at the check above. This
    // method does not clear the flag itself.
    _deps.controller->setSyncing(true);
    if (_deps.list.batch) {
        _deps.list.batch->cancelBatchSelect();  // the list goes back to all notes
    }
    // Clears the chosen submenu entry and then selects the main one, so that the title set next
    // matches the list.
    _deps.controller->subMenuCallBack(std::nullopt);
    _deps.controller->itemCallBack(ElementEvent::mainBtn);
    _deps.controller->setHeardTitle(QStringLiteral("最近记录"));
    _deps.controller->updateHeaderTitle();
    // Sent last, so listeners find the selection, the title and the syncing flag already updated.
    emitEvent(bus::updateAppData, _bus);
}

// The label shows the title cut to 300 pixels with an ellipsis, measured in the label's own font,
// and the tooltip holds it in full. Without a controller both are empty.
void ContentPage::updateTitle() {
    const QString title = _deps.controller ? _deps.controller->headerTitle() : QString();
    _title->setToolTip(plainToolTip(title));
    _title->setText(QFontMetrics(_title->font()).elidedText(title, Qt::ElideRight, 300));
}

void ContentPage::showIndexFill(qint64 filled, qint64 total) {
    // Multiplied before dividing, as integer division would otherwise give 0 until the end: 50 of
    // 200 is 5000 / 200 = 25. The cap of 99 keeps the line from claiming completion, since only
    // the `done` event hides it: 200 of 200 still reads 99. An unknown total of 0 reads 0.
    const qint64 percent = total > 0 ? std::clamp<qint64>(filled * 100 / total, 0, 99) : 0;
    const QString text = QStringLiteral("正在建立搜索索引... %1%").arg(percent);
    // Many reports fall on the same percent (1000 and 1999 of 200000 both give 0), and the label
    // is then left as it is.
    if (_indexFill->text() != text) {
        _indexFill->setText(text);
    }
    _indexFill->show();
}

void ContentPage::updateOffline() {
    // Without a hook to ask, the page counts as online and the banner stays hidden.
    const bool online = !_deps.online || _deps.online();
    _offline->setVisible(!online);
}

// Lets a caller create the page knowing only `QWidget`. The parent, when given, owns the result;
// otherwise the caller does.
QWidget* createNotesPage(NotesPageDeps deps, QWidget* parent) {
    return new ContentPage(std::move(deps), parent);
}

}  // namespace vorlen::notes::ui
