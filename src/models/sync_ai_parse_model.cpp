/*
 * Moves the pushed progress of AI parsing between its JSON map and SyncAiParseModel, and derives a
 * changed copy or a display text from it. One reader goes over the keys in turn, and the outcome
 * is left to finish, which gets the reader together with the filled model. Each field is an
 * optional, and toJson passes it through orNull, so the key of an unset field stays in the map.
 */
#include "models/sync_ai_parse_model.h"

namespace vorlen {

ReadResult<SyncAiParseModel> SyncAiParseModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    SyncAiParseModel m;
    m.blockId = r.strictString(QStringLiteral("block_id"));
    m.fileId = r.strictString(QStringLiteral("file_id"));
    m.userId = r.strictString(QStringLiteral("user_id"));
    m.fileName = r.strictString(QStringLiteral("file_name"));
    m.filePath = r.strictString(QStringLiteral("file_path"));
    m.introductionStatus = r.strictNum(QStringLiteral("introduction_status"));
    m.keyPointStatus = r.strictNum(QStringLiteral("key_point_status"));
    m.embeddingStatus = r.strictNum(QStringLiteral("embedding_status"));
    m.schedule = r.strictNum(QStringLiteral("schedule"));
    m.parseFailureReason = r.strictString(QStringLiteral("parse_failure_reason"));
    return model_read::finish(r, std::move(m));
}

QJsonObject SyncAiParseModel::toJson() const {
    using model_read::orNull;
    return {{QStringLiteral("block_id"), orNull(blockId)},
            {QStringLiteral("file_id"), orNull(fileId)},
            {QStringLiteral("user_id"), orNull(userId)},
            {QStringLiteral("file_name"), orNull(fileName)},
            {QStringLiteral("file_path"), orNull(filePath)},
            {QStringLiteral("introduction_status"), orNull(introductionStatus)},
            {QStringLiteral("key_point_status"), orNull(keyPointStatus)},
            {QStringLiteral("embedding_status"), orNull(embeddingStatus)},
            {QStringLiteral("schedule"), orNull(schedule)},
            {QStringLiteral("parse_failure_reason"), orNull(parseFailureReason)}};
}

QString SyncAiParseModel::parseFailureReasonToast() const {
    // An empty reason counts as missing, so the toast text is not left empty.
    if (parseFailureReason && !parseFailureReason->isEmpty()) {
        return *parseFailureReason;
    }
    return QStringLiteral("转写失败");
}

SyncAiParseModel SyncAiParseModel::copyWith(std::optional<double> newEmbeddingStatus) const {
    SyncAiParseModel copy = *this;
    // No argument means keep, so this method cannot clear embeddingStatus: with 1 stored, passing
    // 2 gives 2 and nullopt leaves 1.
    if (newEmbeddingStatus) {
        copy.embeddingStatus = newEmbeddingStatus;
    }
    return copy;
}

}  // namespace vorlen
