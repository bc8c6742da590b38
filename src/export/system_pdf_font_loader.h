#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

#include "export/government_pdf_layout.h"

namespace vorlen::exporting {

/// The Chinese TrueType faces installed in the system, for official documents. Only faces with
/// TrueType outlines (a "glyf" table) that hold 文 count: the PDF writer embeds those whole and
/// exactly. Found once per process; nothing is kept when none is found.
class SystemPdfFontLoader final {
public:
    /// The faces from the system's font folders, or nothing.
    [[nodiscard]] static std::optional<GovernmentPdfFonts> loadGovernmentDocumentFonts();
    /// The same from `folders` (tests pass fixtures), not cached.
    [[nodiscard]] static std::optional<GovernmentPdfFonts> loadFrom(const QStringList& folders);
    /// The faces of a font file (one, or each of a collection) that have TrueType outlines:
    /// their indexes in the file. Reads through bounds checks only.
    [[nodiscard]] static QList<int> trueTypeFaces(const QByteArray& file);
};

}  // namespace vorlen::exporting
