// What follows a send: the automatic summary, a queued upload's outcome on the card, and the
// voice-input stop rule.
#include "composer_fixture.h"
#include "notes/composer/composer_post_hooks.h"
#include "transfer/default_note_upload_poster.h"

using namespace vorlen;
using namespace vorlen::test;

class SummaryTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        track(*composer);
    }
    void sendPicture(notes::ContentBottomController& c, const QString& text = QString()) {
        // The name uses the number of notes created so far: p0.png for the first, p1.png after one
        // tracked send, so two pictures in a test do not share a file. A failed assertion leaves
        // only this helper, not the calling test.
        ASSERT_TRUE(runTask(c.mediaController().addMediaFiles(
                                {picked(QStringLiteral("p%1.png").arg(created.size()))}))
                        .success);
        send(c, text);
    }
};

TEST_F(SummaryTest, SwitchOffShowsTheGuideOnceAndYesOpensTheSetting) {
    guide.answer = true;
    sendPicture(*composer);
    // The question comes some time after the send, so it is awaited, not checked at once.
    ASSERT_TRUE(waitUntil([&] { return guide.asked == 1; }, 15000));
    EXPECT_TRUE(AppStorageUtil::store().get("auto_summary_first_time_asked").toBool());
    EXPECT_TRUE(AppStorageUtil::store().get("_highlight_auto_summary_").toBool());
    EXPECT_EQ(guide.settingsOpened, 1);
    // The first send stored that the guide was shown. This one must therefore neither ask again
    // nor start a summary.
    sendPicture(*composer);
    ASSERT_TRUE(settleWithService(*service));
    EXPECT_EQ(guide.asked, 1);
    EXPECT_TRUE(summaries.created().isEmpty());
}

TEST_F(SummaryTest, SwitchOnStartsTextExtractionOfAPictureOnlyNoteWithItsIds) {
    summaries.enabled = true;
    sendPicture(*composer);
    const QString uid = lastCreated();
    const QJsonArray media =
        QJsonDocument::fromJson(noteRow(uid).value("attachment").toString().toUtf8()).array();
    ASSERT_EQ(media.size(), 1);
    const QString fileId = media.first().toObject().value("file_id").toString();
    // Each entry reads kind, note id, file id. It must be there as soon as the send returns, while
    // the extraction itself starts later.
    EXPECT_EQ(summaries.created(), QStringList{"imageOcr|" + uid + "|" + fileId});
    EXPECT_TRUE(summaries.ocr.isEmpty()) << "the start waits";
    ASSERT_TRUE(waitUntil([&] { return !summaries.ocr.isEmpty(); }, 15000));
    EXPECT_EQ(summaries.ocr, QStringList{uid + "|" + fileId});
}

TEST_F(SummaryTest, TextWithPicturesAndVaultNotesStartNothing) {
    summaries.enabled = true;
    sendPicture(*composer, "words too");
    // Without a key the vault send would be refused, and the empty lists below would prove nothing
    // about vault notes.
    vaultKey = QByteArray(32, 'k');
    notes::ContentBottomOptions options;
    options.isSafetyBox = true;
    auto vault = makeComposer(options);
    sendPicture(*vault);
    ASSERT_TRUE(settleWithService(*service));
    EXPECT_TRUE(summaries.created().isEmpty());
    EXPECT_TRUE(summaries.ocr.isEmpty());
    EXPECT_EQ(guide.asked, 0);
}

TEST_F(SummaryTest, AQueuedVideosOutcomeReachesItsCard) {
    // The hooks link the queue's poster to this composer, which is how the outcome of an upload
    // reaches the card.
    auto hooks = std::make_shared<notes::ComposerPostHooks>(composer.get());
    NoteUploadPoster::setInstance(std::make_shared<DefaultNoteUploadPoster>(hooks));
    ASSERT_TRUE(runTask(composer->mediaController().addMediaFiles({picked("clip.mp4", 4096)})).success);
    send(*composer, "");
    const QString uid = lastCreated();
    ASSERT_EQ(page->contentList().size(), 1);
    ASSERT_TRUE(waitPosted(1));
    // A video without text is type 4.
    EXPECT_EQ(served().accepted.first().json.value("type").toInt(), 4);
    EXPECT_TRUE(waitUntil(
        [&] { return page->contentList().first().isUploadSuccess == UploadStatusType::uploadSuccess; },
        15000));
    EXPECT_EQ(noteRow(uid).value("isUploadSuccess").toInt(), 2);
    // The poster is shared by the whole process and its hooks point at this test's composer, so it
    // must not outlive the test.
    NoteUploadPoster::setInstance(nullptr);
}

TEST(VoiceStopRule, OnlyTheHomeBarAwayFromTheNotesPage) {
    struct Case {
        bool enabled;
        QString tag;
        int page;
        bool stop;
    };
    // Stopping needs all three: enabled, an empty tag and a page other than 0. Pages 1 and 5 both
    // stop, while a tag such as "bookDetail" prevents it on any page listed.
    for (const Case& c :
         {Case{true, "", 0, false}, Case{true, "", 1, true}, Case{true, "", 5, true},
          Case{true, "safetyBox", 1, false}, Case{true, "bookDetail", 3, false}, Case{false, "", 1, false}}) {
        EXPECT_EQ(notes::shouldStopContentBottomVoiceInputOnPageChange(c.enabled, c.tag, c.page), c.stop)
            << c.tag.toStdString() << " " << c.page;
    }
}
