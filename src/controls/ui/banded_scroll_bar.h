#pragma once

#include <QScrollBar>

namespace vorlen::controls {

/// A scroll bar that the style paints in horizontal bands of a few pixel rows. Qt's raster engine
/// hands each fill of 96 spans or more to the global thread pool and waits for it; a bar as tall
/// as a list made every scroll frame wait for those threads, which on a busy machine (or behind
/// our own work on that pool) took longer than the frame. Each band fills on the painting thread,
/// and the pixels are the bar's own.
class BandedScrollBar final : public QScrollBar {
    Q_OBJECT
public:
    /// At most this many device pixel rows a band: every fill of the bar stays below 96 spans.
    static constexpr int kBandRows = 64;

    explicit BandedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vorlen::controls
