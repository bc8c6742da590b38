/*
 * Sends the theme requests through VlApiExt on the client given at construction and turns answers
 * into themes or symbols. List, create and edit hand back the raw answer, so their caller judges
 * it with succeeded and reads a list with parseList as separate steps. Delete and the symbol list
 * judge their own answer and reduce it to a plain result.
 */
#include "discovery/theme_service.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include "foundation/http/vl_api.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/sp_storage.h"

namespace vorlen::discovery {

namespace {
constexpr int kThemeUnknown = 400021;
}

bool ThemeService::succeeded(const APIResponse<>& answer) {
    // The envelope's success needs an HTTP 200 as well: a gateway error carrying a body of
    // code 200 is no success.
    return answer.status;
}

// A pull time of 0 leaves updated_at out and sends is_pull=true; 1700000000 sends
// updated_at=1700000000 and is_pull=false.
QCoro::Task<APIResponse<>> ThemeService::themeList(qint64 pullTime) {
    QUrlQuery query;
    if (pullTime != 0) {
        query.addQueryItem(QStringLiteral("updated_at"), QString::number(pullTime));
    }
    query.addQueryItem(QStringLiteral("is_pull"),
                       pullTime == 0 ? QStringLiteral("true") : QStringLiteral("false"));
    co_return co_await VlApiExt::request(endpoint(ThemeApiMethod::themeList), std::nullopt, query, {}, _api);
}

// The theme comes by value because the coroutine may outlive the caller's expression; its frame
// keeps the copy and the body alive until the answer arrives.
QCoro::Task<APIResponse<>> ThemeService::themeCreate(ThemeCover theme) {
    const QJsonValue body = theme.toSyncJson();
    co_return co_await VlApiExt::request(endpoint(ThemeApiMethod::themeCreate), body, {}, {}, _api);
}

QCoro::Task<APIResponse<>> ThemeService::themeEdit(ThemeCover theme) {
    const QJsonValue body = theme.toSyncJson();
    co_return co_await VlApiExt::request(endpoint(ThemeApiMethod::themeEdit), body, {}, {}, _api);
}

QCoro::Task<bool> ThemeService::themeDelete(QString uniqueId) {
    const APIResponse<> answer =
        co_await VlApiExt::requestWithPathSuffix(endpoint(ThemeApiMethod::themeDelete), uniqueId, _api);
    if (answer.status) {
        co_return true;
    }
    // The suffix call reports the body's own code; 400021 means the theme is already gone.
    const QJsonValue code =
        answer.data ? answer.data->toObject().value(QStringLiteral("code")) : QJsonValue();
    // Either place may carry the code, so deleting a theme twice still ends in true; other
    // failures give false.
    co_return answer.code == kThemeUnknown || json::wholeNumber(code) == kThemeUnknown;
}

// The cache is held by reference across the wait, so it must outlive the task.
QCoro::Task<QStringList> ThemeService::getSymbolList(KeyValueStore& cache) {
    const APIResponse<> answer =
        co_await VlApiExt::request(endpoint(ThemeApiMethod::themeSymbolList), std::nullopt, {}, {}, _api);
    const QJsonValue data = answer.data && answer.data->isObject()
                                ? answer.data->toObject().value(QStringLiteral("data"))
                                : QJsonValue();
    // An empty array passes this check and replaces the cached symbols with an empty list.
    if (!answer.status || !data.isArray()) {
        co_return {};
    }
    QStringList symbols;
    QJsonArray stored;
    for (const QJsonValue& item : data.toArray()) {
        symbols.append(json::textForm(item));
        stored.append(symbols.last());
    }
    LogUtils::i(QStringLiteral("符号表获取信息：") + QString::number(symbols.size()));
    sp_storage::put(cache, SPStorage::recordThemeSymbolCache, stored);
    co_return symbols;
}

std::optional<ThemePull> ThemeService::parseList(const APIResponse<>& answer) {
    if (!answer.data || !answer.data->isObject()) {
        return std::nullopt;
    }
    const QJsonValue data = answer.data->toObject().value(QStringLiteral("data"));
    if (!data.isObject()) {
        return std::nullopt;
    }
    const QJsonObject map = data.toObject();
    QJsonArray list;
    // The first key holding an array wins, even an empty one. With none of the three, the pull
    // succeeds with no themes.
    for (const char* key : {"list", "items", "data"}) {
        if (map.value(QLatin1String(key)).isArray()) {
            list = map.value(QLatin1String(key)).toArray();
            break;
        }
    }
    for (const char* key : {"total", "count"}) {
        const QJsonValue total = map.value(QLatin1String(key));
        // A missing or null total passes the decision on to count; the first one present decides
        // alone. A total of 2.5 rejects the answer even when count is 3. With neither present the
        // list is accepted, and the number is not compared with the list's length.
        if (!total.isUndefined() && !total.isNull()) {
            if (!json::wholeNumber(total)) {
                LogUtils::e(QStringLiteral("[ThemeManager] fetchThemeList error: total is no whole number"));
                return std::nullopt;
            }
            break;
        }
    }
    ThemePull pull;
    for (const QJsonValue& item : list) {
        // An entry that is no object is dropped without counting: a good theme, the number 5 and
        // an unreadable theme object give one theme and skipped 1.
        if (!item.isObject()) {
            continue;
        }
        ReadResult<ThemeCover> theme = ThemeCover::fromJson(item.toObject());
        if (!theme.ok()) {
            ++pull.skipped;
            LogUtils::e(QStringLiteral("[ThemeManager] fetchThemeList error: a theme does not convert: ") +
                        theme.error().message());
            continue;
        }
        pull.themes.append(theme.value());
    }
    return pull;
}

}  // namespace vorlen::discovery
