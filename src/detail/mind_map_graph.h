#pragma once

#include <QtGui/qrgb.h>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

#include "detail/mind_map_tree.h"

namespace vorlen::detail {

/// The edge palette, by (depth + position − 1) modulo 8.
inline constexpr QRgb kMindMapEdgePalette[8] = {0xFFE07A5F, 0xFFF15BB5, 0xFF9B5DE5, 0xFF00BBF9,
                                                0xFF00F5D4, 0xFF2ECC71, 0xFFF39C12, 0xFFE74C3C};
/// The tile colour of a node without an incoming edge (the root).
inline constexpr QRgb kMindMapRootColor = 0xFFD1D5DB;

/// "RRGGBB" and "#RRGGBB" opaque, "AARRGGBB" with its alpha; other lengths as they read
/// ("FFF" has alpha 0); nothing when absent, empty or not hexadecimal.
[[nodiscard]] std::optional<QRgb> mindMapParseEdgeColor(const std::optional<QString>& text);

/// One node of the graph. Nodes are kept by their pre-order index, not by id, so that a tree
/// in which two nodes share an id still shows each of them with its own title.
struct MindMapGraphNode {
    const MindMapTreeNode* tree = nullptr;  // points into the build's root
    int parent = -1;
    int depth = 0;
    std::vector<int> children;
    QRgb color = kMindMapRootColor;  // the colour of the edge into this node
};

/// The tree as a graph: one node per tree node, an edge from each parent to each child.
struct MindMapGraph {
    std::vector<MindMapGraphNode> nodes;  // pre-order; 0 is the root
    QHash<qint64, int> indexById;         // the later node of a shared id wins
    [[nodiscard]] int size() const { return static_cast<int>(nodes.size()); }
};

/// Builds the graph of `root`; the tree must outlive it.
[[nodiscard]] MindMapGraph buildMindMapGraphFromTree(const MindMapTreeNode& root);

/// Tidy-tree parameters: root at the left, one column per level.
struct MindMapLayoutParams {
    double siblingSeparation = 48;
    double levelSeparation = 120;
    double subtreeSeparation = 48;
};

/// The placement of the visible nodes: top-left corners; a hidden node (inside a folded branch)
/// sits at its nearest visible ancestor's position.
struct MindMapLayout {
    std::vector<QPointF> topLeft;
    std::vector<bool> visible;
    QRectF bounds;  // of the visible tiles
};

/// Buchheim–Walker tidy tree, left to right: columns by depth, the widest tile of a column
/// deciding the next one's x; siblings and neighbouring subtrees at least the separation apart.
[[nodiscard]] MindMapLayout layoutMindMap(const MindMapGraph& graph, const std::vector<QSizeF>& sizes,
                                          const std::vector<bool>& collapsed,
                                          const MindMapLayoutParams& params = {});

/// Where an edge meets a tile, from the tile's top.
[[nodiscard]] double mindMapEdgeAnchorYFromTop(const MindMapTreeNode* node, double height);
[[nodiscard]] double mindMapResolveTitledUnderlineCenterFromBottom(const MindMapTreeNode* node);

}  // namespace vorlen::detail
