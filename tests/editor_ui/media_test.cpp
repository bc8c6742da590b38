/*
 * Exercises the state behind media embeds with fake transfers and a fake clock: the download ring
 * of a file, size and width formatting, the audio countdown, and a file card pressed inside a real
 * editor. A download state is initialised first, which looks for a stored task and a local copy,
 * and then driven by taps whose effect shows in the calls the fake records.
 */
#include "editor/audio_row_state.h"
#include "editor/embed_catalogue.h"
#include "editor/media_download_state.h"
#include "editor/rich_document.h"
#include "editor/rich_text_controller.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/media_embed_presenters.h"
#include "editor/ui/my_quill_editor.h"
#include "fake_transfers.h"
#include "support/fake_clock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>

using namespace vorlen::editor;
using Status = MediaDownloadTask::Status;
using vorlen::editor::test::FakeTransfers;

namespace {

MediaDownloadState::Media fileMedia() {
    return {"f1", "oss/key/f1.pdf", 2'000'000, "\\file\\f1.pdf", "file"};
}

}  // namespace

TEST(MediaDownload, MissingLocalFileShowsTheRingAtZeroAndTapsStartPauseResumeComplete) {
    FakeTransfers transfers;
    // The last argument answers whether the local copy is complete; false makes the state offer a
    // download.
    MediaDownloadState state(&transfers, fileMedia(), [] { return false; });
    vorlen::test::runTask(state.init());
    ASSERT_TRUE(state.task().has_value());
    EXPECT_TRUE(state.isNewDownload());
    EXPECT_TRUE(state.showsRing());
    EXPECT_EQ(state.task()->ratio(), 0.0);
    EXPECT_EQ(state.task()->url, QStringLiteral("oss/key/f1.pdf"));
    EXPECT_EQ(state.task()->total, 2'000'000);
    // One tap means different things by status: the first adds the new task, the next pauses it
    // and the third resumes it, as the recorded calls confirm in order.
    state.tap();
    EXPECT_EQ(state.task()->status, Status::Downloading);
    state.tap();
    EXPECT_EQ(state.task()->status, Status::Paused);
    state.tap();
    EXPECT_EQ(state.task()->status, Status::Downloading);
    EXPECT_EQ(transfers.calls, (QStringList{"add", "pause", "resume"}));
    // Completion comes from the transfer side, not from a tap, so the state has to follow changes
    // of its task.
    transfers.set("f1", Status::Completed, 2'000'000);
    EXPECT_FALSE(state.showsRing());
}

TEST(MediaDownload, StaleDownloadingRowShowsPausedAndIsStoredPaused) {
    FakeTransfers transfers;
    MediaDownloadTask left;
    left.id = "f1";
    // A row still marked as downloading when the state is created has no running transfer behind
    // it. init() turns it into a paused one and writes that back, so the stored row and the ring
    // agree.
    left.status = Status::Downloading;
    left.progress = 10;
    left.total = 100;
    transfers.stored.insert("f1", left);
    MediaDownloadState state(&transfers, fileMedia(), [] { return false; });
    vorlen::test::runTask(state.init());
    EXPECT_EQ(state.task()->status, Status::Paused);
    EXPECT_EQ(transfers.stored.value("f1").status, Status::Paused);
    // A stored row exists, so a tap would have to continue it rather than add a second task.
    EXPECT_FALSE(state.isNewDownload());
    // A complete local copy shows no ring at all.
    MediaDownloadState local(&transfers, fileMedia(), [] { return true; });
    vorlen::test::runTask(local.init());
    EXPECT_TRUE(local.localComplete());
    EXPECT_FALSE(local.showsRing());
}

TEST(MediaFormatting, SizesAndPictureWidths) {
    // Units are decimal and the quotient is cut, not rounded: 2'700'000 / 1'000'000 gives 2MB,
    // 999'999 stays below a million and gives 999KB, and 500 bytes give 0KB.
    EXPECT_EQ(MediaDownloadState::sizeString(2'700'000), QStringLiteral("2MB"));
    EXPECT_EQ(MediaDownloadState::sizeString(2'000'000), QStringLiteral("2MB"));
    EXPECT_EQ(MediaDownloadState::sizeString(1'000'000), QStringLiteral("1MB"));
    EXPECT_EQ(MediaDownloadState::sizeString(999'999), QStringLiteral("999KB"));
    EXPECT_EQ(MediaDownloadState::sizeString(500), QStringLiteral("0KB"));
    EXPECT_EQ(MediaDownloadState::sizeString(0), QStringLiteral("0KB"));
    EXPECT_DOUBLE_EQ(pictureBlockWidth(1000, ""), 320);
    // The width is capped before the share applies: 1000 becomes 320, and half of that is 160.
    // Taking half of 1000 first would give 500 and end at the cap. A missing width or an
    // unreadable share falls back to the full 320.
    EXPECT_DOUBLE_EQ(pictureBlockWidth(1000, "width: 50%;"), 160);
    EXPECT_DOUBLE_EQ(pictureBlockWidth(100, ""), 100);
    EXPECT_DOUBLE_EQ(pictureBlockWidth(std::nullopt, "width:abc"), 320);
}

TEST(AudioRow, DurationTextAndTheSubWindowCountdown) {
    // Installed before the rows are made, so the countdown moves only when the test advances the
    // clock.
    vorlen::test::ScopedFakeClock clock;
    EXPECT_EQ(AudioCountdown(75, {}).text(), QStringLiteral("01:15"));
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; the hours part is left out below one hour,
    // as with 75 above.
    EXPECT_EQ(AudioCountdown(3725, {}).text(), QStringLiteral("01:02:05"));
    AudioCountdown row(3, QJsonObject{{"fileId", "a1"}});
    QSignalSpy calls(&row, &AudioCountdown::windowCall);
    row.toggle();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0][0].toString(), QStringLiteral("playAudioEvent"));
    const QJsonObject sent = QJsonDocument::fromJson(calls[0][1].toString().toUtf8()).object();
    EXPECT_EQ(sent.value("media").toObject().value("fileId").toString(), QStringLiteral("a1"));
    EXPECT_FALSE(sent.value("requestId").toString().isEmpty());
    QStringList shown{row.text()};
    // Three ticks count 3 down to 0, and the fourth ends playback and restores the duration, so
    // 00:00 stays visible for a full second.
    for (int i = 0; i < 4; ++i) {
        clock.clock.advance(1000);
        shown.append(row.text());
    }
    EXPECT_EQ(shown, (QStringList{"00:03", "00:02", "00:01", "00:00", "00:03"}));
    EXPECT_FALSE(row.playing());
    // A tap during the countdown stops it and shows the duration again.
    row.toggle();
    clock.clock.advance(1000);
    row.toggle();
    EXPECT_EQ(calls.last()[0].toString(), QStringLiteral("stopAudioEvent"));
    EXPECT_EQ(row.text(), QStringLiteral("00:03"));
}

TEST(MediaEmbedViews, FileCardShowsTheRingAndATapStartsTheDownload) {
    FakeTransfers transfers;
    RichDocument doc(Delta()
                         .insertEmbed(Embeds::media(embed_kind::kFile, QJsonObject{{"file_id", "f9"},
                                                                                   {"name", "报告.pdf"},
                                                                                   {"path", "oss/f9.pdf"},
                                                                                   {"size", 999999}}))
                         .insert("\n"));
    RichTextController controller(&doc);
    MyQuillEditor edit(&controller);
    installMediaEmbeds(*edit.embeds(),
                       {&transfers, [](const QString&, const QString&, qint64) { return false; }});
    edit.resize(500, 200);
    edit.show();
    // grab() paints the widget synchronously, so the embed has a drawn rectangle to ask for
    // without waiting for a paint event.
    edit.grab();
    const auto rect = edit.embeds()->lastRect(0, edit.document());
    ASSERT_TRUE(rect.has_value());
    // The press point is in document coordinates, 30 units inside the top left corner of the card.
    EXPECT_TRUE(edit.embeds()->press(rect->topLeft() + QPointF(30, 30), edit.document()));
    EXPECT_EQ(transfers.calls, QStringList{"add"});
    EXPECT_EQ(transfers.stored.value("f9").url, QStringLiteral("oss/f9.pdf"));
}
