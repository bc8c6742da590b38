/*
 * Shows a digit entry as a row of cells while a tiny line edit beneath takes the keys. Each text
 * change goes to the model, whose answer is written back to the field when it differs, and the
 * cells are painted from the model's text. On completion the caller's callback gets the digits;
 * when the model reports clearing, the field is emptied too. A timer drives the blinking bar in
 * the active cell.
 */
#include "controls/ui/password_input_widget.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include "controls/password_input_model.h"
#include "foundation/theme.h"

namespace vorlen::controls {

PasswordInputWidget::PasswordInputWidget(std::function<void(const QString&)> onCompleted, int length,
                                         QWidget* parent)
    : QWidget(parent), _model(new PasswordInputModel(length, this)) {
    setCursor(Qt::IBeamCursor);
    _field = new QLineEdit(this);
    // No length limit on the field itself: "12a34" must keep its fourth digit; the model cuts.
    _field->setInputMethodHints(Qt::ImhDigitsOnly);
    // Lies under the cells: it takes the keys, the cells show them.
    _field->setGeometry(0, 0, 1, 1);
    _field->lower();
    _field->installEventFilter(this);
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& raw) {
        const QString kept = _model->edit(raw);
        if (kept != raw) {
            // Blocked so that writing the kept text back does not raise textChanged and run this
            // handler again.
            const QSignalBlocker block(_field);
            _field->setText(kept);
        }
        update();
    });
    connect(_model, &PasswordInputModel::completed, this,
            [onCompleted = std::move(onCompleted)](const QString& d) {
                if (onCompleted) {
                    onCompleted(d);
                }
            });
    connect(_model, &PasswordInputModel::cleared, this, [this] {
        // Without the block, emptying the field would send another edit into the model that raised
        // this signal.
        const QSignalBlocker block(_field);
        _field->clear();
        update();
    });
    // 500 ms each way, shown while the animation is above 0.5: hidden 250 ms, then 500 on/off.
    _blink = new QTimer(this);
    _blink->setInterval(250);
    connect(_blink, &QTimer::timeout, this, [this] {
        // Phases 1 and 2 show the bar, 3 and 0 hide it: it appears at 250 ms, goes at 750 and
        // returns at 1250.
        _blinkPhase = (_blinkPhase + 1) % 4;
        _cursorOn = _blinkPhase == 1 || _blinkPhase == 2;
        update();
    });
    _blink->start();
}

QSize PasswordInputWidget::sizeHint() const {
    const int n = _model->length();
    // Four cells ask for 4 * 40 + 3 * 24 = 232 by 40.
    return {n * kCell + (n - 1) * 24, kCell};
}

QRect PasswordInputWidget::cellRect(int index) const {
    const int n = _model->length();
    // The gap shares out the spare width in whole pixels: four cells in 240 leave 80 / 3 = 26. A
    // single cell has no gap, which also avoids dividing by zero.
    const int gap = n > 1 ? (width() - n * kCell) / (n - 1) : 0;
    return {index * (kCell + gap), (height() - kCell) / 2, kCell, kCell};
}

int PasswordInputWidget::activeCell() const {
    // The count of entered digits is also the index of the next empty cell: 2 after two digits. A
    // full entry has no next cell.
    const int entered = int(_model->text().size());
    return _field->hasFocus() && entered < _model->length() ? entered : -1;
}

void PasswordInputWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Theme::current().colors.passwordBackground);
    const int entered = int(_model->text().size());
    const int active = activeCell();
    QFont f = font();
    f.setPixelSize(18);
    p.setFont(f);
    for (int i = 0; i < _model->length(); ++i) {
        const QRectF cell = QRectF(cellRect(i)).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(
            i == active ? Theme::current().colors.brandGreen : Theme::current().colors.controlBorder, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(cell, 6, 6);
        if (i < entered) {
            p.setPen(Theme::current().colors.primaryText);
            p.drawText(cell.adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("*"));
        } else if (i == active && _cursorOn) {
            p.fillRect(QRectF(cell.center().x(), cell.center().y() - 9, 1, 18),
                       Theme::current().colors.brandGreen);
        }
    }
}

void PasswordInputWidget::mousePressEvent(QMouseEvent*) {
    // The focus leaves and comes back, so the input method opens again.
    _field->clearFocus();
    QPointer<PasswordInputWidget> self(this);
    QTimer::singleShot(200, this, [self] {
        // A widget hidden within the 200 ms must not take the focus back.
        if (self && self->isVisible()) {
            self->_field->setFocus();
        }
    });
}

bool PasswordInputWidget::eventFilter(QObject* watched, QEvent* event) {
    // activeCell() depends on the field's focus, so the outline and the bar need a repaint when it
    // changes. The event still goes on to the field.
    if (watched == _field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void PasswordInputWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _field->setFocus();
}

}  // namespace vorlen::controls
