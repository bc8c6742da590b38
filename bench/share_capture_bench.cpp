// Share picture figures: a text-and-image card with nine photos drawn at ratio 3 (1125 px wide) and
// encoded as PNG, with the picture's size and the process's peak memory growth over the capture.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include "controls/media/ui/media_image_widget.h"
#include "controls/media/ui/note_image_grid.h"
#include "models/content_bean.h"
#include "sharing/share_page_state.h"
#include "sharing/ui/share_card.h"
#include "sharing/ui/share_helper.h"

namespace {

using namespace vorlen;

/// The process's CPU time (every thread), in milliseconds.
double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// A phone photo's size and look: smooth colour with some fine detail.
QString writePhoto(const QString& folder, int i) {
    QImage photo(1080, 1440, QImage::Format_RGB32);
    QPainter p(&photo);
    QLinearGradient sky(0, 0, 1080, 1440);
    sky.setColorAt(0, QColor::fromHsv((i * 40) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((i * 40 + 90) % 360, 160, 120));
    p.fillRect(photo.rect(), sky);
    for (int k = 0; k < 400; ++k) {
        p.setPen(QColor::fromHsv((k * 13 + i * 7) % 360, 200, 200));
        p.drawEllipse(QPoint((k * 97) % 1080, (k * 61 + i * 31) % 1440), 6 + k % 40, 4 + k % 25);
    }
    p.end();
    const QString path = QDir(folder).filePath(QStringLiteral("photo%1.jpg").arg(i));
    photo.save(path, "JPG", 85);
    return path;
}

ContentBean cardNote(const QString& folder) {
    QJsonArray content;
    for (int i = 0; i < 12; ++i) {
        content.append(QJsonObject{
            {"insert", QStringLiteral("第%1段：随手记下的一段文字，分享成图片时一行行排开。\n").arg(i)}});
    }
    QJsonArray pictures;
    for (int i = 0; i < 9; ++i) {
        pictures.append(QJsonObject{{"id", QStringLiteral("p%1").arg(i)},
                                    {"file_id", QStringLiteral("p%1").arg(i)},
                                    {"type", "image"},
                                    {"path", writePhoto(folder, i)}});
    }
    ReadResult<ContentBean> note = ContentBean::fromJson(QJsonObject{{"unique_id", "bench"},
                                                                     {"type", "textAndImage"},
                                                                     {"create_time", 1720000000},
                                                                     {"content", content},
                                                                     {"attachment", pictures}});
    return note.ok() ? std::move(note).value() : ContentBean{};
}

/// Runs events until every picture of the card is drawn (or ten seconds passed).
int loadedPictures(const sharing::ShareCard& card) {
    QElapsedTimer waited;
    waited.start();
    int loaded = 0;
    while (waited.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        loaded = 0;
        const QList<controls::MediaImageWidget*> thumbs =
            card.pictures() ? card.pictures()->thumbnails() : QList<controls::MediaImageWidget*>();
        for (const controls::MediaImageWidget* thumb : thumbs) {
            loaded += thumb->state() == controls::MediaImageWidget::State::loaded ? 1 : 0;
        }
        if (loaded == 9) {
            break;
        }
    }
    QApplication::processEvents();
    return loaded;
}

void BM_ShareCardCaptureAtRatio3(benchmark::State& state) {
    QTemporaryDir folder;
    sharing::SharePageState page(cardNote(folder.path()), {});
    page.loadChoices();
    sharing::ShareCard card(page, [] { return QStringLiteral("基准"); });
    card.show();
    const int drawn = loadedPictures(card);
    const long before = peakKb();
    std::optional<QByteArray> png;
    const double cpuBefore = cpuMs();
    for (auto _ : state) {
        auto capturing = sharing::ShareHelper::captureUint8List(&card);
        png = QCoro::waitFor(capturing);
    }
    const double cpuPerCapture = (cpuMs() - cpuBefore) / double(state.iterations());
    // Read back once, outside the timed loop.
    const qsizetype bytes = png ? png->size() : 0;
    const int width = png ? QImage::fromData(*png, "PNG").width() : 0;
    const double imageBytes = double(card.width() * 3) * double(card.height() * 3) * 4.0;
    state.counters["pictures_drawn"] = drawn;
    // Render and encode together, on every thread: the figure a loaded machine does not inflate.
    state.counters["process_cpu_ms"] = cpuPerCapture;
    state.counters["width_px"] = width;
    state.counters["height_px"] = card.height() * 3;
    state.counters["png_bytes"] = double(bytes);
    state.counters["image_bytes"] = imageBytes;
    state.counters["peak_growth_over_image"] = double(peakKb() - before) * 1024.0 / imageBytes;
}
BENCHMARK(BM_ShareCardCaptureAtRatio3)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
