#include "editor/ui/cached_note_documents.h"

#include "editor/link_opener.h"
#include "editor/ui/block_decorations.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/mirror_formats.h"
#include "editor/ui/text_document_mirror.h"
#include "foundation/app_globals.h"
#include "foundation/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QJsonObject>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace vorlen::editor {

struct CachedNoteDocuments::Entry {
    QString key;
    std::unique_ptr<QTextDocument> document;
    EmbedObjectHandler* handler = nullptr;  // owned by the document
    const MirrorStyle* style = nullptr;
    Delta content;  // what the document holds (inserts only, ending with a line break)
    quint64 nextInstanceId = 1;
};

CachedNoteDocuments::CachedNoteDocuments(int capacity, QObject* parent)
    : QObject(parent), _capacity(std::max(1, capacity)) {
    _env.readOnly = true;
    _env.fontSize = MirrorFormats::baseFontSize();
    _scaleListener = AppGlobals::textScaleNotifier().addListener([this](double) { applyTextScale(); });
}

CachedNoteDocuments::~CachedNoteDocuments() {
    AppGlobals::textScaleNotifier().removeListener(_scaleListener);
}

void CachedNoteDocuments::applyTextScale() {
    _env.fontSize = MirrorFormats::baseFontSize();
    for (const auto& e : _entries) {
        e->handler->environment().fontSize = e->style->baseFontSize();
        MirrorFormats::restyle(e->document.get(), *e->style);
    }
}

namespace {

/// The inserts of `content`, ending with a line break, as the mirror loads them.
Delta documentOf(const Delta& content) {
    Delta doc;
    for (const auto& op : content.ops()) {
        if (op.isInsert()) {
            doc.push(op);
        }
    }
    const bool ended = !doc.isEmpty() && doc.ops().last().isInsert() && !doc.ops().last().isEmbed() &&
                       doc.ops().last().text.endsWith(QLatin1Char('\n'));
    if (!ended) {
        doc.insert(QStringLiteral("\n"));
    }
    return doc;
}

/// Where the first line of `a` and `b` that is not the same (text, attributes and line
/// attributes) starts; never past the start of the last line of either.
int firstDifferingLine(const Delta& a, const Delta& b) {
    const QList<DeltaOp>& x = a.ops();
    const QList<DeltaOp>& y = b.ops();
    qsizetype i = 0;
    qsizetype j = 0;
    qsizetype xi = 0;  // offset inside x[i]
    qsizetype yj = 0;
    int pos = 0;
    int line = 0;      // start of the line after the last common line break
    int previous = 0;  // start of the line before it
    const auto lineEnds = [&](int at) {
        previous = line;
        line = at + 1;
    };
    while (i < x.size() && j < y.size()) {
        const DeltaOp& p = x[i];
        const DeltaOp& q = y[j];
        if (p.isEmbed() || q.isEmbed()) {
            if (xi != 0 || yj != 0 || !(p == q)) {
                break;
            }
            ++pos;
            ++i;
            ++j;
            continue;
        }
        if (p.attributes != q.attributes) {
            break;
        }
        const qsizetype n = std::min(p.text.size() - xi, q.text.size() - yj);
        qsizetype k = 0;
        while (k < n && p.text.at(xi + k) == q.text.at(yj + k)) {
            if (p.text.at(xi + k) == QLatin1Char('\n')) {
                lineEnds(pos + int(k));
            }
            ++k;
        }
        pos += int(k);
        if (k < n) {
            break;
        }
        xi += k;
        yj += k;
        if (xi == p.text.size()) {
            ++i;
            xi = 0;
        }
        if (yj == q.text.size()) {
            ++j;
            yj = 0;
        }
    }
    // The last line of the shorter one is rewritten too: the document's final block has no
    // break of its own to keep.
    return line >= std::min(a.length(), b.length()) ? previous : line;
}

/// The attributes that turn `from` into `to` (null removes).
QJsonObject attributesChange(const QJsonObject& from, const QJsonObject& to) {
    QJsonObject out;
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (!to.contains(it.key())) {
            out.insert(it.key(), QJsonValue::Null);
        }
    }
    for (auto it = to.begin(); it != to.end(); ++it) {
        if (from.value(it.key()) != it.value()) {
            out.insert(it.key(), it.value());
        }
    }
    return out;
}

/// Keeps the shaped glyphs of every line once laid out: a list draws the same cards frame after
/// frame, and a layout that drops them shapes its text again on each paint.
void keepGlyphs(QTextDocument* document, int from = 0) {
    for (QTextBlock b = document->findBlock(from); b.isValid(); b = b.next()) {
        if (QTextLayout* layout = b.layout(); layout && !layout->cacheEnabled()) {
            layout->setCacheEnabled(true);
        }
    }
}

QString skinKey(const EmbedSkinColors& skin) {
    if (!skin.hasSkin) {
        return {};
    }
    const auto name = [](const std::optional<QColor>& c) {
        return c ? c->name(QColor::HexArgb) : QStringLiteral("-");
    };
    return QLatin1Char('#') + name(skin.color) + name(skin.darkened);
}

}  // namespace

qint64 CachedNoteDocuments::fingerprint(const Delta& content) {
    size_t h = qHash(content.ops().size());
    for (const DeltaOp& op : content.ops()) {
        h = qHashMulti(h, int(op.kind), op.text, op.count);
        if (!op.embed.isEmpty()) {
            h = qHash(op.embed, h);
        }
        if (!op.attributes.isEmpty()) {
            h = qHash(op.attributes, h);
        }
    }
    return qint64(h);
}

QTextDocument* CachedNoteDocuments::document(const QString& noteId, qint64 updateTime, const Delta& content,
                                             double width, const EmbedSkinColors& skin,
                                             const MirrorStyle* style) {
    if (!style) {
        style = &MirrorStyle::standard();
    }
    // A skin arriving later makes another document: its embeds are built with the skin's colours.
    QString key = noteId + QLatin1Char('@') + QString::number(updateTime) + skinKey(skin);
    if (style != &MirrorStyle::standard()) {
        key += QStringLiteral("&style") + QString::number(quintptr(style), 16);
    }
    if (Entry* e = _byKey.value(key)) {
        // Move to the front: most recently used.
        auto it = std::find_if(_entries.begin(), _entries.end(), [e](const auto& p) { return p.get() == e; });
        _entries.splice(_entries.begin(), _entries, it);
        if (!qFuzzyCompare(e->document->textWidth(), width)) {
            e->document->setTextWidth(width);
        }
        return e->document.get();
    }
    auto entry = std::make_unique<Entry>();
    entry->key = key;
    entry->document = std::make_unique<QTextDocument>();
    entry->document->setDocumentMargin(0);
    entry->style = style;
    entry->document->setDefaultFont(style->bodyFont());
    entry->handler = new EmbedObjectHandler(entry->document.get(), entry->document.get());
    entry->handler->environment() = _env;
    entry->handler->environment().fontSize = style->baseFontSize();
    if (skin.hasSkin) {
        entry->handler->environment().skin = skin;
    }
    entry->handler->setReadOnly(true);
    // At its width before the text goes in: the text is laid out once, as it is written.
    entry->document->setTextWidth(width);
    TextDocumentMirror mirror(entry->document.get());
    mirror.setStyle(*style);
    entry->content = documentOf(content);
    mirror.load(entry->content);
    keepGlyphs(entry->document.get());
    entry->nextInstanceId = mirror.nextInstanceId();
    if (!qFuzzyCompare(entry->document->textWidth(), width)) {
        entry->document->setTextWidth(width);
    }
    QTextDocument* doc = entry->document.get();
    _byKey.insert(key, entry.get());
    _entries.push_front(std::move(entry));
    while (int(_entries.size()) > _capacity) {
        _byKey.remove(_entries.back()->key);
        _entries.pop_back();
    }
    return doc;
}

int CachedNoteDocuments::replaceContent(const QTextDocument* document, const Delta& content) {
    auto it = std::find_if(_entries.begin(), _entries.end(),
                           [document](const auto& e) { return e->document.get() == document; });
    if (it == _entries.end()) {
        return -1;
    }
    Entry& e = **it;
    Delta next = documentOf(content);
    if (next.length() == e.content.length() && next == e.content) {
        return document->characterCount();
    }
    const int from = firstDifferingLine(e.content, next);
    const int oldLength = e.content.length();
    const int newLength = next.length();
    // The final line break stays (a document's last block has none to remove): the new lines go
    // in before the old ones, the old ones go, and the last break takes the new last line's look.
    Delta change;
    if (from > 0) {
        change.retain(from);
    }
    const Delta added = next.slice(from, newLength - 1);
    for (const DeltaOp& op : added.ops()) {
        change.push(op);
    }
    if (oldLength - 1 - from > 0) {
        change.remove(oldLength - 1 - from);
    }
    const QJsonObject lastFrom = e.content.ops().last().attributes;
    const QJsonObject lastTo = next.ops().last().attributes;
    const QJsonObject lastChange = attributesChange(lastFrom, lastTo);
    change.retain(1, lastChange);
    TextDocumentMirror mirror(e.document.get());
    mirror.setStyle(*e.style);
    mirror.setNextInstanceId(e.nextInstanceId);
    mirror.apply(change);
    keepGlyphs(e.document.get(), from);
    e.nextInstanceId = mirror.nextInstanceId();
    e.content = std::move(next);
    _entries.splice(_entries.begin(), _entries, it);
    return from;
}

EmbedObjectHandler* CachedNoteDocuments::embeds(const QTextDocument* document) const {
    for (const auto& e : _entries) {
        if (e->document.get() == document) {
            return e->handler;
        }
    }
    return nullptr;
}

void CachedNoteDocuments::paint(QPainter& painter, QTextDocument* document, QPointF topLeft,
                                const QRectF& clip) const {
    painter.save();
    painter.translate(topLeft);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = clip;
    ctx.palette.setColor(QPalette::Text, Theme::current().colors.editorText);
    document->documentLayout()->draw(&painter, ctx);
    paintBlockDecorations(painter, document, clip);
    painter.restore();
}

bool CachedNoteDocuments::press(QTextDocument* document, QPointF docPos) const {
    if (EmbedObjectHandler* h = embeds(document); h && h->press(docPos, document)) {
        return true;
    }
    const QString anchor = document->documentLayout()->anchorAt(docPos);
    if (!anchor.isEmpty() && _env.mayTakeTap()) {
        LinkOpener::openLink(anchor);
        return true;
    }
    return false;
}

bool CachedNoteDocuments::move(QTextDocument* document, QPointF docPos) const {
    EmbedObjectHandler* h = embeds(document);
    return h && h->move(docPos);
}

bool CachedNoteDocuments::release(QTextDocument* document, QPointF docPos) const {
    EmbedObjectHandler* h = embeds(document);
    return h && h->release(docPos);
}

bool CachedNoteDocuments::wheel(QTextDocument* document, QPointF docPos, QPoint angleDelta,
                                Qt::KeyboardModifiers modifiers) const {
    EmbedObjectHandler* h = embeds(document);
    return h && h->wheel(docPos, document, angleDelta, modifiers);
}

}  // namespace vorlen::editor
