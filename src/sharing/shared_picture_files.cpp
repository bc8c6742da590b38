/*
 * Saves picture bytes under a name made from the time, in a folder the user picks.
 * savePngBytesToLocal() leads from the folder picker to writeInto(), which settles the question of
 * an existing file, writes and toasts. Its three-way result decides whether the caller gets a path
 * back.
 */
#include "sharing/shared_picture_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "foundation/file_select_helper.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"

namespace vorlen {

QString SharedPictureFiles::imageFileName(qint64 nowSeconds) {
    return QString::number(nowSeconds) + QStringLiteral("_vorlen.png");
}

// QSaveFile writes to a temporary file and puts it in place of `path` only on commit(), so an
// earlier file there survives a failed write.
bool SharedPictureFiles::writeFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // A short write counts as a failure too, not just an error of -1.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QCoro::Task<SharedPictureFiles::Written> SharedPictureFiles::writeInto(QString folder, QString name,
                                                                       QByteArray bytes) {
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo::exists(path)) {
        auto asking = FileSelectHelper::showExistDialog(name);
        const std::optional<bool> replace = co_await std::move(asking);
        // A question closed without an answer counts as a no, so the existing file is kept.
        if (!replace.value_or(false)) {
            co_return Written::declined;
        }
    }
    if (writeFileAtomically(path, bytes)) {
        ToastUtil::showSuccessToast(QStringLiteral("保存成功"));
        co_return Written::written;
    }
    LogUtils::e(QStringLiteral("shared picture: write failed, ") + QString::number(bytes.size()) +
                QStringLiteral(" bytes"));
    ToastUtil::showWaringToast(QStringLiteral("保存失败，请重试"));
    co_return Written::failed;
}

QCoro::Task<QString> SharedPictureFiles::savePngBytesToLocal(QByteArray bytes, qint64 nowSeconds) {
    // Empty bytes are turned away before the folder picker opens, so the user is not asked for a
    // folder when there is nothing to write.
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
    const QString name = imageFileName(nowSeconds);
    auto writing = writeInto(*folder, name, bytes);
    const Written written = co_await std::move(writing);
    // A declined save ends here, before the second action is reported; a failed write goes on and
    // returns an empty path.
    if (written == Written::declined) {
        co_return QString();
    }
    (void)UserActionManager::instance().sendOldAction(PointActionType::shareSavePic);
    co_return written == Written::written ? QDir(*folder).filePath(name) : QString();
}

}  // namespace vorlen
