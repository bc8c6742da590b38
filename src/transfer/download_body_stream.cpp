/*
 * Moves a reply's body into a file without letting either side run ahead. Both the reply's
 * readyRead and the writer's report of free space lead to drain(), which has the headers checked
 * once and then hands over whatever is buffered. run() waits for the reply to end, fetches the
 * tail, finishes the writer and reduces everything to one result. Set the header check and
 * progress callbacks before control returns to the event loop, since data may arrive from then on.
 */
#include "transfer/download_body_stream.h"

#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include "foundation/http/cancel_token.h"
#include "transfer/part_file_writer.h"
#include "transfer/transfer_reply_guard.h"

namespace vorlen {

DownloadBodyStream::DownloadBodyStream(QNetworkReply* reply, QString filePath, int connectMs,
                                       int inactivityMs, CancelToken* cancel)
    : _reply(reply),
      _path(std::move(filePath)),
      _cancel(cancel),
      _guard(std::make_unique<TransferReplyGuard>(reply, connectMs, inactivityMs, cancel)) {
    // Bounded: the socket is read only as fast as the writer empties its queue.
    reply->setReadBufferSize(kReadBufferBytes);
    connect(reply, &QNetworkReply::readyRead, this, [this] { drain(false); });
}

DownloadBodyStream::~DownloadBodyStream() {
    _guard.reset();
    _writer.reset();  // waits for queued blocks, so the file holds every byte handed over
    if (_reply) {
        _reply->deleteLater();
    }
}

void DownloadBodyStream::fail(Error error) {
    // The first failure wins, and it is recorded before abort() so that anything running during
    // the abort already sees it.
    if (!_error) {
        _error = std::move(error);
    }
    if (_reply && _reply->isRunning()) {
        _reply->abort();
    }
}

bool DownloadBodyStream::checkHeaders() {
    // Later calls only repeat the verdict; it also turns false after a write failure recorded by
    // drain().
    if (_checked) {
        return !_error;
    }
    _checked = true;
    if (_check) {
        const Result<> accepted = _check(*_reply);
        if (!accepted) {
            fail(accepted.error());
            return false;
        }
    }
    // Created only once the answer is accepted, so a refused body never opens the file and
    // `_writer` stays null.
    _writer = std::make_unique<PartFileWriter>(_path);
    _writer->onSpace([this] { drain(false); });
    if (const Result<> opened = _writer->open(); !opened) {
        fail(opened.error());
        return false;
    }
    return true;
}

void DownloadBodyStream::drain(bool last) {
    // The order matters: `_writer` exists only after checkHeaders() has returned true. When the
    // writer is full the bytes stay in the reply until space is reported; the last call ignores
    // that limit because no later one fetches the tail.
    if (!_reply || !checkHeaders() || (_writer->isFull() && !last) || _reply->bytesAvailable() <= 0) {
        return;
    }
    if (_writer->failed()) {
        fail(Error{ErrorCode::kFile, QStringLiteral("The file cannot be written")});
        return;
    }
    const QByteArray block = _reply->readAll();
    _writer->append(block);
    // Counts this reply only: resuming at 1000 bytes and receiving 500 gives 500.
    _received += block.size();
    if (_progress) {
        _progress(_received);
    }
}

QCoro::Task<Result<qint64>> DownloadBodyStream::run() {
    QNetworkReply* reply = _reply.data();
    if (reply && reply->isRunning()) {
        co_await reply;
    }
    const bool stopped = _guard->cancelled() || _guard->timedOut();
    if (_reply && !stopped) {
        if (_reply->error() == QNetworkReply::NoError) {
            drain(true);  // the last bytes
        }
        if (_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            checkHeaders();  // an empty body, or an error status that sent no data
        }
    }
    // Every byte handed to the writer is on disk before the run ends: a resume reads the length.
    Result<> written = Result<>::success();
    if (_writer) {
        written = co_await _writer->finish();
    }
    // The causes are tested in this order because an abort also leaves an error on the reply: a
    // body refused by the header check would otherwise be reported as a transport failure.
    if (_guard->cancelled() || (_cancel && _cancel->isCancelled())) {
        co_return Result<qint64>::failure(ErrorCode::kCancelled, QStringLiteral("Transfer cancelled"));
    }
    if (_error) {
        co_return Result<qint64>::failure(*_error);
    }
    if (!written) {
        co_return forwardFailure<qint64>(written);
    }
    if (!_reply || _guard->timedOut() || _reply->error() != QNetworkReply::NoError) {
        co_return Result<qint64>::failure(ErrorCode::kTransport, _guard->failureText());
    }
    co_return Result<qint64>::success(_received);
}

}  // namespace vorlen
