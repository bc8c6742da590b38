/*
 * Lays out three caption buttons that act on whichever window holds this widget. The window is
 * looked up at each click through window(), so nothing has to be rewired when the widget gets a
 * new parent. refresh() brings the middle button's symbol in line with the window's maximised
 * state after a click on it, on show and on a change of parent.
 */
#include "shell/ui/window_buttons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

namespace vorlen {

namespace {

QToolButton* captionButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setFixedSize(35, 24);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(parent->style()->standardIcon(icon));
    return b;
}

}  // namespace

WindowButtons::WindowButtons(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _onClose(std::move(onClose)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addStretch();
    _min = captionButton(this, QStyle::SP_TitleBarMinButton, QStringLiteral("minimizeButton"));
    _max = captionButton(this, QStyle::SP_TitleBarMaxButton, QStringLiteral("maximizeButton"));
    _close = captionButton(this, QStyle::SP_TitleBarCloseButton, QStringLiteral("closeButton"));
    row->addWidget(_min);
    row->addWidget(_max);
    row->addWidget(_close);
    row->setAlignment(Qt::AlignTop | Qt::AlignRight);

    connect(_min, &QToolButton::clicked, this, [this] {
        QWidget* w = window();
        if (w->isMinimized()) {
            // Clears just the minimised flag, so a window that was maximised before comes back
            // maximised.
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
            w->show();
        } else {
            w->showMinimized();
        }
    });
    connect(_max, &QToolButton::clicked, this, [this] {
        QWidget* w = window();
        if (w->isMaximized()) {
            w->showNormal();
        } else {
            w->showMaximized();
        }
        refresh();
    });
    connect(_close, &QToolButton::clicked, this, [this] {
        if (_onClose) {
            _onClose();
        }
        window()->close();
    });
    refresh();
}

bool WindowButtons::event(QEvent* event) {
    // The constructor may run before the widget sits in its final window, so the symbol is worked
    // out again here.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        refresh();
    }
    return QWidget::event(event);
}

void WindowButtons::refresh() {
    // A widget without a parent is its own window(); it then shows the maximise symbol.
    _showsRestore = window() != this && window()->isMaximized();
    _max->setIcon(style()->standardIcon(_showsRestore ? QStyle::SP_TitleBarNormalButton
                                                      : QStyle::SP_TitleBarMaxButton));
}

}  // namespace vorlen
