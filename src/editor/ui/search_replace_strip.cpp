/*
 * Two search interfaces over a rich text controller: a slim strip for finding and a modal panel
 * that also replaces. Both create a SearchReplaceState of their own and leave the matching to it.
 * Typed text flows from the field's textChanged into setFindTextDebounced, and the state's
 * matchesChanged comes back to updateButtons, which enables buttons by match count. The strip's
 * replace button opens the panel with the state's find text, and nothing is handed back when the
 * panel closes. Both widgets set their focus through a zero-delay timer, so it lands once the
 * event loop runs, not during construction.
 */
#include "editor/ui/search_replace_strip.h"

#include "editor/rich_text_controller.h"
#include "editor/search_replace.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorlen::editor {

namespace {

// `asset` names the button's picture; without one it shows `text`.
QToolButton* stripButton(const QString& text, const QString& asset, QWidget* parent) {
    auto* b = new QToolButton(parent);
    if (asset.isEmpty()) {
        b->setText(text);
    } else {
        b->setIcon(QIcon(SvgAssets::pixmap(asset, QSize(14, 14), 2.0)));
        b->setIconSize(QSize(14, 14));
    }
    // The name goes into the tooltip and the accessible name in both cases, because a button with
    // a picture shows no text of its own.
    b->setToolTip(plainToolTip(text));
    b->setAccessibleName(text);
    b->setAutoRaise(true);
    return b;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    line->setProperty("styleRole", QStringLiteral("findStripLine"));
    return line;
}

// Line breaks cannot enter a single-line find field by paste either.
void filterLineBreaks(QLineEdit* field) {
    // textEdited fires for user edits but not for setText, so writing the cleaned text back does
    // not call this handler again. Pasting "ab\r\ncd" leaves "abcd", with the cursor at the end
    // because setText moves it there. Text set by code does not pass through this filter.
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& t) {
        if (t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r'))) {
            QString clean = t;
            clean.remove(QLatin1Char('\n'));
            clean.remove(QLatin1Char('\r'));
            field->setText(clean);
        }
    });
}

}  // namespace

QuillToolbarSearchReplaceStrip::QuillToolbarSearchReplaceStrip(RichTextController* controller,
                                                               std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _controller(controller), _onClose(std::move(onClose)) {
    _state = new SearchReplaceState(controller, this);
    // Must be read before the timer below moves the focus; read later, it would be the find field
    // itself and the destructor would have nothing useful to return to.
    _previousFocus = QApplication::focusWidget();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 4, 2);
    row->setSpacing(2);
    _field = new QLineEdit(this);
    _field->setPlaceholderText(QStringLiteral("查找"));
    _field->setFrame(false);
    _field->installEventFilter(this);
    filterLineBreaks(_field);
    row->addWidget(_field, 1);
    _previous =
        stripButton(QStringLiteral("上一处"), QStringLiteral("assets/svg/ic_find_previous.svg"), this);
    _next = stripButton(QStringLiteral("下一处"), QStringLiteral("assets/svg/ic_find_next.svg"), this);
    _replace = stripButton(QStringLiteral("替换"), QString(), this);
    _close = stripButton(QStringLiteral("关闭"), QStringLiteral("assets/svg/ic_closeWindow.svg"), this);
    row->addWidget(_previous);
    row->addWidget(_next);
    row->addWidget(divider(this));
    row->addWidget(_replace);
    row->addWidget(divider(this));
    row->addWidget(_close);
    connect(_field, &QLineEdit::textChanged, _state, &SearchReplaceState::setFindTextDebounced);
    // Return passes the field's present text straight to setFindText, while typing goes through
    // setFindTextDebounced.
    connect(_field, &QLineEdit::returnPressed, _state, [this] { _state->setFindText(_field->text()); });
    connect(_previous, &QToolButton::clicked, _state, &SearchReplaceState::previous);
    connect(_next, &QToolButton::clicked, _state, &SearchReplaceState::next);
    // The lambda reads the controller and the find text at click time. If the controller has been
    // destroyed by then, the QPointer yields null and the dialog function returns without opening
    // anything.
    connect(_replace, &QToolButton::clicked, this,
            [this] { showQuillSearchReplacePanelDialog(window(), _controller, _state->findText()); });
    connect(_close, &QToolButton::clicked, this, &QuillToolbarSearchReplaceStrip::close);
    connect(_state, &SearchReplaceState::matchesChanged, this,
            &QuillToolbarSearchReplaceStrip::updateButtons);
    // No matchesChanged has reached the strip yet and new buttons start enabled, so the first
    // state has to be set by hand.
    updateButtons();
    // The field takes the focus after the strip's first frame, if the strip is still there.
    QTimer::singleShot(0, this, [this] { _field->setFocus(); });
}

// Gives the focus back however the strip goes away, not just through close(). The QPointer is null
// if the earlier widget was deleted meanwhile or if nothing had the focus, and then the focus is
// left alone.
QuillToolbarSearchReplaceStrip::~QuillToolbarSearchReplaceStrip() {
    if (_previousFocus) {
        _previousFocus->setFocus();
    }
}

void QuillToolbarSearchReplaceStrip::updateButtons() {
    const bool any = _state->matchCount() > 0;
    _previous->setEnabled(any);
    _next->setEnabled(any);
}

// Closes the shared QuillSearchStrip first and then tells the owner, if it gave a callback. It
// does not call QWidget::close() on this widget; removing the strip is left to what those two
// calls set off.
void QuillToolbarSearchReplaceStrip::close() {
    QuillSearchStrip::instance().close();
    if (_onClose) {
        _onClose();
    }
}

// Key presses go to the field, so the strip sees them through the filter installed in the
// constructor. Returning true consumes the key, and the rest falls through so that typing still
// works. Modifiers are not looked at, so Shift+Up steps back as well. Unlike the buttons, which
// are disabled at zero matches, the arrow keys call previous() and next() whatever the count.
bool QuillToolbarSearchReplaceStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Up:
                _state->previous();
                return true;
            case Qt::Key_Down:
                _state->next();
                return true;
            case Qt::Key_Escape:
                close();
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QuillToolbarSearchReplaceStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Theme::current().colors.editorMenuBorder);
    p.setBrush(Theme::current().colors.editorStripBackground);
    // The half-pixel inset puts a one-pixel outline on pixel centres, so it stays sharp and inside
    // the widget: a 200 by 30 strip draws a 199 by 29 rectangle starting at (0.5, 0.5).
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

QuillSearchReplacePanel::QuillSearchReplacePanel(RichTextController* controller, const QString& initialFind,
                                                 QWidget* parent)
    : QDialog(parent), _controller(controller) {
    setModal(true);
    setMaximumWidth(440);
    _state = new SearchReplaceState(controller, this);
    auto* col = new QVBoxLayout(this);
    auto* tabs = new QHBoxLayout;
    _findTab = new QPushButton(QStringLiteral("查找"), this);
    _replaceTab = new QPushButton(QStringLiteral("替换"), this);
    for (QPushButton* t : {_findTab, _replaceTab}) {
        t->setFlat(true);
        tabs->addWidget(t);
    }
    tabs->addStretch();
    auto* closeButton = new QPushButton(this);
    closeButton->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_closeWindow.svg"), QSize(14, 14), 2.0)));
    closeButton->setIconSize(QSize(14, 14));
    closeButton->setFlat(true);
    tabs->addWidget(closeButton);
    col->addLayout(tabs);
    // Stores the new field in the member passed by reference and returns the container, so that
    // label and field can be hidden together. The find row is shown on both tabs, so its container
    // is not kept.
    auto fieldRow = [this, col](const QString& label, QLineEdit*& field) {
        auto* w = new QWidget(this);
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(0, 0, 0, 0);
        auto* l = plainLabel(label, w);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setFixedWidth(36);
        field = new QLineEdit(w);
        field->setPlaceholderText(QStringLiteral("请输入"));
        filterLineBreaks(field);
        row->addWidget(l);
        row->addWidget(field, 1);
        col->addWidget(w);
        return w;
    };
    fieldRow(QStringLiteral("查找"), _find);
    _replaceRow = fieldRow(QStringLiteral("替换"), _replaceText);
    auto* options = new QHBoxLayout;
    _case = new QCheckBox(QStringLiteral("区分大小写"), this);
    _whole = new QCheckBox(QStringLiteral("全字匹配"), this);
    options->addWidget(_case);
    options->addWidget(_whole);
    options->addStretch();
    _replaceAll = new QPushButton(QStringLiteral("全部替换"), this);
    _replaceOne = new QPushButton(QStringLiteral("替换"), this);
    _previous = new QPushButton(QStringLiteral("上一个"), this);
    _next = new QPushButton(QStringLiteral("下一个"), this);
    for (QPushButton* b : {_replaceAll, _replaceOne, _previous, _next}) {
        // Push buttons in a QDialog are auto-default unless told otherwise; turning that off keeps
        // Return in a text field from clicking one of these four, "全部替换" among them.
        b->setAutoDefault(false);
        options->addWidget(b);
    }
    col->addLayout(options);
    connect(_findTab, &QPushButton::clicked, this, [this] { showTab(false); });
    connect(_replaceTab, &QPushButton::clicked, this, [this] { showTab(true); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(_find, &QLineEdit::textChanged, _state, &SearchReplaceState::setFindTextDebounced);
    connect(_find, &QLineEdit::textChanged, this, &QuillSearchReplacePanel::updateButtons);
    // The option is set before search() runs, so the new matches already follow it. The whole-word
    // box below keeps the same order.
    connect(_case, &QCheckBox::toggled, _state, [this](bool on) {
        _state->setCaseSensitive(on);
        _state->search();
    });
    connect(_whole, &QCheckBox::toggled, _state, [this](bool on) {
        _state->setWholeWord(on);
        _state->search();
    });
    // The replacement is read at click time, and an empty one is passed on as it is.
    connect(_replaceAll, &QPushButton::clicked, this, [this] { _state->replaceAll(_replaceText->text()); });
    connect(_replaceOne, &QPushButton::clicked, this,
            [this] { _state->replaceCurrent(_replaceText->text()); });
    connect(_previous, &QPushButton::clicked, _state, &SearchReplaceState::previous);
    connect(_next, &QPushButton::clicked, _state, &SearchReplaceState::next);
    connect(_state, &SearchReplaceState::matchesChanged, this, &QuillSearchReplacePanel::updateButtons);
    // Comes after the connections on purpose: with "foo", setText fires textChanged, which reaches
    // setFindTextDebounced and updateButtons, and then setFindText gets "foo" directly. An empty
    // initial text changes nothing in the new field and starts no search here.
    _find->setText(initialFind);
    if (!initialFind.isEmpty()) {
        _state->setFindText(initialFind);
    }
    showTab(true);
    updateButtons();
}

QuillSearchReplacePanel::~QuillSearchReplacePanel() = default;

void QuillSearchReplacePanel::showTab(bool replaceTab) {
    _replaceTabShown = replaceTab;
    _replaceRow->setVisible(replaceTab);
    _replaceAll->setVisible(replaceTab);
    _replaceOne->setVisible(replaceTab);
    QFont bold = font();
    bold.setBold(true);
    bold.setUnderline(true);
    _findTab->setFont(replaceTab ? font() : bold);
    _replaceTab->setFont(replaceTab ? bold : font());
    // The lambda reads _replaceTabShown when it runs, so after two quick switches both timers
    // focus the field of the last tab. With the panel as context, a timer still pending when the
    // panel is destroyed does nothing.
    QTimer::singleShot(0, this, [this] { (_replaceTabShown ? _replaceText : _find)->setFocus(); });
}

// Replacing all needs just some find text, while the other three need a match. With "abc" typed
// and zero matches, "全部替换" is enabled and the rest are disabled.
void QuillSearchReplacePanel::updateButtons() {
    const bool hasText = !_find->text().isEmpty();
    const bool any = _state->matchCount() > 0;
    _replaceAll->setEnabled(hasText);
    _replaceOne->setEnabled(hasText && any);
    _previous->setEnabled(any);
    _next->setEnabled(any);
}

void showQuillSearchReplacePanelDialog(QWidget* parent, RichTextController* controller,
                                       const QString& initialFind) {
    if (!controller || controller->readOnly()) {
        return;
    }
    // The panel lives on the stack, so its state and fields end with this call. exec() runs a
    // nested event loop, in which the focus timer started by the constructor fires; its result is
    // not used.
    QuillSearchReplacePanel panel(controller, initialFind, parent);
    panel.exec();
}

}  // namespace vorlen::editor
