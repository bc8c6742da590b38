/*
 * Lays out the append-record editor as one column: the text input, a strip of picked pictures and
 * a row of buttons. `_quill` drives `_document` and calls back on Enter and on spaces; Enter is
 * first offered to the tag pop-up and sends when that declines it. The picked pictures live in the
 * controller, whose `updated` signal redraws the strip, so the widget keeps no list of its own.
 * Sending copies the document into the controller, awaits the record and then normally empties the
 * input, with `_sending` blocking a second send meanwhile.
 */
#include "notes/composer/append/ui/append_record_edit_widget.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/rich_document.h"
#include "editor/ui/ai_title_button.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/quill_toolbar.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/composer/append/append_record_edit_controller.h"
#include "notes/composer/smart_media_controller.h"
#include "notes/composer/ui/dictation_button.h"
#include "notes/composer/ui/editor_emoji_button.h"
#include "notes/content_controller.h"

namespace vorlen::notes {

namespace {

// A plain child QWidget paints no background of its own, so both the auto-fill flag and the Window
// colour are needed for the line to show.
QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 16);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, Theme::current().colors.divider);
    line->setPalette(pal);
    return line;
}

// The tip is also the accessible name, which matters for the buttons whose visible text is just
// "#" or "@".
QToolButton* toolButton(const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setToolTip(plainToolTip(tip));
    b->setAccessibleName(tip);
    b->setIconSize(QSize(20, 20));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// The order of construction matters: the document, the quill controller over it, the editor view
// over that, and then `_tagInput`, which takes the last two. `controller` must not be null, as it
// is used here without a test, and the widget does not take ownership of it.
AppendRecordEditWidget::AppendRecordEditWidget(AppendRecordEditController* controller,
                                               AppendRecordEditArgs args, QWidget* parent)
    : QWidget(parent),
      _controller(controller),
      _args(std::move(args)),
      _document(std::make_unique<editor::RichDocument>()) {
    setObjectName(QStringLiteral("appendRecordEdit"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::current().colors.surface);
    setPalette(pal);

    editor::CustomQuillController::Options options;
    // The key is asked for on each call, so a changed setting counts from the next query on. The
    // tooltip of the send button is worked out once, in this constructor, and does not follow it.
    options.sendKey = [this] { return _args.sendKey ? _args.sendKey() : editor::KeyboardSetType::Enter; };
    // `_quill` exists before `_tagInput` is created and still exists after the destructor has
    // reset it, so this callback and the next one test the pointer.
    options.ontagShow = [this] { return std::optional<bool>(_tagInput && _tagInput->tagPopupShown()); };
    options.spacePressed = [this](const QString& text, int index) {
        if (_tagInput) {
            _tagInput->afterEdit(text, index);
        }
    };
    _quill = std::make_unique<editor::CustomQuillController>(
        _document.get(), [this] { handleEnterPressed(); }, editor::TextSelection::collapsed(0), options);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    _editor = new editor::MyQuillEditor(_quill.get(), this);
    _editor->setObjectName(QStringLiteral("appendRecordInput"));
    _editor->setMinimumHeight(120);
    _editor->setPlaceholder(QStringLiteral("快速记录你的想法"));
    column->addWidget(_editor, 1);
    ComposerTagInputDeps tagDeps = _args.tagInput;
    if (!tagDeps.userTags) {
        ContentController* page = _controller->mainVM();
        // The page is held through a QPointer because the tag input may ask after the page is
        // gone; the pop-up then gets an empty list. The same happens when the controller has no
        // page.
        tagDeps.userTags = [page = QPointer<ContentController>(page)] {
            return page ? page->pageTagList() : QList<TagList>{};
        };
    }
    _tagInput = std::make_unique<ComposerTagInput>(_quill.get(), _editor, std::move(tagDeps));

    _strip = new QWidget(this);
    _strip->setObjectName(QStringLiteral("appendRecordPictures"));
    _strip->setFixedHeight(50);
    _stripRow = new QHBoxLayout(_strip);
    _stripRow->setContentsMargins(20, 5, 20, 5);
    _stripRow->setSpacing(8);
    column->addWidget(_strip);

    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* tag = toolButton(QStringLiteral("选择标签 "), bar);
    tag->setText(QStringLiteral("#"));
    // `_tagInput` is looked up at click time and not tested, which relies on it having been
    // created above, before the bar.
    connect(tag, &QToolButton::clicked, this, [this] { _tagInput->triggerInsertion(QStringLiteral("#")); });
    row->addWidget(tag);
    auto* quote = toolButton(QStringLiteral("引用笔记"), bar);
    quote->setText(QStringLiteral("@"));
    connect(quote, &QToolButton::clicked, this, [this] { _tagInput->triggerInsertion(QStringLiteral("@")); });
    row->addWidget(quote);
    auto* title = new editor::AiTitleButton(_quill.get(), _editor, QSize(21, 21), 8, nullptr, bar);
    title->setObjectName(QStringLiteral("appendRecordAiTitle"));
    row->addWidget(title);
    row->addWidget(divider(bar));
    _emoji = new EditorEmojiButton(_quill.get(), _editor, bar);
    row->addWidget(_emoji);
    auto* picture = toolButton(QStringLiteral("添加图片"), bar);
    picture->setObjectName(QStringLiteral("appendRecordPicture"));
    picture->setText(QStringLiteral("图片"));
    connect(picture, &QToolButton::clicked, this, [this] {
        // Without a picker the button stays visible and does nothing. An empty result leaves the
        // controller and the strip as they are.
        if (!_args.pickMedia) {
            return;
        }
        const QStringList picked = _args.pickMedia();
        if (!picked.isEmpty()) {
            _controller->selectPicAndVideo(picked);
        }
    });
    row->addWidget(picture);
    // The text formatting toolbar takes the remaining width.
    _formatting = new editor::MyQuillToolbar(_quill.get(), _editor, {}, bar);
    _formatting->setObjectName(QStringLiteral("appendRecordFormatting"));
    row->addWidget(_formatting, 1);
    // `_dictation` stays null when no factory is given, hence the test in sendData().
    if (_args.dictation) {
        _dictation = new DictationButton(_args.dictation(_quill.get()),
                                         UserActionType::ptaAppendRecordRealtimeVoiceInputStartClick,
                                         UserActionType::ptaAppendRecordRealtimeVoiceInputStopClick, bar);
        _dictation->focusesOn(_editor);
        row->addWidget(_dictation);
    }
    _send = new QToolButton(bar);
    _send->setObjectName(QStringLiteral("appendRecordSend"));
    _send->setText(QStringLiteral("发送"));
    _send->setMaximumWidth(100);
    _send->setCursor(Qt::PointingHandCursor);
    const bool shiftEnter = _args.sendKey && _args.sendKey() == editor::KeyboardSetType::EnterAndShift;
    _send->setToolTip(plainToolTip(shiftEnter ? QStringLiteral("Shift + Enter") : QStringLiteral("Enter")));
    const auto& colors = Theme::current().colors;
    _send->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border-radius: 4px; "
                                        "padding: 4px 16px; }")
                             .arg(colors.brandGreen.name(), colors.onDark.name()));
    connect(_send, &QToolButton::clicked, this, &AppendRecordEditWidget::sendData);
    row->addWidget(_send);
    column->addWidget(bar);

    // The signal covers later changes; the direct call draws what the controller already holds.
    // That call also runs `onImagesChanged`, so the holder's callback must cope with being called
    // before this constructor returns.
    connect(_controller, &AppendRecordEditController::updated, this, &AppendRecordEditWidget::rebuildStrip);
    rebuildStrip();
    // The frame is 0.6 of the screen's height, never under 240.
    const QScreen* shown = screen();
    // Without a known screen a height of 800 is assumed, which gives a frame of 480.
    setFixedHeight(containerHeight(shown ? shown->availableGeometry().height() : 800));
    if (_args.autoFocus) {
        _editor->setFocus();
    }
}

AppendRecordEditWidget::~AppendRecordEditWidget() {
    // The pop-ups follow the editor controller: they go first.
    _tagInput.reset();
}

// The product is cut to a whole number before the floor applies: 1000 gives 600, while 300 gives
// 180 and is raised to 240. The floor takes over below a screen height of 400.
int AppendRecordEditWidget::containerHeight(int screenHeight) {
    return std::max(240, int(screenHeight * 0.6));
}

// When setTagInContent() returns true the key press has been used up by the tag and must not send
// the record as well. Otherwise the hover state is cleared before sending.
void AppendRecordEditWidget::handleEnterPressed() {
    if (_tagInput->setTagInContent()) {
        return;
    }
    _tagInput->resetHoverTagState();
    sendData();
}

// Rebuilds all tiles from the controller's paths instead of patching single ones. The click
// handlers capture a tile's position, so a tile kept after a removal would point at the wrong
// picture.
void AppendRecordEditWidget::rebuildStrip() {
    // takeAt() hands over the layout item but not its widget, so both are deleted. For the
    // trailing stretch widget() is null, and deleting null does nothing.
    while (QLayoutItem* item = _stripRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList paths = _controller->imagesPath();
    for (int i = 0; i < paths.size(); ++i) {
        auto* tile = new QToolButton(_strip);
        tile->setObjectName(QStringLiteral("appendRecordTile"));
        tile->setFixedSize(40, 40);
        tile->setCursor(Qt::PointingHandCursor);
        connect(tile, &QToolButton::clicked, this, [this, i] { previewTile(i); });
        // Only an existing local file gets an icon. A path containing "http" anywhere, or one
        // whose file is gone, still gets its tile, so that positions keep matching the
        // controller's list.
        if (!paths[i].contains(QLatin1String("http")) && QFileInfo::exists(paths[i])) {
            tile->setIcon(QIcon(QPixmap(paths[i])));
            tile->setIconSize(QSize(40, 40));
        }
        // A child of the tile, so it is deleted along with it. Its left edge is at 40 - 16 = 24,
        // which puts it in the top right corner.
        auto* remove = new QToolButton(tile);
        remove->setObjectName(QStringLiteral("appendRecordRemove"));
        remove->setFixedSize(16, 16);
        remove->move(40 - 16, 0);
        remove->setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/ic_close.png"), QSize(12, 12), 2.0)));
        remove->setIconSize(QSize(12, 12));
        connect(remove, &QToolButton::clicked, this,
                [this, i] { _controller->imageController().removeMediaAt(i); });
        _stripRow->addWidget(tile);
    }
    // Takes up the spare width so that the tiles stay packed at the left.
    _stripRow->addStretch(1);
    _strip->setVisible(!paths.isEmpty());
    if (_args.onImagesChanged) {
        _args.onImagesChanged(!paths.isEmpty());
    }
}

// A picked video goes to the player, anything else to the preview window over all paths, opened at
// `index`. A missing host makes the tap do nothing.
void AppendRecordEditWidget::previewTile(int index) {
    const SmartMediaController& picked = _controller->imageController();
    const QStringList paths = _controller->imagesPath();
    // `index` was captured when the tile was built, so it is checked against the list as it is
    // now.
    if (index < 0 || index >= paths.size()) {
        return;
    }
    // Picked files are local: the preview and the player take their paths as addresses.
    const auto local = [](const QString& path) {
        Media m;
        m.path = path;
        m.url = path;
        return m;
    };
    if (picked.hasVideo()) {
        if (_args.media.videoPlayer) {
            Media video = local(picked.videoSourcePath());
            video.type = QStringLiteral("video");
            // For a video the strip's path serves as the thumbnail, while the file to play comes
            // from videoSourcePath().
            video.locationThumbPath = paths[index];
            _args.media.videoPlayer->showVideo(video);
        }
        // Returns even without a player, so a video's thumbnail is not opened as a picture.
        return;
    }
    if (!_args.media.imagePreview) {
        return;
    }
    editor::ImagePreviewData data;
    for (const QString& path : paths) {
        data.media.append(local(path));
    }
    data.index = index;
    _args.media.imagePreview->open(
        [data]() -> QCoro::Task<std::optional<editor::ImagePreviewData>> { co_return data; });
}

// Reached from the send button and from Enter. The flag is set before anything else runs, and
// further calls return at once until the awaited record has finished.
void AppendRecordEditWidget::sendData() {
    if (_sending) {
        return;
    }
    _sending = true;
    // Dictation writes through the same quill controller, so it is stopped before the document is
    // read below.
    if (_dictation) {
        _dictation->stopForSubmit();
    }
    // The controller gets the formatted operations and the plain text from the same moment; both
    // must be set before recordMessage() starts.
    _controller->content = _document->delta().toJson();
    _controller->text = _document->plainText();
    QPointer<AppendRecordEditWidget> self(this);
    // The coroutine takes the widget and the controller as parameters, which are kept in its own
    // frame. Captures would belong to the `run` object, which is gone once sendData() returns.
    auto run = [](QPointer<AppendRecordEditWidget> self, AppendRecordEditController* c) -> QCoro::Task<> {
        const bool sent = co_await c->recordMessage(false);
        // The widget may be deleted during this wait, so `self` is tested before any member is
        // touched.
        if (!self) {
            co_return;
        }
        self->_sending = false;
        // A refused send (the vault key is missing) keeps the input.
        if (!sent && c->lastSendRefused()) {
            co_return;
        }
        // An empty document is a single line break, not zero operations. The cursor goes back to 0
        // because its old position may lie beyond the new end.
        self->_document->setContent(editor::Delta().insert(QStringLiteral("\n")));
        self->_quill->updateSelection(editor::TextSelection::collapsed(0));
        // The holder either closes or stays open: `onSent` is not called when `closeOnSend` is
        // set.
        if (self->_args.closeOnSend) {
            Q_EMIT self->closeRequested();
        } else {
            self->_editor->setFocus();
            if (self->_args.onSent) {
                self->_args.onSent();
            }
        }
    };
    run(self, _controller);
}

}  // namespace vorlen::notes
