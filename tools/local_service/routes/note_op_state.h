#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace vorlen::local {

/// Switches and records of the single-note operation routes (content, collect, to-do, encipher,
/// vault moves).
struct NoteOpState {
    struct Accepted {
        QString path;
        QJsonObject json;
    };
    /// Envelope code to answer, keyed by the route path (200 when not scripted); 500 answers with
    /// HTTP status 500.
    QHash<QString, int> scripted;
    /// The message of a scripted refusal, by route path.
    QHash<QString, QString> messages;
    /// Every request the routes received, in order (refused ones included).
    QList<Accepted> received;
};

}  // namespace vorlen::local
