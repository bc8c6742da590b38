#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>
#include <optional>

#include "export/government_pdf_layout.h"
#include "foundation/result.h"

namespace vorlen::exporting {

enum class GovernmentPdfFontRole { body, headingOne, headingTwo };

/// One usable face found on the system: TrueType outlines and Chinese coverage.
struct LoadedSystemFont {
    /// The face as a standalone font (a face of a collection is extracted from it).
    QByteArray face;
    /// Its PostScript name, or its index in its file as text when it has none.
    QString name;
    /// The file's path, and "#" with the face's index for a face of a collection.
    QString source;
};

/// The Chinese TrueType faces installed in the system, chosen for the three roles of an official
/// document by a score on their path and name (Song for the body, Hei for first-level headings,
/// Kai for second-level ones, each falling back to the body's face). Every read of font data is
/// bounds-checked; found once per process, and nothing is kept when no face is found.
class SystemPdfFontLoader final {
public:
    using Log = std::function<void(const QString&)>;

    static inline const QString kNoFont = QStringLiteral("未找到可嵌入且包含中文字符的系统字体");

    /// The faces of the system's font folders, cached after the first success.
    [[nodiscard]] static std::optional<GovernmentPdfFonts> loadGovernmentDocumentFonts(const Log& info = {},
                                                                                       const Log& warn = {});
    /// The same from `folders`, not cached.
    [[nodiscard]] static std::optional<GovernmentPdfFonts> loadFrom(const QStringList& folders,
                                                                    const Log& info = {},
                                                                    const Log& warn = {});
    /// Tests: the folders the cached call scans (none: the system's) and an empty cache.
    static void setFolderSource(std::function<QStringList()> folders);

    /// The ".ttf" and ".ttc" files (any case) under the folders, links not followed, in order found.
    [[nodiscard]] static QStringList discoverSystemFontFiles(const QStringList& folders);
    /// The usable faces of the files, the best-scoring paths first; with `stopAfterFirstChineseFont`
    /// only the first one found.
    [[nodiscard]] static QList<LoadedSystemFont> loadFontFaces(const QStringList& paths, const Log& warn,
                                                               bool stopAfterFirstChineseFont = false);
    [[nodiscard]] static int fontScore(const QString& text, GovernmentPdfFontRole role);
    [[nodiscard]] static int combinedFontScore(const QString& text);
    /// The face scoring highest for the role (the earliest among equals), none below 2.
    [[nodiscard]] static std::optional<LoadedSystemFont> bestFont(const QList<LoadedSystemFont>& faces,
                                                                  GovernmentPdfFontRole role);

    [[nodiscard]] static QMap<QString, quint32> tableOffsets(const QByteArray& font);
    [[nodiscard]] static bool isEmbeddableTrueType(const QByteArray& font);
    [[nodiscard]] static bool supportsChinese(const QByteArray& font);
    [[nodiscard]] static bool format4Contains(const QByteArray& font, qint64 subtable, quint32 codePoint);
    [[nodiscard]] static bool format12Contains(const QByteArray& font, qint64 subtable, quint32 codePoint);
    /// The face `index` of a collection as a standalone font with its checksum adjusted.
    [[nodiscard]] static Result<QByteArray> extractTrueTypeCollectionFont(const QByteArray& collection,
                                                                          int index);
    [[nodiscard]] static quint32 checksum(const QByteArray& bytes);

    /// The indexes of the faces of a file (one, or each of a collection) with TrueType outlines.
    [[nodiscard]] static QList<int> trueTypeFaces(const QByteArray& file);
};

}  // namespace vorlen::exporting
