/*
 * Shows a modal question as a transparent dialog spread over the window, with a scrim painted
 * across it and a card in the middle. The constructor builds the card, then fits the dialog to the
 * window; an event filter repeats the fit when that window resizes or moves. A button runs the
 * caller's action before closing, while Esc and a press outside the card go through reject(),
 * which the options can block.
 */
#include "foundation/ui/common_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

Q_LOGGING_CATEGORY(lcCommonDialog, "vorlen.dialog")

namespace vorlen {
namespace {

QWidget* line(QWidget* parent, bool vertical) {
    auto* w = new QWidget(parent);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setProperty("styleRole", QStringLiteral("dialogLine"));
    if (vertical) {
        w->setFixedWidth(1);
    } else {
        w->setFixedHeight(1);
    }
    return w;
}

QPushButton* flatButton(const QString& text, const QColor& color, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    b->setProperty("styleRole", QStringLiteral("dialogButton"));
    // The caller's colour: the style sheet sets the button's shape, the palette its text.
    QPalette palette = b->palette();
    palette.setColor(QPalette::ButtonText, color);
    b->setPalette(palette);
    return b;
}

}  // namespace

// The order matters: build() reads _options, and coverWindow() ends in layoutCard(), which needs
// _card. A null window is allowed and gets no event filter.
CommonDialog::CommonDialog(CommonDialogOptions options, QWidget* window)
    : QDialog(window, Qt::FramelessWindowHint | Qt::Dialog), _options(std::move(options)), _window(window) {
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    build();
    if (window) {
        window->installEventFilter(this);
    }
    coverWindow();
}

void CommonDialog::build() {
    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("commonDialogCard"));
    _card->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(0, kTopPadding, 0, 0);
    column->setSpacing(0);

    _title = plainLabel(_options.title, _card);
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    _title->setObjectName(QStringLiteral("commonDialogTitle"));
    const bool hasTitle = !_options.title.isEmpty();
    _title->setVisible(hasTitle);
    column->addWidget(_title);
    // A spacer keeps its height even when the label above it is hidden, so without a title the gap
    // is left out.
    if (hasTitle) {
        column->addSpacing(kTitleGap);
    }

    _content = plainLabel(_options.content, _card);
    _content->setAlignment(Qt::AlignCenter);
    _content->setWordWrap(true);
    _content->setContentsMargins(20, 0, 20, 0);
    _content->setObjectName(QStringLiteral("commonDialogContent"));
    QPalette contentPalette = _content->palette();
    contentPalette.setColor(QPalette::WindowText,
                            _options.contentColor.value_or(Theme::current().colors.secondaryText));
    _content->setPalette(contentPalette);
    column->addWidget(_content);
    column->addSpacing(kContentGap);
    column->addWidget(line(_card, false));

    auto* row = new QWidget(_card);
    row->setFixedHeight(kButtonRowHeight);
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    _cancel = flatButton(_options.leftText, Theme::current().colors.primaryText, row);
    _buttonDivider = line(row, true);
    _confirm =
        flatButton(_options.rightText, _options.rightColor.value_or(Theme::current().colors.brandGreen), row);
    buttons->addWidget(_cancel, 1);
    buttons->addWidget(_buttonDivider);
    buttons->addWidget(_confirm, 1);
    // A hidden widget takes no room in the layout, so with one button the confirm button gets the
    // full row.
    _cancel->setVisible(!_options.oneButton);
    _buttonDivider->setVisible(!_options.oneButton);
    column->addWidget(row);

    connect(_confirm, &QPushButton::clicked, this, &CommonDialog::onConfirmClicked);
    connect(_cancel, &QPushButton::clicked, this, &CommonDialog::onCancelClicked);
}

// Returns true when the dialog may close, which includes having no action at all. Exceptions end
// here because the actions run from Qt slots, and Qt does not support exceptions passing through
// its signal delivery.
bool CommonDialog::runAction(const std::function<void()>& action) {
    if (!action) {
        return true;
    }
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcCommonDialog) << "dialog action failed:" << e.what();
    } catch (...) {
        qCWarning(lcCommonDialog) << "dialog action failed";
    }
    return false;
}

// The action must leave the dialog alive, since members are still used after it returns.
void CommonDialog::onConfirmClicked() {
    // The action runs while this dialog is still open.
    if (runAction(_options.onConfirm)) {
        _closingByButton = true;
        accept();
    }
}

void CommonDialog::onCancelClicked() {
    if (runAction(_options.onCancel)) {
        _closingByButton = true;
        // The qualified call skips the override below, so the cancel button closes the dialog even
        // when barrierDismissible is false.
        QDialog::reject();
    }
}

void CommonDialog::reject() {
    // Esc and the barrier land here; buttons close through QDialog directly.
    if (_options.barrierDismissible || _closingByButton) {
        QDialog::reject();
    }
}

void CommonDialog::showEvent(QShowEvent* event) {
    _countGuard.shown(this);
    QDialog::showEvent(event);
}

void CommonDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !_options.barrierDismissible) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CommonDialog::mousePressEvent(QMouseEvent* event) {
    // Presses that the card's labels and background do not handle propagate up to the dialog, so
    // the position decides whether one really hit the barrier.
    if (!_card->geometry().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CommonDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::current().colors.dialogScrim);
}

void CommonDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutCard();
}

bool CommonDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        coverWindow();
    }
    return QDialog::eventFilter(watched, event);
}

// Covers the whole top-level window, without its frame, even when _window is a child widget in it.
// layoutCard() is called directly because a hidden widget gets its resize event only once it is
// shown.
void CommonDialog::coverWindow() {
    if (_window) {
        const QWidget* top = _window->window();
        setGeometry(QRect(top->mapToGlobal(QPoint(0, 0)), top->size()));
    } else {
        resize(kMaxCardWidth + 2 * kSideMargin, 400);
    }
    layoutCard();
}

void CommonDialog::layoutCard() {
    // A dialog 360 px wide gives a card of 360 - 80 = 280 px at x = 40; from 401 px up the card
    // stays at 321. The outer qMax stops a very narrow window from giving a negative width.
    const int cardWidth = qMax(0, qMin(kMaxCardWidth, width() - 2 * kSideMargin));
    _card->setFixedWidth(cardWidth);
    // Wrapped text makes the height depend on the width. A layout without that dependency returns
    // -1, and then the size hint is used.
    const int cardHeight = _card->layout()->heightForWidth(cardWidth) > 0
                               ? _card->layout()->heightForWidth(cardWidth)
                               : _card->sizeHint().height();
    _card->setFixedHeight(cardHeight);
    _card->move((width() - cardWidth) / 2, (height() - cardHeight) / 2);
}

}  // namespace vorlen
