/*
 * Works out file names and paths for transfers. For names, isolatedTaskPath() keeps a path's
 * folder and hands the rest to cacheFileName(), which ends in sanitizeFileName(). For places,
 * isInside() compares results of normalizedPath(), and resolveTaskPath() and relativeTaskPath()
 * build on it to go between stored paths and paths under the home folder. Normalizing looks at the
 * disk, so its answers can change as files and links come and go.
 */
#include "transfer/transfer_file_path.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace vorlen {

namespace {

// Swaps one character for one, so the length stays the same and an empty text stays empty.
QString replaceForbidden(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u < 32 || u == '<' || u == '>' || u == ':' || u == '"' || u == '/' || u == '\\' || u == '|' ||
            u == '?' || u == '*') {
            c = QLatin1Char('_');
        }
    }
    return out;
}

// The extension with its dot, taken after the last separator of either kind.
QString extensionOf(const QString& baseName) {
    const qsizetype sep =
        std::max(baseName.lastIndexOf(QLatin1Char('/')), baseName.lastIndexOf(QLatin1Char('\\')));
    const QString name = baseName.mid(sep + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A lone "." has no extension, ".profile" counts as one in full, and "a.tar.gz" gives ".gz".
    if (dot <= 0 && !(dot == 0 && name.size() > 1)) {
        return {};
    }
    return name.mid(dot);
}

}  // namespace

bool TransferFilePath::isBidiControl(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

bool TransferFilePath::isReservedDeviceName(const QString& name) {
    // Matches the device name alone or before a dot: con.txt is reserved, console.txt is not.
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name).hasMatch();
}

QString TransferFilePath::sanitizeFileName(const QString& name) {
    QString out = replaceForbidden(name);
    out.removeIf([](QChar c) { return isBidiControl(c); });
    // Trimming comes after the bidi controls are gone, as they may hide a trailing dot, and before
    // the device check, so "CON " is caught as CON. A name of dots alone ends up empty and becomes
    // "_".
    while (!out.isEmpty() && (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' ')))) {
        out.chop(1);
    }
    if (out.isEmpty()) {
        return QStringLiteral("_");
    }
    if (isReservedDeviceName(out)) {
        out.prepend(QLatin1Char('_'));
    }
    return out;
}

QString TransferFilePath::cacheFileName(const QString& baseName, const QString& id) {
    const QString safeId = replaceForbidden(id);
    if (safeId.isEmpty()) {
        return sanitizeFileName(baseName);
    }
    const QString ext = replaceForbidden(extensionOf(baseName));
    // The joined name is sanitized as a whole, because an id such as CON gives CON.pdf, which
    // needs the prefix.
    return sanitizeFileName(safeId + ext);
}

QString TransferFilePath::isolatedTaskPath(const QString& path, const QString& id) {
    const qsizetype sep = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // For /d/report.pdf and id 7 the result is /d/7.pdf; a second pass finds the same folder, id
    // and extension and changes nothing.
    const QString dir = sep >= 0 ? path.left(sep + 1) : QString();
    return dir + cacheFileName(path.mid(sep + 1), id);
}

QString TransferFilePath::normalizedPath(const QString& path) {
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    // Resolve links through the nearest part that exists; the rest cannot hold a link yet.
    QString existing = clean;
    QString rest;
    // Walks up until a part exists. If /a/link points to /b and holds no "new", /a/link/new/x.txt
    // leaves /new/x.txt in rest and resolves to /b/new/x.txt. When no slash is left beyond a
    // leading one, the cleaned path is returned.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            return clean;
        }
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return canonical.isEmpty() ? clean : QDir::cleanPath(canonical + rest);
}

bool TransferFilePath::isInside(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) {
        return false;
    }
    const QString p = normalizedPath(path);
    QString f = normalizedPath(folder);
    if (p == f) {
        return true;
    }
    // The slash makes the prefix end at a folder boundary; a root already ends in one, and
    // doubling it would match nothing.
    if (!f.endsWith(QLatin1Char('/'))) {
        f += QLatin1Char('/');
    }
    return p.startsWith(f);
}

bool TransferFilePath::isNetworkPath(const QString& path) {
    // Both separators: a path stored on one platform may be read on the other.
    const QString p = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p.startsWith(QLatin1String("//"));
}

bool TransferFilePath::isReadableLocalFile(const QString& path) {
    // Network paths are turned away before isFile() asks the file system about them.
    if (path.isEmpty() || isNetworkPath(path)) {
        return false;
    }
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile();
}

bool TransferFilePath::isFullPath(const QString& path) {
    // A task path may come from either platform, so both separators count here.
    const QString p = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:/"));
    if (drive.match(p).hasMatch() || p.startsWith(QLatin1String("//"))) {
        return true;
    }
    if (!p.startsWith(QLatin1Char('/'))) {
        return false;
    }
    const QString clean = QDir::cleanPath(p);
    // For /image/a.png the top is /image; a bare "/" gives a top of one character and is not a
    // full path.
    const qsizetype next = clean.indexOf(QLatin1Char('/'), 1);
    const QString top = next < 0 ? clean : clean.left(next);
    return top.size() > 1 && QFileInfo::exists(top);
}

QString TransferFilePath::resolveTaskPath(const QString& taskPath, const QString& home) {
    if (isInside(taskPath, home) || isFullPath(taskPath)) {
        return taskPath;
    }
    // Joined without a separator, so the task path brings its own: /data/u and /image/a.png give
    // /data/u/image/a.png.
    return home + taskPath;
}

QString TransferFilePath::relativeTaskPath(const QString& path, const QString& home) {
    if (!isInside(path, home)) {
        return path;
    }
    const QString p = normalizedPath(path);
    const QString f = normalizedPath(home);
    // With home /data/u, seven characters are cut from /data/u/image/a.png, leaving /image/a.png.
    // A root home ends in a slash, so one character less is cut to keep it.
    return p == f ? QStringLiteral("/") : p.mid(f.endsWith(QLatin1Char('/')) ? f.size() - 1 : f.size());
}

}  // namespace vorlen
