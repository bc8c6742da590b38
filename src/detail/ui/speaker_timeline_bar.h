#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace vorlen::detail {
class NoteDetailLogic;
}

namespace vorlen::detail::ui {

/// The bar of every segment coloured by speaker; a tap plays from the time under it. The shares
/// are computed once per transcript and selection, not per paint.
class SpeakerTimelineBar final : public QWidget {
    Q_OBJECT
public:
    explicit SpeakerTimelineBar(NoteDetailLogic* logic, QWidget* parent = nullptr);

    /// Drops the shares (a new transcript, names or selection); they are worked out again on
    /// the next paint or press.
    void rebuild();
    [[nodiscard]] QSize sizeHint() const override { return {200, 10}; }
    /// The audio time under a ratio of the bar's width.
    [[nodiscard]] qint64 millisecondsAt(double ratio) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    /// One pixel row of the bar at `pixels` width: each column blends the shares it covers.
    [[nodiscard]] QImage drawRow(int pixels) const;

    /// The shares of the current segments, when a rebuild has left them stale.
    void ensureShares() const;

    QPointer<NoteDetailLogic> _logic;
    // The shares, worked out on first use after a rebuild.
    mutable bool _stale = true;
    mutable QImage _row;  // the last drawn row; dropped by a rebuild
    mutable qint64 _totalMs = 1;
    mutable QList<qint64> _weights;
    mutable QList<QColor> _colors;
    mutable double _weightSum = 0;
};

}  // namespace vorlen::detail::ui
