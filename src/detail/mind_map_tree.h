#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vorlen::detail {

/// The heading level of a node's title (1 to 4); anything else marks a plain item.
struct MindTextStyle {
    std::optional<qint64> header;

    [[nodiscard]] static MindTextStyle fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const MindTextStyle&) const = default;
};

/// One node of a note's mind map. Trees are immutable once built: edits build a new tree.
struct MindMapTreeNode {
    qint64 id = 0;
    QString title;
    QString titleAlt;  // carried through copies, never shown
    std::vector<MindMapTreeNode> children;
    std::optional<QString> edgeColor;  // the colour of the edge into this node, as hex text
    std::optional<MindTextStyle> style;

    /// The strict reader of list-shaped answers; nothing when an element is malformed.
    [[nodiscard]] static std::optional<MindMapTreeNode> fromJson(const QJsonObject& o,
                                                                 QString* error = nullptr);
    /// The diagnostic form, for log lines only.
    [[nodiscard]] QJsonObject toJson() const;
    /// Same id, titleAlt, colour and style with the given children and title.
    [[nodiscard]] MindMapTreeNode copyWith(std::vector<MindMapTreeNode> newChildren, QString newTitle) const;

    [[nodiscard]] int subtreeNodeCount() const;
    [[nodiscard]] int maxDepthFromHere() const;
};

/// The server's answer, in any of its shapes, as one tree; nothing when no usable tree is in it
/// (after one error log line).
class MindMapTreeNodeMapper final {
public:
    [[nodiscard]] static std::optional<MindMapTreeNode> fromRemoteData(const QJsonValue& data);
};

struct MindMapNodeTitleUpdate {
    MindMapTreeNode root;
    int matchCount = 0;
};

/// A new tree in which every node carrying `id` has `title`; counts them.
[[nodiscard]] MindMapNodeTitleUpdate replaceMindMapNodeTitle(const MindMapTreeNode& root, qint64 id,
                                                             const QString& title);
/// Same ids in the same shape (titles, colours and styles aside).
[[nodiscard]] bool hasSameMindMapTopology(const MindMapTreeNode& a, const MindMapTreeNode& b);
[[nodiscard]] bool mindMapTitleIsEmpty(const QString& title);
/// Trimmed; past 50 UTF-16 units the first 50 and "…".
[[nodiscard]] QString mindMapDisplayTitle(const QString& title);
/// The outline as Markdown: headings for header 1–4, indented list items otherwise.
[[nodiscard]] QString mindMapOutlineToMarkdown(const MindMapTreeNode& root);

/// One line of the outline view, as it is drawn.
struct MindMapOutlineLine {
    int depth = 0;
    std::optional<int> header;  // 1..4
    QString text;               // indentation, bullet and title
};
[[nodiscard]] std::vector<MindMapOutlineLine> mindMapOutlineLines(const MindMapTreeNode& root);

/// Node titles are at most this many code points.
inline constexpr int kMindMapNodeTitleMaxRunes = 200;
/// The first 200 code points; a character outside the basic plane is never split.
[[nodiscard]] QString limitMindMapNodeTitleRunes(const QString& text);
[[nodiscard]] int mindMapRuneCount(const QString& text);
/// Removes carriage returns, line feeds, U+0085, U+2028 and U+2029.
[[nodiscard]] QString stripMindMapLineSeparators(const QString& text);

/// The length that decides whether a note has enough text for a mind map: the word count when
/// above 0, else the trimmed UTF-16 length of the first text that is not blank.
[[nodiscard]] qint64 resolveMindMapContentLength(std::optional<qint64> contentLength,
                                                 const std::vector<std::optional<QString>>& texts);

}  // namespace vorlen::detail
