// The recording page's transcript rows under a stream of messages: a changed sentence rewrites
// only its row, the sentence being spoken is the one highlighted, a shorter list drops rows.
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include "voice/ui/recording_summary_page.h"

namespace vorlen {
namespace {

QList<RealtimeShowModel> entries(const QStringList& sentences) {
    QList<RealtimeShowModel> out;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        RealtimeShowModel e;
        e.index = int(i);
        // Entries lie 65 s apart so that the second crosses a minute: 65 000 ms must read 01:05.
        e.startTime = std::chrono::milliseconds(i * 65'000);
        e.model.payload.result = sentences.at(i);
        out.append(e);
    }
    return out;
}

TEST(TranscriptRows, OnlyChangedRowsAreRewrittenAndTheLastIsHighlighted) {
    QStandardItemModel model;
    voice::ui::RecordingSummaryPage::TranscriptRows rows;
    rows.model = &model;
    int changes = 0;
    QObject::connect(&model, &QStandardItemModel::dataChanged, [&] { ++changes; });
    const auto texts = [&] {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r) {
            out << model.item(r)->text();
        }
        return out;
    };
    const auto highlighted = [&] {
        QList<int> out;
        for (int r = 0; r < model.rowCount(); ++r) {
            // An item whose background was never set returns a default brush, so any other brush
            // counts as the highlight, whatever its colour.
            if (model.item(r)->background() != QBrush()) {
                out << r;
            }
        }
        return out;
    };
    voice::ui::RecordingSummaryPage::updateTranscript(rows, entries({"今天", "开会"}));
    EXPECT_EQ(texts(), (QStringList{"00:00\n今天", "01:05\n开会"}));
    EXPECT_EQ(highlighted(), QList<int>{1});

    // The first fill also emits changes, so counting restarts here. A count of one then means that
    // neither the unchanged row nor the highlight was written again.
    changes = 0;
    voice::ui::RecordingSummaryPage::updateTranscript(rows, entries({"今天", "开会讨论"}));
    EXPECT_EQ(texts(), (QStringList{"00:00\n今天", "01:05\n开会讨论"}));
    EXPECT_EQ(changes, 1) << "one row rewritten, once";
    EXPECT_EQ(highlighted(), QList<int>{1});

    voice::ui::RecordingSummaryPage::updateTranscript(rows, entries({"今天", "开会讨论", "预算"}));
    EXPECT_EQ(highlighted(), QList<int>{2}) << "the new sentence takes the highlight";
    // Two rows go at once. The text of row 0 is the same as before, yet it must gain the
    // highlight, so comparing texts alone is not enough to skip a row.
    voice::ui::RecordingSummaryPage::updateTranscript(rows, entries({"今天"}));
    EXPECT_EQ(texts(), QStringList{"00:00\n今天"});
    EXPECT_EQ(highlighted(), QList<int>{0});
    // With no last sentence to highlight, the update must still clear the remaining row.
    voice::ui::RecordingSummaryPage::updateTranscript(rows, {});
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace vorlen
