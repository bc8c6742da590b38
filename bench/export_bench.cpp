// A 100-page PDF of an ordinary note (100,000 characters, 20 tables, 30 pictures) laid out and
// painted, and the emoji step over a megabyte of text. Peak memory is printed as a counter.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QTemporaryDir>

#include "export/export_html_service.h"
#include "export/pdf_builder.h"
#include "export/pdf_document_layout.h"

using namespace vorlen;
using namespace vorlen::exporting;

namespace {

// Measures three export paths: a long note rendered to PDF, the emoji step over a large text, and
// many small notes written as HTML. The PDF run builds its note operations and fills the image
// cache once, then turns them into blocks and renders those in each iteration. Inputs are made
// before the timed loops, so the figures cover the conversion alone.
QJsonArray bigNote(PdfImageCache& images) {
    QJsonArray ops;
    const QString sentence = QStringLiteral("这是一段用于测试导出速度的文字，包含中文与English混排。");
    int characters = 0;
    int tables = 0;
    int pictures = 0;
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    // Each round adds 93 characters of text (the newline is not counted), so the loop runs 1,076
    // times. The 20th table falls on round 770 and the 30th picture on round 730, so both limits
    // are reached before the text ends.
    for (int i = 0; characters < 100000; ++i) {
        const QString text = sentence.repeated(3);
        ops.append(QJsonObject{{"insert", text}});
        ops.append(QJsonObject{{"insert", "\n"}});
        characters += int(text.size());
        if (i % 40 == 10 && tables < 20) {
            QJsonArray rows;
            for (int r = 0; r < 5; ++r) {
                rows.append(QJsonArray{"单元", QString::number(r), "说明文字"});
            }
            ops.append(QJsonObject{
                {"insert", QJsonObject{{"table", QJsonObject{{"headers", QJsonArray{"名称", "数量", "备注"}},
                                                             {"rows", rows},
                                                             {"alignments", QJsonArray{}}}}}}});
            ++tables;
        }
        if (i % 25 == 5 && pictures < 30) {
            const QJsonObject image{{"path", QStringLiteral("image/p%1.png").arg(pictures)}};
            // The cache key is computed from the same object that goes into the operation, so the
            // two must be changed together. The 30 entries share one photo under different paths.
            images.insert(PdfBuilder::imageKey(image), photo);
            ops.append(QJsonObject{{"insert", QJsonObject{{"styled-image", image}}}});
            ++pictures;
        }
    }
    return ops;
}

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux this is in kilobytes and is the highest value since the process started. It does
    // not fall when memory is freed, so it also covers whatever ran earlier.
    return usage.ru_maxrss;
}

void BM_HundredPagePdf(benchmark::State& state) {
    PdfImageCache images;
    const QJsonArray ops = bigNote(images);
    PdfFonts fonts;
    fonts.regular = QFont(QStringLiteral("Noto Serif CJK SC"));
    fonts.bold = fonts.regular;
    fonts.bold.setWeight(QFont::Bold);
    int pages = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        QList<PdfBlock> blocks = PdfBuilder::buildHeader(QStringLiteral("Vorlen笔记   2024-03-05"), fonts);
        // The body is appended after the header blocks, and the renderer gets them in that order.
        blocks << PdfBuilder::buildPageElements(ops, fonts, images);
        const PdfRendering pdf = renderPdf(blocks, PdfPageGeometry::ordinary(), fonts.regular);
        // The input is the same each time, so keeping the last iteration's page count and size is
        // enough for the counters.
        pages = int(pdf.layout.pages.size());
        bytes = pdf.bytes.size();
        benchmark::DoNotOptimize(pdf.bytes.data());
    }
    state.counters["pages"] = pages;
    state.counters["MB"] = double(bytes) / (1024 * 1024);
    state.counters["peakRssMB"] = double(peakKb()) / 1024;
}
BENCHMARK(BM_HundredPagePdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EmojiStepOverAMegabyte(benchmark::State& state) {
    const QString text =
        QStringLiteral("普通文字😀混排👍🏽以及café ×° 与表情🚀🌵🤖。")
            .repeated(1024 * 1024 / 60);
    for (auto _ : state) {
        benchmark::DoNotOptimize(PdfBuilder::processEmojiInText(text));
    }
    // A QString holds two bytes per unit, hence the doubling.
    state.counters["MB"] = double(text.size() * 2) / (1024 * 1024);
}
BENCHMARK(BM_EmojiStepOverAMegabyte)->Unit(benchmark::kMillisecond);

void BM_TenThousandNotesToHtml(benchmark::State& state) {
    QList<ContentBean> notes;
    for (int i = 0; i < 10000; ++i) {
        ContentBean note;
        note.unique_id = QStringLiteral("n%1").arg(i);
        note.create_time = 1720000000 + i;
        Attributes bold;
        bold.bold = true;
        // A bold title is followed by plain text with line breaks and angle brackets, which are
        // markup characters in HTML.
        note.content = ContentList{
            ContentItem{QStringLiteral("第 %1 条笔记的标题").arg(i), bold},
            ContentItem{QStringLiteral("\n今天讨论了季度计划和预算，<重点>在周五前确认。\n"), {}}};
        notes << note;
    }
    // One directory serves all iterations, so later ones export into a folder that already holds
    // earlier output. It is removed when the function returns.
    QTemporaryDir out;
    for (auto _ : state) {
        ExportHtmlService::Context context;
        context.userId = QStringLiteral("u7");
        benchmark::DoNotOptimize(ExportHtmlService::exportNotesToHtml(notes, out.path(), context));
    }
}
BENCHMARK(BM_TenThousandNotesToHtml)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fonts need a QGuiApplication, so it must exist before a benchmark builds its PdfFonts.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
