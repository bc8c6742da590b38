/*
 * Lays a frameless modal dialog exactly over its window, fills it with the scrim colour and
 * centres a card on it. An event filter on the top-level window makes the dialog follow moves and
 * resizes, and each change of geometry ends in placing the card again. Subclasses put a layout on
 * the card and then call layoutCard(), which does nothing before that layout exists.
 */
#include "controls/ui/counted_dialog.h"
#include "foundation/theme.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

namespace vorlen::controls {

CountedDialog::CountedDialog(QWidget* window, Options options, DialogCounter* counter)
    : QDialog(window, Qt::FramelessWindowHint | Qt::Dialog),
      _options(options),
      _window(window),
      _guard(counter) {
    // Lets a scrim colour with alpha show the window behind the dialog.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("countedDialogCard"));
    _card->setAttribute(Qt::WA_StyledBackground);
    if (window) {
        window->window()->installEventFilter(this);
    }
    coverWindow();
}

// Covers the window again on each show, because it may have changed since construction.
void CountedDialog::showEvent(QShowEvent* event) {
    _guard.shown(this);
    QDialog::showEvent(event);
    coverWindow();
}

// Escape is accepted even when it may not close the dialog; passed on, QDialog would reject by
// itself.
void CountedDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (_options.escapeDismissible) {
            reject();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void CountedDialog::mousePressEvent(QMouseEvent* event) {
    if (!_card->geometry().contains(event->position().toPoint())) {
        event->accept();
        if (_options.barrierDismissible) {
            reject();
        }
        return;
    }
    QDialog::mousePressEvent(event);
}

void CountedDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::current().colors.dialogScrim);
}

void CountedDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutCard();
}

bool CountedDialog::eventFilter(QObject* watched, QEvent* event) {
    if (_window && watched == _window->window() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        coverWindow();
    }
    return QDialog::eventFilter(watched, event);
}

// Uses the client area's global origin, so a native title bar stays uncovered. With no window the
// size is maxCardWidth plus 80, 455 x 480 for the default 375.
void CountedDialog::coverWindow() {
    if (_window) {
        const QWidget* top = _window->window();
        setGeometry(QRect(top->mapToGlobal(QPoint(0, 0)), top->size()));
    } else {
        resize(_options.maxCardWidth + 80, 480);
    }
    // Needed besides resizeEvent, which does not come at once while hidden, nor when the size
    // stays the same.
    layoutCard();
}

void CountedDialog::layoutCard() {
    if (!_card->layout()) {
        return;
    }
    // Keeps 16 pixels free on each side: a dialog 300 wide gives a 268 card at x 16, one 1000 wide
    // the full 375 at x 312.
    const int w = std::max(0, std::min(_options.maxCardWidth, width() - 32));
    _card->setFixedWidth(w);
    // Wrapped labels grow taller as the card narrows, so the height is asked for this width; the
    // size hint serves layouts without that link.
    const int hfw = _card->layout()->hasHeightForWidth() ? _card->layout()->heightForWidth(w) : -1;
    const int h = hfw > 0 ? hfw : _card->layout()->sizeHint().height();
    _card->setFixedHeight(h);
    _card->move((width() - w) / 2, (height() - h) / 2);
}

}  // namespace vorlen::controls
