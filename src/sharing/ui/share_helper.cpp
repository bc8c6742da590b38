#include "sharing/ui/share_helper.h"

#include "foundation/theme.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>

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

QCoro::Task<std::optional<QByteArray>> ShareHelper::captureUint8List(QWidget* card) {
    if (!card) {
        co_return std::nullopt;
    }
    // The card paints its whole ground: an opaque picture, written without an alpha channel.
    QImage image((QSizeF(card->size()) * kPixelRatio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(kPixelRatio);
    image.fill(Theme::current().colors.shareCard);
    {
        QPainter painter(&image);
        card->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    // Encoded on the worker threads while the UI thread goes on.
    QFuture<QByteArray> encoding =
        QtConcurrent::run([image = std::move(image)] { return SharePicturePng::encode(image); });
    const QByteArray bytes = co_await encoding;
    if (bytes.isEmpty()) {
        LogUtils::e(QStringLiteral("share picture encoding failed"));
        co_return std::nullopt;
    }
    co_return bytes;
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
