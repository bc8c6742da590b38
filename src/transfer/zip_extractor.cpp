/*
 * Unpacks a zip archive through libzip in three passes that keep the archive's entry order.
 * extract first puts each entry through the name, link, path and size checks and builds a plan of
 * indexes and destinations; writeEntry then unpacks the planned files under temporary names
 * against one shared byte budget; last, those files are renamed into place. A Written object
 * remembers what the run created. It has no destructor that cleans up, so each failure inside the
 * passes calls its undo explicitly, and a new return there must do the same.
 */
#include "transfer/zip_extractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace vorlen {

namespace {

constexpr zip_uint8_t kUnixOs = ZIP_OPSYS_UNIX;
// The write buffer of one entry.
constexpr qsizetype kBufferBytes = 64 * 1024;

// Owns the libzip handle and closes it on every way out of extract. zip_discard closes without
// writing anything back, which suits an archive opened read-only. There must be one owner: a copy
// of this object would discard the same handle twice.
struct Archive {
    zip_t* handle = nullptr;
    ~Archive() {
        if (handle) {
            zip_discard(handle);
        }
    }
};

Result<> refused(const QString& why) {
    return Result<>::failure(ErrorCode::kInvalid, QStringLiteral("Archive rejected: ") + why);
}

// For an entry made on Unix, the upper 16 bits of the attributes hold the file mode: 0xA1FF0000
// shifted gives 0xA1FF, and the mask leaves 0xA000, which is S_IFLNK. Other systems do not use
// those bits this way, so the origin is tested too.
bool isSymlink(zip_t* zip, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &opsys, &attributes) != 0) {
        return false;
    }
    return opsys == kUnixOs && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The added separator matters: "/out2/x" starts with "/out" but does not lie inside it. This
// compares text only, so both paths must already be absolute, cleaned and written with "/".
bool inside(const QString& root, const QString& path) {
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// The nearest existing folder of `path`, resolved through links: it must stay inside the root.
bool existingPartInside(const QString& root, const QString& path) {
    // The destination usually does not exist yet, so the loop climbs to the first ancestor that
    // does; it ends at the file system root, whose parent is itself. If "/out/a" is a link to
    // "/other", the path "/out/a/new" resolves to "/other" and fails, although its text lies
    // inside "/out". The root passed in must be canonical as well.
    QFileInfo info(path);
    while (!info.exists() && info.absolutePath() != info.absoluteFilePath()) {
        info = QFileInfo(info.absolutePath());
    }
    const QString canonical = info.canonicalFilePath();
    return !canonical.isEmpty() && inside(root, canonical);
}

// Why Windows would not store `segment` as given: a reserved character (":" would open an
// alternate stream), a device name with or without an extension, a trailing dot or space.
QString windowsSegmentReason(const QString& segment) {
    for (const QChar c : segment) {
        const char16_t u = c.unicode();
        if (u < 32 || u == '<' || u == '>' || u == ':' || u == '"' || u == '|' || u == '?' || u == '*') {
            return QStringLiteral("a character Windows does not allow");
        }
    }
    if (segment.endsWith(QLatin1Char('.')) || segment.endsWith(QLatin1Char(' '))) {
        return QStringLiteral("a trailing dot or space");
    }
    // After the device name only spaces, an extension or the end may follow: "nul", "NUL.txt" and
    // "com1 .log" match, "console.txt" does not.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9]) *(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (device.match(segment).hasMatch()) {
        return QStringLiteral("a device name");
    }
    return {};
}

// Files and folders this run created, removed again when it fails.
class Written {
public:
    // Must be built before the target folder is created; otherwise a folder made by this run would
    // count as an old one and undo would leave it behind. _targetExisted is computed from _target,
    // so _target must stay declared first.
    explicit Written(QString target)
        : _target(std::move(target)), _targetExisted(QFileInfo::exists(_target)) {}

    // Has to run before mkpath, while the missing folders can still be told from the old ones. It
    // climbs towards the root and puts each missing folder in front: with "/out/a" present,
    // "/out/a/b/c" records "/out/a/b" and then "/out/a/b/c".
    void folder(const QString& root, const QString& path) {
        QString p = path;
        QStringList made;
        while (inside(root, p) && p != root && !QFileInfo::exists(p)) {
            made.prepend(p);
            p = QFileInfo(p).absolutePath();
        }
        _folders += made;
    }
    /// A file this run made (an entry's ".part" copy): it goes whatever becomes of the run.
    void file(const QString& path) { _files.append(path); }
    // Files go first because rmdir removes only empty folders. The folders are then taken in
    // reverse, so that an inner one goes before the one around it.
    void undo() {
        for (const QString& f : std::as_const(_files)) {
            QFile::remove(f);
        }
        for (auto it = _folders.crbegin(); it != _folders.crend(); ++it) {
            QDir().rmdir(*it);  // only when empty: a folder that held other files stays
        }
        if (!_targetExisted) {
            QDir().rmdir(_target);
        }
    }

private:
    QString _target;
    bool _targetExisted = false;
    QStringList _files;
    QStringList _folders;
};

// Takes the bytes really unpacked off the budget, which is a reference shared by all entries of
// the run, because the sizes an archive declares need not be true. On failure a partial file may
// remain for the caller's undo; it is closed by then, since the QFile is local.
Result<> writeEntry(zip_t* zip, zip_uint64_t index, const QString& destination, qint64& budget) {
    const QString shown = QFileInfo(destination).fileName();
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(zip, index, 0), &zip_fclose);
    if (!entry) {
        return Result<>::failure(ErrorCode::kInvalid, QStringLiteral("Archive entry cannot be opened: ") +
                                                          QString::fromUtf8(zip_strerror(zip)));
    }
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return Result<>::failure(ErrorCode::kFile, QStringLiteral("File cannot be written: ") + shown);
    }
    QByteArray buffer(kBufferBytes, '\0');
    while (true) {
        // Gives the bytes read, 0 at the end and a negative number on error. libzip compares the
        // checksum only when the end is reached, so a damaged entry can fail here after its data
        // has been written.
        const zip_int64_t n = zip_fread(entry.get(), buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        if (n < 0) {
            return Result<>::failure(ErrorCode::kInvalid,
                                     QStringLiteral("Archive entry is corrupt: ") +
                                         QString::fromUtf8(zip_file_strerror(entry.get())));
        }
        if (n == 0) {
            break;
        }
        // Tested before writing, so the output stays within the limit: with 100 bytes left, a
        // block of 100 is written and leaves 0, and one more byte is refused.
        if (n > budget) {
            return Result<>::failure(
                ErrorCode::kTooLarge,
                QStringLiteral("Archive rejected: it unpacks to more than its size limit"));
        }
        budget -= n;
        if (out.write(buffer.constData(), n) != n) {
            return Result<>::failure(ErrorCode::kFile, QStringLiteral("File cannot be written: ") + shown);
        }
    }
    return Result<>::success();
}

}  // namespace

// Judges the text of the name alone and does not look at the disk; extract adds the checks for
// links and for folders that already exist. The first rule that is broken gives the reason.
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
    if (name.contains(QChar(0))) {
        return QStringLiteral("entry name with a NUL character");
    }
    // Windows also takes a backslash as a separator, so "a\..\b" has to be seen as three segments
    // for its ".." to be found.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QStringList segments = name.split(separators);
    if (segments.size() > 1 && segments.last().isEmpty()) {
        segments.removeLast();  // a folder entry ends with the separator
    }
    for (const QString& segment : std::as_const(segments)) {
        if (segment == QLatin1String("..")) {
            return QStringLiteral("entry path leaves the folder: ") + name;
        }
        // Must come before the Windows check, which would refuse "." for its trailing dot. "a/./b"
        // and "a//b" therefore pass, and extract cleans them to "a/b".
        if (segment.isEmpty() || segment == QLatin1String(".")) {
            continue;
        }
        if (const QString why = windowsSegmentReason(segment); !why.isEmpty()) {
            return QStringLiteral("entry name with %1: ").arg(why) + name;
        }
    }
    return {};
}

Result<> ZipExtractor::extract(const QString& zipPath, const QString& targetDir,
                               const ArchiveLimits& limits) {
    int error = 0;
    // ZIP_CHECKCONS has libzip run extra consistency checks on the archive's structure and refuse
    // to open it when they fail.
    Archive archive{zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error)};
    if (!archive.handle) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString why = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return Result<>::failure(ErrorCode::kInvalid, QStringLiteral("Archive cannot be opened: ") + why);
    }
    const zip_int64_t count = zip_get_num_entries(archive.handle, 0);
    if (count > limits.maxEntries) {
        return refused(QStringLiteral("more than %1 entries").arg(limits.maxEntries));
    }
    Written written(targetDir);
    if (!QDir().mkpath(targetDir)) {
        return Result<>::failure(ErrorCode::kFile, QStringLiteral("Target folder cannot be created"));
    }
    // Resolved only after mkpath, since canonicalFilePath is empty for a folder that does not
    // exist. Links in the target's own path are followed here, so later comparisons set one
    // canonical path against another.
    const QString root = QFileInfo(targetDir).canonicalFilePath();
    QList<QPair<zip_uint64_t, QString>> plan;
    qint64 declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(archive.handle, index, ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        QString reason = rejectReason(name);
        if (reason.isEmpty() && isSymlink(archive.handle, index)) {
            reason = QStringLiteral("symbolic link entry: ") + name;
        }
        const QString destination = QDir::cleanPath(root + QLatin1Char('/') + name);
        if (reason.isEmpty() && (!inside(root, destination) || !existingPartInside(root, destination))) {
            reason = QStringLiteral("entry path leaves the folder: ") + name;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (reason.isEmpty() && zip_stat_index(archive.handle, index, 0, &st) == 0 &&
            (st.valid & ZIP_STAT_SIZE)) {
            // Each size is checked before it is added, so the sum cannot overflow.
            if (st.size > static_cast<zip_uint64_t>(limits.maxTotalBytes - declared)) {
                reason = QStringLiteral("its entries declare more than %1 bytes").arg(limits.maxTotalBytes);
            } else {
                // With a limit of 100 and 60 already declared, an entry of 40 fits and one of 41
                // is refused. An entry without a known size adds nothing here and is held to the
                // limit only while it is written.
                declared += static_cast<qint64>(st.size);
            }
        }
        if (!reason.isEmpty()) {
            written.undo();
            return refused(reason);
        }
        plan.append({index, destination});
    }
    qint64 budget = limits.maxTotalBytes;
    // Entries are written beside their place under a name of their own and renamed once all are
    // whole: an entry failing its check leaves the files the folder held before as they were.
    QSet<QString> taken;
    // All final names are reserved before the first temporary one is chosen, so a temporary file
    // cannot occupy the place of an entry still to come.
    for (const auto& entry : std::as_const(plan)) {
        taken.insert(entry.second);
    }
    QList<QPair<QString, QString>> renames;  // part, destination
    for (const auto& [index, destination] : plan) {
        const char* raw = zip_get_name(archive.handle, index, ZIP_FL_ENC_GUESS);
        // Read from the raw name, because cleanPath has already taken the trailing slash off the
        // destination.
        const bool folder = raw && QString::fromUtf8(raw).endsWith(QLatin1Char('/'));
        const QString folderPath = folder ? destination : QFileInfo(destination).absolutePath();
        written.folder(root, folderPath);
        // The resolved folder is compared again after it is made, since the check in the first
        // pass saw only what existed at that time.
        if (!QDir().mkpath(folderPath) || !inside(root, QFileInfo(folderPath).canonicalFilePath())) {
            written.undo();
            return Result<>::failure(ErrorCode::kFile,
                                     QStringLiteral("Folder cannot be created inside the target"));
        }
        if (!folder) {
            // If the archive holds both "a.txt" and "a.txt.part", the temporary file for "a.txt"
            // becomes "a.txt.1.part".
            QString part = destination + QStringLiteral(".part");
            for (int n = 1; taken.contains(part) || QFileInfo::exists(part); ++n) {
                part = destination + QStringLiteral(".%1.part").arg(n);
            }
            taken.insert(part);
            // Recorded before the writing starts, so that undo also removes a half-written file.
            written.file(part);
            if (const Result<> done = writeEntry(archive.handle, index, part, budget); !done) {
                written.undo();
                return done;
            }
            renames.append({part, destination});
        }
    }
    // QFile::rename does not replace an existing file, so the old one is removed just before. That
    // is also how the second of two entries with the same name takes the place of the first.
    for (const auto& [part, destination] : std::as_const(renames)) {
        // In archive order: a later entry of the same name wins, as it always did.
        if ((QFileInfo::exists(destination) && !QFile::remove(destination)) ||
            !QFile::rename(part, destination)) {
            written.undo();
            return Result<>::failure(ErrorCode::kFile, QStringLiteral("File cannot be written: ") +
                                                           QFileInfo(destination).fileName());
        }
    }
    return Result<>::success();
}

}  // namespace vorlen
