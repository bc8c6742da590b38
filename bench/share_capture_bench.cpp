// Share picture figures: a text-and-image card drawn at ratio 3 (1125 px wide) and encoded as PNG,
// with the picture's size and the process's peak memory growth over the capture.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include "models/content_bean.h"
#include "sharing/share_page_state.h"
#include "sharing/ui/share_card.h"
#include "sharing/ui/share_helper.h"

namespace {

using namespace vorlen;

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

ContentBean cardNote() {
    QJsonArray content;
    for (int i = 0; i < 12; ++i) {
        content.append(QJsonObject{
            {"insert", QStringLiteral("第%1段：随手记下的一段文字，分享成图片时一行行排开。\n").arg(i)}});
    }
    QJsonArray pictures;
    for (int i = 0; i < 9; ++i) {
        pictures.append(QJsonObject{{"file_id", QStringLiteral("p%1").arg(i)},
                                    {"path", QStringLiteral("p%1.png").arg(i)}});
    }
    ReadResult<ContentBean> note = ContentBean::fromJson(QJsonObject{{"unique_id", "bench"},
                                                                     {"type", "textAndImage"},
                                                                     {"create_time", 1720000000},
                                                                     {"content", content},
                                                                     {"attachment", pictures}});
    return note.ok() ? std::move(note).value() : ContentBean{};
}

void BM_ShareCardCaptureAtRatio3(benchmark::State& state) {
    sharing::SharePageState page(cardNote(), {});
    page.loadChoices();
    sharing::ShareCard card(page, [] { return QStringLiteral("基准"); });
    card.show();
    QApplication::processEvents();
    const long before = peakKb();
    qsizetype bytes = 0;
    int width = 0;
    for (auto _ : state) {
        auto capturing = sharing::ShareHelper::captureUint8List(&card);
        const std::optional<QByteArray> png = QCoro::waitFor(capturing);
        bytes = png ? png->size() : 0;
        if (png) {
            width = QImage::fromData(*png, "PNG").width();
        }
    }
    const double imageBytes = double(card.width() * 3) * double(card.height() * 3) * 4.0;
    state.counters["width_px"] = width;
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
