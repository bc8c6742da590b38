/*
 * Reads and writes the server's detail of a processed file, nested as file, segments and
 * sentences, and converts it into the transcript model used for display. Every level reads
 * strictly through its own json::Reader and ends in finish(), which yields the model or the error.
 * Most fields are optional, so a value the server did not give stays distinct from 0 or "" and is
 * written back as null. toVoiceTranscriptModel() copies only the file id, the task status and the
 * segments, and leaves the detail unchanged.
 */
#include "models/remote_audio_detail_model.h"

namespace vorlen {

using model_read::orNull;

ReadResult<RemoteAudioSentence> RemoteAudioSentence::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    RemoteAudioSentence s;
    // Unset can mean an absent key or a wrong kind at this point; finish() sorts the two out, so s
    // must not be used before it. A begin time of 0 is a real value and differs from unset.
    s.beginTime = r.strictInt(QStringLiteral("begin_time"));
    s.endTime = r.strictInt(QStringLiteral("end_time"));
    // Plain text, unlike the times: a missing sentence becomes "" and is written as "", not as
    // null.
    s.sentence = model_read::text(r, QStringLiteral("sentence"));
    return model_read::finish(r, std::move(s));
}

QJsonObject RemoteAudioSentence::toJson() const {
    return {{QStringLiteral("begin_time"), orNull(beginTime)},
            {QStringLiteral("end_time"), orNull(endTime)},
            {QStringLiteral("sentence"), sentence}};
}

ReadResult<RemoteAudioSegment> RemoteAudioSegment::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    RemoteAudioSegment s;
    s.beginTime = r.strictInt(QStringLiteral("begin_time"));
    s.endTime = r.strictInt(QStringLiteral("end_time"));
    s.id = r.strictInt(QStringLiteral("id"));
    // Each level is read by the level below it, so a mismatch in one sentence fails the segment,
    // and with it the whole detail.
    s.sentences = model_read::objectList<RemoteAudioSentence>(r, QStringLiteral("sentences"));
    s.text = model_read::text(r, QStringLiteral("text"));
    s.userId = r.strictString(QStringLiteral("user_id"));
    s.userName = r.strictString(QStringLiteral("user_name"));
    return model_read::finish(r, std::move(s));
}

QJsonObject RemoteAudioSegment::toJson() const {
    // orNull() writes an unset value as null, which the strict reads accept as absent, so writing
    // and reading again gives an equal segment.
    return {{QStringLiteral("begin_time"), orNull(beginTime)},
            {QStringLiteral("end_time"), orNull(endTime)},
            {QStringLiteral("id"), orNull(id)},
            {QStringLiteral("sentences"), model_read::toArrayOrNull(sentences)},
            {QStringLiteral("text"), text},
            {QStringLiteral("user_id"), orNull(userId)},
            {QStringLiteral("user_name"), orNull(userName)}};
}

ReadResult<RemoteAudioDetailModel> RemoteAudioDetailModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    RemoteAudioDetailModel m;
    m.fileId = r.strictString(QStringLiteral("file_id"));
    m.fileName = r.strictString(QStringLiteral("file_name"));
    m.fileSize = r.strictInt(QStringLiteral("file_size"));
    m.filePath = r.strictString(QStringLiteral("file_path"));
    // Read as a text, while file_duration next to it is an integer; the two are kept as they come
    // and neither is derived from the other.
    m.fileLong = r.strictString(QStringLiteral("file_long"));
    m.fileDuration = r.strictInt(QStringLiteral("file_duration"));
    m.embeddingStatus = r.strictInt(QStringLiteral("embedding_status"));
    m.taskStatus = r.strictInt(QStringLiteral("task_status"));
    // Unset and empty are different states here: toVoiceTranscriptModel() sets segments for an
    // empty list but not for an unset one.
    m.originalText = model_read::objectList<RemoteAudioSegment>(r, QStringLiteral("original_text"));
    m.introductionStatus = r.strictInt(QStringLiteral("introduction_status"));
    m.introduction = r.strictString(QStringLiteral("introduction"));
    m.keyPointStatus = r.strictInt(QStringLiteral("key_point_status"));
    m.keyPoint = r.strictString(QStringLiteral("key_point"));
    m.textPolishStatus = r.strictInt(QStringLiteral("text_polish_status"));
    m.textPolish = r.strictString(QStringLiteral("text_polish"));
    m.fileSourceType = r.strictInt(QStringLiteral("file_source_type"));
    m.shareType = r.strictInt(QStringLiteral("share_type"));
    m.coverImg = r.strictString(QStringLiteral("cover_img"));
    m.originUrl = r.strictString(QStringLiteral("origin_url"));
    return model_read::finish(r, std::move(m));
}

QJsonObject RemoteAudioDetailModel::toJson() const {
    // Every key is written even when unset, so a reader of this form sees null and never a missing
    // key.
    return {{QStringLiteral("file_id"), orNull(fileId)},
            {QStringLiteral("file_name"), orNull(fileName)},
            {QStringLiteral("file_size"), orNull(fileSize)},
            {QStringLiteral("file_path"), orNull(filePath)},
            {QStringLiteral("file_long"), orNull(fileLong)},
            {QStringLiteral("file_duration"), orNull(fileDuration)},
            {QStringLiteral("embedding_status"), orNull(embeddingStatus)},
            {QStringLiteral("task_status"), orNull(taskStatus)},
            {QStringLiteral("original_text"), model_read::toArrayOrNull(originalText)},
            {QStringLiteral("introduction_status"), orNull(introductionStatus)},
            {QStringLiteral("introduction"), orNull(introduction)},
            {QStringLiteral("key_point_status"), orNull(keyPointStatus)},
            {QStringLiteral("key_point"), orNull(keyPoint)},
            {QStringLiteral("text_polish_status"), orNull(textPolishStatus)},
            {QStringLiteral("text_polish"), orNull(textPolish)},
            {QStringLiteral("file_source_type"), orNull(fileSourceType)},
            {QStringLiteral("share_type"), orNull(shareType)},
            {QStringLiteral("cover_img"), orNull(coverImg)},
            {QStringLiteral("origin_url"), orNull(originUrl)}};
}

VoiceTranscriptModel RemoteAudioDetailModel::toVoiceTranscriptModel() const {
    VoiceTranscriptModel t;
    t.taskId = fileId;
    t.status = taskStatus;
    // Without original_text the segments keep the default of a new VoiceTranscriptModel; with an
    // empty list they are set to an empty list.
    if (originalText) {
        QList<TranscriptSegment> segments;
        segments.reserve(originalText->size());
        for (const RemoteAudioSegment& s : *originalText) {
            // Built afresh in each pass, so an unset time, id or speaker cannot carry over from
            // the previous segment.
            TranscriptSegment seg;
            // Times are passed on in the same unit, and the optional fields stay unset where the
            // server gave nothing.
            seg.beginTime = s.beginTime;
            seg.endTime = s.endTime;
            seg.id = s.id;
            seg.text = s.text;
            seg.userId = s.userId;
            seg.userName = s.userName;
            segments.append(std::move(seg));
        }
        // Assigned once the loop is done, with the segments in the server's order.
        t.segments = std::move(segments);
    }
    return t;
}

}  // namespace vorlen
