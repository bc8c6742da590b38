// The mind map as a graph: edge colours, the tidy-tree layout (with a property test over random
// trees), edge anchors and the S-curve of an edge.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <functional>
#include <map>

#include "detail/mind_map_graph.h"
#include "detail/mind_map_scene.h"

using namespace vorlen::detail;

namespace {

// Nested calls let a test write its tree the way the map is drawn. The edge colour stays unset, so
// a test that needs one assigns it afterwards.
MindMapTreeNode node(qint64 id, const QString& title, std::vector<MindMapTreeNode> children = {}) {
    MindMapTreeNode n;
    n.id = id;
    n.title = title;
    n.children = std::move(children);
    return n;
}

/// A random tree of `count` nodes: each new node hangs under a random earlier one.
MindMapTreeNode randomTree(QRandomGenerator& rng, int count) {
    // Entry i holds the parent of node i. A parent's number is always smaller than its child's,
    // which rules out cycles and lets node 0 reach every node. Entry 0 keeps -1 and is never used
    // as an index, because both loops start at 1.
    std::vector<int> parent(static_cast<size_t>(count), -1);
    for (int i = 1; i < count; ++i) {
        // Biased to recent nodes so that deep and bushy shapes both occur.
        const int span = std::min(i, 1 + static_cast<int>(rng.bounded(8)));
        // The draw gives 0 to span - 1, so the parent lies between i - span and i - 1. Because
        // span is at most i, it cannot fall below 0: for i = 3 and span = 3 the lowest parent is 3
        // - 1 - 2 = 0.
        parent[static_cast<size_t>(i)] = i - 1 - static_cast<int>(rng.bounded(span));
        // In about a quarter of the cases the near parent is replaced by one drawn from all
        // earlier nodes.
        if (rng.bounded(4) == 0) {
            parent[static_cast<size_t>(i)] = static_cast<int>(rng.bounded(i));
        }
    }
    std::vector<std::vector<int>> kids(static_cast<size_t>(count));
    for (int i = 1; i < count; ++i) {
        kids[static_cast<size_t>(parent[static_cast<size_t>(i)])].push_back(i);
    }
    // A std::function is needed because the lambda calls itself. Capturing by reference is fine,
    // since it runs only before this function returns.
    std::function<MindMapTreeNode(int)> build = [&](int i) {
        MindMapTreeNode n = node(i, QString::number(i));
        for (int k : kids[static_cast<size_t>(i)]) {
            n.children.push_back(build(k));
        }
        return n;
    };
    return build(0);
}

}  // namespace

// The expected palette entries fit depth - 1 + position among the siblings: node 5 (depth 2,
// position 0) gets entry 1 and node 6 (depth 2, position 1) gets entry 2.
TEST(MindMapGraph, PaletteByDepthAndPositionUnlessTheNodeNamesItsColour) {
    MindMapTreeNode root =
        node(1, "r", {node(2, "a"), node(3, "b", {node(5, "b1"), node(6, "b2")}), node(4, "c")});
    root.children[2].edgeColor = QStringLiteral("#00FF00");
    root.children[1].children[1].edgeColor = QStringLiteral("zz");
    const MindMapGraph g = buildMindMapGraphFromTree(root);
    // Stops the test here, because the look-ups below index into the nodes.
    ASSERT_EQ(g.size(), 6);
    auto colorOf = [&](qint64 id) { return g.nodes[static_cast<size_t>(g.indexById.value(id))].color; };
    EXPECT_EQ(colorOf(1), kMindMapRootColor);
    EXPECT_EQ(colorOf(2), kMindMapEdgePalette[0]);
    EXPECT_EQ(colorOf(3), kMindMapEdgePalette[1]);
    EXPECT_EQ(colorOf(4), 0xFF00FF00u);
    EXPECT_EQ(colorOf(5), kMindMapEdgePalette[1]);
    EXPECT_EQ(colorOf(6), kMindMapEdgePalette[2]);  // "zz" falls back to the palette
    // Pre-order: a child's subtree before its next sibling.
    EXPECT_EQ(g.nodes[3].tree->id, 5);
}

TEST(MindMapGraph, EdgeColourTexts) {
    EXPECT_EQ(mindMapParseEdgeColor(QStringLiteral("#00FF00")), 0xFF00FF00u);
    EXPECT_EQ(mindMapParseEdgeColor(QStringLiteral("00FF00")), 0xFF00FF00u);
    // Eight digits carry their own alpha in front; six digits are made opaque.
    EXPECT_EQ(mindMapParseEdgeColor(QStringLiteral("80FF0000")), 0x80FF0000u);
    // The short form gives a value, not nothing, but its alpha is 0, so it is fully transparent.
    EXPECT_EQ(qAlpha(*mindMapParseEdgeColor(QStringLiteral("#FFF"))), 0);
    EXPECT_FALSE(mindMapParseEdgeColor(QString()));
    EXPECT_FALSE(mindMapParseEdgeColor(std::nullopt));
    EXPECT_FALSE(mindMapParseEdgeColor(QStringLiteral("#GG0000")));
}

TEST(MindMapGraph, OneNodeTreeAndAnchors) {
    // The trees are named variables because graph nodes point back into the tree they were built
    // from, so it has to outlive the graph.
    const MindMapTreeNode leaf = node(1, "leaf");
    const MindMapGraph g = buildMindMapGraphFromTree(leaf);
    EXPECT_EQ(g.size(), 1);
    EXPECT_EQ(g.indexById.size(), 1);
    // Sizes and fold flags are passed by graph index, one entry per node.
    const MindMapLayout l = layoutMindMap(g, {QSizeF(80, 40)}, {false});
    EXPECT_EQ(l.bounds, QRectF(0, 0, 80, 40));

    const MindMapTreeNode parent = node(1, "p", {node(2, "c")});
    const MindMapTreeNode blank = node(3, "  ");
    // The anchor is measured down from the tile's top. At height 40 a leaf gives 33.25, a titled
    // parent 28 and a blank title the middle, 20. No node at all counts as a leaf.
    EXPECT_DOUBLE_EQ(mindMapEdgeAnchorYFromTop(&leaf, 40), 40 - 6.75);
    EXPECT_DOUBLE_EQ(mindMapEdgeAnchorYFromTop(&parent, 40), 40 - 12);
    EXPECT_DOUBLE_EQ(mindMapEdgeAnchorYFromTop(&blank, 40), 20);
    EXPECT_DOUBLE_EQ(mindMapEdgeAnchorYFromTop(nullptr, 40), 40 - 6.75);
    // 0 - 12 would lie above the tile, so the result is held at 0.
    EXPECT_DOUBLE_EQ(mindMapEdgeAnchorYFromTop(&parent, 0), 0);
}

TEST(MindMapGraph, EdgeCurveStraightLineAndNothing) {
    const MindMapTreeNode parent = node(1, "p", {node(2, "c")});
    const MindMapTreeNode leaf = node(2, "c");
    // Leaves a titled parent 8 left of its right side, 12 above its bottom; enters 8 into the child.
    const auto curve =
        mindMapEdgePath(QRectF(0, 0, 100, 40), &parent, QRectF(220, 100, 80, 30), &leaf, 12, false);
    ASSERT_TRUE(curve);
    // 100 - 8 = 92 and 40 - 12 = 28.
    EXPECT_EQ(QPointF(curve->elementAt(0)), QPointF(92, 28));
    // QPainterPath stores a cubic as one move and three curve elements, and a straight line as a
    // move and a line, hence 4 here and 2 below.
    EXPECT_EQ(curve->elementCount(), 4);  // a cubic
    EXPECT_EQ(curve->currentPosition(), QPointF(228, 130 - 6.75));
    // The child is entered at 84.5 + 8 = 92.5, only 0.5 from the start at 92, which is too narrow
    // for a curve.
    const auto straight =
        mindMapEdgePath(QRectF(0, 0, 100, 40), &parent, QRectF(84.5, 100, 80, 30), &leaf, 12, false);
    ASSERT_TRUE(straight);
    EXPECT_EQ(straight->elementCount(), 2);
    // The end is (92.2, 28.2) and the start (92, 28). With both distances near 0.2 there is
    // nothing worth drawing.
    EXPECT_FALSE(
        mindMapEdgePath(QRectF(0, 0, 100, 40), &parent, QRectF(84.2, 4.95, 80, 30), &leaf, 12, false));
    // During a fold, a child left of the parent's start collapses onto it: nothing is drawn.
    EXPECT_FALSE(mindMapEdgePath(QRectF(0, 0, 100, 40), &parent, QRectF(10, 100, 80, 30), &leaf, 12, true));
}

TEST(MindMapGraph, ColumnsByDepthAndFoldedBranchesHidden) {
    const MindMapTreeNode root = node(1, "r", {node(2, "a", {node(4, "x")}), node(3, "b")});
    const MindMapGraph g = buildMindMapGraphFromTree(root);
    // Sizes follow the graph's pre-order, not the ids: root, "a", "x", "b". The 150 wide tile is
    // "a", which sets where the column after it begins.
    const std::vector<QSizeF> sizes{QSizeF(100, 40), QSizeF(150, 30), QSizeF(60, 30), QSizeF(70, 20)};
    const MindMapLayout l = layoutMindMap(g, sizes, {false, false, false, false});
    EXPECT_EQ(l.topLeft[0].x(), 0);
    EXPECT_EQ(l.topLeft[1].x(), 220);              // 100 + 120
    EXPECT_EQ(l.topLeft[2].x(), 220 + 150 + 120);  // pre-order: index 2 is "x" at depth 2
    const MindMapLayout folded = layoutMindMap(g, sizes, {false, true, false, false});
    EXPECT_FALSE(folded.visible[2]);
    // A hidden node takes the position of its folded ancestor and still has an entry, so indices
    // stay valid.
    EXPECT_EQ(folded.topLeft[2], folded.topLeft[1]);
    // Unfolded, "x" reaches 490 + 60 = 550; folded, the widest visible tile is "a", ending at 220
    // + 150 = 370.
    EXPECT_LT(folded.bounds.width(), l.bounds.width());
}

TEST(MindMapGraph, LayoutNeverOverlapsTilesOfOneColumnOnRandomTrees) {
    // The fixed seed repeats the same trees on each run, so a failing round number can be
    // reproduced.
    QRandomGenerator rng(53);
    for (int round = 0; round < 200; ++round) {
        const int count = 1 + static_cast<int>(rng.bounded(120));
        const MindMapTreeNode root = randomTree(rng, count);
        const MindMapGraph g = buildMindMapGraphFromTree(root);
        std::vector<QSizeF> sizes;
        std::vector<bool> collapsed;
        for (int i = 0; i < g.size(); ++i) {
            sizes.emplace_back(60 + rng.bounded(240), 24 + rng.bounded(60));
            // About one node in ten is folded, which can be a leaf or even the root.
            collapsed.push_back(rng.bounded(10) == 0);
        }
        const MindMapLayout l = layoutMindMap(g, sizes, collapsed);
        SCOPED_TRACE(round);
        // Tiles of one depth, ordered by y, keep at least the separation between them.
        std::map<int, std::vector<int>> byDepth;
        for (int i = 0; i < g.size(); ++i) {
            if (l.visible[static_cast<size_t>(i)]) {
                byDepth[g.nodes[static_cast<size_t>(i)].depth].push_back(i);
            }
        }
        for (auto& [depth, column] : byDepth) {
            // After sorting by top edge it is enough to compare neighbours.
            std::sort(column.begin(), column.end(), [&](int a, int b) {
                return l.topLeft[static_cast<size_t>(a)].y() < l.topLeft[static_cast<size_t>(b)].y();
            });
            for (size_t k = 1; k < column.size(); ++k) {
                const auto a = static_cast<size_t>(column[k - 1]);
                const auto b = static_cast<size_t>(column[k]);
                ASSERT_GE(l.topLeft[b].y() - (l.topLeft[a].y() + sizes[a].height()), 48 - 1e-6)
                    << "depth " << depth << " nodes " << a << " " << b;
            }
        }
        // Parents sit level with the middle of their children, siblings keep their order.
        for (int i = 0; i < g.size(); ++i) {
            const MindMapGraphNode& n = g.nodes[static_cast<size_t>(i)];
            // Hidden tiles lie on their folded ancestor and a folded node's children are hidden,
            // so the centring rule holds for neither.
            if (!l.visible[static_cast<size_t>(i)] || collapsed[static_cast<size_t>(i)] ||
                n.children.empty()) {
                continue;
            }
            auto centre = [&](int k) {
                return l.topLeft[static_cast<size_t>(k)].y() + sizes[static_cast<size_t>(k)].height() / 2;
            };
            // The middle is taken between the first and last child, not averaged over all: centres
            // 10, 20 and 90 put the parent at 50, not 40.
            ASSERT_NEAR(centre(i), (centre(n.children.front()) + centre(n.children.back())) / 2, 1e-6);
            for (size_t k = 1; k < n.children.size(); ++k) {
                ASSERT_LT(centre(n.children[k - 1]), centre(n.children[k]));
            }
        }
        EXPECT_GE(l.bounds.top(), -1e-9);
        // The top of the drawing is at 0 for any tree shape, so no tile has a negative y.
        EXPECT_DOUBLE_EQ(l.bounds.top(), 0);
    }
}
