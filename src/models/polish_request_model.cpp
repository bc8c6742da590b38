/*
 * Maps note types and status numbers to polish categories and states, gives the states their
 * labels, and builds the polish request's JSON body.
 */
#include "models/polish_request_model.h"

namespace vorlen {

namespace polish {

// Other note types give no category, so callers must handle the empty result.
std::optional<PolishCategory> categoryForNoteType(const QString& type) {
    if (type == QLatin1String("voice")) {
        return PolishCategory::shortVoice;
    }
    if (type == QLatin1String("audio")) {
        return PolishCategory::realtimeVoice;
    }
    return std::nullopt;
}

QString label(PolishStateEnum state) {
    switch (state) {
        case PolishStateEnum::notStart:
            return QStringLiteral("未润色");
        case PolishStateEnum::polishUnderway:
            return QStringLiteral("AI智能处理中");
        case PolishStateEnum::polishComplete:
            return QStringLiteral("AI已处理完毕");
        case PolishStateEnum::polishError:
            return QStringLiteral("AI智能处理结果");
    }
    // Reached only by a value outside the four listed states.
    return {};
}

// The flag counts only when the number is not 1, 2 or 3. An absent status is read as 0, so with
// the flag set it gives complete, while status 3 stays an error even then.
PolishStateEnum stateFor(std::optional<qint64> polishStatus, bool attrPolishSuccess) {
    switch (polishStatus.value_or(0)) {
        case 1:
            return PolishStateEnum::polishUnderway;
        case 2:
            return PolishStateEnum::polishComplete;
        case 3:
            return PolishStateEnum::polishError;
        default:
            return attrPolishSuccess ? PolishStateEnum::polishComplete : PolishStateEnum::notStart;
    }
}

}  // namespace polish

QJsonObject PolishRequestModel::toJson() const {
    return {{QStringLiteral("unique_id"), uniqueId},
            {QStringLiteral("result"), result},
            {QStringLiteral("category"), static_cast<int>(category)},
            {QStringLiteral("is_ai_todo"), isAiTodo}};
}

}  // namespace vorlen
