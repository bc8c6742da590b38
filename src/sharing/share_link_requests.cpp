/*
 * Asks the server about sharing a note and words the invitation that carries the link. One request
 * checks the note's content, the other trades its id and two switches for a link. Both are
 * coroutines that keep no state between calls and turn a refused or malformed answer into one
 * plain result, false or no link, without the reason.
 */
#include "sharing/share_link_requests.h"

#include <QJsonObject>
#include <QUrl>

#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "models/small_models.h"

namespace vorlen::sharing {

QString ShareLinkRequests::invitationText(const QString& userName, const QString& link) {
    return QStringLiteral("【Vorlen_") + userName +
           QStringLiteral("】给你分享了一条Vorlen笔记，点击链接就能查看哦～") + link;
}

QCoro::Task<bool> ShareLinkRequests::isAuthenticateViolations(QString uniqueId, DioManager* client) {
    DioManager& dio = client ? *client : DioManager::getInstance();
    // The id is one path segment, whatever it holds.
    const QString url = Environment::instance().serverHost() + kSensitivePath + QLatin1Char('/') +
                        QString::fromLatin1(QUrl::toPercentEncoding(uniqueId));
    const QUrlQuery query;
    RequestOptions options;
    options.receiveTimeoutMs = kSensitiveTimeoutMs;
    auto getting = dio.get(url, query, options);
    const HttpResponse r = co_await std::move(getting);
    const APIResponse<> answer = VlApiExt::responseOf(r, false);
    if (!answer.status || !answer.data || !answer.data->isObject()) {
        co_return false;
    }
    // The answer's inner data must hold something: an absent or null one counts as a failed check,
    // not as one without findings.
    const QJsonValue data = answer.data->toObject().value(QStringLiteral("data"));
    if (data.isNull() || data.isUndefined()) {
        co_return false;
    }
    // The sense flips here: a finding gives false, so true means the note passed, despite the
    // method's name.
    co_return !AuthenticateViolationsBean::toModel(data).hasFinding();
}

QCoro::Task<std::optional<QString>> ShareLinkRequests::getShareLink(QString uniqueId, bool allowSave,
                                                                    bool showAudio, DioManager* client) {
    const std::optional<QJsonValue> body =
        QJsonValue(QJsonObject{{QStringLiteral("unique_id"), uniqueId},
                               {QStringLiteral("is_allow_save"), allowSave ? 1 : 0},
                               {QStringLiteral("is_share_show_audio"), showAudio ? 1 : 0}});
    const Endpoint e = endpoint(VLApi::getShareLinkV2);
    const QUrlQuery query;
    const RequestOptions options;
    auto sending = VlApiExt::request(e, body, query, options, client);
    const APIResponse<> r = co_await std::move(sending);
    // Code 100 is accepted even when status is false, but without an object as data there is no
    // link either way.
    if (!(r.code == 100 || r.status) || !r.data || !r.data->isObject()) {
        LogUtils::w(QStringLiteral("share link refused: ") + uniqueId);
        co_return std::nullopt;
    }
    // toObject() gives an empty object for a missing or differently typed value, so a wrong shape
    // ends in the check below.
    const QJsonValue url =
        r.data->toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("share_url"));
    if (!url.isString() || url.toString().isEmpty()) {
        co_return std::nullopt;
    }
    co_return url.toString();
}

}  // namespace vorlen::sharing
