#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vorlen::local {

/// The import tasks the service made of uploaded flomo exports.
struct ImportState {
    struct Task {
        qint64 id = 0;
        QString user;
        QJsonObject body;  // the create request as posted
        int status = 1;    // 1 importing, 2 finished, 3 failed
        qint64 total = 0;
        qint64 completedTotal = 0;
        QString message;
        QString createdAt;
        QString completedAt;
    };
    QList<Task> tasks;
    qint64 lastId = 0;
    /// Off: a created task stays importing until a test finishes it with `run`.
    bool autoRun = true;
    /// A scripted answer to the create request: an envelope code (with the message, or none
    /// written at all when unset), or the data's own code with its message.
    std::optional<int> createEnvelopeCode;
    std::optional<QString> createMessage;
    std::optional<int> createDataCode;
    /// By user: the memos already imported, as time and SHA-256 of the text.
    QHash<QString, QSet<QByteArray>> imported;
    /// Every note the imports created, by user.
    QHash<QString, QStringList> createdNotes;

    [[nodiscard]] Task* task(qint64 id) {
        for (Task& t : tasks) {
            if (t.id == id) {
                return &t;
            }
        }
        return nullptr;
    }
};

class LocalService;
/// Imports the stored zip of task `id`: the notes of its new memos go to the user's notes and
/// the task ends finished, or failed with the reason.
void runImport(LocalService& s, qint64 id);

}  // namespace vorlen::local
