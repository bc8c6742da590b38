#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "foundation/result.h"

namespace vorlen::notes::cards {

/// Decodes one piece of the recognition stream: "data:" markers, blanks and line feeds are
/// removed, then the rest is read as standard base64 of UTF-8 text; a piece without its "="
/// padding or with too many decodes like the padded one.
[[nodiscard]] Result<QString> safeDecodeGoBase64(const QString& input);

/// Turns the byte chunks of one recognition answer into texts, in order. Each line ("data:"
/// framed or bare) is a piece decoded on its own; only an unfinished last line is kept for the
/// next chunk, and a piece that cannot be decoded is logged and skipped without ending the stream.
class OcrStreamDecoder final {
public:
    /// An unfinished line longer than this is refused (logged) instead of growing without end.
    static constexpr qsizetype kMaxPendingBytes = 4 * 1024 * 1024;

    /// The texts that the chunk completes (empty texts are dropped).
    [[nodiscard]] QStringList feed(const QByteArray& chunk);
    /// The end of the body: decodes what is left of the last line.
    [[nodiscard]] QStringList finish();

    [[nodiscard]] int undecodablePieces() const { return _undecodable; }
    [[nodiscard]] qsizetype pendingBytes() const { return _pending.size(); }

private:
    void decodeLine(QByteArray line, QStringList& out);
    /// A finished piece is tried at the chunk's end when it is whole base64 of whole UTF-8.
    bool tryTrailing(QStringList& out);

    QByteArray _pending;
    int _undecodable = 0;
};

}  // namespace vorlen::notes::cards
