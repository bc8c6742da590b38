#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "models/content_bean.h"
#include "sharing/ui/share_services.h"

namespace vorlen::sharing {

/// Sharing a note from its views: the share picture dialog, the link (copied with the invitation,
/// or through the link dialog for audio notes), and the card's picture copied or saved as PNG
/// (the file itself through `SharedPictureFiles`).
class ShareHelper final {
public:
    static inline const QString kLinkCopied = QStringLiteral("分享链接已复制");
    static inline const QString kLinkFailed = QStringLiteral("复制分享链接失败");
    static inline const QString kCopied = QStringLiteral("复制成功");
    static inline const QString kSaved = QStringLiteral("保存成功");
    static inline const QString kSaveFailed = QStringLiteral("保存失败，请重试");
    static constexpr double kPixelRatio = 3.0;

    /// Opens the share picture dialog for the note over `window`; it deletes itself once closed.
    static QWidget* showSharePage(const ContentBean& note, QWidget* window, const ShareServices& services);
    /// An audio note opens the link dialog; any other note's link is copied at once.
    static QCoro::Task<> openShareLinkDialog(QWidget* window, ContentBean note, ShareServices services);
    /// The widget drawn at ratio 3 and encoded as PNG (the encoding off the UI thread); none when
    /// there is no widget or the encoding fails.
    static QCoro::Task<std::optional<QByteArray>> captureUint8List(QWidget* card);
    static QCoro::Task<> copyImageToClipboard(QWidget* card, DioManager* client);
    static QCoro::Task<> saveImageToLocal(QWidget* card, DioManager* client);
    static QCoro::Task<> savePngBytesToLocal(QByteArray bytes, DioManager* client);
    /// "<seconds>_vorlen.png".
    [[nodiscard]] static QString imageFileName();

private:
    /// The existing-file question, the write and its toast; false when the user declined.
    static QCoro::Task<bool> writeInto(QString folder, QString name, QByteArray bytes);
};

}  // namespace vorlen::sharing
