#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <atomic>

#include "controls/ui/banded_scroll_bar.h"

using namespace vorlen::controls;

namespace {

// A bar as tall as a list, with a handle long enough for its own fills to pass 96 rows.
template <typename Bar>
void setUp(Bar& bar, int value) {
    bar.resize(16, 900);
    bar.setRange(0, 1000);
    bar.setPageStep(400);
    bar.setValue(value);
}

void holdHandle(QScrollBar& bar, int value) {
    // The handle covers these rows at each value: a press there holds it.
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(8, value == 0 ? 200 : value == 1000 ? 700 : 450));
    ASSERT_TRUE(bar.isSliderDown()) << value;
}

}  // namespace

TEST(BandedScrollBar, DrawsTheBarsOwnPixelsAtRestAndWithItsHandleHeld) {
    for (const int value : {0, 500, 1000}) {
        for (const bool held : {false, true}) {
            QScrollBar plain(Qt::Vertical);
            BandedScrollBar banded(Qt::Vertical);
            setUp(plain, value);
            setUp(banded, value);
            if (held) {
                holdHandle(plain, value);
                holdHandle(banded, value);
            }
            const QImage expected = plain.grab().toImage();
            const QImage drawn = banded.grab().toImage();
            ASSERT_FALSE(expected.isNull());
            EXPECT_EQ(drawn, expected) << "value " << value << (held ? ", handle held" : "");
        }
    }
}

TEST(BandedScrollBar, PaintsWhileEveryPoolThreadIsBusy) {
    // The global pool held to one thread, and that one busy: a fill handed to the pool would wait
    // until the busy work gives up (15 s), so a paint that returns first filled on its own thread.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore started, release;
    std::atomic<bool> gaveUp{false};
    pool->start([&] {
        started.release();
        gaveUp = !release.tryAcquire(1, 15000);
    });
    started.acquire();
    bool drawn = true;
    for (const int value : {0, 500, 1000}) {
        for (const bool held : {false, true}) {
            BandedScrollBar bar(Qt::Vertical);
            setUp(bar, value);
            if (held) {
                holdHandle(bar, value);
            }
            drawn = drawn && !bar.grab().toImage().isNull();
        }
    }
    const bool waited = gaveUp.load();
    release.release();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    EXPECT_FALSE(waited) << "the paint waited for the pool";
    EXPECT_TRUE(drawn);
}
