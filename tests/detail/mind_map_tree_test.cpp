// The mind map's tree: the mapper over every shape the server answers, the title functions,
// the outline's Markdown and the small tree utilities.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "detail/mind_map_tree.h"
#include "foundation/local_log.h"

using namespace vorlen;
using namespace vorlen::detail;

namespace {

// A document's top level is a list or a map. Text that does not parse would come out as an empty
// map, and single values have to be passed to the mapper directly.
QJsonValue parse(const char* json) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Lists the node first and then each child's whole subtree. Repeated ids are kept, since several
// nodes can share one.
std::vector<qint64> preorderIds(const MindMapTreeNode& node) {
    std::vector<qint64> ids{node.id};
    for (const MindMapTreeNode& child : node.children) {
        const std::vector<qint64> sub = preorderIds(child);
        ids.insert(ids.end(), sub.begin(), sub.end());
    }
    return ids;
}

// Without a header the style itself stays absent, which is not the same as a style that has no
// header.
MindMapTreeNode node(qint64 id, const QString& title, std::vector<MindMapTreeNode> children = {},
                     std::optional<qint64> header = std::nullopt) {
    MindMapTreeNode n;
    n.id = id;
    n.title = title;
    n.children = std::move(children);
    if (header) {
        n.style = MindTextStyle{header};
    }
    return n;
}

}  // namespace

TEST(MindMapMapper, ShapesOfTheAnswerGiveTheIdsInPreorder) {
    // The ids cover the whole tree, the titles only the root and its direct children.
    struct Case {
        const char* json;
        std::vector<qint64> ids;
        std::vector<QString> titles;
    };
    // In a map, nodes without an id are numbered from 1, and nodes with their own id do not use up
    // a number: under root 7 the first unnumbered child is 1. Ids given as text may be
    // hexadecimal, so "0x10" is 16.
    const std::vector<Case> cases = {
        // Wrapped twice; a "name"-only child takes the next sequence number.
        {R"({"mind_map":{"root":{"title":"A","children":[{"name":"B"}]}}})", {1, 2}, {"A", "B"}},
        // An id as text, a title-only child numbered 1, a real id rounded to 4.
        {R"({"id":"7","title":"R","children":[{"title":"x"},{"id":3.6,"label":"y"}]})",
         {7, 1, 4},
         {"R", "x", "y"}},
        // A list: the root has id 0 and no title; strict children without ids are 0.
        {R"([{"title":"a"},{"title":"b"}])", {0, 0, 0}, {"", "a", "b"}},
        // A text under "children" gives a leaf; "Children" with a number and a map gives one child.
        {R"({"id":1,"title":"t","children":"no"})", {1}, {"t"}},
        {R"({"id":1,"title":"t","Children":[5,{"id":"0x10","title":"h"}]})", {1, 16}, {"t", "h"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const std::optional<MindMapTreeNode> tree = MindMapTreeNodeMapper::fromRemoteData(parse(c.json));
        // Stops at a missing tree, because the lines below dereference it.
        ASSERT_TRUE(tree);
        EXPECT_EQ(preorderIds(*tree), c.ids);
        std::vector<QString> titles{tree->title};
        for (const MindMapTreeNode& child : tree->children) {
            titles.push_back(child.title);
        }
        EXPECT_EQ(titles, c.titles);
    }
}

TEST(MindMapMapper, UnusableAnswersGiveNothingWithOneErrorLine) {
    int errors = 0;
    // The observer writes to a local variable, so it has to be removed before the test ends. It is
    // taken off right after the first call, and the later failures are not counted.
    const int observer = LogUtils::addObserver([&](LogLevel level, const QString& message) {
        errors +=
            level == LogLevel::Error && message.startsWith(QStringLiteral("思维导图数据解析失败：")) ? 1 : 0;
    });
    EXPECT_FALSE(MindMapTreeNodeMapper::fromRemoteData(parse("[3]")));
    LogUtils::removeObserver(observer);
    EXPECT_EQ(errors, 1);
    // A list is read strictly: one child that is not a map spoils the whole answer, whereas a
    // number under a map's "Children" is just left out.
    EXPECT_FALSE(MindMapTreeNodeMapper::fromRemoteData(parse(R"([{"title":"a","children":[1]}])")));
    // The same goes for a style given as text, which a map's child may have without harm.
    EXPECT_FALSE(MindMapTreeNodeMapper::fromRemoteData(parse(R"([{"title":"a","style":"bold"}])")));
    EXPECT_FALSE(MindMapTreeNodeMapper::fromRemoteData(QJsonValue(42)));
    EXPECT_FALSE(MindMapTreeNodeMapper::fromRemoteData(QJsonValue(QStringLiteral("success"))));
}

TEST(MindMapMapper, EdgeColoursAndStyles) {
    const std::optional<MindMapTreeNode> tree = MindMapTreeNodeMapper::fromRemoteData(parse(
        R"({"id":1,"edge_color":"","style":{"header":"2"},"children":[{"id":2,"edgeColor":"#FF0000","style":{"header":2.5}},{"id":3,"style":"x"}]})"));
    ASSERT_TRUE(tree);
    // An empty colour text counts as no colour, not as one that failed to parse.
    EXPECT_FALSE(tree->edgeColor);
    ASSERT_TRUE(tree->style);
    // A heading level given as text is accepted when it is a whole number.
    EXPECT_EQ(tree->style->header, 2);
    EXPECT_EQ(tree->children[0].edgeColor, QStringLiteral("#FF0000"));
    // The style survives even though its header is dropped.
    ASSERT_TRUE(tree->children[0].style);
    EXPECT_FALSE(tree->children[0].style->header);  // a real number is not a heading level
    EXPECT_FALSE(tree->children[1].style);
}

TEST(MindMapTree, DisplayTitleTrimsAndCutsAtFifty) {
    // The ellipsis comes on top of the fifty characters, so the result is 51 long. Exactly fifty
    // are left alone.
    EXPECT_EQ(mindMapDisplayTitle(QString(60, u'字')), QString(50, u'字') + QStringLiteral("…"));
    EXPECT_EQ(mindMapDisplayTitle(QString(50, u'a')), QString(50, u'a'));
    EXPECT_EQ(mindMapDisplayTitle(QStringLiteral("   ")), QString());
    EXPECT_TRUE(mindMapTitleIsEmpty(QStringLiteral("   ")));
    EXPECT_EQ(mindMapDisplayTitle(QStringLiteral("  标题 ")), QStringLiteral("标题"));
}

TEST(MindMapTree, OutlineMarkdown) {
    // The example: a heading root, a list item with a child, and a second item.
    const MindMapTreeNode root = node(
        1, QStringLiteral("根"),
        {node(2, QStringLiteral("甲"), {node(3, QStringLiteral("乙"))}), node(4, QStringLiteral("丙"))}, 1);
    // The heading has no bullet and its children start again without indent; each further level
    // adds two spaces.
    EXPECT_EQ(mindMapOutlineToMarkdown(root), QStringLiteral("# 根\n- 甲\n  - 乙\n- 丙"));
    // A heading under a deep item starts at depth 0 again; a blank title passes its depth on.
    const MindMapTreeNode deep =
        node(0, QString(),
             {node(1, QStringLiteral("a"),
                   {node(2, QStringLiteral("b"),
                         {node(3, QStringLiteral("c"),
                               {node(4, QStringLiteral("H"), {node(5, QStringLiteral("d"))}, 2)})})}),
              node(6, QStringLiteral("  "), {node(7, QStringLiteral("e"))})});
    // The untitled root writes nothing, so "a" starts at depth 0. "H" is written as a heading
    // without indent and puts "d" back to depth 0. The blank node 6 writes no line, and "e" takes
    // over its depth.
    EXPECT_EQ(mindMapOutlineToMarkdown(deep), QStringLiteral("- a\n  - b\n    - c\n## H\n- d\n- e"));
    // A blank node without children leaves no text, not an empty bullet.
    EXPECT_EQ(mindMapOutlineToMarkdown(node(1, QStringLiteral(" "))), QString());
    // The view's lines: an untitled root is skipped, a blank title still shows its bullet.
    const std::vector<MindMapOutlineLine> lines = mindMapOutlineLines(deep);
    // The lines are a, b, c, H, d and e; the indexing below needs all six.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].text, QStringLiteral("• a"));
    // The view keeps counting depth through a heading: "H" is at depth 3 with six spaces, and "d"
    // below it at depth 4 with eight, where the Markdown starts again at 0.
    EXPECT_EQ(lines[3].text, QStringLiteral("      H"));
    EXPECT_EQ(lines[3].header, 2);
    EXPECT_EQ(lines[4].text, QStringLiteral("        • d"));
    EXPECT_EQ(lines[5].text, QStringLiteral("• e")) << "a blank node at depth 0 is skipped";
    const std::vector<MindMapOutlineLine> blank =
        mindMapOutlineLines(node(1, QStringLiteral("r"), {node(2, QStringLiteral("  "))}));
    // The titled root fills depth 0, which puts the blank child at depth 1. Its two spaces are
    // kept untrimmed after the bullet.
    ASSERT_EQ(blank.size(), 2u);
    EXPECT_EQ(blank[1].text, QStringLiteral("  •   ")) << "deeper, a blank title keeps its bullet line";
}

TEST(MindMapTree, TitleReplacementTopologyAndCounts) {
    const MindMapTreeNode root =
        node(1, QStringLiteral("r"),
             {node(2, QStringLiteral("a")), node(2, QStringLiteral("b"), {node(3, QStringLiteral("c"))})});
    // Every node with the id is renamed, and the count tells the caller whether the id was unique.
    const MindMapNodeTitleUpdate twice = replaceMindMapNodeTitle(root, 2, QStringLiteral("新"));
    EXPECT_EQ(twice.matchCount, 2);
    EXPECT_EQ(twice.root.children[0].title, QStringLiteral("新"));
    EXPECT_EQ(twice.root.children[1].title, QStringLiteral("新"));
    EXPECT_EQ(root.children[0].title, QStringLiteral("a"));  // the input stays
    // Titles play no part in the topology.
    EXPECT_TRUE(hasSameMindMapTopology(root, twice.root));
    const MindMapNodeTitleUpdate none = replaceMindMapNodeTitle(root, 9, QStringLiteral("x"));
    // Without a match a complete tree still comes back, so only the count shows that nothing was
    // renamed.
    EXPECT_EQ(none.matchCount, 0);
    EXPECT_TRUE(hasSameMindMapTopology(root, none.root));
    // Children are held by value, so this is a deep copy and the leaf added to it does not appear
    // in root.
    MindMapTreeNode grown = root;
    grown.children[0].children.push_back(node(8, QStringLiteral("leaf")));
    EXPECT_FALSE(hasSameMindMapTopology(root, grown));
    // The node itself is included: r, a, b and c.
    EXPECT_EQ(root.subtreeNodeCount(), 4);
    // Levels are counted, not steps: r, b and c make 3.
    EXPECT_EQ(root.maxDepthFromHere(), 3);
}

TEST(MindMapTree, TitleRunesAndLineSeparators) {
    // One rune but two UTF-16 units, so QString's own length cannot be used for the limit.
    const QString emoji = QString::fromUtf8("😀");
    QString two00;
    for (int i = 0; i < 100; ++i) {
        // Each pass adds two runes in three units, which makes 200 runes in 300 units.
        two00 += emoji + u'a';
    }
    EXPECT_EQ(mindMapRuneCount(two00), 200);
    EXPECT_EQ(limitMindMapNodeTitleRunes(two00), two00);
    EXPECT_EQ(limitMindMapNodeTitleRunes(two00 + emoji), two00);  // the 201st is refused whole
    // 199 letters and one emoji make 200 runes. A limit counted in units would cut the emoji in
    // half.
    EXPECT_EQ(limitMindMapNodeTitleRunes(QString(199, u'a') + emoji + emoji), QString(199, u'a') + emoji);
    // Separators are removed, not turned into spaces, so the letters on both sides join up.
    EXPECT_EQ(stripMindMapLineSeparators(QStringLiteral("a\r\nb") + QChar(0x2028) + QChar(0x85) + u'c' +
                                         QChar(0x2029)),
              QStringLiteral("abc"));
}

TEST(MindMapTree, ContentLengthRule) {
    // A word count of 0 is treated as unknown and the texts are measured: the absent and the blank
    // one add nothing, and "abcde" gives 5 once trimmed.
    EXPECT_EQ(
        resolveMindMapContentLength(0, {std::nullopt, QStringLiteral("   "), QStringLiteral("  abcde  ")}),
        5);
    // A positive count wins even when the text is much longer.
    EXPECT_EQ(resolveMindMapContentLength(99, {QString(500, u'a')}), 99);
    EXPECT_EQ(resolveMindMapContentLength(std::nullopt, {std::nullopt, QString()}), 0);
}
