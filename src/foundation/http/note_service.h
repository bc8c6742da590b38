#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "foundation/http/api_response.h"
#include "foundation/http/http_types.h"

namespace vorlen {

class DioManager;

/// Single API calls that several features share: note list pages, link parsing, AI parse
/// tasks, recording scenes, viewpoints and recording marks. Every call goes through the
/// shared client (or `client` when given) and ends in a result, never a throw.
class NoteService final {
public:
    /// The shared instance that `createAiParseTask` is called on.
    static NoteService& instance();

    /// The note list endpoint with `query` as the query. A body that is not a JSON object
    /// gives status false, code -1 and the reason as message.
    static QCoro::Task<APIResponse<>> getNoteList(const QJsonObject& query, DioManager* client = nullptr);
    /// Starts a link parse; `isAiSummary` asks for the automatic summary as well.
    static QCoro::Task<APIResponse<>> parseLink(const QJsonObject& body, bool isAiSummary = false,
                                                DioManager* client = nullptr);
    /// Posts the AI parse task (its key-sorted map form) to "/v1/video/create-task" on the API
    /// host and gives the raw answer; the caller reads its "code" and "message".
    QCoro::Task<HttpResponse> createAiParseTask(const QJsonObject& task, DioManager* client = nullptr);
    /// Asks for the recording scene of a note's text; the scene is under "data"."scene_data".
    static QCoro::Task<APIResponse<QJsonObject>> recognizeRecordingScene(const QString& noteId,
                                                                         const QString& content,
                                                                         DioManager* client = nullptr);
    /// Binds a viewpoint (and its scene) to a note; both ids travel as numbers.
    static QCoro::Task<APIResponse<QJsonObject>> bindPerspective(const QString& noteId, qint64 viewpointId,
                                                                 qint64 sceneId,
                                                                 DioManager* client = nullptr);
    /// The recording marks of a note (the id is appended to the path); success needs code 200.
    static QCoro::Task<APIResponse<>> getRecordingMarks(const QString& noteId, DioManager* client = nullptr);

    /// The path of the AI parse task endpoint under the API host.
    static inline const QString kCreateTaskPath = QStringLiteral("/v1/video/create-task");

private:
    NoteService() = default;
};

}  // namespace vorlen
