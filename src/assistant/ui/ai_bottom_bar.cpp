/*
 * Implements the input bar: a text field that grows with its content, and a card around it with
 * attachments, mode chips and the send button. User actions go to the bar's logic, and the follow
 * methods read the logic's state back into the widgets when its signals fire, so the logic holds
 * the state and the widgets mirror it. Text flows both ways, and each side compares before writing
 * so that a change does not echo. Without a logic the bar still builds and shows its idle look.
 */
#include "assistant/ui/ai_bottom_bar.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

#include "assistant/ai_assistant_bottom_bar_logic.h"
#include "assistant/ui/assistant_colors.h"
#include "assistant/ui/assistant_widgets.h"
#include "assistant/ui/attachment_rows.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::assistant::ui {
namespace {

constexpr int kMinFieldHeight = 26;
constexpr int kMaxFieldHeight = 124;
const QString kNoteIcon = QStringLiteral("assets/svg/ic_ai_note_scope.svg");
const QString kNetworkIcon = QStringLiteral("assets/svg/ic_ai_network.svg");

// The object name is what scopeIconCount() searches for, so each label made here is counted there.
// The parent supplies the pixel ratio and must not be null.
QLabel* icon(const QString& asset, int size, std::optional<QColor> tint, QWidget* parent) {
    QLabel* l = plainLabel(parent);
    l->setObjectName(QStringLiteral("scopeIcon"));
    l->setFixedSize(size, size);
    l->setPixmap(SvgAssets::pixmap(asset, QSize(size, size), parent->devicePixelRatioF(), tint));
    return l;
}

}  // namespace

// QuestionField

QuestionField::QuestionField(AiAssistantBottomBarLogic* logic, QWidget* parent)
    : QPlainTextEdit(parent), _logic(logic) {
    setObjectName(QStringLiteral("questionField"));
    setPlaceholderText(QStringLiteral("向我提问"));
    setFrameShape(QFrame::NoFrame);
    setFont(Theme::current().font(14));
    document()->setDocumentMargin(8);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    // The order matters: the text is cut to the limit first, so the height and the logic see only
    // what is kept. The comparison stops the echo when followText() has just put the logic's own
    // text into the field.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        limitLength();
        fitHeight();
        if (_logic && _logic->text() != toPlainText()) {
            _logic->setText(toPlainText());
        }
    });
    fitHeight();
}

// Removes as many characters as are over the limit, taken from just before the cursor, where typed
// or pasted text ends. With a limit of 10 and a full field, pasting 4 characters at position 3
// leaves the cursor at 7 and a length of 14, so positions 3 to 7 are removed and the old text
// stays whole.
void QuestionField::limitLength() {
    if (_limiting) {
        return;
    }
    const QString text = toPlainText();
    if (text.size() <= kMaxLength) {
        return;
    }
    // The characters past the limit are refused, wherever they were typed or pasted.
    _limiting = true;
    QTextCursor c = textCursor();
    const int at = c.position();
    const int extra = int(text.size()) - kMaxLength;
    const int from = std::max(0, at - extra);
    c.setPosition(from);
    c.setPosition(std::min(int(text.size()), from + extra), QTextCursor::KeepAnchor);
    // This removal fires textChanged again from inside the handler; the flag makes that inner call
    // leave limitLength() at once.
    c.removeSelectedText();
    setTextCursor(c);
    _limiting = false;
}

// A plain text document gives its height in lines, wrapped ones included, hence the product with
// the line spacing. At a spacing of 20, one line gives 36 and is raised to the minimum of 40,
// three give 76, and six give 136, held at 124; beyond that the field scrolls.
void QuestionField::fitHeight() {
    const int lines = std::max(1, document()->blockCount());
    const int wanted = int(document()->size().height() * QFontMetrics(font()).lineSpacing()) + 16;
    Q_UNUSED(lines);
    setFixedHeight(std::clamp(wanted, kMinFieldHeight + 14, kMaxFieldHeight));
}

// Offers Return and Enter to the logic first, with the modifiers and whether an input method is
// composing. If the logic takes the key, the editor does not see it and no line break is added;
// otherwise the key is handled as usual.
void QuestionField::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && _logic &&
        _logic->handleKeyDown(event->key(), event->modifiers(), isComposing())) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void QuestionField::inputMethodEvent(QInputMethodEvent* event) {
    // Stored before the base class handles the event, because committing text fires textChanged
    // from in there. The event that ends a composition carries an empty preedit string and so
    // clears this.
    _preedit = event->preeditString();
    QPlainTextEdit::inputMethodEvent(event);
}

void QuestionField::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    if (_logic) {
        _logic->setInputFocused(true);
    }
}

void QuestionField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (_logic) {
        _logic->setInputFocused(false);
    }
}

// AiBottomBar

AiBottomBar::AiBottomBar(AssistantViewHosts hosts, AiAssistantBottomBarLogic* logic, QWidget* parent)
    : QWidget(parent), _hosts(std::move(hosts)), _logic(logic) {
    setObjectName(QStringLiteral("aiBottomBar"));
    const ThemeColors& c = Theme::current().colors;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 8);
    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("aiBottomBarCard"));
    _card->setMinimumHeight(96);
    outer->addWidget(_card);
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);

    _attachmentPart = new QWidget(_card);
    auto* part = new QVBoxLayout(_attachmentPart);
    part->setContentsMargins(12, 12, 12, 0);
    part->setSpacing(8);
    ContentAnalysisRowWidget::Options rowOptions;
    rowOptions.onRemove = [this](const ContentAnalysi& a) {
        if (_logic) {
            _logic->removeSelectedFile(a);
        }
    };
    rowOptions.onAdd = [this] {
        if (_logic) {
            // The anchor is set before the call, so that anything opened during it can already
            // tell which control was pressed: the add tile here, the attach button further down.
            _menuAnchor = _attachments ? _attachments->addTile() : nullptr;
            _logic->clickBottomFunctions();
        }
    };
    _attachments = new ContentAnalysisRowWidget(_hosts, rowOptions, _attachmentPart);
    part->addWidget(_attachments);
    auto* divider = new QWidget(_attachmentPart);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;").arg(Theme::css(c.divider)));
    part->addWidget(divider);
    column->addWidget(_attachmentPart);

    auto* fieldBox = new QHBoxLayout;
    fieldBox->setContentsMargins(12, 4, 12, 0);
    _field = new QuestionField(_logic, _card);
    fieldBox->addWidget(_field);
    column->addLayout(fieldBox);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(12, 4, 12, 0);
    controls->setSpacing(0);
    _attach = new IconButton(QStringLiteral("assets/svg/ic_ai_attach.svg"), 28, _card);
    _attach->setObjectName(QStringLiteral("attachButton"));
    connect(_attach, &IconButton::clicked, this, [this] {
        if (_logic) {
            _menuAnchor = _attach;
            _logic->clickBottomFunctions();
        }
    });
    controls->addWidget(_attach);
    controls->addSpacing(8);
    // The chips sit in a scroll area without visible bars, so in a narrow window they are cut off
    // and can be scrolled, while the attach and send buttons keep their full size.
    auto* strip = new QScrollArea(_card);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    strip->setFixedHeight(30);
    auto* stripBox = new QWidget;
    auto* stripRow = new QHBoxLayout(stripBox);
    stripRow->setContentsMargins(0, 1, 0, 1);
    stripRow->setSpacing(8);
    _deep = new PillBox(stripBox);
    _deep->setObjectName(QStringLiteral("deepThinking"));
    _deep->setFixedHeight(28);
    auto* deepRow = new QHBoxLayout(_deep);
    deepRow->setContentsMargins(12, 0, 12, 0);
    _deepLabel = plainLabel(QStringLiteral("深度思考"), _deep);
    _deepLabel->setFont(Theme::current().font(12));
    deepRow->addWidget(_deepLabel);
    connect(_deep, &ClickableBox::clicked, this, [this] {
        if (_logic) {
            _logic->clickDeepThinking();
        }
    });
    stripRow->addWidget(_deep);
    _scope = new PillBox(stripBox);
    _scope->setObjectName(QStringLiteral("scopeChip"));
    _scope->setFixedHeight(28);
    auto* scopeRow = new QHBoxLayout(_scope);
    scopeRow->setContentsMargins(12, 0, 12, 0);
    scopeRow->setSpacing(4);
    connect(_scope, &ClickableBox::clicked, this, [this] {
        if (_logic) {
            _logic->clickScopeSetting();
        }
    });
    stripRow->addWidget(_scope);
    stripRow->addStretch(1);
    strip->setWidget(stripBox);
    controls->addWidget(strip, 1);
    controls->addSpacing(5);
    _send = new IconButton(QStringLiteral("assets/svg/ic_ai_send.svg"), 28, _card);
    _send->setObjectName(QStringLiteral("sendButton"));
    connect(_send, &IconButton::clicked, this, [this] {
        if (_logic) {
            _logic->sendOrStopClick();
        }
    });
    controls->addWidget(_send);
    column->addLayout(controls);

    if (_logic) {
        // The scope chip is refreshed too, because its dimming depends on whether files are
        // selected.
        connect(_logic, &AiAssistantBottomBarLogic::selectedChanged, this, [this] {
            followSelected();
            followScope();
        });
        connect(_logic, &AiAssistantBottomBarLogic::deepThinkingChanged, this,
                &AiBottomBar::followDeepThinking);
        connect(_logic, &AiAssistantBottomBarLogic::scopeChanged, this, &AiBottomBar::followScope);
        connect(_logic, &AiAssistantBottomBarLogic::answeringChanged, this, &AiBottomBar::followAnswering);
        connect(_logic, &AiAssistantBottomBarLogic::textChanged, this, &AiBottomBar::followText);
        connect(_logic, &AiAssistantBottomBarLogic::unfocusRequested, this, [this] { _field->clearFocus(); });
        connect(_logic, &AiAssistantBottomBarLogic::focusRequested, this,
                [this] { _field->setFocus(Qt::OtherFocusReason); });
    }
    // Signals report later changes only, so the present state is read once here; without a logic
    // these calls set the idle look.
    followSelected();
    followDeepThinking();
    followScope();
    followAnswering();
    followText();
}

// The card widget serves for geometry, and its shadow, fill and border are painted here beneath
// it. The half-pixel inset puts the 1 pixel outline on pixel centres, so it stays sharp with
// antialiasing on. The shadow comes first and 2 pixels lower, so only its lower edge shows.
void AiBottomBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = Theme::current().colors;
    const QRectF card = QRectF(_card->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(c.toastShadow);
    p.drawRoundedRect(card.translated(0, 2), 16, 16);
    p.setPen(QPen(c.controlBorder, 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(card, 16, 16);
}

// The attachment row and the divider share one container, so hiding it for an empty list removes
// both and their spacing.
void AiBottomBar::followSelected() {
    const ContentAnalysiList list = _logic ? _logic->selectedList() : ContentAnalysiList();
    _attachments->setItems(list);
    _attachmentPart->setVisible(!list.isEmpty());
}

void AiBottomBar::followDeepThinking() {
    const bool on = _logic && _logic->isDeepThinking();
    const ThemeColors& c = Theme::current().colors;
    QColor fill = kActiveGreen;
    fill.setAlphaF(0.1);
    _deep->setColors(on ? kActiveGreen : c.controlBorder, on ? std::optional<QColor>(fill) : std::nullopt);
    _deepLabel->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(on ? kActiveGreen : c.primaryText)));
}

// Rebuilds the chip's content from two independent flags. Note and network together give two icons
// and no text; one alone gives its icon and a label; neither gives only the prompt to choose a
// scope. The arrow follows in all cases.
void AiBottomBar::followScope() {
    const bool network = _logic && _logic->isScopeWholeNetwork();
    const bool note = _logic && _logic->isScopeWholeNote();
    const bool active = network || note;
    // With files selected and no scope active, the chip is faded to 0.3; an active scope is shown
    // in full even when files are selected.
    const bool dimmed = !active && _logic && !_logic->selectedList().isEmpty();
    const ThemeColors& c = Theme::current().colors;
    const QColor tint = active ? kActiveGreen : c.iconGrey;
    QLayout* row = _scope->layout();
    // The old labels are deleted at once and not later, so the searches by name or by child
    // further on find only the new ones.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QLabel* label = nullptr;
    if (note && network) {
        row->addWidget(icon(kNoteIcon, 16, tint, _scope));
        row->addWidget(icon(kNetworkIcon, 16, tint, _scope));
    } else if (network) {
        row->addWidget(icon(kNetworkIcon, 16, tint, _scope));
        label = plainLabel(QStringLiteral("全网"), _scope);
    } else if (note) {
        row->addWidget(icon(kNoteIcon, 16, tint, _scope));
        label = plainLabel(QStringLiteral("笔记"), _scope);
    } else {
        label = plainLabel(QStringLiteral("选择范围"), _scope);
    }
    if (label) {
        label->setObjectName(QStringLiteral("scopeLabel"));
        label->setFont(Theme::current().font(12));
        label->setStyleSheet(
            QStringLiteral("color:%1;").arg(Theme::css(active ? kActiveGreen : c.primaryText)));
        row->addWidget(label);
    }
    row->addWidget(icon(QStringLiteral("assets/svg/icon_arrow_bottom.svg"), 16, tint, _scope));
    _scopeOpacity = dimmed ? 0.3 : 1.0;
    // A graphics effect can serve one widget only, so each child gets its own. They are set on the
    // content and not on the chip, so its outline keeps full strength.
    for (QWidget* w : _scope->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        auto* effect = new QGraphicsOpacityEffect(w);
        effect->setOpacity(_scopeOpacity);
        w->setGraphicsEffect(effect);
    }
    QColor fill = kActiveGreen;
    fill.setAlphaF(0.1);
    _scope->setColors(active ? kActiveGreen : c.controlBorder,
                      active ? std::optional<QColor>(fill) : std::nullopt);
}

// Empty when both scopes are active, as only icons are shown then.
QString AiBottomBar::scopeLabel() const {
    auto* label = _scope->findChild<QLabel*>(QStringLiteral("scopeLabel"));
    return label ? label->text() : QString();
}

// The arrow comes from the same helper and bears the same name, hence the subtraction: both scopes
// give 3 - 1 = 2, one gives 2 - 1 = 1, none gives 1 - 1 = 0.
int AiBottomBar::scopeIconCount() const {
    // The arrow is not a scope icon.
    return int(_scope->findChildren<QLabel*>(QStringLiteral("scopeIcon")).size()) - 1;
}

// Only the picture changes. The button calls the same sendOrStopClick() in both states and leaves
// the choice to the logic.
void AiBottomBar::followAnswering() {
    const bool answering = _logic && _logic->isAnswering();
    _send->setAsset(answering ? QStringLiteral("assets/svg/ic_ai_stop.svg")
                              : QStringLiteral("assets/svg/ic_ai_send.svg"));
}

void AiBottomBar::followText() {
    // Replacing the text resets the cursor and the undo history, so it must not happen for text
    // the user has just typed, which the logic already holds. After a real change the cursor goes
    // to the end, ready for more typing.
    if (_logic && _field->toPlainText() != _logic->text()) {
        _field->setPlainText(_logic->text());
        _field->moveCursor(QTextCursor::End);
    }
}

}  // namespace vorlen::assistant::ui
