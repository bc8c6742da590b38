/*
 * Turns Delta changes into edits of a QTextDocument while keeping offsets equal to the source's. A
 * change reaches apply through onDocumentChanged; a reset rebuilds everything through load, which
 * itself ends in apply. apply walks the ops with one running position, hands each to an insert,
 * format or remove helper, then restyles the touched lines. The formats double as storage: raw
 * attributes, embed JSON and instance ids sit in format properties, from which later formatting
 * and readBack recover them. _writing marks the mirror's own edits for checkForeignChange.
 */
#include "editor/ui/text_document_mirror.h"

#include "editor/rich_document.h"
#include "editor/ui/mirror_formats.h"

#include <QAbstractTextDocumentLayout>
#include <QJsonDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace vorlen::editor {

namespace {

QString compactJson(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Text that is empty, malformed or not a JSON object yields an empty object, so a format without
// the property reads as having no attributes.
QJsonObject parseObject(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Characters Qt would turn into block or frame boundaries; they must stay one plain character.
QString safeText(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1 || u == 0xFFFC) {
            // One code unit replaces one code unit, so offsets hold. Catching U+FFFC also keeps
            // plain text from passing for an embed, which apply detects by that character.
            c = QChar(0xFFFD);
        }
    }
    return out;
}

struct Run {
    int position = 0;
    int length = 0;
    QTextCharFormat format;
};

// The fragments of [from, to) without line breaks, cut to the range.
QList<Run> runsIn(QTextDocument* doc, int from, int to) {
    // The formats are copied into the list, so callers may set new ones, which can split or merge
    // fragments, while they go through it.
    QList<Run> runs;
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // With from 3 and to 8, a fragment covering 0 to 5 yields position 3, length 2.
            const int s = std::max(from, f.position());
            const int e = std::min(to, f.position() + f.length());
            if (s < e) {
                runs.append({s, e - s, f.charFormat()});
            }
        }
    }
    return runs;
}

}  // namespace

TextDocumentMirror::TextDocumentMirror(RichDocument* source, QTextDocument* target, QObject* parent)
    : QObject(parent), _style(&MirrorStyle::standard()), _source(source), _target(target) {
    // An undo inside the target would change it without the source, so its own history stays off.
    _target->setUndoRedoEnabled(false);
    connect(_source, &RichDocument::changed, this, &TextDocumentMirror::onDocumentChanged);
    connect(_source, &RichDocument::contentReset, this, [this] { load(_source->delta()); });
    connect(_target, &QTextDocument::contentsChange, this, &TextDocumentMirror::checkForeignChange);
    load(_source->delta());
}

TextDocumentMirror::TextDocumentMirror(QTextDocument* target, QObject* parent)
    : QObject(parent), _style(&MirrorStyle::standard()), _target(target) {
    _target->setUndoRedoEnabled(false);
    connect(_target, &QTextDocument::contentsChange, this, &TextDocumentMirror::checkForeignChange);
}

TextDocumentMirror::~TextDocumentMirror() = default;

void TextDocumentMirror::checkForeignChange(int position, int removed, int added) {
    Q_UNUSED(position);
    // Format-only passes of the layout report 0/0; anything else must come from us.
    Q_ASSERT_X(_writing || (removed == 0 && added == 0) || removed == added, "TextDocumentMirror",
               "the mirrored document was changed by someone other than the mirror");
    Q_UNUSED(removed);
    Q_UNUSED(added);
}

// Runs the content through apply as one insert change, so loading and editing share the same code.
// Ops other than inserts are dropped and a missing final "\n" is added; empty content thus becomes
// one empty line.
void TextDocumentMirror::load(const Delta& content) {
    if (!_target) {
        return;
    }
    _writing = true;
    _target->clear();
    _target->setUndoRedoEnabled(false);
    QTextCursor cursor(_target);
    cursor.beginEditBlock();
    // The first block exists already; its line attributes arrive with the first "\n".
    cursor.setBlockFormat(_style->blockFormat({}));
    Delta doc;
    for (const auto& op : content.ops()) {
        if (op.isInsert()) {
            doc.push(op);
        }
    }
    QString plain = doc.plainText();
    if (!plain.endsWith(QLatin1Char('\n'))) {
        doc.insert(QStringLiteral("\n"));
    }
    // Apply as one insert change onto the empty document, then drop the surplus final block.
    _writing = false;
    cursor.endEditBlock();
    apply(doc);
    // The flag does not nest: apply has cleared it on return, so it is raised again for the
    // trimming below.
    _writing = true;
    QTextCursor tail(_target);
    tail.movePosition(QTextCursor::End);
    // The empty document's own block is now last and empty; the Delta's final "\n" already made it.
    if (_target->blockCount() > 1) {
        // After loading "ab\n" the blocks are "ab" and "". Removing the separator merges them, so
        // the line's format is read first and set again on the block that remains.
        const QTextBlockFormat last = _target->lastBlock().previous().blockFormat();
        tail.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        tail.removeSelectedText();
        QTextCursor fix(_target->lastBlock());
        fix.setBlockFormat(last);
    }
    _writing = false;
    // apply has already emitted this once, with the surplus block still present; this emission
    // stands for the finished document.
    Q_EMIT applied();
}

void TextDocumentMirror::onDocumentChanged(const DocumentChange& change) {
    apply(change.change);
}

void TextDocumentMirror::apply(const Delta& change) {
    if (!_target) {
        return;
    }
    _writing = true;
    QTextCursor cursor(_target);
    cursor.beginEditBlock();
    // Counts in the document as changed so far: retain and insert move it on, delete leaves it.
    // For retain 3, delete 2, insert "x", the delete takes 3 to 5, the insert lands at 3 and pos
    // ends at 4.
    int pos = 0;
    int touchedFrom = -1;
    auto touch = [&](int p) {
        if (touchedFrom < 0) {
            touchedFrom = p;
        }
    };
    for (const auto& op : change.ops()) {
        if (op.isRetain()) {
            if (!op.attributes.isEmpty()) {
                touch(pos);
                formatRange(pos, op.count, op.attributes);
            }
            pos += op.count;
        } else if (op.isDelete()) {
            touch(pos);
            removeRange(pos, op.count);
        } else {
            touch(pos);
            cursor.setPosition(pos);
            if (op.isEmbed()) {
                insertEmbed(cursor, op.embed, op.attributes);
            } else {
                insertText(cursor, op.text, op.attributes);
            }
            pos = cursor.position();
        }
    }
    if (touchedFrom >= 0) {
        // Line attributes shape the text of their line (headings, code, checked items).
        const int to = std::max(pos, touchedFrom);
        // The line starting at the end position is included: inserting "a\n" at 0 ends at 2, the
        // start of the rest of the split line, whose text may need another style.
        for (QTextBlock b = _target->findBlock(touchedFrom); b.isValid() && b.position() <= to;
             b = b.next()) {
            const QJsonObject line = rawAttributes(b.blockFormat());
            // A line holding only an embed takes the embed's height, not the text's line spacing.
            const bool embedOnly =
                b.length() == 2 && _target->characterAt(b.position()) == QChar::ObjectReplacementCharacter;
            if (embedOnly && b.blockFormat().lineHeight() != 100) {
                QTextBlockFormat bf = b.blockFormat();
                bf.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
                QTextCursor(b).setBlockFormat(bf);
            } else if (!embedOnly && b.blockFormat().lineHeight() == 100 &&
                       b.blockFormat().lineHeightType() == QTextBlockFormat::ProportionalHeight) {
                // A line that held only an embed and now holds text too spaces its text again.
                const QTextBlockFormat styled = _style->blockFormat(line);
                if (styled.lineHeight() != 100 ||
                    styled.lineHeightType() != QTextBlockFormat::ProportionalHeight) {
                    QTextBlockFormat bf = b.blockFormat();
                    bf.setLineHeight(styled.lineHeight(), styled.lineHeightType());
                    QTextCursor(b).setBlockFormat(bf);
                }
            }
            // A block's length counts its separator, hence the 1 taken off here and the 2 that
            // means a single character above.
            const QList<Run> runs = runsIn(_target, b.position(), b.position() + b.length() - 1);
            for (const Run& r : runs) {
                // A format rebuilt from the style would lose the object type, embed JSON and
                // instance id.
                if (r.format.objectType() == kEmbedObjectType) {
                    continue;
                }
                // Starts over from the raw attributes, so the look of an earlier line kind, such
                // as a heading since made body text, does not linger.
                QTextCharFormat f = _style->charFormat(rawAttributes(r.format));
                _style->applyLineStyle(f, line);
                QTextCursor c(_target);
                c.setPosition(r.position);
                c.setPosition(r.position + r.length, QTextCursor::KeepAnchor);
                c.setCharFormat(f);
            }
        }
    }
    cursor.endEditBlock();
    _writing = false;
    Q_EMIT applied();
}

void TextDocumentMirror::insertText(QTextCursor& cursor, const QString& text, const QJsonObject& attrs) {
    const QTextCharFormat format = _style->charFormat(attrs);
    // "a\nb" gives two pieces with one break between them; "\n" alone gives two empty pieces and
    // so just a break.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].isEmpty()) {
            cursor.insertText(safeText(lines[i]), format);
        }
        if (i + 1 < lines.size()) {
            // The new block continues the old line; the part before the break takes this line's attributes.
            const QTextBlockFormat kept = cursor.blockFormat();
            // A Delta keeps line attributes on the "\n" that ends the line. Breaking a heading
            // "abcd" after "ab" with a plain "\n" therefore leaves "ab" plain and "cd" a heading.
            cursor.insertBlock(kept);
            QTextCursor before(cursor.block().previous());
            before.setBlockFormat(_style->blockFormat(attrs));
        }
    }
}

void TextDocumentMirror::insertEmbed(QTextCursor& cursor, const QJsonObject& embed,
                                     const QJsonObject& attrs) {
    QTextCharFormat format = _style->charFormat(attrs);
    format.setObjectType(kEmbedObjectType);
    format.setProperty(mirror_property::kEmbed, compactJson(embed));
    format.setProperty(mirror_property::kInstanceId, _nextInstanceId++);
    // Inserted directly, because safeText would replace the object character.
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
}

void TextDocumentMirror::formatRange(int from, int count, const QJsonObject& attrs) {
    const int to = from + count;
    for (const Run& r : runsIn(_target, from, to)) {
        const QJsonObject merged = Delta::composeAttributes(rawAttributes(r.format), attrs, false);
        QTextCharFormat f = r.format;
        // Only the stored attributes of an embed change; its type, JSON and instance id stay, so
        // it remains the same embed.
        if (f.objectType() == kEmbedObjectType) {
            if (merged.isEmpty()) {
                f.clearProperty(mirror_property::kRawAttributes);
            } else {
                f.setProperty(mirror_property::kRawAttributes, compactJson(merged));
            }
        } else {
            f = _style->charFormat(merged);
        }
        QTextCursor c(_target);
        c.setPosition(r.position);
        c.setPosition(r.position + r.length, QTextCursor::KeepAnchor);
        c.setCharFormat(f);
    }
    for (QTextBlock b = _target->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        // Position of the line's separator, which carries the line attributes. In "ab\ncd\n",
        // formatting 2 to 3 touches no text but changes the first line; formatting 0 to 2 leaves
        // its line attributes alone.
        const int sep = b.position() + b.length() - 1;
        if (sep >= from && sep < to) {
            const QJsonObject merged = Delta::composeAttributes(rawAttributes(b.blockFormat()), attrs, false);
            QTextCursor c(b);
            c.setBlockFormat(_style->blockFormat(merged));
        }
    }
}

void TextDocumentMirror::removeRange(int from, int count) {
    // The line break that survives a merge is the one after the deleted range: keep its attributes.
    const QTextBlock endBlock = _target->findBlock(from + count);
    // The end block's format is taken before the removal, as the merge can swallow that block.
    // Deleting 1 to 4 of "ab\ncd\n" finds the end block at 3, past 1, so the merged line "ad" gets
    // the format of "cd".
    const bool crossesLines = endBlock.position() > from;
    const QTextBlockFormat surviving = endBlock.blockFormat();
    QTextCursor c(_target);
    c.setPosition(from);
    c.setPosition(from + count, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    if (crossesLines) {
        QTextCursor fix(_target->findBlock(from));
        fix.setBlockFormat(surviving);
    }
}

QJsonObject TextDocumentMirror::rawAttributes(const QTextFormat& format) {
    return parseObject(format.property(mirror_property::kRawAttributes).toString());
}

QJsonObject TextDocumentMirror::embedOf(const QTextFormat& format) {
    return parseObject(format.property(mirror_property::kEmbed).toString());
}

// Each block gives its fragments and then one "\n" with the block's attributes, so the result ends
// in a line break. Characters replaced by safeText come back as U+FFFD.
Delta TextDocumentMirror::readBack(const QTextDocument* document) {
    Delta out;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            const QJsonObject attrs = rawAttributes(cf);
            if (cf.objectType() == kEmbedObjectType) {
                // Equal neighbours never merge (each has its own instance id), but be safe.
                for (int i = 0; i < f.length(); ++i) {
                    out.insertEmbed(embedOf(cf), attrs);
                }
            } else {
                out.insert(f.text(), attrs);
            }
        }
        out.insert(QStringLiteral("\n"), rawAttributes(b.blockFormat()));
    }
    return out;
}

}  // namespace vorlen::editor
