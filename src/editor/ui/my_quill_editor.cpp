/*
 * Shows a controller's document in a QTextEdit while keeping Qt from changing the text itself.
 * Keys, input method commits, paste and drop become replaceText() or paste calls on the
 * controller, and the mirror carries the result into the Qt document. The selection is
 * synchronised both ways, with a flag and the mirror's writing state to stop echoes. Mouse and
 * wheel events are offered to the embeds before Qt sees them. Positions are shared between both
 * documents, so an offset in the controller's text is also a QTextCursor position.
 */
#include "editor/ui/my_quill_editor.h"

#include "editor/custom_quill_controller.h"
#include "editor/editor_focus_count.h"
#include "editor/embed_catalogue.h"
#include "editor/keyboard_helper.h"
#include "editor/link_opener.h"
#include "editor/rich_text_controller.h"
#include "editor/search_replace.h"
#include "editor/ui/block_decorations.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/mirror_formats.h"
#include "editor/ui/text_document_mirror.h"
#include "foundation/app_globals.h"
#include "foundation/config/app_configure_util.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>

namespace vorlen::editor {

MyQuillEditor::MyQuillEditor(RichTextController* controller, QWidget* parent)
    : QTextEdit(parent), _controller(controller) {
    // The Enter decision reads the held keys; the first editor of the process starts tracking them.
    KeyboardHelper::ensureInstalled();
    // The controller owns the history, and Ctrl+Z and Ctrl+Y call it. Qt's own stack would record
    // the mirror's writes and could undo them behind the controller's back.
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setTabChangesFocus(false);
    document()->setDocumentMargin(8);
    setFrameShape(QFrame::NoFrame);
    _embeds = new EmbedObjectHandler(document(), this);
    setFont(MirrorFormats::bodyFont());
    _embeds->environment().fontSize = MirrorFormats::baseFontSize();
    // Evaluated at each call, so the embeds see the current window and its width after a resize or
    // a move to another parent.
    _embeds->environment().windowWidth = [this] { return double(window()->width()); };
    // Embeds report rectangles in document coordinates, so the scroll offset is taken off.
    // Rounding outwards and one more pixel on each side cover antialiased edges.
    connect(_embeds, &EmbedObjectHandler::repaintRequested, this, [this](const QRectF& rect) {
        const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
        viewport()->update(rect.translated(-scroll).toAlignedRect().adjusted(-1, -1, 1, 1));
    });
    _scaleListener = AppGlobals::textScaleNotifier().addListener([this](double) { applyTextScale(); });
    _mirror = new TextDocumentMirror(controller->document(), document(), this);
    // Search reads embeds in the plain-text forms their views stand for.
    controller->setEmbedSearchText(&Embeds::plainTextOf);
    setPlaceholder({});
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, Theme::current().colors.editorSelection);
    pal.setColor(QPalette::HighlightedText, Theme::current().colors.editorText);
    pal.setColor(QPalette::Base, Theme::current().colors.surface);
    setPalette(pal);
    // setReadOnly() rewrites the interaction flags, so it has to come before the flags are set
    // below. Read-only mode is expressed through those flags, which keep selecting and links
    // working.
    setReadOnly(false);
    setTextInteractionFlags(controller->readOnly() ? Qt::TextBrowserInteraction
                                                   : Qt::TextEditorInteraction | Qt::LinksAccessibleByMouse);
    connect(controller, &RichTextController::readOnlyChanged, this, [this] {
        setTextInteractionFlags(_controller->readOnly()
                                    ? Qt::TextBrowserInteraction
                                    : Qt::TextEditorInteraction | Qt::LinksAccessibleByMouse);
        _embeds->setReadOnly(_controller->readOnly());
    });
    _embeds->setReadOnly(controller->readOnly());
    if (!controller->hasReplaceCheck()) {
        // Every rich-text area refuses growth beyond the configured limit, read at each edit.
        installLengthCap(
            controller, [] { return int(AppConfigureUtil::instance().quillEditPrinterLimited()); },
            [](const QString& message) { ToastUtil::showToast(message); });
    }
    connect(this, &QTextEdit::cursorPositionChanged, this, &MyQuillEditor::syncSelectionToController);
    connect(this, &QTextEdit::selectionChanged, this, &MyQuillEditor::syncSelectionToController);
    connect(controller, &RichTextController::selectionChanged, this,
            &MyQuillEditor::syncSelectionFromController);
    // Selection changes that arrive while the mirror writes are skipped, so the controller's
    // selection is taken over again once the mirror has finished.
    connect(_mirror, &TextDocumentMirror::applied, this, &MyQuillEditor::syncSelectionFromController);
    syncSelectionFromController();
}

MyQuillEditor::~MyQuillEditor() {
    // The listener captures `this`, and the notifier is global, so it must be removed before the
    // editor goes away.
    AppGlobals::textScaleNotifier().removeListener(_scaleListener);
    // An editor destroyed while focused still gives back its share of the global focus count.
    setFocusCounted(false);
}

void MyQuillEditor::applyTextScale() {
    const MirrorStyle& style = _mirror->style();
    setFont(style.bodyFont());
    // Set before the restyle, which makes the embeds measure themselves again and so needs the new
    // size in place.
    _embeds->environment().fontSize = style.baseFontSize();
    MirrorFormats::restyle(document(), style);
    viewport()->update();
}

void MyQuillEditor::setMirrorStyle(const MirrorStyle& style) {
    // The mirror gets the style first, so that text it writes later matches what the restyle below
    // produces.
    _mirror->setStyle(style);
    setFont(style.bodyFont());
    _embeds->environment().fontSize = style.baseFontSize();
    // The last argument remakes the line formats too, since another style may differ in margins
    // and line heights; a change of scale alone does not need that.
    MirrorFormats::restyle(document(), style, true);
    viewport()->update();
}

QPointF MyQuillEditor::documentPos(QPointF viewportPos) const {
    return viewportPos + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void MyQuillEditor::setPlaceholder(const QString& text) {
    setPlaceholderText(text.isEmpty() ? kDefaultPlaceholder : text);
}

// False without a controller as well as in read-only mode, so callers need no null test of their
// own before editing.
bool MyQuillEditor::writable() const {
    return _controller && !_controller->readOnly();
}

// Anchor and position map to base and extent, which keeps the direction of a backward selection.
TextSelection MyQuillEditor::viewSelection() const {
    const QTextCursor c = textCursor();
    return {c.anchor(), c.position()};
}

void MyQuillEditor::syncSelectionToController() {
    // `_syncing` stops the two sync methods from calling each other in circles. Caret moves made
    // while the mirror writes are side effects of the text change and must not replace the
    // controller's selection.
    if (_syncing || !_controller || _mirror->isWriting()) {
        return;
    }
    _syncing = true;
    _controller->updateSelection(viewSelection());
    _syncing = false;
}

void MyQuillEditor::syncSelectionFromController() {
    if (_syncing || !_controller || _mirror->isWriting()) {
        return;
    }
    const TextSelection s = _controller->selection();
    // Setting an equal selection again would move the text cursor for nothing and could scroll the
    // view.
    if (s == viewSelection()) {
        return;
    }
    _syncing = true;
    // characterCount() includes the final paragraph separator, so the last valid position is one
    // less: "ab" counts 3 and allows 0 to 2. Offsets beyond that are clamped because QTextCursor
    // rejects positions outside the document.
    const int max = document()->characterCount() - 1;
    QTextCursor c(document());
    c.setPosition(std::clamp(s.baseOffset, 0, max));
    c.setPosition(std::clamp(s.extentOffset, 0, max), QTextCursor::KeepAnchor);
    setTextCursor(c);
    _syncing = false;
}

QRect MyQuillEditor::globalCaretRect() const {
    const QRect r = cursorRect();
    return QRect(viewport()->mapToGlobal(r.topLeft()), r.size());
}

// Works from the controller's selection rather than the view's and leaves the caret behind the
// inserted text, counted in UTF-16 units. An empty `text` simply deletes the selection.
void MyQuillEditor::replaceSelection(const QString& text) {
    if (!writable()) {
        return;
    }
    const TextSelection s = _controller->selection();
    _controller->replaceText(s.start(), s.end() - s.start(), text,
                             TextSelection::collapsed(s.start() + int(text.size())));
}

// Callers check writable() first. A selection is removed as a whole whether or not `word` is set,
// and at the start of the text nothing happens.
void MyQuillEditor::deleteBackward(bool word) {
    const TextSelection s = _controller->selection();
    if (!s.isCollapsed()) {
        _controller->replaceText(s.start(), s.end() - s.start(), QString(),
                                 TextSelection::collapsed(s.start()));
        return;
    }
    if (s.start() == 0) {
        return;
    }
    int from = s.start() - 1;
    if (word) {
        QTextCursor c(document());
        c.setPosition(s.start());
        c.movePosition(QTextCursor::PreviousWord);
        // The minimum makes sure at least one character goes, even if the word movement did not
        // move the cursor.
        from = std::min(from, c.position());
    } else {
        // Never split a surrogate pair.
        const QString& t = _controller->plainText();
        // With a pair at 3 and 4 and the caret at 5, `from` starts at 4 and steps back to 3, so
        // both halves are deleted.
        if (from > 0 && t.at(from).isLowSurrogate() && t.at(from - 1).isHighSurrogate()) {
            --from;
        }
    }
    _controller->replaceText(from, s.start() - from, QString(), TextSelection::collapsed(from));
}

void MyQuillEditor::deleteForward(bool word) {
    const TextSelection s = _controller->selection();
    if (!s.isCollapsed()) {
        _controller->replaceText(s.start(), s.end() - s.start(), QString(),
                                 TextSelection::collapsed(s.start()));
        return;
    }
    const QString& t = _controller->plainText();
    const int last = int(t.size()) - 1;  // the final line break stays
    // For "ab\n" the last index is 2, so a caret at 2 deletes nothing. This return also guarantees
    // that `to` is at most `last`, which the clamp below needs as valid bounds.
    if (s.start() >= last) {
        return;
    }
    int to = s.start() + 1;
    if (word) {
        QTextCursor c(document());
        c.setPosition(s.start());
        c.movePosition(QTextCursor::NextWord);
        // The lower bound removes at least one character; the upper one keeps a jump past the last
        // word from taking the final line break.
        to = std::clamp(c.position(), to, last);
    } else if (to < last && t.at(s.start()).isHighSurrogate() && t.at(to).isLowSurrogate()) {
        ++to;
    }
    _controller->replaceText(s.start(), to - s.start(), QString(), TextSelection::collapsed(s.start()));
}

void MyQuillEditor::paste() {
    if (!writable()) {
        return;
    }
    // This controller reads the clipboard itself, so its paste can handle more than the plain text
    // used below.
    if (auto* custom = qobject_cast<CustomQuillController*>(_controller.data())) {
        custom->clipboardPaste();  // runs on by itself
        return;
    }
    if (const QMimeData* mime = QGuiApplication::clipboard()->mimeData()) {
        insertFromMimeData(mime);
    }
}

void MyQuillEditor::copyToClipboard(bool cut) {
    const TextSelection s = _controller->selection();
    if (s.isCollapsed()) {
        return;
    }
    // The clipboard is filled before the cut removes the text, because the data is made from the
    // current selection. In read-only mode a cut ends here and acts as a copy.
    QGuiApplication::clipboard()->setMimeData(createMimeDataFromSelection());
    if (cut && writable()) {
        _controller->replaceText(s.start(), s.end() - s.start(), QString(),
                                 TextSelection::collapsed(s.start()));
    }
}

// copySelection() has to run first, since the text is then read back from the static
// copiedPlainText(). Qt also calls this override when a selection is dragged out.
QMimeData* MyQuillEditor::createMimeDataFromSelection() const {
    _controller->copySelection();
    auto* mime = new QMimeData;
    mime->setText(RichTextController::clipboardForm(RichTextController::copiedPlainText()));
    return mime;
}

bool MyQuillEditor::canInsertFromMimeData(const QMimeData* source) const {
    return writable() && source && source->hasText();
}

void MyQuillEditor::insertFromMimeData(const QMimeData* source) {
    if (!writable() || !source || !source->hasText()) {
        return;
    }
    const QString text = source->text();
    if (auto* custom = qobject_cast<CustomQuillController*>(_controller.data())) {
        // Pasted and dropped text both take this route, so the controller's own paste rules apply
        // to either.
        custom->pastePlainTextWithAppLogic(text);
        return;
    }
    replaceSelection(text);
}

void MyQuillEditor::dropEvent(QDropEvent* event) {
    // Qt's own drop would move text inside the document; the controller inserts a copy instead.
    if (!writable() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const QTextCursor at = cursorForPosition(event->position().toPoint());
    // A collapsed selection at the drop point makes the insertion go there without replacing text
    // that was selected before.
    _controller->updateSelection(TextSelection::collapsed(at.position()));
    insertFromMimeData(event->mimeData());
    event->acceptProposedAction();
}

void MyQuillEditor::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // Cut and paste are left out when the text is not writable; cut and copy are greyed out
    // without a selection.
    const bool hasSelection = !_controller->selection().isCollapsed();
    if (writable()) {
        menu.addAction(QStringLiteral("剪切"), this, [this] { copyToClipboard(true); })
            ->setEnabled(hasSelection);
    }
    menu.addAction(QStringLiteral("复制"), this, [this] { copyToClipboard(false); })
        ->setEnabled(hasSelection);
    if (writable()) {
        menu.addAction(QStringLiteral("粘贴"), this, [this] { paste(); });
    }
    menu.addAction(QStringLiteral("全选"), this, [this] { selectAll(); });
    menu.exec(event->globalPos());
}

// Returning true means the key is used up, even when read-only mode kept it from doing anything.
// That stops it from falling through to Qt's editing actions.
bool MyQuillEditor::handleShortcut(QKeyEvent* event) {
    // Only these three modifiers are kept, so the keypad flag, for instance, plays no part.
    const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (!(mods & Qt::ControlModifier)) {
        return false;
    }
    const bool shift = mods & Qt::ShiftModifier;
    switch (event->key()) {
        case Qt::Key_K:  // the search intent has no action here
            return true;
        case Qt::Key_C:
            copyToClipboard(false);
            return true;
        case Qt::Key_X:
            copyToClipboard(true);
            return true;
        case Qt::Key_V:
            paste();
            return true;
        case Qt::Key_Z:
            if (writable()) {
                shift ? _controller->redo() : _controller->undo();
            }
            return true;
        case Qt::Key_Y:
            if (writable()) {
                _controller->redo();
            }
            return true;
        case Qt::Key_F:
            if (writable()) {
                QuillSearchStrip::instance().open(_controller);
                Q_EMIT findRequested();
            }
            return true;
        case Qt::Key_Backspace:
            if (writable()) {
                deleteBackward(true);
            }
            return true;
        case Qt::Key_Delete:
            if (writable()) {
                deleteForward(true);
            }
            return true;
        // Select all changes no text and is left to the SelectAll test that keyPressEvent() makes
        // before coming here.
        case Qt::Key_A:
            return false;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A line break request: the controller's Enter decision sends or breaks the line.
            if (writable()) {
                replaceSelection(QStringLiteral("\n"));
            }
            return true;
        default:
            // Other Ctrl combinations would reach Qt's own editing actions; keep them from the text.
            return !event->text().isEmpty();
    }
}

// Expects a writable controller, which keyPressEvent() checks. Returning false leaves keys such as
// arrows to Qt.
bool MyQuillEditor::handleEditingKey(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Backspace:
            deleteBackward(false);
            return true;
        case Qt::Key_Delete:
            deleteForward(false);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            replaceSelection(QStringLiteral("\n"));
            return true;
        case Qt::Key_Tab:
            replaceSelection(QStringLiteral("\t"));
            return true;
        default:
            break;
    }
    const QString text = event->text();
    // Control characters arrive as text as well; isPrint() keeps them out of the document.
    if (!text.isEmpty() && text.at(0).isPrint()) {
        replaceSelection(text);
        return true;
    }
    return false;
}

void MyQuillEditor::keyPressEvent(QKeyEvent* event) {
    if (!_controller) {
        return;
    }
    // The interceptor sees each key first and can claim even Escape or a shortcut by returning
    // true.
    if (_interceptor && _interceptor(event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && isComposing()) {
        // Drop the unfinished composition: committed text stays, the caret returns to where it began.
        QInputMethodEvent clear;
        // An empty input method event makes Qt drop its preedit. The base method is called
        // directly, so no edit reaches the controller.
        QTextEdit::inputMethodEvent(&clear);
        _preedit.clear();
        _controller->updateSelection(TextSelection::collapsed(_preeditStart));
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (handleShortcut(event)) {
        event->accept();
        return;
    }
    if (writable() && handleEditingKey(event)) {
        event->accept();
        return;
    }
    const QString text = event->text();
    // A writable editor has already handled these keys above, so this catches them in read-only
    // mode.
    const bool mutates = (!text.isEmpty() && text.at(0).isPrint()) || event->key() == Qt::Key_Backspace ||
                         event->key() == Qt::Key_Delete || event->key() == Qt::Key_Return ||
                         event->key() == Qt::Key_Enter || event->key() == Qt::Key_Tab;
    if (mutates) {
        event->accept();  // read-only: nothing reaches the document
        return;
    }
    // Caret movement and selection stay Qt's.
    QTextEdit::keyPressEvent(event);
}

void MyQuillEditor::inputMethodEvent(QInputMethodEvent* event) {
    if (!writable()) {
        event->ignore();
        return;
    }
    const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    // An empty `_preedit` followed by preedit text marks the start of a composition; later updates
    // skip this block and keep `_preeditStart`.
    if (_preedit.isEmpty() && !event->preeditString().isEmpty()) {
        // Typing over a selection with the input method removes it when composition begins.
        const TextSelection s = _controller->selection();
        if (!s.isCollapsed()) {
            _controller->replaceText(s.start(), s.end() - s.start(), QString(),
                                     TextSelection::collapsed(s.start()));
        }
        _preeditStart = _controller->selection().start();
    }
    if (commits) {
        const TextSelection s = _controller->selection();
        int from = s.start();
        int length = s.end() - s.start();
        // The replacement range is relative to the caret: at 10, a start of -2 with length 2
        // replaces 8 to 10. Without such a range the commit replaces the selection. The upper
        // clamp keeps the insertion in front of the final line break.
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            from = std::clamp(s.start() + event->replacementStart(), 0,
                              int(_controller->plainText().size()) - 1);
            length = std::max(0, event->replacementLength());
        }
        const QString text = event->commitString();
        _controller->replaceText(from, length, text, TextSelection::collapsed(from + int(text.size())));
    }
    // Only the preedit goes to Qt, which draws it in the layout without touching the document.
    QInputMethodEvent preeditOnly(event->preeditString(), event->attributes());
    _preedit = event->preeditString();
    // When one event commits text and goes on composing, the new composition begins behind the
    // committed text, so Escape must return there.
    if (!_preedit.isEmpty() && commits) {
        _preeditStart = _controller->selection().start();
    }
    // This copy has no commit string, since Qt would otherwise insert the text a second time.
    QTextEdit::inputMethodEvent(&preeditOnly);
    event->accept();
}

void MyQuillEditor::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    setFocusCounted(true);
}

void MyQuillEditor::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    setFocusCounted(false);
}

void MyQuillEditor::setFocusCounted(bool counted) {
    // The composer flag is set at each call, even if the counted state is unchanged.
    if (_composerInput) {
        EditorFocusCount::instance().setComposerFocused(counted);
    }
    // Pairs each increment with one decrement: after a focus loss, the call from the destructor
    // finds nothing left to give back.
    if (counted == _counted) {
        return;
    }
    _counted = counted;
    counted ? EditorFocusCount::instance().increment() : EditorFocusCount::instance().decrement();
}

void MyQuillEditor::mousePressEvent(QMouseEvent* event) {
    const QPointF docPos = documentPos(event->position());
    if (event->button() == Qt::LeftButton) {
        // An embed that takes the press keeps Qt from starting a selection; mouseReleaseEvent()
        // then offers it the release.
        if (_embeds->press(docPos, document())) {
            event->accept();
            return;
        }
        // In read-only mode a click on a check box falls through to Qt like a click on text.
        if (const auto line = checkBoxAt(document(), docPos); line && writable()) {
            toggleCheckBox(_controller, document(), *line);
            event->accept();
            return;
        }
    }
    // Remembered so that the release can tell a click on a link from a drag that merely ends on
    // one.
    _pressedAnchor = anchorAt(event->position().toPoint());
    QTextEdit::mousePressEvent(event);
}

void MyQuillEditor::mouseReleaseEvent(QMouseEvent* event) {
    // The embed that took the press also takes its release; Qt never saw that press.
    if (event->button() == Qt::LeftButton && _embeds->release(documentPos(event->position()))) {
        event->accept();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
    const QString anchor = anchorAt(event->position().toPoint());
    // A link opens only if press and release hit the same anchor and nothing is selected, so
    // dragging across a link to select it does not follow it.
    if (event->button() == Qt::LeftButton && !anchor.isEmpty() && anchor == _pressedAnchor &&
        _controller->selection().isCollapsed()) {
        LinkOpener::openLink(anchor);
    }
    _pressedAnchor.clear();
}

void MyQuillEditor::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click on an embed's part is a press like the first, never a
    // word selection.
    if (event->button() == Qt::LeftButton && _embeds->press(documentPos(event->position()), document())) {
        event->accept();
        return;
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

void MyQuillEditor::mouseMoveEvent(QMouseEvent* event) {
    const QPointF docPos = documentPos(event->position());
    // While an embed holds the press, Qt gets no moves, so a drag inside it cannot select text.
    if (_embeds->hasGrab()) {
        // A release lost outside the window ends the embed's press at the next move.
        if (event->buttons() & Qt::LeftButton) {
            _embeds->move(docPos);
        } else {
            _embeds->release(docPos);
        }
        event->accept();
        return;
    }
    QTextEdit::mouseMoveEvent(event);
    // Hover is reported only with no button down, so a selection dragged across an embed does not
    // highlight it.
    if (event->buttons() == Qt::NoButton) {
        _embeds->hover(docPos, document());
    }
    const bool hand = _embeds->isClickable(docPos, document()) ||
                      checkBoxAt(document(), docPos).has_value() ||
                      !anchorAt(event->position().toPoint()).isEmpty();
    viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void MyQuillEditor::wheelEvent(QWheelEvent* event) {
    // An embed that scrolls or zooms by itself uses the wheel up here; otherwise the editor
    // scrolls.
    if (_embeds->wheel(documentPos(event->position()), document(), event->angleDelta(), event->modifiers())) {
        event->accept();
        return;
    }
    QTextEdit::wheelEvent(event);
}

void MyQuillEditor::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the decorations lie over the text.
    QTextEdit::paintEvent(event);
    QPainter p(viewport());
    // Decorations are laid out in document coordinates: the painter moves back by the scroll
    // offset while the exposed rectangle moves forward by it, so both describe the same area.
    p.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    paintBlockDecorations(
        p, document(),
        QRectF(event->rect()).translated(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

bool MyQuillEditor::event(QEvent* event) {
    // Ctrl+K and Ctrl+F must reach keyPressEvent rather than window shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & Qt::ControlModifier) {
            // Accepting the override makes Qt deliver the key as a normal press. This covers each
            // Ctrl combination, so window shortcuts with Ctrl do not fire while the editor has
            // focus.
            event->accept();
            return true;
        }
    }
    // No mouse move arrives once the pointer is outside, so an embed's hover state has to be ended
    // here.
    if (event->type() == QEvent::Leave) {
        _embeds->hoverLeave();
    }
    return QTextEdit::event(event);
}

}  // namespace vorlen::editor
