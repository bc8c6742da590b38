#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <qcoro/qcorotask.h>

#include <memory>

#include "detail/mind_map_tree.h"

namespace vorlen {
class Clock;
}

namespace vorlen::detail {

class MindMapScene;

/// How the picture of a whole map is sized: the graph's bounds plus a margin, between 200 and
/// 16,000 logical pixels a side, drawn at up to 3.5 pixels per logical pixel and never more than
/// 8,192 pixels on its longer side (rendered at that size directly, so memory stays bounded by
/// the saved picture).
struct MindMapPictureGeometry {
    QSizeF canvas;          // logical pixels
    QTransform fit;         // graph to canvas
    double pixelRatio = 0;  // pixels per logical pixel
    QSize pixels;           // the picture's size

    static constexpr double kMargin = 48;
    static constexpr double kMinSide = 200;
    static constexpr double kMaxCanvasSide = 16000;
    static constexpr double kCaptureRatio = 3.5;
    static constexpr int kMaxSide = 8192;

    [[nodiscard]] static MindMapPictureGeometry of(const QRectF& graphBounds);
};

/// The whole, unfolded map as an opaque picture (0xF7F7F7 where the graph leaves it empty).
[[nodiscard]] QImage renderMindMapPicture(const MindMapScene& scene);
/// The same, encoded as PNG.
[[nodiscard]] QByteArray renderMindMapPng(const MindMapScene& scene);

/// One export at a time: the map of a note is drawn off screen and encoded on the thread pool,
/// then saved where the user chooses. A second export of the same note is refused; another
/// note's replaces the running one, which ends silently; sign-out ends it silently too.
class MindMapImageExportCoordinator final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kSettleMs = 420;

    /// The process's coordinator.
    static MindMapImageExportCoordinator& instance();
    explicit MindMapImageExportCoordinator(QObject* parent = nullptr);

    /// The clock of the pause before the capture (the process clock when null).
    void setClock(Clock* clock) { _clock = clock; }

    void startSaveToLocal(const QString& noteId, std::shared_ptr<const MindMapTreeNode> root,
                          double dotDiameter = 12, double nodeMaxWidth = 300);
    void cancelAll();
    [[nodiscard]] const QString& activeNoteId() const { return _activeNoteId; }
    [[nodiscard]] quint64 generation() const { return _generation; }

Q_SIGNALS:
    /// A job ended: the saved file's path, or empty when nothing was saved.
    void jobEnded(const QString& noteId, const QString& path);

private:
    QCoro::Task<> run(quint64 job, QString noteId, std::shared_ptr<const MindMapTreeNode> root, double dot,
                      double maxWidth);
    [[nodiscard]] bool isCurrent(quint64 job) const { return job == _generation; }
    void release(quint64 job);
    [[nodiscard]] Clock& clock() const;

    quint64 _generation = 0;
    QString _activeNoteId;
    Clock* _clock = nullptr;
};

}  // namespace vorlen::detail
