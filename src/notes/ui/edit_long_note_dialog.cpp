/*
 * Covers the notes area with a veil and sets an inline edit panel for one note against its right
 * edge. `panelFrame()` is the single source of the geometry: painting, layout and the test for
 * presses outside all derive the card from it. Each way of closing runs through `finish()`, which
 * hides the dialog, clears the shared open state and emits `closed()` once, but does not delete.
 * Dismissing and cancelling delete right after it, while a save leaves the hidden dialog alive
 * until the controller reports `saveFinished`, because the dialog owns that controller.
 */
#include "notes/ui/edit_long_note_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

#include "editor/ui/my_quill_editor.h"
#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"
#include "notes/cards/long_note_dialog_state.h"
#include "notes/composer/inline_edit/pasted_picture_targets.h"
#include "notes/composer/inline_edit/ui/edit_content.h"

namespace vorlen::notes::ui {

namespace {

// The insets of an inline edit in the list: outside the panel, and inside it.
constexpr int kOuterLeft = 9;
constexpr int kOuterRight = 15;
constexpr int kOuterBottom = 8;
constexpr int kInner = 5;
constexpr int kRadius = 8;
constexpr int kCloseSize = 28;

// Only the text after the last dot counts, in any case: "a.b.PNG" passes as "png". A folder or a
// path that no longer exists fails on `isFile()`, whatever its name.
bool isImageFile(const QString& path) {
    static const QStringList kImages{QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                     QStringLiteral("gif"),  QStringLiteral("bmp"), QStringLiteral("webp"),
                                     QStringLiteral("heic"), QStringLiteral("tif"), QStringLiteral("tiff")};
    const QFileInfo info(path);
    return info.isFile() && kImages.contains(info.suffix().toLower());
}

}  // namespace

EditLongNoteDialog* EditLongNoteDialog::open(QWidget* area, const ContentBean& note,
                                             EditLongNoteDialogDeps deps) {
    auto* dialog = new EditLongNoteDialog(area, note, std::move(deps));
    dialog->show();
    dialog->raise();
    if (dialog->_panel->editorView()) {
        dialog->_panel->editorView()->setFocus();
    }
    return dialog;
}

EditLongNoteDialog::EditLongNoteDialog(QWidget* area, const ContentBean& note, EditLongNoteDialogDeps deps)
    : QWidget(area), _note(note), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("editLongNoteDialog"));
    // The options and deps must be complete before the controller is made, and the controller is
    // loaded with the note before the panel is built on it.
    EditContentOptions options;
    // A save closes the dialog; the save road itself goes on until the controller reports it.
    options.saveCallback = [this](const ContentBean& saved) {
        // Closing comes first, so `onSaved` runs with the dialog already hidden and the open state
        // cleared.
        finish();
        if (_deps.onSaved) {
            _deps.onSaved(saved);
        }
    };
    _controller = std::make_unique<EditContentController>(_deps.edit, options);
    _controller->initData(note);
    connect(_controller.get(), &EditContentController::refreshed, this, [this] { finish(); });
    // A save that closed the dialog ends here with its deletion. If the dialog is still open when
    // this arrives, it stays.
    connect(_controller.get(), &EditContentController::saveFinished, this, [this] {
        if (_finished) {
            deleteLater();
        }
    });

    EditContentArgs args;
    // The panel cancels itself after this returns: the dialog goes later.
    args.onCancel = [this] {
        finish();
        deleteLater();
    };
    args.pickPictures = _deps.pickPictures;
    args.media = _deps.media;
    args.images = _deps.images;
    _panel = new EditContent(_controller.get(), std::move(args), this);
    // Key presses go to the focused editor and not to this widget, so a filter on the editor is
    // what lets the dialog see a paste first.
    if (QWidget* editor = _panel->editorView()) {
        editor->installEventFilter(this);
    }
    const QString type = note.type.value_or(QString());
    if ((type == QLatin1String("voice") || type == QLatin1String("audio")) && _deps.voicePlayer) {
        _voicePlayer = _deps.voicePlayer(note, this);
    }

    _close = new QToolButton(this);
    _close->setObjectName(QStringLiteral("editLongNoteClose"));
    _close->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_closeWindow.svg"), QSize(14, 14), 2.0)));
    _close->setIconSize(QSize(14, 14));
    _close->setCursor(Qt::PointingHandCursor);
    _close->setAutoRaise(true);
    _close->setFixedSize(kCloseSize, kCloseSize);
    connect(_close, &QToolButton::clicked, this, &EditLongNoteDialog::dismiss);

    // The destructor removes this entry with the same id and controller, which is why `_note` is
    // kept as a copy.
    if (_deps.pastes) {
        _deps.pastes->add(note.unique_id.value_or(QString()), _controller.get());
    }
    // The dialog is in no layout of the area, so it follows the area's size through this filter.
    // The geometry is set only now because `place()` uses `_panel` and `_close` without a null
    // check.
    area->installEventFilter(this);
    setGeometry(area->rect());
    if (_deps.state) {
        _deps.state->setOpen(true);
    }
}

EditLongNoteDialog::~EditLongNoteDialog() {
    if (_deps.pastes) {
        _deps.pastes->remove(_note.unique_id.value_or(QString()), _controller.get());
    }
    // After `finish()` the state is already cleared. Clearing it again here could undo the
    // `setOpen(true)` of another dialog opened while this one waited for its save.
    if (_deps.state && !_finished) {
        _deps.state->setOpen(false);
    }
}

// The height is a share of the whole window but never more than the dialog, and a pane width of 0
// or one too wide falls back to the full width. In a 1000 by 700 dialog with a pane of 600 and a
// window 800 high, h is min(640, 700) = 640 and the frame is x 400, y 30, 600 by 640.
QRect EditLongNoteDialog::panelFrame() const {
    const double pane = _deps.paneWidth ? _deps.paneWidth() : 0.0;
    const int w = pane > 0 ? std::min(int(pane), width()) : width();
    const int windowHeight = window() ? window()->height() : height();
    const int h = std::min(int(windowHeight * kMaxHeightShare), height());
    return QRect(width() - w, (height() - h) / 2, w, h);
}

void EditLongNoteDialog::dismiss() {
    // Nothing typed is lost: the draft holds it until the next edit of the note.
    if (_controller->changed()) {
        _controller->saveNoteDraft();
    }
    finish();
    // Deferred, since this runs inside the click of a child button or this widget's own press
    // handler.
    deleteLater();
}

// One save can reach this through both the save callback and `refreshed`. The flag is set before
// anything else, so a second or nested call does nothing.
void EditLongNoteDialog::finish() {
    if (_finished) {
        return;
    }
    _finished = true;
    hide();
    if (_deps.state) {
        _deps.state->setOpen(false);
    }
    Q_EMIT closed();
}

// Picks the usable pictures out of a mixed clipboard: with a local PNG, a local PDF and a web
// link, only the PNG is handed over and the result is true. False leaves the paste to the editor.
bool EditLongNoteDialog::pasteImageFiles() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls()) {
        return false;
    }
    QStringList files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && isImageFile(url.toLocalFile())) {
            files << url.toLocalFile();
        }
    }
    if (files.isEmpty()) {
        return false;
    }
    for (const QString& file : files) {
        _controller->copyImg(file);
    }
    return true;
}

bool EditLongNoteDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        // The new geometry leads to `resizeEvent()`, which places the children again.
        setGeometry(parentWidget()->rect());
    } else if (watched != parent() && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste) && pasteImageFiles()) {
        // Consumed, so the editor does not also paste the files' addresses. `pasteImageFiles()`
        // has side effects and therefore stands last in the condition, reached only for a paste
        // key.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void EditLongNoteDialog::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), ThemeColors::withAlpha(c.surface, 0.75));
    const QRectF card = QRectF(panelFrame().adjusted(kOuterLeft, 0, -kOuterRight, -kOuterBottom));
    // The two soft shadows: a wide one 8 below and a thin ring around the panel.
    for (int ring = 1; ring <= 8; ++ring) {
        QPainterPath path;
        path.addRoundedRect(card.adjusted(-ring, -ring + 4, ring, ring + 8), kRadius + ring, kRadius + ring);
        p.fillPath(path, ThemeColors::withAlpha(c.black, 0.08 / 8));
    }
    QPainterPath ringPath;
    ringPath.addRoundedRect(card.adjusted(-1, -1, 1, 1), kRadius + 1, kRadius + 1);
    p.fillPath(ringPath, ThemeColors::withAlpha(c.black, 0.08));
    QPainterPath face;
    face.addRoundedRect(card, kRadius, kRadius);
    p.fillPath(face, c.surface);
}

void EditLongNoteDialog::mousePressEvent(QMouseEvent* event) {
    // Presses on the panel reach its children; what arrives here fell outside it.
    if (!panelFrame()
             .adjusted(kOuterLeft, 0, -kOuterRight, -kOuterBottom)
             .contains(event->position().toPoint())) {
        dismiss();
        return;
    }
    QWidget::mousePressEvent(event);
}

void EditLongNoteDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Works inwards from the frame. A frame of 600 by 640 at (400, 30) gives a card of 576 by 632 at
// (409, 30) and an inner area of 566 by 622 at (414, 35).
void EditLongNoteDialog::place() {
    const QRect card = panelFrame().adjusted(kOuterLeft, 0, -kOuterRight, -kOuterBottom);
    QRect inner = card.adjusted(kInner, kInner, -kInner, -kInner);
    if (_voicePlayer) {
        // The note's play bar above its editor.
        const QSize bar = _voicePlayer->sizeHint();
        _voicePlayer->setGeometry(inner.left(), inner.top(), std::min(bar.width(), inner.width()),
                                  bar.height());
        _voicePlayer->raise();
        // `setTop` keeps the bottom edge, so the editor gives up the height: a bar 40 high moves
        // its top from 35 to 83.
        inner.setTop(inner.top() + bar.height() + 8);
    }
    _panel->setGeometry(inner);
    // Set in the corner of the dialog, not of the card. The two can overlap, so the button is
    // raised last.
    _close->move(width() - kCloseSize - 8, 8);
    _close->raise();
}

}  // namespace vorlen::notes::ui
