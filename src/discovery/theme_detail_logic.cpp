/*
 * Keeps a theme's detail page in step with the note table and sends the changes made on that page.
 * The manager's signal, the two bus events and the host hooks lead to refreshThemeDetail, which
 * reads the notes named in _theme.blocks and replaces the page's list. Saving or importing a note
 * changes _theme first, reloads the page from it and then sends it through the manager, whose
 * change signal brings the stored copy back into _theme. onInit attaches the listeners and
 * onClose, which the destructor also runs, takes them off.
 */
#include "discovery/theme_detail_logic.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>

#include <chrono>

#include <qcoro/qcorotimer.h>

#include "db/note_list_action_helper.h"
#include "discovery/theme_manager.h"
#include "foundation/event_names.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"

namespace vorlen::discovery {

namespace {

// Lets signal and event handlers start a reload without awaiting it: they drop the task and the
// coroutine runs on by itself. Nothing here touches the page after the co_await, because the page
// may be gone by then.
QCoro::Task<> runRefresh(QPointer<ThemeDetailLogic> logic, int delayMs, bool headAnimation) {
    if (logic) {
        co_await logic->refreshThemeDetail(delayMs, headAnimation);
    }
}

}  // namespace

ThemeDetailLogic::ThemeDetailLogic(ThemeCover theme, ThemeDetailLogicDeps deps, QObject* parent)
    : DetailListHost(deps.list, parent), _theme(std::move(theme)), _deps(std::move(deps)) {
    // The order is applied inside the query, through ordersByEditTime(), so a new order needs the
    // notes read again.
    connect(this, &DetailListHost::listOrderChanged, this, [this] { (void)runRefresh(this, 0, false); });
}

ThemeDetailLogic::~ThemeDetailLogic() {
    onClose();
}

void ThemeDetailLogic::onInit() {
    (void)runRefresh(this, 0, true);
    // Without a manager the page still loads and hears the bus, but it follows no theme changes
    // and sendTheme gives nothing back.
    if (_deps.manager) {
        _themeConnection = connect(_deps.manager, &ThemeManager::themeChanged, this,
                                   [this](const std::optional<ThemeCover>& theme) { onThemeChanged(theme); });
    }
    // onClose has to pick the bus by the same rule, since a listener id belongs to the bus that
    // issued it.
    EventBus& events = _deps.bus ? *_deps.bus : eventBus();
    _appDataListener = events.on(bus::updateAppData.key(), this,
                                 [this](const QVariant&) { (void)runRefresh(this, 0, false); });
    _relateListener = events.on(bus::relatePageUpdate.key(), this,
                                [this](const QVariant&) { (void)runRefresh(this, 0, false); });
}

void ThemeDetailLogic::onClose() {
    // An explicit close is followed by the destructor's call, so the second run must do nothing. A
    // listener id of 0 means that onInit never registered one.
    if (_closed) {
        return;
    }
    _closed = true;
    disconnect(_themeConnection);
    EventBus& events = _deps.bus ? *_deps.bus : eventBus();
    if (_appDataListener) {
        events.off(bus::updateAppData.key(), _appDataListener);
    }
    if (_relateListener) {
        events.off(bus::relatePageUpdate.key(), _relateListener);
    }
}

// Taking the time from the manager keeps updatedAt comparable with the stamps the manager writes
// itself.
QString ThemeDetailLogic::nowText() const {
    return _deps.manager ? _deps.manager->nowText() : QDateTime::currentDateTime().toString(Qt::ISODate);
}

// Without headAnimation the delay is ignored and the coroutine never suspends, so the list is
// already replaced when control returns to the caller.
QCoro::Task<> ThemeDetailLogic::refreshThemeDetail(int delayMs, bool headAnimation) {
    QPointer<ThemeDetailLogic> self(this);
    QElapsedTimer started;
    started.start();
    if (headAnimation) {
        setRefreshing(true);
    }
    db::NoteListActionHelper::ByIdsOptions options;
    options.withAppend = true;
    options.isRecycle = false;
    options.isUpdateSort = ordersByEditTime();
    const QList<db::NoteListItem> items =
        db::NoteListActionHelper::instance().queryNoteListByIds(themeNoteIds(), options);
    QList<ContentBean> notes;
    notes.reserve(items.size());
    for (const db::NoteListItem& item : items) {
        if (std::optional<ContentBean> note = db::NoteListActionHelper::toNote(item)) {
            notes.append(std::move(*note));
        }
    }
    setNotes(std::move(notes));
    // The notes are on the page by now and only the busy flag waits. The query's own time counts:
    // with a delay of 400 and 150 ms spent, 250 ms remain; after 450 ms there is no wait.
    if (headAnimation && started.elapsed() < delayMs) {
        auto waiting = QCoro::sleepFor(std::chrono::milliseconds(delayMs - started.elapsed()));
        co_await waiting;
        if (!self) {
            co_return;
        }
    }
    setRefreshing(false);
}

QCoro::Task<std::optional<ThemeCover>> ThemeDetailLogic::sendTheme(bool notOnServer,
                                                                   std::function<void(int, QString)> onFail) {
    // onFail is not called here, so without a manager the change stays on the page and no message
    // appears.
    if (!_deps.manager) {
        co_return std::nullopt;
    }
    ThemeFail fail = [onFail](int code, const QString& message) {
        if (onFail) {
            onFail(code, message);
        }
    };
    auto sending =
        notOnServer ? _deps.manager->createTheme(_theme, fail) : _deps.manager->editTheme(_theme, fail);
    std::optional<ThemeCover> sent = co_await sending;
    co_return sent;
}

QCoro::Task<> ThemeDetailLogic::saveNoteWithTheme(ContentBean note) {
    QPointer<ThemeDetailLogic> self(this);
    QStringList blocks = _theme.blocks.value_or(QStringList{});
    const QString uid = note.unique_id.value_or(QString());
    if (blocks.contains(uid)) {
        // The composer calls again once the note's upload state changed: only reload.
        co_await refreshThemeDetail(0, false);
        co_return;
    }
    // Must be read before syncState becomes 1 below: a theme of type create in a settled state
    // would otherwise look like one still waiting to be created.
    const bool notOnServer = ThemeManager::isNotOnServer(_theme);
    blocks.append(uid);
    // The reload takes its ids from _theme.blocks through themeNoteIds(), so the new note has to
    // be in there first.
    _theme.blocks = blocks;
    _theme.noteCount = blocks.size();
    _theme.syncState = 1;
    _theme.updatedAt = nowText();
    co_await refreshThemeDetail(0, false);
    if (!self) {
        co_return;
    }
    SendPointManager::sendPointActionType(PointActionType::discoveryThemeRecordNewNoteSaveOk);
    // Copied out of _deps so that the failure handler can still run if the page is destroyed
    // during the send.
    std::function<void(const QString&)> toast = _deps.toast;
    auto sending = sendTheme(notOnServer, [toast](int code, const QString& message) {
        // Other failures stay silent here, including the manager's local ones with code -1.
        if (code == kShownRefusal && toast) {
            toast(message);
        }
    });
    (void)co_await sending;
}

QCoro::Task<> ThemeDetailLogic::themeImportNote(QStringList ids) {
    QPointer<ThemeDetailLogic> self(this);
    const bool notOnServer = ThemeManager::isNotOnServer(_theme);
    QStringList blocks = _theme.blocks.value_or(QStringList{});
    // Blocks [a, b] with imported ids [b, c] become [a, b, c], and noteCount becomes 3.
    blocks.append(ids);
    blocks.removeDuplicates();  // keeps the first of each
    _theme.blocks = blocks;
    _theme.noteCount = blocks.size();
    _theme.syncState = 1;
    _theme.updatedAt = nowText();
    // The default arguments hold the busy flag for at least 400 ms, so sending starts after that
    // and the page may have been closed meanwhile.
    co_await refreshThemeDetail();
    if (!self) {
        co_return;
    }
    std::function<void(const QString&)> toast = _deps.toast;
    auto sending = sendTheme(notOnServer, [toast](int, const QString& message) {
        if (toast) {
            toast(message.isEmpty() ? kImportFailed : message);
        }
    });
    const std::optional<ThemeCover> sent = co_await sending;
    // An import made offline counts as well, since the manager stores the theme and gives it back
    // for a later send.
    if (sent) {
        SendPointManager::sendPointActionType(PointActionType::discoveryThemeRecordNewNoteSaveOk);
        if (toast) {
            toast(kImported);
        }
    }
}

// Signals only when the threshold is crossed: offset 10 is still at the top, 11 is not, and moving
// on from 11 to 200 emits nothing.
void ThemeDetailLogic::setScrollOffset(int offset) {
    const bool atTop = offset <= kAtTopOffset;
    if (atTop == _atTop) {
        return;
    }
    _atTop = atTop;
    Q_EMIT isAtTopChanged();
}

// A change of another theme, or one without a theme, still reloads the notes but leaves _theme
// alone. A status of 0 marks this theme as deleted, and the page then keeps its last copy.
void ThemeDetailLogic::onThemeChanged(const std::optional<ThemeCover>& theme) {
    if (theme && theme->uniqueId == _theme.uniqueId) {
        if (theme->status == 0) {
            return;
        }
        _theme = *theme;
        Q_EMIT themeChanged();
    }
    (void)runRefresh(this, 0, false);
}

void ThemeDetailLogic::hostRefreshPage() {
    (void)runRefresh(this, 0, false);
}

void ThemeDetailLogic::hostInitLocationData() {
    (void)runRefresh(this, 0, true);
}

}  // namespace vorlen::discovery
