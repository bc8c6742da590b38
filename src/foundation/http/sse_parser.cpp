#include "foundation/http/sse_parser.h"

namespace vorlen {
namespace {

bool endsInsideSequence(const QByteArray& tail) {
    for (qsizetype i = tail.size() - 1; i >= 0; --i) {
        const auto b = static_cast<unsigned char>(tail.at(i));
        if ((b & 0xC0) == 0x80) {
            continue;  // continuation byte
        }
        const qsizetype need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return tail.size() - i < need;
    }
    return false;
}

}  // namespace

bool SseParser::feed(const QByteArray& chunk) {
    if (_failed) {
        return false;
    }
    // The decoder keeps an incomplete sequence for the next chunk.
    const QString text = _decoder.decode(chunk);
    _tail = (_tail + chunk).right(4);
    if (_decoder.hasError()) {
        _failed = true;
        return false;
    }
    takeText(text);
    return true;
}

bool SseParser::finish() {
    if (_failed) {
        return false;
    }
    // The decoder does not flag a sequence cut off by the end of the stream; look for it.
    if (endsInsideSequence(_tail)) {
        _failed = true;
        return false;
    }
    if (!_line.isEmpty()) {
        line(_line);
        _line.clear();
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
        } else if (c == QLatin1Char('\r')) {
            _afterCr = true;
            line(_line);
            _line.clear();
        } else {
            _afterCr = false;
            _line.append(c);
        }
    }
}

void SseParser::line(const QString& l) {
    if (l.isEmpty()) {
        if (!_data.isEmpty()) {
            const QString data = _data.trimmed();
            _data.clear();
            _eventName.clear();
            _eventId.clear();
            _onEvent(data);
        }
        return;
    }
    if (l.startsWith(QLatin1String("data:"))) {
        _data += l.mid(5).trimmed() + QLatin1Char('\n');
    } else if (l.startsWith(QLatin1String("event:"))) {
        _eventName = l.mid(6).trimmed();
    } else if (l.startsWith(QLatin1String("id:"))) {
        _eventId = l.mid(3).trimmed();
    }
}

}  // namespace vorlen
