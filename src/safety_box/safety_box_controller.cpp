/*
 * Runs the safety box's note list, from fetching the vault key to keeping the shown rows current.
 * onInit gets the key, pulls changed notes into the local database, and then reads, decrypts and
 * shows the first page. Later pulls, menu choices and paging go through the same getPagedNoteData,
 * while single-note changes are decrypted and placed in _contentList one by one. Rows are found by
 * unique_id, and their index is looked up again after a suspension because the list may have
 * changed. Coroutines check that the controller still exists before they use its state again, and
 * the pull and page reads also stop once it is closed.
 */
#include "safety_box/safety_box_controller.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <qcoro/qcorotimer.h>

#include <chrono>

#include "db/db_action_helper.h"
#include "db/note_list_action_helper.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "db/offline/offline_data.h"
#include "db/proto/proto_codec.h"
#include "foundation/clock.h"
#include "foundation/crypto_util.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/toast_notifier.h"
#include "notes/content_controller.h"
#include "notes/content_data_utils.h"
#include "notes/content_utils.h"
#include "notes/element_event.h"
#include "notes/operations/content_list_controller.h"
#include "safety_box/box_note_decryption.h"
#include "safety_box/safety_box_apis.h"
#include "safety_box/safety_box_performance_tracker.h"

namespace vorlen::safety_box {

using notes::ElementEvent;

// The user id goes before this suffix but after the align time prefix: for user "42" the keys are
// "42safetyBoxSecretStorageKey" and "safetyBoxPullAlignTimeStorageKey42". Changing either text
// cuts off the values already stored.
const QString SafetyBoxController::kSecretKeySuffix = QStringLiteral("safetyBoxSecretStorageKey");
const QString SafetyBoxController::kAlignTimeKeyPrefix = QStringLiteral("safetyBoxPullAlignTimeStorageKey");
// These types are also the keys of _subMenuCounts, so a type added here is counted and included in
// the sum of menuCountGetter.
const QList<ElementEvent> SafetyBoxController::kSubMenuTypes = {
    ElementEvent::textBtn,  ElementEvent::imageAndViodeBtn, ElementEvent::fileBtn,
    ElementEvent::voiceBtn, ElementEvent::locationBtn,      ElementEvent::longNote};

namespace {

// The user the held key was fetched for: another user's box is never opened (or sealed) with it.
QString g_keyUser;

void toast(const QString& text) {
    if (ToastNotifier* toasts = ToastNotifier::instance()) {
        toasts->showToast(text, 2000, ToastPosition::Center);
    }
}

// Upload notices and the row deletion in onMoveOut identify a note this way: by its id, or by
// unique_id while the id is missing or empty.
QString idOf(const ContentBean& note) {
    return note.id && !note.id->isEmpty() ? *note.id : note.unique_id.value_or(QString());
}

QString boolText(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

SafetyBoxController::SafetyBoxController(SafetyBoxControllerDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {
    // Every menu type starts with a zero entry, so the counts are complete before the first
    // database query.
    for (ElementEvent type : kSubMenuTypes) {
        _subMenuCounts[type] = 0;
    }
    // This flag is static and outlives the controller; onClose has to clear it again.
    db::OfflineData::setSafetyBoxOpen(true);
    _uploadListener =
        onEvent(bus::offdataUpdataSuccess, this, [this](const QString& id) { offDataUpdateSuccess(id); });
}

SafetyBoxController::~SafetyBoxController() {
    onClose();
}

// Runs at most once, whether called by the page or by the destructor. _closed also tells suspended
// pulls and page reads to stop at their next check.
void SafetyBoxController::onClose() {
    if (_closed) {
        return;
    }
    _closed = true;
    offEvent(bus::offdataUpdataSuccess, _uploadListener);
    db::OfflineData::setSafetyBoxOpen(false);
}

QString SafetyBoxController::userId() const {
    return _deps.userId ? _deps.userId() : QString();
}

// Compares the user at every use, so after an account switch the held key is refused at once, even
// before getSecret has dropped it.
std::optional<QByteArray> SafetyBoxController::vaultKey() const {
    if (g_keyUser != userId()) {
        return std::nullopt;
    }
    return db::CryptoOfflineVaultSealer::heldKey();
}

// True for the orders that are not reverse ones, including normalTimeDesc, which applies when no
// listOrder is given.
bool SafetyBoxController::isListReverse() const {
    const ListType order = _deps.listOrder ? _deps.listOrder() : ListType::normalTimeDesc;
    return order != ListType::reverseTimeDesc && order != ListType::updateReverseTimeDesc;
}

bool SafetyBoxController::isUndecryptable(const ContentBean& note) const {
    return _undecryptable.contains(note.unique_id.value_or(QString()));
}

// The steps depend on each other: without the key no note can be shown, and offline changes are
// uploaded only after the pull has finished.
QCoro::Task<> SafetyBoxController::onInit() {
    SafetyBoxPerformanceTracker::mark(QStringLiteral("SafetyBoxController 初始化"));
    QPointer<SafetyBoxController> self(this);
    auto fetching = getSecret();
    const bool haveKey = co_await std::move(fetching);
    if (!self || _closed) {
        co_return;
    }
    // getSecret reports whether a usable key is held, not whether the request worked, so a failed
    // request alone doesn't lead back to the password page.
    if (!haveKey) {
        SafetyBoxPerformanceTracker::cancel(QStringLiteral("获取或解密保险柜密钥失败"));
        toast(QStringLiteral("解密失败，请稍后重试"));
        if (_deps.backToPassword) {
            _deps.backToPassword();
        }
        co_return;
    }
    auto pulling = pullNoteList(true);
    co_await std::move(pulling);
    if (!self || _closed) {
        co_return;
    }
    if (_deps.uploadOffline) {
        _deps.uploadOffline();
    } else {
        db::OfflineData::uploadNewData(true);
    }
}

QCoro::Task<bool> SafetyBoxController::getSecret() {
    // The user is read before the await, and the key is filed under that user. If the account
    // changes meanwhile, vaultKey() finds a mismatch and returns none.
    const QString user = userId();
    if (g_keyUser != user) {
        // Another user's key never serves this one, not even for sealing a save.
        db::CryptoOfflineVaultSealer::dropKey();
        g_keyUser.clear();
    }
    QPointer<SafetyBoxController> self(this);
    auto asking = _deps.apis->getSecret();
    const std::optional<QString> sealed = co_await std::move(asking);
    if (!self) {
        co_return false;
    }
    SafetyBoxPerformanceTracker::mark(QStringLiteral("获取保险柜密钥接口完成"),
                                      QStringLiteral("success=") + boolText(sealed.has_value()));
    // Without an answer the held key is left alone, so a user who already got the key in this run
    // can still open the box when the request fails.
    if (sealed) {
        const std::optional<QByteArray> key = CryptoUtil::rsaDecrypt(*sealed);
        // An answer that can't be decrypted, or decrypts to nothing, also removes a key held
        // earlier, since the server has just supplied a different result.
        if (key && !key->isEmpty()) {
            db::CryptoOfflineVaultSealer::holdKey(*key);
            g_keyUser = user;
        } else {
            db::CryptoOfflineVaultSealer::dropKey();
            g_keyUser.clear();
        }
        SafetyBoxPerformanceTracker::mark(QStringLiteral("RSA 解密 AES 密钥完成"),
                                          QStringLiteral("success=") + boolText(key.has_value()));
        // Only a digest of the sealed key is kept: enough to see that it changed.
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(sealed->toUtf8(), QCryptographicHash::Sha256).toHex());
        const QString storageKey = user + kSecretKeySuffix;
        // The comparison must come before the put, or it would always find the same digest. With
        // no digest stored yet the secret counts as changed, and so does the same key sealed into
        // a different text.
        _isSecretChanged = _deps.store->getString(storageKey) != digest;
        _deps.store->put(storageKey, digest);
    }
    co_return vaultKey().has_value();
}

// Fetches the notes changed since the stored align time page by page, saves them, and then
// refreshes the list from the database. Calls made while a pull runs are dropped, not queued.
QCoro::Task<> SafetyBoxController::pullNoteList(bool isInit) {
    if (_isPulling) {
        co_return;
    }
    setPulling(true);
    QPointer<SafetyBoxController> self(this);
    const QString alignKey = kAlignTimeKeyPrefix + userId();
    qint64 align = _deps.store->get(alignKey).toInteger(kDefaultAlignTime);
    // A changed secret makes the notes stored so far unreliable as a base, so everything is pulled
    // again. The reset is stored at once, so a pull that breaks off also starts from the default
    // next time.
    if (isInit && _isSecretChanged) {
        align = kDefaultAlignTime;
        _deps.store->put(alignKey, kDefaultAlignTime);
    }
    // Taken in seconds before the first request and set back by a minute: 1700000000000 ms gives
    // 1699999940. Changes made while the pages are loading thus fall into the next pull.
    const qint64 nextAlign = _deps.clock->nowMs() / 1000 - 60;
    bool ok = true;
    int stored = 0;
    qint64 arrived = 0;
    for (int page = 1; page <= kMaxPullPages; ++page) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("include_vault"), QStringLiteral("2"));
        query.addQueryItem(QStringLiteral("page"), QString::number(page));
        query.addQueryItem(QStringLiteral("page_size"), QString::number(kPullPageSize));
        query.addQueryItem(QStringLiteral("pull_align_time"), QString::number(align));
        auto request = _deps.api->getProtobufBytes(QStringLiteral("/v1/pull/block"), query);
        const std::optional<std::pair<QByteArray, QString>> answer = co_await std::move(request);
        if (!self || _closed) {
            co_return;
        }
        std::optional<vl_block_list::VlBlockList> list;
        if (answer) {
            list = db::ProtoCodec::decodeBlockListLarge(answer->first);
        }
        SafetyBoxPerformanceTracker::mark(
            QStringLiteral("保险柜笔记拉取接口完成"),
            QStringLiteral("count=") + QString::number(list ? list->data_size() : 0));
        // No answer, undecodable bytes and any code but 100 are treated alike. This endpoint
        // reports success as 100, not as the 200 of the JSON calls.
        if (!list || list->code() != 100) {
            ok = false;
            break;
        }
        const QList<vl_block_list::VlBlockList::VlBlockItem> items(list->data().begin(), list->data().end());
        arrived += items.size();
        if (!items.isEmpty()) {
            // A failed save ends the pull like a failed request: pages already saved stay in the
            // database, but the align time isn't advanced.
            if (!notes::ContentDataUtils::saveBDNoteList(items, notes::SaveFlags{false, true})) {
                ok = false;
                break;
            }
            stored += int(items.size());
        }
        // A short page doesn't end the pull if the total promises more: with 80 items arrived and
        // a total of 200, the next page is requested. An empty page always ends it, so a total
        // that is never reached can't keep the loop going.
        const bool full = items.size() >= kPullPageSize || list->total() > arrived;
        if (!full || items.isEmpty()) {
            break;
        }
        if (page == kMaxPullPages) {
            LogUtils::e(QStringLiteral("保险柜拉取页数超过上限: %1").arg(kMaxPullPages));
        }
    }
    if (ok) {
        LogUtils::d(QStringLiteral("保险柜拉取数据成功，长度：%1").arg(stored));
        // When nothing arrived, the align time stays as it is and the next pull asks from the same
        // point.
        if (stored > 0) {
            SafetyBoxPerformanceTracker::mark(QStringLiteral("保险柜笔记写入数据库完成"),
                                              QStringLiteral("count=") + QString::number(stored));
            // After the last page only: a pull that broke off asks for the same changes again.
            _deps.store->put(alignKey, nextAlign);
            auto waiting = QCoro::sleepFor(std::chrono::milliseconds(_deps.refreshDelayMs));
            co_await std::move(waiting);
            if (!self || _closed) {
                co_return;
            }
            SafetyBoxPerformanceTracker::mark(QStringLiteral("等待刷新延迟完成"));
        } else {
            SafetyBoxPerformanceTracker::mark(QStringLiteral("服务端无增量数据"));
        }
        // Runs even without new data, because on opening the page this is what first fills the
        // list.
        auto refreshing = refreshPage(isInit);
        co_await std::move(refreshing);
    } else {
        SafetyBoxPerformanceTracker::cancel(QStringLiteral("保险柜笔记拉取失败"));
        // If the very first pull fails, the notes already in the database are shown. Later
        // failures leave the visible list as it is.
        if (isInit && _isFirstLoading) {
            auto refreshing = refreshPage(true);
            co_await std::move(refreshing);
        }
    }
    if (self) {
        // Cleared only after the refresh, so no second pull can start while the list is still
        // being rebuilt.
        setPulling(false);
    }
}

QCoro::Task<> SafetyBoxController::refreshPage(bool ignoreGlobalEditing) {
    const bool editing = _deps.isInlineEditing && _deps.isInlineEditing();
    // A refresh replaces the rows, including the one being edited, so it waits for a later call.
    // Only opening the page overrides this.
    if (editing && !ignoreGlobalEditing) {
        co_return;
    }
    _page = 1;
    _totalCount = 0;
    _isLoadingMore = false;
    auto reading = getPagedNoteData();
    co_await std::move(reading);
}

QStringList SafetyBoxController::getCurrentBlockTypes(std::optional<ElementEvent> targetMenu) const {
    // An explicit target wins over the selected menu; with neither, mainBtn decides the types.
    return elementBlockTypes(targetMenu ? *targetMenu : _selectedSubMenu.value_or(ElementEvent::mainBtn));
}

// Reads one page from the database, updates the counts, decrypts the notes and puts them into the
// list. _page must already point to the wanted page when loading more.
QCoro::Task<> SafetyBoxController::getPagedNoteData(bool isLoadMore) {
    if (!isLoadMore) {
        _page = 1;
    }
    QPointer<SafetyBoxController> self(this);
    db::NoteListFilter filter;
    filter.blockTypes = getCurrentBlockTypes();
    filter.isSafetyBox = true;
    filter.page = _page;
    filter.pageSize = kPageSize;
    // Only the choice between normal and update sorting goes into the query; the reverse half of
    // the order shows in isListReverse.
    const ListType order = _deps.listOrder ? _deps.listOrder() : ListType::normalTimeDesc;
    filter.isUpDateSorting =
        order == ListType::updateNormalTimeDesc || order == ListType::updateReverseTimeDesc;
    QList<ContentBean> notes;
    for (const db::NoteListItem& item : db::NoteListActionHelper::instance().queryNoteList(filter)) {
        // Rows that can't be converted are skipped, so a page may hold fewer notes than kPageSize.
        // Paging therefore relies on _page and _totalCount, not on the list's length.
        if (std::optional<ContentBean> note = db::NoteListActionHelper::toNote(item)) {
            notes.append(*note);
        }
    }
    SafetyBoxPerformanceTracker::mark(QStringLiteral("本地数据库分页查询完成"),
                                      QStringLiteral("count=") + QString::number(notes.size()));
    // A separate filter without page, size or sorting, because the total covers the whole
    // selection.
    db::NoteListFilter countFilter;
    countFilter.blockTypes = filter.blockTypes;
    countFilter.isSafetyBox = true;
    _totalCount = int(db::NoteListActionHelper::instance().countNoteList(countFilter));
    updateSubMenuCounts();
    SafetyBoxPerformanceTracker::mark(QStringLiteral("保险柜分类计数完成"),
                                      QStringLiteral("totalCount=") + QString::number(_totalCount));
    LogUtils::e(QStringLiteral("查询条件: 内容类型=%1, 收藏=false, 待办=false")
                    .arg(filter.blockTypes.isEmpty() ? QStringLiteral("全部")
                                                     : filter.blockTypes.join(QStringLiteral(", "))));
    LogUtils::e(QStringLiteral("查询结果: 共找到 %1 条记录").arg(_totalCount));
    const qint64 size = BoxNoteDecryption::encryptedPayloadSize(notes);
    // Used here only to choose the tracker text; decryptPage is called the same way in both cases.
    const bool pooled = size > BoxNoteDecryption::kPoolThreshold;
    SafetyBoxPerformanceTracker::mark(
        pooled ? QStringLiteral("开始创建批量解密 isolate") : QStringLiteral("小批量笔记直接解密"),
        QStringLiteral("count=%1, encryptedBytes=%2").arg(notes.size()).arg(size));
    // The key is fetched anew for each page. Without it the shown rows stay untouched, but the
    // first-loading state still ends, so the page doesn't wait forever.
    const std::optional<QByteArray> key = vaultKey();
    if (!key) {
        LogUtils::e(QStringLiteral("保险柜列表读取失败: 没有密钥"));
        setFirstLoading(false);
        co_return;
    }
    auto decrypting = BoxNoteDecryption::decryptPage(notes, *key);
    DecryptedPage page = co_await std::move(decrypting);
    if (!self || _closed) {
        co_return;
    }
    SafetyBoxPerformanceTracker::mark(QStringLiteral("保险柜笔记批量解密完成"),
                                      QStringLiteral("count=") + QString::number(page.notes.size()));
    // The old rows are removed only once the new ones are decrypted, so the list isn't empty in
    // between. The undecryptable ids belong to the rows and are replaced together with them.
    if (!isLoadMore) {
        _contentList.clear();
        _undecryptable.clear();
    }
    _contentList.append(page.notes);
    _undecryptable.unite(page.undecryptable);
    SafetyBoxPerformanceTracker::mark(QStringLiteral("保险柜列表数据写入完成"),
                                      QStringLiteral("count=") + QString::number(_contentList.size()));
    Q_EMIT contentListChanged();
    setFirstLoading(false);
}

QCoro::Task<bool> SafetyBoxController::onLoadMore() {
    // Rounds up: with a page size of 20, 45 notes give (45 + 19) / 20 = 3 pages. An empty box
    // gives 0, so nothing is loaded. The result true means that a page was read, not that it
    // brought notes.
    const int pages = (_totalCount + kPageSize - 1) / kPageSize;
    if (_page >= pages || _isLoadingMore) {
        co_return false;
    }
    QPointer<SafetyBoxController> self(this);
    // Raised before the read, since getPagedNoteData takes its page number from here.
    ++_page;
    _isLoadingMore = true;
    auto reading = getPagedNoteData(true);
    co_await std::move(reading);
    if (self) {
        _isLoadingMore = false;
    }
    co_return true;
}

QCoro::Task<> SafetyBoxController::onRefresh() {
    // Unlike refreshPage, this doesn't ask whether a note is being edited inline.
    _page = 1;
    auto reading = getPagedNoteData();
    co_await std::move(reading);
}

void SafetyBoxController::updateSubMenuCounts() {
    // Counts each menu type in the database independently of the current selection, so the numbers
    // stay right when only one type is listed.
    for (ElementEvent type : kSubMenuTypes) {
        db::NoteListFilter filter;
        filter.blockTypes = getCurrentBlockTypes(type);
        filter.isSafetyBox = true;
        _subMenuCounts[type] = int(db::NoteListActionHelper::instance().countNoteList(filter));
    }
    Q_EMIT subMenuCountsChanged();
}

int SafetyBoxController::menuCountGetter(std::optional<ElementEvent> type) const {
    // Without a type the result is the sum over the menu types, while _totalCount covers only the
    // selected one.
    if (!type) {
        int sum = 0;
        for (const auto& [key, count] : _subMenuCounts) {
            sum += count;
        }
        return sum;
    }
    const auto it = _subMenuCounts.find(*type);
    return it == _subMenuCounts.end() ? 0 : it->second;
}

void SafetyBoxController::onSubMenuSelected(std::optional<ElementEvent> type) {
    // Choosing the selected menu again clears the selection: fileBtn twice leads back to the
    // unfiltered choice.
    _selectedSubMenu = (type == _selectedSubMenu) ? std::nullopt : type;
    Q_EMIT selectedSubMenuChanged();
    refreshPage();
}

void SafetyBoxController::onSubMenuExpandChanged(bool expanded) {
    _isSubMenuExpanded = expanded;
}

// Returns -1 for an unknown note. The index holds only until the next co_await, as inserts and
// removals move the rows.
int SafetyBoxController::indexOf(const QString& uniqueId) const {
    for (int i = 0; i < _contentList.size(); ++i) {
        if (_contentList.at(i).unique_id.value_or(QString()) == uniqueId) {
            return i;
        }
    }
    return -1;
}

void SafetyBoxController::updateNoteItem(const ContentBean& note, bool replace) {
    // The task isn't awaited. The coroutine takes its own copy of the note, so the caller's
    // reference needn't outlive this call.
    updateNoteItemAsync(note, replace);
}

// Decrypts one note for the list and updates its entry in _undecryptable. None means there was no
// key, no result or no controller left; callers then fall back to the note they have.
QCoro::Task<std::optional<ContentBean>> SafetyBoxController::decryptNoteItemForList(ContentBean note) {
    const QString uid = note.unique_id.value_or(QString());
    ContentBean source = note;
    if (std::optional<db::NoteListItem> stored =
            db::NoteListActionHelper::instance().findNoteByUniqueId(uid)) {
        // The database row is used only if it is strictly newer: with 120 against the note's 100
        // the row wins, with equal times the given note does. A missing time counts as 0.
        if (std::optional<ContentBean> row = db::NoteListActionHelper::toNote(*stored);
            row && row->update_time.value_or(0) > note.update_time.value_or(0)) {
            source = *row;
        }
    }
    const std::optional<QByteArray> key = vaultKey();
    if (!key) {
        LogUtils::e(QStringLiteral("updateNoteItem 解密笔记失败: 没有密钥"));
        co_return std::nullopt;
    }
    QPointer<SafetyBoxController> self(this);
    auto decrypting = BoxNoteDecryption::decryptOnPool(QList<ContentBean>{source}, *key);
    DecryptedPage page = co_await std::move(decrypting);
    if (!self || page.notes.isEmpty()) {
        co_return std::nullopt;
    }
    ContentBean result = page.notes.first();
    // The source may be the database row, so the edit mark is carried over from the given note.
    if (note.isEdit.value_or(false)) {
        result.isEdit = true;
    }
    // Removing the id matters as much as adding it: a note that decrypts now must become editable
    // again.
    if (page.undecryptable.contains(uid)) {
        _undecryptable.insert(uid);
    } else {
        _undecryptable.remove(uid);
    }
    co_return result;
}

// Handles three cases: an appended note refreshes its parent's row, `replace` exchanges an
// existing row, and anything else goes in at the top.
QCoro::Task<> SafetyBoxController::updateNoteItemAsync(ContentBean note, bool replace) {
    LogUtils::e(QStringLiteral("contentList.length %1 %2").arg(boolText(replace)).arg(_contentList.size()));
    QPointer<SafetyBoxController> self(this);
    if (note.isAppendNote()) {
        // An appended note has no row of its own here. The code relies on isAppendNote() holding
        // only for notes with a parentId.
        const int at = indexOf(*note.parentId);
        if (at < 0) {
            co_return;
        }
        std::optional<db::NoteListItem> stored =
            db::NoteListActionHelper::instance().findNoteByUniqueId(*note.parentId);
        std::optional<ContentBean> parent = stored ? db::NoteListActionHelper::toNote(*stored) : std::nullopt;
        if (!parent) {
            co_return;
        }
        auto decrypting = decryptNoteItemForList(*parent);
        const std::optional<ContentBean> shown = co_await std::move(decrypting);
        if (!self) {
            co_return;
        }
        const int now = indexOf(*note.parentId);
        if (now >= 0) {
            ContentBean result = shown.value_or(*parent);
            // The mark is taken from the row as it is now, because editing may have started or
            // ended during decryption.
            result.isEdit = _contentList.at(now).isEdit;
            _contentList[now] = result;
            Q_EMIT noteChanged(*note.parentId);
        }
        co_return;
    }
    const QString uid = note.unique_id.value_or(QString());
    if (replace) {
        // The wait happens once; a note still missing afterwards is not added.
        if (indexOf(uid) < 0) {
            // The note may still be on its way in (an insert that is decrypting).
            auto waiting = QCoro::sleepFor(std::chrono::milliseconds(200));
            co_await std::move(waiting);
            if (!self || indexOf(uid) < 0) {
                co_return;
            }
        }
        auto decrypting = decryptNoteItemForList(note);
        const std::optional<ContentBean> shown = co_await std::move(decrypting);
        if (!self) {
            co_return;
        }
        // Looked up again, since the row may have moved or been removed while the note was
        // decrypting.
        const int at = indexOf(uid);
        if (at >= 0) {
            _contentList[at] = shown.value_or(note);
            Q_EMIT noteChanged(uid);
            Q_EMIT contentListChanged();
        }
        co_return;
    }
    auto decrypting = decryptNoteItemForList(note);
    const std::optional<ContentBean> shown = co_await std::move(decrypting);
    if (!self) {
        co_return;
    }
    // New notes go first whatever the sort order; the next read from the database puts them in
    // their sorted place.
    _contentList.insert(0, shown.value_or(note));
    updateSubMenuCounts();
    Q_EMIT contentListChanged();
}

void SafetyBoxController::onSyncEvent(const QJsonObject& content) {
    if (!content.contains(QStringLiteral("is_vault"))) {
        return;
    }
    // Zero means the note has left the box, so its row goes at once without a request. Any other
    // value, including one that isn't a number, triggers a pull.
    if (content.value(QStringLiteral("is_vault")).toInteger(-1) == 0) {
        const QString uid = content.value(QStringLiteral("unique_id")).toString();
        const auto removed = _contentList.removeIf(
            [&](const ContentBean& n) { return n.unique_id.value_or(QString()) == uid; });
        updateSubMenuCounts();
        if (removed > 0) {
            Q_EMIT contentListChanged();
        }
        return;
    }
    pullNoteList();
}

// The row has to be deleted before the counts are taken, or the note would still be counted. A
// failed deletion is only logged, and the list and the notes page are updated all the same.
void SafetyBoxController::onMoveOut(const ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    _contentList.removeIf([&](const ContentBean& n) { return n.unique_id.value_or(QString()) == uid; });
    _undecryptable.remove(uid);
    const db::DbResult deleted = db::DBActionHelper::deleteRows(
        QStringLiteral("TABLE_NOTE_LIST"), db::RowMap{{QStringLiteral("id"), idOf(note)}});
    if (!deleted.ok()) {
        LogUtils::e(QStringLiteral("移出保险柜删除本地笔记失败: %1").arg(uid));
    }
    updateSubMenuCounts();
    Q_EMIT contentListChanged();
    if (_deps.reloadNotesPage) {
        _deps.reloadNotesPage();
    }
}

// Refusals come first, and nothing changes until all of them have passed. True means that the note
// may be edited, in its own long-note window or inline in the list.
bool SafetyBoxController::editContent(const ContentBean& note) {
    if (note.isUploadSuccess == UploadStatusType::uploading) {
        toast(QStringLiteral("正在上传中，请稍后"));
        return false;
    }
    // Without an `online` callback the network counts as available.
    if (_deps.online && !_deps.online()) {
        toast(QStringLiteral("网络异常，请检查网络"));
        return false;
    }
    if (isUndecryptable(note)) {
        toast(BoxNoteDecryption::kUndecryptableText);
        return false;
    }
    if (!notes::ContentUtils::getIsEdit(note)) {
        return false;
    }
    if (note.type.value_or(QString()) == QLatin1String("longNote")) {
        if (_deps.longNoteOpen && _deps.longNoteOpen()) {
            toast(QStringLiteral("暂不支持多条笔记同时编辑"));
            if (_deps.raiseLongNote) {
                QPointer<SafetyBoxController> self(this);
                // The callback is copied so that the timer doesn't need _deps, and `this` as its
                // context cancels it when the controller is destroyed.
                std::function<void()> raise = _deps.raiseLongNote;
                QTimer::singleShot(kRaiseLongNoteMs, this, [raise] { raise(); });
            }
            return false;
        }
        // The opener offers a stored draft first (and drops an empty one).
        if (_deps.openLongNote) {
            _deps.openLongNote(note);
        }
        return true;
    }
    const QString uid = note.unique_id.value_or(QString());
    for (ContentBean& shown : _contentList) {
        const bool target = shown.unique_id.value_or(QString()) == uid;
        // Sets the mark on the target and clears it on all other rows, so no second note stays in
        // edit mode. Only rows that really change are announced.
        if (shown.isEdit.value_or(false) != target) {
            shown.isEdit = target;
            Q_EMIT noteChanged(shown.unique_id.value_or(QString()));
        }
    }
    if (_deps.setInlineEditing) {
        _deps.setInlineEditing(true);
    }
    Q_EMIT contentListChanged();
    // The inline panel follows the list's row notices.
    if (notes::ContentListController* list = contentListVm()) {
        Q_EMIT list->rowUpdated(uid);
    }
    return true;
}

void SafetyBoxController::endInlineEdit(const QString& uniqueId) {
    const int at = indexOf(uniqueId);
    if (at >= 0) {
        _contentList[at].isEdit = false;
        Q_EMIT noteChanged(uniqueId);
    }
    // Runs even if the note has left the list; otherwise refreshPage would keep seeing an open
    // edit and skip its work.
    if (_deps.setInlineEditing) {
        _deps.setInlineEditing(false);
    }
}

void SafetyBoxController::offDataUpdateSuccess(const QString& id) {
    for (ContentBean& note : _contentList) {
        // Upload notices carry the id or, for a note without one, its unique_id, which is why idOf
        // is used for the match.
        if (idOf(note) == id) {
            note.isUploadSuccess = UploadStatusType::uploadSuccess;
            Q_EMIT noteChanged(note.unique_id.value_or(QString()));
        }
    }
}

void SafetyBoxController::onCardPlayVoice(const ContentBean& note, int index) {
    Q_UNUSED(index);
    // Box notes play through the notes page's one player.
    if (notes::ContentController* main = _deps.mainPage ? _deps.mainPage() : nullptr) {
        (void)main->playVoice(note);
    }
}

void SafetyBoxController::hostUpdateContentListItem(const ContentBean& note) {
    // The inline flag takes effect at once (the panel follows it); the content once decrypted.
    const int at = indexOf(note.unique_id.value_or(QString()));
    if (at >= 0 && _contentList.at(at).isEdit.value_or(false) != note.isEdit.value_or(false)) {
        _contentList[at].isEdit = note.isEdit.value_or(false);
        Q_EMIT noteChanged(note.unique_id.value_or(QString()));
    }
    // The row keeps its old content until the decryption is done; if the note has no row yet, the
    // update waits briefly for it.
    updateNoteItem(note, true);
}

void SafetyBoxController::syncNoteChangeToMainPage(const ContentBean& note, bool removed) {
    // The main page is told only about removals; other changes to box notes stay within this list.
    if (!removed) {
        return;
    }
    if (notes::ContentController* main = _deps.mainPage ? _deps.mainPage() : nullptr) {
        main->hostRemoveNote(note);
        main->hostUpdate();
    }
}

void SafetyBoxController::onCardFileDownloadProgress(const ContentBean& note, qint64 state) {
    const QString id = note.id.value_or(QString());
    for (ContentBean& shown : _contentList) {
        // Matches by id alone and stops at the first hit, announcing just that row and not the
        // whole list.
        if (shown.id.value_or(QString()) == id) {
            shown.isDownloadSuccess = state;
            Q_EMIT noteChanged(shown.unique_id.value_or(QString()));
            return;
        }
    }
}

notes::ContentListController* SafetyBoxController::contentListVm() const {
    return _deps.listController ? _deps.listController() : nullptr;
}

void SafetyBoxController::hostRemoveNote(const ContentBean& note) {
    // Touches only the shown rows; unlike onMoveOut it neither deletes the database row nor
    // recounts the menus.
    if (_contentList.removeIf([&](const ContentBean& n) { return notes::isSameNote(n, note); }) > 0) {
        Q_EMIT contentListChanged();
    }
}

void SafetyBoxController::setFirstLoading(bool on) {
    // getPagedNoteData calls this after every read, so the check keeps the signal to real changes.
    if (_isFirstLoading != on) {
        _isFirstLoading = on;
        Q_EMIT isFirstLoadingChanged();
    }
}

void SafetyBoxController::setPulling(bool on) {
    if (_isPulling != on) {
        _isPulling = on;
        Q_EMIT isPullingChanged();
    }
}

}  // namespace vorlen::safety_box
