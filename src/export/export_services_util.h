#pragma once

#include <QDateTime>
#include <QString>

#include "models/content_bean.h"

namespace vorlen::exporting {

/// The generated names of exported notes and the rule that turns a picked folder into the
/// target file. Exports never ask for a file name.
class ExportServicesUtil final {
public:
    /// Longest title, in UTF-16 units, that goes into a file name.
    static constexpr int kMaxTitleUnits = 100;

    /// The file name without extension: the title (or a short name from the note's text, or
    /// "Vorlen笔记"), "_" and the 14 digits of `now`. Characters a file name may not hold are
    /// removed from the title, so a title never names another folder.
    [[nodiscard]] static QString generateFileName(const ContentBean& note,
                                                  const QDateTime& now = QDateTime::currentDateTime());
    /// An existing folder gives folder/name.ext (".ext" added unless the name ends with it); any
    /// other path is a file path that gets ".ext" unless it ends with it in any letter case.
    [[nodiscard]] static QString resolveExportPathWithExt(const QString& path, const QString& fileName,
                                                          const QString& extension);
    /// The title without the characters Windows refuses in a file name, cut to kMaxTitleUnits.
    [[nodiscard]] static QString safeTitle(const QString& title);
    /// Writes the exported file whole or not at all (a temporary file renamed over the target).
    [[nodiscard]] static bool writeTarget(const QString& path, const QByteArray& bytes);
};

}  // namespace vorlen::exporting
