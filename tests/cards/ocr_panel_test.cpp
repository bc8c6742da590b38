// The recognition panel against the local service's stream: the debounced editor refresh, the
// buttons' refusals while it runs, and what "存入笔记", "存为追记" and "复制" hand back.
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "editor/rich_document.h"
#include "editor/ui/my_quill_editor.h"
#include "local_service/routes/card_state.h"
#include "notes/cards/image_preview_state.h"
#include "notes/cards/ocr_panel_controller.h"
#include "notes/notes_fixture.h"
#include "notes/ui/ocr_panel_view.h"
#include "support/fake_clock.h"

using namespace vorlen;
using namespace vorlen::notes::cards;

namespace {

// Scripts what the local service streams, starts an OcrPanelController on it and compares what
// comes back through its callbacks. Pieces travel as base64 event lines, gather in receivedText()
// and reach the editor's document only when the debounce fires. Two notions of time are at work:
// waitUntil lets real time pass for the network, while the fake clock alone moves the debounce. A
// script is filled before extraction starts. The ImagePreview tests need no service: they step a
// preview state by hand through loading, paging and showing the panel.
QByteArray framed(const QString& text) {
    return "data: " + text.toUtf8().toBase64() + "\n\n";
}

// Joins only the insert strings, so attributes are lost and a bold run compares equal to plain
// text. An insert that is not a string adds nothing.
QString plain(const QJsonArray& ops) {
    QString out;
    for (const QJsonValue& op : ops) {
        out += op.toObject().value("insert").toString();
    }
    return out;
}

}  // namespace

class OcrPanelTest : public test::NotesTest {
protected:
    // The callbacks capture the fixture, so a panel has to be gone before the fixture is; each
    // test keeps it in a local. The kind goes out as the request's ocr_type, 0 by default.
    std::unique_ptr<OcrPanelController> panel(int kind = 0) {
        OcrPanelController::Deps d;
        d.client = &DioManager::getInstance();
        d.clock = &clock;
        d.toast = [this](const QString& t) { toasts << t; };
        d.copyText = [this](const QString& t) { copied << t; };
        d.onSave = [this](const QJsonArray& ops) { saved << plain(ops); };
        d.onAppend = [this](const QJsonArray& ops) { appended << plain(ops); };
        return std::make_unique<OcrPanelController>(d, QStringLiteral("file-1"), kind);
    }
    local::OcrStreamScript& script() { return service->state<local::CardServiceState>().ocr; }
    // Stands still until a test advances it, so a slow machine cannot trigger a refresh early
    // while waitUntil is running.
    test::FakeClock clock;
    QStringList toasts, copied, saved, appended;
};

TEST_F(OcrPanelTest, PiecesRefreshTheEditorOnceEightyMillisecondsAfterTheLastWithTheWholeText) {
    script().chunks = {framed("第一段"), framed("**第二段**"), framed("第三段")};
    // Real milliseconds between pieces, which let them arrive one by one; the fake clock does not
    // move meanwhile.
    script().chunkDelayMs = 10;
    auto p = panel();
    p->extractTextFromImage();
    ASSERT_TRUE(test::waitUntil([&] { return p->state() == ImageOcrTextState::extractSuccess; }));
    EXPECT_EQ(p->refreshCount(), 0) << "no refresh before the pause";
    // The pause is checked at its edge: 79 ms must do nothing, and one more makes 80 and fires the
    // single refresh for all three pieces.
    clock.advance(79);
    EXPECT_EQ(p->refreshCount(), 0);
    clock.advance(1);
    EXPECT_EQ(p->refreshCount(), 1);
    // The asterisks are gone because the Markdown became formatting, which plain() drops; the
    // newline at the end is the document's own.
    EXPECT_EQ(plain(p->document().delta().toJson()), "第一段第二段第三段\n");
    EXPECT_EQ(service->requestsTo("/v1/ocr/ocr-stream-batch")[0].queryValue("ocr_type"), "0");
}

TEST_F(OcrPanelTest, ButtonsOnlyAskToWaitWhileExtractingOrAfterAFailure) {
    script().chunks = {framed("文字")};
    // Holds the stream open after its one piece, so the panel is still extracting however late the
    // presses come.
    script().stallAfterChunks = true;
    auto p = panel();
    p->extractTextFromImage();
    // Text has already arrived here, which shows that the refusal depends on the state and not on
    // having nothing to copy.
    ASSERT_TRUE(test::waitUntil([&] { return p->receivedText().has_value(); }));
    p->press(OcrPanelController::Button::copy);
    p->press(OcrPanelController::Button::save);
    EXPECT_EQ(toasts, (QStringList{"提取文字中，请稍后重试", "提取文字中，请稍后重试"}));
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_TRUE(saved.isEmpty());
    p->close();

    // The second half swaps the stream for a failing request. Kind 1 has its own wording for both
    // the failure and the wait message.
    script().status = 500;
    auto ai = panel(1);
    test::runTask(ai->extractTextFromImage());
    EXPECT_EQ(ai->state(), ImageOcrTextState::extractFailed);
    EXPECT_EQ(ai->failedText(), "识图失败");
    toasts.clear();
    // Nothing is running any more, yet a failed panel answers with the same request to wait and
    // hands over no text.
    ai->press(OcrPanelController::Button::append);
    EXPECT_EQ(toasts, QStringList{"AI识图中，请稍后重试"});
    EXPECT_TRUE(appended.isEmpty());
}

TEST_F(OcrPanelTest, SaveHandsOverTheEditedTextAndCopyTheTextAsReceived) {
    script().chunks = {framed("**识别结果**")};
    auto p = panel();
    p->extractTextFromImage();
    ASSERT_TRUE(test::waitUntil([&] { return p->state() == ImageOcrTextState::extractSuccess; }));
    // Lets the pending refresh fill the document first; before it the document does not hold the
    // recognised text, and the edit would have nothing to join.
    clock.advance(80);
    // A delta without a retain inserts at position 0, so the typed word lands in front of the
    // recognised text.
    p->document().compose(editor::Delta().insert(QStringLiteral("改")));  // the user types a word
    p->press(OcrPanelController::Button::save);
    p->press(OcrPanelController::Button::append);
    p->press(OcrPanelController::Button::copy);
    EXPECT_EQ(saved, QStringList{"改识别结果\n"});
    EXPECT_EQ(appended, QStringList{"改识别结果\n"});
    EXPECT_EQ(copied, QStringList{"**识别结果**"}) << "the Markdown as it arrived";
    // One toast for three presses: saving and appending report through their callbacks only.
    EXPECT_EQ(toasts, QStringList{"复制成功"});
}

TEST_F(OcrPanelTest, AClosedPanelTakesNoMorePiecesAndRefreshesNothing) {
    script().chunks = {framed("一"), framed("二"), framed("三")};
    // The gap leaves time to close the panel after the first piece and before the last.
    script().chunkDelayMs = 30;
    auto p = panel();
    p->extractTextFromImage();
    ASSERT_TRUE(test::waitUntil([&] { return p->receivedText().has_value(); }));
    p->close();
    // A copy taken at closing time, to be compared with the text after the rest of the stream
    // would have come.
    const QString seen = *p->receivedText();
    // Kept on purpose: the rest of the stream would come 30 ms a piece, and nothing is left to
    // await once the panel let it go; a loaded machine can only hide a piece taken, never fail.
    QTest::qWait(150);
    // Well past the 80 ms pause, so a refresh still scheduled by the first piece would show up in
    // the count.
    clock.advance(200);
    EXPECT_EQ(*p->receivedText(), seen);
    EXPECT_EQ(p->refreshCount(), 0);
}

TEST(ImagePreview, OnlyRecognisableImagesShowTheAiButtons) {
    // Only the last extension counts, in either case of letters: a.gif.jpg passes, a.jpg.gif does
    // not, and a name without a dot is refused.
    struct Case {
        const char* path;
        bool shows;
    } cases[] = {{"/p/a.JPG", true}, {"/p/b.jpeg", true}, {"x.Png", true},      {"c.webp", true},
                 {"d.heic", true},   {"e.tiff", true},    {"/p/f.gif", false},  {"g.GIF", false},
                 {"h.svg", false},   {"noext", false},    {"a.jpg.gif", false}, {"a.gif.jpg", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(isOcrSupportedImage(QString::fromLatin1(c.path)), c.shows) << c.path;
    }
}

TEST_F(OcrPanelTest, ThePanelViewsButtonsAskToWaitThenCopyTheText) {
    script().chunks = {framed("第一段"), framed("第二段")};
    script().chunkDelayMs = 40;
    auto p = panel();
    // Declared after the controller it is given, so the view is destroyed first.
    notes::ui::OcrPanelView view(*p, [] {});
    view.resize(310, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    p->extractTextFromImage();
    ASSERT_TRUE(test::waitUntil([&] { return p->receivedText().has_value(); }));
    EXPECT_EQ(view.stateLabel()->text(), "文字提取中...");
    QTest::mouseClick(view.findChild<QPushButton*>("ocrCopy"), Qt::LeftButton);
    EXPECT_EQ(toasts, QStringList{"提取文字中，请稍后重试"});
    EXPECT_TRUE(copied.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return p->state() == ImageOcrTextState::extractSuccess; }));
    // The state label and the text are checked only after the debounce, since success alone does
    // not yet fill the editor.
    clock.advance(80);
    EXPECT_FALSE(view.stateLabel()->isVisible());
    EXPECT_EQ(view.editor()->toPlainText().trimmed(), "第一段第二段");
    QTest::mouseClick(view.findChild<QPushButton*>("ocrCopy"), Qt::LeftButton);
    EXPECT_EQ(copied, QStringList{"第一段第二段"});
}

namespace {

// The id is made from the path, so a test can tell from currentFileId() which picture is current.
MediaList images(const QStringList& paths) {
    MediaList out;
    for (const QString& p : paths) {
        Media m;
        m.id = QStringLiteral("id-") + p;
        m.path = p;
        out.append(m);
    }
    return out;
}

}  // namespace

TEST(ImagePreview, AiButtonsFollowTheLoadedCurrentImageAndPagingStopsWhileThePanelShows) {
    using notes::cards::ImagePreviewState;
    ImagePreviewState preview(images({"/a/one.JPG", "/a/two.gif", "/a/three.png"}), 0,
                              ImagePreviewState::Action::other, false);
    preview.shown();
    EXPECT_FALSE(preview.panelShown());
    EXPECT_FALSE(preview.aiButtonsVisible()) << "undecided until the image has loaded";
    preview.imageLoaded(0);
    EXPECT_TRUE(preview.aiButtonsVisible()) << ".JPG";
    // Loading is tracked per picture: the second one is reported while the first is still current,
    // and counts once it is paged to.
    preview.imageLoaded(1);
    ASSERT_TRUE(preview.pageTo(1));
    EXPECT_FALSE(preview.aiButtonsVisible()) << "GIF";
    // The counter starts at one, so index 1 of three pictures reads 2/3.
    EXPECT_EQ(preview.counterText(), "2/3");
    ASSERT_TRUE(preview.pageTo(2));
    EXPECT_FALSE(preview.aiButtonsVisible()) << "not loaded yet";
    preview.imageLoaded(2);
    EXPECT_TRUE(preview.aiButtonsVisible());
    preview.showPanel(1);
    // The refused page turn must also leave the current picture alone, as the recognition belongs
    // to that file.
    EXPECT_FALSE(preview.pageTo(0)) << "no paging while the panel shows";
    EXPECT_EQ(preview.currentFileId(), "id-/a/three.png");
    preview.hidePanel();
    EXPECT_TRUE(preview.pageTo(0));
}

TEST(ImagePreview, OpenedFromAnImagesMenuTheExtractionPanelOpensAtOnceAndKeepsItsResult) {
    using notes::cards::ImagePreviewState;
    // A GIF would not get the AI buttons, which makes it the right picture to show that this way
    // in does not ask about the type.
    ImagePreviewState preview(images({"/a/x.gif"}), 0, ImagePreviewState::Action::aiExtractTxt, true);
    preview.shown();
    EXPECT_TRUE(preview.panelShown()) << "whatever the image's type";
    EXPECT_EQ(preview.panelKind(), 0);
    preview.keep(QStringLiteral("append"), QJsonArray{QJsonObject{{"insert", "文字\n"}}});
    ASSERT_TRUE(preview.result().has_value());
    EXPECT_EQ(preview.result()->action, "append");
    EXPECT_EQ(preview.result()->ops.size(), 1);
}
