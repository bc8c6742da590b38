#include "foundation/http/sse_parser.h"

#include "foundation/local_log.h"

namespace vorlen {
namespace {

/// Length of the UTF-8 sequence starting at `i` when it is well formed, 0 when it is invalid and
/// -1 when the buffer ends before the sequence is complete.
qsizetype sequenceLength(const QByteArray& b, qsizetype i) {
    const auto lead = static_cast<unsigned char>(b.at(i));
    if (lead < 0x80) {
        return 1;
    }
    qsizetype need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        lo = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        hi = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        lo = lead == 0xF0 ? 0x90 : 0x80;
        hi = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (qsizetype k = 1; k < need; ++k) {
        if (i + k >= b.size()) {
            return -1;
        }
        const auto c = static_cast<unsigned char>(b.at(i + k));
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (c < min || c > max) {
            return 0;
        }
    }
    return need;
}

}  // namespace

SseParser::SseParser(EventCallback onEvent, qint64 maxEventBytes)
    : _onEvent([onEvent = std::move(onEvent)](const SseEvent& e) { onEvent(e.data); }),
      _maxEventBytes(maxEventBytes) {}

bool SseParser::feed(const QByteArray& chunk) {
    if (_failed) {
        return false;
    }
    // An incomplete sequence at the end waits for the next chunk; the events before an invalid
    // sequence are still delivered, however the bytes were split into reads.
    const QByteArray bytes = _pending + chunk;
    qsizetype i = 0;
    bool invalid = false;
    while (i < bytes.size()) {
        const qsizetype n = sequenceLength(bytes, i);
        if (n <= 0) {
            invalid = n == 0;
            break;
        }
        i += n;
    }
    takeText(QString::fromUtf8(bytes.constData(), i));
    if (invalid) {
        _failed = true;
        _pending.clear();
        return false;
    }
    _pending = bytes.mid(i);
    return !_failed;
}

bool SseParser::finish() {
    if (_failed) {
        return false;
    }
    // A sequence cut off by the end of the stream is an error.
    if (!_pending.isEmpty()) {
        _failed = true;
        return false;
    }
    if (!_line.isEmpty()) {
        line(_line);
        _line.clear();
    }
    if (_dispatchAtEnd && !_oversized && !_data.isEmpty()) {
        dispatch();
    }
    _data.clear();
    return true;
}

void SseParser::takeText(const QString& text) {
    for (const QChar c : text) {
        if (_failed) {
            return;
        }
        if (c == QLatin1Char('\n')) {
            if (_afterCr) {
                _afterCr = false;  // the LF of a CR LF pair
                continue;
            }
            line(_line);
            _line.clear();
            _lineBytes = 0;
        } else if (c == QLatin1Char('\r')) {
            _afterCr = true;
            line(_line);
            _line.clear();
            _lineBytes = 0;
        } else {
            _afterCr = false;
            const char16_t u = c.unicode();
            _lineBytes += u < 0x80 ? 1 : u < 0x800 || c.isSurrogate() ? 2 : 3;
            if (_dataBytes + _lineBytes > _maxEventBytes) {
                // Past the bound nothing more of this event is held; it is dropped at its end.
                _oversized = true;
                _line.clear();
                _data.clear();
                continue;
            }
            if (!_oversized) {
                _line.append(c);
            }
        }
    }
}

void SseParser::endEvent() {
    if (_oversized) {
        LogUtils::e(QStringLiteral("sse event dropped: %1 bytes pass the limit of %2")
                        .arg(_dataBytes + _lineBytes)
                        .arg(_maxEventBytes));
    }
    _data.clear();
    _eventName.clear();
    _eventId.clear();
    _dataBytes = 0;
    _oversized = false;
}

void SseParser::dispatch() {
    // The name belongs to this event only: it is taken before the state is reset.
    const SseEvent event{_eventName, _data.trimmed()};
    endEvent();
    _onEvent(event);
}

void SseParser::line(const QString& l) {
    if (_oversized) {
        // Counted as data until the blank line that ends the dropped event.
        if (l.isEmpty() && _lineBytes == 0) {
            endEvent();
        } else {
            _dataBytes += _lineBytes;
        }
        return;
    }
    if (l.isEmpty()) {
        if (!_data.isEmpty()) {
            dispatch();
        } else {
            endEvent();  // a name without data names nothing that follows
        }
        return;
    }
    if (l.startsWith(QLatin1String("data:"))) {
        _dataBytes += _lineBytes;
        _data += l.mid(5).trimmed() + QLatin1Char('\n');
    } else if (l.startsWith(QLatin1String("event:"))) {
        _eventName = l.mid(6).trimmed();
    } else if (l.startsWith(QLatin1String("id:"))) {
        _eventId = l.mid(3).trimmed();
    }
}

}  // namespace vorlen
