/*
 * Turns local media files into uploaded attachments that carry an object key and a URL.
 * getOssPaths makes two passes: the first drops unusable files and gives each remaining one an id,
 * a name, a size and a key; the second copies a file into the user's data folder, sends it through
 * UploadManager and asks OssTokenManager for its URL, one attachment at a time. If anything fails
 * in the second pass, the whole call gives nothing. The ids in inProgress are shared state: they
 * are added once the first pass has found something to upload and removed on the way out.
 */
#include "transfer/upload_oss_helper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include "foundation/clock.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "foundation/local_log.h"
#include "foundation/ulid.h"
#include "foundation/user_session.h"
#include "models/current_user_provider.h"
#include "transfer/oss_token_manager.h"
#include "transfer/transfer_file_path.h"
#include "transfer/upload_manager.h"

namespace vorlen {

namespace {

QString userHome() {
    return DataPaths::mediaRoot(CurrentUserProvider::currentUserId());
}

// The text after the last dot, in lower case: "Photo.JPG" gives "jpg" and "a.tar.gz" gives "gz". A
// name without a dot comes back whole.
QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}

// The numeric user id is preferred. When the user info is missing or holds no positive number,
// avatars fall back to the current user id and everything else to "0".
QString userSegment(bool avatar) {
    const auto info = UserSession::instance().userInfo();
    const qint64 number = info ? info->value(QStringLiteral("user_id_number")).toVariant().toLongLong() : 0;
    if (number > 0) {
        return QString::number(number);
    }
    return avatar ? CurrentUserProvider::currentUserId() : QStringLiteral("0");
}

void leave(const QString& uniqueId) {
    if (!uniqueId.isEmpty()) {
        UploadOSSHelper::inProgress().remove(uniqueId);
    }
}

// One attachment through the queue; true when it came back completed.
QCoro::Task<bool> uploadByManager(const QString& kind, const std::function<void(double)>& progressGiven,
                                  const QString& copied, const Media& media, const QString& key,
                                  qint64 size) {
    // A coroutine holds a reference parameter only as a reference, so the callback is copied into
    // the frame before the first suspension. The other parameters are read only before the
    // co_await; one used after it would need a copy too.
    const std::function<void(double)> progress = progressGiven;
    UploadTask task;
    task.id = media.id.value_or(QString());
    task.url = key;
    task.path = UploadOSSHelper::toTaskPath(copied);
    task.status = UploadStatus::waiting;
    task.total = size;
    task.createdAt = Clock::instance().nowMs();
    task.updatedAt = task.createdAt;
    task.blockTypeName = kind;
    // Lives in the coroutine frame across the await below, so it outlasts the upload it listens
    // to. The subscription is made before startTask so that early progress is not missed.
    QObject listener;
    if (progress) {
        UploadManager::instance().streamOfId(task.id, &listener, [progress](const UploadTask& t) {
            // The total is the divisor, so a report without one is skipped. 50 of 200 bytes is
            // passed on as 0.25.
            if (t.total > 0) {
                progress(static_cast<double>(t.progress) / static_cast<double>(t.total));
            }
        });
    }
    const UploadTask done = co_await UploadManager::instance().startTask(task);
    co_return done.status == UploadStatus::completed;
}

}  // namespace

// One set for the whole process, handed out by reference and without a lock. copyInto, the part
// that runs on a pool thread, does not touch it.
QSet<QString>& UploadOSSHelper::inProgress() {
    static QSet<QString> ids;
    return ids;
}

std::optional<QString> UploadOSSHelper::transfromPath(const QString& path) {
    if (path.isEmpty()) {
        LogUtils::w(QStringLiteral("transfromPath: 路径为空"));
        return std::nullopt;
    }
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        return std::nullopt;
    }
    if (info.size() == 0) {
        LogUtils::w(QStringLiteral("transfromPath: 文件大小为0，视为不存在: ") + path);
        return std::nullopt;
    }
    return path;
}

QString UploadOSSHelper::ossDir() {
    switch (Environment::instance().current()) {
        case AppEnvironment::pre:
            return QStringLiteral("pre");
        case AppEnvironment::release:
            return QStringLiteral("pro");
        default:
            return QStringLiteral("test");
    }
}

// In release, user number 1024, id "ab12" and the name "Photo.JPG" give
// "pro/1024/block/yyyyMMdd/ab12.jpg", with the current local day in the fourth place.
// isMediaOssPath relies on this order and number of parts, so the two must change together.
QString UploadOSSHelper::objectKey(const QString& fileName, const QString& fileId, bool avatar,
                                   const QString& blockType) {
    const QString date =
        QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()).toString(QStringLiteral("yyyyMMdd"));
    const QString folder = avatar ? QStringLiteral("avatars") : blockType;
    return ossDir() + QLatin1Char('/') + userSegment(avatar) + QLatin1Char('/') + folder + QLatin1Char('/') +
           date + QLatin1Char('/') + fileId + QLatin1Char('.') + extensionOf(fileName);
}

// The prefix holds the current environment and user, so a key made under another of either is not
// recognised. A match has exactly five parts, and the fourth must be a real day, written as
// yyyyMMdd or in the ISO form with dashes.
bool UploadOSSHelper::isMediaOssPath(const QString& text) {
    // The same user segment as the keys are built with.
    const QString prefix = ossDir() + QLatin1Char('/') + userSegment(false) + QStringLiteral("/block/");
    const QStringList pieces = text.split(QLatin1Char('/'));
    if (!text.startsWith(prefix) || pieces.size() != 5) {
        return false;
    }
    const QString day = pieces.at(3);
    return QDate::fromString(day, QStringLiteral("yyyyMMdd")).isValid() ||
           QDate::fromString(day, Qt::ISODate).isValid();
}

QString UploadOSSHelper::normalizedKind(const QString& kind) {
    if (kind == QLatin1String("voice") || kind == QLatin1String("video") || kind == QLatin1String("file")) {
        return kind;
    }
    return QStringLiteral("image");
}

QString UploadOSSHelper::toTaskPath(const QString& path) {
    return TransferFilePath::relativeTaskPath(path, userHome());
}

QString UploadOSSHelper::copyIntoDataFolder(const QString& source, const QString& kind,
                                            const QString& newName) {
    return copyInto(source, userHome() + QLatin1Char('/') + kind, newName);
}

// Every failure gives back the source path, so the caller always has a file name to go on with and
// must compare paths to learn whether a copy was made.
QString UploadOSSHelper::copyInto(const QString& source, const QString& folder, const QString& newName) {
    const QFileInfo info(source);
    if (!info.exists()) {
        return source;
    }
    if (!QDir().mkpath(folder)) {
        return source;
    }
    QString name = TransferFilePath::sanitizeFileName(newName.isEmpty() ? info.fileName() : newName);
    // A new name without a dot takes the source's last suffix: "ab12" for "photo.jpg" becomes
    // "ab12.jpg". A new name that already contains a dot is left as it is.
    if (!newName.isEmpty() && !name.contains(QLatin1Char('.')) && !info.suffix().isEmpty()) {
        name += QLatin1Char('.') + info.suffix();
    }
    const QString target = folder + QLatin1Char('/') + name;
    // This test has to come before the remove below: when the source already is the target,
    // removing the target would delete the only file.
    if (QFileInfo(target).absoluteFilePath() == info.absoluteFilePath()) {
        return target;
    }
    // QFile::copy does not overwrite, so a file left from an earlier copy must go first.
    QFile::remove(target);
    if (!QFile::copy(source, target)) {
        // The upload goes on from the original file, which the task then names by its full path.
        LogUtils::w(QStringLiteral(
            "UploadOSSHelper: the copy into the data folder failed; the original is uploaded"));
        return source;
    }
    return target;
}

QCoro::Task<std::optional<MediaList>> UploadOSSHelper::getOssPaths(const MediaList& given,
                                                                   const QString& kindGiven,
                                                                   const Options& optionsGiven) {
    // The arguments are references that may be gone after the first co_await, so the coroutine
    // works on its own copies.
    MediaList media = given;
    const QString kind = normalizedKind(kindGiven);
    const Options options = optionsGiven;
    const bool avatar = options.type == QLatin1String("avatar-upload");
    MediaList prepared;
    for (Media m : media) {
        // A missing or empty file is left out here without failing the others; only when none
        // remains does the call give nothing.
        const auto path = transfromPath(m.path.value_or(QString()));
        if (!path) {
            continue;
        }
        if (!m.id || m.id->isEmpty()) {
            m.id = Ulid::generate();
        }
        if (!m.name || m.name->isEmpty()) {
            m.name = QFileInfo(*path).fileName();
        }
        m.size = QFileInfo(*path).size();
        // An existing bean keeps its other fields; only its path is replaced. The key needs the id
        // and the name, so both are filled in above.
        UploadOssBean bean = m.uploadOssBean.value_or(UploadOssBean{});
        bean.path = objectKey(*m.name, *m.id, avatar);
        m.uploadOssBean = bean;
        prepared.append(m);
    }
    if (prepared.isEmpty()) {
        leave(options.uniqueId);
        co_return std::nullopt;
    }
    if (!options.uniqueId.isEmpty()) {
        // From here on, each return has to call leave first, or the note would stay listed as
        // uploading.
        inProgress().insert(options.uniqueId);
    }
    MediaList result;
    for (Media m : prepared) {
        // Checked again because earlier uploads took time and the file may have gone or been
        // emptied since. Unlike in the first pass, this ends the whole call.
        const auto path = transfromPath(m.path.value_or(QString()));
        if (!path) {
            leave(options.uniqueId);
            co_return std::nullopt;
        }
        const qint64 size = QFileInfo(*path).size();
        // The key comes from the first pass, so its day does not change when earlier uploads run
        // past midnight.
        const QString key = m.uploadOssBean->path.value_or(objectKey(*m.name, *m.id, avatar));
        // Media files can be large: the copy runs on the thread pool.
        QFuture<QString> copying =
            QtConcurrent::run(&UploadOSSHelper::copyInto, *path, userHome() + QLatin1Char('/') + kind, *m.id);
        // The arguments, userHome() among them, were evaluated before the worker started, so it
        // reads no user state. Naming the copy by the id keeps two attachments with the same file
        // name apart.
        const QString copied = co_await copying;
        const bool uploaded =
            co_await uploadByManager(kind, options.fileUploadProgress, copied, m, key, size);
        if (!uploaded) {
            leave(options.uniqueId);
            co_return std::nullopt;
        }
        const std::optional<QString> url = co_await OssTokenManager::instance().getOssUrl(key);
        m.path = key;
        // Without a signed URL the key itself stands in, and the attachment still counts as
        // uploaded.
        m.url = url.value_or(key);
        m.size = size;
        m.uploadOssBean->path = key;
        // Called after each attachment, so the caller may already have received keys when a later
        // failure makes the call give nothing.
        if (options.pathUploaded) {
            options.pathUploaded(key);
        }
        result.append(m);
    }
    LogUtils::d(QStringLiteral("Upload2OSSHelper==|") +
                QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs())
                    .toString(Qt::ISODateWithMs)
                    .section('T', 1) +
                QStringLiteral("|=>获取oss链接成功"));
    leave(options.uniqueId);
    co_return result;
}

}  // namespace vorlen
