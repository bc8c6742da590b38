// Mind map figures: the tidy-tree layout of 2,000 nodes, pan and zoom frames of the graph view,
// fold animation frames, and the export of a map about 20,000 pixels wide (its peak memory
// against the final picture, and the longest stall of the UI thread meanwhile).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "detail/mind_map_graph.h"
#include "detail/mind_map_image_export.h"
#include "detail/mind_map_scene.h"
#include "detail/transcript_export_builder.h"
#include "detail/ui/mind_map_graph_view.h"

using namespace vorlen;
using namespace vorlen::detail;

namespace {

/// A broad tree: each node has up to `fan` children until `count` nodes exist.
std::shared_ptr<const MindMapTreeNode> broadTree(int count, int fan) {
    // Grows the tree level by level and numbers nodes from 1 in the order they are made. For 2,000
    // nodes with a fan of 6 the full levels hold 1, 6, 36, 216 and 1,296 nodes, 1,555 in all, and
    // the last level takes the remaining 445.
    MindMapTreeNode root;
    root.id = 1;
    root.title = QStringLiteral("根节点标题");
    std::vector<MindMapTreeNode*> frontier{&root};
    int made = 1;
    // Children are reserved up front so that pointers into them stay valid.
    std::vector<MindMapTreeNode*> next;
    // The check for an empty frontier ends the loop when no level can grow further, as with a fan
    // of 0.
    while (made < count && !frontier.empty()) {
        next.clear();
        for (MindMapTreeNode* parent : frontier) {
            parent->children.reserve(static_cast<size_t>(fan));
            for (int k = 0; k < fan && made < count; ++k) {
                MindMapTreeNode child;
                child.id = ++made;
                child.title = QStringLiteral("节点 %1 的标题文字").arg(made);
                parent->children.push_back(child);
            }
        }
        // Pointers are collected in a second pass, when the child lists of this level are complete
        // and will not move again.
        for (MindMapTreeNode* parent : frontier) {
            for (MindMapTreeNode& child : parent->children) {
                next.push_back(&child);
            }
        }
        frontier = next;
    }
    return std::make_shared<const MindMapTreeNode>(std::move(root));
}

/// A deep chain with siblings: long columns make the map wide.
std::shared_ptr<const MindMapTreeNode> wideTree(int depth) {
    // Builds from the bottom up: leaf holds the subtree made so far, and each turn wraps it in a
    // new parent with one side node. The ids stay distinct: for a depth of 64 the chain uses 1 to
    // 64, the side nodes 66 to 129, and the end node 138.
    MindMapTreeNode leaf;
    leaf.id = depth * 2 + 10;
    leaf.title = QStringLiteral("末端");
    for (int d = depth; d >= 1; --d) {
        MindMapTreeNode n;
        n.id = d;
        n.title = QStringLiteral("第 %1 层的一个较长的节点标题").arg(d);
        MindMapTreeNode side;
        side.id = depth + d + 1;
        side.title = QStringLiteral("旁支");
        // The list copies the whole subtree at each level, so the cost grows with the square of
        // the depth. Callers build the tree before timing.
        n.children = {leaf, side};
        leaf = n;
    }
    return std::make_shared<const MindMapTreeNode>(std::move(leaf));
}

// Rounds the index down: 60 frames give 0.95 × 59 = 56.05, so sorted entry 56 is returned. An
// empty list yields 0.
double p95(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(0.95 * static_cast<double>(v.size() - 1))];
}

// Reads the highest resident memory of the process since it started, in kB, from Linux's /proc.
// The value covers the process's whole life, not one benchmark. Returns 0 when the line is not
// found.
long peakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // The label is six characters long; stol skips the blanks after it and stops at the
            // unit.
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Like peakRssKb, but for the resident memory at this moment, which can also fall.
long currentRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

void BM_Layout2000(benchmark::State& state) {
    const auto root = broadTree(2000, 6);
    const MindMapScene scene(root, 300, 12);
    // The layout takes one flag per graph node, so the vector's size must follow the graph's.
    const std::vector<bool> open(static_cast<size_t>(scene.graph().size()), false);
    for (auto _ : state) {
        MindMapLayout layout = scene.layout(open);
        benchmark::DoNotOptimize(layout.bounds);
    }
    state.counters["nodes"] = scene.graph().size();
}
BENCHMARK(BM_Layout2000)->Unit(benchmark::kMillisecond);

void BM_PanZoomAndFoldFrames(benchmark::State& state) {
    const auto root = broadTree(2000, 6);
    double panP95 = 0;
    double foldMax = 0;
    for (auto _ : state) {
        ui::MindMapGraphView view(nullptr, root);
        view.resize(1200, 800);
        view.show();
        QApplication::processEvents();
        std::vector<double> frames;
        QElapsedTimer t;
        for (int i = 0; i < 60; ++i) {
            // Steps out on even turns and in on odd ones, so the scale swings around its start and
            // does not run off in one direction. The step itself is outside the timer.
            view.zoomStep(i % 2 ? ui::MindMapGraphView::kZoomIn : ui::MindMapGraphView::kZoomOut);
            t.restart();
            // repaint() paints before it returns, whereas update() would only queue the work and
            // leave nothing to time.
            view.repaint();
            frames.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        panP95 = p95(frames);
        // A fold of a top branch, frame by frame while it moves.
        view.toggleCollapse(1);
        std::vector<double> foldFrames;
        while (view.isAnimating()) {
            t.restart();
            view.repaint();
            foldFrames.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            // Gives timers a chance to run between frames, so that a timer-driven animation can
            // advance and the loop can end.
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // max_element on an empty list returns the end, which must not be read, so a fold without
        // frames counts as 0. The value is overwritten on each iteration, and the counter shows
        // the last one.
        foldMax = foldFrames.empty() ? 0 : *std::max_element(foldFrames.begin(), foldFrames.end());
    }
    state.counters["pan_zoom_frame_p95_ms"] = panP95;
    state.counters["fold_frame_max_ms"] = foldMax;
}
BENCHMARK(BM_PanZoomAndFoldFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExportWideMap(benchmark::State& state) {
    const auto root = wideTree(64);
    const MindMapScene probe(root, 300, 12);
    // This layout only supplies the sizes for the counters; the worker below builds its own scene
    // from the same tree.
    const MindMapLayout layout =
        probe.layout(std::vector<bool>(static_cast<size_t>(probe.graph().size()), false));
    const MindMapPictureGeometry g = MindMapPictureGeometry::of(layout.bounds);
    double stallMax = 0;
    double overKb = 0;
    for (auto _ : state) {
        // Taken before the drawing starts, as the baseline that is subtracted from the peak.
        const long before = currentRssKb();
        // Capturing root by value shares ownership, so the tree stays alive for as long as the
        // worker needs it.
        QFuture<QByteArray> drawing = QtConcurrent::run([root] {
            const MindMapScene scene(root, 300, 12);
            return renderMindMapPng(scene);
        });
        // The UI thread keeps turning meanwhile; its longest gap is the stall.
        QElapsedTimer gap;
        gap.start();
        while (!drawing.isFinished()) {
            QApplication::processEvents(QEventLoop::AllEvents, 2);
            // The reading covers one processEvents turn. The restart after the sleep keeps the
            // deliberate 1 ms pause out of the next one.
            stallMax = std::max(stallMax, static_cast<double>(gap.nsecsElapsed()) / 1e6);
            gap.restart();
            QThread::msleep(1);
            gap.restart();
        }
        benchmark::DoNotOptimize(drawing.result().size());
        overKb = static_cast<double>(peakRssKb() - before);
    }
    // Four bytes per pixel, in kB to match the /proc figures: 20,000 by 1,000 pixels would be
    // 78,125 kB. A peak_over_picture of 1 thus means growth equal to one uncompressed picture.
    const double pictureKb = static_cast<double>(g.pixels.width()) * g.pixels.height() * 4 / 1024.0;
    state.counters["graph_width"] = layout.bounds.width();
    state.counters["png_width"] = g.pixels.width();
    state.counters["png_height"] = g.pixels.height();
    state.counters["picture_kb"] = pictureKb;
    state.counters["peak_rss_growth_kb"] = overKb;
    state.counters["peak_over_picture"] = overKb / pictureKb;
    state.counters["ui_stall_max_ms"] = stallMax;
}
BENCHMARK(BM_ExportWideMap)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TranscriptExportBuild(benchmark::State& state) {
    QList<TranscriptSegment> segments;
    for (int i = 0; i < 5000; ++i) {
        TranscriptSegment s;
        // Each segment lasts 3,500 with a gap of 500 before the next, and the speakers rotate
        // through ids 1 to 4.
        s.beginTime = i * 4000;
        s.endTime = i * 4000 + 3500;
        s.userId = QString::number(i % 4 + 1);
        s.text = QStringLiteral("第 %1 段发言的文字内容，长度与平常的一句话相当。").arg(i);
        segments.append(s);
    }
    QList<TranscriptExportImageMarker> marks;
    for (int i = 0; i < 500; ++i) {
        TranscriptExportImageMarker m;
        m.media.path = QStringLiteral("user/1/mark_%1.png").arg(i);
        // A mark falls at the start of every tenth segment: mark 1 starts at 40,000, where segment
        // 10 begins. The 500 marks therefore span the whole transcript.
        m.startTime = i * 40000;
        m.endTime = i * 40000 + 10;
        m.showTime = i * 40000 + 5;
        marks.append(m);
    }
    for (auto _ : state) {
        ContentList ops =
            buildTranscriptExportContentItems(TranscriptExportFormat::pdf, marks, segments, true, true);
        benchmark::DoNotOptimize(ops.size());
    }
}
BENCHMARK(BM_TranscriptExportBuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The graph view is a widget, so this needs a full QApplication, created before the benchmarks
    // run.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
