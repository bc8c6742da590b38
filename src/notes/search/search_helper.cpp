/*
 * Asks the server for one page of notes and turns the answer into a list, giving up the wait after
 * a set time. A search becomes request parameters, the request runs as its own coroutine, and its
 * answer comes back through a small signalling object that the waiting side owns. One entry point
 * keeps a failure apart from an empty page, and a second one built on it turns both into an empty
 * list. The loader on top numbers its searches, drops the answers of overtaken ones and falls back
 * to local notes on the first page.
 */
#include "notes/search/search_helper.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <memory>

#include <qcoro/qcorosignal.h>

#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/ali_log_manager.h"
#include "notes/content_data_utils.h"

namespace vorlen::notes {

namespace {

// Formats in the machine's time zone: 86400 gives "1970-01-02 08:00:00" at UTC+8 and "1970-01-02
// 00:00:00" at UTC.
QString localText(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

/// Carries the answer of the request that outlives the wait.
class PendingAnswer final : public QObject {
    Q_OBJECT
public:
    // The answer is stored before the signal, because the coroutine woken by `done` reads it at
    // once. An empty value also ends the wait, so a failed request does not have to run into the
    // time-out.
    void finish(std::optional<QJsonValue> value) {
        answer = std::move(value);
        Q_EMIT done();
    }
    std::optional<QJsonValue> answer;
Q_SIGNALS:
    void done();
};

// Takes its arguments by value, since the coroutine can outlive the search that started it. The
// weak pointer is null once that search has stopped waiting and released the object; the late
// answer is then dropped.
QCoro::Task<> runRequest(DioManager* api, QJsonObject query, QPointer<PendingAnswer> pending) {
    QString path = QString::fromLatin1(SearchHelper::kPath);
    std::optional<QJsonObject> params = std::move(query);
    std::optional<QJsonValue> value =
        co_await api->executeGet(std::move(path), std::move(params), FailCallback{}, RequestOptions{}, false);
    if (pending) {
        pending->finish(std::move(value));
    }
}

}  // namespace

SearchParam searchParamOf(const SearchQuery& q) {
    SearchParam p;
    p.page = q.page;
    p.size = q.size;
    p.query = q.query;
    p.filterType = q.filterType;
    p.filterTags = q.filterTag;
    // Tests presence, not the value, so folder 0 is sent as "0" while an unset folder adds no
    // condition.
    if (q.folderId) {
        p.filterFolderId = QString::number(*q.folderId);
    }
    p.filterHasNoTags = q.filterHasNoTags;
    // Both ends or neither: a start of 1700000000 with an end of 0 sends no time range at all.
    if (q.startTime && *q.startTime > 0 && q.endTime && *q.endTime > 0) {
        p.filterCreateTimeStart = localText(*q.startTime);
        p.filterCreateTimeEnd = localText(*q.endTime);
    }
    return p;
}

SearchHelper::SearchHelper(SearchHelperDeps deps) : _deps(deps) {}

std::optional<QList<ContentBean>> SearchHelper::readResult(
    const QJsonValue& data, const std::function<void(const TypeStats&)>& onCount) {
    if (!data.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = data.toObject();
    // A missing or null "data" means no result, so `onCount` is not called. An empty array passes
    // this test and can end as an empty page.
    if (!o.contains(QStringLiteral("data")) || o.value(QStringLiteral("data")).isNull()) {
        return std::nullopt;
    }
    auto read = SearchResult::fromJson(o);
    if (!read.ok()) {
        LogUtils::e(QStringLiteral("获取搜索结果异常: ") + read.error().message());
        return std::nullopt;
    }
    SearchResult result = std::move(read).value();
    TypeStats stats = result.typeStats;
    // The overall total stands beside the per-type counts in the answer, so it is copied in before
    // the counts are handed out.
    stats.totalCount = result.total;
    if (onCount) {
        onCount(stats);
    }
    QList<ContentBean> notes;
    notes.reserve(result.data.size());
    for (SearchContentBean& hit : result.data) {
        notes.append(std::move(hit.note));
    }
    return ContentDataUtils::applyServerHighlight(std::move(notes));
}

QCoro::Task<QList<ContentBean>> SearchHelper::getSearchResult(SearchQuery q,
                                                              std::function<void(const TypeStats&)> onCount) {
    QCoro::Task<std::optional<QList<ContentBean>>> asking = searchPage(std::move(q), std::move(onCount));
    std::optional<QList<ContentBean>> notes = co_await std::move(asking);
    // Here the difference between a failure and an empty page is given up; callers that need it
    // use `searchPage`.
    if (!notes) {
        co_return QList<ContentBean>();
    }
    co_return std::move(*notes);
}

QCoro::Task<std::optional<QList<ContentBean>>> SearchHelper::searchPage(
    SearchQuery q, std::function<void(const TypeStats&)> onCount) {
    // Copied: the helper may go away while the answer is awaited.
    const SearchHelperDeps deps = _deps;
    // Explicit optionals: GCC 12 mishandles converting co_return operands.
    std::optional<QList<ContentBean>> failed;
    if (!deps.api) {
        co_return failed;
    }
    try {
        auto pending = std::make_shared<PendingAnswer>();
        // Started before the wait; when the wait ends first the answer is dropped, the request runs on.
        runRequest(deps.api, searchParamOf(q).toJson(), QPointer<PendingAnswer>(pending.get()));
        // An answer may already be there if the request finished without suspending. Its `done`
        // was then emitted before anyone listened, and waiting for it would last until the
        // time-out.
        if (!pending->answer) {
            const auto arrived = co_await qCoro(pending.get(), &PendingAnswer::done,
                                                std::chrono::milliseconds(deps.timeoutMs));
            // Only a time-out writes this remote record; a request that ends without a value
            // leaves through the check below.
            if (!arrived) {
                AliLogManager* log = deps.log;
                if (!log) {
                    log = &AliLogManager::instance();
                }
                (void)log->send(RemoteErrorModel{
                    QStringLiteral("APIServe"), QStringLiteral("getSearchResult"), QStringLiteral("网络错误"),
                    QStringLiteral("搜索接口超时,urlPath:getSearchResult")});
                co_return failed;
            }
        }
        if (!pending->answer) {
            co_return failed;
        }
        std::optional<QList<ContentBean>> notes = readResult(*pending->answer, onCount);
        co_return notes;
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("获取搜索结果异常: ") + QString::fromUtf8(e.what()));
    }
    co_return failed;
}

OnlineSearch::OnlineSearch(SearchHelper& helper, std::function<QList<ContentBean>()> localFirstPage)
    : _helper(helper), _localFirstPage(std::move(localFirstPage)) {}

QCoro::Task<std::optional<QList<ContentBean>>> OnlineSearch::load(
    SearchQuery q, std::function<void(const TypeStats&)> onCount) {
    // Held by value: the loader may go away while the answer is awaited.
    const std::shared_ptr<quint64> generation = _generation;
    // The first load gets 1 and a second one 2; when the first answer arrives, 1 no longer equals
    // 2 and nothing is returned. `invalidate` raises the same number without starting a load.
    const quint64 mine = ++*generation;
    const int page = q.page;
    const std::function<QList<ContentBean>()> local = _localFirstPage;
    // The count of an overtaken search is dropped with its list. Named, not a temporary of the
    // co_await expression: GCC 12 destroys such temporaries twice.
    std::function<void(const TypeStats&)> counted = [generation, mine, onCount](const TypeStats& s) {
        if (mine == *generation && onCount) {
            onCount(s);
        }
    };
    // The members are last used in this expression; after the wait only local copies are read.
    QList<ContentBean> notes = co_await _helper.getSearchResult(std::move(q), std::move(counted));
    // Explicit optionals: GCC 12 mishandles converting co_return operands.
    std::optional<QList<ContentBean>> out;
    if (mine == *generation) {
        // A failed search also arrives here as an empty list, so page 1 falls back to local notes
        // when the server cannot be reached. An empty later page stays empty.
        if (page == 1 && notes.isEmpty() && local) {
            out = local();
        } else {
            out = std::move(notes);
        }
    }
    co_return out;
}

}  // namespace vorlen::notes

#include "search_helper.moc"
