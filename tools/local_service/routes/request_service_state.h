#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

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
};

}  // namespace vorlen::local
