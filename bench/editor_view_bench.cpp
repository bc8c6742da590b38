// The editor view: opening a long note with embeds, a keystroke at its end, painting cached card documents.
#include "editor/custom_quill_controller.h"
#include "editor/embed_catalogue.h"
#include "editor/rich_document.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/my_quill_editor.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>

using namespace vorlen::editor;

namespace {

// About 100,000 characters in 500 lines with 200 embeds (dividers, tags, formulas and tables).
Delta longNote() {
    Delta d;
    // A line is 193 characters and a newline, so 500 lines give 97,000, and the 200 embeds add one
    // position each.
    const QString line = QString(190, QLatin1Char('x')) + QStringLiteral(" 中文");
    for (int i = 0; i < 500; ++i) {
        d.insert(line);
        if (i % 5 == 0) {
            switch ((i / 5) % 4) {
                case 0:
                    d.insertEmbed(Embeds::divider());
                    break;
                case 1:
                    d.insertEmbed({{embed_kind::kTag, QJsonObject{{"name", "#标签"}}}});
                    break;
                case 2:
                    d.insertEmbed(Embeds::latexMath(QStringLiteral("\\frac{a}{b}+\\sqrt{x}")));
                    break;
                default:
                    d.insertEmbed(Embeds::mention(QStringLiteral("n"), QStringLiteral("标题>>")));
                    break;
            }
            d.insertEmbed(Embeds::divider());
        }
        // In a Delta the newline carries the format of its whole line, so the bullet goes here and
        // not on the text.
        d.insert(QStringLiteral("\n"), i % 7 == 0 ? QJsonObject{{"list", "bullet"}} : QJsonObject{});
    }
    return d;
}

void BM_OpenLongNoteToFirstPaint(benchmark::State& state) {
    const Delta content = longNote();
    for (auto _ : state) {
        // The three objects are made anew in each iteration and destroyed in reverse order, the
        // editor before the controller and document it works on. Their construction and
        // destruction both count in the time.
        RichDocument doc(content);
        CustomQuillController controller(&doc, nullptr);
        MyQuillEditor edit(&controller);
        edit.resize(800, 900);
        edit.show();
        QImage img(800, 900, QImage::Format_ARGB32);
        // Rendering into an image paints at once, without waiting for the event loop to deliver a
        // paint event.
        edit.viewport()->render(&img);
        benchmark::DoNotOptimize(img.bits());
    }
    state.counters["chars"] = content.insertLength();
}
BENCHMARK(BM_OpenLongNoteToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeystrokeAtEnd(benchmark::State& state) {
    RichDocument doc(longNote());
    CustomQuillController controller(&doc, nullptr);
    MyQuillEditor edit(&controller);
    controller.setReplaceCheck({});  // the note is far beyond the length cap; measure the edit path
    edit.resize(800, 900);
    edit.show();
    // The caret goes before the document's last character, its closing newline, so the typed
    // letters extend the last line.
    controller.updateSelection(TextSelection::collapsed(doc.length() - 1));
    std::vector<double> us;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(&edit, Qt::Key_A);
        // Qt may put off part of a layout; asking for the size makes it finish, so that work falls
        // inside this sample and not the next.
        edit.document()->documentLayout()->documentSize();  // relayout
        us.push_back(t.nsecsElapsed() / 1000.0);
    }
    std::sort(us.begin(), us.end());
    // The fixed 300 iterations give 300 samples: the median is the one at index 150 and the 99th
    // percentile the one at index 297. Both need at least one sample.
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}
BENCHMARK(BM_KeystrokeAtEnd)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_PaintFiftyCachedCards(benchmark::State& state) {
    CachedNoteDocuments cache;
    Delta card;
    card.insert(QStringLiteral("今天的会议记录，讨论了下一季度的计划和预算安排。"))
        .insertEmbed({{embed_kind::kTag, QJsonObject{{"name", "#工作"}}}});
    card.insert(QStringLiteral("\n"))
        .insert(QStringLiteral("第一项"))
        .insert(QStringLiteral("\n"), {{"list", "bullet"}});
    QList<QTextDocument*> docs;
    for (int i = 0; i < 50; ++i) {
        // The same content is asked for under 50 different ids before the timed loop, which leaves
        // only the painting to be measured.
        docs.append(cache.document(QString::number(i), 1, card, 320));
    }
    // Fifty rows of 90 pixels; the width of 340 leaves 10 pixels on either side of a 320-pixel
    // card.
    QImage img(340, 50 * 90, QImage::Format_ARGB32);
    for (auto _ : state) {
        img.fill(Qt::white);
        // The painter lasts for one iteration, so it has ended before the next one fills the image
        // again.
        QPainter p(&img);
        for (int i = 0; i < docs.size(); ++i) {
            cache.paint(p, docs[i], {10, i * 90.0}, QRectF(0, 0, 320, 90));
        }
    }
}
BENCHMARK(BM_PaintFiftyCachedCards)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is constructed, so this must come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
