#include "sharing/ui/share_helper.h"

#include "foundation/theme.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <new>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "foundation/clock.h"
#include "foundation/file_select_helper.h"
#include "foundation/image_clipboard_writer.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "notes/utils/content_bean_ext.h"
#include "sharing/share_link_requests.h"
#include "sharing/share_picture_png.h"
#include "sharing/shared_picture_files.h"
#include "sharing/ui/share_link_widget.h"

namespace vorlen::sharing {

QCoro::Task<> ShareHelper::openShareLinkDialog(QWidget* window, ContentBean note, ShareServices services) {
    if (notes::ContentBeanExt::isAudioNote(note)) {
        showShareLinkDialog(window, note, services.link);
        co_return;
    }
    const QString uid = note.unique_id.value_or(QString());
    DioManager* client = services.link.client;
    auto asking = ShareLinkRequests::getShareLink(uid, true, false, client);
    const std::optional<QString> link = co_await std::move(asking);
    if (link) {
        const QString name = services.link.userName ? services.link.userName() : QString();
        QGuiApplication::clipboard()->setText(ShareLinkRequests::invitationText(name, *link));
        ToastUtil::showToast(kLinkCopied);
    } else {
        ToastUtil::showToast(kLinkFailed);
    }
}

namespace {

/// Logical rows drawn in one turn of the UI thread: a few milliseconds of painting.
constexpr int kSliceRows = 64;
/// Drawings in slices begun again after a change before the rest is drawn in one turn.
constexpr int kSlicedAttempts = 3;

/// Whether the card or anything in it changed (was painted, laid out, moved, shown or hidden,
/// or gained or lost a child) other than by the capture's own drawing.
class CardChanges final : public QObject {
public:
    explicit CardChanges(QWidget* card) {
        card->installEventFilter(this);
        for (QWidget* child : card->findChildren<QWidget*>()) {
            child->installEventFilter(this);
        }
    }
    void restart() { _changed = false; }
    [[nodiscard]] bool changed() const { return _changed; }
    /// Set while the capture draws: its own paints are no change.
    bool drawing = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Paint:
            case QEvent::Resize:
            case QEvent::Move:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::LayoutRequest:
            case QEvent::ChildAdded:
            case QEvent::ChildRemoved:
                _changed = _changed || !drawing;
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool _changed = false;
};

}  // namespace

QCoro::Task<std::optional<QByteArray>> ShareHelper::captureUint8List(QWidget* card) {
    if (!card) {
        co_return std::nullopt;
    }
    QPointer<QWidget> guard(card);
    CardChanges changes(card);
    // The card is drawn a slice of rows per turn of the UI thread, each slice deflated on a
    // worker while the next is drawn. A change between two slices begins the picture again, so
    // that it never mixes two states of the card; after a few, the rest is drawn in one turn.
    for (int attempt = 0;; ++attempt) {
        const bool sliced = attempt < kSlicedAttempts;
        const QSize size = card->size();
        // One picture of the whole card, drawn slice by slice where a single drawing would put
        // them (the same pixels); its memory outlives this call while workers read it.
        const QSize pixels = (QSizeF(size) * kPixelRatio).toSize();
        const qsizetype stride = qsizetype(pixels.width()) * 4;
        std::shared_ptr<uchar[]> memory(new (std::nothrow)
                                            uchar[size_t(stride) * size_t(std::max(1, pixels.height()))]);
        if (!memory) {
            LogUtils::e(QStringLiteral("share picture too large to draw"));
            co_return std::nullopt;
        }
        QImage image(memory.get(), pixels.width(), pixels.height(), stride, QImage::Format_RGB32);
        image.setDevicePixelRatio(kPixelRatio);
        changes.restart();
        SharePicturePng::Stream png;
        bool changed = false;
        for (int top = 0, end = 0; top < size.height() && !changed; top = end) {
            end = sliced ? std::min(size.height(), top + kSliceRows) : size.height();
            const int first = int(top * kPixelRatio);
            const int last = std::min(pixels.height(), int(end * kPixelRatio));
            QImage rows(memory.get() + first * stride, pixels.width(), last - first, stride,
                        QImage::Format_RGB32);
            // The card paints its whole ground: an opaque picture, written without an alpha
            // channel. Filled slice by slice, so that the memory's first touch is spread too.
            rows.fill(Theme::current().colors.shareCard);
            {
                changes.drawing = true;
                QPainter painter(&image);
                card->render(&painter, QPoint(0, top), QRegion(0, top, size.width(), end - top),
                             QWidget::DrawChildren);
                changes.drawing = false;
            }
            png.add(rows, memory);
            if (end < size.height()) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                if (!guard) {
                    co_return std::nullopt;
                }
                changed = changes.changed() || card->size() != size;
            }
        }
        if (changed) {
            continue;
        }
        auto encoding = png.finish();
        const QByteArray bytes = co_await std::move(encoding);
        if (bytes.isEmpty()) {
            LogUtils::e(QStringLiteral("share picture encoding failed"));
            co_return std::nullopt;
        }
        co_return bytes;
    }
}

QCoro::Task<> ShareHelper::copyImageToClipboard(QWidget* card, DioManager* client) {
    QPointer<QWidget> guard(card);
    auto capturing = captureUint8List(card);
    const std::optional<QByteArray> bytes = co_await std::move(capturing);
    if (bytes) {
        const QByteArray png = *bytes;
        const QString name;
        auto writing = ImageClipboardWriter::write(png, name);
        const ImageClipboardResult written = co_await std::move(writing);
        if (written.ok) {
            SendPointManager::sendPointActionType(PointActionType::imageCopy, client);
            ToastUtil::showSuccessToast(kCopied);
        } else {
            LogUtils::e(QStringLiteral("share picture copy failed: ") + written.error);
        }
    }
    SendPointManager::sendPointActionType(PointActionType::shareWechat, client);
}

QString ShareHelper::imageFileName() {
    return SharedPictureFiles::imageFileName(Clock::instance().nowMs() / 1000);
}

QCoro::Task<bool> ShareHelper::writeInto(QString folder, QString name, QByteArray bytes) {
    auto writing = SharedPictureFiles::writeInto(std::move(folder), std::move(name), std::move(bytes));
    co_return co_await std::move(writing) != SharedPictureFiles::Written::declined;
}

QCoro::Task<> ShareHelper::saveImageToLocal(QWidget* card, DioManager* client) {
    QPointer<QWidget> guard(card);
    const QString name = imageFileName();
    auto choosing = FileSelectHelper::onSaveFile();
    const std::optional<QString> folder = co_await std::move(choosing);
    std::optional<QByteArray> bytes;
    if (guard) {
        auto capturing = captureUint8List(guard);
        bytes = co_await std::move(capturing);
    }
    if (!bytes) {
        ToastUtil::showWaringToast(kSaveFailed);
        co_return;
    }
    if (folder && !folder->isEmpty()) {
        SendPointManager::sendPointActionType(PointActionType::imageSave, client);
        auto writing = writeInto(*folder, name, *bytes);
        const bool written = co_await std::move(writing);
        if (!written) {
            co_return;
        }
    }
    SendPointManager::sendPointActionType(PointActionType::shareSavePic, client);
}

QCoro::Task<> ShareHelper::savePngBytesToLocal(QByteArray bytes, DioManager* client) {
    if (bytes.isEmpty()) {
        ToastUtil::showWaringToast(kSaveFailed);
        co_return;
    }
    const QString name = imageFileName();
    auto choosing = FileSelectHelper::onSaveFile();
    const std::optional<QString> folder = co_await std::move(choosing);
    if (!folder || folder->isEmpty()) {
        co_return;
    }
    SendPointManager::sendPointActionType(PointActionType::imageSave, client);
    auto writing = writeInto(*folder, name, bytes);
    const bool written = co_await std::move(writing);
    if (written) {
        SendPointManager::sendPointActionType(PointActionType::shareSavePic, client);
    }
}

}  // namespace vorlen::sharing
