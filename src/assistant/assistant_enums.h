#pragma once

#include <QString>

#include <optional>

#include "models/content_bean.h"

namespace vorlen::assistant {

/// Who wrote a chat; the value is the wire "send_type".
enum class ChatEnum { user = 0, system = 1 };
/// The first of user, system with the value; user for any other value or none.
[[nodiscard]] ChatEnum chatEnumOf(std::optional<qint64> value);

/// What the chat area shows: the list, the loading placeholder, the welcome panel.
enum class ChatPageEnum { normal, loading, defaultHint };

/// Where the assistant was opened; the value is the wire "scene_type".
enum class ChatPageFromEnum { home = 0, detail = 1, noteActionBrainstorm = 3 };
[[nodiscard]] inline int sceneValue(ChatPageFromEnum scene) {
    return static_cast<int>(scene);
}

/// State of one chat row.
enum class ChatStateEnum { normal, loading, answer, error };
/// "", "思考中，请稍后", "思考中", "无法回答，请重新询问".
[[nodiscard]] QString chatStateText(ChatStateEnum state);

/// Kind of host; its name is the tag under which a host's controllers are registered.
enum class AiAssistantType { noteSummary };
[[nodiscard]] inline QString assistantTypeName(AiAssistantType) {
    return QStringLiteral("noteSummary");
}

/// Actions under an answer.
enum class AiSystemFunEnum { copy, reset, insert_note };
/// "复制", "重新生成", "保存到笔记".
[[nodiscard]] QString aiSystemFunLabel(AiSystemFunEnum fun);

/// The host description a host hands to the assistant's controllers; fixed at construction.
struct AiAssistantTypeModel final {
    AiAssistantType type = AiAssistantType::noteSummary;
    std::optional<ContentBean> note;
    std::optional<ChatPageFromEnum> from;

    /// The note detail's chat: a noteSummary host with the note and the scene.
    [[nodiscard]] static AiAssistantTypeModel summary(const ContentBean& note, ChatPageFromEnum from) {
        return {AiAssistantType::noteSummary, note, from};
    }
};

/// The host's scene: `from`, home without a model or without `from`.
[[nodiscard]] ChatPageFromEnum hostScene(const std::optional<AiAssistantTypeModel>& model);
/// The host note's unique id when present and not empty.
[[nodiscard]] std::optional<QString> hostNoteUniqueId(const std::optional<AiAssistantTypeModel>& model);

}  // namespace vorlen::assistant
