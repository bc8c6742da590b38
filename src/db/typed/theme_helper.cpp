#include "db/typed/theme_helper.h"

#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "db/db_current_user.h"
#include "db/typed/theme_block_relation_dao.h"
#include "db/typed/theme_block_relation_helper.h"
#include "db/typed/theme_clock.h"
#include "db/typed/theme_dao.h"
#include "db/typed/vl_database.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

QVariant textOrNull(const QJsonValue& v) {
    return v.isString() ? QVariant(v.toString()) : QVariant();
}

qint64 intOr(const QJsonValue& v, qint64 fallback) {
    return json::wholeNumber(v).value_or(fallback);
}

QJsonValue jsonText(const std::optional<QString>& v) {
    return v ? QJsonValue(*v) : QJsonValue();
}

QJsonValue jsonList(const std::optional<QStringList>& v) {
    return v ? QJsonValue(QJsonArray::fromStringList(*v)) : QJsonValue();
}

QString localText(const QDateTime& t) {
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

}  // namespace

ThemeHelper& ThemeHelper::instance() {
    // Rebuilt when the current typed store changes (another services object became current).
    static std::unique_ptr<ThemeHelper> helper;
    VLDatabase& database = VLDatabase::instance();
    if (!helper || &helper->_db != &database) {
        helper = std::make_unique<ThemeHelper>(database);
    }
    return *helper;
}

ThemeHelper::ThemeHelper(VLDatabase& database) : _db(database) {}

qint64 ThemeHelper::currentUserId() {
    return DbCurrentUser::currentNumericId();
}

void ThemeHelper::setCorrectedClock(std::function<qint64()> nowMs) {
    theme_clock::setCorrectedClock(std::move(nowMs));
}

QDateTime ThemeHelper::correctedNow() {
    return theme_clock::correctedNow();
}

std::optional<QDateTime> ThemeHelper::parseDateTime(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    QString text = value.toString().trimmed();
    if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) {
        text[10] = QLatin1Char('T');
    }
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (!d.isValid()) {
            return std::nullopt;
        }
        t = d.startOfDay();
    }
    return t;
}

QVariant ThemeHelper::listToString(const QJsonValue& list) {
    const QJsonArray a = list.toArray();
    if (!list.isArray() || a.isEmpty()) {
        return {};
    }
    QJsonArray strings;
    for (const QJsonValue& v : a) {
        strings.append(v.isString() ? v.toString() : json::textForm(v));
    }
    return QString::fromUtf8(QJsonDocument(strings).toJson(QJsonDocument::Compact));
}

std::optional<QStringList> ThemeHelper::parseList(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(("{\"v\":" + *text + "}").toUtf8(), &err);
    if (err.error == QJsonParseError::NoError) {
        const QJsonValue v = doc.object().value("v");
        if (!v.isArray()) {
            return std::nullopt;
        }
        QStringList out;
        for (const QJsonValue& e : v.toArray()) {
            out.append(e.isString() ? e.toString() : json::textForm(e));
        }
        return out;
    }
    LogUtils::i("转换主题model数据（db）：" + err.errorString());
    QStringList out;
    for (const QString& piece : text->split(QLatin1Char(','))) {
        if (!piece.isEmpty()) {
            out.append(piece);
        }
    }
    return out;
}

Companion ThemeHelper::toDb(const QJsonObject& t) {
    const QDateTime now = correctedNow();
    const QJsonValue userId = t.value("user_id");
    return Companion{
        {"user_id", json::wholeNumber(userId).value_or(currentUserId())},
        {"theme_id", t.value("unique_id").toString()},
        {"title", t.value("theme_name").isString() ? t.value("theme_name").toString() : QString()},
        {"cover_url", textOrNull(t.value("cover"))},
        {"local_cover_path", textOrNull(t.value("localCoverPath"))},
        {"cover_uploaded", intOr(t.value("cover_uploaded"), 0)},
        {"note_count", intOr(t.value("note_count"), 0)},
        {"symbol", textOrNull(t.value("theme_symbol"))},
        {"tags", listToString(t.value("theme_tags"))},
        {"blocks", listToString(t.value("blocks"))},
        {"remark", textOrNull(t.value("remark"))},
        {"status", intOr(t.value("status"), 0)},
        {"operation_type", intOr(t.value("operation_type"), 0)},
        {"sync_state", intOr(t.value("sync_state"), 0)},
        {"created_at", parseDateTime(t.value("created_at")).value_or(now)},
        {"updated_at", parseDateTime(t.value("updated_at")).value_or(now)},
    };
}

QJsonObject ThemeHelper::fromDb(const DbTheme& r) {
    // A stored operation number outside initial..delete reads as initial.
    const qint64 op = r.operationType >= 0 && r.operationType <= 3 ? r.operationType : 0;
    return QJsonObject{{"user_id", r.userId},
                       {"unique_id", r.themeId},
                       {"theme_name", r.title},
                       {"cover", jsonText(r.coverUrl)},
                       {"localCoverPath", jsonText(r.localCoverPath)},
                       {"cover_uploaded", r.coverUploaded},
                       {"note_count", r.noteCount},
                       {"theme_symbol", jsonText(r.symbol)},
                       {"theme_tags", jsonList(parseList(r.tags))},
                       {"blocks", jsonList(parseList(r.blocks))},
                       {"remark", jsonText(r.remark)},
                       {"status", r.status},
                       {"operation_type", op},
                       {"sync_state", r.syncState},
                       {"created_at", localText(r.createdAt)},
                       {"updated_at", localText(r.updatedAt)}};
}

std::optional<QJsonObject> ThemeHelper::getByThemeId(const QString& themeId) {
    QString error;
    const auto row = _db.themeDao().getThemeById(themeId, currentUserId(), &error);
    if (!row) {
        LogUtils::e("ThemeHelper.getByThemeId error: " + error);
        return std::nullopt;
    }
    return *row ? std::optional<QJsonObject>(fromDb(**row)) : std::nullopt;
}

bool ThemeHelper::insert(const QJsonObject& theme) {
    if (theme.value("unique_id").toString().isEmpty()) {
        LogUtils::e(QStringLiteral("ThemeHelper.insert error: the theme has no unique_id"));
        return false;
    }
    QString error;
    if (!_db.themeDao().insertTheme(toDb(theme), &error)) {
        LogUtils::e("ThemeHelper.insert error: " + error);
        return false;
    }
    return true;
}

bool ThemeHelper::updateByThemeId(const QString& themeId, const QJsonObject& theme) {
    QString error;
    const auto r = _db.themeDao().updateThemeById(themeId, toDb(theme), currentUserId(), &error);
    if (!r) {
        LogUtils::e("ThemeHelper.updateByThemeId error: " + error);
        return false;
    }
    return *r;
}

QList<QJsonObject> ThemeHelper::listAll(bool isOnlyOffline, const std::optional<QString>& search,
                                        std::optional<ThemeSortType> sortType) {
    QString error;
    const auto rows = _db.themeDao().getAllThemes(
        currentUserId(), ThemeListQuery{false, isOnlyOffline, search, sortType}, &error);
    if (!rows) {
        LogUtils::e("ThemeHelper.listAll error: " + error);
        return {};
    }
    QList<QJsonObject> out;
    for (const DbTheme& t : *rows) {
        out.append(fromDb(t));
    }
    return out;
}

bool ThemeHelper::deleteTheme(const QString& themeId) {
    const qint64 user = currentUserId();
    const DbResult r = _db.transaction([&]() -> DbResult {
        if (ThemeBlockRelationHelper::instance().deleteAllRelationsByThemeId(themeId)) {
            LogUtils::i("ThemeHelper.delete: 软删除了主题的所有关联记录 (themeId: " + themeId + ")");
        } else {
            LogUtils::w("ThemeHelper.delete: 软删除关联记录失败 (themeId: " + themeId + ")");
        }
        QString error;
        const auto deleted = _db.themeDao().deleteTheme(themeId, user, &error);
        if (!deleted) {
            return dbFailure(error);
        }
        if (!*deleted) {
            return dbFailure("软删除主题失败 (themeId: " + themeId + ")");
        }
        LogUtils::i("ThemeHelper.delete: 软删除主题成功 (themeId: " + themeId + ")");
        return DbResult::success();
    });
    if (!r.ok()) {
        LogUtils::e("ThemeHelper.delete error: " + r.error().message);
    }
    return r.ok();
}

bool ThemeHelper::deletePermanently(const QString& themeId) {
    const qint64 user = currentUserId();
    QString error;
    const auto links =
        _db.themeBlockRelationDao().deleteAllRelationsByThemeIdPermanently(themeId, user, &error);
    if (!links) {
        LogUtils::e("ThemeHelper.deletePermanently error: " + error);
        return false;
    }
    LogUtils::i(QStringLiteral("ThemeHelper.deletePermanently: 删除了 %1 条关联记录").arg(*links));
    const auto themes = _db.themeDao().deleteThemePermanently(themeId, user, &error);
    if (!themes) {
        LogUtils::e("ThemeHelper.deletePermanently error: " + error);
        return false;
    }
    LogUtils::i(QStringLiteral("ThemeHelper.deletePermanently: 删除了 %1 条主题记录").arg(*themes));
    return *themes > 0;
}

}  // namespace vorlen::db
