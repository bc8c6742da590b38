#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// The kind of an AI polish; the number is the category sent to the server.
enum class PolishCategory { shortVoice = 1, realtimeVoice = 3 };

/// The polish state shown on a note, in this order.
enum class PolishStateEnum { notStart, polishUnderway, polishComplete, polishError };

namespace polish {

/// The category for a note type: "voice" a short voice note, "audio" a real-time recording.
[[nodiscard]] std::optional<PolishCategory> categoryForNoteType(const QString& type);
/// "未润色", "AI智能处理中", "AI已处理完毕", "AI智能处理结果".
[[nodiscard]] QString label(PolishStateEnum state);
/// A note's state from its polish status number: 1, 2, 3 map directly; any other number is
/// complete when the note's attributes say "isPolishSuccess", else not started.
[[nodiscard]] PolishStateEnum stateFor(std::optional<qint64> polishStatus, bool attrPolishSuccess);

}  // namespace polish

/// The request body of the polish endpoint.
struct PolishRequestModel final {
    QString uniqueId;  // file id of the voice note's first attachment
    QString result;    // the note's current plain text
    PolishCategory category = PolishCategory::shortVoice;
    int isAiTodo = 1;

    /// {"unique_id", "result", "category" (its number), "is_ai_todo" 1}.
    [[nodiscard]] QJsonObject toJson() const;
    /// Equal ids, texts and categories.
    bool operator==(const PolishRequestModel& o) const {
        return uniqueId == o.uniqueId && result == o.result && category == o.category;
    }
};

}  // namespace vorlen
