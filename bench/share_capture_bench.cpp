// Share picture figures: a text-and-image card with nine photos (argument 0), and a long text note
// of a user's words (argument 1), drawn at ratio 3 (1125 px wide) and encoded as PNG, with the
// picture's size, the UI thread's longest turn during the capture and the process's peak memory
// growth over it, beside its floor: the card drawn once into a picture of the same size plus that
// picture's PNG encoding by the same writer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include <algorithm>

#include "bench_corpus.h"
#include "controls/media/ui/media_image_widget.h"
#include "controls/media/ui/note_image_grid.h"
#include "foundation/theme.h"
#include "models/content_bean.h"
#include "sharing/share_page_state.h"
#include "sharing/share_picture_png.h"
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

/// A long text note: 32 paragraphs of the corpus's words, about 14,000 px tall at ratio 3.
ContentBean longNote() {
    vorlen::bench::NoteCorpus corpus;
    QJsonArray content;
    for (int i = 0; i < 32; ++i) {
        content.append(QJsonObject{
            {"insert", QString::fromStdString(vorlen::bench::toUtf8(corpus.text(60 + i % 90))) + "\n"}});
    }
    ReadResult<ContentBean> note = ContentBean::fromJson(QJsonObject{
        {"unique_id", "long"}, {"type", "text"}, {"create_time", 1720000000}, {"content", content}});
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

/// The card drawn as the capture draws it: once, at ratio 3, into an opaque picture of its size.
QImage drawOnce(QWidget& card) {
    QImage image(card.size() * 3, QImage::Format_RGB32);
    image.setDevicePixelRatio(3);
    image.fill(Theme::current().colors.shareCard);
    QPainter painter(&image);
    card.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

/// The longest stretch between two turns of the UI thread's event loop while it runs.
class TurnProbe {
public:
    TurnProbe() {
        _tick.setInterval(0);
        QObject::connect(&_tick, &QTimer::timeout, [this] {
            _longestNs = std::max(_longestNs, _since.nsecsElapsed());
            _since.restart();
        });
    }
    void start() {
        _since.start();
        _tick.start();
    }
    void stop() {
        _longestNs = std::max(_longestNs, _since.nsecsElapsed());
        _tick.stop();
    }
    [[nodiscard]] double longestMs() const { return double(_longestNs) / 1e6; }

private:
    QTimer _tick;
    QElapsedTimer _since;
    qint64 _longestNs = 0;
};

void BM_ShareCardCaptureAtRatio3(benchmark::State& state) {
    const bool photos = state.range(0) == 0;
    QTemporaryDir folder;
    sharing::SharePageState page(photos ? cardNote(folder.path()) : longNote(), {});
    page.loadChoices();
    sharing::ShareCard card(page, [] { return QStringLiteral("基准"); });
    card.show();
    const int drawn = photos ? loadedPictures(card) : 0;
    QApplication::processEvents();
    const long before = peakKb();
    std::optional<QByteArray> png;
    const double cpuBefore = cpuMs();
    double wallMs = 0;
    TurnProbe turns;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        turns.start();
        auto capturing = sharing::ShareHelper::captureUint8List(&card);
        png = QCoro::waitFor(capturing);
        turns.stop();
        wallMs += double(wall.nsecsElapsed()) / 1e6;
    }
    const double cpuPerCapture = (cpuMs() - cpuBefore) / double(state.iterations());
    // The capture's own peak, before the floor and the read-back below draw and decode pictures.
    const long peakGrowthKb = peakKb() - before;
    wallMs /= double(std::max<benchmark::IterationCount>(1, state.iterations()));
    // The floor, the least work that gives the same picture: the card drawn once at ratio 3 and
    // that picture encoded once by the same banded writer, nothing around them
    // (one after the other: the capture deflates slices while it draws the next, so it can go
    // below it). Best of three.
    double renderMs = 1e300;
    double encodeMs = 1e300;
    double qtEncodeMs = 0;
    QImage reference;
    QByteArray qtPng;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        reference = drawOnce(card);
        renderMs = std::min(renderMs, double(t.nsecsElapsed()) / 1e6);
        t.restart();
        const QByteArray encoded = sharing::SharePicturePng::encode(reference);
        encodeMs = std::min(encodeMs, double(t.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(encoded.size());
    }
    {
        // Beside it, what Qt's one-thread PNG writer takes for the same picture at deflate level 1.
        QElapsedTimer t;
        t.start();
        QBuffer buffer(&qtPng);
        buffer.open(QIODevice::WriteOnly);
        reference.save(&buffer, "PNG", 80);
        qtEncodeMs = double(t.nsecsElapsed()) / 1e6;
    }
    state.SetLabel(photos ? "nine photos" : "long text");
    state.counters["wall_ms"] = wallMs;
    state.counters["ui_longest_turn_ms"] = turns.longestMs();
    state.counters["floor_render_ms"] = renderMs;
    state.counters["floor_encode_ms"] = encodeMs;
    state.counters["ratio_to_floor"] = wallMs / std::max(0.001, renderMs + encodeMs);
    state.counters["wall_to_500ms"] = wallMs / 500.0;
    state.counters["qt_png_encode_ms"] = qtEncodeMs;
    // Read back once, outside the timed loop: the capture's pixels against one plain drawing's.
    const QImage captured =
        png ? QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32) : QImage();
    const QImage plain = reference.convertToFormat(QImage::Format_RGB32);
    const QImage viaQt = QImage::fromData(qtPng, "PNG").convertToFormat(QImage::Format_RGB32);
    state.counters["same_pixels"] = !captured.isNull() && captured == plain && captured == viaQt ? 1 : 0;
    const qsizetype bytes = png ? png->size() : 0;
    const double imageBytes = double(card.width() * 3) * double(card.height() * 3) * 4.0;
    state.counters["pictures_drawn"] = drawn;
    // Render and encode together, on every thread: the figure a loaded machine does not inflate.
    state.counters["process_cpu_ms"] = cpuPerCapture;
    state.counters["width_px"] = captured.width();
    state.counters["height_px"] = captured.height();
    state.counters["png_bytes"] = double(bytes);
    state.counters["qt_png_bytes"] = double(qtPng.size());
    state.counters["image_bytes"] = imageBytes;
    state.counters["peak_growth_over_image"] = double(peakGrowthKb) * 1024.0 / imageBytes;
}
BENCHMARK(BM_ShareCardCaptureAtRatio3)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
