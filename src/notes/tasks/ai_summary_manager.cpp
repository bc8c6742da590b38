/*
 * Polls the state of notes whose summary is still being produced and applies the results. Ids
 * enter through addProcessingNote or the start-up scan and are kept in _ids, with a count for each
 * in _retries. Each tick first checks the local rows in cleanupCompletedTasks, then sends the
 * remaining ids to the server in refreshNoteList. Both steps end in removeIds, which cancels the
 * timer once nothing is followed. Requests are not awaited by the tick, so _ids can change while
 * one is out.
 */
#include "notes/tasks/ai_summary_manager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QUrlQuery>

#include <exception>

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/note_list_action_helper.h"
#include "db/raw_store_access.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "notes/tasks/summary_progress.h"

namespace vorlen::notes {

namespace {
constexpr int kProcessing = 1;
// Also stands in for a missing summary status, so a note without one counts as finished and failed
// instead of being polled on.
constexpr int kFailed = 3;
}  // namespace

AiSummaryManager::AiSummaryManager(AiSummaryDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

AiSummaryManager::~AiSummaryManager() {
    // The scheduled callback captures this, so the pending tick is cancelled before the members go
    // away.
    stopPeriodicCheck();
}

Clock& AiSummaryManager::clock() const {
    return _deps.clock ? *_deps.clock : Clock::instance();
}

void AiSummaryManager::addProcessingNote(const QString& uniqueId) {
    if (uniqueId.isEmpty()) {
        return;
    }
    // The scan runs first so that its ids are already in the list and the new one is not added
    // twice.
    if (!_initialized) {
        initialize();
    }
    if (!_ids.contains(uniqueId)) {
        _ids.append(uniqueId);
    }
    _retries.insert(uniqueId, 0);
    // With two or more ids the timer is already running. Adding the sole followed id again
    // restarts the period.
    if (_ids.size() == 1) {
        startPeriodicCheck();
    }
}

void AiSummaryManager::initialize() {
    if (_initialized) {
        return;
    }
    // Set before the scan is called, so an addProcessingNote made from inside it does not start a
    // second scan.
    _initialized = true;
    const QStringList found = _deps.startupScan ? _deps.startupScan() : QStringList{};
    for (const QString& id : found) {
        if (!id.isEmpty() && !_ids.contains(id)) {
            _ids.append(id);
            _retries.insert(id, 0);
        }
    }
    if (!_ids.isEmpty()) {
        startPeriodicCheck();
    }
}

void AiSummaryManager::startPeriodicCheck() {
    // Cancelling first keeps a single timer, however often this is called.
    stopPeriodicCheck();
    scheduleTick();
}

void AiSummaryManager::stopPeriodicCheck() {
    if (_timer != 0) {
        clock().cancel(_timer);
        _timer = 0;
    }
}

void AiSummaryManager::scheduleTick() {
    _timer = clock().schedule(kPeriodMs, this, [this] {
        // Each scheduled call fires once, so the spent id is cleared and the next tick armed
        // before the check runs. The order matters: the check may empty _ids and stop the timer,
        // and arming afterwards would leave it running with nothing to follow.
        _timer = 0;
        scheduleTick();
        performRefreshCheck();
    });
}

void AiSummaryManager::performRefreshCheck() {
    if (_ids.isEmpty()) {
        return;
    }
    const qint64 now = clock().nowMs();
    // With the last request at 50000, a check at 52000 is skipped (2000 < 3000) and one at 60000
    // goes on. The time is recorded only when a request is sent.
    if (now - _lastRefreshTime < kMinGapMs) {
        return;
    }
    cleanupCompletedTasks();
    if (!_ids.isEmpty()) {
        _lastRefreshTime = now;
        refreshNoteList();  // not awaited: a slow answer never holds the next tick
    }
}

void AiSummaryManager::closeProgress(const QString& uniqueId, int status) {
    if (_deps.progress) {
        _deps.progress->finish(uniqueId, status);
    }
}

// Judges each id by its local row alone. The count rises on each pass that finds the row still
// processing, so with a limit of 18 the 19th pass drops the id, about 190 s after following began
// at one pass per 10 s. A vanished row is dropped too. Ids are collected first because removing
// them inside the loop would change the list being iterated.
void AiSummaryManager::cleanupCompletedTasks() {
    QStringList dropped;
    try {
        for (const QString& id : std::as_const(_ids)) {
            const int n = _retries.value(id, 0);
            if (n >= kRetryLimit) {
                dropped.append(id);
                continue;
            }
            const auto rows = db::NoteListActionHelper::instance().queryNoteListByIds({id});
            const std::optional<ContentBean> note =
                rows.isEmpty() ? std::nullopt : db::NoteListActionHelper::toNote(rows.first());
            if (!note) {
                dropped.append(id);
            } else if (note->summaryStatus.value_or(kFailed) == kProcessing) {
                _retries.insert(id, n + 1);
            } else {
                closeProgress(id, int(note->summaryStatus.value_or(kFailed)));
                dropped.append(id);
            }
        }
    } catch (const std::exception& e) {
        // Nothing is removed after an exception: all ids stay followed and are checked again on
        // the next tick.
        LogUtils::e(QStringLiteral("总结轮询本地检查失败: ") + QString::fromUtf8(e.what()));
        return;
    }
    removeIds(dropped);
}

void AiSummaryManager::removeIds(const QStringList& done) {
    for (const QString& id : done) {
        _ids.removeAll(id);
        _retries.remove(id);
    }
    if (!done.isEmpty() && _ids.isEmpty()) {
        stopPeriodicCheck();
    }
}

QCoro::Task<> AiSummaryManager::refreshNoteList() {
    if (_ids.isEmpty()) {
        co_return;
    }
    QPointer<AiSummaryManager> self(this);
    // The ids are passed by value, so the request keeps its own list while _ids changes during the
    // await.
    auto fetching = fetchNoteDetailsByIds(_ids);
    const QList<ContentBean> notes = co_await fetching;
    if (!self) {
        co_return;
    }
    QStringList done;
    for (const ContentBean& received : notes) {
        const QString id = received.unique_id.value_or(QString());
        // An id may have been dropped while the request was out, by a local check or an
        // overlapping answer; its result is then ignored. Notes still processing wait for a later
        // tick.
        if (id.isEmpty() || !_ids.contains(id) || received.summaryStatus.value_or(kFailed) == kProcessing) {
            continue;
        }
        const int status = int(received.summaryStatus.value_or(kFailed));
        closeProgress(id, status);
        ContentBean stored = received;
        const auto rows = db::NoteListActionHelper::instance().queryNoteListByIds({id});
        const std::optional<ContentBean> local =
            rows.isEmpty() ? std::nullopt : db::NoteListActionHelper::toNote(rows.first());
        // The row has a local change not yet settled, so the server's copy must not overwrite it.
        const bool pending =
            local && local->noteStatus.value_or(BlockActiveType::unthing) != BlockActiveType::unthing;
        // A copy the server gave before a write this device stored since (another device's edit,
        // pushed while the query was out) is older than the row: a note's time never goes back.
        const bool newerHere = local && local->update_time.value_or(0) > received.update_time.value_or(0);
        // With a local time of 2000 and a received one of 1500, the local note is written back
        // with just three fields replaced.
        if (pending || newerHere) {
            // The stored text stays: only the summary's fields come from the server.
            stored = *local;
            stored.summaryStatus = received.summaryStatus.value_or(kFailed);
            stored.cardSummaryStatus = received.cardSummaryStatus;
            stored.collectSummaryType = received.collectSummaryType;
        } else if (!stored.summaryStatus) {
            stored.summaryStatus = kFailed;
        }
        if (local) {
            // The received copy takes over the row's local id, which the store assigned.
            stored.autoId = local->autoId;
            // The row stays the signed-in user's: the answer may carry no user of its own.
            stored.userId = local->userId;
        }
        if (!db::RawStoreAccess::updateBlockList(db::DbCurrentUser::currentUserId(), {stored})) {
            LogUtils::w(QStringLiteral("总结结果写入失败: ") + id);
        }
        if (_deps.showNote) {
            _deps.showNote(stored);
        }
        done.append(id);
    }
    // Removed after the loop, so the membership test above works on an unchanged list; removing
    // the last id also stops the timer.
    removeIds(done);
    // Emitted after an empty or failed answer as well, since the fetch reports both as an empty
    // list.
    Q_EMIT refreshed();
}

// Ids "a" and "b" give unique_ids=a,b and size=2, so the requested size matches the number of
// notes asked for. A refused answer gives an empty list, which leaves the ids followed for the
// next tick. After the await only locals are used, so this coroutine does not touch the tracker
// again.
QCoro::Task<QList<ContentBean>> AiSummaryManager::fetchNoteDetailsByIds(QStringList ids) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("unique_ids"), ids.join(QLatin1Char(',')));
    query.addQueryItem(QStringLiteral("size"), QString::number(ids.size()));
    DioManager& client = _deps.api ? *_deps.api : DioManager::getInstance();
    auto getting = client.get(endpoint(VLApi::blockList).url(), query);
    const HttpResponse answer = co_await getting;
    const QJsonObject body = answer.json.toObject();
    QList<ContentBean> out;
    // The code has to be a JSON number: toInt() gives 0 for text or a missing value, which counts
    // as a refusal.
    if (body.value(QStringLiteral("code")).toInt() != 200) {
        LogUtils::w(QStringLiteral("总结轮询应答: code %1").arg(body.value(QStringLiteral("code")).toInt()));
        co_return out;
    }
    const QJsonValue list = body.value(QStringLiteral("data")).toObject().value(QStringLiteral("list"));
    if (!list.isArray()) {
        co_return out;
    }
    for (const QJsonValue& v : list.toArray()) {
        auto read = ContentBean::fromJson(v.toObject());
        // One unreadable note does not spoil the rest; its id stays followed.
        if (read.ok()) {
            out.append(read.value());
        } else {
            LogUtils::w(QStringLiteral("总结轮询笔记无法读取"));
        }
    }
    co_return out;
}

}  // namespace vorlen::notes
