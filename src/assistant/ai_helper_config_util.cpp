/*
 * Holds the assistant's configuration in memory, mirrors it to the key-value store, and refreshes
 * it from the server in two steps: the handler description, then the preset questions of a scene.
 * upAiConfig takes the first step only while no model id is known, and both paths end in
 * getAiHintConfig, which merges the questions into whatever configuration is current by then.
 * Results travel through the callbacks, not through the coroutine's return value. The object may
 * be destroyed while a request is pending, so each request is followed by a check before a member
 * is touched again.
 */
#include "assistant/ai_helper_config_util.h"

#include <QJsonArray>

#include "assistant/ai_assistant_text_sanitizer.h"
#include "foundation/app_storage_util.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"

namespace vorlen::assistant {

namespace {

// Either sign of success is enough: a reply with another code still counts when its status flag is
// set.
bool answered(const APIResponse<>& r) {
    return r.code == 200 || r.status;
}

// Compares titles position by position, so the same questions in another order count as different.
// A missing list equals an empty one.
bool sameHints(const std::optional<QList<AiHintConfig>>& a, const QList<AiHintConfig>& b) {
    const QList<AiHintConfig> left = a.value_or(QList<AiHintConfig>());
    if (left.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < left.size(); ++i) {
        if (left.at(i).title != b.at(i).title) {
            return false;
        }
    }
    return true;
}

}  // namespace

AiModelConfig copyAiAssistantConfigWithHintList(const AiModelConfig& config,
                                                const QList<AiHintConfig>& hints) {
    AiModelConfig c = config;
    c.aiHintList = hints;
    return c;
}

// Leaves a list that is present but empty, not an absent one.
AiModelConfig copyAiAssistantConfigWithoutHintList(const AiModelConfig& config) {
    return copyAiAssistantConfigWithHintList(config, {});
}

AiModelConfig AiHelperConfigUtil::aiConfig() {
    // The store is read only while nothing is in memory. A stored value that fails to parse gives
    // a default configuration, which is then kept like a good one.
    if (!_config) {
        const QJsonValue stored = AppStorageUtil::get(QLatin1String(kStoreKey), QJsonObject());
        auto read = AiModelConfig::fromJson(stored.toObject());
        _config = read.ok() ? std::move(read).value() : AiModelConfig();
    }
    return *_config;
}

void AiHelperConfigUtil::setAiConfig(const AiModelConfig& config) {
    _config = config;
    AppStorageUtil::put(QLatin1String(kStoreKey), config.toJson());
}

QCoro::Task<> AiHelperConfigUtil::upAiConfig(std::optional<QString> blockUniqueId, ConfigCallback callback,
                                             LoadingCallback loading, ChatPageFromEnum sceneType) {
    const AiModelConfig current = aiConfig();
    // Without a model id the description has to come first. That path requests the questions
    // itself, so going on after it would ask for them twice, with callbacks already moved away.
    if (!current.llmId) {
        co_await getAiConfigFromServer(std::move(blockUniqueId), std::move(callback), std::move(loading),
                                       sceneType);
        co_return;
    }
    const bool isHome = sceneType == ChatPageFromEnum::home;
    // Home shows the questions it already has before the request starts. getAiHintConfig later
    // calls back for home only if the fresh list differs, so an unchanged list is not delivered
    // twice.
    if (isHome && current.aiHintList && !current.aiHintList->isEmpty() && callback) {
        callback(current);
    }
    co_await getAiHintConfig(std::move(blockUniqueId), std::move(callback), isHome, std::move(loading),
                             sceneValue(sceneType));
}

QCoro::Task<> AiHelperConfigUtil::getAiConfigFromServer(std::optional<QString> blockUniqueId,
                                                        ConfigCallback callback, LoadingCallback loading,
                                                        ChatPageFromEnum sceneType) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("ai_handler"), QStringLiteral("assistant"));
    QPointer<AiHelperConfigUtil> self(this);
    const APIResponse<> r =
        co_await VlApiExt::request(endpoint(VLApi::getAiHandlerInfo), std::nullopt, query, {}, _client);
    if (!self) {
        co_return;
    }
    if (answered(r)) {
        const QJsonObject data =
            r.data ? r.data->toObject().value(QStringLiteral("data")).toObject() : QJsonObject();
        // Built from scratch rather than from the current configuration, so questions kept earlier
        // are not carried over. An answered reply without usable data still replaces what was
        // held.
        AiModelConfig c;
        // Qt reports JSON numbers as doubles; an id of another type is ignored.
        if (data.value(QStringLiteral("id")).isDouble()) {
            c.llmId = static_cast<qint64>(data.value(QStringLiteral("id")).toDouble());
        }
        const QJsonValue title = data.value(QStringLiteral("title"));
        const QJsonValue description = data.value(QStringLiteral("description"));
        const QJsonValue icon = data.value(QStringLiteral("icon"));
        if (title.isString()) {
            c.title = AiAssistantTextSanitizer::sanitize(title.toString());
        }
        if (description.isString()) {
            c.introduce = AiAssistantTextSanitizer::sanitize(description.toString());
        }
        if (icon.isString()) {
            c.icon = icon.toString();
        }
        setAiConfig(c);
        if (callback) {
            callback(c);
        }
    } else if (callback) {
        // Failure is reported as an empty optional, and the configuration in memory and in the
        // store stays as it was.
        callback(std::nullopt);
    }
    // Runs after a failure too. The callback may be moved only here, since the branches above
    // still call it.
    co_await getAiHintConfig(std::move(blockUniqueId), std::move(callback),
                             sceneType == ChatPageFromEnum::home, std::move(loading), sceneValue(sceneType));
}

QCoro::Task<> AiHelperConfigUtil::getAiHintConfig(std::optional<QString> blockUniqueId,
                                                  ConfigCallback callback, bool isHome,
                                                  LoadingCallback loading, int sceneNumber) {
    if (loading) {
        loading(true);
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("scene_type"), QString::number(sceneNumber));
    // Without a block the parameter is sent empty rather than left out.
    query.addQueryItem(QStringLiteral("block_unique_id"), blockUniqueId.value_or(QString()));
    QPointer<AiHelperConfigUtil> self(this);
    const APIResponse<> r = co_await VlApiExt::request(endpoint(VLApi::getAiHelperPresetQuestions),
                                                       std::nullopt, query, {}, _client);
    if (!self) {
        co_return;  // the loading callback's owner guards itself
    }
    const QJsonValue data = r.data ? r.data->toObject().value(QStringLiteral("data")) : QJsonValue();
    if (answered(r) && data.isArray()) {
        QStringList texts;
        for (const QJsonValue& v : data.toArray()) {
            // Null becomes an empty string, which sanitizeList drops, so it never turns into a
            // blank question.
            texts.append(v.isString() ? v.toString() : (v.isNull() ? QString() : json::textForm(v)));
        }
        QList<AiHintConfig> hints;
        for (const QString& t : AiAssistantTextSanitizer::sanitizeList(texts)) {
            hints.append(AiHintConfig{t});
        }
        // Read after the wait, since the configuration may have changed meanwhile. The comparison
        // must also come before setAiConfig, or the new list would be compared with itself.
        const AiModelConfig current = aiConfig();
        const bool changed = !sameHints(current.aiHintList, hints);
        const AiModelConfig next = copyAiAssistantConfigWithHintList(current, hints);
        // Only home's questions are kept; those of another scene reach the callback alone and
        // leave home's list untouched.
        if (isHome) {
            setAiConfig(next);
        }
        if ((!isHome || changed) && callback) {
            callback(next);
        }
    }
    if (loading) {
        loading(false);
    }
}

}  // namespace vorlen::assistant
