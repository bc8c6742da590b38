#pragma once

#include "editor/delta.h"
#include "editor/ui/mirror_properties.h"

#include <QObject>
#include <QPointer>
#include <QTextFormat>

#include <algorithm>

class QTextDocument;
class QTextCursor;

namespace vorlen::editor {

class MirrorStyle;
class RichDocument;
struct DocumentChange;

/// Keeps a QTextDocument equal to a RichDocument: every "\n" is a block separator and every embed
/// is one object character, so offsets are the same in both. It is the document's only writer.
class TextDocumentMirror final : public QObject {
    Q_OBJECT
public:
    /// Mirrors `source` into `target` (which it clears); both outlive the mirror or it detaches.
    TextDocumentMirror(RichDocument* source, QTextDocument* target, QObject* parent = nullptr);
    /// A mirror without a live source: `load` fills the document (read-only cached documents).
    explicit TextDocumentMirror(QTextDocument* target, QObject* parent = nullptr);
    ~TextDocumentMirror() override;

    [[nodiscard]] QTextDocument* textDocument() const { return _target; }
    /// The style set the mirror writes with (the editor's own unless set); the caller restyles
    /// what is already written.
    void setStyle(const MirrorStyle& style) { _style = &style; }
    [[nodiscard]] const MirrorStyle& style() const { return *_style; }
    /// True while the mirror writes (the view ignores the caret moves this causes).
    [[nodiscard]] bool isWriting() const { return _writing; }
    /// Rebuilds the document from a Delta document.
    void load(const Delta& content);
    /// Applies one change Delta in one edit block.
    void apply(const Delta& change);
    /// The instance id the next embed gets; a later mirror of the same document continues from it
    /// so that no two embeds of a document share a presenter.
    [[nodiscard]] quint64 nextInstanceId() const { return _nextInstanceId; }
    void setNextInstanceId(quint64 id) { _nextInstanceId = std::max<quint64>(1, id); }

    /// Reads the mirrored document back as a Delta document (raw attributes and embeds).
    [[nodiscard]] static Delta readBack(const QTextDocument* document);
    /// Raw attributes stored on a format.
    [[nodiscard]] static QJsonObject rawAttributes(const QTextFormat& format);
    /// The embed insert held by an object character's format.
    [[nodiscard]] static QJsonObject embedOf(const QTextFormat& format);

Q_SIGNALS:
    /// After each applied change or load.
    void applied();

private:
    void onDocumentChanged(const DocumentChange& change);
    void insertText(QTextCursor& cursor, const QString& text, const QJsonObject& attrs);
    void insertEmbed(QTextCursor& cursor, const QJsonObject& embed, const QJsonObject& attrs);
    void formatRange(int from, int count, const QJsonObject& attrs);
    void removeRange(int from, int count);
    void checkForeignChange(int position, int removed, int added);

    const MirrorStyle* _style;
    QPointer<RichDocument> _source;
    QPointer<QTextDocument> _target;
    quint64 _nextInstanceId = 1;
    bool _writing = false;
};

}  // namespace vorlen::editor
