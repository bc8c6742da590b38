/*
 * Names, places and writes the files that exports produce. A caller such as the Word export first
 * builds a name from the note and a time, then joins it with the picked path, and last hands the
 * bytes over for writing. The functions keep no state between calls, so only the caller sets that
 * order.
 */
#include "export/export_services_util.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "foundation/date_format_util.h"
#include "transfer/transfer_file_path.h"

namespace vorlen::exporting {
namespace {

constexpr int kShortNameLength = 8;

// Control characters, DEL and bidi controls go too; the last could make a name display in another
// order than it is stored.
bool refusedInFileName(QChar c) {
    static const QString kRefused = QStringLiteral("\\/:*?\"<>|");
    return c.unicode() < 0x20 || c.unicode() == 0x7F || kRefused.contains(c) ||
           TransferFilePath::isBidiControl(c);
}

/// The characters of the content items' texts that name a note: CJK ideographs, ASCII letters
/// and digits, at most eight.
QString shortName(const ContentList& items) {
    static const QRegularExpression kOther(QStringLiteral("[^\\x{4e00}-\\x{9fa5}a-zA-Z0-9]"));
    QString name;
    for (const ContentItem& item : items) {
        if (item.isEmbed() || !item.insert) {
            continue;
        }
        QString text = *item.insert;
        text.remove(kOther);
        // Takes only the room that is left: "会议" followed by "Plan 2024" gives 2 characters, then
        // 6 of "Plan2024", so "会议Plan20".
        name += text.left(kShortNameLength - name.size());
        if (name.size() >= kShortNameLength) {
            break;
        }
    }
    return name;
}

}  // namespace

QString ExportServicesUtil::safeTitle(const QString& title) {
    QString out;
    out.reserve(title.size());
    for (QChar c : title) {
        if (!refusedInFileName(c)) {
            out.append(c);
        }
    }
    if (out.size() > kMaxTitleUnits) {
        // Never cut a surrogate pair in half.
        const int cut = out.at(kMaxTitleUnits - 1).isHighSurrogate() ? kMaxTitleUnits - 1 : kMaxTitleUnits;
        // With a high surrogate at index 99 the cut is 99, otherwise 100.
        out.truncate(cut);
    }
    return out;
}

QString ExportServicesUtil::generateFileName(const ContentBean& note, const QDateTime& now) {
    const QString date = DateFormatUtil::formatJustNoDivider(now);
    const QString title = note.title.value_or(QString());
    if (!title.isEmpty()) {
        const QString name = safeTitle(title) + u'_' + date;
        // "aux.txt_…" still opens the device on Windows: the part before the first dot counts.
        return TransferFilePath::isReservedDeviceName(name) ? u'_' + name : name;
    }
    const ContentList items = note.content.value_or(ContentList());
    if (items.isEmpty()) {
        return QStringLiteral("Vorlen笔记_") + date;
    }
    return shortName(items) + u'_' + date;
}

QString ExportServicesUtil::resolveExportPathWithExt(const QString& path, const QString& fileName,
                                                     const QString& extension) {
    const QString dotted = u'.' + extension;
    // The folder case matches the extension case-sensitively: "a.DOCX" becomes "a.DOCX.docx"
    // there, while a file path ending in ".DOCX" stays as it is.
    if (QFileInfo(path).isDir()) {
        const QString name = fileName.endsWith(dotted) ? fileName : fileName + dotted;
        return QDir(path).filePath(name);
    }
    if (path.toLower().endsWith(dotted.toLower())) {
        return path;
    }
    return path + dotted;
}

bool ExportServicesUtil::writeTarget(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The result needs no check here, because QSaveFile remembers a write error and commit() then
    // returns false, leaving an existing target untouched.
    file.write(bytes);
    return file.commit();
}

}  // namespace vorlen::exporting
