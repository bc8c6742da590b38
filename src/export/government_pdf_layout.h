#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

#include "export/pdf_blocks.h"

namespace vorlen::exporting {

/// The faces of an official document: the body, the first heading face, and the face of each
/// header level that has one of its own.
struct GovernmentPdfFonts {
    QFont bodyFont;
    QFont headingOneFont;
    QHash<int, QFont> headerFonts;
};

/// One paragraph of an official document: its text runs and the attributes of its line end.
struct GovernmentParagraph {
    QList<std::pair<QString, QJsonObject>> segments;
    QJsonObject attributes;
    [[nodiscard]] QString text() const;
};

/// The typography of Chinese official documents on A4 (28, 37, 26, 35 mm margins): a centred
/// title, four heading levels told by their numbering, body paragraphs indented two characters
/// and set on a grid of character cells, justified, with no closing mark first and no opening
/// mark last on a line. One block per printed line.
class GovernmentPdfLayout final {
public:
    static inline const QString kClosing = QStringLiteral("，。；：！？、）》】”’」』");
    static inline const QString kOpening = QStringLiteral("（《【“‘「『");

    [[nodiscard]] static PdfPageGeometry geometry();
    /// The line blocks, or nothing when a paragraph's "header" is not a whole number.
    [[nodiscard]] static std::optional<QList<PdfBlock>> buildPageElements(const QJsonArray& ops,
                                                                          const GovernmentPdfFonts& fonts);

    [[nodiscard]] static QList<GovernmentParagraph> collectParagraphs(const QJsonArray& ops);
    /// The level (1 title, 2 to 5 headings) or none for body text; a "header" that is not a
    /// whole number fails (nothing, with `failed` set).
    [[nodiscard]] static std::optional<int> resolveHeaderLevel(const GovernmentParagraph& paragraph,
                                                               bool* failed = nullptr);
    [[nodiscard]] static QStringList splitTextClusters(const QString& text);
    /// Width of a cluster in character cells.
    [[nodiscard]] static double unitWidth(const QString& cluster);
    [[nodiscard]] static QList<QStringList> wrapText(const QString& text, double indent, double width);
    [[nodiscard]] static QStringList combineLineTokens(const QStringList& clusters);
};

}  // namespace vorlen::exporting
