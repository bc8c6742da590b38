#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace vorlen::local {

/// What the note detail's queries answer, per file id or note unique id. A sequence answers
/// its entries in order, the last one from then on; an id without a script answers
/// `unknownCode` ("记录不存在").
struct DetailState {
    /// "/v1/nls/get-task-info?file_id": the transcript task ({"task_id", "status", "original_text"}).
    QHash<QString, QList<QJsonObject>> taskInfo;
    /// "/v1/video/detail?file_id&file_source_type": the processed file's detail.
    QHash<QString, QJsonObject> videoDetail;
    /// "/v1/parser/parser-rich-text-detail?unique_id": an image note's parse result.
    QHash<QString, QJsonObject> imageParse;
    /// "/v1/nls/get-task-chapters?file_id": {"status", "chapters_data"} answers.
    QHash<QString, QList<QJsonObject>> chapters;
    /// "/v1/question-answer?unique_id": {"status", "list", "markdown", "overview"} answers.
    QHash<QString, QList<QJsonObject>> qaPoints;
    /// Answered once a create was accepted for the note (the task the create started).
    QHash<QString, QList<QJsonObject>> qaAfterCreate;
    /// "/v1/question-answer/create-async": the envelope code it answers (200 accepts).
    int qaCreateCode = 200;
    int qaCreates = 0;
    /// "/v1/summary/perspetive-summary-list?block_unique_id": each note's viewpoint summaries.
    QHash<QString, QJsonArray> perspectives;
    /// "/v1/nls/modify-segment-speaker": the envelope code it answers (200 accepts); the
    /// accepted bodies, as parsed.
    int speakerRenameCode = 200;
    QList<QJsonObject> speakerRenames;
    /// The template cards: "/v1/card/category/list", "/v1/card/list?cate_id" (by category id),
    /// "/v1/card/usage/list" (recently used); each answers `templateCode` (the server also answers
    /// 100 for a list it does not have).
    QJsonArray templateCategories;
    QHash<qint64, QJsonArray> templateCards;
    QJsonArray recentTemplateCards;
    int templateCode = 200;
    /// "/v1/block/generate-rewrite" without a script of its own (`SseState::byPath`): the text
    /// of the chosen card written from the note in a few events ({"code": 200, "title", "msg"}),
    /// then kept as the note's template record under its "son_block_unique_id" for the pull.
    bool writeRewrites = false;
    /// The template records so written, by their unique id.
    QHash<QString, QJsonObject> rewrites;
    int unknownCode = 404;
    /// How many answers of each sequence were taken, by path and id.
    QHash<QString, int> taken;
};

}  // namespace vorlen::local
