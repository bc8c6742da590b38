#include "long_note/ui/long_note_page.h"

#include <QHBoxLayout>
#include <QLabel>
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

namespace vorlen::long_note {

LongNotePage::LongNotePage(LongNoteController* controller, LongNotePageDeps deps, QWidget* parent)
    : QWidget(parent), _controller(controller), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("longNotePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _editor = new editor::MyQuillEditor(&_controller->quill(), this);
    _editor->setObjectName(QStringLiteral("longNoteEditor"));
    buildHeader();
    buildToolbar();
    auto* area = new QHBoxLayout;
    area->setContentsMargins(0, 0, 0, 0);
    area->addStretch(1);
    area->addWidget(_editor, 18);
    area->addStretch(1);
    column->addLayout(area, 1);

    _sizeTimer.setSingleShot(true);
    _sizeTimer.setInterval(kSizeDelayMs);
    connect(&_sizeTimer, &QTimer::timeout, this, [this] {
        _savedSize = _pendingSize;
        if (_deps.saveWindowSize) {
            _deps.saveWindowSize(_pendingSize);
        }
    });
    connect(_controller, &LongNoteController::focusRequested, this, [this] { _editor->setFocus(); });
    connect(&_controller->document(), &editor::RichDocument::changed, this,
            &LongNotePage::refreshHistoryButtons);
    refreshHistoryButtons();
}

LongNotePage::~LongNotePage() = default;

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
    connect(tag, &QToolButton::clicked, this, [this] { insertMark(QStringLiteral("#")); });
    auto* mention = new QToolButton(bar);
    mention->setObjectName(QStringLiteral("longNoteMention"));
    mention->setIcon(QIcon(QStringLiteral(":/assets/svg/ic_related.svg")));
    mention->setToolTip(QStringLiteral("引用笔记"));
    connect(mention, &QToolButton::clicked, this, [this] { insertMark(QStringLiteral("@")); });
    row->addWidget(tag);
    row->addWidget(mention);
    row->addWidget(new editor::AiTitleButton(&_controller->quill(), _editor, {21, 21}, 8, nullptr, bar));
    editor::MyQuillToolbar::Options options;
    options.onTimestamp = [this] { _controller->onTimestampTap(); };
    options.onImage = [this] { _controller->onImageTap(); };
    options.onFile = [this] { _controller->onFileTap(); };
    _toolbar = new editor::MyQuillToolbar(&_controller->quill(), _editor, options, bar);
    row->addWidget(_toolbar, 1);
    _send = new QPushButton(_controller->sendText(), bar);
    _send->setObjectName(QStringLiteral("longNoteSend"));
    _send->setCursor(Qt::PointingHandCursor);
    connect(_send, &QPushButton::clicked, this, [this] { _controller->onSaveNoteTap(); });
    connect(_controller, &LongNoteController::started, this,
            [this] { _send->setText(_controller->sendText()); });
    row->addWidget(_send);
    static_cast<QVBoxLayout*>(layout())->addWidget(bar);
}

void LongNotePage::insertMark(const QString& mark) {
    editor::CustomQuillController& quill = _controller->quill();
    const editor::TextSelection sel = quill.selection();
    if (sel.isCollapsed()) {
        const QString text = QStringLiteral(" ") + mark;
        quill.replaceText(sel.start(), 0, text,
                          editor::TextSelection::collapsed(sel.start() + int(text.size())));
    }
    _editor->setFocus();
}

void LongNotePage::refreshHistoryButtons() {
    _undo->setEnabled(_controller->document().history().canUndo());
    _redo->setEnabled(_controller->document().history().canRedo());
}

void LongNotePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!_closed && window()) {
        saveWindowSizeDebounced(window()->size());
    }
}

void LongNotePage::saveWindowSizeDebounced(QSizeF size) {
    if (_savedSize && std::abs(_savedSize->width() - size.width()) < 1 &&
        std::abs(_savedSize->height() - size.height()) < 1) {
        return;
    }
    _pendingSize = size;
    _sizeTimer.start();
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
        Q_EMIT _controller->windowMessage(method, argument);
    }
}

void LongNotePage::onCloseEvent() {
    if (_closed) {
        return;
    }
    _controller->close();
    _sizeTimer.stop();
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
