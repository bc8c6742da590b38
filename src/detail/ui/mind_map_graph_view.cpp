/*
 * Shows a mind map that can be dragged, zoomed and folded. The scene computes a layout from the
 * fold flags, _drawn holds where the tiles are at the moment, and _transform maps graph
 * coordinates to the widget; painting and hit tests read these same values. Fold changes go
 * through relayout(), which either jumps to the new layout or animates towards it. The vectors
 * with one entry per node share the graph's indices, so a graph of another shape needs a rebuild.
 * Presses and releases are counted to tell the controller when the graph is in use.
 */
#include "detail/ui/mind_map_graph_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "detail/note_detail_logic.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::detail::ui {
namespace {

// A fading strip of 48 above a plain band of 52; painting and the overlay's margins repeat the 48
// and have to change with it.
constexpr int kOverlayHeight = 48 + 52;

void report(PointActionType type) {
    (void)UserActionManager::instance().sendOldAction(type);
}

}  // namespace

MindMapGraphView::MindMapGraphView(NoteDetailLogic* logic, std::shared_ptr<const MindMapTreeNode> root,
                                   QWidget* parent)
    : QWidget(parent), _logic(logic) {
    setObjectName(QStringLiteral("mindMapGraph"));
    setMouseTracking(false);
    setFocusPolicy(Qt::ClickFocus);
    _scene = std::make_unique<MindMapScene>(std::move(root), kNodeMaxWidth, kDotDiameter);
    _animation.setDuration(kFoldAnimationMs);
    _animation.setStartValue(0.0);
    _animation.setEndValue(1.0);
    _animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        // Every frame is computed from the start position and not from the last frame: from x 100
        // to 200, a progress of 0.25 gives 125.
        for (size_t i = 0; i < _drawn.size(); ++i) {
            _drawn[i] = _from[i] + (_layout.topLeft[i] - _from[i]) * t;
            // Only nodes whose visibility changed are faded, in with the progress or out against
            // it; the others keep full opacity.
            if (_moving[i]) {
                _opacity[i] = _layout.visible[i] ? t : 1.0 - t;
            }
        }
        update();
    });
    connect(&_animation, &QVariantAnimation::finished, this, [this] {
        // Ends exactly on the layout and drops the fading state. Vanished nodes get full opacity
        // back too, but the layout marks them as not visible.
        _drawn = _layout.topLeft;
        _moving.assign(_drawn.size(), false);
        _opacity.assign(_drawn.size(), 1.0);
        update();
    });
    // A click on a node folds it only after the double click interval has passed, which leaves a
    // double click the time to cancel it.
    _clickTimer.setSingleShot(true);
    _clickTimer.setInterval(QApplication::doubleClickInterval());
    connect(&_clickTimer, &QTimer::timeout, this, [this] {
        if (_pendingClick >= 0) {
            toggleCollapse(_pendingClick);
        }
        _pendingClick = -1;
    });
    buildOverlay();
    // Needs the scene and the animation set up above. The view is not visible yet, so the fit is
    // left to the first resize.
    rebuild();
    QPointer<MindMapGraphView> self(this);
    // Reported from the event loop, after the constructor has returned; a view deleted before that
    // reports nothing.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            report(PointActionType::ptaNoteDetailMindMapGraphShow);
        }
    });
}

// A view destroyed during a press never sees the release, so the controller is told here that the
// interaction is over.
MindMapGraphView::~MindMapGraphView() {
    if (_pointers > 0 && _logic) {
        _pointers = 0;
        _logic->resetMindMapGraphInteraction();
    }
}

void MindMapGraphView::buildOverlay() {
    _overlay = new QWidget(this);
    _overlay->setObjectName(QStringLiteral("mindMapBottomOverlay"));
    _overlay->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(_overlay);
    // The top margin keeps the notice and the buttons below the fading strip.
    column->setContentsMargins(16, 48, 16, 8);
    auto* band = new QHBoxLayout();
    auto* notice = plainLabel(QStringLiteral("内容由AI生成，仅供参考"), _overlay);
    notice->setObjectName(QStringLiteral("mindMapDisclaimer"));
    notice->setStyleSheet(
        QStringLiteral("color:%1;font-size:12px;").arg(Theme::css(Theme::current().colors.tertiaryText)));
    band->addWidget(notice, 0, Qt::AlignLeft | Qt::AlignBottom);
    band->addStretch(1);
    auto* pill = new QWidget(_overlay);
    pill->setObjectName(QStringLiteral("mindMapToolPill"));
    pill->setAttribute(Qt::WA_StyledBackground);
    pill->setStyleSheet(
        QStringLiteral("#mindMapToolPill{background:%1;border-radius:12px;border:1px solid %2;}"
                       "QToolButton{border:none;background:transparent;}")
            .arg(Theme::css(Theme::current().colors.surface),
                 Theme::css(Theme::current().colors.popupBorder)));
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(15);
    struct Tool {
        const char* name;
        const char* tip;
        const char* icon;
        std::function<void()> run;
    };
    const std::vector<Tool> tools = {
        {"mindMapSaveButton", "保存到本地", ":/assets/svg/ic_save_pic.svg",
         [this] { Q_EMIT exportRequested(); }},
        {"mindMapZoomOutButton", "缩小", ":/assets/svg/ic_mind_map_search_zoom_in.svg",
         [this] {
             report(PointActionType::ptaNoteDetailMindMapToolbarZoomOutClick);
             zoomStep(kZoomOut);
         }},
        {"mindMapZoomInButton", "放大", ":/assets/svg/ic_mind_map_search_zoom_out.svg",
         [this] {
             report(PointActionType::ptaNoteDetailMindMapToolbarZoomInClick);
             zoomStep(kZoomIn);
         }},
        {"mindMapResetButton", "重置", ":/assets/svg/ic_mind_map_frame.svg",
         [this] {
             report(PointActionType::ptaNoteDetailMindMapToolbarZoomToFitClick);
             fitToView();
             ToastUtil::showToast(QStringLiteral("已恢复默认"));
         }},
    };
    for (const Tool& tool : tools) {
        auto* button = new QToolButton(pill);
        button->setObjectName(QLatin1String(tool.name));
        button->setToolTip(plainToolTip(QString::fromUtf8(tool.tip)));
        button->setIcon(QIcon(QString::fromLatin1(tool.icon)));
        button->setIconSize(QSize(16, 16));
        button->setCursor(Qt::PointingHandCursor);
        // The connection stores its own copy of the function, so the local table may end with this
        // method.
        connect(button, &QToolButton::clicked, this, tool.run);
        row->addWidget(button);
    }
    band->addWidget(pill, 0, Qt::AlignCenter);
    band->addStretch(1);
    // An empty space as wide as the notice balances it, which keeps the pill in the middle of the
    // band.
    band->addSpacing(notice->sizeHint().width());
    column->addLayout(band);
}

void MindMapGraphView::placeOverlay() {
    // In a view 600 high the overlay covers 500 to 600, the same area that paintEvent() fills with
    // the fade and the band.
    _overlay->setGeometry(0, height() - kOverlayHeight, width(), kOverlayHeight);
    _overlay->raise();
}

// Starts over with the current scene: nothing folded, no animation, and a fresh fit. After a
// change of scene this must run before anything uses a node index, because the vectors still have
// the old length.
void MindMapGraphView::rebuild() {
    _collapsed.assign(static_cast<size_t>(_scene->graph().size()), false);
    _threeLevelFolded = false;
    relayout(false);
    // Stays set while the view is hidden or has no size; resizeEvent() then does the fit.
    _needsFit = true;
    if (width() > 0 && height() > 0 && isVisible()) {
        fitToView();
    }
    Q_EMIT foldStateChanged(false);
}

void MindMapGraphView::setRoot(std::shared_ptr<const MindMapTreeNode> root) {
    if (!root || root == _scene->root()) {
        return;
    }
    // With the same topology the node indices keep their meaning, so folds, zoom and position
    // survive and only the titles and the layout are renewed.
    if (hasSameMindMapTopology(*root, *_scene->root())) {
        _scene->retitle(std::move(root));
        relayout(false);
        return;
    }
    _scene = std::make_unique<MindMapScene>(std::move(root), kNodeMaxWidth, kDotDiameter);
    rebuild();
}

void MindMapGraphView::relayout(bool animate) {
    // Taken from the tiles as drawn, not from the old layout, so a fold during a running animation
    // goes on from where the tiles are now.
    const std::vector<QPointF> before = _drawn;
    const std::vector<bool> beforeVisible = _layout.visible;
    _layout = _scene->layout(_collapsed);
    const size_t n = _layout.topLeft.size();
    _animation.stop();
    // Without the same number of nodes the old positions cannot be matched by index, so the view
    // jumps to the new layout.
    if (!animate || before.size() != n) {
        _drawn = _layout.topLeft;
        _from = _drawn;
        _moving.assign(n, false);
        _opacity.assign(n, 1.0);
        update();
        return;
    }
    _from = before;
    // Kept for painting, which still has to show the nodes that are on their way out.
    _fromVisible = beforeVisible;
    _moving.assign(n, false);
    _opacity.assign(n, 1.0);
    for (size_t i = 0; i < n; ++i) {
        if (beforeVisible[i] != _layout.visible[i]) {
            _moving[i] = true;
            // An appearing node starts transparent and a vanishing one opaque, matching the
            // animation at progress 0.
            _opacity[i] = _layout.visible[i] ? 0.0 : 1.0;
        }
    }
    _drawn = _from;
    _animation.start();
}

void MindMapGraphView::toggleCollapse(int index) {
    // The index may come from a delayed click, and the graph may have changed since then, so the
    // range is tested before the node is read.
    if (index < 0 || index >= _scene->graph().size() ||
        _scene->graph().nodes[static_cast<size_t>(index)].children.empty()) {
        return;
    }
    _collapsed[static_cast<size_t>(index)] = !_collapsed[static_cast<size_t>(index)];
    relayout(true);
}

// Only clears the flags; nothing moves until the caller runs relayout().
void MindMapGraphView::expandAll() {
    std::fill(_collapsed.begin(), _collapsed.end(), false);
}

// Switches between everything open and all depth 2 nodes with children folded. Both directions
// clear the flags first, so folds made by hand are lost.
void MindMapGraphView::toggleThreeLevelFold() {
    if (_threeLevelFolded) {
        expandAll();
        _threeLevelFolded = false;
    } else {
        expandAll();
        const MindMapGraph& g = _scene->graph();
        for (int i = 0; i < g.size(); ++i) {
            const MindMapGraphNode& node = g.nodes[static_cast<size_t>(i)];
            if (node.depth == 2 && !node.children.empty()) {
                _collapsed[static_cast<size_t>(i)] = true;
            }
        }
        _threeLevelFolded = true;
    }
    relayout(true);
    // The fit already uses the bounds of the new layout, although the tiles are still moving
    // towards it.
    fitToView();
    Q_EMIT foldStateChanged(_threeLevelFolded);
}

// Takes the longer of the two transformed axes; zooming and fitting scale both alike, so they
// agree up to rounding.
double MindMapGraphView::scale() const {
    return std::max(std::hypot(_transform.m11(), _transform.m12()),
                    std::hypot(_transform.m21(), _transform.m22()));
}

void MindMapGraphView::zoomStep(double factor) {
    if (width() <= 0 || height() <= 0) {
        return;
    }
    const double s = scale();
    const double next = std::clamp(factor * s, kMinScale, kMaxScale);
    if (next == s || s <= 0) {
        return;
    }
    // A degenerate matrix has no usable inverse, and the centre below could not be mapped back.
    const double det = _transform.determinant();
    if (!std::isfinite(det) || std::abs(det) < 1e-10) {
        return;
    }
    // The graph point in the middle of the view, which has to stay there while the rest grows or
    // shrinks around it.
    const QPointF c = _transform.inverted().map(QPointF(width() / 2.0, height() / 2.0));
    // Computed from the clamped scale, so a step that meets a limit zooms only as far as the
    // limit.
    const double k = next / s;
    const QTransform about = QTransform().translate(c.x(), c.y()).scale(k, k).translate(-c.x(), -c.y());
    // Qt applies the left factor first, so the scaling takes place in graph coordinates: with c at
    // (100, 50) and k = 2, the point (110, 50) acts as (120, 50) while c stays.
    _transform = about * _transform;
    update();
}

void MindMapGraphView::fitToView() {
    const QRectF bounds = _layout.bounds;
    const double areaHeight = std::max(1, height());
    // Leaves _needsFit as it is, so a fit that was still due is tried again at the next resize.
    if (width() <= 0 || bounds.width() <= 0 || bounds.height() <= 0) {
        return;
    }
    // The tighter direction decides, less 5 percent as a margin: bounds of 1000 × 400 in a view of
    // 800 × 600 give 0.8 × 0.95 = 0.76, unless a limit cuts in.
    const double s = std::clamp(std::min(width() / bounds.width(), areaHeight / bounds.height()) * 0.95,
                                kMinScale, kMaxScale);
    _transform = QTransform::fromTranslate((width() - bounds.width() * s) / 2 - bounds.left() * s,
                                           (areaHeight - bounds.height() * s) / 2 - bounds.top() * s)
                     .scale(s, s);
    _needsFit = false;
    update();
}

QRectF MindMapGraphView::tileOnScreen(int index) const {
    return _transform.mapRect(
        QRectF(_drawn[static_cast<size_t>(index)], _scene->sizes()[static_cast<size_t>(index)]));
}

void MindMapGraphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(MindMapLook::kBackground));
    painter.setTransform(_transform);
    std::vector<bool> shown = _layout.visible;
    if (isAnimating()) {
        // During the animation a node is painted if it is visible before or after the fold; by the
        // new layout alone, vanishing nodes would disappear at once.
        for (size_t i = 0; i < shown.size(); ++i) {
            shown[i] = shown[i] || (i < _fromVisible.size() && _fromVisible[i]);
        }
    }
    // The widget's area in graph coordinates, which tells the scene what part of the graph is in
    // view.
    const QRectF exposed = _transform.inverted().mapRect(QRectF(rect()));
    _scene->paint(painter, _drawn, shown, _opacity, _moving, exposed);
    // The fade below is placed in widget pixels and must not move or scale with the graph.
    painter.resetTransform();
    // The strip above the bottom bar fades the graph into white.
    QLinearGradient fade(0, height() - kOverlayHeight, 0, height() - kOverlayHeight + 48);
    fade.setColorAt(0, Theme::current().colors.mindMapFadeTop);
    fade.setColorAt(0.8, Theme::current().colors.mindMapFadeMiddle);
    fade.setColorAt(1, Theme::current().colors.surface);
    painter.fillRect(QRectF(0, height() - kOverlayHeight, width(), 48), fade);
    painter.fillRect(QRectF(0, height() - kOverlayHeight + 48, width(), kOverlayHeight - 48),
                     Theme::current().colors.surface);
}

void MindMapGraphView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlay();
    if (_needsFit) {
        fitToView();
    }
}

// Tests against the tiles as drawn but with the new visibility, so a node that is fading out can
// no longer be hit. No hit gives a negative index.
int MindMapGraphView::nodeAtWidget(const QPointF& pos) const {
    bool invertible = false;
    const QTransform inverse = _transform.inverted(&invertible);
    if (!invertible) {
        return -1;
    }
    return _scene->nodeAt(_drawn, _layout.visible, inverse.map(pos));
}

void MindMapGraphView::pointerDown() {
    ++_pointers;
    if (_logic) {
        _logic->setMindMapGraphActive(true);
    }
}

void MindMapGraphView::pointerUp() {
    // A release without a counted press stays at 0 instead of going negative. With two buttons
    // down, the first release leaves 1 and the graph stays active.
    _pointers = std::clamp(_pointers - 1, 0, 32);
    if (_pointers < 1) {
        _pointers = 0;
        if (_logic) {
            _logic->resetMindMapGraphInteraction();
        }
    }
}

void MindMapGraphView::mousePressEvent(QMouseEvent* event) {
    pointerDown();
    if (event->button() == Qt::LeftButton) {
        _dragFrom = event->position();
        _dragged = false;
    }
    event->accept();
}

void MindMapGraphView::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragFrom) {
        return;
    }
    const QPointF delta = event->position() - *_dragFrom;
    // Small movements still count as a click. The start point is not moved meanwhile, so the first
    // step of the drag includes them.
    if (!_dragged && delta.manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    _dragged = true;
    // Multiplied on the right, the shift applies after the zoom, so the graph follows the pointer
    // pixel by pixel at any scale.
    _transform = _transform * QTransform::fromTranslate(delta.x(), delta.y());
    _dragFrom = event->position();
    update();
}

void MindMapGraphView::mouseReleaseEvent(QMouseEvent* event) {
    pointerUp();
    // The release after a double click is no click: the first release cleared the start point and
    // the double click sets none.
    const bool click = event->button() == Qt::LeftButton && _dragFrom && !_dragged;
    _dragFrom.reset();
    if (!click) {
        return;
    }
    const int index = nodeAtWidget(event->position());
    if (index < 0 || _scene->graph().nodes[static_cast<size_t>(index)].children.empty()) {
        return;  // a leaf takes no tap; a double click still edits it
    }
    _pendingClick = index;
    _clickTimer.start();
}

void MindMapGraphView::mouseDoubleClickEvent(QMouseEvent* event) {
    pointerDown();  // the release that follows counts it down again
    // Cancels the fold that the first click of the pair has scheduled.
    _clickTimer.stop();
    _pendingClick = -1;
    const int index = nodeAtWidget(event->position());
    if (index >= 0) {
        Q_EMIT editRequested(*_scene->graph().nodes[static_cast<size_t>(index)].tree);
    }
}

void MindMapGraphView::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch is 120 units, so two notches up give 2 steps and a factor of 1.1² =
    // 1.21.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) {
        return;
    }
    const double s = scale();
    const double next = std::clamp(s * std::pow(1.1, steps), kMinScale, kMaxScale);
    if (next == s || s <= 0) {
        return;
    }
    // Zooms around the point under the pointer, where the buttons use the middle of the view.
    const QPointF c = _transform.inverted().map(event->position());
    const double k = next / s;
    _transform = QTransform().translate(c.x(), c.y()).scale(k, k).translate(-c.x(), -c.y()) * _transform;
    update();
    event->accept();
}

}  // namespace vorlen::detail::ui
