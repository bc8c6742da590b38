/*
 * Covers the whole top-level window with a scrim and places the detail page on it as a panel. An
 * event filter on that window keeps the cover aligned when it moves or resizes, and layoutPanel
 * then gives the page its rectangle. Escape, outside clicks and the page's back button go through
 * reject, which is where full screen is left first.
 */
#include "detail/ui/note_detail_dialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "detail/detail_dialog_geometry.h"
#include "detail/note_detail_logic.h"
#include "detail/ui/note_detail_page.h"
#include "foundation/theme.h"

namespace vorlen::detail::ui {

// The dialog deletes itself on close, so holders of a pointer to it need a QPointer.
NoteDetailDialog::NoteDetailDialog(QWidget* window, DialogCounter* counter)
    : QDialog(window, Qt::FramelessWindowHint | Qt::Dialog), _window(window), _guard(counter) {
    setObjectName(QStringLiteral("noteDetailDialog"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    if (window) {
        window->window()->installEventFilter(this);
    }
    coverWindow();
}

void NoteDetailDialog::setPage(NoteDetailPage* page) {
    _page = page;
    page->setParent(this);
    page->setFullscreen(_fullscreen);
    // The flag is cleared directly because reject would otherwise only leave full screen and keep
    // the dialog open.
    connect(page, &NoteDetailPage::closeRequested, this, [this] {
        // The back button closes the dialog whatever its mode.
        _fullscreen = false;
        reject();
    });
    connect(page, &NoteDetailPage::fullscreenToggled, this, [this] { setFullscreen(!_fullscreen); });
    layoutPanel();
}

void NoteDetailDialog::setFullscreen(bool fullscreen) {
    _fullscreen = fullscreen;
    if (_page) {
        _page->setFullscreen(fullscreen);
    }
    layoutPanel();
    update();
}

QRect NoteDetailDialog::panelGeometry() const {
    return detailDialogRect(size(), _fullscreen);
}

// In full screen the first call only returns to the floating panel; a second one closes.
void NoteDetailDialog::reject() {
    if (_fullscreen) {
        setFullscreen(false);
        return;
    }
    QDialog::reject();
}

void NoteDetailDialog::showEvent(QShowEvent* event) {
    _guard.shown(this);
    QDialog::showEvent(event);
    // The window may have moved since the constructor measured it.
    coverWindow();
}

void NoteDetailDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        reject();
        return;
    }
    // The view has no default button: an Enter that a field passes on (the search field's
    // submit) must not press the first button of the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void NoteDetailDialog::mousePressEvent(QMouseEvent* event) {
    // The page covers the panel, so a press that arrives here is normally on the scrim.
    if (!panelGeometry().contains(event->position().toPoint())) {
        event->accept();
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

void NoteDetailDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The backing store is cleared to transparent beneath: the scrim is written, not blended
    // (a window-sized blend cost a frame on a loaded machine).
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Theme::current().colors.dialogScrim);
}

void NoteDetailDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutPanel();
}

bool NoteDetailDialog::eventFilter(QObject* watched, QEvent* event) {
    if (_window && watched == _window->window() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        coverWindow();
    }
    return QDialog::eventFilter(watched, event);
}

void NoteDetailDialog::coverWindow() {
    if (_window) {
        // A dialog is placed in screen coordinates, hence the mapping of the window's corner.
        const QWidget* top = _window->window();
        setGeometry(QRect(top->mapToGlobal(QPoint(0, 0)), top->size()));
    }
    // Called also when the geometry did not change, as no resize event follows then.
    layoutPanel();
}

void NoteDetailDialog::layoutPanel() {
    if (_page) {
        _page->setGeometry(panelGeometry());
    }
}

}  // namespace vorlen::detail::ui
