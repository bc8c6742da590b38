/*
 * Manages theme links on top of the link and theme DAOs, turning their nullopt failures into log
 * lines and plain return values. syncThemeRelations is the main path: in one transaction it
 * deletes the theme's links, inserts the new set and updates the theme row, so links, note_count
 * and blocks agree. Because errors become 0, false or an empty list, a caller can tell a failure
 * from nothing to do only through the log.
 */
#include "db/typed/theme_block_relation_helper.h"

#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "db/db_current_user.h"
#include "db/typed/theme_block_relation_dao.h"
#include "db/typed/theme_dao.h"
#include "db/typed/theme_helper.h"
#include "db/typed/vl_database.h"
#include "foundation/local_log.h"

namespace vorlen::db {

ThemeBlockRelationHelper& ThemeBlockRelationHelper::instance() {
    // Rebuilt when the current typed store changes (another services object became current).
    static std::unique_ptr<ThemeBlockRelationHelper> helper;
    VLDatabase& database = VLDatabase::instance();
    // Addresses are compared because the helper holds a reference to its store. Replacing the
    // helper destroys the previous one, so a reference from an earlier call should not be kept
    // across a store change.
    if (!helper || &helper->_db != &database) {
        helper = std::make_unique<ThemeBlockRelationHelper>(database);
    }
    return *helper;
}

ThemeBlockRelationHelper::ThemeBlockRelationHelper(VLDatabase& database) : _db(database) {}

qint64 ThemeBlockRelationHelper::currentUserId() {
    return DbCurrentUser::currentNumericId();
}

int ThemeBlockRelationHelper::syncThemeRelations(const QString& themeId, const QStringList& uniqueIds) {
    // Read once, so that the links and the theme row are changed for the same user throughout.
    const qint64 user = currentUserId();
    int created = 0;
    const DbResult r = _db.transaction([&]() -> DbResult {
        QString error;
        // Deleting first clears live and removed rows alike, so createRelations finds no link
        // standing and inserts one for each id.
        const auto deleted =
            _db.themeBlockRelationDao().deleteAllRelationsByThemeIdPermanently(themeId, user, &error);
        if (!deleted) {
            return dbFailure(error);
        }
        LogUtils::i(
            QStringLiteral("ThemeBlockRelationHelper.syncThemeRelations: 删除了 %1 条关联记录 (themeId: %2)")
                .arg(*deleted)
                .arg(themeId));
        QStringList ids;
        QSet<QString> seen;
        // Drops empty ids and repeats while keeping the order, which the QSet alone would lose: b,
        // an empty id, a, b becomes b, a, giving note_count 2 and blocks ["b","a"].
        for (const QString& id : uniqueIds) {
            if (!id.isEmpty() && !seen.contains(id)) {
                seen.insert(id);
                ids.append(id);
            }
        }
        Companion change;
        if (!ids.isEmpty()) {
            const auto n = _db.themeBlockRelationDao().createRelations(themeId, ids, user, &error);
            if (!n) {
                return dbFailure(error);
            }
            created = *n;
            change.set("note_count", qint64(std::max(created, 0)));
            change.set("blocks",
                       QString::fromUtf8(
                           QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
        } else {
            change.set("note_count", qint64(0));
            // Set explicitly, because leaving blocks out of the change would keep the old list in
            // the row.
            change.set("blocks", QVariant());
        }
        // The themes' one clock (server-corrected once installed), so a link change never looks
        // newer than the edit sent right after it.
        change.set("updated_at", ThemeHelper::correctedNow());
        const auto updated = _db.themeDao().updateThemeById(themeId, change, user, &error);
        if (!updated) {
            return dbFailure(error);
        }
        // False means that the theme row is missing or that no row was updated. Failing here
        // undoes the link changes made above, so links and theme row stay in step.
        if (!*updated) {
            return dbFailure("更新主题笔记数量和blocks字段失败 (themeId: " + themeId + ")");
        }
        if (!ids.isEmpty()) {
            LogUtils::i(
                QStringLiteral(
                    "ThemeBlockRelationHelper.syncThemeRelations: 成功同步 %1 条关联记录 (themeId: %2)")
                    .arg(created)
                    .arg(themeId));
        }
        return DbResult::success();
    });
    if (!r.ok()) {
        LogUtils::e("ThemeBlockRelationHelper.syncThemeRelations error: " + r.error().message);
        return 0;
    }
    return created;
}

int ThemeBlockRelationHelper::deleteAllRelationsByThemeIdPermanently(const QString& themeId) {
    QString error;
    // Touches the links only; note_count and blocks in the theme row stay as they are.
    const auto n =
        _db.themeBlockRelationDao().deleteAllRelationsByThemeIdPermanently(themeId, currentUserId(), &error);
    if (!n) {
        LogUtils::e("ThemeBlockRelationHelper.deleteAllRelationsByThemeIdPermanently error: " + error);
        return 0;
    }
    return *n;
}

bool ThemeBlockRelationHelper::deleteAllRelationsByThemeId(const QString& themeId) {
    const qint64 user = currentUserId();
    QString error;
    const auto n = _db.themeBlockRelationDao().deleteAllRelationsByThemeId(themeId, user, &error);
    // A missing theme row is no error here: the count reset then simply changes nothing.
    const bool failed = !n || (*n > 0 && !_db.themeDao().updateNoteCount(themeId, user, &error).has_value());
    if (failed) {
        LogUtils::e("ThemeBlockRelationHelper.deleteAllRelationsByThemeId error: " + error);
        return false;
    }
    // With no link marked this answers false and the theme is left alone, since the check above
    // skips the count reset for 0.
    return *n > 0;
}

QList<QPair<QString, QJsonObject>> ThemeBlockRelationHelper::getLatestThemeByBlockIds() {
    QString error;
    const auto latest = _db.themeBlockRelationDao().getLatestThemeByBlockIds(currentUserId(), &error);
    if (!latest) {
        LogUtils::e("ThemeBlockRelationHelper.getLatestThemeByBlockIds error: " + error);
        return {};
    }
    if (latest->isEmpty()) {
        return {};
    }
    QList<QPair<QString, QJsonObject>> out;
    for (const auto& [block, themeId] : *latest) {
        // The query answers theme ids only, so the theme is read here through ThemeHelper, once
        // per note even when several notes share it.
        if (const auto theme = ThemeHelper::instance().getByThemeId(themeId)) {
            out.append({block, *theme});
        }
    }
    LogUtils::i(
        QStringLiteral("ThemeBlockRelationHelper.getLatestThemeByBlockIds: 成功获取 %1 个笔记的最新主题")
            .arg(out.size()));
    return out;
}

}  // namespace vorlen::db
