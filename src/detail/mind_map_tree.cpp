/*
 * Turns a JSON answer into a mind map tree and derives edited copies, outlines, counts and title
 * texts from such trees. A list goes through a strict reader, where one malformed element refuses
 * the whole answer. An object goes through a lenient reader, which passes over what it cannot use
 * and numbers nodes that have no readable id. Nodes hold their children by value, so an edit
 * rebuilds the tree from the leaves up and leaves the old one untouched. Both outline walkers
 * share one scheme: the parent decides the depth its children start at.
 */
#include "detail/mind_map_tree.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

#include "foundation/local_log.h"

namespace vorlen::detail {
namespace {

// Gives one text for a value of whatever JSON type, so that the readers accept a title or id sent
// as text or as a number. Null and a missing key give an empty text; lists and maps come back as
// compact JSON.
QString textForm(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            return {};
        case QJsonValue::String:
            return v.toString();
        case QJsonValue::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double: {
            const double d = v.toDouble();
            // Whole numbers print without exponent or fraction, so 12.0 becomes "12" and
            // parseInteger can read it back. The bound lies just under 2^53, up to which a double
            // holds every whole number exactly, and it keeps the cast in range.
            if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.0e15) {
                return QString::number(static_cast<qint64>(d));
            }
            return QString::number(d, 'g', 17);
        }
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

/// Decimal with an optional sign, or hexadecimal after "0x"; white space around is ignored.
std::optional<qint64> parseInteger(const QString& raw) {
    QString s = raw.trimmed();
    if (s.isEmpty()) {
        return std::nullopt;
    }
    bool negative = false;
    // The sign is taken off first so that it also works before a hexadecimal number: "-0x10" gives
    // -16. As the digits are read without it, "-9223372036854775808" overflows on its digits and
    // is refused.
    if (s.front() == u'+' || s.front() == u'-') {
        negative = s.front() == u'-';
        s.remove(0, 1);
    }
    bool ok = false;
    qint64 value = 0;
    if (s.startsWith(QLatin1String("0x")) || s.startsWith(QLatin1String("0X"))) {
        const QString digits = s.mid(2);
        if (digits.isEmpty()) {
            return std::nullopt;
        }
        value = digits.toLongLong(&ok, 16);
    } else {
        for (const QChar c : s) {
            // The loop refuses "1.5", "1 2" and a second sign. isDigit also accepts digits of
            // other scripts, hence the limit to ASCII. A lone "+" leaves nothing to loop over and
            // is refused by toLongLong instead.
            if (!c.isDigit() || c.unicode() > 127) {
                return std::nullopt;
            }
        }
        value = s.toLongLong(&ok, 10);
    }
    if (!ok) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// The lenient way to read an id: a fraction is rounded, so 2.5 gives 3, where parseInteger on the
// text "2.5" gives nothing.
std::optional<qint64> readInteger(const QJsonValue& v) {
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The limit stays a little below the largest qint64, about 9.22e18, because rounding a
        // value outside that range has no defined result.
        if (!std::isfinite(d) || std::abs(d) > 9.2e18) {
            return std::nullopt;
        }
        return static_cast<qint64>(std::llround(d));  // halves away from zero
    }
    if (v.isString()) {
        return parseInteger(v.toString());
    }
    return std::nullopt;
}

/// The value of the first key of `keys` that is present and not null.
QJsonValue firstOf(const QJsonObject& o, std::initializer_list<const char*> keys) {
    // An empty text counts as present: with "title" set to "" and "name" set to "A", the result is
    // "".
    for (const char* key : keys) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull()) {
            return v;
        }
    }
    return QJsonValue(QJsonValue::Undefined);
}

// The lenient reader. It has no way to fail: children that are not maps are skipped, and a style
// that is not a map leaves the style unset.
MindMapTreeNode parseNode(const QJsonObject& o, qint64& seq) {
    MindMapTreeNode node;
    if (const std::optional<qint64> id = readInteger(firstOf(o, {"id"}))) {
        node.id = *id;
    } else {
        // The counter is shared by the whole tree and raised before the children are read, so
        // nodes without a readable id are numbered parents first: a root and its two leaves get 1,
        // 2 and 3.
        node.id = ++seq;
    }
    node.title = textForm(firstOf(o, {"title", "name", "label"}));
    node.titleAlt = textForm(firstOf(o, {"title_alt", "titleAlt", "en", "english"}));
    const QString color = textForm(firstOf(o, {"edge_color", "edgeColor"}));
    if (!color.isEmpty()) {
        node.edgeColor = color;
    }
    const QJsonValue style = firstOf(o, {"style"});
    if (style.isObject()) {
        node.style = MindTextStyle::fromJson(style.toObject());
    }
    const QJsonValue children = firstOf(o, {"children", "Children"});
    if (children.isArray()) {
        const QJsonArray list = children.toArray();
        for (const QJsonValue& child : list) {
            if (child.isObject()) {
                node.children.push_back(parseNode(child.toObject(), seq));
            }
        }
    }
    return node;
}

/// Each nested level is a bounded recursion: a deeper answer is refused, not a stack overflow.
constexpr int kMaxStrictDepth = 512;

// The strict reader. A failure at whatever level passes straight up and drops everything read so
// far, and `error` keeps the message of the place that failed. It knows fewer key spellings than
// parseNode: "name" or "label" is no title here.
std::optional<MindMapTreeNode> strictNode(const QJsonObject& o, int depth, QString* error) {
    // The top node has depth 0, so 513 levels are accepted and the next one is refused.
    if (depth > kMaxStrictDepth) {
        if (error) {
            *error = QStringLiteral("tree deeper than ") + QString::number(kMaxStrictDepth);
        }
        return std::nullopt;
    }
    MindMapTreeNode node;
    QJsonValue children = o.value(QLatin1String("children"));
    if (children.isNull() || children.isUndefined()) {
        children = o.value(QLatin1String("Children"));
    }
    // A "children" value that is not a list makes the node a leaf, not an error. Children are read
    // before the node's own style, so when both are malformed the child's message is the one
    // reported.
    if (children.isArray()) {
        const QJsonArray list = children.toArray();
        for (const QJsonValue& child : list) {
            if (!child.isObject()) {
                if (error) {
                    *error = QStringLiteral("child is not a map: ") + textForm(child);
                }
                return std::nullopt;
            }
            std::optional<MindMapTreeNode> read = strictNode(child.toObject(), depth + 1, error);
            if (!read) {
                return std::nullopt;
            }
            node.children.push_back(std::move(*read));
        }
    }
    // An id that is missing or not a whole number becomes 0, and several nodes may carry that 0.
    // Number and text forms are equal here: 7 and "7" both give 7.
    node.id = parseInteger(textForm(o.value(QLatin1String("id")))).value_or(0);
    node.title = textForm(o.value(QLatin1String("title")));
    node.titleAlt = textForm(o.value(QLatin1String("titleAlt")));
    if (o.contains(QLatin1String("edge_color")) && !o.value(QLatin1String("edge_color")).isNull()) {
        node.edgeColor = textForm(o.value(QLatin1String("edge_color")));
    }
    const QJsonValue style = o.value(QLatin1String("style"));
    if (!style.isUndefined() && !style.isNull()) {
        if (!style.isObject()) {
            if (error) {
                *error = QStringLiteral("style is not a map: ") + textForm(style);
            }
            return std::nullopt;
        }
        node.style = MindTextStyle::fromJson(style.toObject());
    }
    return node;
}

// Copies the whole subtree, children first, whether or not anything matches. The search does not
// stop at the first hit, so `count` adds up the matches of all levels.
MindMapTreeNode replaceTitle(const MindMapTreeNode& node, qint64 id, const QString& title, int& count) {
    std::vector<MindMapTreeNode> children;
    children.reserve(node.children.size());
    for (const MindMapTreeNode& child : node.children) {
        children.push_back(replaceTitle(child, id, title, count));
    }
    const bool match = node.id == id;
    count += match ? 1 : 0;
    return node.copyWith(std::move(children), match ? title : node.title);
}

// A node with a blank title writes no line and hands its own depth on, so its children move up
// into its place.
void outlineMarkdown(const MindMapTreeNode& node, int depth, QStringList& lines) {
    const QString title = node.title.trimmed();
    int childDepth = depth;
    if (!title.isEmpty()) {
        const int header = node.style && node.style->header ? static_cast<int>(*node.style->header) : 0;
        if (header >= 1 && header <= 4) {
            lines.append(QString(header, u'#') + u' ' + title);
            // List indentation starts again below a heading. A plain "A" with child "B" gives "-
            // A" and "  - B", while a child "D" of the level 2 heading "C" gives "## C" and "- D".
            childDepth = 0;
        } else {
            lines.append(QString(depth * 2, u' ') + QStringLiteral("- ") + title);
            childDepth = depth + 1;
        }
    }
    for (const MindMapTreeNode& child : node.children) {
        outlineMarkdown(child, childDepth, lines);
    }
}

void outlineLines(const MindMapTreeNode& node, int depth, std::vector<MindMapOutlineLine>& out) {
    int childDepth = depth;
    // Blank titles are left out at depth 0 alone, which hides the untitled root made for a list
    // answer; deeper down they still get a line. Headings do not reset the depth here, unlike in
    // outlineMarkdown.
    if (!(depth == 0 && node.title.trimmed().isEmpty())) {
        MindMapOutlineLine line;
        line.depth = depth;
        const int header = node.style && node.style->header ? static_cast<int>(*node.style->header) : 0;
        if (header >= 1 && header <= 4) {
            line.header = header;
        }
        // A plain "X" at depth 2 becomes four blanks, the bullet and "X"; a heading keeps the
        // blanks but has no bullet.
        line.text = QString(depth * 2, u' ') + (line.header ? QString() : QStringLiteral("• ")) + node.title;
        out.push_back(std::move(line));
        childDepth = depth + 1;
    }
    for (const MindMapTreeNode& child : node.children) {
        outlineLines(child, childDepth, out);
    }
}

bool isLineSeparator(char16_t c) {
    return c == u'\r' || c == u'\n' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

}  // namespace

// The level may come as 2 or "2". Text such as "h2" leaves the header unset, and the outlines then
// treat the node as a plain item.
MindTextStyle MindTextStyle::fromJson(const QJsonObject& o) {
    MindTextStyle style;
    const QJsonValue v = o.value(QLatin1String("header"));
    if (!v.isUndefined() && !v.isNull()) {
        style.header = parseInteger(textForm(v));
    }
    return style;
}

QJsonObject MindTextStyle::toJson() const {
    return QJsonObject{{QStringLiteral("header"), header ? QJsonValue(*header) : QJsonValue()}};
}

std::optional<MindMapTreeNode> MindMapTreeNode::fromJson(const QJsonObject& o, QString* error) {
    return strictNode(o, 0, error);
}

QJsonObject MindMapTreeNode::toJson() const {
    QJsonArray list;
    for (const MindMapTreeNode& child : children) {
        list.append(child.toJson());
    }
    // The id is written as text so that large values keep all their digits in readers that hold
    // JSON numbers as doubles. Unset colour and style appear as null, so the set of keys is the
    // same for each node.
    return QJsonObject{{QStringLiteral("id"), QString::number(id)},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("titleAlt"), titleAlt},
                       {QStringLiteral("children"), list},
                       {QStringLiteral("edgeColor"), edgeColor ? QJsonValue(*edgeColor) : QJsonValue()},
                       {QStringLiteral("style"), style ? QJsonValue(style->toJson()) : QJsonValue()}};
}

// Both arguments are taken by value and moved in, so a caller that moves its list avoids a deep
// copy. This node's own children are not copied at all.
MindMapTreeNode MindMapTreeNode::copyWith(std::vector<MindMapTreeNode> newChildren, QString newTitle) const {
    MindMapTreeNode node;
    node.id = id;
    node.title = std::move(newTitle);
    node.titleAlt = titleAlt;
    node.children = std::move(newChildren);
    node.edgeColor = edgeColor;
    node.style = style;
    return node;
}

int MindMapTreeNode::subtreeNodeCount() const {
    int n = 1;
    for (const MindMapTreeNode& child : children) {
        n += child.subtreeNodeCount();
    }
    return n;
}

// Counts levels, not edges: a leaf gives 1, and a node with one child and one grandchild gives 3.
// The subtree is walked again at each call, as nothing is cached.
int MindMapTreeNode::maxDepthFromHere() const {
    int deepest = 0;
    for (const MindMapTreeNode& child : children) {
        deepest = std::max(deepest, child.maxDepthFromHere());
    }
    return deepest + 1;
}

std::optional<MindMapTreeNode> MindMapTreeNodeMapper::fromRemoteData(const QJsonValue& data) {
    if (data.isArray()) {
        // This root stands for no element of the list: it keeps id 0 and an empty title and just
        // holds the elements as children. An empty list gives this root alone.
        MindMapTreeNode root;
        const QJsonArray list = data.toArray();
        for (const QJsonValue& element : list) {
            QString error;
            if (!element.isObject()) {
                LogUtils::e(QStringLiteral("思维导图数据解析失败：element is not a map: ") +
                            textForm(element));
                return std::nullopt;
            }
            std::optional<MindMapTreeNode> child = MindMapTreeNode::fromJson(element.toObject(), &error);
            if (!child) {
                LogUtils::e(QStringLiteral("思维导图数据解析失败：") + error);
                return std::nullopt;
            }
            root.children.push_back(std::move(*child));
        }
        return root;
    }
    if (!data.isObject()) {
        return std::nullopt;
    }
    QJsonObject current = data.toObject();
    // Each key is looked up in the map the previous step reached, so nested wrappers open in this
    // order: "mind_map" around "root" is opened twice, but "root" around "tree" just once. Without
    // a wrapper the map itself is the root, so even an empty map gives a tree of one untitled
    // node.
    for (const char* key : {"mind_map", "mindMap", "tree", "root", "content"}) {
        const QJsonValue v = current.value(QLatin1String(key));
        if (v.isObject()) {
            current = v.toObject();
        }
    }
    qint64 seq = 0;
    return parseNode(current, seq);
}

// A count of 0 means the returned tree equals the given one.
MindMapNodeTitleUpdate replaceMindMapNodeTitle(const MindMapTreeNode& root, qint64 id, const QString& title) {
    int count = 0;
    MindMapTreeNode rebuilt = replaceTitle(root, id, title, count);
    return MindMapNodeTitleUpdate{std::move(rebuilt), count};
}

bool hasSameMindMapTopology(const MindMapTreeNode& a, const MindMapTreeNode& b) {
    // Comparing the sizes first keeps the index below valid for both lists. Order matters:
    // children 1, 2 and children 2, 1 are different shapes.
    if (a.id != b.id || a.children.size() != b.children.size()) {
        return false;
    }
    for (size_t i = 0; i < a.children.size(); ++i) {
        if (!hasSameMindMapTopology(a.children[i], b.children[i])) {
            return false;
        }
    }
    return true;
}

bool mindMapTitleIsEmpty(const QString& title) {
    return title.trimmed().isEmpty();
}

QString mindMapDisplayTitle(const QString& title) {
    const QString trimmed = title.trimmed();
    // The limit applies after trimming, so outer blanks do not use it up. A title of 51 units
    // becomes 50 units and the ellipsis.
    if (trimmed.size() > 50) {
        return trimmed.left(50) + QStringLiteral("…");
    }
    return trimmed;
}

QString mindMapOutlineToMarkdown(const MindMapTreeNode& root) {
    QStringList lines;
    outlineMarkdown(root, 0, lines);
    return lines.join(u'\n');
}

std::vector<MindMapOutlineLine> mindMapOutlineLines(const MindMapTreeNode& root) {
    std::vector<MindMapOutlineLine> out;
    outlineLines(root, 0, out);
    return out;
}

int mindMapRuneCount(const QString& text) {
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair counts as one, and the bounds check comes before the look at the next
        // unit. A surrogate without its partner counts as one by itself.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
        ++n;
    }
    return n;
}

QString limitMindMapNodeTitleRunes(const QString& text) {
    int runes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The check runs before a code point is consumed, so `i` stands on a boundary and the cut
        // cannot fall inside a pair. A text of exactly 200 code points leaves the loop first and
        // is returned whole.
        if (runes == kMindMapNodeTitleMaxRunes) {
            return text.left(i);
        }
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
        ++runes;
    }
    return text;
}

QString stripMindMapLineSeparators(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Separators vanish without a blank in their place: "a", line feed, "b" becomes "ab".
        if (!isLineSeparator(c.unicode())) {
            out.append(c);
        }
    }
    return out;
}

qint64 resolveMindMapContentLength(std::optional<qint64> contentLength,
                                   const std::vector<std::optional<QString>>& texts) {
    // A length of 0 or below is treated like a missing one. The texts are then tried in order and
    // their lengths are not added up: a blank text followed by " abc " gives 3.
    if (contentLength && *contentLength > 0) {
        return *contentLength;
    }
    for (const std::optional<QString>& text : texts) {
        const QString trimmed = text.value_or(QString()).trimmed();
        if (!trimmed.isEmpty()) {
            return trimmed.size();
        }
    }
    return 0;
}

}  // namespace vorlen::detail
