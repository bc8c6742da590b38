/*
 * Holds the themes in a local table and keeps that table and the server in step. A local change is
 * written and announced through themeChanged before it is sent, so pages can work from the stored
 * copy while offline. A theme that could not be sent stays pending, and syncAllPendingThemes tries
 * it again; initialize pulls the server's list first and then starts that pass. _sending counts
 * the sends under way, which lets the pass leave those themes alone. The manager may be destroyed
 * during a wait, so coroutines check for that before they touch it again.
 */
#include "discovery/theme_manager.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>

#include "db/db_block_manager.h"
#include "db/typed/theme_block_relation_helper.h"
#include "db/typed/theme_helper.h"
#include "foundation/http/time_util.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/sp_storage.h"
#include "sync/centrifuge_manager.h"
#include "transfer/upload_oss_helper.h"

namespace vorlen::discovery {

namespace {

// These two answers make syncTheme switch once between create and edit; after any other refusal
// the theme is kept for a later pass.
constexpr int kThemeExists = 400022;
constexpr int kThemeUnknown = 400021;
constexpr int kMaxPendingPerPass = 10000;

const QString kPrefix = QStringLiteral("[ThemeManager] ");

// State 1 marks a fresh change and 3 one whose send failed or was put off. accepted() sets 2,
// which ends the pending state.
bool isPending(const ThemeCover& theme) {
    return theme.syncState == 1 || theme.syncState == 3;
}

// Decides between two paths: deleteTheme drops such a theme without asking the server, and the
// detail page sends it as a create and not as an edit.
bool notYetOnServer(const ThemeCover& theme) {
    return theme.operationType == ThemeOperationType::create && isPending(theme);
}

// A row that cannot be read is logged and left out, so one bad row does not empty a whole list.
std::optional<ThemeCover> readStored(const QJsonObject& row) {
    ReadResult<ThemeCover> theme = ThemeCover::fromJson(row);
    if (!theme.ok()) {
        LogUtils::e(kPrefix + QStringLiteral("a stored theme does not read: ") + theme.error().message());
        return std::nullopt;
    }
    return theme.value();
}

}  // namespace

// _service is built from _deps and not from the parameter, which has been moved from by then. This
// needs _deps to be declared ahead of _service in the class.
ThemeManager::ThemeManager(ThemeManagerDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)), _service(_deps.api) {}

ThemeManager::~ThemeManager() = default;

qint64 ThemeManager::nowMs() const {
    return _deps.nowMs ? _deps.nowMs() : db::ThemeHelper::correctedNow().toMSecsSinceEpoch();
}

bool ThemeManager::isNotOnServer(const ThemeCover& theme) {
    return notYetOnServer(theme);
}

QString ThemeManager::nowText() const {
    return QDateTime::fromMSecsSinceEpoch(nowMs()).toString(Qt::ISODate);
}

// isSyncRequestOutdated compares this time with the stored row, so a change that should win over
// an older request has to be stamped.
void ThemeManager::stamp(ThemeCover& theme) const {
    theme.updatedAt = nowText();
}

bool ThemeManager::store(const ThemeCover& theme) {
    return _deps.themes->updateByThemeId(theme.uniqueId, theme.toJson());
}

void ThemeManager::fail(const ThemeFail& onFail, int code, const QString& message) const {
    if (onFail) {
        onFail(code, message);
    }
}

// Kept per user and in seconds, as fetchThemeList writes it. It is 0 before the first stored pull.
qint64 ThemeManager::pullTime() const {
    const QString user = _deps.userId ? _deps.userId() : QString();
    return sp_storage::get(*_deps.store, SPStorage::recordThemePullTime, 0, user).toInteger();
}

// An empty value means that the list as a whole may have changed, as after a pull, a removal or a
// new sort order; listeners then read it again.
void ThemeManager::notifyUpdate(const std::optional<ThemeCover>& theme) {
    Q_EMIT themeChanged(theme ? std::optional<ThemeCover>(theme->copyWith()) : std::nullopt);
}

void ThemeManager::updateSortOption(db::ThemeSortType order) {
    _sortOrder = order;
    const QString user = _deps.userId ? _deps.userId() : QString();
    // Stored as the enum's number, so renumbering the enum would change the meaning of orders
    // already saved.
    sp_storage::put(*_deps.store, SPStorage::recordThemeSortWay, static_cast<int>(order), user);
    Q_EMIT sortOrderChanged();
    notifyUpdate(std::nullopt);
}

QCoro::Task<> ThemeManager::initialize() {
    QPointer<ThemeManager> self(this);
    const QString user = _deps.userId ? _deps.userId() : QString();
    const qint64 pulled = pullTime();
    const qint64 index = sp_storage::get(*_deps.store, SPStorage::recordThemeSortWay, 2, user).toInteger(2);
    // A stored 7 falls back to updatedAtDesc, since the cast is only made for 0 to 3. The range
    // has to follow the enum if that grows.
    const auto order =
        index >= 0 && index <= 3 ? static_cast<db::ThemeSortType>(index) : db::ThemeSortType::updatedAtDesc;
    if (order != _sortOrder) {
        _sortOrder = order;
        Q_EMIT sortOrderChanged();
    }
    // The pull comes first so that the pass below works on rows that already hold the server's
    // changes. A failed pull does not stop the pass.
    co_await fetchThemeList(pulled);
    if (!self) {
        co_return;
    }
    // Not awaited, so initialize ends while pending themes may still be on their way.
    syncAllPendingThemes();
}

void ThemeManager::linkNotes(ThemeCover& theme, const QString& step) {
    const QStringList ids = theme.blocks.value_or(QStringList());
    const int made = _deps.links->syncThemeRelations(theme.uniqueId, ids);
    // Zero links are a failure only when there were ids to link, and noteCount then keeps its old
    // value. For an empty list zero is the right result and noteCount becomes 0.
    if (made == 0 && !ids.isEmpty()) {
        LogUtils::e(kPrefix + step + QStringLiteral("同步关联关系失败: ") + theme.uniqueId);
        return;
    }
    // The row now counts the linked notes; the record written after this must say the same.
    theme.noteCount = made;
    LogUtils::i(kPrefix + step + QStringLiteral("同步关联关系成功: ") + theme.themeName.value_or(QString()) +
                QStringLiteral(" (themeId: ") + theme.uniqueId + QStringLiteral(", blocks: ") +
                QString::number(ids.size()) + QStringLiteral(", created: ") + QString::number(made) +
                QStringLiteral(")"));
}

// Gives nothing back only when the local write fails or the manager is destroyed during the send.
// Offline it returns the stored theme, still pending.
QCoro::Task<std::optional<ThemeCover>> ThemeManager::createTheme(ThemeCover theme, ThemeFail onFail) {
    QPointer<ThemeManager> self(this);
    const QString now = nowText();
    // The row is written as a pending create before any request, so if the send never happens, a
    // later pass can still find it.
    ThemeCover working = theme.copyWith({.createdAt = now,
                                         .isLocalData = 1,
                                         .operationType = ThemeOperationType::create,
                                         .syncState = 1,
                                         .updatedAt = now});
    if (_deps.themes->batchUpsertFast({working.toJson()}).isEmpty()) {
        LogUtils::e(kPrefix + QStringLiteral("createTheme: the local store failed: ") + working.uniqueId);
        fail(onFail, -1, QStringLiteral("保存主题到本地数据库失败"));
        co_return std::nullopt;
    }
    if (working.blocks && !working.blocks->isEmpty()) {
        linkNotes(working, QStringLiteral("创建主题时"));
    }
    notifyUpdate(working);
    if (!_deps.online || !_deps.online()) {
        LogUtils::i(kPrefix + QStringLiteral("offline: the new theme waits to be sent: ") + working.uniqueId);
        notifyUpdate(working);
        co_return working;
    }
    // The last argument says that this is not a fallback from an edit, so syncTheme may still
    // switch to an edit if the server knows the theme.
    const Sent sent = co_await syncCreateTheme(working, onFail, false);
    if (!self) {
        co_return std::nullopt;
    }
    notifyUpdate(sent.theme);
    co_return sent.theme;
}

// The sync state stays as the caller set it until the server's answer or the offline branch
// changes it.
QCoro::Task<std::optional<ThemeCover>> ThemeManager::editTheme(ThemeCover theme, ThemeFail onFail) {
    QPointer<ThemeManager> self(this);
    if (theme.uniqueId.isEmpty()) {
        LogUtils::e(kPrefix + QStringLiteral("editTheme: no unique id"));
        fail(onFail, -1, QStringLiteral("主题ID不能为空"));
        co_return std::nullopt;
    }
    // Row and request carry the same time this way, so the request does not count as outdated
    // unless the row is changed again.
    stamp(theme);
    theme.operationType = ThemeOperationType::edit;
    if (!store(theme)) {
        LogUtils::e(kPrefix + QStringLiteral("editTheme: the local store failed: ") + theme.uniqueId);
        fail(onFail, -1, QStringLiteral("更新主题到本地数据库失败"));
        co_return std::nullopt;
    }
    // Runs for an empty list as well, unlike in createTheme, so that taking the last note out of a
    // theme reaches the links and sets noteCount to 0.
    linkNotes(theme, QStringLiteral("编辑主题时"));
    notifyUpdate(theme);
    if (_deps.online && _deps.online()) {
        const Sent sent = co_await syncEditTheme(theme, onFail, false);
        if (!self) {
            co_return std::nullopt;
        }
        co_return sent.theme;
    }
    LogUtils::i(kPrefix + QStringLiteral("offline: the edit waits to be sent: ") + theme.uniqueId);
    // State 3 leaves the edit to the next pass. The second store also writes the noteCount that
    // linkNotes has just corrected.
    theme.syncState = 3;
    stamp(theme);
    store(theme);
    notifyUpdate(theme);
    co_return theme;
}

// True means that sending may go on, also when there is nothing to upload. False means that the
// upload failed, with the theme stored as pending, or that the manager is gone. The theme is
// changed in place, so it has to outlive the wait.
QCoro::Task<bool> ThemeManager::syncCreateCoverOss(ThemeCover* theme) {
    QPointer<ThemeManager> self(this);
    const QString local = theme->localCoverPath.value_or(QString());
    // A path below ossDir already belongs to the upload store and is not uploaded again.
    const bool stored = local.startsWith(UploadOSSHelper::ossDir() + QLatin1Char('/'));
    if (local.isEmpty() || stored || theme->coverUploaded != 0 || !_deps.uploadCover) {
        co_return true;
    }
    const std::optional<QString> key = co_await _deps.uploadCover(local);
    if (!self) {
        co_return false;
    }
    if (!key) {
        theme->syncState = 3;
        stamp(*theme);
        store(*theme);
        notifyUpdate(*theme);
        co_return false;
    }
    theme->cover = *key;
    // Stored before the theme itself is sent: if that request fails, the next attempt finds the
    // cover uploaded and does not repeat it.
    theme->coverUploaded = 1;
    stamp(*theme);
    store(*theme);
    co_return true;
}

// Tells whether the stored row is newer than the request. A request stamped 10:00:05 is dropped if
// the row says 10:00:07, while equal times let it go. When the id, the row or a readable time is
// missing, nothing can be compared and the request counts as current.
bool ThemeManager::isSyncRequestOutdated(const QString& id, const std::optional<QString>& updatedAt) {
    if (id.isEmpty() || !updatedAt || updatedAt->isEmpty()) {
        return false;
    }
    const std::optional<QJsonObject> row = _deps.themes->getByThemeId(id);
    if (!row) {
        return false;
    }
    const std::optional<QDateTime> stored =
        db::ThemeHelper::parseDateTime(row->value(QStringLiteral("updated_at")));
    const std::optional<QDateTime> asked = db::ThemeHelper::parseDateTime(QJsonValue(*updatedAt));
    if (!stored || !asked) {
        return false;
    }
    // The table keeps whole seconds: compare at that precision.
    if (stored->toSecsSinceEpoch() > asked->toSecsSinceEpoch()) {
        LogUtils::i(kPrefix + QStringLiteral("跳过过时同步请求: themeId=") + id +
                    QStringLiteral(", requestUpdatedAt=") + *updatedAt +
                    QStringLiteral(", latestUpdatedAt=") + stored->toString(Qt::ISODate));
        return true;
    }
    return false;
}

// A count and not a flag, because two sends of one theme can overlap. The entry is erased at zero,
// so contains() means that a send is still running.
void ThemeManager::endSending(const QString& id) {
    auto it = _sending.find(id);
    if (it != _sending.end() && --it.value() <= 0) {
        _sending.erase(it);
    }
}

QStringList ThemeManager::tagWithNote(const QStringList& tagNames) {
    if (tagNames.isEmpty()) {
        return {};
    }
    return db::DBBlockManager::getTaggedNoteIds(tagNames);
}

// Changes nothing but the sync state in the row as it stands now. The row is newer than the
// request that was dropped, so writing the request's theme back would lose the later change.
void ThemeManager::keepPending(const QString& id) {
    std::optional<QJsonObject> row = _deps.themes->getByThemeId(id);
    if (row && row->value(QStringLiteral("sync_state")).toInt() != 3) {
        row->insert(QStringLiteral("sync_state"), 3);
        _deps.themes->updateByThemeId(id, *row);
    }
}

// The cover goes first because its upload can take a while. Checking the time afterwards catches
// an edit made during the upload, just before the request goes out.
QCoro::Task<bool> ThemeManager::readyToSend(ThemeCover* theme) {
    QPointer<ThemeManager> self(this);
    const bool coverReady = co_await syncCreateCoverOss(theme);
    if (!self || !coverReady) {
        co_return false;
    }
    if (isSyncRequestOutdated(theme->uniqueId, theme->updatedAt)) {
        keepPending(theme->uniqueId);
        co_return false;
    }
    co_return true;
}

// State 2 with type initial takes the theme out of the pending ones, so a later delete asks the
// server and a later save goes out as an edit.
ThemeCover ThemeManager::accepted(ThemeCover theme) {
    theme.syncState = 2;
    theme.isLocalData = 0;
    theme.operationType = ThemeOperationType::initial;
    stamp(theme);
    store(theme);
    notifyUpdate(theme);
    return theme;
}

// The operation type is left as it was, so the next pass repeats the same kind of request.
ThemeCover ThemeManager::refused(ThemeCover theme, const ThemeFail& onFail, const APIResponse<>& answer) {
    theme.syncState = 3;
    stamp(theme);
    store(theme);
    notifyUpdate(theme);
    fail(onFail, answer.code, answer.msg);
    return theme;
}

// Runs one create or edit request, chosen by the member pointer. An empty result means that there
// is no answer to act on: the cover failed, the row was newer or the manager is gone. Changes the
// cover step makes reach the caller through the pointer.
QCoro::Task<std::optional<APIResponse<>>> ThemeManager::sendOnce(
    ThemeCover* theme, QCoro::Task<APIResponse<>> (ThemeService::*request)(ThemeCover)) {
    QPointer<ThemeManager> self(this);
    const QString id = theme->uniqueId;
    // Counted before the first wait, so the catch-up pass also skips a theme whose cover is still
    // being uploaded. While the manager lives, each way out below must call endSending, or later
    // passes would keep skipping the theme.
    beginSending(id);
    const bool ready = co_await readyToSend(theme);
    if (!self) {
        co_return std::nullopt;
    }
    if (!ready) {
        endSending(id);
        co_return std::nullopt;
    }
    APIResponse<> answer = co_await (_service.*request)(*theme);
    if (!self) {
        co_return std::nullopt;
    }
    endSending(id);
    co_return answer;
}

QCoro::Task<ThemeManager::Sent> ThemeManager::syncCreateTheme(ThemeCover theme, ThemeFail onFail,
                                                              bool isEditThemeCall) {
    return syncTheme(std::move(theme), std::move(onFail), true, isEditThemeCall);
}

QCoro::Task<ThemeManager::Sent> ThemeManager::syncEditTheme(ThemeCover theme, ThemeFail onFail,
                                                            bool isCreateThemeCall) {
    return syncTheme(std::move(theme), std::move(onFail), false, isCreateThemeCall);
}

// Shared path of create and edit. fromOtherCall allows one switch at most: a create answered with
// 400022 becomes an edit, and if that edit is answered with 400021 it ends in refused() instead of
// turning back into a create.
QCoro::Task<ThemeManager::Sent> ThemeManager::syncTheme(ThemeCover theme, ThemeFail onFail, bool create,
                                                        bool fromOtherCall) {
    const std::optional<APIResponse<>> sent =
        co_await sendOnce(&theme, create ? &ThemeService::themeCreate : &ThemeService::themeEdit);
    if (!sent) {
        co_return Sent{theme, false};
    }
    const APIResponse<>& answer = *sent;
    if (ThemeService::succeeded(answer)) {
        if (create) {
            LogUtils::i(kPrefix + QStringLiteral("创建主题成功: ") + theme.themeName.value_or(QString()));
            // A later send skips the cover upload unless coverUploaded is put back to 0.
            theme.coverUploaded = 1;
        }
        co_return Sent{accepted(std::move(theme)), true};
    }
    LogUtils::e(kPrefix + (create ? QStringLiteral("创建主题失败: ") : QStringLiteral("编辑主题失败: ")) +
                QString::number(answer.code) + QStringLiteral(", ") + answer.msg);
    if (create && answer.code == kThemeExists && !fromOtherCall) {
        // Known to the server already: sent again as an edit, which gives no theme back.
        theme.operationType = ThemeOperationType::edit;
        stamp(theme);
        Sent edited = co_await syncEditTheme(theme, onFail, true);
        edited.gave = false;
        co_return edited;
    }
    if (!create && answer.code == kThemeUnknown && !fromOtherCall) {
        // Unknown to the server: stored for a create, which goes on its own.
        theme.operationType = ThemeOperationType::create;
        stamp(theme);
        store(theme);
        // The task is dropped, so the result below goes back with gave false, possibly before the
        // create is answered. The create works on its own copy of the theme.
        syncCreateTheme(theme, onFail, true);
        co_return Sent{theme, false};
    }
    co_return Sent{refused(theme, onFail, answer), true};
}

// Returns false only for an empty id. True does not mean that the server has confirmed the
// deletion.
QCoro::Task<bool> ThemeManager::deleteTheme(ThemeCover theme) {
    QPointer<ThemeManager> self(this);
    if (theme.uniqueId.isEmpty()) {
        LogUtils::e(kPrefix + QStringLiteral("deleteTheme: no unique id"));
        if (_deps.toast) {
            _deps.toast(QStringLiteral("主题ID不能为空"));
        }
        co_return false;
    }
    // The server has no record of this theme, so removing the local row is enough.
    if (notYetOnServer(theme)) {
        theme.status = 0;
        _deps.themes->deletePermanently(theme.uniqueId);
        notifyUpdate(std::nullopt);
        co_return true;
    }
    theme.operationType = ThemeOperationType::deleted;
    theme.status = 0;
    theme.syncState = 1;
    stamp(theme);
    // Marks the row (status 0, delete, pending) and its links in one transaction.
    _deps.themes->deleteTheme(theme.uniqueId);
    // Goes out with status 0: the list reloads, and an open detail page of this theme ignores it.
    notifyUpdate(theme);
    const bool gone = co_await _service.themeDelete(theme.uniqueId);
    if (!self) {
        co_return true;
    }
    // The row is removed for good only once the server agrees. Until then the marked row stays,
    // and a pass can send the deletion again.
    if (gone) {
        if (_deps.themes->deletePermanently(theme.uniqueId)) {
            LogUtils::i(kPrefix + QStringLiteral("主题物理删除成功: ") + theme.themeName.value_or(QString()));
            notifyUpdate(std::nullopt);
        } else {
            LogUtils::e(kPrefix + QStringLiteral("主题物理删除失败: ") + theme.themeName.value_or(QString()));
        }
    }
    co_return true;
}

// Sends the pending themes one after another and returns how many count as done. Offline it does
// nothing and leaves them for a later call.
QCoro::Task<int> ThemeManager::syncAllPendingThemes() {
    QPointer<ThemeManager> self(this);
    if (!_deps.online || !_deps.online()) {
        LogUtils::i(kPrefix + QStringLiteral("offline: the catch-up pass waits"));
        co_return 0;
    }
    // The list is a snapshot. A theme edited while earlier ones are being sent has a newer row by
    // its turn, and the time check in readyToSend then holds back the old copy.
    QList<ThemeCover> pending;
    for (const QJsonObject& row : _deps.themes->listAll(true)) {
        if (std::optional<ThemeCover> theme = readStored(row)) {
            pending.append(*theme);
        }
        // Rows past the bound stay pending and are left to a later pass.
        if (pending.size() >= kMaxPendingPerPass) {
            LogUtils::w(kPrefix + QStringLiteral("catch-up pass bounded at ") +
                        QString::number(kMaxPendingPerPass));
            break;
        }
    }
    if (pending.isEmpty()) {
        LogUtils::i(kPrefix + QStringLiteral("no pending theme"));
        co_return 0;
    }
    const int total = pending.size();
    LogUtils::i(kPrefix + QStringLiteral("开始批量同步 ") + QString::number(total) +
                QStringLiteral(" 个主题"));
    int sent = 0;
    for (const ThemeCover& theme : pending) {
        if (_sending.contains(theme.uniqueId)) {
            // Its own send is under way and leaves it synced or pending again for the next pass.
            LogUtils::i(kPrefix + QStringLiteral("catch-up pass: already being sent: ") + theme.uniqueId);
            continue;
        }
        switch (theme.operationType) {
            case ThemeOperationType::create:
                // Created and deleted before the server heard of it: dropping the row settles
                // both, and it counts as done.
                if (theme.status == 0) {
                    _deps.themes->deletePermanently(theme.uniqueId);
                    ++sent;
                } else {
                    const Sent s = co_await syncCreateTheme(theme, {}, false);
                    sent += s.gave ? 1 : 0;
                }
                break;
            case ThemeOperationType::deleted:
                sent += (co_await deleteTheme(theme)) ? 1 : 0;
                break;
            // Any other type in the list goes out as an edit.
            default: {
                const Sent s = co_await syncEditTheme(theme, {}, false);
                sent += s.gave ? 1 : 0;
                break;
            }
        }
        // One check covers the waits in all branches; the loop must not go on to _sending or _deps
        // once the manager is gone.
        if (!self) {
            co_return sent;
        }
    }
    // One announcement closes the whole pass, so listeners also see rows that were removed without
    // a signal of their own.
    notifyUpdate(std::nullopt);
    LogUtils::i(kPrefix + QStringLiteral("批量同步完成，成功: ") + QString::number(sent) + QLatin1Char('/') +
                QString::number(total));
    co_return sent;
}

QCoro::Task<QList<ThemeCover>> ThemeManager::fetchThemeList(qint64 pulled) {
    QPointer<ThemeManager> self(this);
    const APIResponse<> answer = co_await _service.themeList(pulled);
    if (!self) {
        co_return {};
    }
    // A failed or unreadable answer leaves both the table and the pull time as they were, and no
    // change is announced.
    if (!ThemeService::succeeded(answer)) {
        LogUtils::e(kPrefix + QStringLiteral("获取主题列表失败: ") + QString::number(answer.code) +
                    QStringLiteral(", ") + answer.msg);
        co_return {};
    }
    const std::optional<ThemePull> pull = ThemeService::parseList(answer);
    if (!pull) {
        co_return {};
    }
    // The pull time moves on only if at least one row was applied, otherwise the next pull asks
    // from the same time again. It is cut to whole seconds: 1999 ms becomes 1.
    if (!pull->themes.isEmpty() && saveThemesToDb(pull->themes)) {
        const QString user = _deps.userId ? _deps.userId() : QString();
        sp_storage::put(*_deps.store, SPStorage::recordThemePullTime, nowMs() / 1000, user);
    }
    notifyUpdate(std::nullopt);
    LogUtils::i(kPrefix + QStringLiteral("获取主题列表成功，共 ") + QString::number(pull->themes.size()) +
                QStringLiteral(" 条"));
    co_return pull->themes;
}

bool ThemeManager::saveThemesToDb(const QList<ThemeCover>& themes) {
    QList<QJsonObject> rows;
    rows.reserve(themes.size());
    for (const ThemeCover& theme : themes) {
        // Marked as initial so that a theme from the server is not taken for a local one still to
        // be created.
        rows.append(theme.copyWith({.operationType = ThemeOperationType::initial}).toJson());
    }
    const QList<QJsonObject> applied = _deps.themes->batchUpsertFast(rows, true);
    // Links are renewed only for the rows the table reports as applied. A row with status 0, or
    // with none, is skipped.
    for (const QJsonObject& row : applied) {
        if (row.value(QStringLiteral("status")).toInt() == 0) {
            continue;
        }
        QStringList ids;
        for (const QJsonValue& id : row.value(QStringLiteral("blocks")).toArray()) {
            ids.append(id.toString());
        }
        _deps.links->syncThemeRelations(row.value(QStringLiteral("unique_id")).toString(), ids);
    }
    if (!applied.isEmpty()) {
        LogUtils::i(kPrefix + QStringLiteral("_saveThemesToDb: 实际执行 ") + QString::number(applied.size()) +
                    QStringLiteral(" 条主题，已同步关系表"));
    }
    return !applied.isEmpty();
}

// A search of blanks alone is passed on as no filter and gives the full list.
QList<ThemeCover> ThemeManager::getAllThemeList(db::ThemeSortType order, const QString& search) {
    QList<ThemeCover> out;
    const QString text = search.trimmed();
    for (const QJsonObject& row :
         _deps.themes->listAll(false, text.isEmpty() ? std::nullopt : std::optional<QString>(text), order)) {
        if (std::optional<ThemeCover> theme = readStored(row)) {
            out.append(*theme);
        }
    }
    return out;
}

// Takes only the action and the id from the notice; the theme's contents come from the pull that
// follows. That pull is not awaited, so this ends before the new data arrives.
QCoro::Task<> ThemeManager::receivedThemeInfo(QJsonObject data, QString eventType) {
    LogUtils::i(QStringLiteral("离心机通知theme改动数据（") + eventType + QStringLiteral("）：") +
                data.value(QStringLiteral("theme_unique_id")).toString());
    const QString action = data.value(QStringLiteral("action")).toString();
    const QString id = data.value(QStringLiteral("theme_unique_id")).toString();
    // Removed here directly, so the theme leaves the list even if the pull fails.
    if (action == QLatin1String("delete") && !id.isEmpty()) {
        _deps.themes->deletePermanently(id);
        notifyUpdate(std::nullopt);
    }
    fetchThemeList(pullTime());
    co_return;
}

void ThemeManager::listenToNotices(CentrifugeManager& notices) {
    // The handler stays registered after this call, so it holds a guarded pointer and does nothing
    // once the manager is destroyed.
    QPointer<ThemeManager> self(this);
    notices.registerEventHandler(CentrifugeSubscribeType::syncUpdateTheme,
                                 [self](const QJsonObject& data, const QString& eventType) {
                                     if (self) {
                                         self->receivedThemeInfo(data, eventType);
                                     }
                                 });
}

// Themes are stamped through this clock when no nowMs dependency is given, so it should be set
// before the first change is stamped.
void ThemeManager::installServerClock() {
    db::ThemeHelper::setCorrectedClock([] { return TimeUtil::instance().nowTimestamp(); });
}

// Maps a note's id to its latest theme. There is no wait inside, so the map is ready when the call
// returns; notes whose theme cannot be read are missing from it.
QCoro::Task<QHash<QString, ThemeCover>> ThemeManager::getNoteWithThemeMap() {
    QHash<QString, ThemeCover> map;
    for (const auto& [noteId, row] : _deps.links->getLatestThemeByBlockIds()) {
        if (std::optional<ThemeCover> theme = readStored(row)) {
            map.insert(noteId, *theme);
        }
    }
    co_return map;
}

// Ids count upwards and are not handed out twice, so an old id cannot end someone else's
// subscription.
int ThemeManager::subscribe(std::function<void(const std::optional<ThemeCover>&)> onChange) {
    const int id = _nextSubscription++;
    _subscriptions[id] = connect(this, &ThemeManager::themeChanged, this, std::move(onChange));
    return id;
}

// An unknown or already ended id is ignored, so calling this twice does no harm.
void ThemeManager::unsubscribe(int id) {
    const auto it = _subscriptions.find(id);
    if (it != _subscriptions.end()) {
        disconnect(it->second);
        _subscriptions.erase(it);
    }
}

}  // namespace vorlen::discovery
