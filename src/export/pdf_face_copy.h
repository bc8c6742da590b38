#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vorlen::exporting {

/// Copies of font faces made only for the PDF writer. The writer maps each glyph back to the
/// first code point that names it, so a glyph that a CJK radical (U+2E80–U+2FDF) shares with an
/// ideograph reads back as the radical, and a glyph reached only through a substitution reads
/// back as nothing. The copy's character map leaves the radicals out, it has no substitutions,
/// and it carries a family name of its own so it never replaces the installed face.
class PdfFaceCopy final {
public:
    /// The face `faceIndex` of `file` (a font or a collection) as a standalone font named
    /// `family`, or nothing when the file is not what its tables claim (every offset and
    /// length is checked before it is read).
    [[nodiscard]] static std::optional<QByteArray> make(const QByteArray& file, int faceIndex,
                                                        const QString& family);
    /// The index of the face of `file` whose family is `family`, or nothing.
    [[nodiscard]] static std::optional<int> faceNamed(const QByteArray& file, const QString& family);
};

}  // namespace vorlen::exporting
