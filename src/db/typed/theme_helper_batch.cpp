// The one-pass write of a list of themes (a pulled page or a new local theme).
#include <QHash>

#include "db/typed/theme_block_relation_helper.h"
#include "db/typed/theme_dao.h"
#include "db/typed/theme_helper.h"
#include "db/typed/vl_database.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

struct LocalThemes {
    QHash<QString, QDateTime> updatedAt;
    QHash<QString, DbTheme> withCover;
};

bool isEmptyText(const QJsonValue& v) {
    return !v.isString() || v.toString().isEmpty();
}

bool sameCover(const QJsonValue& cover, const std::optional<QString>& stored) {
    const bool inputNull = !cover.isString();
    if (inputNull || !stored) {
        return inputNull && !stored;
    }
    return cover.toString() == *stored;
}

}  // namespace

QList<QJsonObject> ThemeHelper::batchUpsertFast(const QList<QJsonObject>& themes, bool compareUpdatedAt) {
    if (themes.isEmpty()) {
        return {};
    }
    QList<QJsonObject> applied;
    QList<Companion> changes;
    QStringList toDelete;
    LocalThemes local;
    const qint64 user = currentUserId();
    if (compareUpdatedAt) {
        QSet<QString> ids;
        for (const QJsonObject& t : themes) {
            if (!t.value("unique_id").toString().isEmpty()) {
                ids.insert(t.value("unique_id").toString());
            }
        }
        QString error;
        const auto rows = ids.isEmpty() ? std::optional<QList<DbTheme>>(QList<DbTheme>{})
                                        : _db.themeDao().getAllThemes(user, true, false, &error);
        if (!rows) {
            LogUtils::e("ThemeHelper.batchUpsertFast error: " + error);
            return {};
        }
        for (const DbTheme& r : *rows) {
            if (ids.contains(r.themeId)) {
                local.updatedAt.insert(r.themeId, r.updatedAt);
                if (r.localCoverPath && !r.localCoverPath->isEmpty()) {
                    local.withCover.insert(r.themeId, r);
                }
            }
        }
    }
    for (QJsonObject t : themes) {
        const QString id = t.value("unique_id").toString();
        if (json::wholeNumber(t.value("status")).value_or(-1) == 0 && !id.isEmpty()) {
            toDelete.append(id);
            applied.append(t);
            continue;
        }
        if (compareUpdatedAt && !id.isEmpty() && local.updatedAt.contains(id)) {
            const auto incoming = parseDateTime(t.value("updated_at"));
            if (!incoming || *incoming < local.updatedAt.value(id)) {
                continue;  // the stored copy is newer
            }
        }
        if (compareUpdatedAt && !id.isEmpty() && local.withCover.contains(id)) {
            const DbTheme& stored = local.withCover[id];
            if (sameCover(t.value("cover"), stored.coverUrl) && isEmptyText(t.value("localCoverPath"))) {
                t.insert("localCoverPath", *stored.localCoverPath);
                LogUtils::i("ThemeHelper.batchUpsertFast: 保留本地 localCoverPath (themeId: " + id + ")");
            }
        }
        changes.append(toDb(t));
        applied.append(t);
    }
    for (const QString& id : toDelete) {
        const int links = ThemeBlockRelationHelper::instance().deleteAllRelationsByThemeIdPermanently(id);
        LogUtils::i(QStringLiteral("ThemeHelper.batchUpsertFast: 物理删除了主题 %1 的 %2 条关联记录")
                        .arg(id)
                        .arg(links));
        QString error;
        const auto n = _db.themeDao().deleteThemePermanently(id, user, &error);
        if (!n) {
            LogUtils::e("ThemeHelper.batchUpsertFast: 物理删除主题 " + id + " 失败: " + error);
        } else if (*n > 0) {
            LogUtils::i("ThemeHelper.batchUpsertFast: 物理删除了主题 " + id);
        }
    }
    if (!changes.isEmpty()) {
        const DbResult r = _db.themeDao().batchUpsertThemes(changes);
        if (!r.ok()) {
            LogUtils::e("ThemeHelper.batchUpsertFast error: " + r.error().message);
            return {};
        }
    }
    LogUtils::i(QStringLiteral(
                    "ThemeHelper.batchUpsertFast: 批量处理 %1 条主题，实际执行 %2 条（compareUpdatedAt: %3）")
                    .arg(themes.size())
                    .arg(applied.size())
                    .arg(compareUpdatedAt ? "true" : "false"));
    return applied;
}

}  // namespace vorlen::db
