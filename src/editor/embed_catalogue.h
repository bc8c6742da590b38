#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorlen::editor {

/// The embed kinds of note content.
namespace embed_kind {
inline const QString kImage = QStringLiteral("styled-image");
inline const QString kVideo = QStringLiteral("styled-video");
inline const QString kFile = QStringLiteral("styled-file");
inline const QString kAudio = QStringLiteral("styled-audio");
inline const QString kTag = QStringLiteral("styled-tag");
inline const QString kMention = QStringLiteral("styled-embedQuote-mention");
inline const QString kTable = QStringLiteral("table");
inline const QString kLatexMath = QStringLiteral("latex-math");
inline const QString kMathFormula = QStringLiteral("math-formula");
inline const QString kDivider = QStringLiteral("divider");
inline const QString kStyledMention = QStringLiteral("styled-mention");
}  // namespace embed_kind

/// The data of a "table" embed.
struct TableData {
    QStringList headers;
    QList<QStringList> rows;
    QStringList alignments;

    /// Reads the map, or its JSON text; a non-string cell or a row that is not a list fails.
    static std::optional<TableData> fromJson(const QJsonValue& value);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const TableData&) const = default;
};

/// Builders of embed inserts ({kind: data}).
class Embeds final {
public:
    /// A media embed ("styled-image", "styled-video", "styled-file") carries its JSON text.
    [[nodiscard]] static QJsonObject media(const QString& kind, const QJsonObject& mediaJson);
    /// Media data as an object, whether it arrived as JSON text or already decoded.
    [[nodiscard]] static std::optional<QJsonObject> mediaData(const QJsonValue& data);
    [[nodiscard]] static QJsonObject mention(const QString& uniqueId, const QString& title);
    [[nodiscard]] static QJsonObject divider();
    [[nodiscard]] static QJsonObject table(const TableData& table);
    [[nodiscard]] static QJsonObject latexMath(const QString& source);
    /// The kind of an embed insert (its single key).
    [[nodiscard]] static QString kindOf(const QJsonObject& embed);
    /// The plain-text form an embed stands for wherever content becomes text (search): "@" and
    /// the title for a mention, the name for a tag, the table as Markdown, "[数学公式: " + the
    /// source as stored + "]" for LaTeX, and U+FFFC for every other kind.
    [[nodiscard]] static QString plainTextOf(const QJsonObject& embed);
    /// Whether a builder of the catalogue shows the kind (others fall back to the unknown builder).
    [[nodiscard]] static bool isKnownKind(const QString& kind);
};

}  // namespace vorlen::editor
