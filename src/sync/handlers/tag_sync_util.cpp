/*
 * Brings the local tag table in line with the server's list. The pull collects pages until the
 * server's total is reached, a pure comparison then produces a plan of deletions and writes, and
 * the plan is stored in one batch if the same user is still signed in. An incomplete pull changes
 * no rows, because a tag not yet seen would look deleted. Local changes waiting for upload are
 * replayed afterwards. One flag keeps two pulls from overlapping.
 */
#include "sync/handlers/tag_sync_util.h"

#include <QHash>
#include <QSet>
#include <QUrlQuery>

#include "db/db_current_user.h"
#include "db/proto/proto_codec.h"
#include "db/typed/note_helper.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "sync/handlers/tag_offline_sync.h"
#include "sync/handlers/tag_rows.h"

namespace vorlen {

namespace {

// A row without a send state counts as uploaded, hence not pending, which lets the reconciliation
// delete it when the server no longer lists it.
bool isPending(const TagList& tag) {
    const auto s = tag.sendState.value_or(UploadStatusType::uploadSuccess);
    return s == UploadStatusType::notUpload || s == UploadStatusType::uploadFail ||
           s == UploadStatusType::syncFail;
}

// A row without a time counts as 0, so any positive time on the other side is newer.
qint64 timeOf(const TagList& tag) {
    return tag.update_time.value_or(0);
}

}  // namespace

TagSyncUtil& TagSyncUtil::instance() {
    static TagSyncUtil util(DioManager::getInstance(), TagOfflineSync::instance(),
                            [] { return ConnectivityManager::getInstance().isConnected(); });
    return util;
}

TagSyncUtil::TagSyncUtil(DioManager& dio, TagOfflineSync& replay, std::function<bool()> reachable)
    : _dio(dio), _replay(replay), _reachable(std::move(reachable)) {}

QCoro::Task<> TagSyncUtil::initTagList(int page, const std::function<void()>& onDone) {
    if (!_reachable() || _running) {
        co_return;
    }
    // Set before the first suspension, so a second call made while a page is awaited returns at
    // the guard above.
    _running = true;
    // The parameter is a reference, and the caller's object may be gone once this coroutine
    // resumes. The copy lives in the coroutine frame.
    const std::function<void()> done = onDone;
    // Read before the pull begins; applyPlan compares it with the user signed in when the pages
    // have arrived.
    const QString user = db::DbCurrentUser::currentUserId();
    QList<TagList> pulled;
    qint64 maxUpdateTime = 0;
    const bool complete = co_await pullAll(page, pulled, maxUpdateTime);
    try {
        if (complete) {
            for (TagList& tag : pulled) {
                tag.userId = user;
                tag.action = 0;
            }
            const Plan plan = reconcile(tag_rows::all(user), pulled);
            LogUtils::i(QStringLiteral("标签批量处1：删除-%1   ===   插入或更新%2")
                            .arg(plan.deletions.size())
                            .arg(plan.writes.size()));
            // An empty plan counts as done, but no pull time is recorded for it. When storing a
            // plan fails, neither the recorder nor the callback runs.
            if (plan.deletions.isEmpty() && plan.writes.isEmpty()) {
                if (done) {
                    done();
                }
            } else if (applyPlan(plan, user)) {
                if (_recordPullTime) {
                    _recordPullTime(maxUpdateTime);
                }
                if (done) {
                    done();
                }
            }
        }
        // Reached after an incomplete pull as well, so pending changes do not have to wait for a
        // full list.
        _replay.syncTagOfflineData();
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("标签同步处理异常: ") + QString::fromUtf8(e.what()));
    }
    _running = false;
}

// Returns true when the list counts as complete. On false, pulled may hold some tags already, and
// the caller must not reconcile from them.
QCoro::Task<bool> TagSyncUtil::pullAll(int firstPage, QList<TagList>& pulled, qint64& maxUpdateTime) {
    int page = std::max(1, firstPage);
    QSet<QString> seen;
    int fetched = 0;
    std::optional<int> maxPages;
    for (;;) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("page"), QString::number(page));
        query.addQueryItem(QStringLiteral("page_size"), QString::number(kPageSize));
        query.addQueryItem(QStringLiteral("pull_align_time"), QString::number(kPullAlignTime));
        // The catch-up after a reconnect pulls notes, not tags: this pull is never dropped.
        auto pulling = _dio.getProtobufBytes(QStringLiteral("/v1/pull/tag"), query, false);
        const auto body = co_await std::move(pulling);
        if (!body) {
            co_return false;
        }
        const auto message = db::ProtoCodec::fromBuffer<vl_user_tag::VlUserTag>(body->first);
        if (!message || message->code() != 100) {
            co_return false;
        }
        LogUtils::i(QStringLiteral(" 第 %1 =======>  %2").arg(page).arg(message->data_size()));
        ++fetched;
        // The page limit is fixed by the first answer; a total that changes on later pages does
        // not move it.
        if (!maxPages) {
            // A server that ignores "page" would otherwise be asked for ever.
            maxPages = maxTagPages(message->total());
        }
        bool brought = false;
        for (const auto& item : message->data()) {
            auto tag = TagList::fromJson(db::ProtoCodec::toJson(item));
            // Tags can shift between pages while the pull runs and then appear twice. Repeated
            // names are dropped, so pulled.size() counts distinct names when it is compared with
            // the total.
            if (tag.ok() && !seen.contains(tag.value().name.value_or(QString()))) {
                seen.insert(tag.value().name.value_or(QString()));
                pulled.append(tag.value());
                brought = true;
            }
        }
        maxUpdateTime = std::max<qint64>(maxUpdateTime, message->max_update_time());
        // The whole list is needed before any deletion: a tag of a later page is not "gone".
        if (message->data_size() == 0 || pulled.size() >= message->total()) {
            LogUtils::d(QStringLiteral("服务器总数据：%1").arg(pulled.size()));
            co_return true;
        }
        // A page that adds no new name stops the pull, since asking further could go on without
        // progress.
        if (!brought || fetched >= *maxPages) {
            // Short of the total: the list is incomplete, so nothing may be deleted from it.
            LogUtils::w(QStringLiteral("标签拉取停止: 第 %1 页 无新数据=%2 已有 %3/%4")
                            .arg(page)
                            .arg(!brought)
                            .arg(pulled.size())
                            .arg(message->total()));
            co_return false;
        }
        ++page;
    }
}

// For a total of 600 this is 898 / 299 = 3 full steps plus 1, so 4 pages. A total of 0 or less
// allows 1.
int TagSyncUtil::maxTagPages(qint64 total) {
    const qint64 pages = total <= 0 ? 0 : (total + kPageSize - 1) / kPageSize;
    // The bound is applied in 64 bits before the cast, so a huge total cannot overflow the int.
    return static_cast<int>(std::min<qint64>(pages, kMaxPagesBound)) + 1;
}

// Works on its arguments alone and changes no stored data. Each pulled tag is matched by name
// first, then by the former name of a pending local rename, and is otherwise taken as new.
TagSyncUtil::Plan TagSyncUtil::reconcile(const QList<TagList>& local, const QList<TagList>& pulled) {
    QHash<QString, qsizetype> byName;
    QHash<QString, qsizetype> renames;
    for (qsizetype i = 0; i < local.size(); ++i) {
        const QString name = local[i].name.value_or(QString());
        byName.insert(name, i);
        // Until a rename is uploaded, the server still lists the tag under its former name.
        // Without this index the pulled tag would look new and come back beside the renamed row.
        if (isPending(local[i]) && !local[i].original_name.value_or(QString()).isEmpty()) {
            renames.insert(*local[i].original_name, i);
        }
    }
    Plan plan;
    QSet<qsizetype> touched;
    for (TagList row : pulled) {
        const QString name = row.name.value_or(QString());
        const qint64 pulledTime = timeOf(row);
        if (byName.contains(name)) {
            const qsizetype i = byName.value(name);
            const TagList& l = local[i];
            // Marked even when the local row wins, because an unmarked settled row is deleted
            // further down.
            touched.insert(i);
            // The two cases differ on equal times. With a local time of 100, a pending row is
            // replaced from 100 upwards and kept against 99, while a settled row is replaced from
            // 101 upwards and left alone at 100.
            const bool replace = isPending(l) ? !(pulledTime < timeOf(l)) : timeOf(l) < pulledTime;
            if (replace) {
                row.id = l.id;
                plan.writes.append(row);
            } else if (isPending(l)) {
                LogUtils::d(QStringLiteral("标签批量处-待上传 笔记 -- %1  --  ").arg(timeOf(l)));
            }
        } else if (renames.contains(name)) {
            const qsizetype i = renames.value(name);
            touched.insert(i);
            // The pulled tag must be strictly newer to undo the local rename; it then takes over
            // the id of the renamed row. On equal times the rename stays.
            if (timeOf(local[i]) < pulledTime) {
                row.id = local[i].id;
                plan.writes.append(row);
            }
        } else {
            // Any id that came with the pulled data is cleared, so the tag is not mistaken for the
            // replacement of a local row.
            row.id.reset();
            plan.writes.append(row);
        }
    }
    // A settled row that no pulled tag matched is gone on the server. A pending one is kept, as
    // the server may not have heard of it yet.
    for (qsizetype i = 0; i < local.size(); ++i) {
        if (!touched.contains(i) && !isPending(local[i])) {
            plan.deletions.append(local[i].name.value_or(QString()));
        }
    }
    return plan;
}

bool TagSyncUtil::applyPlan(const Plan& plan, const QString& userId) {
    // The plan was made from this user's rows; written under another account it would delete
    // that account's tags.
    if (db::DbCurrentUser::currentUserId() != userId) {
        LogUtils::e(QStringLiteral("标签批量写入跳过: 账号已切换"));
        return false;
    }
    QList<QJsonObject> maps;
    maps.reserve(plan.writes.size());
    for (const TagList& tag : plan.writes) {
        // The id is that of the local row being replaced, or none for a new tag.
        maps.append(tag.toDBJson(tag.id));
    }
    return db::NoteHelper::instance().batchDisposeTag(maps, plan.deletions);
}

}  // namespace vorlen
