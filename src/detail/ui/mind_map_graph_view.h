#pragma once

#include <QPointer>
#include <QTimer>
#include <QTransform>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "detail/mind_map_scene.h"
#include "detail/mind_map_tree.h"

class QLabel;
class QToolButton;

namespace vorlen::detail {
class NoteDetailLogic;
}

namespace vorlen::detail::ui {

/// The interactive mind map: the tree laid out from left to right, panned by dragging and zoomed
/// (0.01 to 10) by the wheel or the bottom bar, branches folded by a click on their node and
/// titles edited by a double click. Folds move with a short animation.
class MindMapGraphView final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMinScale = 0.01;
    static constexpr double kMaxScale = 10;
    static constexpr double kZoomIn = 1.15;
    static constexpr double kZoomOut = 0.8695652173913044;
    static constexpr double kNodeMaxWidth = 300;
    static constexpr double kDotDiameter = 12;
    static constexpr int kFoldAnimationMs = 260;

    MindMapGraphView(NoteDetailLogic* logic, std::shared_ptr<const MindMapTreeNode> root,
                     QWidget* parent = nullptr);
    ~MindMapGraphView() override;

    /// A new tree: one of the same shape (a title edit) keeps the folds and the transform.
    void setRoot(std::shared_ptr<const MindMapTreeNode> root);
    [[nodiscard]] const MindMapScene& scene() const { return *_scene; }

    /// The fold command of the toolbar: to three visible levels, or everything open again.
    void toggleThreeLevelFold();
    [[nodiscard]] bool isThreeLevelFolded() const { return _threeLevelFolded; }
    void toggleCollapse(int index);
    [[nodiscard]] bool isCollapsed(int index) const { return _collapsed[static_cast<size_t>(index)]; }
    [[nodiscard]] bool isShown(int index) const { return _layout.visible[static_cast<size_t>(index)]; }
    [[nodiscard]] bool isAnimating() const { return _animation.state() == QAbstractAnimation::Running; }
    /// A click on a parent waiting out the double-click interval before it folds.
    [[nodiscard]] bool hasPendingClick() const { return _clickTimer.isActive(); }

    void zoomStep(double factor);
    /// Fits the visible graph into the view, 95 % of the tighter side.
    void fitToView();
    [[nodiscard]] const QTransform& viewTransform() const { return _transform; }
    [[nodiscard]] double scale() const;
    /// A node's tile in widget coordinates (for the pointer).
    [[nodiscard]] QRectF tileOnScreen(int index) const;
    [[nodiscard]] int activePointerCount() const { return _pointers; }

Q_SIGNALS:
    void foldStateChanged(bool threeLevelFolded);
    void editRequested(const vorlen::detail::MindMapTreeNode& node);
    void exportRequested();
    void resetRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void rebuild();
    void relayout(bool animate);
    void expandAll();
    void pointerDown();
    void pointerUp();
    [[nodiscard]] int nodeAtWidget(const QPointF& pos) const;
    void buildOverlay();
    void placeOverlay();

    QPointer<NoteDetailLogic> _logic;
    std::unique_ptr<MindMapScene> _scene;
    std::vector<bool> _collapsed;
    MindMapLayout _layout;
    // The fold animation: from the placement before to the one after.
    std::vector<QPointF> _from;
    std::vector<bool> _fromVisible;
    std::vector<QPointF> _drawn;
    std::vector<bool> _moving;
    std::vector<double> _opacity;
    QVariantAnimation _animation;
    QTransform _transform;
    bool _needsFit = true;
    bool _threeLevelFolded = false;
    int _pointers = 0;
    std::optional<QPointF> _dragFrom;
    bool _dragged = false;
    QTimer _clickTimer;  // a click waits for a possible double click
    int _pendingClick = -1;
    QWidget* _overlay = nullptr;
};

}  // namespace vorlen::detail::ui
