#include "transfer/zip_extractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>

#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace vorlen {

namespace {

constexpr zip_uint8_t kUnixOs = ZIP_OPSYS_UNIX;

struct Archive {
    zip_t* handle = nullptr;
    ~Archive() {
        if (handle) {
            zip_discard(handle);
        }
    }
};

bool isSymlink(zip_t* zip, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &opsys, &attributes) != 0) {
        return false;
    }
    return opsys == kUnixOs && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

bool inside(const QString& root, const QString& path) {
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// The nearest existing folder of `path`, resolved through links: it must stay inside the root.
bool existingPartInside(const QString& root, const QString& path) {
    QFileInfo info(path);
    while (!info.exists() && info.absolutePath() != info.absoluteFilePath()) {
        info = QFileInfo(info.absolutePath());
    }
    const QString canonical = info.canonicalFilePath();
    return !canonical.isEmpty() && inside(root, canonical);
}

QString writeEntry(zip_t* zip, zip_uint64_t index, const QString& destination) {
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(zip, index, 0), &zip_fclose);
    if (!entry) {
        return QStringLiteral("Archive entry cannot be opened: ") + QString::fromUtf8(zip_strerror(zip));
    }
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return QStringLiteral("File cannot be written: ") + QFileInfo(destination).fileName();
    }
    QByteArray buffer(64 * 1024, '\0');
    while (true) {
        const zip_int64_t n = zip_fread(entry.get(), buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        if (n < 0) {
            return QStringLiteral("Archive entry is corrupt: ") +
                   QString::fromUtf8(zip_file_strerror(entry.get()));
        }
        if (n == 0) {
            break;
        }
        if (out.write(buffer.constData(), n) != n) {
            return QStringLiteral("File cannot be written: ") + QFileInfo(destination).fileName();
        }
    }
    return {};
}

}  // namespace

QString ZipExtractor::rejectReason(const QString& name) {
    if (name.isEmpty()) {
        return QStringLiteral("empty entry name");
    }
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))) {
        return QStringLiteral("absolute entry path: ") + name;
    }
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (drive.match(name).hasMatch()) {
        return QStringLiteral("entry path with a drive letter: ") + name;
    }
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    for (const QString& segment : name.split(separators)) {
        if (segment == QLatin1String("..")) {
            return QStringLiteral("entry path leaves the folder: ") + name;
        }
    }
    if (name.contains(QChar(0))) {
        return QStringLiteral("entry name with a NUL character");
    }
    return {};
}

QString ZipExtractor::extract(const QString& zipPath, const QString& targetDir) {
    if (!QDir().mkpath(targetDir)) {
        return QStringLiteral("Target folder cannot be created");
    }
    const QString root = QFileInfo(targetDir).canonicalFilePath();
    int error = 0;
    Archive archive{zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error)};
    if (!archive.handle) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString why = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return QStringLiteral("Archive cannot be opened: ") + why;
    }
    const zip_int64_t count = zip_get_num_entries(archive.handle, 0);
    QList<QPair<zip_uint64_t, QString>> plan;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive.handle, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        QString reason = rejectReason(name);
        if (reason.isEmpty() && isSymlink(archive.handle, static_cast<zip_uint64_t>(i))) {
            reason = QStringLiteral("symbolic link entry: ") + name;
        }
        const QString destination = QDir::cleanPath(root + QLatin1Char('/') + name);
        if (reason.isEmpty() && (!inside(root, destination) || !existingPartInside(root, destination))) {
            reason = QStringLiteral("entry path leaves the folder: ") + name;
        }
        if (!reason.isEmpty()) {
            return QStringLiteral("Archive rejected: ") + reason;
        }
        plan.append({static_cast<zip_uint64_t>(i), destination});
    }
    for (const auto& [index, destination] : plan) {
        const char* raw = zip_get_name(archive.handle, index, ZIP_FL_ENC_GUESS);
        const bool folder = raw && QString::fromUtf8(raw).endsWith(QLatin1Char('/'));
        const QString folderPath = folder ? destination : QFileInfo(destination).absolutePath();
        if (!QDir().mkpath(folderPath) || !inside(root, QFileInfo(folderPath).canonicalFilePath())) {
            return QStringLiteral("Folder cannot be created inside the target");
        }
        if (!folder) {
            const QString failed = writeEntry(archive.handle, index, destination);
            if (!failed.isEmpty()) {
                return failed;
            }
        }
    }
    return {};
}

}  // namespace vorlen
