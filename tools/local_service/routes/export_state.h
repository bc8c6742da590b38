#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace vorlen::local {

/// The server's Word export as the service plays it.
struct ExportState {
    /// Bodies of "/v1/block/export", oldest first.
    QList<QJsonObject> wordRequests;
    /// When false the document is answered but never stored, so its download gets 404.
    bool storeDocument = true;
    /// Object key prefix of the written documents.
    QString keyPrefix = QStringLiteral("export/word/");
    int written = 0;
};

}  // namespace vorlen::local
