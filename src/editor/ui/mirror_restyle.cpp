// MirrorFormats::restyle: a mirrored document's formats written again under a new style. It reads
// each run's raw attributes back through the mirror, which itself writes with MirrorFormats.
#include "editor/ui/mirror_formats.h"
#include "editor/ui/text_document_mirror.h"

#include <QJsonObject>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace vorlen::editor {

void MirrorFormats::restyle(QTextDocument* document, const MirrorStyle& style, bool lines) {
    struct Run {
        int position;
        int length;
        QTextCharFormat format;
        QJsonObject line;
    };
    QList<Run> runs;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        const QJsonObject line = TextDocumentMirror::rawAttributes(b.blockFormat());
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().objectType() != kEmbedObjectType) {
                runs.append({f.position(), f.length(), f.charFormat(), line});
            }
        }
    }
    // Formats only: positions stay, so the runs collected first stay valid.
    QTextCursor c(document);
    c.beginEditBlock();
    if (lines) {
        for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
            QTextCursor(b).setBlockFormat(
                style.blockFormat(TextDocumentMirror::rawAttributes(b.blockFormat())));
        }
    }
    for (const Run& r : runs) {
        QTextCharFormat f = style.charFormat(TextDocumentMirror::rawAttributes(r.format));
        style.applyLineStyle(f, r.line);
        c.setPosition(r.position);
        c.setPosition(r.position + r.length, QTextCursor::KeepAnchor);
        c.setCharFormat(f);
    }
    c.endEditBlock();
    document->setDefaultFont(style.bodyFont());
    // Embeds measure themselves again when their lines are laid out anew.
    document->markContentsDirty(0, document->characterCount());
}

}  // namespace vorlen::editor
