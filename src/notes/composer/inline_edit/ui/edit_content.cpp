/*
 * Builds the inline edit panel around an EditContentController: a rich text editor, a strip of
 * media tiles and a bar of tool buttons. The controller holds the note, the media and the changed
 * flag; the widget reads them and redraws the save button on changedChanged and the strip on
 * mediaChanged. Picked files go through handlePicAndVideo to the controller, which validates them
 * and signals back. Dropped files take the same checks for local paths first and are then handed
 * to DropFileHelper. Saving and cancelling both stop dictation before anything else.
 */
#include "notes/composer/inline_edit/ui/edit_content.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/media/ui/media_image_widget.h"
#include "editor/custom_quill_controller.h"
#include "editor/rich_document.h"
#include "editor/ui/ai_title_button.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/quill_toolbar.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/composer/inline_edit/edit_content_controller.h"
#include "notes/composer/ui/dictation_button.h"
#include "notes/composer/ui/editor_emoji_button.h"
#include "notes/content_controller.h"
#include "notes/operations/drop_file_helper.h"

namespace vorlen::notes {

namespace {

// The button belongs to its parent widget. When the icon is missing and no glyph was given, the
// icon is set all the same and the button stays blank, with only its tool tip and accessible name
// to tell what it does.
QToolButton* toolButton(const QString& tip, const QString& icon, QWidget* parent, const QString& glyph = {}) {
    auto* b = new QToolButton(parent);
    b->setToolTip(plainToolTip(tip));
    // Without the picture in the resources the button shows its glyph.
    if (QFile::exists(icon) || glyph.isEmpty()) {
        b->setIcon(QIcon(icon));
    } else {
        b->setText(glyph);
    }
    b->setIconSize(QSize(20, 20));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(tip);
    return b;
}

}  // namespace

// One attachment with a non-zero sourceType is enough to hide the picture button and the strip,
// even if the others have 0. A picture note without attachments passes, and so does an attachment
// whose sourceType is unset. A note without a type does not.
bool EditContent::shouldShowEditContentResourceUi(const ContentBean& note) {
    const QString type = note.type.value_or(QString());
    if (type != QLatin1String("image") && type != QLatin1String("textAndImage")) {
        return false;
    }
    for (const Media& m : note.attachment.value_or(MediaList{})) {
        if (m.sourceType.value_or(0) != 0) {
            return false;
        }
    }
    return true;
}

// Decides by exclusion, so a note without a type accepts drops. The constructor asks once to
// enable drops, and the drag and drop handlers ask again for the note as it is at that moment.
bool EditContent::isDrag(const ContentBean& note) {
    const QString type = note.type.value_or(QString());
    return type != QLatin1String("voice") && type != QLatin1String("textAndAudio") &&
           type != QLatin1String("audio");
}

// The order of construction matters: the editor needs _quill, the tag input needs both, and the
// first styleSave and rebuildStrip need the button and the strip to exist.
EditContent::EditContent(EditContentController* controller, EditContentArgs args, QWidget* parent)
    : QWidget(parent), _controller(controller), _args(std::move(args)) {
    setObjectName(QStringLiteral("editContent"));
    // Kept apart from the current type, since the controller's note can change while the panel is
    // open. The tiles' image request follows this value; the strip's visibility follows the
    // current one.
    _typeAtOpening = _controller->pageData().type.value_or(QString());
    setAcceptDrops(isDrag(_controller->pageData()));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::current().colors.surface);
    setPalette(pal);

    // These hooks are made before _tagInput exists, and the destructor resets it ahead of the
    // other members, so each hook tests the pointer first.
    editor::CustomQuillController::Options options;
    // Enter is a line break here (the panel saves only through its button); while the tag
    // pop-up offers tags it takes the first one.
    options.needProxyEnter = [this] {
        return std::optional<bool>(_tagInput && _tagInput->tagPopupShown() &&
                                   !_tagInput->activeTags().isEmpty());
    };
    options.ontagShow = [this] { return std::optional<bool>(_tagInput && _tagInput->tagPopupShown()); };
    options.spacePressed = [this](const QString& text, int index) {
        if (_tagInput) {
            _tagInput->afterEdit(text, index);
        }
    };
    _quill = std::make_unique<editor::CustomQuillController>(
        &_controller->document(), [this] { (void)(_tagInput && _tagInput->setTagInContent()); },
        editor::TextSelection::collapsed(0), options);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    _editor = new editor::MyQuillEditor(_quill.get(), this);
    _editor->setObjectName(QStringLiteral("editContentInput"));
    _editor->setMinimumHeight(164);
    // In an append record the editor takes the spare height of the panel; otherwise it gets no
    // stretch of its own.
    column->addWidget(_editor, _args.isAppend ? 1 : 0);
    ComposerTagInputDeps tagDeps = _args.tagInput;
    if (!tagDeps.userTags) {
        // The page can be destroyed before this panel, so it is held through a guarded pointer and
        // the tag list is then empty. A source supplied by the caller takes precedence.
        tagDeps.userTags = [page = QPointer<ContentController>(_controller->mainVM())] {
            return page ? page->pageTagList() : QList<TagList>{};
        };
    }
    _tagInput = std::make_unique<ComposerTagInput>(_quill.get(), _editor, std::move(tagDeps));

    _strip = new QWidget(this);
    _strip->setObjectName(QStringLiteral("editContentMedia"));
    _stripRow = new QHBoxLayout(_strip);
    _stripRow->setContentsMargins(0, 0, 0, 0);
    _stripRow->setSpacing(8);
    column->addWidget(_strip);

    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* tag = toolButton(QStringLiteral("添加标签"), QStringLiteral(":/assets/svg/ic_tag.svg"), bar,
                           QStringLiteral("#"));
    connect(tag, &QToolButton::clicked, this, [this] {
        _tagInput->triggerInsertion(QStringLiteral("#"));
        // The button offers every tag at once (typing "#" does the same through the hook).
    });
    row->addWidget(tag);
    auto* quote = toolButton(QStringLiteral("笔记引用"), QStringLiteral(":/assets/svg/ic_related.svg"), bar,
                             QStringLiteral("@"));
    connect(quote, &QToolButton::clicked, this, [this] { _tagInput->triggerInsertion(QStringLiteral("@")); });
    row->addWidget(quote);
    auto* title = new editor::AiTitleButton(_quill.get(), _editor, QSize(21, 21), 8, nullptr, bar);
    title->setObjectName(QStringLiteral("editContentAiTitle"));
    row->addWidget(title);
    _emoji = new EditorEmojiButton(_quill.get(), _editor, bar);
    row->addWidget(_emoji);
    // Decided once, at construction: a later change of the note's type does not add or remove this
    // button, whereas the strip checks the same condition at each rebuild.
    if (shouldShowEditContentResourceUi(_controller->pageData())) {
        auto* picture = toolButton(QStringLiteral("图片"), QStringLiteral(":/assets/svg/ic_album.svg"), bar,
                                   QStringLiteral("图片"));
        picture->setObjectName(QStringLiteral("editContentPicture"));
        connect(picture, &QToolButton::clicked, this, &EditContent::onPicture);
        row->addWidget(picture);
    }
    // The text formatting toolbar takes the remaining width.
    _formatting = new editor::MyQuillToolbar(_quill.get(), _editor, {}, bar);
    _formatting->setObjectName(QStringLiteral("editContentFormatting"));
    row->addWidget(_formatting, 1);
    // Dictation is optional, and _dictation is tested before each use. The append panel reports
    // its start and stop clicks under its own action types.
    if (_args.dictation) {
        _dictation =
            new DictationButton(_args.dictation(_quill.get()),
                                _args.isAppend ? UserActionType::ptaAppendRecordRealtimeVoiceInputStartClick
                                               : UserActionType::ptaImageTextRealtimeVoiceInputStartClick,
                                _args.isAppend ? UserActionType::ptaAppendRecordRealtimeVoiceInputStopClick
                                               : UserActionType::ptaImageTextRealtimeVoiceInputStopClick,
                                bar);
        _dictation->focusesOn(_editor);
        row->addWidget(_dictation);
        row->addSpacing(8);
    }
    // An append record's panel has no cancel button; there, saving without changes is what runs
    // the onCancel callback.
    if (!_args.isAppend) {
        _cancel = new QToolButton(bar);
        _cancel->setObjectName(QStringLiteral("editContentCancel"));
        _cancel->setText(QStringLiteral("取消"));
        _cancel->setAutoRaise(true);
        _cancel->setCursor(Qt::PointingHandCursor);
        connect(_cancel, &QToolButton::clicked, this, &EditContent::onCancel);
        row->addWidget(_cancel);
        row->addSpacing(10);
    }
    _save = new QToolButton(bar);
    _save->setObjectName(QStringLiteral("editContentSave"));
    _save->setText(QStringLiteral("保存"));
    _save->setMaximumWidth(100);
    _save->setCursor(Qt::PointingHandCursor);
    connect(_save, &QToolButton::clicked, this, &EditContent::onSave);
    row->addWidget(_save);
    column->addWidget(bar);

    connect(_controller, &EditContentController::changedChanged, this, &EditContent::styleSave);
    connect(_controller, &EditContentController::mediaChanged, this, &EditContent::rebuildStrip);
    // The signals announce only later changes, so the present state is drawn once by hand. A
    // restored draft may already hold changes and media.
    styleSave();
    rebuildStrip();
}

EditContent::~EditContent() {
    // The pop-ups follow the editor controller: they go first.
    _tagInput.reset();
}

// Only the colour tells whether there are changes. The button stays enabled either way, because
// onSave treats a click without changes as leaving the panel. The hover colour is the same one at
// alpha 204 of 255, which is 80 percent opaque.
void EditContent::styleSave() {
    const auto& colors = Theme::current().colors;
    const QColor back = _controller->changed() ? colors.brandGreen : colors.divider;
    _save->setProperty("holdsChanges", _controller->changed());
    _save->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border-radius: 4px; "
                                        "padding: 4px 16px; } QToolButton:hover { background: %3; }")
                             .arg(back.name(QColor::HexArgb), colors.onDark.name(),
                                  QColor(back.red(), back.green(), back.blue(), 204).name(QColor::HexArgb)));
}

void EditContent::rebuildStrip() {
    while (QLayoutItem* item = _stripRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const MediaList& media = _controller->imagesPath();
    const QString type = _controller->pageData().type.value_or(QString());
    bool any = false;
    for (int i = 0; i < media.size(); ++i) {
        const Media& m = media[i];
        // Items marked for removal get no tile but keep their place in the list, and the index
        // captured below is a position in that full list. With three items and the middle one
        // marked, the tiles carry 0 and 2. The captured indexes hold only until the list changes,
        // so each change has to be followed by mediaChanged.
        if (m.action.value_or(0) == 2) {
            continue;
        }
        any = true;
        auto* tile = new QToolButton(_strip);
        tile->setObjectName(QStringLiteral("editContentTile"));
        tile->setFixedSize(68, 68);
        tile->setCursor(Qt::PointingHandCursor);
        // An address containing http is loaded through the image widget; without an image source
        // the tile stays blank. Anything else is read from disk.
        if (m.url.value_or(QString()).contains(QLatin1String("http"))) {
            if (_args.images) {
                controls::MediaImageWidget::Options o;
                o.box = QSizeF(68, 68);
                o.cornerRadius = 4;
                o.process = tileProcess(_typeAtOpening);
                auto* picture = new controls::MediaImageWidget(_args.images, m, o, tile);
                picture->setObjectName(QStringLiteral("editContentRemoteImage"));
                picture->setGeometry(0, 0, 68, 68);
                // The picture covers the whole tile, so it must let clicks through or the tile
                // would not open the preview.
                picture->setAttribute(Qt::WA_TransparentForMouseEvents);
            }
        } else {
            // The thumbnail comes before the file itself: for an added video it is the extracted
            // first frame, and the video file could not be drawn as a pixmap.
            const QString local = m.locationThumbPath.value_or(m.path.value_or(QString()));
            if (QFileInfo::exists(local)) {
                tile->setIcon(QIcon(QPixmap(local)));
                tile->setIconSize(QSize(68, 68));
            }
        }
        connect(tile, &QToolButton::clicked, this, [this, i] { previewImage(i); });
        auto* remove = new QToolButton(tile);
        remove->setObjectName(QStringLiteral("editContentRemove"));
        remove->setFixedSize(20, 20);
        // Gives x = 38, which leaves 10 pixels between the 20 pixel badge and the right edge of
        // the 68 pixel tile.
        remove->move(68 - 10 - 20, 5);
        remove->setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/ic_close.png"), QSize(14, 14), 2.0)));
        remove->setIconSize(QSize(14, 14));
        connect(remove, &QToolButton::clicked, this, [this, i] { _controller->removeMediaAt(i); });
        _stripRow->addWidget(tile);
    }
    // The stretch takes the free width, so the tiles stay together at the left.
    _stripRow->addStretch(1);
    // The resource area belongs to picture notes only (not to a parsed link's media); a text
    // note takes dropped pictures without showing them (the save decides the new type).
    _strip->setVisible(any && type != QLatin1String("file") &&
                       shouldShowEditContentResourceUi(_controller->pageData()));
}

// A tile shows a still picture, so a video note asks for a snapshot of the video while other types
// ask for a resized image. The choice is made for the whole strip, not for each item.
QString EditContent::tileProcess(const QString& typeAtOpening) {
    if (typeAtOpening == QLatin1String("video") || typeAtOpening == QLatin1String("textAndVideo")) {
        return QStringLiteral("video/snapshot,t_1000,m_fast,ar_auto");
    }
    return QStringLiteral("image/resize,w_200");
}

void EditContent::onPicture() {
    // Checked before the dialog opens, so the user does not pick files that would then be refused.
    if (_controller->isVideo()) {
        ToastUtil::showWaringToast(EditContentController::kVideoPicked);
        return;
    }
    if (!_args.pickPictures) {
        return;
    }
    // The system's dialog keeps events going while it stands: the panel may be gone after it.
    QPointer<EditContent> self(this);
    const QStringList picked = _args.pickPictures();
    if (self && !picked.isEmpty()) {
        handlePicAndVideo(picked);
    }
}

void EditContent::handlePicAndVideo(const QStringList& paths) {
    // The refusal is the controller's toast.
    (void)_controller->handlePicAndVideo(paths);
}

void EditContent::previewImage(int index) {
    const MediaList& media = _controller->imagesPath();
    // The index comes from a tile and is tested against the list as it is now, so a stale one does
    // nothing.
    if (index < 0 || index >= media.size()) {
        return;
    }
    // The list belongs to the controller and is only referenced here; the copy keeps the item
    // whole whatever happens to that list.
    const Media item = media[index];
    // In a video panel a click goes to the player, or does nothing if there is none; it does not
    // fall back to the picture preview.
    if (_controller->isVideo()) {
        if (_args.media.videoPlayer) {
            _args.media.videoPlayer->showVideo(item);
        }
        return;
    }
    if (!_args.media.imagePreview) {
        return;
    }
    editor::ImagePreviewData data;
    data.media = QList<Media>(media.cbegin(), media.cend());
    data.index = index;
    data.imageSize = editor::mediaImageSize(item);
    // The preview takes its data through a task. It is ready here, so the task has nothing to wait
    // for.
    _args.media.imagePreview->open(
        [data]() -> QCoro::Task<std::optional<editor::ImagePreviewData>> { co_return data; });
}

void EditContent::setDropHighlight(bool on) {
    // Repaints only when the state really changes, so repeated calls cost nothing.
    if (_dropHighlight != on) {
        _dropHighlight = on;
        update();
    }
}

void EditContent::dragEnterEvent(QDragEnterEvent* event) {
    // Web links count as URLs too, so the highlight can appear for a drag from which dropEvent
    // keeps no path.
    if (isDrag(_controller->pageData()) && event->mimeData()->hasUrls()) {
        setDropHighlight(true);
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void EditContent::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropHighlight(false);
    QWidget::dragLeaveEvent(event);
}

void EditContent::dropEvent(QDropEvent* event) {
    // A drop ends the drag without a leave event, so the highlight has to be cleared here as well,
    // before the early return.
    setDropHighlight(false);
    if (!isDrag(_controller->pageData())) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Only files on disk are kept: a drop of one local picture and one web link passes on a
        // single path.
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    event->acceptProposedAction();
    DropFileHelper::editContentDragDone(paths, *this);
}

void EditContent::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    const QColor green = Theme::current().colors.brandGreen;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The panel's frame: a thin green border with rounded corners.
    p.setPen(QPen(green, 1));
    p.setBrush(Qt::NoBrush);
    // The pen is 1 pixel wide and centred on the outline. In a panel 100 wide the outline runs
    // from 0.5 to 99.5, so the stroke covers 0 to 1 and 99 to 100 and is not cut off at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    if (!_dropHighlight) {
        return;
    }
    // The drop highlight is painted over the frame: a fill of 10 percent green and a border of 50
    // percent.
    QColor fill = green;
    fill.setAlphaF(0.1);
    QColor border = green;
    border.setAlphaF(0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// Taps inside the panel stay with it: the card or list behind it never sees them.
void EditContent::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void EditContent::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void EditContent::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void EditContent::onSave() {
    // Dictation is told to stop before the changed flag is read and the document is collected for
    // saving.
    if (_dictation) {
        _dictation->stopForSubmit();
    }
    // With nothing to save, the click only runs the callback: no row is written, no request is
    // sent, and the controller's onCancelEdit is not called.
    if (!_controller->changed()) {
        if (_args.onCancel) {
            _args.onCancel();
        }
        return;
    }
    // The task is not awaited; the controller reports the outcome through its own signals.
    _controller->updateContent();
}

// Leaving this way runs the callback first and the controller's onCancelEdit second. The panel has
// to survive the callback, because _controller is read from it afterwards.
void EditContent::onCancel() {
    if (_dictation) {
        _dictation->stopForSubmit();
    }
    if (_args.onCancel) {
        _args.onCancel();
    }
    _controller->onCancelEdit();
}

}  // namespace vorlen::notes
