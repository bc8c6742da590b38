#pragma once

#include "editor/delta.h"
#include "editor/ui/embed_presenter.h"

#include <QHash>
#include <QObject>
#include <QPointF>

#include <list>
#include <memory>

class QPainter;
class QTextDocument;

namespace vorlen::editor {

class EmbedObjectHandler;
class MirrorStyle;
class TextDocumentMirror;

/// Read-only note text for lists: one laid-out document per (note id, version), built by the
/// mirror and drawn with the document layout, with the same embed views and hit map as the editor.
/// At most `capacity` documents are kept, the least recently used dropped first.
class CachedNoteDocuments final : public QObject {
    Q_OBJECT
public:
    explicit CachedNoteDocuments(int capacity = 300, QObject* parent = nullptr);
    ~CachedNoteDocuments() override;

    /// A fingerprint of what a document shows (texts, embeds and attributes): callers fold it into
    /// the version they pass once per measured card, so that a note whose text changes under the
    /// same update time (a search's marks, a tag renamed within a second) gets a document of its own.
    [[nodiscard]] static qint64 fingerprint(const Delta& content);
    /// The document of a note version, built on first use and laid out at `width`; `skin` is
    /// the note's skin for its embeds (a table takes its colours); `style` the look of its text
    /// (a document per style set).
    QTextDocument* document(const QString& noteId, qint64 updateTime, const Delta& content, double width,
                            const EmbedSkinColors& skin = {}, const MirrorStyle* style = nullptr);
    /// Rewrites a cached document to `content` in place, from the start of the first line that
    /// differs: the lines before keep their layout (a text that keeps growing, as a streamed
    /// answer). Returns the first position rewritten (the document's length when nothing
    /// differs), or -1 when `document` is not one of this cache's (it may have been dropped).
    int replaceContent(const QTextDocument* document, const Delta& content);
    /// The embed views of a cached document (for taps and the card's environment).
    [[nodiscard]] EmbedObjectHandler* embeds(const QTextDocument* document) const;
    /// Paints a cached document at `topLeft`, clipped to `clip` (document coordinates).
    void paint(QPainter& painter, QTextDocument* document, QPointF topLeft, const QRectF& clip) const;
    /// A press at document coordinates: an embed or a link takes it (true), else the card's own tap.
    bool press(QTextDocument* document, QPointF docPos) const;
    /// The pointer moved while an embed of `document` holds a press (a table's scroll bar);
    /// false when none does.
    bool move(QTextDocument* document, QPointF docPos) const;
    /// Ends the press an embed of `document` holds; false when none does.
    bool release(QTextDocument* document, QPointF docPos) const;
    /// A wheel turn over `document`; true when an embed used it (a table scrolling sideways).
    bool wheel(QTextDocument* document, QPointF docPos, QPoint angleDelta,
               Qt::KeyboardModifiers modifiers) const;
    [[nodiscard]] int size() const { return int(_entries.size()); }
    /// The environment every new document's embeds get (tag taps, arbiter, lookups).
    [[nodiscard]] EmbedEnvironment& environment() { return _env; }

private:
    struct Entry;
    void applyTextScale();

    int _capacity;
    quint64 _scaleListener = 0;
    EmbedEnvironment _env;
    std::list<std::unique_ptr<Entry>> _entries;  // most recently used first
    QHash<QString, Entry*> _byKey;
};

}  // namespace vorlen::editor
