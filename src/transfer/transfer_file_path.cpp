#include "transfer/transfer_file_path.h"

#include <QRegularExpression>

namespace vorlen {

namespace {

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
    if (dot <= 0 && !(dot == 0 && name.size() > 1)) {
        return {};
    }
    return name.mid(dot);
}

}  // namespace

QString TransferFilePath::sanitizeFileName(const QString& name) {
    QString out = replaceForbidden(name);
    while (!out.isEmpty() && (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' ')))) {
        out.chop(1);
    }
    if (out.isEmpty()) {
        return QStringLiteral("_");
    }
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (reserved.match(out).hasMatch()) {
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
    return sanitizeFileName(safeId + ext);
}

QString TransferFilePath::isolatedTaskPath(const QString& path, const QString& id) {
    const qsizetype sep = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString dir = sep >= 0 ? path.left(sep + 1) : QString();
    return dir + cacheFileName(path.mid(sep + 1), id);
}

}  // namespace vorlen
