#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/clock.h"
#include "foundation/result.h"
#include "notes/cards/ocr_stream_decoder.h"

class QNetworkReply;

namespace vorlen {
class DioManager;
}

namespace vorlen::notes::cards {

class OcrResultWriter;
class OcrTaskStore;

/// The recognition kinds the server knows (`ocr_type`).
enum class OcrKind { extractText = 0, describeImage = 1, autoSummary = 3 };

/// One open recognition answer. Pieces are handed out only after start(); the end arrives once,
/// with an error text when the body broke. After cancel() nothing is called any more.
class OcrStream final : public QObject {
    Q_OBJECT

public:
    using PieceCallback = std::function<void(const QString& text)>;
    using DoneCallback = std::function<void(const std::optional<QString>& error)>;

    OcrStream(QNetworkReply* reply, Clock& clock, qint64 headTimeoutMs);
    ~OcrStream() override;

    void start(PieceCallback onPiece, DoneCallback onDone);
    void cancel();
    /// Ends the request before its head came, as a time-out does: `opened` follows with status 0.
    void abandon();
    [[nodiscard]] int status() const { return _status; }
    [[nodiscard]] bool headArrived() const { return _opened; }

Q_SIGNALS:
    /// The head arrived, or the request ended (or timed out) before it did.
    void opened();

private:
    void markOpened();
    void drain();
    void onFinished();
    void end(const std::optional<QString>& error);

    QPointer<QNetworkReply> _reply;
    Clock& _clock;
    std::optional<Clock::TimerId> _headTimer;
    OcrStreamDecoder _decoder;
    PieceCallback _onPiece;
    DoneCallback _onDone;
    bool _started = false;
    bool _opened = false;
    bool _finished = false;
    bool _ended = false;
    bool _timedOut = false;
    int _status = 0;
};

namespace detail {
/// Wakes a summary run once: at the stream's end or at its time-out.
class OcrRunSignal final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ended();
};
}  // namespace detail

/// Streams the server's recognition of stored images and the background summary that writes
/// the recognised text into the note.
class ImageOcrHelper final {
public:
    static constexpr qint64 kReceiveTimeoutMs = 30000;
    static constexpr qint64 kSummaryTimeoutMs = 60000;
    static inline const QString kNoStream = QStringLiteral("Failed to get OCR stream.");
    static inline const QString kTimedOut = QStringLiteral("Failed to get OCR stream,timeout");

    /// The running answer for the files, or null when it was refused, was not status 200 or
    /// could not be sent. When `context` goes while the head is awaited, the request ends and
    /// the answer is null: nothing of it outlives the one who asked.
    static QCoro::Task<QPointer<OcrStream>> ocrSingleStream(DioManager& client, Clock& clock,
                                                            QStringList fileIds, OcrKind kind,
                                                            QObject* context = nullptr);

    struct SummaryDeps {
        DioManager* client = nullptr;
        Clock* clock = nullptr;
        OcrTaskStore* tasks = nullptr;
        OcrResultWriter* writer = nullptr;
    };
    /// Recognises the note's images, writes the text into the note and then marks its
    /// image-text task successful; any failure (no stream, a broken stream, 60 s without the
    /// end, the note not written) marks it failed with the reason. Never throws.
    static QCoro::Task<Result<void>> startAiSummaryTask(SummaryDeps deps, QString noteId,
                                                        QStringList fileIds);
};

}  // namespace vorlen::notes::cards
