// The composer's media strip: the picked pictures, video and file as tiles, the recording's
// encoding card, and files dropped on the bar.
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

// Rebuilds the tiles from the controller's path list instead of patching them. Object names and
// click handlers carry the index a path had at build time, so the strip has to be rebuilt whenever
// the list changes.
void ContentBottom::rebuildStrip() {
    if (!_strip || !_controller) {
        return;
    }
    // takeAt gives up only the layout item, which does not own its widget, so both are deleted.
    // The trailing stretch has no widget, and deleting null does nothing.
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
        if (!paths[i].contains(QLatin1String("http"))) {
            const QPixmap picture(paths[i]);
            // A file that QPixmap cannot decode as a picture gives a null pixmap, and its tile
            // stays a plain green square.
            if (!picture.isNull()) {
                thumb->setIcon(QIcon(picture));
                thumb->setIconSize(QSize(40, 40));
            }
        }
        thumb->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                                 .arg(Theme::current().colors.brandGreen.name()));
        // As a child of the tile, the close button is deleted with it and takes its own clicks, so
        // removing does not also open the preview.
        auto* remove = new QToolButton(thumb);
        remove->setObjectName(QStringLiteral("removeThumb%1").arg(i));
        remove->setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/ic_close.png"), QSize(10, 10), 2.0)));
        remove->setIconSize(QSize(10, 10));
        remove->setFixedSize(14, 14);
        remove->move(40 - 14, 0);
        connect(remove, &QToolButton::clicked, this, [this, i] {
            if (!_controller) {
                return;
            }
            SmartMediaController& media = _controller->mediaController();
            // The order matters: the removal comes first, so isEmpty describes the list after it.
            // With two tiles, closing one leaves the store alone; closing the second writes
            // Undefined under the key.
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
    _strip->setVisible(!paths.isEmpty());
}

// Shows, moves or hides the card according to the controller's state, so it can be called for each
// progress step. The card is built on the first call that finds an encoding running and is hidden,
// not deleted, afterwards.
void ContentBottom::updateEncodingCard() {
    if (!_controller) {
        return;
    }
    if (!_controller->encoding()) {
        if (_encodingCard) {
            _encodingCard->hide();
        }
        return;
    }
    if (!_encodingCard) {
        // Floats above the bar's top edge, outside it, so the bar is not clipped by it.
        _encodingCard = new QWidget(window());
        _encodingCard->setObjectName(QStringLiteral("pcmEncodeProgress"));
        _encodingCard->setMaximumWidth(320);
        // A child widget is transparent by default; without the fill and the Window colour the
        // content behind the card would show through.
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
    // The bar counts in thousandths, matching its range of 0 to 1000: a progress of 0.256 becomes
    // 256. The card and the bar are created together, so the pointer is set here.
    _encodingBar->setValue(int(_controller->encodingProgress() * 1000));
    // The card is a child of the window, so the bar's corner is mapped to window coordinates. A
    // bar top at y 500 puts the card at 456; one at 30 would give -14 and is held at 0.
    const QPoint top = mapTo(window(), QPoint(0, 0));
    _encodingCard->move(top.x() + 16, std::max(0, top.y() - 44));
    _encodingCard->show();
    _encodingCard->raise();
}

// Decides by the current main page whether this bar may take a drop. Without a page callback the
// page counts as 0, so a safety box or a detail bar refuses and any other bar accepts. A safety
// box also refuses while the book detail is open.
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

void ContentBottom::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers the drop only if the enter event was accepted, so leaving it untouched is the
    // refusal.
    if (acceptsDrops() && !dropped::localFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void ContentBottom::dropEvent(QDropEvent* event) {
    const QStringList files = dropped::localFiles(event->mimeData());
    // Checked again because the page may have changed since the drag entered.
    if (!acceptsDrops() || files.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    dropFiles(files);
}

void ContentBottom::dropFiles(const QStringList& paths) {
    if (!_controller) {
        return;
    }
    // All paths are checked before one is handed on, so a folder anywhere in the drop refuses the
    // whole drop and nothing is half added.
    for (const QString& p : paths) {
        if (QFileInfo(p).isDir()) {
            ToastUtil::showWaringToast(QStringLiteral("不支持上传文件夹"));
            return;
        }
    }
    const bool allPictures =
        std::all_of(paths.begin(), paths.end(), [](const QString& p) { return media_files::isImage(p); });
    // Only pictures, or exactly one video, go to the controller as one selection. A picture with a
    // video, or two videos, fails both tests and each file goes through handleFileSelect by
    // itself.
    const bool oneVideo = paths.size() == 1 && media_files::isVideo(paths.first());
    if (allPictures || oneVideo) {
        _controller->selectPicAndVideo(paths);
        return;
    }
    for (const QString& p : paths) {
        _controller->handleFileSelect(p);
    }
}

}  // namespace vorlen::notes
