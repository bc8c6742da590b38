// The image preview with text extraction as the user meets it: pictures of a note one at a time,
// the AI buttons for recognisable pictures, the recognition panel against the local service's
// stream, and what the page hands back when it closes.
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "controls/media/media_image_source.h"
#include "controls/media/ui/media_image_widget.h"
#include "local_service/routes/card_state.h"
#include "notes/notes_fixture.h"
#include "notes/ui/image_ocr_preview_page.h"
#include "notes/ui/ocr_panel_view.h"
#include "support/fake_clock.h"

using namespace vorlen;
using notes::cards::ImagePreviewState;
using notes::ui::ImageOcrPreviewPage;

namespace {

// Opens the preview page over a real window with picture files written to a temporary folder, and
// lets the local service answer recognition requests with scripted chunks. Each chunk is one
// "data:" line of base64 text closed by a blank line. The open helper starts the dialog's task and
// returns the page while the task still runs; when the task ends, the callback stores the result
// and then sets done. Tests therefore script the stream before the click that sends the request,
// act on the page, wait for done and only then read the result. Saved pictures are recorded
// through the callbacks handed to the page, and time moves only when a test advances the fake
// clock.
QByteArray framed(const QString& text) {
    return "data: " + text.toUtf8().toBase64() + "\n\n";
}

class ImageOcrPreviewTest : public test::NotesTest {
protected:
    void SetUp() override {
        NotesTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<QWidget>();
        window->resize(1100, 760);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // The window goes first, and the page inside it with it, while the service and the rest of
        // the base fixture are still there for whatever the page has running.
        window.reset();
        NotesTest::TearDown();
    }
    /// A picture file under `name` (its suffix is what the page judges).
    Media picture(const QString& id, const QString& name, const char* format = "PNG") {
        QImage img(200, 150, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        const QString path = dir.filePath(name);
        // The format is given apart from the name, so "two.gif" holds PNG data: Qt reads GIF but
        // cannot write it. For a page that judges the suffix this makes no difference.
        EXPECT_TRUE(img.save(path, format));
        Media m;
        m.id = id;
        m.path = path;
        return m;
    }
    // Hands out plain pointers to fixture members and callbacks that capture the fixture, so a
    // page made with these must not outlive the test object.
    notes::ui::ImageOcrPreviewDeps deps() {
        notes::ui::ImageOcrPreviewDeps d;
        d.images = &images;
        d.client = &DioManager::getInstance();
        d.clock = &clock;
        d.toast = [this](const QString& t) { toasts << t; };
        d.copyText = [this](const QString& t) { copied << t; };
        d.saveImage = [this](const Media& m) { saved << m.id.value_or(QString()); };
        return d;
    }
    /// Opens the page as the list's operations do and records what it hands back.
    ImageOcrPreviewPage* open(const MediaList& media, int start, bool atOnce,
                              ImagePreviewState::Action action) {
        // Cleared on each opening, so that a test waiting for done cannot be satisfied by an
        // earlier page.
        done = false;
        result.reset();
        auto task = ImageOcrPreviewPage::showOcrPreviewImageDialog(window.get(), media, start, atOnce, action,
                                                                   deps());
        // The window is the context of the callback: once the window is destroyed the callback no
        // longer runs, and a page still open at the end of a test cannot write into the fixture.
        QCoro::connect(std::move(task), window.get(), [this](std::optional<notes::cards::PreviewResult> r) {
            result = std::move(r);
            done = true;
        });
        ImageOcrPreviewPage* page = nullptr;
        // The page is looked up until it exists, and the lambda keeps the pointer it found. A
        // plain EXPECT is used because ASSERT cannot return from a function with a value; callers
        // check the returned pointer with ASSERT_TRUE.
        EXPECT_TRUE(
            test::waitUntil([&] { return (page = window->findChild<ImageOcrPreviewPage*>()) != nullptr; }));
        if (page) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(page));
            QCoreApplication::processEvents();  // what the first frame queued
        }
        return page;
    }
    // A reference into the service's own state, so an assignment to the script applies to the next
    // request without further set-up.
    local::OcrStreamScript& script() { return service->state<local::CardServiceState>().ocr; }
    // False while the page has no image widget yet, which lets it be polled from the start.
    static bool loaded(ImageOcrPreviewPage* page) {
        return page->image() && page->image()->state() == controls::MediaImageWidget::State::loaded;
    }

    QTemporaryDir dir;
    controls::MediaImageSource images;
    test::FakeClock clock;
    std::unique_ptr<QWidget> window;
    QStringList toasts, copied, saved;
    bool done = false;
    // Empty together with done set means that the page closed without handing anything back; done
    // is what tells this from a page still open.
    std::optional<notes::cards::PreviewResult> result;
};

}  // namespace

TEST_F(ImageOcrPreviewTest, TheAiButtonsFollowThePictureShownAndPagingStopsWhileThePanelShows) {
    // An upper-case suffix, a type without recognition and a plain PNG, in this order, so that
    // paging forward hides the buttons and then brings them back.
    const MediaList media{picture("f1", "one.JPG", "JPG"), picture("f2", "two.gif"),
                          picture("f3", "three.png")};
    ImageOcrPreviewPage* page = open(media, 0, false, ImagePreviewState::Action::other);
    ASSERT_TRUE(page);
    ASSERT_TRUE(test::waitUntil([&] { return loaded(page); }));
    EXPECT_EQ(page->counter()->text(), "1/3");
    EXPECT_TRUE(page->identifyButton()->isVisible()) << ".JPG";
    EXPECT_TRUE(page->extractButton()->isVisible());
    EXPECT_FALSE(page->panel()) << "no panel until asked";

    QTest::keyClick(page, Qt::Key_Right);
    ASSERT_TRUE(test::waitUntil([&] { return loaded(page); }));
    EXPECT_EQ(page->counter()->text(), "2/3");
    EXPECT_FALSE(page->identifyButton()->isVisible()) << "a GIF offers no recognition";
    EXPECT_FALSE(page->extractButton()->isVisible());
    QTest::mouseClick(page->findChild<QPushButton*>("previewNext"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return loaded(page) && page->identifyButton()->isVisible(); }));
    EXPECT_EQ(page->counter()->text(), "3/3");

    // Has to be set before the click, which is what sends the request.
    script().chunks = {framed("识别的文字")};
    QTest::mouseClick(page->identifyButton(), Qt::LeftButton);
    ASSERT_TRUE(page->panel());
    EXPECT_TRUE(page->panel()->isVisible());
    EXPECT_LE(page->panel()->width(), ImageOcrPreviewPage::kPanelWidth);
    EXPECT_EQ(page->image()->geometry(), page->imageArea()) << "the picture gives the panel its room";
    EXPECT_FALSE(page->image()->geometry().intersects(page->panel()->geometry()));
    EXPECT_FALSE(page->identifyButton()->isVisible());
    EXPECT_FALSE(page->closeButton()->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return !service->requestsTo("/v1/ocr/ocr-stream-batch").empty(); }));
    const auto request = service->requestsTo("/v1/ocr/ocr-stream-batch").front();
    // The request carries the id of the picture shown, here the third, and not its position in the
    // list.
    EXPECT_EQ(request.queryValue("file_ids"), "f3");
    EXPECT_EQ(request.queryValue("ocr_type"), "1") << "AI识图";
    QTest::keyClick(page, Qt::Key_Left);
    EXPECT_EQ(page->counter()->text(), "3/3") << "no paging while the panel shows";

    // A tap on the picture hides the panel; paging works again.
    QTest::mouseClick(page->image(), Qt::LeftButton, {}, page->image()->rect().center());
    // Hiding ends with panel() returning null, not with an invisible widget, so tests wait for the
    // pointer to go.
    EXPECT_TRUE(test::waitUntil([&] { return !page->panel(); }));
    EXPECT_TRUE(page->identifyButton()->isVisible());
    QTest::keyClick(page, Qt::Key_Left);
    EXPECT_EQ(page->counter()->text(), "2/3");

    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_FALSE(result) << "the close button keeps nothing";
}

// The panel goes (a tap on the picture) while its answer has not begun: the request ends with it
// instead of living on to its time-out with nobody to read it.
TEST_F(ImageOcrPreviewTest, APanelHiddenBeforeItsAnswerBeganEndsItsRequest) {
    // Set up before the click, so that the one request this test makes finds no answer and is
    // still waiting when the panel goes.
    local::Behaviour silent;
    silent.never = true;
    silent.times = 1;
    service->setBehaviour(QStringLiteral("/v1/ocr/ocr-stream-batch"), silent);
    const MediaList media{picture("k1", "one.png")};
    ImageOcrPreviewPage* page = open(media, 0, false, ImagePreviewState::Action::other);
    ASSERT_TRUE(page);
    ASSERT_TRUE(test::waitUntil([&] { return loaded(page) && page->identifyButton()->isVisible(); }));
    // Counted only after the picture has loaded, so that the timer added by the request stands out
    // from those already pending.
    const size_t timersBefore = clock.pendingTimers();
    QTest::mouseClick(page->identifyButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !service->requestsTo("/v1/ocr/ocr-stream-batch").empty(); }));
    EXPECT_GT(clock.pendingTimers(), timersBefore) << "the wait for the answer's head";
    QTest::mouseClick(page->image(), Qt::LeftButton, {}, page->image()->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return !page->panel(); }));
    // At most the earlier number, not exactly it, since one of the older timers may have ended in
    // the meantime.
    EXPECT_TRUE(test::waitUntil([&] { return clock.pendingTimers() <= timersBefore; }))
        << "the request outlived its panel";
}

TEST_F(ImageOcrPreviewTest, OpenedFromAPicturesMenuTheExtractionRunsAtOnceAndItsAppendIsReturned) {
    script().chunks = {framed("第一段"), framed("第二段")};
    const MediaList media{picture("g1", "a.png"), picture("g2", "moving.gif")};
    // Starts at index 1, the GIF, with atOnce set: the extraction begins without a button, which a
    // GIF would not show.
    ImageOcrPreviewPage* page = open(media, 1, true, ImagePreviewState::Action::aiExtractTxt);
    ASSERT_TRUE(page);
    ASSERT_TRUE(test::waitUntil([&] { return page->panel() != nullptr; })) << "whatever the picture's type";
    ASSERT_TRUE(test::waitUntil([&] { return !service->requestsTo("/v1/ocr/ocr-stream-batch").empty(); }));
    const auto request = service->requestsTo("/v1/ocr/ocr-stream-batch").front();
    EXPECT_EQ(request.queryValue("file_ids"), "g2");
    EXPECT_EQ(request.queryValue("ocr_type"), "0") << "AI提文字";
    // The label is visible while the stream runs, so its disappearance serves as the sign that
    // both chunks have arrived.
    auto* state = page->panel()->stateLabel();
    ASSERT_TRUE(test::waitUntil([&] { return !state->isVisible(); })) << "the stream ended";
    // Timers on the fake clock fire only here, so whatever the panel has due within 80 ms runs
    // before the append button is pressed.
    clock.advance(80);
    QTest::mouseClick(page->panel()->findChild<QPushButton*>("ocrAppend"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->action, "append");
    QString text;
    for (const QJsonValue& op : result->ops) {
        // Joins the text of all inserts, because the check is about the words and not about how
        // they are split into operations. An insert that is not a string adds nothing, and
        // trimmed() drops a closing line break.
        text += op.toObject().value("insert").toString();
    }
    EXPECT_EQ(text.trimmed(), "第一段第二段");
}

TEST_F(ImageOcrPreviewTest, APressOutsideTheBoxClosesWithoutAResultAndTheDownloadSavesTheShownPicture) {
    const MediaList media{picture("h1", "a.png"), picture("h2", "b.png")};
    ImageOcrPreviewPage* page = open(media, 1, false, ImagePreviewState::Action::other);
    ASSERT_TRUE(page);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    EXPECT_EQ(saved, QStringList{"h2"});
    // The point (10, 10) lies in the corner of the page, away from the picture's box in the
    // middle.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_FALSE(result);
}
