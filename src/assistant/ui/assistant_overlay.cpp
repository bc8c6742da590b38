// The layer a popup of the assistant shows on: the scrim, the placing of its panel, its closing.
#include "assistant/ui/assistant_popups_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "assistant/assistant_view_rules.h"
#include "assistant/note_selection_controller.h"
#include "assistant/ui/ai_bottom_bar.h"
#include "assistant/ui/assistant_colors.h"
#include "assistant/ui/assistant_page_host.h"
#include "assistant/ui/assistant_widgets.h"
#include "controls/read_only_text.h"
#include "controls/ui/build_text.h"
#include "controls/ui/check_controls.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/ui/note_list_view.h"

namespace vorlen::assistant::ui {

// AssistantOverlay

AssistantOverlay::AssistantOverlay(QWidget* window, QWidget* panel, bool scrim)
    : QWidget(window), _panel(panel), _scrim(scrim) {
    setObjectName(QStringLiteral("assistantOverlay"));
    // close() then schedules the deletion of the overlay together with its panel, so nobody has to
    // delete either.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    // Takes ownership of the panel. Done before show(), so the panel appears together with the
    // overlay.
    _panel->setParent(this);
    window->installEventFilter(this);
    setGeometry(window->rect());
    place();
    show();
    raise();
    // Without the focus, Escape would not reach keyPressEvent.
    setFocus(Qt::PopupFocusReason);
}

// The position is remembered, so a window resize keeps the panel there; an empty value centres it
// again.
void AssistantOverlay::placePanel(std::optional<QPoint> topLeft) {
    _at = topLeft;
    place();
}

// Centring needs the final size, hence adjustSize first: a 500x560 panel in a 1000x700 window
// lands at (250, 70).
void AssistantOverlay::place() {
    _panel->adjustSize();
    if (_at) {
        _panel->move(*_at);
    } else {
        const QSize s = _panel->size();
        _panel->move((width() - s.width()) / 2, (height() - s.height()) / 2);
    }
}

// Runs once, even if a `closed` handler calls it again. Hiding comes before the signal, so
// handlers already find the overlay invisible.
void AssistantOverlay::closeOverlay() {
    if (_closing) {
        return;
    }
    _closing = true;
    hide();
    Q_EMIT closed();
    close();
}

void AssistantOverlay::paintEvent(QPaintEvent*) {
    if (_scrim) {
        QPainter p(this);
        p.fillRect(rect(), Theme::current().colors.dialogScrim);
    }
}

// Presses the panel leaves unhandled also propagate here, so only those outside its rectangle
// close the overlay, with or without a scrim.
void AssistantOverlay::mousePressEvent(QMouseEvent* event) {
    if (!_panel->geometry().contains(event->position().toPoint())) {
        closeOverlay();
    }
}

void AssistantOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        closeOverlay();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The window's own resize handling still runs, because the event is passed on rather than
// consumed.
bool AssistantOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        place();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlen::assistant::ui
