/*
 * Draws a whole mind map off screen, encodes it as PNG and saves it, one job at a time. The
 * geometry step turns the graph's bounds into a canvas, a fitting transform and a pixel size,
 * which the drawing then uses. A generation number ties the steps together: starting or cancelling
 * raises it, and a waiting job that finds its own number outdated stops without a message. Drawing
 * runs on the thread pool, so it works on its own scene and never touches the coordinator.
 */
#include "detail/mind_map_image_export.h"

#include <QBuffer>
#include <QDateTime>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cmath>

#include "detail/mind_map_scene.h"
#include "foundation/clock.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "sharing/shared_picture_files.h"

namespace vorlen::detail {

// Bounds of 1000 × 500 give a canvas of 1048 × 548, a scale of min(0.9956, 1.0412) = 0.9956, a
// ratio of 3.5 and 3668 × 1918 pixels.
MindMapPictureGeometry MindMapPictureGeometry::of(const QRectF& bounds) {
    MindMapPictureGeometry g;
    const double w = std::clamp(bounds.width() + kMargin, kMinSide, kMaxCanvasSide);
    const double h = std::clamp(bounds.height() + kMargin, kMinSide, kMaxCanvasSide);
    g.canvas = QSizeF(w, h);
    if (bounds.width() > 0 && bounds.height() > 0) {
        const double s =
            std::clamp(std::min(w / bounds.width() * 0.95, h / bounds.height() * 0.95), 0.01, 10.0);
        // The scale applies to a point before the translation, so the shift is in canvas units and
        // takes off the scaled left and top; bounds starting at negative coordinates are centred
        // too.
        g.fit = QTransform::fromTranslate((w - bounds.width() * s) / 2 - bounds.left() * s,
                                          (h - bounds.height() * s) / 2 - bounds.top() * s)
                    .scale(s, s);
    }
    // The cap takes over once the longer side passes about 2341 units; at 16,000 the ratio falls
    // to 0.512.
    g.pixelRatio = std::min(kCaptureRatio, kMaxSide / std::max(w, h));
    g.pixels = QSize(std::max(1, static_cast<int>(std::lround(w * g.pixelRatio))),
                     std::max(1, static_cast<int>(std::lround(h * g.pixelRatio))));
    return g;
}

QImage renderMindMapPicture(const MindMapScene& scene) {
    // No node is marked as folded, so the picture doesn't depend on what is folded on screen.
    const MindMapLayout layout =
        scene.layout(std::vector<bool>(static_cast<size_t>(scene.graph().size()), false));
    const MindMapPictureGeometry g = MindMapPictureGeometry::of(layout.bounds);
    QImage image(g.pixels, QImage::Format_RGB32);
    if (image.isNull()) {
        return image;
    }
    image.fill(QColor::fromRgba(MindMapLook::kBackground));
    QPainter painter(&image);
    // Graph units go to the canvas first and to pixels second; the other order would leave the
    // centring shift unscaled.
    painter.setTransform(g.fit * QTransform::fromScale(g.pixelRatio, g.pixelRatio));
    scene.paint(painter, layout.topLeft, layout.visible, {}, {});
    painter.end();
    return image;
}

QByteArray renderMindMapPng(const MindMapScene& scene) {
    QByteArray bytes;
    const QImage image = renderMindMapPicture(scene);
    if (image.isNull()) {
        return bytes;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed encoding may leave some bytes behind; clearing them keeps "empty" as the one sign
    // of failure.
    if (!image.save(&buffer, "PNG")) {
        bytes.clear();
    }
    return bytes;
}

MindMapImageExportCoordinator& MindMapImageExportCoordinator::instance() {
    static MindMapImageExportCoordinator coordinator;
    return coordinator;
}

MindMapImageExportCoordinator::MindMapImageExportCoordinator(QObject* parent) : QObject(parent) {}

Clock& MindMapImageExportCoordinator::clock() const {
    return _clock ? *_clock : Clock::instance();
}

void MindMapImageExportCoordinator::startSaveToLocal(const QString& noteId,
                                                     std::shared_ptr<const MindMapTreeNode> root,
                                                     double dotDiameter, double nodeMaxWidth) {
    if (noteId.isEmpty() || noteId == _activeNoteId || !root) {
        ToastUtil::showToast(QStringLiteral("该笔记导图正在生成图片，请稍候"));
        return;
    }
    // Raising the number outdates the job still running for another note, and the id is set before
    // run() starts.
    const quint64 job = ++_generation;
    _activeNoteId = noteId;
    ToastUtil::showToast(QStringLiteral("正在后台生成图片，完成后将保存到本地"));
    (void)run(job, noteId, std::move(root), dotDiameter, nodeMaxWidth);
}

void MindMapImageExportCoordinator::cancelAll() {
    ++_generation;
    _activeNoteId.clear();
}

// An outdated job must not clear the id, which by then may belong to its successor.
void MindMapImageExportCoordinator::release(quint64 job) {
    if (isCurrent(job)) {
        _activeNoteId.clear();
    }
}

QCoro::Task<> MindMapImageExportCoordinator::run(quint64 job, QString noteId,
                                                 std::shared_ptr<const MindMapTreeNode> root, double dot,
                                                 double maxWidth) {
    // The coordinator lives as long as the process; a test's own one may not.
    QPointer<MindMapImageExportCoordinator> self(this);
    co_await sleepFor(clock(), kSettleMs, this);
    if (!self || !isCurrent(job)) {
        co_return;
    }
    // Layout, drawing and encoding on the thread pool, on a scene of its own.
    QFuture<QByteArray> drawing = QtConcurrent::run([root, maxWidth, dot] {
        const MindMapScene scene(root, maxWidth, dot);
        return renderMindMapPng(scene);
    });
    const QByteArray bytes = co_await drawing;
    // Drawing isn't interrupted by a cancel; its result is dropped here. `self` is tested first
    // because isCurrent() reads a member.
    if (!self || !isCurrent(job)) {
        co_return;
    }
    QString saved;
    if (bytes.isEmpty()) {
        LogUtils::e(QStringLiteral("mind map export save: no picture for ") + noteId);
        ToastUtil::showWaringToast(QStringLiteral("保存失败，请重试"));
    } else {
        (void)UserActionManager::instance().sendOldAction(
            PointActionType::ptaNoteDetailMindMapExportSheetSaveGallery);
        auto saving = SharedPictureFiles::savePngBytesToLocal(bytes, QDateTime::currentSecsSinceEpoch());
        saved = co_await saving;
        if (!self) {
            co_return;
        }
    }
    const bool current = isCurrent(job);
    // The id is freed before the signal, so a slot can start the same note again at once.
    release(job);
    if (current) {
        Q_EMIT jobEnded(noteId, saved);
    }
}

}  // namespace vorlen::detail
