#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace vorlen::local {

/// The recognition stream's script: each chunk is written as it stands, `chunkDelayMs` apart.
struct OcrStreamScript {
    int status = 200;
    QList<QByteArray> chunks;
    int chunkDelayMs = 5;
    /// Write the head and the chunks, then keep the connection open without ending the body.
    bool stallAfterChunks = false;
};

/// State of the card routes: the recognition script and the file-summary answers.
struct CardServiceState {
    OcrStreamScript ocr;
    /// Envelope code of the file-summary retry and close answers (200 succeeds).
    int retrySummaryCode = 200;
    int closeSummaryCode = 200;
    QString failMessage = QStringLiteral("总结服务繁忙");
};

}  // namespace vorlen::local
