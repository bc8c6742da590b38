// Copying a note as text or as the picture the user right-clicked, and loading that picture.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPromise>
#include <QRegularExpression>
#include <QSaveFile>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <memory>

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/note_local_data_writer.h"
#include "foundation/clock.h"
#include "foundation/data_paths.h"
#include "foundation/http/dio_manager.h"
#include "foundation/image_clipboard_writer.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "models/note_text.h"
#include "notes/operations/content_list_controller.h"

namespace vorlen::notes {

namespace {

/// A picture larger than this is not held for copying.
constexpr qint64 kMaxCopyImageBytes = 64ll * 1024 * 1024;

/// The bytes of a local file; empty when `path` names none. Only absolute paths are local
/// files: a stored object's key is never read relative to the working folder.
QByteArray localBytes(const QString& path) {
    // A relative path such as "image/a.png" is refused even if such a file exists under the
    // working folder. Folders are refused too. The caller sees the same empty result as for a
    // missing file and tries the next source.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute() || !info.isFile()) {
        return {};
    }
    // The limit is 67108864 bytes, and a file of exactly that size is still read. Testing the size
    // before opening keeps an oversized file out of memory.
    if (info.size() > kMaxCopyImageBytes) {
        LogUtils::w(QStringLiteral("加载复制图片失败: 文件过大 %1").arg(info.size()));
        return {};
    }
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// The extension of the path's last segment when it is a plain one ("png"), else empty.
QString plainExtension(const QString& path) {
    // Both slash kinds separate segments, so "a\b/photo.tar.gz" gives "gz". For "photo.png?x=1"
    // the part after the dot is "png?x=1", which fails the pattern and yields an empty extension.
    // The result can therefore hold no separator when it is added to a file name.
    static const QRegularExpression kSeparators(QStringLiteral("[/\\\\]"));
    static const QRegularExpression kPlain(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    const QString last = path.split(kSeparators).last();
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : last.mid(dot + 1);
    return kPlain.match(ext).hasMatch() ? ext : QString();
}

}  // namespace

// Starts loading the picture for a later copy. The generation number, the cleared bytes and the
// new future are all set before the first suspension, so waitForImageCopy cannot pick up the
// previous picture once this call has begun.
QCoro::Task<> ContentListController::imageCopy(QString path, QString fileId) {
    const int generation = ++_copyImageGeneration;
    _copyImageFileId = fileId;
    _copyImageBytes.clear();
    // Later operations wait on this load; the promise finishes however the load ends.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    _copyImageLoading = done->future();
    QPointer<ContentListController> self(this);
    QByteArray bytes;
    // A failed load is logged and leaves the bytes empty. Catching it here lets control reach the
    // finish call below, on which waiting copies depend.
    try {
        auto loading = loadCopyImage(path, fileId);
        bytes = co_await loading;
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("加载复制图片失败: %1\n%2").arg(QString::fromUtf8(e.what()), fileId));
    }
    // A later right-click replaced this picture meanwhile: its bytes win.
    if (self && generation == _copyImageGeneration && !bytes.isEmpty()) {
        // If call 1 is still loading when call 2 raises the counter to 2, call 1 comes back with
        // generation 1 and drops its bytes.
        _copyImageBytes = bytes;
    }
    done->finish();
}

// Tries the local path, then the file cache of the current user, then a download. Each source is
// used only when the one before gave no bytes, and an empty result means that none of them worked.
QCoro::Task<QByteArray> ContentListController::loadCopyImage(QString path, QString fileId) {
    QByteArray bytes = localBytes(path);
    if (!bytes.isEmpty()) {
        co_return bytes;
    }
    const QString userId = db::DbCurrentUser::currentUserId();
    const auto cached = db::DBActionHelper::findOne(QStringLiteral("TABLE_FILE_CACHE"),
                                                    db::RowMap{{"userId", userId}, {"fileId", fileId}});
    if (cached && !cached->isEmpty()) {
        // The cached path goes through the same checks as a direct one. A cache row whose file has
        // since been deleted gives no bytes, and the search moves on to the download.
        bytes = localBytes(cached->first().value(QStringLiteral("path")).toString());
        if (!bytes.isEmpty()) {
            co_return bytes;
        }
    }
    if (!_deps.signUrl || path.isEmpty()) {
        co_return QByteArray();
    }
    // Neither here nor in the cache: the stored object at its signed address.
    QPointer<ContentListController> self(this);
    auto signing = _deps.signUrl(path);
    const std::optional<QString> address = co_await signing;
    if (!self || !address || address->isEmpty()) {
        LogUtils::w(QStringLiteral("加载复制图片失败: 无签名地址 ") + fileId);
        co_return QByteArray();
    }
    auto fetching = api()->download(*address);
    const std::optional<QByteArray> fetched = co_await fetching;
    if (!self || !fetched || fetched->isEmpty()) {
        LogUtils::w(QStringLiteral("加载复制图片失败: 下载失败 ") + fileId);
        co_return QByteArray();
    }
    // Keeping the file is a side step with no result. The fetched bytes are returned even when
    // they could not be saved.
    keepFetchedImage(path, fileId, *fetched);
    co_return *fetched;
}

// Saves a downloaded picture in the user's image folder and records its place in the file cache,
// where loadCopyImage looks before downloading again.
void ContentListController::keepFetchedImage(const QString& path, const QString& fileId,
                                             const QByteArray& bytes) {
    const QString userId = db::DbCurrentUser::currentUserId();
    const QString folder = DataPaths::mediaRoot(userId) + QStringLiteral("/image");
    if (userId.isEmpty() || !QDir().mkpath(folder)) {
        return;
    }
    const QString ext = plainExtension(path);
    // The name is the current time in milliseconds, with the extension if there is one:
    // 1700000000000 and "png" give "1700000000000.png".
    const QString target = folder + QLatin1Char('/') + QString::number(clock().nowMs()) +
                           (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
    // QSaveFile puts the file in place only on commit, so a short write leaves no partial picture
    // at the target. The cache entry is made after that and cannot point to an unfinished file.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        LogUtils::w(QStringLiteral("加载复制图片失败: 保存失败 ") + fileId);
        return;
    }
    if (!fileId.isEmpty()) {
        (void)db::FileCatchHelper::insertOrUpdateNote(userId, fileId, target);
    }
}

// Waits for a running load and reports whether there are bytes to copy. If no load was started, or
// it has already finished, it answers without waiting.
QCoro::Task<bool> ContentListController::waitForImageCopy() {
    QPointer<ContentListController> self(this);
    if (_copyImageLoading && !_copyImageLoading->isFinished()) {
        // A local copy of the future is awaited because a new right-click replaces the member
        // while this coroutine is suspended.
        QFuture<void> pending = *_copyImageLoading;
        co_await pending;
    }
    co_return self && !_copyImageBytes.isEmpty();
}

// Copies either the loaded picture or text. A missing type does not equal CopyType::image, so it
// takes the text route.
QCoro::Task<> ContentListController::copyOperation(ContentBean note, std::optional<CopyType> type) {
    if (type == CopyType::image) {
        QPointer<ContentListController> self(this);
        auto waiting = waitForImageCopy();
        const bool ready = co_await waiting;
        if (!self) {
            co_return;
        }
        if (!ready) {
            ToastUtil::showWaringToast(QStringLiteral("图片加载失败，请重试"));
            co_return;
        }
        auto writing = ImageClipboardWriter::write(_copyImageBytes, QStringLiteral("block_collect"));
        const ImageClipboardResult written = co_await writing;
        if (written.ok) {
            ToastUtil::showSuccessToast(QStringLiteral("复制成功"));
        } else {
            ToastUtil::showWaringToast(QStringLiteral("当前系统不支持图片复制"));
        }
        co_return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Selected text wins over the whole note. Without a selection, the copy text is built from the
    // note's content, and absent content is treated as an empty list.
    if (_selectText.isEmpty()) {
        clipboard->setText(note_text::getCopyValue(note.content.value_or(ContentList{})));
        ToastUtil::showSuccessToast(QStringLiteral("复制成功"));
    } else {
        clipboard->setText(_selectText);
    }
}

}  // namespace vorlen::notes
