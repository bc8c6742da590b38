#include "notes/composer/inline_edit/ui/edit_content.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/custom_quill_controller.h"
#include "editor/rich_document.h"
#include "editor/ui/ai_title_button.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "notes/composer/inline_edit/edit_content_controller.h"
#include "notes/composer/ui/editor_emoji_button.h"
#include "notes/content_controller.h"

namespace vorlen::notes {

namespace {

QToolButton* toolButton(const QString& tip, const QString& icon, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setToolTip(tip);
    b->setIcon(QIcon(icon));
    b->setIconSize(QSize(20, 20));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(tip);
    return b;
}

}  // namespace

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

bool EditContent::isDrag(const ContentBean& note) {
    const QString type = note.type.value_or(QString());
    return type != QLatin1String("voice") && type != QLatin1String("textAndAudio") &&
           type != QLatin1String("audio");
}

EditContent::EditContent(EditContentController* controller, EditContentArgs args, QWidget* parent)
    : QWidget(parent), _controller(controller), _args(std::move(args)) {
    setObjectName(QStringLiteral("editContent"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::current().colors.surface);
    setPalette(pal);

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
    column->addWidget(_editor, _args.isAppend ? 1 : 0);
    ComposerTagInputDeps tagDeps = _args.tagInput;
    if (!tagDeps.userTags) {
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
    auto* tag = toolButton(QStringLiteral("添加标签"), QStringLiteral(":/assets/svg/ic_tag.svg"), bar);
    connect(tag, &QToolButton::clicked, this, [this] {
        _tagInput->triggerInsertion(QStringLiteral("#"));
        // The button offers every tag at once (typing "#" does the same through the hook).
    });
    row->addWidget(tag);
    auto* quote = toolButton(QStringLiteral("笔记引用"), QStringLiteral(":/assets/svg/ic_related.svg"), bar);
    connect(quote, &QToolButton::clicked, this, [this] { _tagInput->triggerInsertion(QStringLiteral("@")); });
    row->addWidget(quote);
    auto* title = new editor::AiTitleButton(_quill.get(), _editor, QSize(21, 21), 8, nullptr, bar);
    title->setObjectName(QStringLiteral("editContentAiTitle"));
    row->addWidget(title);
    _emoji = new EditorEmojiButton(_quill.get(), _editor, bar);
    row->addWidget(_emoji);
    if (shouldShowEditContentResourceUi(_controller->pageData())) {
        auto* picture = toolButton(QStringLiteral("图片"), QStringLiteral(":/assets/svg/ic_album.svg"), bar);
        picture->setObjectName(QStringLiteral("editContentPicture"));
        connect(picture, &QToolButton::clicked, this, [this] {
            if (!_args.pickPictures) {
                return;
            }
            const QStringList picked = _args.pickPictures();
            if (picked.isEmpty()) {
                return;
            }
            if (const auto refusal = _controller->addPictures(picked)) {
                ToastUtil::showWaringToast(*refusal);
            }
        });
        row->addWidget(picture);
    }
    row->addStretch(1);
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
    styleSave();
    rebuildStrip();
}

EditContent::~EditContent() {
    // The pop-ups follow the editor controller: they go first.
    _tagInput.reset();
}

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
        if (m.action.value_or(0) == 2) {
            continue;
        }
        any = true;
        auto* tile = new QToolButton(_strip);
        tile->setFixedSize(68, 68);
        tile->setCursor(Qt::PointingHandCursor);
        const QString local = m.locationThumbPath.value_or(m.path.value_or(QString()));
        if (QFileInfo::exists(local)) {
            tile->setIcon(QIcon(QPixmap(local)));
            tile->setIconSize(QSize(68, 68));
        }
        auto* remove = new QToolButton(tile);
        remove->setObjectName(QStringLiteral("editContentRemove"));
        remove->setFixedSize(20, 20);
        remove->move(68 - 10 - 20, 5);
        remove->setText(QStringLiteral("×"));
        connect(remove, &QToolButton::clicked, this, [this, i] { _controller->removeMediaAt(i); });
        _stripRow->addWidget(tile);
    }
    _stripRow->addStretch(1);
    _strip->setVisible(any && type != QLatin1String("file"));
}

void EditContent::onSave() {
    if (!_controller->changed()) {
        if (_args.onCancel) {
            _args.onCancel();
        }
        return;
    }
    _controller->updateContent();
}

void EditContent::onCancel() {
    if (_args.onCancel) {
        _args.onCancel();
    }
    _controller->onCancelEdit();
}

}  // namespace vorlen::notes
