#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace vorlen::local {

/// The recording summary and polish requests: what arrived, and how they are answered.
struct RecordingSummaryState {
    QList<QJsonObject> createBodies;  // POST /v1/summary/create-async, in arrival order
    /// The accepted create bodies (the transcript's segments with them) by the note's unique id,
    /// kept in the data file as the server keeps a recording's transcript.
    QHash<QString, QJsonObject> transcripts;
    QList<QJsonObject> polishBodies;  // POST /v1/polish/polish-async
    /// The envelope code of create-async (200 accepts) and the refusal's message (may be empty).
    int createCode = 200;
    QString createMessage;
    /// How many block-list queries report an accepted note as still processing (then status 2).
    int processingQueries = 1;
    int polishCode = 200;
    QString polishMessage;
};

}  // namespace vorlen::local
