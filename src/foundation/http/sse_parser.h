#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include "foundation/http/http_types.h"

namespace vorlen {

/// One event of a stream: the name its "event:" line gave (empty without one) and its data.
struct SseEvent {
    QString name;
    QString data;
};

/// Turns the bytes of a server-sent-event stream into events' data texts. Chunks may split
/// anywhere: inside a UTF-8 sequence, between CR and LF, in the middle of a field.
class SseParser final {
public:
    using EventCallback = std::function<void(const QString& data)>;
    using NamedEventCallback = std::function<void(const SseEvent& event)>;

    /// An event whose data passes `maxEventBytes` (UTF-8) is dropped with a log line; the
    /// stream goes on with the next one.
    explicit SseParser(EventCallback onEvent, qint64 maxEventBytes = HttpLimits::kMaxSseEventBytes);
    /// Events with their names. With `dispatchAtEnd`, data still open when the stream ends (no
    /// closing blank line) is delivered by finish() as a last event.
    SseParser(NamedEventCallback onEvent, bool dispatchAtEnd,
              qint64 maxEventBytes = HttpLimits::kMaxSseEventBytes)
        : _onEvent(std::move(onEvent)), _maxEventBytes(maxEventBytes), _dispatchAtEnd(dispatchAtEnd) {}

    /// Feeds one chunk. Returns false once the stream is not valid UTF-8; the events completed
    /// before the invalid bytes are delivered, nothing after them.
    bool feed(const QByteArray& chunk);
    /// The stream ended; an unterminated last line is taken as a line, and data not closed by
    /// a blank line is dropped (or delivered, see above). Returns false when the stream ended
    /// inside a UTF-8 sequence.
    bool finish();

    [[nodiscard]] bool failed() const { return _failed; }
    [[nodiscard]] const QString& lastEventName() const { return _eventName; }

private:
    void takeText(const QString& text);
    void line(const QString& line);
    void endEvent();
    void dispatch();

    NamedEventCallback _onEvent;
    QByteArray _pending;  // bytes of a UTF-8 sequence split by the chunking
    QString _line;
    bool _afterCr = false;
    bool _failed = false;
    QString _data;
    QString _eventName;
    QString _eventId;
    qint64 _maxEventBytes;
    bool _dispatchAtEnd = false;
    qint64 _lineBytes = 0;  // UTF-8 bytes of the current line
    qint64 _dataBytes = 0;  // UTF-8 bytes of the current event's data lines
    bool _oversized = false;
};

}  // namespace vorlen
