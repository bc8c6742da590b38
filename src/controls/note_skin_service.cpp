/*
 * Fetches the list of skins and copies the skins of a user's existing notes into the local note
 * table. The copy runs in three steps: it collects all pages in memory, writes them in one update,
 * then stores a per-user flag that makes later calls return early. A failed request, an unreadable
 * page body or a failed update ends it before the flag is set, so a later call starts again at
 * page one. Both requests share one success test, but they treat unreadable elements differently:
 * the list is given up, the copy skips the note.
 */
#include "controls/note_skin_service.h"

#include <QPointer>

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include "db/typed/note_helper.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/note_service.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"

namespace vorlen::controls {
namespace {

// Either sign is enough: code 200, or a set status with another code.
bool succeeded(const APIResponse<>& r) {
    return r.code == 200 || r.status;
}

// Gives the bare JSON literal null for a missing number, because skinText pastes the result into
// its text unquoted.
QString numberOrNull(std::optional<qint64> v) {
    return v ? QString::number(*v) : QStringLiteral("null");
}

}  // namespace

Endpoint endpoint(NoteSkin api) {
    switch (api) {
        case NoteSkin::getSkinList:
            break;
    }
    return Endpoint{QStringLiteral("v1/skin/list"), RequestType::get};
}

QString toString(NoteSkin api) {
    switch (api) {
        case NoteSkin::getSkinList:
            break;
    }
    return QStringLiteral("NoteSkin.getSkinList");
}

QCoro::Task<std::optional<QList<NoteSkinList>>> NoteSkinService::getNoteSkinList(DioManager* client) {
    const Endpoint e = endpoint(NoteSkin::getSkinList);
    const APIResponse<> r =
        co_await VlApiExt::request(e, std::nullopt, QUrlQuery(), RequestOptions(), client);
    if (!succeeded(r)) {
        LogUtils::e(QStringLiteral("getNoteSkinList error: %1, %2").arg(r.code).arg(r.msg));
        // An error answer gives an empty list, which callers can tell apart from the nullopt of an
        // unreadable element.
        co_return QList<NoteSkinList>();
    }
    QList<NoteSkinList> out;
    // The answer's data is the whole body; the skins are its "data".
    const QJsonValue list =
        r.data && r.data->isObject() ? r.data->toObject().value(QStringLiteral("data")) : QJsonValue();
    if (!list.isArray()) {
        co_return out;
    }
    for (const QJsonValue& v : list.toArray()) {
        if (!v.isObject()) {
            LogUtils::e(QStringLiteral("getNoteSkinList error: an element is not an object"));
            // One bad element discards the skins already read, so a caller does not get a partial
            // list.
            co_return std::nullopt;
        }
        auto skin = NoteSkinList::fromJson(v.toObject());
        if (!skin.ok()) {
            LogUtils::e(QStringLiteral("getNoteSkinList error: ") + skin.error().message());
            co_return std::nullopt;
        }
        out.append(std::move(skin).value());
    }
    co_return out;
}

Result<SkinBackfillPage> NoteSkinService::unwrapDataList(const QJsonValue& body) {
    SkinBackfillPage page;
    // The body itself, or its "data", may be the list; a map gives its "list" or "data".
    const QJsonValue data = body.isObject() ? body.toObject().value(QStringLiteral("data")) : body;
    if (data.isArray()) {
        for (const QJsonValue& v : data.toArray()) {
            page.list.append(v);
        }
        return Result<SkinBackfillPage>::success(page);
    }
    if (!data.isObject()) {
        return Result<SkinBackfillPage>::success(page);
    }
    const QJsonObject o = data.toObject();
    // The presence of "list" decides, not its type: a map with "list" set to null gives an empty
    // page even if its "data" is an array.
    const QJsonValue list = o.contains(QStringLiteral("list")) ? o.value(QStringLiteral("list"))
                                                               : o.value(QStringLiteral("data"));
    if (!list.isArray()) {
        return Result<SkinBackfillPage>::success(page);
    }
    const QJsonValue total = o.value(QStringLiteral("total"));
    if (!total.isUndefined() && !total.isNull()) {
        const double t = total.toDouble();
        if (!total.isDouble() || t != double(qint64(t))) {
            return Result<SkinBackfillPage>::failure(-1, QStringLiteral("total is not an integer"));
        }
        page.total = qint64(t);
    }
    for (const QJsonValue& v : list.toArray()) {
        page.list.append(v);
    }
    return Result<SkinBackfillPage>::success(page);
}

QString NoteSkinService::existingNoteSkinSyncStorageKey(const QString& userId) {
    return QStringLiteral("existing_note_skin_blocks_synced_v1_") + userId;
}

std::optional<QString> NoteSkinService::skinText(const ContentBean& note) {
    if (!note.skin) {
        return std::nullopt;
    }
    // Written by hand: the JSON writer would sort "mode" before "skin_id".
    return QStringLiteral(R"({"skin_id":%1,"mode":%2})")
        .arg(numberOrNull(note.skin->skinId), numberOrNull(note.skin->mode));
}

QCoro::Task<> NoteSkinService::getExistingNoteSkinList(qint64 lastPullTime, SkinBackfillDeps deps) {
    // Returns without a request when no pull is recorded yet or when there is nowhere to keep the
    // flag or the skins.
    if (lastPullTime == kNoPullRecorded || !deps.store || !deps.notes) {
        co_return;
    }
    const QString userId = deps.userId ? deps.userId() : QString();
    if (userId.isEmpty()) {
        co_return;
    }
    const QString flagKey = existingNoteSkinSyncStorageKey(userId);
    if (deps.store->get(flagKey).toBool(false)) {
        co_return;
    }
    // The store and the client are the session's: a sign-out while a page is on its way ends
    // them, and this copy with them.
    const QPointer<KeyValueStore> store = deps.store;
    const QPointer<DioManager> client = deps.client;
    // Noted up front because a null client pointer has two meanings later: the shared client was
    // asked for, or the session's own client has been destroyed.
    const bool sharedClient = deps.client == nullptr;
    QList<ContentBean> notes;
    for (int page = 1; page <= kMaxPages; ++page) {
        const QJsonObject query{{"page", page}, {"size", kPageSize}, {"is_skin", 1}};
        const APIResponse<> r = co_await NoteService::getNoteList(query, deps.client);
        // Must come right after the await and before the store is used again, since the session
        // may have ended while the coroutine was suspended.
        if (!store || (!sharedClient && !client)) {
            co_return;
        }
        if (!succeeded(r)) {
            LogUtils::e(QStringLiteral("getExistingNoteSkinList error: %1, %2").arg(r.code).arg(r.msg));
            co_return;
        }
        const auto unwrapped = unwrapDataList(r.data.value_or(QJsonValue()));
        if (!unwrapped.ok()) {
            LogUtils::e(QStringLiteral("getExistingNoteSkinList error: ") + unwrapped.error().message);
            co_return;
        }
        const QList<QJsonValue>& list = unwrapped.value().list;
        if (list.isEmpty()) {
            break;
        }
        for (const QJsonValue& v : list) {
            if (!v.isObject()) {
                continue;
            }
            auto note = ContentBean::fromJson(v.toObject());
            if (!note.ok()) {
                LogUtils::e(QStringLiteral("getExistingNoteSkinList 解析单条失败: ") +
                            note.error().message());
                // An unreadable note is left out and the rest go on; the flag can still be set at
                // the end, so that note is not tried again.
                continue;
            }
            notes.append(std::move(note).value());
        }
        // Compares the raw count, not the notes that parsed, so a full page with unreadable
        // entries does not end the loop. With 170 notes the pages hold 80, 80 and 10, and the
        // third is the last; with 160 an empty third page ends it.
        if (list.size() < kPageSize) {
            break;
        }
    }
    QMap<QString, std::optional<QString>> skins;
    for (const ContentBean& n : notes) {
        if (n.unique_id && !n.unique_id->isEmpty()) {
            // A repeated id keeps the skin read last. A note without a skin is entered with
            // nullopt instead of being left out.
            skins.insert(*n.unique_id, skinText(n));
        }
    }
    // With nothing to write the update is skipped, yet the flag is still set, so a user without
    // skinned notes is not paged through again.
    if (!skins.isEmpty() && !deps.notes->updateNoteSkin(skins)) {
        LogUtils::e(QStringLiteral("getExistingNoteSkinList error: updateNoteSkin failed"));
        co_return;
    }
    // Set only after the update succeeded; set earlier, a failed write would never be retried.
    deps.store->put(flagKey, true);
    if (deps.refreshHostPage) {
        deps.refreshHostPage();
    }
}

}  // namespace vorlen::controls
