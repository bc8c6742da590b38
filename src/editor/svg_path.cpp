/*
 * Maps a file type to the path of its icon, with one shared icon for archives and a fallback for
 * types it doesn't know.
 */
#include "editor/svg_path.h"

#include <QHash>
#include <QStringList>

namespace vorlen::editor {

// Compares the whole string with regard to case, so "zip" matches but "ZIP" and ".zip" don't;
// callers must pass lower case without the dot.
bool SvgPath::isArchive(const QString& type) {
    static const QStringList archives = {QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("7z"),
                                         QStringLiteral("tar"), QStringLiteral("gz"),  QStringLiteral("bz2"),
                                         QStringLiteral("xz")};
    return archives.contains(type);
}

QString SvgPath::getSvgPath(const QString& type) {
    // Built once, on the first call. Several types may share an icon, as "word" and "docx" do.
    static const QHash<QString, QString> icons = {
        {QStringLiteral("zip"), QStringLiteral("assets/svg/ic_yasuobao.svg")},
        {QStringLiteral("ppt"), QStringLiteral("assets/svg/ic_ppt.svg")},
        {QStringLiteral("pptx"), QStringLiteral("assets/svg/ic_ppt.svg")},
        {QStringLiteral("wps"), QStringLiteral("assets/svg/ic_wps.svg")},
        {QStringLiteral("word"), QStringLiteral("assets/svg/ic_word.svg")},
        {QStringLiteral("exe"), QStringLiteral("assets/svg/ic_exe.svg")},
        {QStringLiteral("excel"), QStringLiteral("assets/svg/ic_excel.svg")},
        {QStringLiteral("application"), QStringLiteral("assets/svg/ic_application.svg")},
        {QStringLiteral("a3d"), QStringLiteral("assets/svg/ic_3d.svg")},
        {QStringLiteral("txt"), QStringLiteral("assets/svg/ic_txt.svg")},
        {QStringLiteral("apk"), QStringLiteral("assets/svg/ic_application.svg")},
        {QStringLiteral("dmg"), QStringLiteral("assets/svg/ic_application.svg")},
        {QStringLiteral("ipa"), QStringLiteral("assets/svg/ic_application.svg")},
        {QStringLiteral("aab"), QStringLiteral("assets/svg/ic_application.svg")},
        {QStringLiteral("pdf"), QStringLiteral("assets/svg/ic_pdf.svg")},
        {QStringLiteral("docx"), QStringLiteral("assets/svg/ic_word.svg")},
    };
    // Asked before the table, so "rar" or "7z" needs no entry there and gets the archive icon.
    if (isArchive(type)) {
        return QStringLiteral("assets/svg/ic_yasuobao.svg");
    }
    // An empty type has no entry either and gets the fallback, so the result is a path for any
    // input.
    return icons.value(type, QStringLiteral("assets/svg/ic_unkonwnFile.svg"));
}

}  // namespace vorlen::editor
