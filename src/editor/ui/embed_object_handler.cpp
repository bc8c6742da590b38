/*
 * Lays out, paints and routes pointer input to the embeds in a text document, each backed by a
 * presenter. The document layout asks for a size and later for a drawing, and either call creates
 * the presenter on demand, keyed by the instance id in the character format. Painting records the
 * rectangle that later hit tests rely on, so input follows what was last drawn. A press that a
 * presenter takes holds it until release, and moves go to it without another hit test.
 */
#include "editor/ui/embed_object_handler.h"

#include "editor/card_tap_arbiter.h"
#include "editor/embed_catalogue.h"
#include "editor/ui/structured_embeds.h"
#include "editor/ui/text_document_mirror.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>

namespace vorlen::editor {

bool EmbedEnvironment::mayTakeTap() const {
    // Without an arbiter each tap is allowed. With one this is more than a query, as it asks to
    // consume the tap, so call it only when about to act on it.
    return !arbiter || arbiter->tryConsumeCardEmbedTap();
}

EmbedObjectHandler::EmbedObjectHandler(QTextDocument* document, QObject* parent)
    : QObject(parent), _document(document) {
    // The registration belongs to the document's current layout object, so a layout set later
    // would need its own.
    document->documentLayout()->registerHandler(kEmbedObjectType, this);
    registerStructuredEmbeds(*this);
}

EmbedObjectHandler::~EmbedObjectHandler() = default;

void EmbedObjectHandler::setFactory(const QString& kind, Factory factory) {
    _factories.insert(kind, std::move(factory));
    // Existing presenters may come from the replaced factory, so all are dropped, along with the
    // held and hovered ids that refer to them. Marking the document dirty makes the layout ask for
    // sizes again, which rebuilds them. Presenter pointers obtained earlier are invalid after
    // this.
    _entries.clear();
    _grab = 0;
    _hovered = 0;
    if (_document) {
        _document->markContentsDirty(0, _document->characterCount());
    }
}

std::unique_ptr<EmbedPresenter> EmbedObjectHandler::make(const QJsonObject& embed) {
    const QString kind = Embeds::kindOf(embed);
    auto it = _factories.constFind(kind);
    if (it != _factories.constEnd()) {
        if (auto p = (*it)(embed, _env)) {
            return p;
        }
    }
    // Reached both for a kind with no factory and for a factory that returned null.
    return makeUnknownEmbed(embed, _env);
}

EmbedObjectHandler::Entry& EmbedObjectHandler::entryFor(QTextDocument* doc, int position,
                                                        const QTextFormat& format) {
    // Keyed by instance id, not by position, so a presenter keeps its state when text before it is
    // edited.
    const quint64 id = format.property(mirror_property::kInstanceId).toULongLong();
    auto it = _entries.find(id);
    if (it == _entries.end()) {
        Entry e;
        e.presenter = make(TextDocumentMirror::embedOf(format));
        QPointer<QTextDocument> guard(doc);
        // Captures the id and looks the entry up again, because the entry or the document may be
        // gone when a presenter asks for an update.
        e.presenter->setUpdateRequest([this, guard, id](bool sizeChanged) {
            auto found = _entries.find(id);
            if (!guard || found == _entries.end()) {
                return;
            }
            if (sizeChanged) {
                // The embed may have moved since it was last laid out: then relayout everything.
                const int pos = found->second.position;
                QTextCursor c(guard);
                // A cursor reports the format of the character before it, so the embed at `pos` is
                // read from pos + 1. The bound leaves out the final paragraph separator.
                const bool still =
                    pos >= 0 && pos < guard->characterCount() - 1 &&
                    (c.setPosition(pos + 1),
                     c.charFormat().property(mirror_property::kInstanceId).toULongLong() == id);
                still ? guard->markContentsDirty(pos, 1)
                      : guard->markContentsDirty(0, guard->characterCount());
            }
            Q_EMIT repaintRequested(found->second.rect);
        });
        it = _entries.emplace(id, std::move(e)).first;
    }
    // Refreshed at each lookup, since edits move embeds without changing their ids.
    it->second.position = position;
    return it->second;
}

QSizeF EmbedObjectHandler::intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) {
    Entry& e = entryFor(doc, posInDocument, format);
    // The text width is not positive when unset, hence the 600 fallback. Example: width 400,
    // document margin 4 and block margin 20 leave 372, so the presenter is offered 370; it is
    // offered at least 40.
    double width = doc->textWidth() > 0 ? doc->textWidth() : 600;
    width -= 2 * doc->documentMargin();
    const QTextBlock block = doc->findBlock(posInDocument);
    width -= block.blockFormat().leftMargin();
    // A block's length includes its separator, so an embed alone on its line gives 2 and anything
    // more means it shares the line. Set before size(), which may depend on it.
    e.presenter->setStandsInline(block.length() > 2);
    return e.presenter->size(std::max(40.0, width - 2));
}

void EmbedObjectHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc,
                                    int posInDocument, const QTextFormat& format) {
    Entry& e = entryFor(doc, posInDocument, format);
    // Hit tests, drags and repaint requests all use this rectangle.
    e.rect = rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    e.presenter->paint(*painter, rect);
    painter->restore();
}

const EmbedObjectHandler::Entry* EmbedObjectHandler::entryAt(QPointF docPos, QTextDocument* doc,
                                                             QPointF* local, quint64* idOut) const {
    // The fuzzy hit gives a cursor position: an embed at 5 yields 5 on its left half and 6 on its
    // right, so both `pos` and `pos - 1` are tried. The rectangle test then rejects points merely
    // near it.
    const int pos = doc->documentLayout()->hitTest(docPos, Qt::FuzzyHit);
    for (int p : {pos, pos - 1}) {
        if (p < 0 || p >= doc->characterCount() - 1 ||
            doc->characterAt(p) != QChar::ObjectReplacementCharacter) {
            continue;
        }
        QTextCursor c(doc);
        c.setPosition(p + 1);
        const quint64 id = c.charFormat().property(mirror_property::kInstanceId).toULongLong();
        auto it = _entries.find(id);
        if (it != _entries.end() && it->second.rect.contains(docPos)) {
            *local = docPos - it->second.rect.topLeft();
            if (idOut) {
                *idOut = id;
            }
            return &it->second;
        }
    }
    return nullptr;
}

bool EmbedObjectHandler::press(QPointF docPos, QTextDocument* doc) {
    QPointF local;
    quint64 id = 0;
    const Entry* e = entryAt(docPos, doc, &local, &id);
    const bool taken = e && e->presenter->press(local);
    // A press that is not taken also clears an earlier hold; 0 stands for none.
    _grab = taken ? id : 0;
    return taken;
}

EmbedObjectHandler::Entry* EmbedObjectHandler::grabbed() {
    auto it = _grab != 0 ? _entries.find(_grab) : _entries.end();
    return it == _entries.end() ? nullptr : &it->second;
}

bool EmbedObjectHandler::move(QPointF docPos) {
    if (_grab == 0) {
        return false;
    }
    if (Entry* e = grabbed()) {
        // Not hit-tested, so a drag goes on outside the embed, where local coordinates may be
        // negative.
        e->presenter->move(docPos - e->rect.topLeft());
    }
    return true;
}

bool EmbedObjectHandler::release(QPointF docPos) {
    if (_grab == 0) {
        return false;
    }
    Entry* e = grabbed();
    // Cleared before the presenter is called, so code it triggers finds no press held.
    _grab = 0;
    if (e) {
        e->presenter->release(docPos - e->rect.topLeft());
    }
    return true;
}

void EmbedObjectHandler::hover(QPointF docPos, QTextDocument* doc) {
    QPointF local;
    quint64 id = 0;
    const Entry* e = entryAt(docPos, doc, &local, &id);
    // The embed being left is told before the new one. Over plain text `id` stays 0, which ends
    // the hover too.
    if (id != _hovered) {
        hoverLeave();
    }
    _hovered = e ? id : 0;
    if (e) {
        e->presenter->hover(local);
    }
}

void EmbedObjectHandler::hoverLeave() {
    auto it = _hovered != 0 ? _entries.find(_hovered) : _entries.end();
    _hovered = 0;
    if (it != _entries.end()) {
        it->second.presenter->hover(std::nullopt);
    }
}

bool EmbedObjectHandler::wheel(QPointF docPos, QTextDocument* doc, QPoint angleDelta,
                               Qt::KeyboardModifiers modifiers) {
    QPointF local;
    const Entry* e = entryAt(docPos, doc, &local);
    // Goes to the embed under the pointer, whichever one holds a press. False leaves the turn to
    // the caller.
    return e && e->presenter->wheel(local, angleDelta, modifiers);
}

bool EmbedObjectHandler::isClickable(QPointF docPos, QTextDocument* doc) const {
    QPointF local;
    const Entry* e = entryAt(docPos, doc, &local);
    return e && e->presenter->isClickable(local);
}

EmbedPresenter* EmbedObjectHandler::presenterAt(QTextDocument* doc, int position) {
    QTextCursor c(doc);
    c.setPosition(position + 1);
    const QTextCharFormat f = c.charFormat();
    // Checked first because entryFor() would create an entry for plain text too.
    if (f.objectType() != kEmbedObjectType) {
        return nullptr;
    }
    return entryFor(doc, position, f).presenter.get();
}

std::optional<QRectF> EmbedObjectHandler::lastRect(int position, QTextDocument* doc) const {
    QTextCursor c(doc);
    c.setPosition(position + 1);
    auto it = _entries.find(c.charFormat().property(mirror_property::kInstanceId).toULongLong());
    // Only looks up, unlike presenterAt(), which creates a missing presenter.
    if (it == _entries.end()) {
        return std::nullopt;
    }
    return it->second.rect;
}

}  // namespace vorlen::editor
