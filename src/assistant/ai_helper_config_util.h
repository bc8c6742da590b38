#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "assistant/assistant_enums.h"
#include "models/ai_model_config.h"

namespace vorlen {
class DioManager;
}

namespace vorlen::assistant {

/// A copy with the same texts and the given hint list (empty when none).
[[nodiscard]] AiModelConfig copyAiAssistantConfigWithHintList(const AiModelConfig& config,
                                                              const QList<AiHintConfig>& hints);
[[nodiscard]] AiModelConfig copyAiAssistantConfigWithoutHintList(const AiModelConfig& config);

/// The assistant's configuration: held in memory for the process, the notes-page scene's also
/// in the key-value store ("ai_helper_config"); refreshed from the handler description and the
/// preset questions of a scene, handed to a controller through callbacks.
class AiHelperConfigUtil final : public QObject {
    Q_OBJECT

public:
    using ConfigCallback = std::function<void(const std::optional<AiModelConfig>&)>;
    using LoadingCallback = std::function<void(bool)>;

    static constexpr const char* kStoreKey = "ai_helper_config";

    /// The window's API client; nullptr uses the shared one.
    explicit AiHelperConfigUtil(DioManager* client = nullptr, QObject* parent = nullptr)
        : QObject(parent), _client(client) {}

    /// The configuration in memory, read from the store on first use; never none.
    [[nodiscard]] AiModelConfig aiConfig();
    void setAiConfig(const AiModelConfig& config);

    /// Refreshes the configuration of a scene (home when the caller has none).
    QCoro::Task<> upAiConfig(std::optional<QString> blockUniqueId, ConfigCallback callback,
                             LoadingCallback loading, ChatPageFromEnum sceneType);
    /// Fetches the preset questions of a scene.
    QCoro::Task<> getAiHintConfig(std::optional<QString> blockUniqueId, ConfigCallback callback, bool isHome,
                                  LoadingCallback loading, int sceneNumber);

private:
    QCoro::Task<> getAiConfigFromServer(std::optional<QString> blockUniqueId, ConfigCallback callback,
                                        LoadingCallback loading, ChatPageFromEnum sceneType);

    DioManager* _client;
    std::optional<AiModelConfig> _config;
};

}  // namespace vorlen::assistant
