// The composer's toolbars: the buttons above the input (emoji, pictures, file, link, recording
// summary, dictation, long note) and the row under it (tag, quote, the send key), and the emoji panel.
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
#include "notes/composer/ui/dropped_files.h"

namespace vorlen::notes {

namespace {

// `face` is an asset name ("assets/…", drawn as its icon) or a character written as it is ("#").
QToolButton* barButton(const QString& name, const QString& face, const QString& hover, QWidget* parent) {
    // The hover text serves as accessible name and tooltip alike, since a button with only an icon
    // has no other text to be known by. The icon is rendered at the parent's pixel ratio to stay
    // sharp on dense screens, or at 1.0 without a parent.
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    if (face.startsWith(QLatin1String("assets/"))) {
        b->setIcon(QIcon(SvgAssets::pixmap(face, QSize(20, 20), parent ? parent->devicePixelRatioF() : 1.0)));
        b->setIconSize(QSize(20, 20));
    } else {
        b->setText(face);
    }
    b->setAccessibleName(hover);
    b->setToolTip(plainToolTip(hover));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(28, 28);
    return b;
}

}  // namespace

// Builds the upper row from left to right and adds it to _column, which must exist by then. The
// link, recording and long-note buttons depend on what the controller and _deps offer at this
// moment; a later change does not add or remove them.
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
        // Reported before the picker opens, so a cancelled pick in the safety box still counts.
        // The file button below reports only once a file was chosen.
        if (isSafetyBox()) {
            sendPoint(PointActionType::clickSafetyBoxAddPopupImage);
        }
        // The system's dialog keeps events going while it stands: the bar may be gone after it.
        QPointer<ContentBottom> self(this);
        const QStringList files = _deps.pickMedia();
        // self is tested first: if the bar is gone, reading _controller would already touch freed
        // memory.
        if (!self || !_controller) {
            return;
        }
        // The editor loses focus even when the pick was cancelled, as the empty list is tested
        // only afterwards.
        if (_editor) {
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
        // The same guard as for pictures: the bar, then the controller, then a cancelled dialog,
        // which leaves the path empty.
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
    // A safety box has no recording summary, even when the callback is supplied.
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
            // hideRecordingTip is a member call, so it may run only if the bar outlived the
            // callback.
            if (self) {
                hideRecordingTip();
            }
        });
        const QJsonValue tip = _deps.store ? _deps.store->value(kRecordingTipKey) : QJsonValue();
        // Only a stored false suppresses the tip. A missing value, one of another type, or no
        // store at all counts as not yet dismissed. Without the tip, _recordingButton stays unset
        // here and no event filter is installed.
        if (!tip.isBool() || tip.toBool()) {
            _recordingTip = new controls::SimplePopoverWidget(this);
            _recordingTip->setObjectName(QStringLiteral("recordingSummaryTip"));
            _recordingButton = recording;
            recording->installEventFilter(this);
        }
        if (_deps.watchRecording) {
            // The watcher's callback may come after the button was deleted, so it holds a guarded
            // pointer and does nothing then.
            QPointer<QToolButton> button(recording);
            _deps.watchRecording(recording, [button](bool active) {
                if (!button) {
                    return;
                }
                const QColor tint =
                    active ? Theme::current().colors.brandGreen : Theme::current().colors.chipLabel;
                // The colour is part of the rendered pixmap, so each state change renders the icon
                // again: green while active, the chip label colour otherwise.
                button->setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_voice.svg"),
                                                        QSize(20, 20), button->devicePixelRatioF(), tint)));
                button->setProperty("recordingActive", active);
            });
        }
        row->addWidget(recording);
    }
    // The stretch takes the free width and pushes the long-note button to the right edge.
    row->addStretch(1);
    if (_args.showLongNoteButton && _deps.openLongNote) {
        auto* longNote = new QToolButton(_header);
        longNote->setObjectName(QStringLiteral("longNoteButton"));
        longNote->setText(QStringLiteral("图文混排"));
        longNote->setAutoRaise(true);
        longNote->setCursor(Qt::PointingHandCursor);
        // The callback was checked before the button was made; whether this is a safety box is
        // asked at the time of the click.
        connect(longNote, &QToolButton::clicked, this, [this] { _deps.openLongNote(isSafetyBox()); });
        row->addWidget(longNote);
    }
    _column->addWidget(_header);
}

// Builds the lower row, whose order on screen is the order of the addWidget calls. The title
// button, the formatting toolbar and the dictation button receive _quill and _editor here, so both
// have to be set up before this runs.
void ContentBottom::buildBottom() {
    _bottom = new QWidget(this);
    _bottom->setObjectName(QStringLiteral("bottomToolbar"));
    auto* row = new QHBoxLayout(_bottom);
    row->setContentsMargins(18, 3, 18, 16);
    row->setSpacing(6);
    auto* tag =
        barButton(QStringLiteral("tagButton"), QStringLiteral("#"), QStringLiteral("添加标签"), _bottom);
    // Goes through triggerInsertion, which does nothing while the bar has no tag input.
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
    // With a stretch of 1 the formatting toolbar absorbs the spare width, which keeps dictation
    // and send at the right end.
    row->addWidget(_formatting, 1);
    // Without a dictation factory _dictation is left unset here, which is why sendData tests it
    // before stopping it.
    if (_deps.dictation) {
        _dictation = new DictationButton(_deps.dictation(_quill.get()),
                                         UserActionType::ptaImageTextRealtimeVoiceInputStartClick,
                                         UserActionType::ptaImageTextRealtimeVoiceInputStopClick, _bottom);
        // Lets the binding put the cursor back in the input, as the button itself does not take
        // focus.
        _dictation->focusesOn(_editor);
        row->addWidget(_dictation);
        row->addSpacing(8);
    }
    // The green send button: "发送" and, beside it, the arrow of the send-key menu.
    const auto& colors = Theme::current().colors;
    _sendBox = new QWidget(_bottom);
    _sendBox->setObjectName(QStringLiteral("sendBox"));
    // Has the plain container paint its style-sheet background. Both buttons inside are
    // transparent, so its green shows through and the two look like one button.
    _sendBox->setAttribute(Qt::WA_StyledBackground);
    _sendBox->setMaximumWidth(100);
    // The selectors name the objects, so the rules do not spill over to other children. The object
    // names set here must stay in step with them.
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
    // Kept as a member because chooseSendKey replaces the message when the shortcut changes.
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
        // Reported before sendData runs, so a click that is then refused counts too. Enter calls
        // sendData directly and does not pass through this report.
        sendPoint(isSafetyBox() ? PointActionType::clickSafetyBoxSend : PointActionType::clickSendButton);
        sendData();
    });
    row->addWidget(_sendBox);
    _column->addWidget(_bottom);
}

// Opens or closes the panel above the emoji button. Focus goes to the editor first in both cases,
// so typing can go on at the cursor.
void ContentBottom::toggleEmojiPanel() {
    if (_editor) {
        _editor->setFocus();
    }
    if (_emojiPanel && _emojiPanel->isVisible()) {
        _emojiPanel->hide();
        return;
    }
    // Created on first use and then only hidden and shown. The controller's emoji list is read at
    // this point, so a controller is needed for the first opening.
    if (!_emojiPanel) {
        _emojiPanel = new controls::EmojiStackWidget(
            panelEmojis(_controller->emojiList()),
            [this](const controls::EmojiModel& e) { insertEmoji(e.character()); },
            [this] {
                if (_emojiPanel) {
                    _emojiPanel->hide();
                }
            },
            {}, window());
        // The window is the parent, so the panel can extend beyond the bar's own area.
        _emojiPanel->setObjectName(QStringLiteral("emojiPanel"));
    }
    // Worked out on every opening because the bar may have moved. The panel's bottom edge meets
    // the button's top; if the panel is taller than the space above, the negative y is held at 0.
    const QPoint anchor = _emojiButton->mapTo(window(), QPoint(0, 0));
    _emojiPanel->move(std::max(0, anchor.x()),
                      std::max(0, anchor.y() - controls::EmojiStackWidget::kPanelSize.height()));
    _emojiPanel->show();
    _emojiPanel->raise();
}

void ContentBottom::insertEmoji(const QString& emoji) {
    // A replaced length of 0 makes this a pure insertion: selected text is kept and the emoji
    // lands at the selection's base end.
    const int at = _quill->selection().baseOffset;
    // size counts UTF-16 units, not visible characters. An emoji made of a surrogate pair has size
    // 2, so inserting at 5 leaves the caret at 7, behind the whole emoji.
    _quill->replaceText(at, 0, emoji, editor::TextSelection::collapsed(at + int(emoji.size())));
    LogUtils::i(QStringLiteral("insertEmoji"));
    sendPoint(PointActionType::insertEmoji);
    if (_editor) {
        _editor->setFocus();
    }
    // One pick closes the panel; another emoji needs it opened again.
    if (_emojiPanel) {
        _emojiPanel->hide();
    }
}

}  // namespace vorlen::notes
