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
#include <QPainter>
#include <QTextDocument>

namespace vorlen::editor {

struct CachedNoteDocuments::Entry {
    QString key;
    std::unique_ptr<QTextDocument> document;
    EmbedObjectHandler* handler = nullptr;  // owned by the document
    const MirrorStyle* style = nullptr;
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
    TextDocumentMirror mirror(entry->document.get());
    mirror.setStyle(*style);
    mirror.load(content);
    entry->document->setTextWidth(width);
    QTextDocument* doc = entry->document.get();
    _byKey.insert(key, entry.get());
    _entries.push_front(std::move(entry));
    while (int(_entries.size()) > _capacity) {
        _byKey.remove(_entries.back()->key);
        _entries.pop_back();
    }
    return doc;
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
