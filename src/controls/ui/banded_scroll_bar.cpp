#include "controls/ui/banded_scroll_bar.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace vorlen::controls {

BandedScrollBar::BandedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

void BandedScrollBar::paintEvent(QPaintEvent* event) {
    // The region being painted is the engine's system clip (in device pixels); each band narrows
    // it for one painting of the bar, as a smaller update would, and the whole one comes back.
    QPaintEngine* engine = nullptr;
    {
        QPainter probe(this);
        engine = probe.paintEngine();
    }
    const QRegion whole = engine ? engine->systemClip() : QRegion();
    if (!engine || whole.isEmpty()) {
        QScrollBar::paintEvent(event);
        return;
    }
    const QRect bounds = whole.boundingRect();
    for (int y = bounds.top(); y <= bounds.bottom(); y += kBandRows) {
        const QRegion band = whole.intersected(QRect(bounds.left(), y, bounds.width(), kBandRows));
        if (band.isEmpty()) {
            continue;
        }
        engine->setSystemClip(band);
        QScrollBar::paintEvent(event);
    }
    engine->setSystemClip(whole);
}

}  // namespace vorlen::controls
