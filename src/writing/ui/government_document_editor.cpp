/*
 * Shows a government document as a sheet under a toolbar and connects both to an exchangeable
 * controller. The toolbar and paper are built once, while attach and detach create and delete the
 * text editor for each controller. Changes from the controller's component pass through
 * onComponentChanged, which enforces the document policy, remembers the last usable selection,
 * refreshes the toolbar and reports content changes. That remembered selection is what the style
 * buttons work on. Two scrolling mechanisms share the vertical bar: following streamed text to the
 * bottom, and scrolling at the edges while a selection is dragged.
 */
#include "writing/ui/government_document_editor.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include "editor/rich_document.h"
#include "editor/rich_text_controller.h"
#include "editor/ui/government_document_styles.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/theme.h"
#include "writing/government_document_controller.h"

namespace vorlen::writing {

namespace {

constexpr int kToolbarHeight = 48;
// Both the delay between auto-scroll ticks and the time assumed for the first tick, which has no
// earlier one to measure from.
constexpr int kTickMs = 16;
// Pointer travel, in pixels, below which a press is still a click and cannot start auto-scrolling.
constexpr double kDragStartDistance = 4;

}  // namespace

/// The grey area under the sheet, with the sheet's soft shadow painted around it. A graphics
/// effect on the sheet would render and blur the whole sheet again at every streamed version.
class DocumentArea final : public QWidget {
public:
    explicit DocumentArea(QWidget* parent) : QWidget(parent) {}
    // The area paints from the sheet's geometry but does not own it through this pointer; the
    // guarded pointer turns null if the sheet is deleted, and then only the background is painted.
    void setSheet(QWidget* sheet) { _sheet = sheet; }

protected:
    void paintEvent(QPaintEvent* event) override {
        const auto& c = Theme::current().colors;
        QPainter p(this);
        p.fillRect(event->rect(), c.fieldBackground);
        if (!_sheet) {
            return;
        }
        // Layers of the shadow colour, fading outwards over the blur radius, 2 px lower.
        const QRect sheet = _sheet->geometry().translated(0, 2);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor ink = c.menuShadow;
        const double alpha = ink.alphaF();
        // Draws from the widest layer inwards, so the overlapping layers add up towards the sheet.
        // At k = 9 the fade is 0.1 and the layer gets 0.01 / 3 of the shadow's alpha; at k = 1 it
        // is 0.9 and the layer gets 0.27 of it.
        for (int k = kShadowRadius; k >= 1; --k) {
            const double fade = 1.0 - double(k) / (kShadowRadius + 1);
            ink.setAlphaF(alpha * fade * fade / 3.0);
            p.setBrush(ink);
            p.drawRoundedRect(QRectF(sheet).adjusted(-k, -k, k, k), k, k);
        }
    }

private:
    static constexpr int kShadowRadius = 9;
    QPointer<QWidget> _sheet;
};

/// One segment of the paragraph style switcher: its label, bold with a thin border when current.
class ParagraphStyleSegment final : public QAbstractButton {
public:
    ParagraphStyleSegment(GovernmentParagraphStyle style, QWidget* parent)
        : QAbstractButton(parent), _style(style) {
        setText(paragraphStyleLabel(style));
        setObjectName(QStringLiteral("government-paragraph-style-") + paragraphStyleName(style));
        setFixedSize(58, 28);
        // Without focus of its own, a clicked segment leaves the keyboard focus in the text, where
        // the selection to be styled is.
        setFocusPolicy(Qt::NoFocus);
    }
    [[nodiscard]] GovernmentParagraphStyle style() const { return _style; }
    // Called for each segment on every toolbar rebuild, so it repaints only when the state really
    // changes.
    void setCurrent(bool current) {
        if (_current != current) {
            _current = current;
            update();
        }
    }
    [[nodiscard]] bool isCurrent() const { return _current; }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& c = Theme::current().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_current) {
            p.setPen(QPen(c.controlBorder, 1));
            p.setBrush(c.surface);
            // The half-pixel inset centres the one-pixel border on whole pixels, which keeps it
            // sharp and inside the widget.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        QFont f(QStringLiteral("Microsoft YaHei"));
        f.setPixelSize(14);
        f.setBold(_current);
        p.setFont(f);
        p.setPen(isEnabled() ? c.editorDarkText : c.editorHint);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    GovernmentParagraphStyle _style;
    bool _current = false;
};

/// A toolbar button with a painted undo or redo arrow.
class PaintedToolButton final : public QAbstractButton {
public:
    PaintedToolButton(bool redo, QWidget* parent) : QAbstractButton(parent), _redo(redo) {
        setFixedSize(32, 32);
        setFocusPolicy(Qt::NoFocus);
        if (redo) {
            setToolTip(QStringLiteral("重做"));
        } else {
            setToolTip(QStringLiteral("撤销"));
        }
        setObjectName(redo ? QStringLiteral("government-redo") : QStringLiteral("government-undo"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& c = Theme::current().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Redo is the undo arrow mirrored: x becomes width - x, so the tip at 9 lands at 23 in the
        // 32-pixel button.
        if (_redo) {
            p.translate(width(), 0);
            p.scale(-1, 1);
        }
        p.setPen(QPen(isEnabled() ? c.editorDarkText : c.editorLightLine, 1.6, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        QPainterPath arc;
        arc.moveTo(10, 13);
        arc.lineTo(18, 13);
        arc.cubicTo(25, 13, 25, 23, 18, 23);
        arc.lineTo(12, 23);
        p.drawPath(arc);
        QPainterPath head;
        head.moveTo(13, 9);
        head.lineTo(9, 13);
        head.lineTo(13, 17);
        p.drawPath(head);
    }

private:
    bool _redo;
};

/// The chip that says whether the document may be edited.
class EditorModeIndicator final : public QWidget {
public:
    explicit EditorModeIndicator(QWidget* parent) : QWidget(parent) {
        setFixedSize(76, 26);
        setObjectName(QStringLiteral("government-editor-mode"));
    }
    void setEditable(bool editable) {
        _editable = editable;
        update();
    }
    [[nodiscard]] QString text() const {
        return _editable ? QStringLiteral("可编辑") : QStringLiteral("只读");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& c = Theme::current().colors;
        const QColor ink = _editable ? c.editorGreen : c.editorHint;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_editable ? c.editorGreenBackground : c.editorChip);
        p.drawRoundedRect(QRectF(rect()), 13, 13);
        p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        if (_editable) {  // a pencil
            p.drawLine(QPointF(10, 17), QPointF(17, 10));
            p.drawLine(QPointF(10, 17), QPointF(9, 18.5));
            p.drawLine(QPointF(15.5, 8.5), QPointF(18.5, 11.5));
        } else {  // a lock
            p.drawRoundedRect(QRectF(8.5, 12, 10, 7), 1.5, 1.5);
            // Angles are given in sixteenths of a degree, so this is the upper half circle of the
            // lock's shackle.
            p.drawArc(QRectF(10.5, 7.5, 6, 8), 0, 180 * 16);
        }
        QFont f = font();
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(ink);
        p.drawText(QRectF(24, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    bool _editable = true;
};

// The view must exist before attach runs, because attach puts the editor into the paper's layout
// and refreshes the toolbar buttons.
GovernmentDocumentEditor::GovernmentDocumentEditor(GovernmentDocumentController* controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    buildView();
    attach();
}

// Cancels the scheduled tick first, then cuts the connections to the controller, whose objects are
// not deleted here and could otherwise still signal during teardown.
GovernmentDocumentEditor::~GovernmentDocumentEditor() {
    stopAutoScroll();
    detach();
}

// Builds the parts that do not depend on a controller. The paper's layout stays empty here; attach
// fills it with an editor.
void GovernmentDocumentEditor::buildView() {
    const auto& c = Theme::current().colors;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("government-document-toolbar"));
    toolbar->setFixedHeight(kToolbarHeight);
    toolbar->setAutoFillBackground(true);
    QPalette tp = toolbar->palette();
    tp.setColor(QPalette::Window, c.surface);
    toolbar->setPalette(tp);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(16, 0, 16, 0);
    bar->setSpacing(4);
    auto* switcher = new QWidget(toolbar);
    switcher->setObjectName(QStringLiteral("government-paragraph-style-switcher"));
    auto* segments = new QHBoxLayout(switcher);
    segments->setContentsMargins(2, 2, 2, 2);
    segments->setSpacing(2);
    for (GovernmentParagraphStyle style : governmentParagraphStyles()) {
        auto* s = new ParagraphStyleSegment(style, switcher);
        connect(s, &QAbstractButton::clicked, this, [this, style] { applyStyle(style); });
        segments->addWidget(s);
        _segments << s;
    }
    bar->addWidget(switcher);
    auto* divider = new QWidget(toolbar);
    divider->setFixedSize(1, 20);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, c.divider);
    divider->setPalette(dp);
    bar->addSpacing(8);
    bar->addWidget(divider);
    bar->addSpacing(8);
    _undo = new PaintedToolButton(false, toolbar);
    _redo = new PaintedToolButton(true, toolbar);
    connect(_undo, &QAbstractButton::clicked, this, [this] {
        // The controller is read at the time of the click, so the button keeps working after
        // setController has exchanged it. The same holds for redo.
        if (_controller && editable()) {
            _controller->component()->undo();
        }
    });
    connect(_redo, &QAbstractButton::clicked, this, [this] {
        if (_controller && editable()) {
            _controller->component()->redo();
        }
    });
    bar->addWidget(_undo);
    bar->addWidget(_redo);
    bar->addStretch(1);
    _mode = new EditorModeIndicator(toolbar);
    bar->addWidget(_mode);
    column->addWidget(toolbar);
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    line->setPalette(dp);
    column->addWidget(line);

    auto* area = new DocumentArea(this);
    area->setObjectName(QStringLiteral("government-document-area"));
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    _paper = new QWidget(area);
    _paper->setObjectName(QStringLiteral("government-document-paper"));
    // The fixed width together with equal stretches on both sides keeps the sheet centred however
    // wide the area becomes.
    _paper->setFixedWidth(kSheetWidth);
    _paper->setAutoFillBackground(true);
    QPalette pp = _paper->palette();
    pp.setColor(QPalette::Window, c.surface);
    _paper->setPalette(pp);
    area->setSheet(_paper);
    auto* sheet = new QVBoxLayout(_paper);
    sheet->setContentsMargins(1, 0, 1, 0);  // the thin border, painted by the area's colour line
    row->addStretch(1);
    row->addWidget(_paper);
    row->addStretch(1);
    column->addWidget(area, 1);
}

// Creates a fresh editor for the current controller and applies the stored settings to it:
// placeholder, read-only state and streaming. Without a controller the paper stays empty.
void GovernmentDocumentEditor::attach() {
    if (!_controller) {
        return;
    }
    auto* sheet = static_cast<QVBoxLayout*>(_paper->layout());
    _editor = new editor::MyQuillEditor(_controller->component(), _paper);
    _editor->setObjectName(QStringLiteral("government-document-editor"));
    _editor->setMirrorStyle(editor::governmentDocumentStyles());
    _editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _editor->setCursor(Qt::IBeamCursor);
    // The page margins belong to the text's root frame, not to the widget, so the top and bottom
    // ones scroll away with the text and the scroll bar stays at the sheet's edge.
    QTextFrameFormat root = _editor->document()->rootFrame()->frameFormat();
    root.setLeftMargin(72);
    root.setTopMargin(64);
    root.setRightMargin(72);
    root.setBottomMargin(80);
    _editor->document()->rootFrame()->setFrameFormat(root);
    QPalette ep = _editor->palette();
    ep.setColor(QPalette::PlaceholderText, editor::governmentDocumentPlaceholderColor());
    _editor->setPalette(ep);
    _editor->setPlaceholder(_placeholder);
    sheet->addWidget(_editor);
    // Mouse events arrive at the viewport, focus and key events at the editor itself, so both need
    // the filter.
    _editor->viewport()->installEventFilter(this);
    _editor->installEventFilter(this);
    _contentChanged = false;
    _controller->component()->setReadOnly(_readOnly);
    QScrollBar* bar = _editor->verticalScrollBar();
    // Content changes are marked by the document itself, so no version is compared as text.
    _connections << connect(_controller->document(), &editor::RichDocument::changed, this,
                            [this] { _contentChanged = true; });
    // The handles of these connections are kept because their receiver, this widget, outlives the
    // attachment; detach has to cut them one by one.
    _connections << connect(_controller->component(), &editor::RichTextController::changed, this,
                            &GovernmentDocumentEditor::onComponentChanged);
    _connections << connect(bar, &QScrollBar::actionTriggered, this, &GovernmentDocumentEditor::onUserScroll);
    // While the slider is held, the decision about following waits for its release; wheel and key
    // scrolling are judged as soon as the value has moved.
    _connections << connect(bar, &QScrollBar::valueChanged, this, [this] {
        if (_userScrolled && !_editor->verticalScrollBar()->isSliderDown()) {
            checkFollowRest();
        }
    });
    _connections << connect(bar, &QScrollBar::sliderReleased, this,
                            &GovernmentDocumentEditor::checkFollowRest);
    rebuildToolbar();
    if (_streaming) {
        scheduleFollow();
    }
}

// Undoes attach. The connections go before the editor, so no handler runs for a half-removed view,
// and the null pointer afterwards is what the deferred calls test.
void GovernmentDocumentEditor::detach() {
    for (const auto& c : std::as_const(_connections)) {
        disconnect(c);
    }
    _connections.clear();
    if (_editor) {
        _editor->viewport()->removeEventFilter(this);
        _editor->removeEventFilter(this);
        delete _editor;
        _editor = nullptr;
    }
}

void GovernmentDocumentEditor::setController(GovernmentDocumentController* controller) {
    // The same controller keeps its editor, caret and undo state; only the read-only state is
    // pushed to its component again.
    if (controller == _controller) {
        if (_controller) {
            _controller->component()->setReadOnly(_readOnly);
        }
        return;
    }
    // The drag, the remembered selection and the caret mark all refer to the old document, so they
    // are cleared on the exchange. The style buttons stay disabled until a caret is placed in the
    // new one.
    finishDrag();
    detach();
    _controller = controller;
    _lastEditorSelection.reset();
    _caretPlaced = false;
    _followStreaming = true;
    attach();
}

bool GovernmentDocumentEditor::editable() const {
    return _controller && !_readOnly;
}

void GovernmentDocumentEditor::setReadOnly(bool readOnly) {
    if (readOnly == _readOnly) {
        return;
    }
    // Has to be worked out before _readOnly is overwritten, since it depends on the old value.
    const bool becameEditable = _readOnly && !readOnly;
    _readOnly = readOnly;
    if (_controller) {
        _controller->component()->setReadOnly(readOnly);
    }
    if (readOnly) {
        // A drag begun while editable must not go on extending the selection of a read-only
        // document.
        finishDrag();
    }
    if (becameEditable && _controller) {
        _controller->moveSelectionToStart();
        QPointer<GovernmentDocumentEditor> self = this;
        // Focus is requested on the next turn of the event loop, and the conditions are tested
        // again there, because the widget may by then be hidden, locked again or without an
        // editor.
        QTimer::singleShot(0, this, [self] {
            if (self && self->isVisible() && self->editable() && self->_editor) {
                self->_editor->setFocus(Qt::OtherFocusReason);
            }
        });
    }
    rebuildToolbar();
}

// A new stream starts by following the text again, even if the user had scrolled away in the
// previous one. Ending it needs no cancelling, as jumpToBottom tests _streaming itself.
void GovernmentDocumentEditor::setStreaming(bool streaming) {
    if (streaming == _streaming) {
        return;
    }
    _streaming = streaming;
    if (streaming) {
        _followStreaming = true;
        scheduleFollow();
    }
}

// Stored as well as applied, so that attach can give it to an editor created later.
void GovernmentDocumentEditor::setPlaceholder(const QString& text) {
    _placeholder = text;
    if (_editor) {
        _editor->setPlaceholder(text);
    }
}

QAbstractButton* GovernmentDocumentEditor::segment(GovernmentParagraphStyle style) const {
    for (ParagraphStyleSegment* s : _segments) {
        if (s->style() == style) {
            return s;
        }
    }
    return nullptr;
}

QAbstractButton* GovernmentDocumentEditor::undoButton() const {
    return _undo;
}

QAbstractButton* GovernmentDocumentEditor::redoButton() const {
    return _redo;
}

QString GovernmentDocumentEditor::modeText() const {
    return _mode->text();
}

// Runs on each change the component reports, whether of content or of selection. Enforcing the
// policy can itself change the document and lead back here, so the flag makes that inner call
// return at once.
void GovernmentDocumentEditor::onComponentChanged() {
    if (_isEnforcingPolicy || !_controller) {
        return;
    }
    _isEnforcingPolicy = true;
    const bool corrected = _controller->enforcePolicy();
    _isEnforcingPolicy = false;
    // Taken after the policy has run, so a correction made by it is covered by the same single
    // callback. Moving the caret alone leaves the mark false and reports nothing.
    const bool contentChanged = std::exchange(_contentChanged, false);
    rememberSelection();
    // An edit can make the remembered selection unusable; dropping it keeps the style buttons from
    // acting on a place that no longer exists.
    if (_lastEditorSelection && !_controller->isUsable(*_lastEditorSelection)) {
        _lastEditorSelection.reset();
    }
    if (!corrected) {
        rebuildToolbar();
    }
    if (_streaming) {
        scheduleFollow();
    }
    if (contentChanged && _onChanged) {
        _onChanged();
    }
}

// Updates the selection only while the editor has focus and a caret was really placed. When focus
// leaves, the last value stays, so the toolbar still knows which paragraph is meant.
void GovernmentDocumentEditor::rememberSelection() {
    if (_editor && _editor->hasFocus() && _caretPlaced && _controller &&
        _controller->isUsable(_controller->component()->selection())) {
        _lastEditorSelection = _controller->component()->selection();
    }
}

// Derives the whole toolbar from the present state. Styling needs a remembered selection; undo and
// redo need only an editable document and a history entry. Without a selection the body style is
// shown as current.
void GovernmentDocumentEditor::rebuildToolbar() {
    const bool canStyle = editable() && _lastEditorSelection.has_value();
    const GovernmentParagraphStyle current = _controller && _lastEditorSelection
                                                 ? _controller->paragraphStyleAt(*_lastEditorSelection)
                                                 : GovernmentParagraphStyle::body;
    for (ParagraphStyleSegment* s : std::as_const(_segments)) {
        s->setEnabled(canStyle);
        s->setCurrent(s->style() == current);
        s->setCursor(canStyle ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (canStyle) {
            s->setToolTip(QString());
        } else {
            s->setToolTip(QStringLiteral("请先在正文中定位光标"));
        }
    }
    editor::History* history = _controller ? &_controller->document()->history() : nullptr;
    _undo->setEnabled(editable() && history && history->canUndo());
    _redo->setEnabled(editable() && history && history->canRedo());
    _mode->setEditable(editable());
}

void GovernmentDocumentEditor::applyStyle(GovernmentParagraphStyle style) {
    if (!editable() || !_lastEditorSelection || !_controller->isUsable(*_lastEditorSelection)) {
        return;
    }
    // A copy is needed, because giving focus, moving the selection and applying the style can each
    // lead to onComponentChanged, which may rewrite the member.
    const editor::TextSelection remembered = *_lastEditorSelection;
    _editor->setFocus(Qt::OtherFocusReason);
    editor::RichTextController* component = _controller->component();
    if (component->selection() != remembered) {
        component->updateSelection(remembered);
    }
    _controller->applyParagraphStyle(style, remembered);
    // Styling may move the component's selection; putting the remembered one back lets the user
    // apply another style to the same place.
    if (component->selection() != remembered) {
        component->updateSelection(remembered);
    }
    _lastEditorSelection = remembered;
    _editor->setFocus(Qt::OtherFocusReason);
    rebuildToolbar();
}

// Merges many streamed changes into one pending pair of jumps: while _followScheduled is set,
// further calls return. The flag falls just before the second jump, so later text can schedule the
// next pair.
void GovernmentDocumentEditor::scheduleFollow() {
    if (!_followStreaming || _followScheduled) {
        return;
    }
    _followScheduled = true;
    QPointer<GovernmentDocumentEditor> self = this;
    // After the next frame the new text is laid out; the second jump catches a late layout.
    QTimer::singleShot(0, this, [self] {
        if (!self) {
            return;
        }
        self->jumpToBottom();
        QTimer::singleShot(0, self, [self] {
            if (self) {
                self->_followScheduled = false;
                self->jumpToBottom();
            }
        });
    });
}

void GovernmentDocumentEditor::jumpToBottom() {
    // Tested again at the time of the jump, since the stream may have ended or the user scrolled
    // up after it was scheduled. Setting the bar's value triggers no slider action, so the jump is
    // not taken for a user scroll.
    if (!_editor || !isVisible() || !_streaming || !_followStreaming) {
        return;
    }
    QScrollBar* bar = _editor->verticalScrollBar();
    if (bar->maximum() > bar->value()) {
        bar->setValue(bar->maximum());
    }
}

// Stops following when the user moves up during a stream: going from 500 to 440, the slider
// position is already 440 while the value is still 500. Moving down changes nothing here;
// checkFollowRest decides whether following resumes.
void GovernmentDocumentEditor::onUserScroll(int action) {
    if (!_streaming || action == QAbstractSlider::SliderNoAction) {
        return;
    }
    QScrollBar* bar = _editor->verticalScrollBar();
    _userScrolled = true;
    // The action comes before the move: the slider position is where it is going.
    if (bar->sliderPosition() < bar->value()) {
        _followStreaming = false;
    }
}

// Runs once a user scroll has come to rest, and clears the mark so that later programmatic moves
// are not judged. Resting within kFollowRestDistance of the bottom turns following on again, also
// after a small move up.
void GovernmentDocumentEditor::checkFollowRest() {
    if (!_userScrolled || !_editor) {
        return;
    }
    _userScrolled = false;
    QScrollBar* bar = _editor->verticalScrollBar();
    if (_streaming && bar->maximum() - bar->value() <= kFollowRestDistance) {
        _followStreaming = true;
    }
}

// Gives the scroll speed for a pointer height, negative for up and 0 between the edge zones. The
// speed grows with the square of the depth: at the zone's inner border it is kMinSpeed, halfway in
// it adds a quarter of kSpeedRange, and at the edge or beyond it adds the full range.
double GovernmentDocumentEditor::autoScrollVelocity(double y) const {
    if (!_editor) {
        return 0;
    }
    const double top = 0;
    const double bottom = _editor->viewport()->height();
    if (y < top + kEdgeZone) {
        const double t = std::clamp((kEdgeZone - (y - top)) / kEdgeZone, 0.0, 1.0);
        return -(kSpeedRange * t * t + kMinSpeed);
    }
    if (y > bottom - kEdgeZone) {
        const double t = std::clamp((kEdgeZone - (bottom - y)) / kEdgeZone, 0.0, 1.0);
        return kSpeedRange * t * t + kMinSpeed;
    }
    return 0;
}

// Watches the editor without consuming its focus and key events; only onMouse may swallow one.
bool GovernmentDocumentEditor::eventFilter(QObject* watched, QEvent* event) {
    if (_editor && watched == _editor && event->type() == QEvent::FocusIn) {
        // The focus a window hands its first widget places no caret; a click, a key or our own
        // request does.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            _caretPlaced = true;
        }
        QPointer<GovernmentDocumentEditor> self = this;
        // The filter sees the event before the editor has handled it, so the selection is read on
        // the next turn of the event loop, provided the focus is still there.
        QTimer::singleShot(0, this, [self] {
            if (!self || !self->isVisible() || !self->_editor || !self->_editor->hasFocus()) {
                return;
            }
            const auto before = self->_lastEditorSelection;
            self->rememberSelection();
            if (before != self->_lastEditorSelection) {
                self->rebuildToolbar();
            }
        });
    }
    if (_editor && watched == _editor && event->type() == QEvent::KeyPress) {
        _caretPlaced = true;
    }
    if (_editor && watched == _editor->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            _caretPlaced = true;
        }
        return onMouse(event);
    }
    return QWidget::eventFilter(watched, event);
}

// Tracks a left-button drag beside the text edit, which still places the caret and selects by
// itself. Returning true withholds an event from it; that happens only for moves outside the
// viewport with the button held.
bool GovernmentDocumentEditor::onMouse(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Touch and pen input start no drag here; an event without a device is treated as a mouse.
    const bool isMouse = mouse->pointingDevice() == nullptr ||
                         mouse->pointingDevice()->type() == QInputDevice::DeviceType::Mouse;
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() == Qt::LeftButton) {
            // Recorded even when the document is read-only, so that outside moves can be withheld
            // there too, although no drag of ours is running.
            _primaryHeld = true;
        }
        if (editable() && isMouse && mouse->button() == Qt::LeftButton) {
            finishDrag();
            _pointerDown = true;
            _pressPosition = mouse->position();
            _pointerPosition = mouse->position();
        }
        return false;
    }
    // A move without the left button means the release was not seen here, so it ends the drag in
    // the same way.
    if (type == QEvent::MouseButtonRelease || !(mouse->buttons() & Qt::LeftButton)) {
        _primaryHeld = false;
        finishDrag();
        return false;
    }
    // Outside the viewport the text edit would start an auto-scroll of its own: the edge zones
    // below are the only one (and a read-only document has none).
    const bool outside = !_editor->viewport()->rect().contains(mouse->position().toPoint());
    if (!_pointerDown) {
        return _primaryHeld && outside;
    }
    _pointerPosition = mouse->position();
    // From (100, 100), a move to (103, 102) is about 3.6 pixels and still a click; (103, 103) is
    // about 4.2 and starts the drag. Moving back does not unset it; finishDrag does.
    if (QLineF(_pressPosition, mouse->position()).length() >= kDragStartDistance) {
        _isSelectionDragging = true;
    }
    if (_isSelectionDragging) {
        // Decided anew on each move, so leaving the edge zone stops the scrolling and entering it
        // again restarts it within the same drag.
        if (autoScrollVelocity(mouse->position().y()) != 0) {
            startAutoScroll();
        } else {
            stopAutoScroll();
        }
    }
    return outside;
}

// Returns all drag state to rest and can be called at any time, also when no drag is running.
// Clearing the anchor makes the next drag choose its own.
void GovernmentDocumentEditor::finishDrag() {
    stopAutoScroll();
    _pointerDown = false;
    _pointerPosition.reset();
    _selectionAnchorOffset.reset();
    _isSelectionDragging = false;
}

// Does nothing while a tick is scheduled, so repeated moves in the edge zone neither double the
// ticks nor reset the timing.
void GovernmentDocumentEditor::startAutoScroll() {
    if (_tickTimer != 0) {
        return;
    }
    _lastAutoScrollTick = 0;
    _tickerStartMs = Clock::instance().monotonicMs();
    // Kept as a fraction, because slow scrolling moves less than a pixel per tick and would be
    // lost if the rounded bar value were the starting point.
    _scrollOffset = _editor->verticalScrollBar()->value();
    _tickTimer = Clock::instance().schedule(kTickMs, this, [this] { tick(); });
}

void GovernmentDocumentEditor::stopAutoScroll() {
    if (_tickTimer != 0) {
        Clock::instance().cancel(_tickTimer);
        _tickTimer = 0;
    }
    _lastAutoScrollTick = 0;
}

void GovernmentDocumentEditor::tick() {
    // This tick's timer is spent, so its id is cleared first; each tick that wants to continue
    // schedules the next one at its end.
    _tickTimer = 0;
    if (!_editor || !_isSelectionDragging || !_pointerPosition) {
        stopAutoScroll();
        return;
    }
    const double velocity = autoScrollVelocity(_pointerPosition->y());
    if (velocity == 0) {
        stopAutoScroll();
        return;
    }
    const qint64 elapsed = Clock::instance().monotonicMs() - _tickerStartMs;
    // Later steps use the time really passed, so a late tick does not slow the scrolling. With
    // ticks at 20 and 52 ms the second step is 32 ms, which at 300 pixels per second is 9.6
    // pixels.
    const qint64 step = _lastAutoScrollTick == 0 ? kTickMs : elapsed - _lastAutoScrollTick;
    _lastAutoScrollTick = elapsed;
    QScrollBar* bar = _editor->verticalScrollBar();
    // Rounding alone leaves a difference of at most half a pixel, so a whole pixel or more means
    // the bar was moved elsewhere, and the scrolling goes on from there.
    if (std::abs(_scrollOffset - bar->value()) >= 1) {
        _scrollOffset = bar->value();  // moved by something else meanwhile
    }
    const double target = std::clamp(_scrollOffset + double(step) / 1000.0 * velocity, double(bar->minimum()),
                                     double(bar->maximum()));
    // No movement is left because the bar is at its limit. The selection is still extended once,
    // so it reaches the text at the edge before the ticking stops.
    if (std::abs(target - _scrollOffset) < 0.01) {
        extendSelectionToEdge(velocity);
        stopAutoScroll();
        return;
    }
    _scrollOffset = target;
    // The view moves before the selection is extended, since the text position is looked up from
    // what is visible at the edge.
    bar->setValue(int(std::lround(target)));
    extendSelectionToEdge(velocity);
    _tickTimer = Clock::instance().schedule(kTickMs, this, [this] { tick(); });
}

// Stretches the selection from a fixed anchor to the text at the edge being scrolled to, so it
// grows although the pointer itself may not move.
void GovernmentDocumentEditor::extendSelectionToEdge(double velocity) {
    if (!_editor || !_controller || !_pointerPosition) {
        return;
    }
    editor::RichTextController* component = _controller->component();
    const editor::TextSelection selection = component->selection();
    if (!_controller->isUsable(selection)) {
        return;
    }
    // Chosen at the first extension of a drag: scrolling down holds the selection's start,
    // scrolling up its end. It then stays until finishDrag, so reversing the direction shrinks the
    // selection back towards the same anchor.
    if (!_selectionAnchorOffset) {
        _selectionAnchorOffset = velocity >= 0 ? selection.start() : selection.end();
    }
    const QRect viewport = _editor->viewport()->rect();
    // A pointer beyond the viewport is pulled one pixel inside it, so the lookup hits visible text
    // in the pointer's column.
    const int x = std::clamp(int(_pointerPosition->x()), viewport.left() + 1, viewport.right() - 1);
    const int y = velocity >= 0 ? viewport.bottom() - 1 : viewport.top() + 1;
    const int offset = _editor->cursorForPosition(QPoint(x, y)).position();
    // The moving end is the caret, as in a drag of the text edit itself: the view keeps the
    // caret in sight, so it must be the end at the edge being scrolled to.
    const editor::TextSelection next{*_selectionAnchorOffset, offset};
    if (next != selection) {
        // The text edit would scroll the caret's whole line into view; the auto-scroll alone
        // moves the view while it runs.
        QScrollBar* bar = _editor->verticalScrollBar();
        const int kept = bar->value();
        component->updateSelection(next);
        bar->setValue(kept);
    }
}

}  // namespace vorlen::writing
