/*
 * Reads a streamed recognition answer over HTTP and hands its decoded text on piece by piece; a
 * background summary is built on top of it. A stream object wraps one network reply and first
 * settles whether a head came, then waits for start() before it reads the body. ocrSingleStream()
 * creates the stream, awaits that head and passes on only a stream with status 200. Whoever
 * receives it calls start() once and finishes with cancel(), which also schedules its deletion.
 * startAiSummaryTask() does so itself, gathering the pieces until the end or a time-out, and then
 * writes the note and the task status.
 */
#include "notes/cards/image_ocr_helper.h"

#include <QNetworkReply>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

#include <memory>

#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "notes/cards/ocr_result_writer.h"
#include "notes/cards/ocr_task_store.h"

namespace vorlen::notes::cards {

OcrStream::OcrStream(QNetworkReply* reply, Clock& clock, qint64 headTimeoutMs)
    : _reply(reply), _clock(clock) {
    connect(reply, &QNetworkReply::metaDataChanged, this, &OcrStream::markOpened);
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        markOpened();
        drain();
    });
    connect(reply, &QNetworkReply::finished, this, &OcrStream::onFinished);
    // The timer covers the wait for the head only; markOpened() cancels it. Its id is cleared
    // before abandon() runs, so markOpened() does not cancel a timer that has already fired.
    _headTimer = _clock.schedule(headTimeoutMs, this, [this] {
        _headTimer.reset();
        abandon();
    });
}

void OcrStream::abandon() {
    if (_opened) {
        return;
    }
    // Set before markOpened() so that the status becomes 0 whatever the reply holds.
    _timedOut = true;
    if (_reply) {
        // abort() emits finished() at once; without the disconnect it would enter onFinished() in
        // the middle of this call.
        _reply->disconnect(this);
        _reply->abort();
    }
    markOpened();
}

OcrStream::~OcrStream() {
    if (_headTimer) {
        _clock.cancel(*_headTimer);
    }
    // The stream disposes of the reply it was given, so nobody else may delete it while the stream
    // lives.
    if (_reply) {
        _reply->disconnect(this);
        _reply->abort();
        _reply->deleteLater();
    }
}

// Reached from the reply's metadata, its first bytes, its end and abandon(). Whichever comes first
// fixes the status and emits opened; later calls return at the top, so a waiter is woken once.
void OcrStream::markOpened() {
    if (_opened) {
        return;
    }
    _opened = true;
    if (_headTimer) {
        _clock.cancel(*_headTimer);
        _headTimer.reset();
    }
    // A reply that ended without a head has no status attribute, and the conversion of the missing
    // value gives 0, the same answer as a time-out.
    _status =
        (_reply && !_timedOut) ? _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    Q_EMIT opened();
}

void OcrStream::start(PieceCallback onPiece, DoneCallback onDone) {
    _onPiece = std::move(onPiece);
    _onDone = std::move(onDone);
    _started = true;
    // What arrived before start() is read on the next turn of the event loop, never inside it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            drain();
            // If the reply ended before start(), onFinished() returned early because nobody was
            // listening. It is run again here so that the done callback still comes.
            if (_finished) {
                onFinished();
            }
        },
        Qt::QueuedConnection);
}

void OcrStream::drain() {
    // Until start() the bytes stay in the reply's own buffer; a later drain() picks them all up in
    // one read.
    if (!_started || _ended || !_reply) {
        return;
    }
    const QByteArray chunk = _reply->readAll();
    if (chunk.isEmpty()) {
        return;
    }
    for (const QString& text : _decoder.feed(chunk)) {
        // One chunk can decode to several texts, and a callback may cancel the stream; the
        // remaining texts are then dropped.
        if (_ended) {
            return;
        }
        if (_onPiece) {
            _onPiece(text);
        }
    }
}

// Runs when the reply ends and, if that was before start(), once more from the queued call. The
// waiter for the head is released first, then the remaining bytes are drained, and only then is
// the end reported, so that no piece follows it.
void OcrStream::onFinished() {
    markOpened();
    _finished = true;
    if (!_started || _ended) {
        return;
    }
    drain();
    if (_ended) {
        return;
    }
    const bool broken = _reply && _reply->error() != QNetworkReply::NoError;
    const QString error = broken ? _reply->errorString() : QString();
    // What the decoder still holds is flushed only after a complete body; after a network error
    // the unfinished remainder is left out.
    if (!broken) {
        for (const QString& text : _decoder.finish()) {
            if (_onPiece) {
                _onPiece(text);
            }
        }
    }
    end(broken ? std::optional<QString>(error) : std::nullopt);
}

void OcrStream::end(const std::optional<QString>& error) {
    if (_ended) {
        return;
    }
    // Set before the callback runs, so a cancel() or a second end from inside it cannot report the
    // end again.
    _ended = true;
    if (_onDone) {
        _onDone(error);
    }
}

// May be called from within one of the stream's own callbacks, hence deleteLater() instead of a
// direct delete. Holders should keep a QPointer, which turns null once the event loop has deleted
// the stream.
void OcrStream::cancel() {
    _ended = true;
    _onPiece = nullptr;
    _onDone = nullptr;
    if (_reply) {
        _reply->disconnect(this);
        _reply->abort();
    }
    deleteLater();
}

// The file ids and the kind are taken by value because the coroutine outlives the call; client,
// clock and context are not copied, and the first two must last until it ends. For ids a and b
// with describeImage the query is file_ids=a,b&ocr_type=1.
QCoro::Task<QPointer<OcrStream>> ImageOcrHelper::ocrSingleStream(DioManager& client, Clock& clock,
                                                                 QStringList fileIds, OcrKind kind,
                                                                 QObject* context) {
    QUrl target = client.resolve(endpoint(VLApi::ocrStreamBatch).url());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("file_ids"), fileIds.join(QLatin1Char(',')));
    query.addQueryItem(QStringLiteral("ocr_type"), QString::number(static_cast<int>(kind)));
    target.setQuery(query);
    RequestOptions options;
    options.headers = {{"Accept", "text/event-stream"}};
    QNetworkReply* reply = client.open("GET", target, options);
    if (!reply) {
        LogUtils::e(QStringLiteral("ocr error:request not started"));
        co_return QPointer<OcrStream>();
    }
    QPointer<OcrStream> stream = new OcrStream(reply, clock, kReceiveTimeoutMs);
    const QPointer<QObject> asker(context);
    if (context) {
        // A panel closed while the head is awaited: the request ends now, not at its time-out.
        QObject::connect(context, &QObject::destroyed, stream.data(), &OcrStream::abandon);
    }
    // A signal that has already been emitted would never wake the coroutine, so the flag is
    // checked before waiting.
    if (!stream->headArrived()) {
        co_await qCoro(stream.data(), &OcrStream::opened);
    }
    // From here on the asker's destruction no longer ends the request; the caller has to cancel
    // the stream.
    if (stream && asker) {
        QObject::disconnect(asker.data(), &QObject::destroyed, stream.data(), &OcrStream::abandon);
    }
    if (!stream) {
        co_return QPointer<OcrStream>();
    }
    // Status 0 stands for a time-out, a vanished context or a connection that failed before the
    // head. These are logged as "no answer", while a 404 is logged as "HTTP 404".
    if (stream->status() != 200) {
        LogUtils::e(QStringLiteral("ocr error:") + (stream->status() != 0
                                                        ? QStringLiteral("HTTP %1").arg(stream->status())
                                                        : QStringLiteral("no answer")));
        stream->cancel();
        co_return QPointer<OcrStream>();
    }
    co_return stream;
}

QCoro::Task<Result<void>> ImageOcrHelper::startAiSummaryTask(SummaryDeps deps, QString noteId,
                                                             QStringList fileIds) {
    const QString ids = fileIds.join(QLatin1Char(','));
    // The failure exits go through here, so the task status, the log and the returned result carry
    // the same reason.
    auto fail = [&](const QString& error) {
        if (deps.tasks) {
            deps.tasks->updateTaskStatus(noteId, OcrTaskStatus::failed, error);
        }
        LogUtils::e(QStringLiteral("AI summary for ") + noteId + QLatin1Char('-') + ids +
                    QStringLiteral(" failed: ") + error);
        return Result<void>::failure(ErrorCode::kUnknown, error);
    };
    if (!deps.client || !deps.clock) {
        co_return fail(kNoStream);
    }
    QPointer<OcrStream> stream =
        co_await ocrSingleStream(*deps.client, *deps.clock, fileIds, OcrKind::autoSummary);
    if (!stream) {
        co_return fail(kNoStream);
    }
    // Two events can end the run, the stream's end and the time-out. Both emit this one signal,
    // and the done flag lets only the first of them set the error.
    auto wake = std::make_unique<detail::OcrRunSignal>();
    QString text;
    std::optional<QString> error;
    bool done = false;
    detail::OcrRunSignal* signal = wake.get();
    const Clock::TimerId timer = deps.clock->schedule(kSummaryTimeoutMs, signal, [&, signal] {
        if (!done) {
            done = true;
            error = kTimedOut;
            Q_EMIT signal->ended();
        }
    });
    // start() delivers on a later turn of the event loop, so ended cannot be emitted by the stream
    // before the wait below has begun.
    stream->start([&text](const QString& piece) { text += piece; },
                  [&, signal](const std::optional<QString>& e) {
                      if (!done) {
                          done = true;
                          error = e;
                          Q_EMIT signal->ended();
                      }
                  });
    co_await qCoro(signal, &detail::OcrRunSignal::ended);
    // Timer and stream callbacks write to this coroutine's locals, so both are stopped before it
    // goes on. The stream is cancelled after a normal end too, since that is what schedules its
    // deletion.
    deps.clock->cancel(timer);
    if (stream) {
        stream->cancel();
    }
    // Text received before a break or a time-out is discarded; a partial answer never reaches the
    // note.
    if (error) {
        co_return fail(*error);
    }
    // Success is recorded only once the text is in the note: a failed write can be retried.
    if (!deps.writer) {
        co_return fail(QStringLiteral("no note writer"));
    }
    const Result<ContentBean> written = deps.writer->writeOcrResult(noteId, text);
    if (!written) {
        LogUtils::w(QStringLiteral("[AutoSummary] 处理OCR结果失败: ") + written.error().message);
        co_return fail(written.error().message);
    }
    if (deps.tasks) {
        deps.tasks->updateTaskStatus(noteId, OcrTaskStatus::success);
    }
    LogUtils::i(QStringLiteral("AI summary for ") + noteId + QLatin1Char('-') + ids +
                QStringLiteral(" completed successfully."));
    co_return Result<void>::success();
}

}  // namespace vorlen::notes::cards
