#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWebSocket>

#include <optional>

#include "local_service/local_service.h"

namespace vorlen::local {

/// Switches and records of the speech stream socket peer at "/stream/ws".
struct StreamSocketState {
    QString validToken = QStringLiteral("token-ok");
    int refuseOpenings = 0;  // the next this many openings get HTTP 403 instead of an upgrade
    bool omitGreeting = false;
    int greetingDelayMs = 0;
    bool binaryGreeting = false;          // greet with a binary Respond of code 200 instead of JSON
    QList<HeaderList> connectionHeaders;  // opening headers of every opening, refused ones included
    QList<QByteArray> binaryReceived;     // every binary frame received, in order
    QList<QByteArray> textReceived;       // every text frame received, in order
    QList<QPointer<QWebSocket>> sockets;

    // The scripted recogniser: audio frames ("transfer", action 1) are "heard" as `sentences`,
    // one sentence every `framesPerSentence` frames, each as a changed result and a sentence end
    // ("sync_transfer", code 100). A run starts with TranscriptionStarted at its first frame; the
    // close frame (action 4) ends the sentences left and sends TranscriptionCompleted.
    QStringList sentences;
    int framesPerSentence = 5;
    // The service program's recogniser in place of a script: every `speechMsPerSentence` of
    // audio that is not silence (16-bit samples above `silenceLevel`) is heard as one more
    // sentence, numbered in turn; the close frame ends a sentence begun.
    bool recogniseAudio = false;
    int speechMsPerSentence = 2000;
    int silenceLevel = 500;
    qint64 speechMs = 0;  // of the sentence being heard
    bool completeOnClose = true;
    // After `injectAfterFrames` audio frames of a run: one "sync_transfer" frame with this code
    // and message (400013 ends a recording; 401 is a rejected token), then a drop when asked.
    std::optional<int> injectCode;
    QString injectMessage;
    int injectAfterFrames = 1;
    bool dropAfterInject = false;
    bool badContentAfterInject = false;  // the injected frame is code 100 with unreadable content
    int audioFrames = 0;                 // of the current run
    int closeFrames = 0;                 // every close frame received
    int nextSentence = 0;

    /// Writes a binary `Respond` on every open connection.
    void respond(const QString& requestId, const QString& event, int code, const QString& message,
                 const QString& content);
    void sendText(const QByteArray& frame);
    void sendBinary(const QByteArray& frame);
    void dropAll();
    [[nodiscard]] int openCount() const;
};

/// The speech task routes "/v1/nls/create_nls_task" and "/v1/nls/stop-nls-task".
struct NlsTaskState {
    int created = 0;
    QList<QJsonObject> createBodies;
    QList<QString> stoppedTaskIds;
    // Answers of the task request: "data" as an object by default; as its JSON text; or a
    // value of another kind. A code other than 200, with or without a message.
    bool dataAsText = false;
    std::optional<QJsonValue> dataOverride;
    std::optional<int> refuseCode;
    std::optional<QString> refuseMessage;
};

}  // namespace vorlen::local
