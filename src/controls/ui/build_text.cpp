/*
 * Shows one note's text by drawing a QTextDocument that it gets from a shared cache, and adds
 * collapsing, selection, copying and taps on top. New content goes through setContent() and, when
 * something relevant changed, rebuild(), which fetches the document; relayout() then measures it
 * and refreshes _geometry, which painting and hit testing read. contentReplaced() skips the fetch,
 * because the document already holds the new text. The selection is a pair of document positions,
 * -1 meaning none, and a coordinator shared with other texts can collapse it.
 */
#include "controls/ui/build_text.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include "controls/card_expand_controller.h"
#include "controls/read_only_text.h"
#include "editor/government_document_policy.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/government_document_styles.h"
#include "foundation/theme.h"

namespace vorlen::controls {
namespace {

constexpr double kButtonFontPx = 14;

// Hashes the compact JSON of the items one after another. Absent content and an empty list both
// hash no bytes and get the same stamp, so a caller that must tell them apart has to compare
// presence as well.
qint64 stampOf(const std::optional<ContentList>& content) {
    QByteArray text;
    for (const ContentItem& item : content.value_or(ContentList())) {
        text += QJsonDocument(item.toEditJson()).toJson(QJsonDocument::Compact);
    }
    return qint64(qHash(text));
}

}  // namespace

BuildText::BuildText(editor::CachedNoteDocuments& documents, ReadOnlySelectionCoordinator& selection,
                     CardExpandController* expand, QWidget* parent)
    : QWidget(parent), _documents(documents), _selection(selection), _expand(expand) {
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The signals carry a note id and reach every text connected to the controller, so each text
    // reacts only to its own note. An expand request is also dropped when the text does not
    // overflow, as there is nothing more to show.
    if (_expand) {
        connect(_expand, &CardExpandController::collapseRequested, this, [this](const QString& id) {
            if (id == _note.uniqueId) {
                collapseText();
            }
        });
        connect(_expand, &CardExpandController::expandRequested, this, [this](const QString& id) {
            if (id == _note.uniqueId && _geometry.overflow) {
                expandText();
            }
        });
    }
}

BuildText::~BuildText() {
    _selection.unregisterText(_registryKey);
}

// Runs a pending source once and forgets it. Whatever reads _content must call this first, or it
// sees the empty list that the deferred contentReplaced() left there. It is const, working on
// mutable members, because contentStamp() needs it.
void BuildText::takeContentSource() const {
    if (_contentSource) {
        _content = _contentSource();
        _contentSource = {};
    }
}

// Computed on first use and kept until the content changes; an empty optional means that the stamp
// is out of date.
qint64 BuildText::contentStamp() const {
    if (!_contentStamp) {
        takeContentSource();
        _contentStamp = stampOf(_content);
    }
    return *_contentStamp;
}

// Must follow every assignment to _document: it drops the connection to the former document, whose
// changes no longer matter here, and the heights measured from it.
void BuildText::watchDocument() {
    disconnect(_documentWatch);
    _heightAt.clear();
    if (_document) {
        // Any change of content or format (an embed's picture arriving, a restyle) voids the
        // heights measured at other widths.
        _documentWatch = connect(_document, &QTextDocument::contentsChange, this,
                                 [this](int, int, int) { _heightAt.clear(); });
    }
}

void BuildText::contentReplaced(ContentList content) {
    if (!_document) {
        setContent(std::move(content), _note);
        return;
    }
    // Its stamp is taken when a later change asks for it: a growing text would pay for it at
    // every piece.
    _contentStamp.reset();
    _content = std::move(content);
    _contentSource = {};
    // characterCount() includes the closing paragraph separator, so the last valid position is one
    // less. If the text now has 10 characters, the count is 11 and end is 10: a selection from 4
    // to 15 becomes 4 to 10. Positions of -1 pass through unchanged.
    const int end = std::max(0, _document->characterCount() - 1);
    if (_anchor > end || _position > end) {
        _anchor = std::min(_anchor, end);
        _position = std::min(_position, end);
    }
    _heightAt.clear();
    relayout();
}

// Only stores the function. A source still pending from an earlier call is replaced without ever
// being run, which is what makes frequent calls cheap. Without a document there is nothing to
// keep, so the content is made at once.
void BuildText::contentReplaced(std::function<ContentList()> content) {
    if (!_document) {
        setContent(content(), _note);
        return;
    }
    _contentStamp.reset();
    _content = ContentList();
    _contentSource = std::move(content);
    const int end = std::max(0, _document->characterCount() - 1);
    if (_anchor > end || _position > end) {
        _anchor = std::min(_anchor, end);
        _position = std::min(_position, end);
    }
    _heightAt.clear();
    relayout();
}

void BuildText::setContent(std::optional<ContentList> content, Note note) {
    // The old content has to be real before it is compared below.
    takeContentSource();
    const bool hadNote = !_note.uniqueId.isEmpty() || _note.updateTime;
    const bool hasNote = !note.uniqueId.isEmpty() || note.updateTime;
    const qint64 stamp = stampOf(content);
    // With a document in place and an id or update time on both the old and the new note, the
    // update time alone decides, so different content under an equal time does not count as a
    // change. Otherwise the content hashes are compared. contentStamp() still describes the old
    // content here, so this must run before _content is replaced.
    const bool changed = !_document || !(hadNote && hasNote) ? stamp != contentStamp() || !_document
                                                             : note.updateTime != _note.updateTime;
    // Going from no content to an empty list leaves the hash equal, yet one shows nothing and the
    // other needs a document.
    const bool absentChanged = _content.has_value() != content.has_value();
    _content = std::move(content);
    _contentSource = {};
    _contentStamp = stamp;
    const bool sameNote = note.uniqueId == _note.uniqueId;
    _note = std::move(note);
    // Another note takes its expanded state from the controller, so a widget reused for a new note
    // does not inherit the former one's. The same note keeps the state it has.
    if (!sameNote) {
        _expanded = _expand ? _expand->isExpanded(_note.uniqueId) : false;
    }
    if (changed || absentChanged || !sameNote) {
        rebuild();
    }
    syncRegistry();
}

void BuildText::setExpandable(bool expandable) {
    if (_expandable != expandable) {
        _expandable = expandable;
        relayout();
    }
}

void BuildText::setGovernmentDocument(bool governmentDocument) {
    if (_governmentDocument != governmentDocument) {
        _governmentDocument = governmentDocument;
        rebuild();
    }
}

// The skin is stored as well as applied, because rebuild() passes it on again to whichever
// document it fetches.
void BuildText::setSkin(const editor::EmbedSkinColors& skin) {
    _skin = skin;
    if (_document) {
        if (editor::EmbedObjectHandler* h = _documents.embeds(_document)) {
            h->environment().skin = _skin;
        }
    }
    update();
}

void BuildText::rebuild() {
    takeContentSource();
    // Positions belong to the former document and mean nothing in the next one. This writes the
    // fields directly, so the selection callback does not run.
    _anchor = _position = -1;
    if (!_content) {
        _document = nullptr;
        watchDocument();
        relayout();
        return;
    }
    // The cache keys by note and version: a new update time makes a new document.
    const QString key = _note.uniqueId.isEmpty() ? _note.blockId : _note.uniqueId;
    // Without an update time the content hash serves as the version, so changed text still asks
    // the cache for a different document.
    const qint64 version = _note.updateTime.value_or(contentStamp());
    const editor::Delta shown = read_only_text::displayDelta(_content);
    if (_governmentDocument) {
        _document =
            _documents.document(key, version, editor::GovernmentDocumentPolicy::forReadOnlyDisplay(shown),
                                std::max(1, width()), {}, &editor::governmentDocumentStyles());
    } else {
        _document = _documents.document(key, version, shown, std::max(1, width()), {}, _style);
    }
    watchDocument();
    setSkin(_skin);
    relayout();
}

// The line is 14 * 1.2 = 16.8 high. While collapsed, 8 more are added as a gap above the label,
// giving 24.8; paintEvent() moves the label down by the same 8, so the two must change together.
QSizeF BuildText::buttonSize() const {
    QFont f = font();
    f.setPixelSize(int(kButtonFontPx));
    const QFontMetricsF fm(f);
    const double line = kButtonFontPx * 1.2;
    return {fm.horizontalAdvance(buttonText()), line + (_expanded ? 0 : 8)};
}

QString BuildText::buttonText() const {
    return _expanded ? QStringLiteral("收起") : QStringLiteral("展开");
}

void BuildText::relayout() {
    // Stays empty without a document, which keeps absent text distinct from text of height zero.
    std::optional<double> textHeight;
    if (_document) {
        // Setting the same width again would lay the whole text out again.
        const double w = std::max(1, width());
        if (!qFuzzyCompare(_document->textWidth(), w)) {
            _document->setTextWidth(w);
        }
        textHeight = _document->size().height();
    }
    const bool before = _geometry.overflow;
    if (_expandable) {
        _geometry = ExpandableTextGeometry::layout(width(), textHeight, buttonSize(), _expanded);
        if (_onOverflow) {
            _onOverflow(_geometry.overflow);
        }
    } else {
        _geometry = ExpandableTextGeometry::layout(width(), textHeight, std::nullopt, true);
    }
    Q_UNUSED(before);
    updateGeometry();
    update();
}

// The shown width is answered from _geometry, which resizeEvent() keeps current. Other widths,
// which a layout may ask for repeatedly, are measured once and then read from _heightAt.
int BuildText::heightForWidth(int w) const {
    if (!_document) {
        return 0;
    }
    if (w != width()) {
        auto known = _heightAt.constFind(w);
        if (known == _heightAt.constEnd()) {
            // Measure at the asked width without disturbing what is shown.
            const double saved = _document->textWidth();
            _document->setTextWidth(std::max(1, w));
            const double measured = _document->size().height();
            _document->setTextWidth(saved);
            known = _heightAt.insert(w, measured);
        }
        // Only the full text height is cached. The button and the expanded state are applied
        // afterwards, so expanding or collapsing does not void the cache.
        const double h = *known;
        if (!_expandable) {
            return int(std::ceil(h));
        }
        return int(std::ceil(ExpandableTextGeometry::layout(w, h, buttonSize(), _expanded).height));
    }
    return int(std::ceil(_geometry.height));
}

QSize BuildText::sizeHint() const {
    return {300, heightForWidth(300)};
}

void BuildText::resizeEvent(QResizeEvent*) {
    relayout();
}

QRectF BuildText::expandControlRect() const {
    if (!_expandable || !_geometry.buttonShown) {
        return {};
    }
    return {_geometry.buttonOffset, QSizeF(_geometry.buttonWidth, _geometry.buttonHeight)};
}

// Gives the vertical middle of the line holding the position. The document is painted at (0, 0),
// so document coordinates are also widget coordinates. A position without a laid-out line yields a
// null point.
QPointF BuildText::positionPoint(int position) const {
    if (!_document) {
        return {};
    }
    const QTextBlock block = _document->findBlock(position);
    const QTextLayout* layout = block.layout();
    if (!layout) {
        return {};
    }
    const QTextLine line = layout->lineForTextPosition(position - block.position());
    if (!line.isValid()) {
        return {};
    }
    const QPointF origin = _document->documentLayout()->blockBoundingRect(block).topLeft();
    return origin + QPointF(line.cursorToX(position - block.position()), line.y() + line.height() / 2);
}

void BuildText::paintEvent(QPaintEvent* event) {
    if (!_document) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Only the part asked for: a long text in a scrolled list draws its visible lines alone.
    const QRectF clip = _geometry.textClip.intersected(QRectF(event->rect()));
    p.save();
    p.setClipRect(clip);
    if (_anchor >= 0 && _anchor != _position) {
        // The shared selection, painted under the text line by line.
        const int from = std::min(_anchor, _position);
        const int to = std::max(_anchor, _position);
        for (QTextBlock b = _document->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
            const QPointF origin = _document->documentLayout()->blockBoundingRect(b).topLeft();
            const QTextLayout* layout = b.layout();
            for (int i = 0; layout && i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                // Line starts count from their block, while the selection counts from the document
                // start, so the block position is added here and taken off again for cursorToX().
                const int ls = b.position() + line.textStart();
                const int le = ls + line.textLength();
                // Cuts the selection to this line. For a selection from 5 to 20, a line covering
                // 12 to 18 is filled whole, while a line starting at 20 gives s = e = 20 and is
                // skipped.
                const int s = std::max(from, ls);
                const int e = std::min(to, le);
                if (s >= e) {
                    continue;
                }
                const double x1 = line.cursorToX(s - b.position());
                const double x2 = line.cursorToX(e - b.position());
                p.fillRect(QRectF(origin.x() + x1, origin.y() + line.y(), x2 - x1, line.height()),
                           palette().color(QPalette::Highlight).lighter(160));
            }
        }
    }
    // Lifts the text clip, which would otherwise also cut the button drawn below; the document
    // gets its clip as an argument instead.
    p.restore();
    _documents.paint(p, _document, QPointF(0, 0), clip);
    const QRectF button = expandControlRect();
    if (!button.isEmpty()) {
        QFont f = font();
        f.setPixelSize(int(kButtonFontPx));
        p.setFont(f);
        p.setPen(Theme::current().colors.brandGreen);
        p.drawText(button.adjusted(0, _expanded ? 0 : 8, 0, 0), Qt::AlignLeft | Qt::AlignTop, buttonText());
    }
}

// FuzzyHit picks the nearest position, so a drag past the end of a line still selects. Without a
// document the result is -1, the same value that marks no selection.
int BuildText::hitPosition(QPointF pos) const {
    return _document ? _document->documentLayout()->hitTest(pos, Qt::FuzzyHit) : -1;
}

// Reports the selection to _onSelect, with an empty string when both ends meet. The early return
// keeps a drag within one character from reporting the same selection again and again.
void BuildText::setSelection(int anchor, int position) {
    if (_anchor == anchor && _position == position) {
        return;
    }
    _anchor = anchor;
    _position = position;
    if (_onSelect) {
        _onSelect(selectedText());
    }
    update();
}

QString BuildText::selectedText() const {
    if (!_document || _anchor < 0 || _anchor == _position) {
        return {};
    }
    // The anchor may lie after the position when the drag went backwards; the cursor accepts both
    // orders. Qt returns paragraph breaks as U+2029 and embedded objects as U+FFFC, so the former
    // become newlines and the latter are removed before the text reaches the clipboard.
    QTextCursor c(_document);
    c.setPosition(_anchor);
    c.setPosition(_position, QTextCursor::KeepAnchor);
    QString text = c.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

// Keeps a caret at the smaller end instead of resetting to -1. Going through setSelection() means
// that _onSelect hears of the loss, also when another text caused it.
void BuildText::collapseSelection() {
    if (_anchor >= 0 && _anchor != _position) {
        const int start = std::min(_anchor, _position);
        setSelection(start, start);
    }
}

// Moves the registration when the note's key changes: the old key is released first, so the
// coordinator does not go on collapsing this widget under it. The callback holds a QPointer and
// does nothing once the widget is gone.
void BuildText::syncRegistry() {
    const QString key = read_only_text::selectionKey(_note.uniqueId, _note.blockId);
    if (key == _registryKey) {
        return;
    }
    _selection.unregisterText(_registryKey);
    _registryKey = key;
    QPointer<BuildText> self(this);
    _selection.registerText(key, [self] {
        if (self) {
            self->collapseSelection();
        }
    });
}

void BuildText::expandText() {
    _expanded = true;
    if (_expand) {
        _expand->setExpanded(_note.uniqueId, true);
    }
    relayout();
}

void BuildText::collapseText() {
    if (!_expanded) {
        return;
    }
    // Cleared before the controller is told, so a collapse request coming back for this note would
    // stop at the check above.
    _expanded = false;
    if (_expand) {
        _expand->setExpanded(_note.uniqueId, false);
    }
    relayout();
}

void BuildText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_document) {
        return;
    }
    const QPointF pos = event->position();
    // Comes before the hit test, so a left press anywhere in this widget ends the selections in
    // the other texts, even when it lands on the button.
    _selection.collapseOthersExcept(_registryKey);
    setFocus(Qt::MouseFocusReason);
    _pressTaken = false;
    _dragging = false;
    const auto hit = _geometry.hitTest(pos);
    if (hit == ExpandableTextGeometry::Hit::button) {
        // Marks the press as used, so the release is not reported as a tap.
        _pressTaken = true;
        _expanded ? collapseText() : expandText();
        return;
    }
    // No selection starts here, but the release can still count as a tap, since _pressTaken stays
    // false.
    if (hit == ExpandableTextGeometry::Hit::nothing) {
        return;
    }
    // Embeds and links get the press before selection does; once they take it, moves and the
    // release go to them too.
    if (_documents.press(_document, pos)) {
        _pressTaken = true;
        return;
    }
    const int at = hitPosition(pos);
    // Both ends start at the pressed position: this drops an earlier selection and fixes the
    // anchor for the drag.
    setSelection(at, at);
    _dragging = true;
}

void BuildText::mouseMoveEvent(QMouseEvent* event) {
    if (_pressTaken && _document) {
        _documents.move(_document, event->position());
        return;
    }
    if (_dragging) {
        setSelection(_anchor, hitPosition(event->position()));
    }
}

void BuildText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (_pressTaken) {
        if (_document) {
            _documents.release(_document, event->position());
        }
        _pressTaken = false;
        return;
    }
    // A plain click leaves both ends equal and counts as a tap; a drag that selected text does
    // not.
    const bool selected = _anchor >= 0 && _anchor != _position;
    _dragging = false;
    if (!selected && _onTap) {
        _onTap();
    }
}

void BuildText::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier)) {
        const QString text = selectedText();
        if (!text.isEmpty()) {
            QGuiApplication::clipboard()->setText(text);
            event->accept();
            return;
        }
    }
    // Ctrl+C without selected text is passed on too, so a parent widget can handle it.
    event->ignore();
}

}  // namespace vorlen::controls
