#pragma once

#include <QtGui/qrgb.h>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "detail/mind_map_graph.h"
#include "detail/mind_map_tree.h"

class QPainter;

namespace vorlen::detail {

/// The fixed look of the mind map, the same on screen and in the exported picture.
struct MindMapLook {
    static constexpr QRgb kBackground = 0xFFF7F7F7;
    static constexpr QRgb kText = 0xFF171818;
    static constexpr double kTitlePx = 13;
    static constexpr double kInsetX = 8;
    static constexpr double kInsetY = 6;
    static constexpr double kMinWidth = 60;
    static constexpr double kTitleGap = 3;
    static constexpr double kUnderline = 1.5;
    static constexpr double kDotBorder = 1.2;
    static constexpr double kEdgeWidth = 1.5;
};

/// Where the S-curve of an edge runs; nothing when it is not drawn. `animating`: the edge
/// belongs to a fold in progress, so a child moved left of its parent is not drawn.
[[nodiscard]] std::optional<QPainterPath> mindMapEdgePath(const QRectF& source,
                                                          const MindMapTreeNode* sourceNode,
                                                          const QRectF& target,
                                                          const MindMapTreeNode* targetNode,
                                                          double dotDiameter, bool animating);

/// The tree laid out for drawing: the graph, each tile's size and title, and the placement for
/// a set of folded nodes. One painter draws the interactive view and the exported picture.
class MindMapScene final {
public:
    /// `root` is shared so that the scene may outlive the controller's copy.
    MindMapScene(std::shared_ptr<const MindMapTreeNode> root, double nodeMaxWidth, double dotDiameter);

    [[nodiscard]] const MindMapGraph& graph() const { return _graph; }
    [[nodiscard]] const std::shared_ptr<const MindMapTreeNode>& root() const { return _root; }
    [[nodiscard]] const std::vector<QSizeF>& sizes() const { return _sizes; }
    [[nodiscard]] const QString& displayTitle(int index) const { return _titles[static_cast<size_t>(index)]; }
    [[nodiscard]] double dotDiameter() const { return _dot; }
    [[nodiscard]] double nodeMaxWidth() const { return _maxWidth; }

    /// Takes the titles of a tree of the same shape (a title edit), keeping the folds.
    void retitle(std::shared_ptr<const MindMapTreeNode> root);

    [[nodiscard]] MindMapLayout layout(const std::vector<bool>& collapsed) const;

    /// Draws the tiles at `topLeft` (per node) that `shown` marks, with the edges between shown
    /// nodes; `animating` marks the edges into nodes whose fold is moving them.
    /// `exposed` (scene coordinates), when given, skips what lies outside it.
    void paint(QPainter& painter, const std::vector<QPointF>& topLeft, const std::vector<bool>& shown,
               const std::vector<double>& opacity, const std::vector<bool>& animating,
               const std::optional<QRectF>& exposed = std::nullopt) const;
    void paintTile(QPainter& painter, int index, const QRectF& rect, bool roughTitle = false) const;

    /// The tile under a point of the scene, or -1.
    [[nodiscard]] int nodeAt(const std::vector<QPointF>& topLeft, const std::vector<bool>& shown,
                             const QPointF& point) const;

    /// A tile's size for its title: wraps at the widest, at least 60 wide.
    [[nodiscard]] static QSizeF measureTile(const QFont& font, const QString& displayTitle, bool hasChildren,
                                            double maxWidth, double dotDiameter);
    [[nodiscard]] static QFont titleFont();

private:
    void measure();

    std::shared_ptr<const MindMapTreeNode> _root;
    double _maxWidth;
    double _dot;
    QFont _font;
    MindMapGraph _graph;
    std::vector<QSizeF> _sizes;
    std::vector<QString> _titles;
};

}  // namespace vorlen::detail
