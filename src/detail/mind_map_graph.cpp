/*
 * Turns a mind map tree into a flat node array and lays it out left to right, one column per
 * depth. Nodes are numbered depth-first, so a parent's index is lower than its children's, and the
 * layout's forward passes rely on that. Vertical places come from two walks: the first sets
 * positions relative to siblings and defers moves of whole subtrees, the second sums those moves
 * into absolute centres. Graph nodes point into the tree, which must outlive them.
 */
#include "detail/mind_map_graph.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace vorlen::detail {

std::optional<QRgb> mindMapParseEdgeColor(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    QString hex = *text;
    const qsizetype hash = hex.indexOf(u'#');
    if (hash >= 0) {
        hex.remove(hash, 1);
    }
    // Measured on the original text, '#' included: "#1a2b3c" becomes ff1a2b3c, fully opaque. Eight
    // digits carry their own alpha.
    if (text->size() == 6 || text->size() == 7) {
        hex.prepend(QStringLiteral("ff"));
    }
    if (hex.isEmpty() || hex.size() > 8) {
        return std::nullopt;
    }
    for (const QChar c : hex) {
        // toUInt alone would also take a "0x" prefix or leading spaces, so each character must be
        // an ASCII hex digit.
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 127) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const uint value = hex.toUInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    return static_cast<QRgb>(value);
}

MindMapGraph buildMindMapGraphFromTree(const MindMapTreeNode& root) {
    MindMapGraph graph;
    graph.nodes.reserve(static_cast<size_t>(root.subtreeNodeCount()));
    graph.nodes.push_back(MindMapGraphNode{&root, -1, 0, {}, kMindMapRootColor});
    graph.indexById.insert(root.id, 0);
    // Depth-first, a child's whole subtree before its next sibling, without recursion.
    struct Visit {
        int parent;
        size_t next;
    };
    std::vector<Visit> stack{{0, 0}};
    while (!stack.empty()) {
        Visit& top = stack.back();
        const MindMapTreeNode& parentTree = *graph.nodes[static_cast<size_t>(top.parent)].tree;
        if (top.next >= parentTree.children.size()) {
            stack.pop_back();
            continue;
        }
        // Advanced before the child is pushed, so the walk resumes at the next sibling. The push
        // may move the stack's storage, after which `top` must not be used.
        const size_t i = top.next++;
        const int parent = top.parent;
        const MindMapTreeNode& child = parentTree.children[i];
        const int depth = graph.nodes[static_cast<size_t>(parent)].depth + 1;
        // Without a colour of its own, a child steps through the palette by depth and position:
        // the root's first child gets slot 0, its second slot 1, and a first grandchild slot 1.
        const QRgb color = mindMapParseEdgeColor(child.edgeColor)
                               .value_or(kMindMapEdgePalette[(depth + static_cast<int>(i) - 1) % 8]);
        const int index = graph.size();
        graph.nodes.push_back(MindMapGraphNode{&child, parent, depth, {}, color});
        graph.nodes[static_cast<size_t>(parent)].children.push_back(index);
        graph.indexById.insert(child.id, index);
        stack.push_back(Visit{index, 0});
    }
    return graph;
}

namespace {

/// The working fields of the tidy tree, one per node (Buchheim, Jünger and Leipert's form of
/// Walker's algorithm, linear time).
struct Tidy {
    const MindMapGraph& graph;
    const std::vector<QSizeF>& sizes;
    std::vector<std::vector<int>> kids;  // visible children
    std::vector<int> number;             // 1-based position among siblings
    // prelim is a node's centre before its ancestors' moves. mod is a move owed to its descendants
    // but not to itself. shift and change hold moves still to be spread over the siblings in
    // between.
    std::vector<double> prelim, mod, shift, change;
    // thread continues a contour below a childless node, -1 for none. ancestor starts as the node
    // itself and is updated as contours are walked.
    std::vector<int> thread, ancestor;
    double separation = 48;

    Tidy(const MindMapGraph& g, const std::vector<QSizeF>& s)
        : graph(g),
          sizes(s),
          kids(static_cast<size_t>(g.size())),
          number(static_cast<size_t>(g.size()), 1),
          prelim(static_cast<size_t>(g.size()), 0),
          mod(static_cast<size_t>(g.size()), 0),
          shift(static_cast<size_t>(g.size()), 0),
          change(static_cast<size_t>(g.size()), 0),
          thread(static_cast<size_t>(g.size()), -1),
          ancestor(static_cast<size_t>(g.size()), 0) {
        for (int i = 0; i < g.size(); ++i) {
            ancestor[static_cast<size_t>(i)] = i;
        }
    }

    // Depth runs to the right, so siblings stack vertically and height is what separates them.
    [[nodiscard]] double breadth(int v) const { return sizes[static_cast<size_t>(v)].height(); }
    // Measured between centres: heights 40 and 60 with a separation of 48 give 98.
    [[nodiscard]] double distance(int a, int b) const { return (breadth(a) + breadth(b)) / 2 + separation; }
    [[nodiscard]] int parentOf(int v) const { return graph.nodes[static_cast<size_t>(v)].parent; }
    [[nodiscard]] int leftSibling(int v) const {
        const int p = parentOf(v);
        const int n = number[static_cast<size_t>(v)];
        // Numbers start at 1, so the sibling before number 3 is in slot 1.
        return p < 0 || n <= 1 ? -1 : kids[static_cast<size_t>(p)][static_cast<size_t>(n - 2)];
    }
    [[nodiscard]] int leftmostSibling(int v) const {
        const int p = parentOf(v);
        return p < 0 ? v : kids[static_cast<size_t>(p)].front();
    }
    [[nodiscard]] int nextLeft(int v) const {
        const auto& k = kids[static_cast<size_t>(v)];
        return k.empty() ? thread[static_cast<size_t>(v)] : k.front();
    }
    [[nodiscard]] int nextRight(int v) const {
        const auto& k = kids[static_cast<size_t>(v)];
        return k.empty() ? thread[static_cast<size_t>(v)] : k.back();
    }

    // Moves wp's subtree by s and records equal steps for the siblings between. wm must stand
    // before wp, or the division has no valid count.
    void moveSubtree(int wm, int wp, double s) {
        const double subtrees = number[static_cast<size_t>(wp)] - number[static_cast<size_t>(wm)];
        change[static_cast<size_t>(wp)] -= s / subtrees;
        shift[static_cast<size_t>(wp)] += s;
        change[static_cast<size_t>(wm)] += s / subtrees;
        prelim[static_cast<size_t>(wp)] += s;
        mod[static_cast<size_t>(wp)] += s;
    }

    // Applies the recorded moves in one pass from last to first. With numbers 1 and 4 and s = 30,
    // siblings 3 and 2 move by 20 and 10, while 4 has already moved and 1 stays.
    void executeShifts(int v) {
        double s = 0;
        double c = 0;
        const auto& k = kids[static_cast<size_t>(v)];
        for (auto it = k.rbegin(); it != k.rend(); ++it) {
            const auto w = static_cast<size_t>(*it);
            prelim[w] += s;
            mod[w] += s;
            c += change[w];
            s += shift[w] + c;
        }
    }

    // Pushes v's subtree clear of all its left siblings by walking facing contours level by level:
    // vim and vom run down the right and left edge of the siblings' side, vip and vop down the
    // left and right edge of v's.
    int apportion(int v, int defaultAncestor) {
        const int w = leftSibling(v);
        if (w < 0) {
            return defaultAncestor;
        }
        int vip = v;
        int vop = v;
        int vim = w;
        int vom = leftmostSibling(vip);
        // Each sum gathers the mods along its contour, so that nodes of different subtrees compare
        // in one frame.
        double sip = mod[static_cast<size_t>(vip)];
        double sop = mod[static_cast<size_t>(vop)];
        double sim = mod[static_cast<size_t>(vim)];
        double som = mod[static_cast<size_t>(vom)];
        while (nextRight(vim) >= 0 && nextLeft(vip) >= 0) {
            vim = nextRight(vim);
            vip = nextLeft(vip);
            vom = nextLeft(vom);
            vop = nextRight(vop);
            ancestor[static_cast<size_t>(vop)] = v;
            const double s = (prelim[static_cast<size_t>(vim)] + sim) -
                             (prelim[static_cast<size_t>(vip)] + sip) + distance(vim, vip);
            if (s > 0) {
                const int a = ancestor[static_cast<size_t>(vim)];
                // The recorded ancestor may belong to another family; then the default stands in
                // for it.
                const int wm = parentOf(a) == parentOf(v) ? a : defaultAncestor;
                moveSubtree(wm, v, s);
                // moveSubtree() raised v's mod after these sums had read it, so they are corrected
                // here.
                sip += s;
                sop += s;
            }
            sim += mod[static_cast<size_t>(vim)];
            sip += mod[static_cast<size_t>(vip)];
            som += mod[static_cast<size_t>(vom)];
            sop += mod[static_cast<size_t>(vop)];
        }
        // The left side is deeper: v's outer contour continues into it, and the mod difference
        // keeps later sums right.
        if (nextRight(vim) >= 0 && nextRight(vop) < 0) {
            thread[static_cast<size_t>(vop)] = nextRight(vim);
            mod[static_cast<size_t>(vop)] += sim - sop;
        }
        // v's subtree is deeper, so it becomes the default for the siblings after it.
        if (nextLeft(vip) >= 0 && nextLeft(vom) < 0) {
            thread[static_cast<size_t>(vom)] = nextLeft(vip);
            mod[static_cast<size_t>(vom)] += sip - som;
            defaultAncestor = v;
        }
        return defaultAncestor;
    }

    /// The first walk in post-order, kept iterative so that a deep tree never exhausts the stack.
    void firstWalk(int root) {
        struct Frame {
            int v;
            size_t next;
            int defaultAncestor;
        };
        std::vector<Frame> stack{{root, 0, -1}};
        while (!stack.empty()) {
            Frame& f = stack.back();
            const auto& k = kids[static_cast<size_t>(f.v)];
            if (f.next < k.size()) {
                if (f.defaultAncestor < 0) {
                    f.defaultAncestor = k.front();
                }
                stack.push_back(Frame{k[f.next++], 0, -1});
                continue;
            }
            // Copied because the pop ends `f`; `k` refers to kids, not the stack, and stays valid.
            const int v = f.v;
            stack.pop_back();
            const int w = leftSibling(v);
            if (k.empty()) {
                prelim[static_cast<size_t>(v)] = w >= 0 ? prelim[static_cast<size_t>(w)] + distance(w, v) : 0;
            } else {
                // The children must be in their final relative places before their midpoint is
                // taken.
                executeShifts(v);
                const double mid =
                    (prelim[static_cast<size_t>(k.front())] + prelim[static_cast<size_t>(k.back())]) / 2;
                if (w >= 0) {
                    prelim[static_cast<size_t>(v)] = prelim[static_cast<size_t>(w)] + distance(w, v);
                    // Brings the children's midpoint level with v: at 98 with a midpoint of 49,
                    // they move by 49.
                    mod[static_cast<size_t>(v)] = prelim[static_cast<size_t>(v)] - mid;
                } else {
                    prelim[static_cast<size_t>(v)] = mid;
                }
            }
            // The parent apportions each child once its subtree is placed.
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.defaultAncestor = apportion(v, parent.defaultAncestor);
            }
        }
    }
};

}  // namespace

MindMapLayout layoutMindMap(const MindMapGraph& graph, const std::vector<QSizeF>& sizes,
                            const std::vector<bool>& collapsed, const MindMapLayoutParams& params) {
    MindMapLayout out;
    const int n = graph.size();
    // A size list that doesn't match the graph gives an empty layout.
    if (n == 0 || static_cast<int>(sizes.size()) != n) {
        return out;
    }
    out.topLeft.assign(static_cast<size_t>(n), QPointF());
    out.visible.assign(static_cast<size_t>(n), false);
    Tidy tidy(graph, sizes);
    tidy.separation = std::max(params.siblingSeparation, params.subtreeSeparation);

    // Visibility and the columns: a folded node keeps its tile and hides its descendants.
    std::vector<double> columnWidth;
    // Parents come first, so a hidden parent already hides its children. Entries absent from
    // `collapsed` count as open.
    for (int v = 0; v < n; ++v) {
        const MindMapGraphNode& node = graph.nodes[static_cast<size_t>(v)];
        const bool shown = node.parent < 0 || (out.visible[static_cast<size_t>(node.parent)] &&
                                               !(static_cast<size_t>(node.parent) < collapsed.size() &&
                                                 collapsed[static_cast<size_t>(node.parent)]));
        out.visible[static_cast<size_t>(v)] = shown;
        if (!shown) {
            continue;
        }
        if (node.parent >= 0) {
            auto& k = tidy.kids[static_cast<size_t>(node.parent)];
            k.push_back(v);
            tidy.number[static_cast<size_t>(v)] = static_cast<int>(k.size());
        }
        if (static_cast<size_t>(node.depth) >= columnWidth.size()) {
            columnWidth.resize(static_cast<size_t>(node.depth) + 1, 0);
        }
        columnWidth[static_cast<size_t>(node.depth)] =
            std::max(columnWidth[static_cast<size_t>(node.depth)], sizes[static_cast<size_t>(v)].width());
    }
    // Widths 200 and 150 with a separation of 80 put the columns at 0, 280 and 510.
    std::vector<double> columnX(columnWidth.size(), 0);
    for (size_t d = 1; d < columnX.size(); ++d) {
        columnX[d] = columnX[d - 1] + columnWidth[d - 1] + params.levelSeparation;
    }

    tidy.firstWalk(0);
    // Second walk in pre-order: parents come before their children in the graph's order.
    std::vector<double> modSum(static_cast<size_t>(n), 0);
    std::vector<double> centre(static_cast<size_t>(n), 0);
    double top = std::numeric_limits<double>::max();
    for (int v = 0; v < n; ++v) {
        const auto i = static_cast<size_t>(v);
        if (!out.visible[i]) {
            continue;
        }
        const int p = graph.nodes[i].parent;
        // The node's own mod is left out, as it applies to its descendants only.
        const double m = p < 0 ? 0 : modSum[static_cast<size_t>(p)] + tidy.mod[static_cast<size_t>(p)];
        modSum[i] = m;
        centre[i] = tidy.prelim[i] + m;
        // The highest tile edge is later subtracted, so the drawing starts at y 0.
        top = std::min(top, centre[i] - sizes[i].height() / 2);
    }
    for (int v = 0; v < n; ++v) {
        const auto i = static_cast<size_t>(v);
        if (out.visible[i]) {
            out.topLeft[i] = QPointF(columnX[static_cast<size_t>(graph.nodes[i].depth)],
                                     centre[i] - sizes[i].height() / 2 - top);
            out.bounds = out.bounds.isNull() ? QRectF(out.topLeft[i], sizes[i])
                                             : out.bounds.united(QRectF(out.topLeft[i], sizes[i]));
        } else {
            // The parent is placed already, so hidden nodes gather at the folded ancestor's
            // corner, outside the bounds.
            out.topLeft[i] = out.topLeft[static_cast<size_t>(graph.nodes[i].parent)];
        }
    }
    return out;
}

double mindMapResolveTitledUnderlineCenterFromBottom(const MindMapTreeNode* node) {
    if (node && !mindMapTitleIsEmpty(node->title) && !node->children.empty()) {
        return 12;
    }
    return 6.75;
}

// For a height of 40, an untitled node anchors at 20, a titled leaf at 33.25 and a titled parent
// at 28.
double mindMapEdgeAnchorYFromTop(const MindMapTreeNode* node, double height) {
    if (height <= 0) {
        return 0;
    }
    if (node && mindMapTitleIsEmpty(node->title)) {
        return height * 0.5;
    }
    return height - mindMapResolveTitledUnderlineCenterFromBottom(node);
}

}  // namespace vorlen::detail
