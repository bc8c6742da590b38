/*
 * Turns typed feedback into a request body with the two version strings kept since construction,
 * posts it through the shared HTTP client and reduces the optional answer to a success flag.
 */
#include "settings/tell_us_logic.h"

#include <optional>

#include "foundation/http/dio_manager.h"
#include "foundation/toast_util.h"

namespace vorlen {

TellUsLogic::TellUsLogic(DioManager& client, QString osVersion, QString appVersion)
    : _client(client), _osVersion(std::move(osVersion)), _appVersion(std::move(appVersion)) {}

QJsonObject TellUsLogic::body(const QString& content) const {
    return {{"content", content},
            {"os_version", _osVersion},
            {"server_version", _appVersion},
            {"source", QStringLiteral("window")}};
}

// The text comes by value, so the coroutine owns it while it waits for the answer.
QCoro::Task<bool> TellUsLogic::submit(QString content) {
    if (content.isEmpty()) {
        ToastUtil::showWaringToast(QStringLiteral("请填写反馈内容"));
        co_return false;
    }
    auto posting = _client.postFormThen(kPath, body(content));
    const std::optional<QJsonValue> answer = co_await std::move(posting);
    co_return answer.has_value();
}

}  // namespace vorlen
