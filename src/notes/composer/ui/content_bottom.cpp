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
        setFixedSize(0, 0);
        return;
    }
    editor::CustomQuillController::Options options;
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
    _tagInput = std::make_unique<ComposerTagInput>(_quill.get(), _editor, std::move(tagDeps));

    connect(&_controller->mediaController(), &SmartMediaController::pathsChanged, this,
            &ContentBottom::rebuildStrip);
    connect(_controller, &ContentBottomController::focusRequested, this, [this] {
        if (_editor) {
            _editor->setFocus();
        }
    });
    if (_deps.sendKey) {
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
    if (_deps.sendKey && _sendKeyListener) {
        _deps.sendKey->removeListener(_sendKeyListener);
    }
    if (_controller && _controller->editorController() == _quill.get()) {
        _controller->setEditor(nullptr);
    }
    _tagInput.reset();
    delete _recordingTip;  // it may stand in the host, outside the bar
    delete _emojiPanel;
    _emojiPanel = nullptr;
    delete _encodingCard;
    _encodingCard = nullptr;
    // The editor view goes before the controller it shows.
    if (_editor) {
        _editor->removeEventFilter(this);
        _editor->viewport()->removeEventFilter(this);
        delete _editor;
        _editor = nullptr;
    }
}

double ContentBottom::effectiveMinHeight(std::optional<int> screenHeight) {
    const int h = screenHeight.value_or(900);
    if (h <= 720) {
        return 180;
    }
    return h <= 820 ? 210 : 240;
}

double ContentBottom::readContainerHeight(const QJsonValue& stored, double minimum) {
    const double value = stored.isDouble() ? stored.toDouble() : minimum;
    return std::clamp(value, minimum, kMaxHeight);
}

QSize ContentBottom::sizeHint() const {
    return QWidget::sizeHint().boundedTo(maximumSize()).expandedTo(minimumSize());
}

void ContentBottom::setHeight(double height) {
    _height = height;
    setFixedHeight(int(height) + (_header && !_compact ? _header->sizeHint().height() : 0) +
                   (_bottom ? _bottom->sizeHint().height() : 0) + (_strip && _strip->isVisible() ? 50 : 0));
}

void ContentBottom::dragBy(double dy) {
    const double minimum = effectiveMinHeight(_deps.screenHeight ? _deps.screenHeight() : std::nullopt);
    setHeight(std::clamp(_height - dy, minimum, kMaxHeight));
}

void ContentBottom::storeHeight() {
    if (_deps.store) {
        _deps.store->setValue(kHeightKey, _height);
    }
}

void ContentBottom::setCalendarDaySelected(bool selected) {
    if (selected == _compact) {
        return;
    }
    const bool focused = _editor && _editor->hasFocus();
    if ((focused && _compact) || !selected) {
        _compact = false;
        const double minimum = effectiveMinHeight(_deps.screenHeight ? _deps.screenHeight() : std::nullopt);
        setHeight(readContainerHeight(_deps.store ? _deps.store->value(kHeightKey) : QJsonValue(), minimum));
    } else {
        _compact = true;
        setHeight(kCompactHeight);
    }
    _header->setVisible(!_compact);
}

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
    while (host->parentWidget() && _recordingButton->mapTo(host, QPoint(0, 0)).y() < 26) {
        host = host->parentWidget();
    }
    if (_recordingTip->parentWidget() != host) {
        _recordingTip->setParent(host);
        // Every widget between the button and the host moves the icon within the host.
        for (QWidget* w = _recordingButton->parentWidget(); w && w != host; w = w->parentWidget()) {
            if (!_tipChain.contains(w)) {
                _tipChain.append(w);
                w->installEventFilter(this);
            }
        }
    }
    const QPoint icon = _recordingButton->mapTo(host, QPoint(0, 0));
    _recordingTip->move(icon.x() - 40, icon.y() - 26);
    _recordingTip->setVisible(_recordingButton->isVisible());
    _recordingTip->raise();
}

bool ContentBottom::eventFilter(QObject* watched, QEvent* event) {
    const bool tipPlace = watched == _recordingButton || _tipChain.contains(qobject_cast<QWidget*>(watched));
    if (tipPlace && _recordingTip &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
         event->type() == QEvent::Hide)) {
        placeRecordingTip();
        return false;
    }
    if (watched == _drag) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            _dragging = true;
            _dragStartY = mouse->globalPosition().y();
        } else if (event->type() == QEvent::MouseMove && _dragging && mouse->buttons() == Qt::LeftButton) {
            const double y = mouse->globalPosition().y();
            dragBy(y - _dragStartY);
            _dragStartY = y;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            _dragging = false;
            storeHeight();
        }
    } else if (watched == _editor || (_editor && watched == _editor->viewport())) {
        if (event->type() == QEvent::MouseButtonPress && watched == _editor->viewport()) {
            // Every host reports the press under this one name.
            sendPoint(PointActionType::clickSafetyBoxInputFiled);
        }
        // Files dropped on the input are the bar's, text stays the editor's.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!dropped::localFiles(drag->mimeData()).isEmpty()) {
                if (acceptsDrops()) {
                    drag->acceptProposedAction();
                } else {
                    drag->ignore();
                }
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList files = dropped::localFiles(drop->mimeData());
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

}  // namespace vorlen::notes
