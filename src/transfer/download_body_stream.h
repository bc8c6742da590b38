#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "foundation/result.h"

class QNetworkReply;

namespace vorlen {

class CancelToken;
class PartFileWriter;
class TransferReplyGuard;

/// The body of one GET appended to a file as it arrives. The reply is read only as fast as a
/// worker thread writes (a bounded read buffer and a bounded write queue), so neither memory nor
/// the event loop's work grows with the body. Before the first byte is written the owner looks at
/// the answer's status and headers and may refuse the body.
class DownloadBodyStream final : public QObject {
    Q_OBJECT

public:
    /// What the network stack may hold for a reply that is not being read (the writer is full).
    static constexpr qint64 kReadBufferBytes = 1024 * 1024;

    /// Runs once, when the status and headers are known and before anything is written; it may
    /// prepare the file (for example empty it). A failure aborts the reply and ends the run.
    using HeaderCheck = std::function<Result<>(const QNetworkReply& reply)>;
    /// After each block handed to the writer, with the bytes received so far.
    using Progress = std::function<void(qint64 received)>;

    /// Takes `reply` (deleted with the stream) and appends its body to `filePath`.
    DownloadBodyStream(QNetworkReply* reply, QString filePath, int connectMs, int inactivityMs,
                       CancelToken* cancel);
    ~DownloadBodyStream() override;

    void onHeaders(HeaderCheck check) { _check = std::move(check); }
    void onProgress(Progress progress) { _progress = std::move(progress); }

    /// Waits until the body has ended and every byte is on disk. The bytes received, or why not:
    /// `ErrorCode::kCancelled`, the header check's failure, `kFile` for a failed write or
    /// `kTransport` for a reply that broke off or timed out.
    QCoro::Task<Result<qint64>> run();

private:
    bool checkHeaders();
    void drain(bool last);
    void fail(Error error);

    QPointer<QNetworkReply> _reply;
    QString _path;
    CancelToken* _cancel = nullptr;
    std::unique_ptr<TransferReplyGuard> _guard;
    std::unique_ptr<PartFileWriter> _writer;
    HeaderCheck _check;
    Progress _progress;
    bool _checked = false;
    std::optional<Error> _error;
    qint64 _received = 0;
};

}  // namespace vorlen
