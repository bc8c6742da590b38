#pragma once

#include "models/model_read.h"
#include "models/voice_transcript_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

/// One sentence of a processed file's transcript segment.
struct RemoteAudioSentence final {
    std::optional<qint64> beginTime;
    std::optional<qint64> endTime;
    QString sentence;

    static ReadResult<RemoteAudioSentence> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const RemoteAudioSentence&) const = default;
};

/// One speaker segment of a processed file's transcript.
struct RemoteAudioSegment final {
    std::optional<qint64> beginTime;  // milliseconds
    std::optional<qint64> endTime;
    std::optional<qint64> id;
    std::optional<QList<RemoteAudioSentence>> sentences;
    QString text;
    std::optional<QString> userId;
    std::optional<QString> userName;

    static ReadResult<RemoteAudioSegment> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const RemoteAudioSegment&) const = default;
};

/// The server's detail of a processed audio or video file ("/v1/video/detail").
struct RemoteAudioDetailModel final {
    std::optional<QString> fileId;
    std::optional<QString> fileName;
    std::optional<qint64> fileSize;
    std::optional<QString> filePath;
    std::optional<QString> fileLong;
    std::optional<qint64> fileDuration;
    std::optional<qint64> embeddingStatus;
    std::optional<qint64> taskStatus;
    std::optional<QList<RemoteAudioSegment>> originalText;
    std::optional<qint64> introductionStatus;
    std::optional<QString> introduction;
    std::optional<qint64> keyPointStatus;
    std::optional<QString> keyPoint;
    std::optional<qint64> textPolishStatus;
    std::optional<QString> textPolish;
    std::optional<qint64> fileSourceType;
    std::optional<qint64> shareType;
    std::optional<QString> coverImg;
    std::optional<QString> originUrl;

    /// Every key strictly.
    static ReadResult<RemoteAudioDetailModel> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    /// The transcript for display: task id the file id, status the task status, one segment
    /// per "original_text" segment (without sentences or words).
    [[nodiscard]] VoiceTranscriptModel toVoiceTranscriptModel() const;
    bool operator==(const RemoteAudioDetailModel&) const = default;
};

}  // namespace vorlen
