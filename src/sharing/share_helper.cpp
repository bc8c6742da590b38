/*
 * Saves a PNG into a folder the user picks. The coroutine suspends for the folder choice and, on a
 * name clash, for the replace question; backing out of either ends it with an empty path and no
 * toast. The write itself goes through a helper that leaves the target untouched on failure.
 */
#include "sharing/share_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "foundation/file_select_helper.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"

namespace vorlen {
namespace {

/// Writes atomically, so that a failed write leaves no partial file behind.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // A short write counts as failure too. The target file is replaced only by commit(), whose own
    // failure is passed on to the caller.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

QCoro::Task<QString> ShareHelper::savePngBytesToLocal(QByteArray bytes, qint64 nowSeconds) {
    if (bytes.isEmpty()) {
        ToastUtil::showWaringToast(QStringLiteral("保存失败，请重试"));
        co_return QString();
    }
    auto picking = FileSelectHelper::onSaveFile();
    const std::optional<QString> folder = co_await picking;
    if (!folder || folder->isEmpty()) {
        co_return QString();
    }
    (void)UserActionManager::instance().sendOldAction(PointActionType::imageSave);
    // The name has a resolution of one second: 1700000000 gives "1700000000_vorlen.png", so two
    // saves with the same second in one folder lead to the replace question below.
    const QString name = QString::number(nowSeconds) + QStringLiteral("_vorlen.png");
    const QString path = QDir(*folder).filePath(name);
    if (QFileInfo::exists(path)) {
        auto asking = FileSelectHelper::showExistDialog(name);
        const std::optional<bool> replace = co_await asking;
        // A dialog closed without an answer counts as a refusal.
        if (!replace || !*replace) {
            co_return QString();
        }
    }
    const bool written = writeAll(path, bytes);
    if (written) {
        ToastUtil::showSuccessToast(QStringLiteral("保存成功"));
    } else {
        LogUtils::e(QStringLiteral("savePngBytesToLocal: write failed, ") + QString::number(bytes.size()) +
                    QStringLiteral(" bytes"));
        ToastUtil::showWaringToast(QStringLiteral("保存失败，请重试"));
    }
    (void)UserActionManager::instance().sendOldAction(PointActionType::shareSavePic);
    co_return written ? path : QString();
}

}  // namespace vorlen
