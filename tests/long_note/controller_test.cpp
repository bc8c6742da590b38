// The long-note window's controller against the main window's manager over the real hub: the
// draft saved 900 ms after the last change and on close, the send, the media inserts and the
// clipboard request.
#include "long_note_fixture.h"

#include <QFile>
#include <QImage>

#include "editor/custom_quill_controller.h"
#include "editor/rich_document.h"
#include "long_note/long_note_controller.h"
#include "support/fake_clock.h"

using namespace vorlen;
using namespace vorlen::test;
using long_note::LongNoteController;
namespace method = long_note::method;

namespace {

// Drives one LongNoteController as the user would and checks what reaches the main window's side:
// drafts, note rows, posted requests and toasts. SetUp opens a window first because the
// controller's dependencies are built from its id, then swaps in the fake clock and starts
// recording the methods the manager has handled. Two kinds of time are in play: the controller's
// delays move only with clock.advance, while calls to the manager finish in the real event loop
// and have to be waited for.
class ControllerTest : public LongNoteTest {
protected:
    void SetUp() override {
        LongNoteTest::SetUp();
        windowId = open();
        long_note::LongNoteControllerDeps deps = windowDeps(windowId);
        // Must be set before the controller is built from deps; otherwise its delays would not
        // follow clock.advance.
        deps.clock = &clock;
        controller = std::make_unique<LongNoteController>(deps);
        controller->init({});
        QObject::connect(manager.get(), &long_note::LongNoteWindowManager::callHandled, manager.get(),
                         [this](const QString& m) { handled.append(m); });
    }
    void TearDown() override {
        // The controller goes first, while the fixture that supplied its dependencies is still up.
        controller.reset();
        LongNoteTest::TearDown();
    }
    // Inserts at the start of the selection without replacing anything, then puts the caret behind
    // the new text, so repeated calls append: "a" at 0, "b" at 1.
    void type(const QString& text) {
        auto& quill = controller->quill();
        const int at = quill.selection().start();
        quill.replaceText(at, 0, text, editor::TextSelection::collapsed(at + int(text.size())));
    }
    // Runs the event loop until m has been handled count times, or gives up after 5 seconds. The
    // list is not cleared between steps, so count covers everything since SetUp.
    bool waitHandled(const QString& m, int count = 1) {
        return QTest::qWaitFor([&] { return handled.count(m) >= count; }, 5000);
    }
    // Sets the length with resize and writes no data, so a file above a size limit costs little
    // time to make.
    QString sparseFile(const QString& name, qint64 size) {
        const QString path = home->filePath("picked/" + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return path;
    }
    // Lists the embed kinds in document order. A text insert is a JSON string, so toObject gives
    // an empty object and it is skipped.
    QStringList embedsOf(const QJsonArray& ops) {
        QStringList kinds;
        for (const QJsonValue& op : ops) {
            const QJsonObject insert = op["insert"].toObject();
            if (!insert.isEmpty()) {
                kinds << insert.constBegin().key();
            }
        }
        return kinds;
    }

    /// The draft's delay, the thumbnail's wait and the clipboard hold.
    FakeClock clock;
    qint64 windowId = 0;
    std::unique_ptr<LongNoteController> controller;
    QStringList handled;
};

TEST_F(ControllerTest, TenQuickChangesSaveOneDraftAndClosingKeepsTheLastText) {
    QSignalSpy saved(controller.get(), &LongNoteController::draftSaved);
    // Ten changes 100 ms apart: one save, 900 ms after the last.
    for (const QChar c : QStringLiteral("abcdefghij")) {
        type(QString(c));
        clock.advance(100);
    }
    EXPECT_EQ(saved.count(), 0);
    // The last letter was typed 100 ms ago, since the loop advances after each one. This step
    // brings that to 899 ms, and the next millisecond reaches the delay of 900.
    clock.advance(LongNoteController::kDraftDelayMs - 101);
    EXPECT_EQ(saved.count(), 0);
    clock.advance(1);
    EXPECT_EQ(saved.count(), 1) << "one save for the ten changes";
    // draftSaved only tells that the controller sent the draft; the row can be read once the
    // manager has handled the call.
    ASSERT_TRUE(waitHandled(method::kInsertDraft));
    EXPECT_EQ(drafts->getByNoteId("u7")->content, text("abcdefghij")) << "the first save inserts";

    type(QStringLiteral(" last"));
    // The clock stays still here, so the update can only come from closing, not from the delay.
    controller->close();
    ASSERT_TRUE(waitHandled(method::kUpdateDraft));
    EXPECT_EQ(drafts->getByNoteId("u7")->content, text("abcdefghij last"))
        << "the closing draft goes at once";
    EXPECT_EQ(draftRows("u7"), 1);
}

TEST_F(ControllerTest, SendingTypedTextMakesALongNoteInTheMainWindow) {
    // The document is still empty, so the send is refused with a toast.
    controller->onSaveNoteTap();
    EXPECT_TRUE(toastSaid(LongNoteController::kEmpty));
    type(QStringLiteral("typed in the window #idea"));
    controller->onSaveNoteTap();
    ASSERT_TRUE(waitPosted(1));
    EXPECT_EQ(served().accepted.first().json.value("type").toInt(), 9);
    EXPECT_TRUE(QString::fromUtf8(served().accepted.first().body).contains("typed in the window"));
    // The note row may appear later than the accepted post, hence a second wait.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return countRows("SELECT id FROM TABLE_NOTE_LIST WHERE type = 9") == 1; }, 3000));
    EXPECT_EQ(draftRows("u7"), 0);
}

TEST_F(ControllerTest, MediaSizesComeFromTheFileEntryAndOtherTypesAreRefused) {
    // The limit is inclusive: exactly kMaxImageBytes goes in, one byte more is refused.
    const QString exact = sparseFile("exact.png", LongNoteController::kMaxImageBytes);
    const QString over = sparseFile("over.png", LongNoteController::kMaxImageBytes + 1);
    const QString huge = sparseFile("huge.mp4", LongNoteController::kMaxFileBytes + 1);
    const QString note = sparseFile("notes.txt", 10);
    // One pick can mix good and bad files. The text file raises the toast, yet the image beside it
    // is still inserted.
    controller->afterImagePicked(long_note::jsonText(QJsonObject{{"result", QJsonArray{exact, note}}}));
    EXPECT_TRUE(toastSaid(LongNoteController::kUnsupported));
    controller->insertImage(over);
    EXPECT_TRUE(toastSaid(LongNoteController::kImageTooLarge));
    controller->insertVideo(huge);
    EXPECT_TRUE(toastSaid(LongNoteController::kVideoTooLarge)) << "a sparse file over 1 GiB, refused unread";
    const auto [ops, medias] = controller->resolveMediaEmbed();
    EXPECT_EQ(embedsOf(ops), QStringList{"styled-image"}) << "only the 20 MiB image went in";
    ASSERT_EQ(medias.size(), 1);
    EXPECT_EQ(medias.first().size, LongNoteController::kMaxImageBytes);
    EXPECT_EQ(queued.size(), 1) << "its upload is queued";

    // No upload result has been reported, so the image still counts as uploading and blocks the
    // send.
    controller->onSaveNoteTap();
    EXPECT_TRUE(toastSaid(LongNoteController::kUploading)) << "no send while a media uploads";
    EXPECT_FALSE(handled.contains(method::kSaveNote));
}

TEST_F(ControllerTest, AnUploadedMediaIsAddedAndADeletedOneRemovedInTheDraft) {
    controller->insertImage(sparseFile("a.png", 100));
    auto [ops, medias] = controller->resolveMediaEmbed();
    ASSERT_EQ(medias.size(), 1);
    // A copy of the inserted media, so it keeps the same id and only action and path change.
    Media uploaded = medias.first();
    uploaded.action = 1;
    uploaded.path = QStringLiteral("u7/image/key.png");
    controller->onUploaded(uploaded);
    std::tie(ops, medias) = controller->resolveMediaEmbed();
    const QJsonObject data = ops.first()["insert"]["styled-image"].toObject();
    EXPECT_EQ(data.value("action").toInt(), 1);
    EXPECT_EQ(data.value("path").toString(), "u7/image/key.png");

    // An embed takes up one position in the text, so deleting one character at 0 removes the
    // image.
    controller->quill().replaceText(0, 1, QString(), editor::TextSelection::collapsed(0));
    std::tie(ops, medias) = controller->resolveMediaEmbed();
    ASSERT_EQ(medias.size(), 1);
    EXPECT_EQ(medias.first().action, 2) << "gone from the text: removed";
}

TEST_F(ControllerTest, AVideoTakesTheThumbnailTheMainWindowWroteAndItsSize) {
    const QString clip = sparseFile("clip.mp4", 4096);
    QImage thumb(500, 375, QImage::Format_RGB32);
    thumb.fill(Qt::blue);
    // The thumbnail has the video's base name and folder: clip.jpg beside clip.mp4.
    ASSERT_TRUE(thumb.save(home->filePath("picked/clip.jpg"), "JPG"));
    controller->insertVideo(clip);
    // The id is needed because the video's own thumbnail copy is named after it.
    const QString fileId = controller->resolveMediaEmbed().second.first().id.value_or(QString());
    // The draft saved after the wait carries the video's own copy of the thumbnail and its size.
    clock.advance(LongNoteController::kThumbnailWaitMs + LongNoteController::kDraftDelayMs);
    const auto& d = controller->draft();
    // Stops the test if there is no draft or media, before first() is called on an empty array
    // below.
    ASSERT_TRUE(d && !d->medias.isEmpty() && d->medias.first()["width"].toInt() == 500);
    const QJsonObject saved = controller->draft()->medias.first().toObject();
    EXPECT_EQ(saved.value("height").toInt(), 375);
    EXPECT_EQ(saved.value("locationThumbPath").toString(), home->filePath("picked/" + fileId + ".jpg"));
    EXPECT_EQ(QImage(saved.value("locationThumbPath").toString()).size(), QSize(500, 375));
}

TEST_F(ControllerTest, TwoPastesWithin300MsAskOnceAndTheTimestampReadsAsWritten) {
    // The fake clock does not move between the two calls, so the second falls inside the hold.
    controller->requestClipboardImagePaste();
    controller->requestClipboardImagePaste();
    ASSERT_TRUE(waitHandled(method::kClipboardImage));
    // A later call that has been answered gives a second clipboard request, had one been sent, the
    // chance to be counted.
    ASSERT_TRUE(call(windowId, method::kStopAudio, QJsonObject{{"requestId", "after"}}));
    EXPECT_EQ(handled.count(method::kClipboardImage), 1);

    // Single-digit month, day and hour show the zero padding.
    const QDateTime at(QDate(2024, 3, 5), QTime(9, 7));
    EXPECT_EQ(LongNoteController::timestampText(at), "2024年03月05日 09:07");
}

TEST_F(ControllerTest, ANoteWithoutAClosingLineBreakOpensWithOne) {
    ContentBean note;
    note.unique_id = QStringLiteral("n1");
    auto read = ContentBean::fromJson(
        QJsonObject{{"unique_id", "n1"}, {"content", QJsonArray{QJsonObject{{"insert", "abc"}}}}});
    ASSERT_TRUE(read.ok());
    long_note::LongNoteWindowArgs args;
    args.note = read.value();
    // Built with empty dependencies, as the test only loads a note and reads text back.
    LongNoteController other({});
    other.init(args);
    EXPECT_EQ(other.document().plainText(), "abc\n");
    // The button text depends on the arguments: a controller opened with a note saves it, one
    // opened without sends.
    EXPECT_EQ(other.sendText(), "保存");
    EXPECT_EQ(controller->sendText(), "发送");
}

}  // namespace
