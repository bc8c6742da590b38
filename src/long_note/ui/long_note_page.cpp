/*
 * Builds the long-note window's widgets around one controller and relays between them: button
 * clicks, the paste shortcut and the main window's messages go to the controller, and document
 * changes come back as enabled or disabled undo and redo buttons. Resizes pass through a debounce
 * that holds one pending size and one timer. Closing runs once and settles popups, dictation,
 * controller and size before the page hides. The controller is borrowed and must outlive the page,
 * because the destructor still calls it.
 */
#include "long_note/ui/long_note_page.h"

#include "foundation/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/custom_quill_controller.h"
#include "editor/history.h"
#include "editor/rich_document.h"
#include "editor/ui/ai_title_button.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/quill_toolbar.h"
#include "foundation/ui/plain_text.h"
#include "long_note/long_note_controller.h"
#include "long_note/long_note_protocol.h"
#include "notes/composer/ui/dictation_button.h"
#include "notes/composer/ui/editor_emoji_button.h"

namespace vorlen::long_note {

// The order matters: the editor has to exist before the tag input and the toolbar, which both take
// it, and the column is filled from top to bottom with header, toolbar and editor.
LongNotePage::LongNotePage(LongNoteController* controller, LongNotePageDeps deps, QWidget* parent)
    : QWidget(parent), _controller(controller), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("longNotePage"));
    // A white page, whatever the window's theme.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::current().colors.notePlainBackground);
    setPalette(pal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _editor = new editor::MyQuillEditor(&_controller->quill(), this);
    _editor->setObjectName(QStringLiteral("longNoteEditor"));
    // The picture, video, file and audio views, told of the window's uploads and channel.
    editor::MediaEmbedServices media = _deps.media;
    // Only the local copy gets the controller as its context; _deps.media keeps what the caller
    // passed.
    media.hosts.longNote = _controller;
    editor::installMediaEmbeds(*_editor->embeds(), media);
    // The filter shows the page each key press before the editor handles it.
    _editor->installEventFilter(this);
    _tagInput = std::make_unique<notes::ComposerTagInput>(&_controller->quill(), _editor, _deps.tagInput);
    notes::ComposerTagInput* tags = _tagInput.get();
    LongNoteCompletion completion;
    // These callbacks hold a raw pointer to the tag input, so they are valid only while _tagInput
    // lives; the destructor withdraws them first.
    completion.shown = [tags] { return tags->tagPopupShown(); };
    completion.afterEdit = [tags](const QString& text, int index) { tags->afterEdit(text, index); };
    completion.setTagInContent = [tags] { return tags->setTagInContent(); };
    completion.reset = [tags] { tags->resetHoverTagState(); };
    _controller->setCompletion(std::move(completion));
    buildHeader();
    buildToolbar();
    auto* area = new QHBoxLayout;
    area->setContentsMargins(0, 0, 0, 0);
    area->addStretch(1);
    // Stretches of 1, 18 and 1 give the editor nine tenths of the width where its size limits
    // allow, so 900 of 1000 pixels.
    area->addWidget(_editor, 18);
    area->addStretch(1);
    column->addLayout(area, 1);

    connect(_controller, &LongNoteController::focusRequested, this, [this] { _editor->setFocus(); });
    connect(&_controller->document(), &editor::RichDocument::changed, this,
            &LongNotePage::refreshHistoryButtons);
    // Sets the starting state without waiting for a change. It needs buildHeader() to have run, as
    // it uses _undo and _redo unchecked.
    refreshHistoryButtons();
    if (_deps.dictation) {
        _dictation = new notes::DictationButton(
            _deps.dictation(&_controller->quill()), QStringLiteral("1167"),
            userActionEventId(UserActionType::ptaLongNoteRealtimeVoiceInputStopClick), this);
        _dictation->setObjectName(QStringLiteral("longNoteDictation"));
        // The button belongs to no layout, so it is lifted above the editor and positioned by
        // placeDictation().
        _dictation->raise();
        placeDictation();
    }
}

LongNotePage::~LongNotePage() {
    // The callbacks go before the tag input they point to. The tag input goes while the editor it
    // was given still exists, since child widgets are deleted later, in the QWidget destructor.
    _controller->setCompletion({});
    _tagInput.reset();
}

void LongNotePage::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("longNoteHeader"));
    header->setFixedHeight(32);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 12, 0);
    _undo = new QToolButton(header);
    _undo->setObjectName(QStringLiteral("longNoteUndo"));
    _undo->setIcon(QIcon(QStringLiteral(":/assets/images/long_note/undo.png")));
    _undo->setToolTip(QStringLiteral("撤销"));
    _redo = new QToolButton(header);
    _redo->setObjectName(QStringLiteral("longNoteRedo"));
    _redo->setIcon(QIcon(QStringLiteral(":/assets/images/long_note/redo.png")));
    _redo->setToolTip(QStringLiteral("重做"));
    connect(_undo, &QToolButton::clicked, this, [this] { _controller->quill().undo(); });
    connect(_redo, &QToolButton::clicked, this, [this] { _controller->quill().redo(); });
    row->addStretch(1);
    row->addWidget(plainLabel(QStringLiteral("笔记"), header));
    row->addStretch(1);
    row->addWidget(_undo);
    row->addWidget(_redo);
    // The cast holds because the constructor installs a QVBoxLayout before calling this. The
    // header is appended, so the order of the build calls decides its place.
    static_cast<QVBoxLayout*>(layout())->addWidget(header);
}

void LongNotePage::buildToolbar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("longNoteToolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 4, 12, 4);
    auto* tag = new QToolButton(bar);
    tag->setObjectName(QStringLiteral("longNoteTag"));
    tag->setIcon(QIcon(QStringLiteral(":/assets/svg/ic_tag.svg")));
    tag->setToolTip(QStringLiteral("添加标签"));
    connect(tag, &QToolButton::clicked, this, [this] { _tagInput->triggerInsertion(QStringLiteral("#")); });
    auto* mention = new QToolButton(bar);
    mention->setObjectName(QStringLiteral("longNoteMention"));
    mention->setIcon(QIcon(QStringLiteral(":/assets/svg/ic_related.svg")));
    mention->setToolTip(QStringLiteral("引用笔记"));
    connect(mention, &QToolButton::clicked, this,
            [this] { _tagInput->triggerInsertion(QStringLiteral("@")); });
    row->addWidget(tag);
    row->addWidget(mention);
    row->addWidget(new editor::AiTitleButton(&_controller->quill(), _editor, {21, 21}, 8, nullptr, bar));
    editor::MyQuillToolbar::Options options;
    options.onTimestamp = [this] { _controller->onTimestampTap(); };
    options.onImage = [this] { _controller->onImageTap(); };
    options.onFile = [this] { _controller->onFileTap(); };
    // The composer's emoji panel, shown over the bar's emoji button (or its overflow button).
    _emoji = new notes::EditorEmojiButton(&_controller->quill(), _editor, bar);
    _emoji->setObjectName(QStringLiteral("longNoteEmoji"));
    // It is not in the row layout and would otherwise appear at the bar's top left corner.
    _emoji->hide();
    options.onEmoji = [this] {
        // _toolbar is read when the callback runs, not when it is made; at this point it is still
        // null and is assigned a few lines below.
        QWidget* anchor = _toolbar->barButton(editor::ToolbarButtonType::emoji);
        _emoji->toggleAt(anchor ? anchor : static_cast<QWidget*>(_toolbar->moreButton()));
    };
    _toolbar = new editor::MyQuillToolbar(&_controller->quill(), _editor, options, bar);
    row->addWidget(_toolbar, 1);
    _send = new QPushButton(_controller->sendText(), bar);
    _send->setObjectName(QStringLiteral("longNoteSend"));
    _send->setCursor(Qt::PointingHandCursor);
    connect(_send, &QPushButton::clicked, this, [this] {
        // The last spoken words go in before the note is sent.
        if (_dictation) {
            _dictation->stopForSubmit();
        }
        _controller->onSaveNoteTap();
    });
    // The label was read at construction, so it is read again once the controller has started.
    connect(_controller, &LongNoteController::started, this,
            [this] { _send->setText(_controller->sendText()); });
    row->addWidget(_send);
    static_cast<QVBoxLayout*>(layout())->addWidget(bar);
}

void LongNotePage::refreshHistoryButtons() {
    _undo->setEnabled(_controller->document().history().canUndo());
    _redo->setEnabled(_controller->document().history().canRedo());
}

bool LongNotePage::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+V also asks the main window for a copied picture; the editor's own paste still runs.
    if (watched == _editor && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only the Ctrl bit is tested, so Ctrl+Shift+V asks for the picture as well.
        if (key->key() == Qt::Key_V && (key->modifiers() & Qt::ControlModifier)) {
            _controller->requestClipboardImagePaste();
        }
    }
    // The base class returns false, which lets the key go on to the editor.
    return QWidget::eventFilter(watched, event);
}

void LongNotePage::placeDictation() {
    if (!_dictation) {
        return;
    }
    _dictation->adjustSize();
    // Keeps a margin of 32 on the right and 30 at the bottom. In a page of 800 by 600, a button of
    // 48 by 48 lands at (720, 522).
    _dictation->move(width() - 32 - _dictation->width(), height() - 30 - _dictation->height());
}

void LongNotePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeDictation();
    // After closing, a late resize must not schedule another report behind the final one.
    if (!_closed && window()) {
        saveWindowSizeDebounced(window()->size());
    }
}

void LongNotePage::saveWindowSizeDebounced(QSizeF size) {
    // Both sides must be within one unit to start no new report. With 800 by 600 saved, 800.5 by
    // 600 returns here, while 801 by 600 goes on.
    if (_savedSize && std::abs(_savedSize->width() - size.width()) < 1 &&
        std::abs(_savedSize->height() - size.height()) < 1) {
        return;
    }
    _pendingSize = size;
    // Each accepted change restarts the wait, so a burst gives one report: changes at 0, 200 and
    // 400 ms are reported once, at 900 ms.
    stopSizeReport();
    // The clock is remembered so that stopSizeReport() cancels the timer on the same clock that
    // scheduled it.
    _sizeClock = _deps.clock ? _deps.clock : &Clock::instance();
    _sizeReport = _sizeClock->schedule(kSizeDelayMs, this, [this] {
        // The id is spent once the timer fires. Clearing it keeps stopSizeReport() from cancelling
        // it and onCloseEvent() from taking the size as still waiting.
        _sizeReport.reset();
        _savedSize = _pendingSize;
        if (_deps.saveWindowSize) {
            _deps.saveWindowSize(_pendingSize);
        }
    });
}

void LongNotePage::stopSizeReport() {
    if (_sizeReport && _sizeClock) {
        _sizeClock->cancel(*_sizeReport);
    }
    _sizeReport.reset();
}

void LongNotePage::onWindowMessage(const QString& method, const QString& argument) {
    if (method == method::kOnClose) {
        onCloseEvent();
    } else if (method == method::kImagePicked) {
        _controller->afterImagePicked(argument);
    } else if (method == method::kFilePicked) {
        _controller->afterFilePicked(argument);
    } else if (method == method::kClipboardImage) {
        _controller->afterClipboardImagePicked(argument);
    } else {
        // Any other method is passed on unchanged through the controller's signal, for whoever
        // listens there.
        Q_EMIT _controller->windowMessage(method, argument);
    }
}

void LongNotePage::onCloseEvent() {
    // A second close call ends here, so the controller is closed and the uploads are paused only
    // once.
    if (_closed) {
        return;
    }
    if (_tagInput) {
        _tagInput->closePopups();
    }
    // A running dictation ends with the window (the main window's broker ends it there too).
    if (_dictation) {
        // This comes before close(), so that the last spoken words can still reach the note while
        // the controller is open.
        _dictation->stopForSubmit();
    }
    _controller->close();
    // A size still waiting for its report is the last one: the next window opens at it.
    if (_sizeReport) {
        // The pending size has to be taken over before stopSizeReport() clears the mark that shows
        // it was waiting.
        _savedSize = _pendingSize;
    }
    stopSizeReport();
    // The last size is sent even if the timer already reported it; nothing is sent when no size
    // was ever recorded.
    if (_savedSize && _deps.saveWindowSize) {
        _deps.saveWindowSize(*_savedSize);
    }
    _closed = true;
    if (_deps.pauseUploads) {
        _deps.pauseUploads();
    }
    hide();
}

}  // namespace vorlen::long_note
