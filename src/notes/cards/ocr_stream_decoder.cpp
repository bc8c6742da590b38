/*
 * Turns the chunks of a recognition answer into texts. Bytes gather in one buffer; complete lines
 * are cut out and decoded one by one, and the unfinished rest is tried at once so that its text
 * need not wait for a line feed. Complete lines get a second attempt with repaired padding, while
 * the rest must pass the strict checks as it stands. Chunks must be fed in order, and finish()
 * called after the last one, or a piece still in the buffer is lost.
 */
#include "notes/cards/ocr_stream_decoder.h"

#include <QStringDecoder>

#include "foundation/local_log.h"

namespace vorlen::notes::cards {
namespace {

constexpr int kFormatError = ErrorCode::kBadAnswer;

bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict standard base64: a length that is a multiple of four, at most two "=" and only at the end.
Result<QByteArray> strictBase64(const QByteArray& text) {
    if (text.size() % 4 != 0) {
        return Result<QByteArray>::failure(kFormatError, QStringLiteral("Invalid length"));
    }
    qsizetype end = text.size();
    int padding = 0;
    // Counting stops at three, which is enough to tell that there are too many: "QQ==" leaves end
    // at 2 with padding 2, while "Q===" reaches 3 and is refused.
    while (end > 0 && text[end - 1] == '=' && padding < 3) {
        --end;
        ++padding;
    }
    if (padding > 2) {
        return Result<QByteArray>::failure(kFormatError, QStringLiteral("Invalid padding"));
    }
    // An "=" before the closing padding is caught here too, since it is not one of the accepted
    // characters.
    for (qsizetype i = 0; i < end; ++i) {
        if (!isBase64Char(text[i])) {
            return Result<QByteArray>::failure(kFormatError,
                                               QStringLiteral("Invalid character at %1").arg(i));
        }
    }
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return Result<QByteArray>::failure(kFormatError, QStringLiteral("Invalid encoding"));
    }
    return Result<QByteArray>::success(decoded.decoded);
}

Result<QString> strictUtf8(const QByteArray& bytes) {
    // Stateless makes a character cut off at the end of the bytes an error instead of state kept
    // for a later call. tryTrailing() relies on this to notice that more bytes are needed.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return Result<QString>::failure(kFormatError, QStringLiteral("Invalid UTF-8"));
    }
    return Result<QString>::success(std::move(text));
}

Result<QString> decodeStrict(const QString& cleaned) {
    const Result<QByteArray> bytes = strictBase64(cleaned.toLatin1());
    if (!bytes) {
        return Result<QString>::failure(bytes.error());
    }
    return strictUtf8(bytes.value());
}

}  // namespace

Result<QString> safeDecodeGoBase64(const QString& input) {
    if (input.isEmpty()) {
        return Result<QString>::success(QString());
    }
    QString cleaned = input;
    // The marker is removed wherever it occurs, not just at the start. Its colon is outside the
    // base64 alphabet, so no valid payload can contain it.
    cleaned.remove(QStringLiteral("data:"));
    cleaned.remove(QLatin1Char(' '));
    cleaned.remove(QLatin1Char('\n'));
    for (const QChar c : cleaned) {
        if (c.unicode() > 0x7F) {
            return Result<QString>::failure(
                kFormatError, QStringLiteral("UTF-8解码失败: non-ASCII input\n原始数据: ") + input);
        }
    }
    const Result<QString> first = decodeStrict(cleaned);
    if (first) {
        return first;
    }
    // Pieces arrive without their padding or with too much of it: pad to a multiple of four.
    QString repadded = cleaned;
    // All padding is stripped before it is rebuilt, which covers both too little and too much:
    // "QQ" becomes "QQ==", and "QUI===" becomes "QUI=", which reads "AB". Five characters such as
    // "QUJDR" would need three "=" and are still refused by strictBase64().
    while (repadded.endsWith(QLatin1Char('='))) {
        repadded.chop(1);
    }
    while (repadded.size() % 4 != 0) {
        repadded.append(QLatin1Char('='));
    }
    const Result<QString> second = decodeStrict(repadded);
    if (second) {
        return second;
    }
    // The message carries the whole input, which is the user's text; decodeLine() therefore logs
    // only the size and not this error.
    return Result<QString>::failure(kFormatError, QStringLiteral("Base64解码失败，可能数据不完整: ") +
                                                      second.error().message +
                                                      QStringLiteral("\n原始数据: ") + input);
}

QStringList OcrStreamDecoder::feed(const QByteArray& chunk) {
    QStringList out;
    _pending.append(chunk);
    qsizetype start = 0;
    // Cuts the buffer at each line feed and removes the consumed part once, after the loop. From
    // "QQ==\nQU" the first line is decoded and "QU" stays; when "I=\n" follows, the line is
    // complete as "QUI=".
    for (qsizetype nl = _pending.indexOf('\n'); nl >= 0; nl = _pending.indexOf('\n', start)) {
        decodeLine(_pending.mid(start, nl - start), out);
        start = nl + 1;
    }
    _pending.remove(0, start);
    // The order matters: tryTrailing() may empty the buffer, so the size limit applies only to a
    // rest that could not be decoded yet.
    if (!_pending.isEmpty() && !tryTrailing(out) && _pending.size() > kMaxPendingBytes) {
        LogUtils::w(
            QStringLiteral("ocr stream: an unfinished piece of %1 bytes was refused").arg(_pending.size()));
        ++_undecodable;
        _pending.clear();
    }
    return out;
}

QStringList OcrStreamDecoder::finish() {
    QStringList out;
    // The buffer is emptied as the line is taken, so a second call returns nothing.
    if (!_pending.isEmpty()) {
        decodeLine(std::exchange(_pending, {}), out);
    }
    return out;
}

void OcrStreamDecoder::decodeLine(QByteArray line, QStringList& out) {
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    const QString text = QString::fromLatin1(line).trimmed();
    if (text.isEmpty() || text == QStringLiteral("data:")) {
        return;  // an event boundary or an empty event
    }
    const Result<QString> decoded = safeDecodeGoBase64(text);
    if (!decoded) {
        ++_undecodable;
        // Sizes only: the pieces are the user's text.
        LogUtils::w(QStringLiteral("ocr stream: skipped an undecodable piece of %1 bytes").arg(line.size()));
        return;
    }
    if (!decoded.value().isEmpty()) {
        out.append(decoded.value());
    }
}

bool OcrStreamDecoder::tryTrailing(QStringList& out) {
    QByteArray piece = _pending.trimmed();
    if (piece.startsWith("data:")) {
        piece = piece.mid(5).trimmed();
    }
    // A multiple of four does not prove that the piece has ended, but it does put the cut on a
    // base64 group boundary. "QUJDREVG" cut after "QUJD" gives "ABC" now, and the later "REVG"
    // gives "DEF" on its own.
    if (piece.isEmpty() || piece.size() % 4 != 0) {
        return false;
    }
    const Result<QByteArray> bytes = strictBase64(piece);
    if (!bytes) {
        return false;
    }
    const Result<QString> text = strictUtf8(bytes.value());
    if (!text) {
        return false;  // a character cut at the chunk's end: wait for the rest
    }
    if (!text.value().isEmpty()) {
        out.append(text.value());
    }
    // Without this the same bytes would be decoded again with the next chunk. A line feed arriving
    // later then ends an empty line, which decodeLine() ignores.
    _pending.clear();
    return true;
}

}  // namespace vorlen::notes::cards
