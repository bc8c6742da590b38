#pragma once

#include "models/model_read.h"
#include "models/real_time_words.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

/// Event names of the recognition messages.
namespace speech_event {
inline constexpr char transcriptionStarted[] = "TranscriptionStarted";
inline constexpr char sentenceBegin[] = "SentenceBegin";
inline constexpr char transcriptionResultChanged[] = "TranscriptionResultChanged";
inline constexpr char sentenceEnd[] = "SentenceEnd";
inline constexpr char transcriptionCompleted[] = "TranscriptionCompleted";
}  // namespace speech_event

/// The header of a real-time recognition message.
struct RealtimeHeader final {
    QString nlsTaskId;
    QString taskKey;
    QString namespaceName;  // "namespace"
    QString name;           // the event name (speech_event)
    QString taskId;
    QString messageId;
    QString statusText;
    qint64 status = 0;

    /// Texts: absent or null give "", another kind fails. Numbers: truncated, else 0.
    static ReadResult<RealtimeHeader> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] size_t hash() const;
    bool operator==(const RealtimeHeader&) const = default;
};

/// The recognition result of one sentence so far.
struct RealtimePayload final {
    QString gender;
    QString sentenceId;
    QString audioExtraInfo;
    qint64 confidence = 0;
    std::optional<QList<RealTimeWords>> words;
    qint64 index = 0;      // the sentence's index within the recognition task
    qint64 beginTime = 0;  // milliseconds from the start of the task
    qint64 genderScore = 0;
    QString result;   // the sentence's text so far
    qint64 time = 0;  // sentence end so far, milliseconds
    QString fixedResult;
    QString unfixedResult;
    qint64 status = 0;
    std::optional<QJsonValue> stashResult;
    QString speakerId;
    QString sourceLang;
    QString targetLang;
    std::optional<QJsonValue> translateResult;

    /// As the header; "words" may also come as a text in round brackets holding the list's
    /// elements; a value that is neither gives an empty list.
    static ReadResult<RealtimePayload> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] size_t hash() const;
    bool operator==(const RealtimePayload&) const = default;
};

/// A real-time recognition message as the speech service sends it.
struct RealtimeSpeechModel final {
    RealtimeHeader header;
    RealtimePayload payload;
    std::optional<QJsonValue> ossKey;  // object-storage key of the audio, when given

    /// An absent or null header or payload reads as an empty object; another kind fails.
    static ReadResult<RealtimeSpeechModel> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const RealtimeSpeechModel&) const = default;
};

}  // namespace vorlen
