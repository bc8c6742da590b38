/*
 * Reads a transcript from JSON, writes it back and derives its plain text. The two directions
 * differ for the segments: they are read from "original_text" but written under "segments", so
 * fromJson does not find them again in the output of toJson.
 */
#include "models/voice_transcript_model.h"

namespace vorlen {

ReadResult<VoiceTranscriptModel> VoiceTranscriptModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    VoiceTranscriptModel m;
    m.taskId = r.strictString(QStringLiteral("task_id"));
    m.status = r.strictInt(QStringLiteral("status"));
    m.result = r.strictString(QStringLiteral("result"));
    m.segments = model_read::objectList<TranscriptSegment>(r, QStringLiteral("original_text"));
    m.createTime = r.strictInt(QStringLiteral("create_time"));
    m.updateTime = r.strictInt(QStringLiteral("update_time"));
    return model_read::finish(r, std::move(m));
}

QJsonObject VoiceTranscriptModel::toJson() const {
    using model_read::orNull;
    return {{QStringLiteral("task_id"), orNull(taskId)},
            {QStringLiteral("status"), orNull(status)},
            {QStringLiteral("result"), orNull(result)},
            {QStringLiteral("segments"), model_read::toArrayOrNull(segments)},
            {QStringLiteral("create_time"), orNull(createTime)},
            {QStringLiteral("update_time"), orNull(updateTime)}};
}

// Segment texts are joined without a separator, so "ab" and "cd" give "abcd"; with neither a
// result nor segments the string is empty.
QString VoiceTranscriptModel::plainText() const {
    if (result && !result->isEmpty()) {
        return *result;
    }
    QString out;
    if (segments) {
        for (const TranscriptSegment& s : *segments) {
            out += s.text;
        }
    }
    return out;
}

// Passing nullopt clears the segments instead of keeping the old ones. The result text is copied
// unchanged, so a non-empty one still wins in plainText.
VoiceTranscriptModel VoiceTranscriptModel::copyWith(
    std::optional<QList<TranscriptSegment>> newSegments) const {
    VoiceTranscriptModel copy = *this;
    copy.segments = std::move(newSegments);
    return copy;
}

}  // namespace vorlen
