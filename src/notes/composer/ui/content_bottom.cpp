/*
 * Builds the note composer bar and joins its input to the content controller. The constructor
 * creates the editing controller over the content controller's document, restores the cached
 * input, then stacks header, text, media strip and bottom toolbar. Typing goes on to the tag
 * input, Enter and the send button meet in sendData, and picked, dropped or oversized pasted
 * content is handed to the content controller. Event filters on the drag strip, the text view and
 * the recording button cover resizing, file drops, focus and the tip's position. The destructor
 * undoes this in a fixed order, since several parts live in the window or point at each other.
 */
#include "notes/composer/ui/content_bottom.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/ui/dialog_parts.h"
#include "controls/ui/emoji_stack_widget.h"
#include "controls/ui/expand_dropdown_button.h"
#include "controls/ui/small_buttons.h"
#include "controls/ui/tooltips.h"
#include "editor/embed_catalogue.h"
#include "editor/key_value_access.h"
#include "editor/rich_document.h"
#include "editor/ui/ai_title_button.h"
#include "editor/ui/editor_popups.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/quill_toolbar.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/emoji_table.h"
#include "notes/composer/media_files.h"
#include "notes/composer/ui/composer_tag_input.h"
#include "notes/composer/ui/dictation_button.h"

namespace vorlen::notes {

namespace {

// `face` is an asset name ("assets/…", drawn as its icon) or a character written as it is ("#").
QToolButton* barButton(const QString& name, const QString& face, const QString& hover, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    if (face.startsWith(QLatin1String("assets/"))) {
        // Rendered at the parent's pixel ratio, so the icon stays sharp on a scaled display.
        b->setIcon(QIcon(SvgAssets::pixmap(face, QSize(20, 20), parent ? parent->devicePixelRatioF() : 1.0)));
        b->setIconSize(QSize(20, 20));
    } else {
        b->setText(face);
    }
    // An icon button has no text of its own, so the hover text also serves as its name for screen
    // readers.
    b->setAccessibleName(hover);
    b->setToolTip(plainToolTip(hover));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(28, 28);
    return b;
}

// The local paths among the dragged URLs. A drag of one file and one web link yields just the
// file; plain text or a null `mime` yields an empty list, which the callers read as "not a file
// drop".
QStringList localFiles(const QMimeData* mime) {
    QStringList out;
    if (!mime || !mime->hasUrls()) {
        return out;
    }
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            out.append(url.toLocalFile());
        }
    }
    return out;
}

QString keyName(editor::KeyboardSetType key) {
    return key == editor::KeyboardSetType::EnterAndShift ? QStringLiteral("enterAndShift")
                                                         : QStringLiteral("enter");
}

}  // namespace

ContentBottom::ContentBottom(ContentBottomController* controller, ContentBottomViewDeps deps,
                             ContentBottomArgs args, QWidget* parent)
    : QWidget(parent), _controller(controller), _deps(std::move(deps)), _args(std::move(args)) {
    setObjectName(QStringLiteral("contentBottom"));
    const auto& colors = Theme::current().colors;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors.editorStripBackground);
    setPalette(pal);
    if (!_controller) {
        // Without a controller there is no document to edit: the bar takes no space and nothing
        // below is built.
        setFixedSize(0, 0);
        return;
    }
    editor::CustomQuillController::Options options;
    // These callbacks test _tagInput because it is created later than the editing controller and
    // destroyed before it.
    options.ontagShow = [this] { return std::optional<bool>(_tagInput && _tagInput->tagPopupShown()); };
    options.spacePressed = [this](const QString& text, int index) {
        if (_tagInput) {
            _tagInput->afterEdit(text, index);
        }
    };
    options.onBeforePastePlainText = [this](const QString& text) {
        return std::optional<bool>(beforePastePlainText(text));
    };
    options.sendKey = [this] { return sendKey(); };
    options.longNoteDialogOpen = [this] { return _deps.longNoteDialogOpen && _deps.longNoteDialogOpen(); };
    _quill = std::make_unique<editor::CustomQuillController>(
        &_controller->document(), [this] { handleEnterPressed(); }, editor::TextSelection::collapsed(0),
        options);
    _controller->setEditor(_quill.get());
    // This runs before pathsChanged is connected, so pictures restored here would not reach the
    // strip by signal; the rebuildStrip call further down shows them.
    _controller->restoreCachedInput();

    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _drag = new QWidget(this);
    _drag->setObjectName(QStringLiteral("dragStrip"));
    _drag->setFixedHeight(4);
    _drag->setCursor(Qt::SizeVerCursor);
    _drag->setToolTip(QStringLiteral("拖动调整高度"));
    _drag->installEventFilter(this);
    _column->addWidget(_drag);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, colors.divider);
    divider->setPalette(dp);
    _column->addWidget(divider);
    buildHeader();

    _editor = new editor::MyQuillEditor(_quill.get(), this);
    _editor->setObjectName(QStringLiteral("composerInput"));
    _editor->setComposerInput(true);
    _editor->setPlaceholder(QString());
    _editor->installEventFilter(this);
    // Drops over the text arrive at the viewport.
    _editor->setAcceptDrops(true);
    _editor->viewport()->setAcceptDrops(true);
    _editor->viewport()->installEventFilter(this);
    auto* inputBox = new QWidget(this);
    auto* inputRow = new QHBoxLayout(inputBox);
    inputRow->setContentsMargins(20, 3, 20, 0);
    inputRow->addWidget(_editor);
    _column->addWidget(inputBox, 1);

    _strip = new QWidget(this);
    _strip->setObjectName(QStringLiteral("mediaStrip"));
    _strip->setFixedHeight(50);
    _stripRow = new QHBoxLayout(_strip);
    _stripRow->setContentsMargins(20, 5, 20, 5);
    _stripRow->setSpacing(8);
    _column->addWidget(_strip);
    buildBottom();

    ComposerTagInputDeps tagDeps;
    tagDeps.store = _deps.store;
    tagDeps.userId = _deps.userId;
    tagDeps.userTags = _deps.userTags;
    tagDeps.mentions = _deps.mentions;
    tagDeps.activeTagsChanged = [this](const QList<TagList>& tags) {
        if (_controller) {
            _controller->setActiveTagList(tags);
        }
    };
    // Held by a unique_ptr without a Qt parent, so that the destructor can end it while the text
    // view and the editing controller still exist.
    _tagInput = std::make_unique<ComposerTagInput>(_quill.get(), _editor, std::move(tagDeps));

    connect(&_controller->mediaController(), &SmartMediaController::pathsChanged, this,
            &ContentBottom::rebuildStrip);
    connect(_controller, &ContentBottomController::focusRequested, this, [this] {
        if (_editor) {
            _editor->setFocus();
        }
    });
    if (_deps.sendKey) {
        // The send key is a shared setting that can change outside this bar; the listener keeps
        // the tooltip in step. The returned handle is needed to remove it in the destructor.
        _sendKeyListener = _deps.sendKey->addListener([this](const editor::KeyboardSetType&) {
            if (_sendTip) {
                _sendTip->setMessage(sendHint());
            }
        });
    }
    const double minimum = effectiveMinHeight(_deps.screenHeight ? _deps.screenHeight() : std::nullopt);
    setHeight(readContainerHeight(_deps.store ? _deps.store->value(kHeightKey) : QJsonValue(), minimum));
    rebuildStrip();
    setAcceptDrops(true);
    connect(_controller, &ContentBottomController::encodingChanged, this, &ContentBottom::updateEncodingCard);
    connect(_controller, &ContentBottomController::encodingProgressChanged, this,
            &ContentBottom::updateEncodingCard);
    // A restored input over the length limit goes out as a ".txt" note once the bar is shown.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<ContentBottom>(this)] {
            if (self && self->_controller) {
                self->_controller->sendCurrentInputAsTxtIfNeeded();
            }
        },
        Qt::QueuedConnection);
}

ContentBottom::~ContentBottom() {
    // The listener captures this bar, and the setting can outlive it.
    if (_deps.sendKey && _sendKeyListener) {
        _deps.sendKey->removeListener(_sendKeyListener);
    }
    // Unregisters only its own editing controller. If another one has been set in the meantime,
    // clearing it would cut off an editor that is still in use.
    if (_controller && _controller->editorController() == _quill.get()) {
        _controller->setEditor(nullptr);
    }
    // The tag input holds plain pointers to the editing controller and installs a filter on the
    // text view, so it goes before both.
    _tagInput.reset();
    delete _recordingTip;  // it may stand in the host, outside the bar
    // The emoji panel and the encoding card are children of the window, not of the bar, and would
    // stay behind with callbacks into a deleted object.
    delete _emojiPanel;
    _emojiPanel = nullptr;
    delete _encodingCard;
    _encodingCard = nullptr;
    // The editor view goes before the controller it shows.
    if (_editor) {
        // Child widgets are normally deleted by the QWidget base, which is after the _quill member
        // is gone, so the view is deleted by hand here. The filters come off first, so that events
        // sent during its deletion do not enter eventFilter.
        _editor->removeEventFilter(this);
        _editor->viewport()->removeEventFilter(this);
        delete _editor;
        _editor = nullptr;
    }
}

// The least height of the text area by screen height: 720 or less gives 180, 768 gives 210 and
// 1080 gives 240. An unknown height counts as 900 and so gives 240 as well.
double ContentBottom::effectiveMinHeight(std::optional<int> screenHeight) {
    const int h = screenHeight.value_or(900);
    if (h <= 720) {
        return 180;
    }
    return h <= 820 ? 210 : 240;
}

// A value that is missing or not a number falls back to the minimum, and a stored height is fitted
// to the present screen: 190 saved on a small screen becomes 240 where the minimum is 240.
// `minimum` must not exceed kMaxHeight, as std::clamp requires.
double ContentBottom::readContainerHeight(const QJsonValue& stored, double minimum) {
    const double value = stored.isDouble() ? stored.toDouble() : minimum;
    return std::clamp(value, minimum, kMaxHeight);
}

// Fills the row above the text. The link, recording and long-note buttons are created only where
// the controller or the host supports them, so a bar may lack them altogether.
void ContentBottom::buildHeader() {
    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("headerToolbar"));
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(20, 12, 20, 0);
    row->setSpacing(8);
    _emojiButton = barButton(QStringLiteral("emojiButton"), QStringLiteral("assets/svg/ic_emoji.svg"),
                             QStringLiteral("表情"), _header);
    connect(_emojiButton, &QToolButton::clicked, this, &ContentBottom::toggleEmojiPanel);
    row->addWidget(_emojiButton);
    auto* album = barButton(QStringLiteral("albumButton"), QStringLiteral("assets/svg/ic_album.svg"),
                            QStringLiteral("图片"), _header);
    connect(album, &QToolButton::clicked, this, [this] {
        if (!_deps.pickMedia || !_controller) {
            return;
        }
        if (isSafetyBox()) {
            sendPoint(PointActionType::clickSafetyBoxAddPopupImage);
        }
        // The system's dialog keeps events going while it stands: the bar may be gone after it.
        QPointer<ContentBottom> self(this);
        const QStringList files = _deps.pickMedia();
        if (!self || !_controller) {
            return;
        }
        if (_editor) {
            // This comes before the test for an empty pick, so a cancelled dialog drops the focus
            // too. Losing it also closes the tag and mention pop-ups through onFocusChange.
            _editor->clearFocus();
        }
        if (files.isEmpty()) {
            return;
        }
        _controller->selectPicAndVideo(files);
    });
    row->addWidget(album);
    auto* file = barButton(QStringLiteral("fileButton"), QStringLiteral("assets/svg/ic_addFile.svg"),
                           QStringLiteral("文件"), _header);
    connect(file, &QToolButton::clicked, this, [this] {
        if (!_deps.pickFile || !_controller) {
            return;
        }
        QPointer<ContentBottom> self(this);
        const QString path = _deps.pickFile();
        // An empty path is a cancelled dialog: it is neither reported nor handled.
        if (self && _controller && !path.isEmpty()) {
            sendPoint(isSafetyBox() ? PointActionType::clickSafetyBoxAddPopupLocalFile
                                    : PointActionType::insertFile);
            _controller->handleFileSelect(path);
        }
    });
    row->addWidget(file);
    if (_controller && _controller->canCollectLinks()) {
        auto* link =
            barButton(QStringLiteral("linkButton"), QStringLiteral("assets/svg/ic_extract_content.svg"),
                      QStringLiteral("收藏网络链接到笔记"), _header);
        connect(link, &QToolButton::clicked, this, [this] {
            if (_controller) {
                _controller->showLinkDialog();
            }
        });
        row->addWidget(link);
    }
    if (_deps.openRecording && !isSafetyBox()) {
        auto* recording =
            barButton(QStringLiteral("recordingSummaryButton"), QStringLiteral("assets/svg/ic_voice.svg"),
                      QStringLiteral("录音总结"), _header);
        connect(recording, &QToolButton::clicked, this, [this] {
            // The bar may go while the microphone's checks run.
            QPointer<ContentBottom> self(this);
            if (_deps.openRecording) {
                _deps.openRecording();
            }
            if (self) {
                hideRecordingTip();
            }
        });
        const QJsonValue tip = _deps.store ? _deps.store->value(kRecordingTipKey) : QJsonValue();
        // Anything but a stored false shows the tip, so it appears while nothing has been saved
        // yet. hideRecordingTip writes the false.
        if (!tip.isBool() || tip.toBool()) {
            _recordingTip = new controls::SimplePopoverWidget(this);
            _recordingTip->setObjectName(QStringLiteral("recordingSummaryTip"));
            _recordingButton = recording;
            // The layout has not placed the button yet; its Move, Resize and Show events are what
            // put the tip in position.
            recording->installEventFilter(this);
        }
        if (_deps.watchRecording) {
            // The host keeps this callback and may call it after the button is gone, so it holds a
            // guarded pointer to the button and nothing of the bar.
            QPointer<QToolButton> button(recording);
            _deps.watchRecording(recording, [button](bool active) {
                if (!button) {
                    return;
                }
                const QColor tint =
                    active ? Theme::current().colors.brandGreen : Theme::current().colors.chipLabel;
                button->setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_voice.svg"),
                                                        QSize(20, 20), button->devicePixelRatioF(), tint)));
                button->setProperty("recordingActive", active);
            });
        }
        row->addWidget(recording);
    }
    // The stretch pushes the long-note button to the right edge.
    row->addStretch(1);
    if (_args.showLongNoteButton && _deps.openLongNote) {
        auto* longNote = new QToolButton(_header);
        longNote->setObjectName(QStringLiteral("longNoteButton"));
        longNote->setText(QStringLiteral("图文混排"));
        longNote->setAutoRaise(true);
        longNote->setCursor(Qt::PointingHandCursor);
        // No test for openLongNote is needed inside, since the button exists only when it is set.
        connect(longNote, &QToolButton::clicked, this, [this] { _deps.openLongNote(isSafetyBox()); });
        row->addWidget(longNote);
    }
    _column->addWidget(_header);
}

// Fills the row below the text: tag and quote triggers, the title button, formatting, optional
// dictation and the send box. It runs after the text view is created, because several of these
// widgets are given that view.
void ContentBottom::buildBottom() {
    _bottom = new QWidget(this);
    _bottom->setObjectName(QStringLiteral("bottomToolbar"));
    auto* row = new QHBoxLayout(_bottom);
    row->setContentsMargins(18, 3, 18, 16);
    row->setSpacing(6);
    auto* tag =
        barButton(QStringLiteral("tagButton"), QStringLiteral("#"), QStringLiteral("添加标签"), _bottom);
    connect(tag, &QToolButton::clicked, this, [this] { triggerInsertion(QStringLiteral("#")); });
    row->addWidget(tag);
    auto* quote =
        barButton(QStringLiteral("quoteButton"), QStringLiteral("@"), QStringLiteral("引用笔记"), _bottom);
    connect(quote, &QToolButton::clicked, this, [this] { triggerInsertion(QStringLiteral("@")); });
    row->addWidget(quote);
    // "AI生成标题", a divider, then the formatting toolbar taking the free width.
    _aiTitle = new editor::AiTitleButton(_quill.get(), _editor, {21, 21}, 8, nullptr, _bottom);
    _aiTitle->setObjectName(QStringLiteral("aiTitleButton"));
    row->addWidget(_aiTitle);
    auto* divider = new QWidget(_bottom);
    divider->setFixedSize(1, 16);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(Theme::css(Theme::current().colors.composerDivider)));
    row->addSpacing(4);
    row->addWidget(divider);
    row->addSpacing(4);
    editor::MyQuillToolbar::Options formatting;
    formatting.store = _deps.store;
    _formatting = new editor::MyQuillToolbar(_quill.get(), _editor, formatting, _bottom);
    _formatting->setObjectName(QStringLiteral("formattingToolbar"));
    row->addWidget(_formatting, 1);
    if (_deps.dictation) {
        // Dictation is created for this bar's editing controller, so what is spoken goes into the
        // same document as what is typed. sendData has to stop it before reading the text.
        _dictation = new DictationButton(_deps.dictation(_quill.get()),
                                         UserActionType::ptaImageTextRealtimeVoiceInputStartClick,
                                         UserActionType::ptaImageTextRealtimeVoiceInputStopClick, _bottom);
        _dictation->focusesOn(_editor);
        row->addWidget(_dictation);
        row->addSpacing(8);
    }
    // The green send button: "发送" and, beside it, the arrow of the send-key menu.
    const auto& colors = Theme::current().colors;
    _sendBox = new QWidget(_bottom);
    _sendBox->setObjectName(QStringLiteral("sendBox"));
    _sendBox->setAttribute(Qt::WA_StyledBackground);
    _sendBox->setMaximumWidth(100);
    // Each rule names a single object, so the green face belongs to the box alone and the two
    // transparent buttons on it look like one.
    _sendBox->setStyleSheet(
        QStringLiteral(
            "QWidget#sendBox { background: %1; border-radius: 6px; }"
            "QToolButton#sendButton { background: transparent; color: %2; border: none; "
            "padding: 6px 0px 6px 16px; }"
            "QToolButton#sendKeyArrow { background: transparent; border: none; border-radius: 4px; "
            "margin: 0px 12px 0px 4px; }"
            "QToolButton#sendKeyArrow:hover { background: %3; }")
            .arg(colors.brandGreen.name(), colors.onDark.name(), Theme::css(colors.sendArrowHover)));
    auto* sendRow = new QHBoxLayout(_sendBox);
    sendRow->setContentsMargins(0, 0, 0, 0);
    sendRow->setSpacing(0);
    _send = new QToolButton(_sendBox);
    _send->setObjectName(QStringLiteral("sendButton"));
    _send->setText(QStringLiteral("发送"));
    _send->setCursor(Qt::PointingHandCursor);
    _sendTip = new controls::CustomTooltip(_send, sendHint(), false);
    sendRow->addWidget(_send);
    _sendArrow = new QToolButton(_sendBox);
    _sendArrow->setObjectName(QStringLiteral("sendKeyArrow"));
    _sendArrow->setCursor(Qt::PointingHandCursor);
    _sendArrow->setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_arrowUp_left.svg"),
                                                QSize(16, 16), devicePixelRatioF())));
    _sendArrow->setIconSize(QSize(16, 16));
    connect(_sendArrow, &QToolButton::clicked, this, &ContentBottom::openSendKeyMenu);
    sendRow->addWidget(_sendArrow);
    connect(_send, &QToolButton::clicked, this, [this] {
        // Only a click is reported here; Enter reaches sendData through handleEnterPressed without
        // this report.
        sendPoint(isSafetyBox() ? PointActionType::clickSafetyBoxSend : PointActionType::clickSendButton);
        sendData();
    });
    row->addWidget(_sendBox);
    _column->addWidget(_bottom);
}

QString ContentBottom::sendHint() const {
    return sendKey() == editor::KeyboardSetType::EnterAndShift ? QStringLiteral("Shift + Enter")
                                                               : QStringLiteral("Enter");
}

// Opens the menu at the arrow with a heading and one entry for each send key. The entries are
// built without a parent and handed to the overlay.
controls::PopupMenuOverlay* ContentBottom::openSendKeyMenu() {
    const auto& colors = Theme::current().colors;
    QList<QWidget*> entries;
    auto* title = controls::dialog_parts::text(QStringLiteral("快捷发送方式"), 14, QFont::Normal,
                                               colors.menuMutedText, nullptr);
    title->setWordWrap(false);
    // The heading carries neither a value nor an action.
    entries.append(new controls::ExpandPopupMenuItem(title, std::nullopt, {}, false, 37));
    const editor::KeyboardSetType current = sendKey();
    // The entries' actions hold a guarded pointer, as the menu may still be open when the bar
    // goes.
    QPointer<ContentBottom> self(this);
    for (const editor::KeyboardSetType key :
         {editor::KeyboardSetType::Enter, editor::KeyboardSetType::EnterAndShift}) {
        auto* row = new QWidget();
        row->setFixedWidth(198);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        if (key == current) {
            auto* check = controls::dialog_parts::icon(QStringLiteral("assets/svg/ic_check.svg"), 16, row);
            check->setObjectName(QStringLiteral("sendKeyCheck"));
            check->setStyleSheet(QStringLiteral("background: %1;").arg(colors.controlHover.name()));
            h->addWidget(check);
        } else {
            // A blank of the tick's width stands in for it on the entry that is not in use.
            h->addSpacing(16);
        }
        const QString keys =
            key == editor::KeyboardSetType::Enter ? QStringLiteral("Enter") : QStringLiteral("Shift + Enter");
        auto* label = controls::dialog_parts::text(QStringLiteral("按 ") + keys + QStringLiteral(" 键发送"),
                                                   14, QFont::Normal, colors.menuLabel, row);
        label->setWordWrap(false);
        h->addWidget(label, 1);
        auto* entry = new controls::ExpandPopupMenuItem(
            row, QVariant(keyName(key)),
            [self, key] {
                if (self) {
                    self->chooseSendKey(key);
                }
            },
            true, 37);
        entry->setProperty(controls::kMenuValueProperty, keyName(key));
        entries.append(entry);
    }
    controls::PopupMenuStyle style;
    style.offset = QPointF(12, -140);
    style.cornerRadius = 8;
    style.minWidth = 198;
    auto* menu = new controls::PopupMenuOverlay(_sendArrow, std::move(entries), style);
    menu->setObjectName(QStringLiteral("sendKeyMenu"));
    return menu;
}

// Without a shared setting, Enter sends. The hint, the menu's tick and the editing controller all
// ask here, so they agree.
editor::KeyboardSetType ContentBottom::sendKey() const {
    return _deps.sendKey ? _deps.sendKey->value() : editor::KeyboardSetType::Enter;
}

// Makes `key` the send key and gives the other combination to the line break, so the two can never
// be the same. Choosing Enter stores "enter" for sending and "enterAndShift" for the line. The
// shared settings are changed first and the stored values follow, each only if the host supplied
// it.
void ContentBottom::chooseSendKey(editor::KeyboardSetType key) {
    const editor::KeyboardSetType line = key == editor::KeyboardSetType::Enter
                                             ? editor::KeyboardSetType::EnterAndShift
                                             : editor::KeyboardSetType::Enter;
    if (_deps.sendKey) {
        _deps.sendKey->setValue(key);
    }
    if (_deps.lineKey) {
        _deps.lineKey->setValue(line);
    }
    if (_deps.store) {
        _deps.store->setValue(QStringLiteral("keyBoardLineType"), keyName(line));
        _deps.store->setValue(QStringLiteral("keyBoardSendDataType"), keyName(key));
    }
    if (_sendTip) {
        _sendTip->setMessage(sendHint());
    }
}

// Rebuilds the row of thumbnails from the controller's current paths. It is connected to
// pathsChanged, so tile indexes always come from the latest list.
void ContentBottom::rebuildStrip() {
    if (!_strip || !_controller) {
        return;
    }
    // takeAt releases only the layout item; the tile it holds stays a child of the strip and must
    // be deleted separately.
    while (QLayoutItem* item = _stripRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList paths = _controller->mediaController().paths();
    for (int i = 0; i < paths.size(); ++i) {
        auto* thumb = new QToolButton(_strip);
        thumb->setObjectName(QStringLiteral("thumb%1").arg(i));
        thumb->setFixedSize(40, 40);
        thumb->setCursor(Qt::PointingHandCursor);
        // Remote paths are not loaded here. They keep the plain green tile, as does a local file
        // that cannot be read as a picture.
        if (!paths[i].contains(QLatin1String("http"))) {
            const QPixmap picture(paths[i]);
            if (!picture.isNull()) {
                thumb->setIcon(QIcon(picture));
                thumb->setIconSize(QSize(40, 40));
            }
        }
        thumb->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                                 .arg(Theme::current().colors.brandGreen.name()));
        auto* remove = new QToolButton(thumb);
        remove->setObjectName(QStringLiteral("removeThumb%1").arg(i));
        remove->setText(QStringLiteral("×"));
        remove->setFixedSize(14, 14);
        // The top right corner of the 40-pixel tile, at x = 26.
        remove->move(40 - 14, 0);
        connect(remove, &QToolButton::clicked, this, [this, i] {
            if (!_controller) {
                return;
            }
            SmartMediaController& media = _controller->mediaController();
            // The cached video entry is cleared only when this removal succeeded and left nothing;
            // a refused index or remaining pictures leave it alone.
            if (media.removeMediaAt(i) && media.isEmpty() && _deps.store) {
                _deps.store->setValue(QStringLiteral("sp_home_edit_video_cache"),
                                      QJsonValue(QJsonValue::Undefined));
            }
        });
        // A tap on the tile previews it.
        connect(thumb, &QToolButton::clicked, this, [this, path = paths[i], i] {
            if (_controller) {
                _controller->previewImage(path, i);
            }
        });
        _stripRow->addWidget(thumb);
    }
    _stripRow->addStretch(1);
    // With nothing picked the strip is hidden and gives its room back to the layout.
    _strip->setVisible(!paths.isEmpty());
}

// setHeight makes the minimum and maximum height equal, so bounding by both turns the layout's own
// wish into exactly that height.
QSize ContentBottom::sizeHint() const {
    return QWidget::sizeHint().boundedTo(maximumSize()).expandedTo(minimumSize());
}

// `height` is the share of the text area, and the toolbars are added on top. With 240, a header of
// 40 and a bottom toolbar of 50, the bar is 330 high, or 380 while the strip is visible. A compact
// bar leaves the header out, so _compact has to be updated before this is called.
void ContentBottom::setHeight(double height) {
    _height = height;
    setFixedHeight(int(height) + (_header && !_compact ? _header->sizeHint().height() : 0) +
                   (_bottom ? _bottom->sizeHint().height() : 0) + (_strip && _strip->isVisible() ? 50 : 0));
}

void ContentBottom::dragBy(double dy) {
    const double minimum = effectiveMinHeight(_deps.screenHeight ? _deps.screenHeight() : std::nullopt);
    // The bar grows upwards, so moving the pointer up, which is a negative `dy`, makes it taller:
    // -30 turns 240 into 270. The result stays between the screen's minimum and kMaxHeight.
    setHeight(std::clamp(_height - dy, minimum, kMaxHeight));
}

void ContentBottom::storeHeight() {
    if (_deps.store) {
        _deps.store->setValue(kHeightKey, _height);
    }
}

void ContentBottom::setCalendarDaySelected(bool selected) {
    // Focusing a compact bar has already cleared _compact, so a later deselection returns here and
    // the bar keeps its focus height.
    if (selected == _compact) {
        return;
    }
    const bool focused = _editor && _editor->hasFocus();
    if ((focused && _compact) || !selected) {
        _compact = false;
        const double minimum = effectiveMinHeight(_deps.screenHeight ? _deps.screenHeight() : std::nullopt);
        // Leaving the compact form goes back to the saved height, not to the one last shown.
        setHeight(readContainerHeight(_deps.store ? _deps.store->value(kHeightKey) : QJsonValue(), minimum));
    } else {
        _compact = true;
        setHeight(kCompactHeight);
    }
    _header->setVisible(!_compact);
}

// Focusing a compact bar opens it to kFocusHeight, whatever height is saved, and brings the header
// back. Losing the focus closes the tag and mention pop-ups, which would otherwise float over a
// text nobody is typing in.
void ContentBottom::onFocusChange(bool focused) {
    LogUtils::i(QStringLiteral("聚焦输入框: true -- %1 -- %2").arg(focused).arg(_compact));
    if (focused && _compact) {
        _compact = false;
        _header->setVisible(true);
        setHeight(kFocusHeight);
    }
    if (!focused && _tagInput) {
        _tagInput->closePopups();
    }
}

// Called on each press of the recording button. The stored false keeps the tip from being created
// in the next bar, and deleting it a second time does nothing because the pointer is null.
void ContentBottom::hideRecordingTip() {
    if (_deps.store) {
        _deps.store->setValue(kRecordingTipKey, false);
    }
    delete _recordingTip;
    _recordingTip = nullptr;
}

void ContentBottom::placeRecordingTip() {
    if (!_recordingTip || !_recordingButton) {
        return;
    }
    // Over the bar's top edge: a child of the first host above the bar that holds the whole
    // bubble, so that neither the bar nor its frame clips it.
    QWidget* host = parentWidget() ? parentWidget() : this;
    // The bubble needs 26 pixels above the button. A button at y = 12 in the bar does not have
    // them, so the search climbs; in a parent where the bar starts at 500 the button is at 512 and
    // the climb ends. A widget without a parent ends it in any case.
    while (host->parentWidget() && _recordingButton->mapTo(host, QPoint(0, 0)).y() < 26) {
        host = host->parentWidget();
    }
    if (_recordingTip->parentWidget() != host) {
        _recordingTip->setParent(host);
        // Every widget between the button and the host moves the icon within the host.
        for (QWidget* w = _recordingButton->parentWidget(); w && w != host; w = w->parentWidget()) {
            // The host may change more than once, and the check keeps a widget from being listed
            // twice.
            if (!_tipChain.contains(w)) {
                _tipChain.append(w);
                w->installEventFilter(this);
            }
        }
    }
    const QPoint icon = _recordingButton->mapTo(host, QPoint(0, 0));
    _recordingTip->move(icon.x() - 40, icon.y() - 26);
    // setParent hides a widget, so visibility is set again here. It follows the button, which
    // takes the tip away while the compact bar hides its header.
    _recordingTip->setVisible(_recordingButton->isVisible());
    _recordingTip->raise();
}

// Handles, in this order, moves that displace the recording tip, drags of the height strip, and
// events of the text view and its viewport. Only file drags and drops are consumed; other events
// go on to the watched widget.
bool ContentBottom::eventFilter(QObject* watched, QEvent* event) {
    const bool tipPlace = watched == _recordingButton || _tipChain.contains(qobject_cast<QWidget*>(watched));
    if (tipPlace && _recordingTip &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
         event->type() == QEvent::Hide)) {
        placeRecordingTip();
        return false;
    }
    if (watched == _drag) {
        // The cast is made before the event's kind is known, so the type test has to stay first in
        // each condition below.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            _dragging = true;
            _dragStartY = mouse->globalPosition().y();
        } else if (event->type() == QEvent::MouseMove && _dragging && mouse->buttons() == Qt::LeftButton) {
            // Screen coordinates are used because the strip itself moves with the bar's edge while
            // it is dragged.
            const double y = mouse->globalPosition().y();
            dragBy(y - _dragStartY);
            // Each step counts from the last one. From 500 to 490 to 480 gives -10 twice, 20
            // pixels in all; with a fixed start the second step would be -20 and the bar would
            // gain 30.
            _dragStartY = y;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            _dragging = false;
            // The height is saved once at the end of the drag, not at each step.
            storeHeight();
        }
    } else if (watched == _editor || (_editor && watched == _editor->viewport())) {
        if (event->type() == QEvent::MouseButtonPress && watched == _editor->viewport()) {
            // Every host reports the press under this one name.
            sendPoint(PointActionType::clickSafetyBoxInputFiled);
        }
        // Files dropped on the input are the bar's, text stays the editor's.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast fits both kinds.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!localFiles(drag->mimeData()).isEmpty()) {
                if (acceptsDrops()) {
                    drag->acceptProposedAction();
                } else {
                    drag->ignore();
                }
                // A refused file drag is consumed as well; passed on, the text view could take the
                // file's URL as its own drop.
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList files = localFiles(drop->mimeData());
            if (!files.isEmpty()) {
                if (acceptsDrops()) {
                    drop->acceptProposedAction();
                    dropFiles(files);
                }
                return true;
            }
        }
        if (event->type() == QEvent::FocusIn) {
            onFocusChange(true);
        } else if (event->type() == QEvent::FocusOut) {
            onFocusChange(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Shows, moves or hides the card for a running audio encoding. Both the state signal and the
// progress signal lead here, so it has to work for the first call as well as for each later step.
void ContentBottom::updateEncodingCard() {
    if (!_controller) {
        return;
    }
    if (!_controller->encoding()) {
        if (_encodingCard) {
            // The card is kept for the next encoding rather than deleted.
            _encodingCard->hide();
        }
        return;
    }
    if (!_encodingCard) {
        // Floats above the bar's top edge, outside it, so the bar is not clipped by it.
        _encodingCard = new QWidget(window());
        _encodingCard->setObjectName(QStringLiteral("pcmEncodeProgress"));
        _encodingCard->setMaximumWidth(320);
        _encodingCard->setAutoFillBackground(true);
        QPalette pal = _encodingCard->palette();
        pal.setColor(QPalette::Window, Theme::current().colors.surface);
        _encodingCard->setPalette(pal);
        auto* row = new QHBoxLayout(_encodingCard);
        row->setContentsMargins(14, 6, 4, 6);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* label = plainLabel(QStringLiteral("音频正在编码中，请稍后..."), _encodingCard);
        QFont f = label->font();
        f.setPixelSize(12);
        label->setFont(f);
        column->addWidget(label);
        _encodingBar = new QProgressBar(_encodingCard);
        _encodingBar->setRange(0, 1000);
        _encodingBar->setTextVisible(false);
        _encodingBar->setFixedHeight(3);
        column->addWidget(_encodingBar);
        row->addLayout(column, 1);
        auto* cancel = new QToolButton(_encodingCard);
        cancel->setObjectName(QStringLiteral("pcmEncodeCancel"));
        cancel->setText(QStringLiteral("取消"));
        cancel->setAutoRaise(true);
        connect(cancel, &QToolButton::clicked, this, [this] {
            if (_controller) {
                _controller->cancelPcmEncoding();
            }
        });
        row->addWidget(cancel);
        _encodingCard->adjustSize();
    }
    // The bar runs from 0 to 1000, so a progress of 0.425 shows as 425.
    _encodingBar->setValue(int(_controller->encodingProgress() * 1000));
    const QPoint top = mapTo(window(), QPoint(0, 0));
    // The card sits 44 pixels above the bar and is held inside the window: a bar starting at 600
    // puts it at 556, one starting at 30 puts it at 0.
    _encodingCard->move(top.x() + 16, std::max(0, top.y() - 44));
    _encodingCard->show();
    _encodingCard->raise();
}

// Whether this bar takes files on the page now shown. Without mainPageIndex the page counts as 0,
// which refuses drops for the safety box, "bookDetail" and "themeRecordDetail" and accepts them
// for other bars. The safety box also refuses them while a book detail is open.
bool ContentBottom::acceptsDrops() const {
    const int page = _deps.mainPageIndex ? _deps.mainPageIndex() : 0;
    if (isSafetyBox()) {
        return page == 1 && !(_deps.bookDetailOpen && _deps.bookDetailOpen());
    }
    if (_args.controllerTag == QLatin1String("bookDetail") ||
        _args.controllerTag == QLatin1String("themeRecordDetail")) {
        return page == 1;
    }
    return page == 0;
}

// Covers the parts of the bar outside the text, whose own drags are caught in eventFilter. Leaving
// the event unaccepted means that no drop follows.
void ContentBottom::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptsDrops() && !localFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void ContentBottom::dropEvent(QDropEvent* event) {
    const QStringList files = localFiles(event->mimeData());
    // Checked again, since the page may have changed after the drag entered.
    if (!acceptsDrops() || files.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    dropFiles(files);
}

// Sorts dropped files into one media pick or single file notes. Both callers pass a list that is
// not empty.
void ContentBottom::dropFiles(const QStringList& paths) {
    if (!_controller) {
        return;
    }
    for (const QString& p : paths) {
        if (QFileInfo(p).isDir()) {
            // One folder refuses the whole drop, and this is settled before the first file is
            // handled, so no part of it goes through.
            ToastUtil::showWaringToast(QStringLiteral("不支持上传文件夹"));
            return;
        }
    }
    const bool allPictures =
        std::all_of(paths.begin(), paths.end(), [](const QString& p) { return media_files::isImage(p); });
    const bool oneVideo = paths.size() == 1 && media_files::isVideo(paths.first());
    // Three pictures or a single video go out as one pick. A picture with a PDF, or two videos,
    // fail both tests, and each file is then handled on its own.
    if (allPictures || oneVideo) {
        _controller->selectPicAndVideo(paths);
        return;
    }
    for (const QString& p : paths) {
        _controller->handleFileSelect(p);
    }
}

// The common end of Enter and the send button. It reads the document into the controller and
// starts the store; the steps depend on their order.
void ContentBottom::sendData() {
    if (!_controller || !_quill) {
        return;
    }
    // Refused before anything is written: the input stays as typed.
    if (const auto refusal = _controller->refusalBeforeSend()) {
        ToastUtil::showWaringToast(*refusal);
        return;
    }
    // Nothing dictated may land in the input once its text is taken.
    if (_dictation) {
        _dictation->stopForSubmit();
    }
    // recordMessage takes no arguments, so both forms of the text have to be in the controller's
    // fields before it is called: the delta with its formatting and the plain text.
    _controller->mainContent = _quill->document()->delta().toJson();
    _controller->mainContentStr = _quill->plainText();
    // The controller empties the input once the note is stored; a refused store keeps it.
    _controller->recordMessage();
}

// Enter serves the tag pop-up first: if it offers tags, the first is inserted and nothing is sent.
// Otherwise open marks are cleared and their pop-ups closed before the text goes out.
void ContentBottom::handleEnterPressed() {
    if (setTagInContent()) {
        return;
    }
    if (_tagInput) {
        _tagInput->resetHoverTagState();
    }
    sendData();
}

// Needs a controller, since the returned reference points into it.
const QList<TagList>& ContentBottom::activeTags() const {
    return _controller->activeTagList();
}

bool ContentBottom::setTagInContent() {
    return _tagInput && _tagInput->setTagInContent();
}

void ContentBottom::triggerInsertion(const QString& trigger) {
    if (_tagInput) {
        _tagInput->triggerInsertion(trigger);
    }
}

editor::TagPopupView* ContentBottom::tagPopup() const {
    return _tagInput ? _tagInput->tagPopup() : nullptr;
}

editor::NoteListPopupView* ContentBottom::notePopup() const {
    return _tagInput ? _tagInput->notePopup() : nullptr;
}

// True means the text has already been handed over as a ".txt" note. False, also without a
// controller, means nothing was done with it.
bool ContentBottom::beforePastePlainText(const QString& text) {
    if (!_controller || !_controller->shouldPasteAsTxt(text)) {
        return false;
    }
    _controller->sendPasteAsTxtNote(text);
    return true;
}

void ContentBottom::toggleEmojiPanel() {
    if (_editor) {
        _editor->setFocus();
    }
    if (_emojiPanel && _emojiPanel->isVisible()) {
        _emojiPanel->hide();
        return;
    }
    if (!_emojiPanel) {
        // Created on first use and then only hidden and shown. Its parent is the window, so it can
        // reach above the bar's edge.
        _emojiPanel = new controls::EmojiStackWidget(
            panelEmojis(_controller->emojiList()),
            [this](const controls::EmojiModel& e) { insertEmoji(e.character()); },
            [this] {
                if (_emojiPanel) {
                    _emojiPanel->hide();
                }
            },
            {}, window());
        _emojiPanel->setObjectName(QStringLiteral("emojiPanel"));
    }
    const QPoint anchor = _emojiButton->mapTo(window(), QPoint(0, 0));
    // The panel stands with its lower edge at the button's top; near the window's left or upper
    // edge it is pushed back inside.
    _emojiPanel->move(std::max(0, anchor.x()),
                      std::max(0, anchor.y() - controls::EmojiStackWidget::kPanelSize.height()));
    _emojiPanel->show();
    _emojiPanel->raise();
}

void ContentBottom::insertEmoji(const QString& emoji) {
    const int at = _quill->selection().baseOffset;
    // The caret moves by the string's length in UTF-16 units. An emoji made of a surrogate pair
    // counts 2, so inserting it at 5 puts the caret at 7; a step of 1 would split it. The replaced
    // length is 0, so selected text is kept.
    _quill->replaceText(at, 0, emoji, editor::TextSelection::collapsed(at + int(emoji.size())));
    LogUtils::i(QStringLiteral("insertEmoji"));
    sendPoint(PointActionType::insertEmoji);
    if (_editor) {
        _editor->setFocus();
    }
    if (_emojiPanel) {
        _emojiPanel->hide();
    }
}

}  // namespace vorlen::notes
