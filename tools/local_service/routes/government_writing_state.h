#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace vorlen::local {

/// The official-document writing routes: the template catalogue, the generation stream, the
/// generation status and the writing records of generated notes.
struct GovernmentWritingState {
    GovernmentWritingState();

    /// "data" of GET "/v1/government-writing/templates" (tests put wrong JSON kinds here).
    QJsonValue templatesData;
    /// "data" of GET ".../templates/{code}" by the code as it arrived (percent-decoded);
    /// an unknown code answers 404.
    QHash<QString, QJsonValue> templateData;

    /// How POST "/v1/government-writing/generate" answers.
    struct Generation {
        int status = 200;      // another status answers `errorBody` instead of a stream
        QByteArray errorBody;  // empty: {"code": status, "msg": ...}
        QByteArray errorType = "application/json";
        QList<QByteArray> chunks;  // when not empty, written as they stand instead of the document
        QString markdown;          // the document written, cut into `deltaCount` deltas
        int deltaCount = 30;
        int dropAfterDeltas = -1;  // end the stream after this many deltas, without "done"
        bool noteSaved = true;     // "note_saved" of "done"; false stores no note
        int chunkDelayMs = 2;
        /// Above 0: the whole answer is written at once and the service's thread then held this long.
        int atOnceHoldMs = 0;
    } generation;
    int generationSerial = 0;
    /// The default document written about the form's "topic" (the service program's default, as
    /// the server writes from the form); off, it always names the sample meeting.
    bool writeFromForm = false;
    /// Status sequences for the next generations that ran (taken one per generation), replacing
    /// the entry the generation fills; the generation's own answer is appended to its end.
    QList<QList<QJsonObject>> nextStatusSequences;

    /// GET ".../generation-status" by "request_id": each request takes the first entry until
    /// one is left, which then repeats. A generation that ran fills its own entry. An entry
    /// {"refuse": status} answers that status (404: "生成记录不存在") in place of a status.
    QHash<QString, QList<QJsonObject>> statusSequences;
    /// GET ".../record" by "note_unique_id": the record of a generated note.
    QHash<QString, QJsonObject> records;
};

}  // namespace vorlen::local
