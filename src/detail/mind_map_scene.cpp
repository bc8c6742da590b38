/*
 * Turns a tree into measured tiles and paints them with their connecting curves, for any painter
 * and any placement the caller passes in. Building or retitling makes the graph first and then
 * measures, which leaves sizes and titles in the graph's pre-order, so one index serves all of
 * them. Layout reads those sizes, and painting and hit testing take its positions back as
 * arguments. The scene itself holds no fold or animation state.
 */
#include "detail/mind_map_scene.h"

#include "foundation/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace vorlen::detail {
namespace {

// Measuring and drawing share these flags; if they differed, lines would wrap differently from the
// height reserved for them.
constexpr int kTitleFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

QRectF tileRect(const std::vector<QPointF>& topLeft, const std::vector<QSizeF>& sizes, int i) {
    return QRectF(topLeft[static_cast<size_t>(i)], sizes[static_cast<size_t>(i)]);
}

}  // namespace

// A source at x 0, 100 wide, starts the curve at 92; a titled target at 220 ends it at 228. With
// dx 136 the control points lie at 153.2 and 166.8, each at the height of its own end, so the
// curve leaves and arrives horizontally.
std::optional<QPainterPath> mindMapEdgePath(const QRectF& source, const MindMapTreeNode* sourceNode,
                                            const QRectF& target, const MindMapTreeNode* targetNode,
                                            double dotDiameter, bool animating) {
    const QPointF start(source.left() + source.width() - MindMapLook::kInsetX,
                        source.top() + mindMapEdgeAnchorYFromTop(sourceNode, source.height()));
    // An untitled tile has only a dot at its right, so the edge runs on to the dot's left side:
    // 220 + 60 − 8 − 12 = 260 for a tile 60 wide. A null target counts as titled.
    const double endX = !targetNode || !mindMapTitleIsEmpty(targetNode->title)
                            ? target.left() + MindMapLook::kInsetX
                            : target.left() + target.width() - MindMapLook::kInsetX - dotDiameter;
    QPointF end(endX, target.top() + mindMapEdgeAnchorYFromTop(targetNode, target.height()));
    // Moving the end onto the start makes both distances zero, which the next test turns into "no
    // path".
    if (animating && end.x() <= start.x()) {
        end = start;
    }
    const double dx = end.x() - start.x();
    const double dy = end.y() - start.y();
    if (std::abs(dx) < 0.5 && std::abs(dy) < 0.5) {
        return std::nullopt;
    }
    QPainterPath path(start);
    if (std::abs(dx) >= 1) {
        path.cubicTo(QPointF(start.x() + 0.45 * dx, start.y()), QPointF(end.x() - 0.45 * dx, end.y()), end);
    } else {
        path.lineTo(end);
    }
    return path;
}

// `root` must not be null. The graph's nodes point into the tree, so the scene keeps its share for
// as long as it has the graph.
MindMapScene::MindMapScene(std::shared_ptr<const MindMapTreeNode> root, double nodeMaxWidth,
                           double dotDiameter)
    : _root(std::move(root)), _maxWidth(nodeMaxWidth), _dot(dotDiameter), _font(titleFont()) {
    _graph = buildMindMapGraphFromTree(*_root);
    measure();
}

QFont MindMapScene::titleFont() {
    QFont font;
    font.setPixelSize(static_cast<int>(MindMapLook::kTitlePx));
    font.setWeight(QFont::Medium);
    return font;
}

// Once the root is replaced the old graph may point into a freed tree, so it is rebuilt before
// anything reads it. Sizes change with the titles, so a layout made earlier no longer fits.
void MindMapScene::retitle(std::shared_ptr<const MindMapTreeNode> root) {
    _root = std::move(root);
    _graph = buildMindMapGraphFromTree(*_root);
    measure();
}

void MindMapScene::measure() {
    _sizes.clear();
    _titles.clear();
    _sizes.reserve(_graph.nodes.size());
    _titles.reserve(_graph.nodes.size());
    for (const MindMapGraphNode& node : _graph.nodes) {
        _titles.push_back(mindMapDisplayTitle(node.tree->title));
        _sizes.push_back(measureTile(_font, _titles.back(), !node.tree->children.empty(), _maxWidth, _dot));
    }
}

// A text 100.3 wide and 17 high with a dot of 12 gives 117 × 44 for a node with children, and 117
// × 33.5 for a leaf, whose bottom row is just the underline. An empty title gives 60 × 24.
QSizeF MindMapScene::measureTile(const QFont& font, const QString& displayTitle, bool hasChildren,
                                 double maxWidth, double dotDiameter) {
    // Keeps the lower limit of the clamp below from exceeding the upper one when the maximum is
    // under 60, which std::clamp doesn't allow.
    const double minWidth = std::min(MindMapLook::kMinWidth, maxWidth);
    if (displayTitle.isEmpty()) {
        return {minWidth, dotDiameter + 2 * MindMapLook::kInsetY};
    }
    const QFontMetricsF metrics(font);
    const double inner = std::max(1.0, maxWidth - 2 * MindMapLook::kInsetX);
    const QRectF text = metrics.boundingRect(QRectF(0, 0, inner, 1e6), kTitleFlags, displayTitle);
    // Rounding up keeps the drawing width from falling below the measured one, which could push a
    // word onto an extra line.
    const double width = std::clamp(std::ceil(text.width()) + 2 * MindMapLook::kInsetX, minWidth, maxWidth);
    const double row = hasChildren ? dotDiameter : MindMapLook::kUnderline;
    return {width, std::ceil(text.height()) + MindMapLook::kTitleGap + row + 2 * MindMapLook::kInsetY};
}

MindMapLayout MindMapScene::layout(const std::vector<bool>& collapsed) const {
    return layoutMindMap(_graph, _sizes, collapsed);
}

// Follows the same stacking as measureTile(): inset, text, gap, bottom row, inset. A change to one
// needs the same change in the other.
void MindMapScene::paintTile(QPainter& painter, int index, const QRectF& rect, bool roughTitle) const {
    const MindMapGraphNode& node = _graph.nodes[static_cast<size_t>(index)];
    const QColor color = QColor::fromRgba(node.color);
    const QRectF inner = rect.adjusted(MindMapLook::kInsetX, MindMapLook::kInsetY, -MindMapLook::kInsetX,
                                       -MindMapLook::kInsetY);
    QPen dotPen(color, MindMapLook::kDotBorder);
    const QString& title = _titles[static_cast<size_t>(index)];
    if (title.isEmpty()) {
        painter.setPen(dotPen);
        painter.setBrush(Qt::NoBrush);
        // The pen straddles the circle, so half a border is taken off each side: radius 5.4 plus
        // 0.6 of stroke fills a dot of 12 exactly.
        const double r = (_dot - MindMapLook::kDotBorder) / 2;
        painter.drawEllipse(QPointF(inner.right() - _dot / 2, inner.center().y()), r, r);
        return;
    }
    const bool hasChildren = !node.tree->children.empty();
    const double row = hasChildren ? _dot : MindMapLook::kUnderline;
    painter.setFont(_font);
    painter.setPen(QColor::fromRgba(MindMapLook::kText));
    const QRectF textRect(inner.left(), inner.top(), inner.width(),
                          inner.height() - row - MindMapLook::kTitleGap);
    if (roughTitle) {
        painter.fillRect(QRectF(textRect.left(), textRect.top() + 2, textRect.width(),
                                std::max(1.0, textRect.height() - 4)),
                         Theme::current().colors.placeholderBar);
    } else {
        // Saving and restoring confines the clip to the title; otherwise it would cut off the
        // underline and later tiles.
        painter.save();
        painter.setClipRect(textRect.adjusted(0, 0, 1, 1));
        painter.drawText(textRect, kTitleFlags, title);
        painter.restore();
    }
    const double lineY = inner.bottom() - row / 2;
    // The line stops where the dot begins, as the dot is hollow and would show it inside.
    const double lineEnd = hasChildren ? inner.right() - _dot : inner.right();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRect(QRectF(inner.left(), lineY - MindMapLook::kUnderline / 2, lineEnd - inner.left(),
                            MindMapLook::kUnderline));
    if (hasChildren) {
        painter.setPen(dotPen);
        painter.setBrush(Qt::NoBrush);
        const double r = (_dot - MindMapLook::kDotBorder) / 2;
        painter.drawEllipse(QPointF(inner.right() - _dot / 2, lineY), r, r);
    }
}

// `topLeft` and `shown` need an entry for each node; `opacity` and `animating` may be shorter or
// empty, missing entries meaning 1.0 and not moving. Edges go first so that tiles cover their
// ends.
void MindMapScene::paint(QPainter& painter, const std::vector<QPointF>& topLeft,
                         const std::vector<bool>& shown, const std::vector<double>& opacity,
                         const std::vector<bool>& animating, const std::optional<QRectF>& exposed) const {
    // Far out, titles are smaller than a few pixels: a bar in their place reads the same.
    const double pxPerUnit = painter.worldTransform().m11();
    // For 13-unit titles the switch comes at a scale of about 0.31.
    const bool roughTitles = pxPerUnit * MindMapLook::kTitlePx < 4;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const int n = _graph.size();
    // The root has no parent, so edges start at index 1.
    for (int i = 1; i < n; ++i) {
        const MindMapGraphNode& node = _graph.nodes[static_cast<size_t>(i)];
        const bool moving = static_cast<size_t>(i) < animating.size() && animating[static_cast<size_t>(i)];
        if (!moving && !(shown[static_cast<size_t>(i)] && shown[static_cast<size_t>(node.parent)])) {
            continue;
        }
        // The limit is 5.1, so an alpha of 0 to 5 drops the edge; the tile is still painted.
        if (qAlpha(node.color) <= 0.02 * 255) {
            continue;
        }
        // An edge can cross the exposed area while both its tiles lie outside, so their united
        // rectangle is tested.
        if (exposed && !exposed->intersects(
                           tileRect(topLeft, _sizes, i).united(tileRect(topLeft, _sizes, node.parent)))) {
            continue;
        }
        const std::optional<QPainterPath> path = mindMapEdgePath(
            tileRect(topLeft, _sizes, node.parent), _graph.nodes[static_cast<size_t>(node.parent)].tree,
            tileRect(topLeft, _sizes, i), node.tree, _dot, moving);
        if (!path) {
            continue;
        }
        QPen pen(QColor::fromRgba(node.color), MindMapLook::kEdgeWidth);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setOpacity(moving && static_cast<size_t>(i) < opacity.size() ? opacity[static_cast<size_t>(i)]
                                                                             : 1.0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(*path);
    }
    for (int i = 0; i < n; ++i) {
        const bool moving = static_cast<size_t>(i) < animating.size() && animating[static_cast<size_t>(i)];
        if (!shown[static_cast<size_t>(i)] && !moving) {
            continue;
        }
        const QRectF tile = tileRect(topLeft, _sizes, i);
        if (exposed && !exposed->intersects(tile)) {
            continue;
        }
        painter.setOpacity(static_cast<size_t>(i) < opacity.size() ? opacity[static_cast<size_t>(i)] : 1.0);
        paintTile(painter, i, tile, roughTitles);
    }
    painter.setOpacity(1.0);
}

// Searches against the painting order, so where tiles overlap the one on top is found.
int MindMapScene::nodeAt(const std::vector<QPointF>& topLeft, const std::vector<bool>& shown,
                         const QPointF& point) const {
    for (int i = _graph.size() - 1; i >= 0; --i) {
        if (shown[static_cast<size_t>(i)] && tileRect(topLeft, _sizes, i).contains(point)) {
            return i;
        }
    }
    return -1;
}

}  // namespace vorlen::detail
