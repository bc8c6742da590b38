#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen::local {

/// What the shared request services are answered from: the note list, the recording scene,
/// the recording marks per note, and the counter of parse tasks.
struct RequestServiceState {
    QJsonArray notes;  // note objects with "unique_id", served by GET /v1/block in this order
    QJsonObject scene{
        {"id", 3},
        {"name", "会议"},
        {"is_show", 1},
        {"perspective_list", QJsonArray{QJsonObject{{"id", 31}, {"name", "纪要"}, {"scene_id", 3}},
                                        QJsonObject{{"id", 32}, {"name", "待办"}, {"scene_id", 3}}}}};
    QHash<QString, QJsonArray> marks;  // recording marks by note unique id
    int nextTaskId = 1;

    /// A note's summary as GET /v1/block with "unique_ids" reports it: "summary_status" 1 on the
    /// first `processingQueries` queries that name it, then `finalStatus` (none: the key is gone).
    struct SummaryScript {
        int processingQueries = 0;
        std::optional<int> finalStatus = 2;
    };
    QHash<QString, SummaryScript> summaryScripts;
    QHash<QString, int> summaryQueries;  // queries that named each scripted note
    /// The envelope code of GET /v1/block (100 still carries the list; 500 is an HTTP 500).
    int blockListCode = 200;

    /// How POST /v1/video/create-task answers: its envelope code (500000 is the server's "already
    /// running"), the refusal's message, or a body that is no JSON at all.
    int createTaskCode = 200;
    QString createTaskMessage;
    bool createTaskNotJson = false;
};

}  // namespace vorlen::local
