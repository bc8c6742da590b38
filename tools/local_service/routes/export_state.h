#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vorlen::local {

/// One answer of "/v1/block/export-process": 0 and 1 are in progress and ready, 2 failed
/// (with `message` when not empty), 3 ended without a file. `withFile` adds "file_path", the
/// package's address.
struct ExportPoll {
    int status = 1;
    bool withFile = true;
    QString message;
};

/// The server's Word export and its export of all notes as the service plays them.
struct ExportState {
    /// Bodies of "/v1/block/export", oldest first.
    QList<QJsonObject> wordRequests;
    /// When false the document is answered but never stored, so its download gets 404.
    bool storeDocument = true;
    /// Object key prefix of the written documents.
    QString keyPrefix = QStringLiteral("export/word/");
    int written = 0;

    // The export of all notes.
    QList<QJsonObject> createRequests;
    QList<QJsonObject> updateRequests;
    /// The "export_id" of each poll, in arrival order.
    QStringList polledIds;
    /// Refuse the create with code 500 and this message (empty: no message).
    std::optional<QString> refuseCreate;
    /// Answer the create without "export_id".
    bool createWithoutId = false;
    /// The answers of one export's polls in order, the last one repeated; empty: ready at once.
    QList<ExportPoll> polls;
    QHash<QString, int> pollsOf;
    qint64 nextExportId = 700;
    /// Entries of the package ("<user id>/<note unique id>/<file>" as the server packs them).
    QList<std::pair<QString, QByteArray>> package;
    /// The package's download answers 404.
    bool packageMissing = false;
    int packageDownloads = 0;
};

}  // namespace vorlen::local
