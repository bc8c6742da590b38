/*
 * Turns wire values, chat states and answer actions into enumerators or interface labels, and
 * reads the scene and note id from an optional host description, with a fallback where a part is
 * missing.
 */
#include "assistant/assistant_enums.h"

namespace vorlen::assistant {

ChatEnum chatEnumOf(std::optional<qint64> value) {
    return value && *value == 1 ? ChatEnum::system : ChatEnum::user;
}

QString chatStateText(ChatStateEnum state) {
    switch (state) {
        case ChatStateEnum::normal:
            return {};
        case ChatStateEnum::loading:
            return QStringLiteral("思考中，请稍后");
        case ChatStateEnum::answer:
            return QStringLiteral("思考中");
        case ChatStateEnum::error:
            return QStringLiteral("无法回答，请重新询问");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new state lacks a label.
    return {};
}

QString aiSystemFunLabel(AiSystemFunEnum fun) {
    switch (fun) {
        case AiSystemFunEnum::copy:
            return QStringLiteral("复制");
        case AiSystemFunEnum::reset:
            return QStringLiteral("重新生成");
        case AiSystemFunEnum::insert_note:
            return QStringLiteral("保存到笔记");
    }
    return {};
}

ChatPageFromEnum hostScene(const std::optional<AiAssistantTypeModel>& model) {
    return model && model->from ? *model->from : ChatPageFromEnum::home;
}

std::optional<QString> hostNoteUniqueId(const std::optional<AiAssistantTypeModel>& model) {
    if (!model || !model->note) {
        return std::nullopt;
    }
    const std::optional<QString>& id = model->note->unique_id;
    // An empty id is treated like a missing one, so callers need to test for one case only.
    if (!id || id->isEmpty()) {
        return std::nullopt;
    }
    return id;
}

}  // namespace vorlen::assistant
