/*
 * Checks that dictated speech lands in a rich text editor at the right place and stops when the
 * user takes over. The binding joins an editor controller to a dictation session, and the session
 * talks to a local speech service that the tests script. A recognised sentence travels from the
 * service through the session into the voice controller's transcript, and from there into the
 * document. Several tests compare those last two, because after an edit or a submit the transcript
 * may still grow while the document must not.
 */
#include <QSignalSpy>

#include <qcoro/qcorotask.h>

#include "editor/rich_text_controller.h"
#include "voice/desktop_realtime_voice_input_session.h"
#include "voice/realtime_voice_input_manager.h"
#include "voice/realtime_voice_quill_binding.h"
#include "voice_fixture.h"

using namespace vorlen;
using namespace vorlen::test;
using editor::Delta;
using editor::RichDocument;
using editor::RichTextController;
using editor::TextSelection;

namespace {

// Builds the message that reports a recognised sentence. The index names the sentence: a second
// message with the same index replaces the earlier text instead of adding to it.
QString sentenceEnd(int index, const QString& text) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"header", QJsonObject{{"name", "SentenceEnd"}}},
                                  {"payload", QJsonObject{{"index", index}, {"result", text}}}})
            .toJson(QJsonDocument::Compact));
}

/// An editor over a real document, dictating through the desktop session against the local
/// speech service.
class QuillBindingTest : public VoiceTest {
protected:
    // Positions in the selection count from the start of the text; the line break added here
    // closes the document and shows up in each expected text.
    void open(const QString& text, TextSelection selection) {
        doc = std::make_unique<RichDocument>(Delta().insert(text + "\n"));
        quill = std::make_unique<RichTextController>(doc.get(), selection);
        RealtimeVoiceInputOptions o;
        o.manager = &manager;
        o.clock = &clock.clock;
        o.onErrorMessage = [this](const QString& m) { messages.push_back(m); };
        auto* self = this;
        // The factory is called after open() has returned, so it reaches the fixture through a
        // captured pointer and uses no local of open().
        o.sessionFactory = [self]() -> std::unique_ptr<RealtimeVoiceInputSession> {
            DesktopVoiceInputDeps d;
            d.stream = self->stream.get();
            d.dio = self->dio.get();
            d.clock = &self->clock.clock;
            d.audioInput = [self] { return std::unique_ptr<AudioInput>(self->microphone(tone(60'000))); };
            // Online and with no other recording active, so neither condition can be what keeps a
            // dictation from starting.
            d.online = [] { return true; };
            d.recordingActive = [] { return false; };
            d.deviceId = "dev-1";
            d.streamUrl = self->streamUrl();
            d.token = [] { return QStringLiteral("token-ok"); };
            return std::make_unique<DesktopRealtimeVoiceInputSession>(d);
        };
        binding = std::make_unique<RealtimeVoiceQuillBinding>(quill.get(), o);
        binding->setFocusEditor([this] { ++focused; });
    }
    /// Starts dictating and waits until it records.
    void startRecording() {
        binding->start();
        // Alternates steps of run(100) with short real waits, because starting needs both the
        // fixture's time and answers from the service. It gives up after 200 rounds.
        for (int i = 0; i < 200 && binding->phase() != notes::DictationPhase::recording; ++i) {
            run(100);
            waitUntil([&] { return binding->phase() == notes::DictationPhase::recording; }, 20);
        }
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(binding->phase(), notes::DictationPhase::recording);
    }
    // Sends one sentence and waits until the transcript ends with it, so it suits only sentences
    // the binding is still expected to hear.
    void hear(int index, const QString& text) {
        st->respond("r", "sync_transfer", 100, "", sentenceEnd(index, text));
        ASSERT_TRUE(waitUntil([&] { return binding->voiceController().transcript().endsWith(text); }));
    }
    /// Lets a running stop finish.
    void settleStop() {
        // Being inactive is not enough: an edit ends the dictation at once while the controller is
        // still closing its stream, so both are waited for.
        for (int i = 0; i < 200 && (binding->voiceController().isStopping() || binding->isActive()); ++i) {
            run(100);
            waitUntil([&] { return !binding->voiceController().isStopping(); }, 20);
        }
        EXPECT_FALSE(binding->voiceController().isStopping());
    }
    [[nodiscard]] QString text() const { return doc->plainText(); }

    RealtimeVoiceInputManager manager;
    std::unique_ptr<RichDocument> doc;
    std::unique_ptr<RichTextController> quill;
    // Declared after the manager, the document and the controller, so it is destroyed before them;
    // it works through pointers to the manager and the controller.
    std::unique_ptr<RealtimeVoiceQuillBinding> binding;
    std::vector<QString> messages;
    int focused = 0;
};

TEST_F(QuillBindingTest, EachTranscriptReplacesThePreviousOneAtTheCaretOrOverTheSelection) {
    struct Case {
        const char* name;
        QString text;
        TextSelection selection;
        QString afterFirst;
        QString afterSecond;
        int caret;
    };
    // The caret ends behind the second transcript: 5 + 3 = 8, 6 + 3 = 9 and 0 + 3 = 3. The second
    // case runs from 11 back to 6, so the text has to go in at the lower end, not at the base.
    const std::vector<Case> cases{
        {"caret after the fifth of eleven", "hello world", TextSelection::collapsed(5), "hello一二 world\n",
         "hello一二三 world\n", 8},
        {"five selected, backwards", "hello world", {11, 6}, "hello 一二\n", "hello 一二三\n", 9},
        {"an empty document", "", TextSelection::collapsed(0), "一二\n", "一二三\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.text, c.selection);
        QSignalSpy applied(binding.get(), &notes::DictationBinding::transcriptApplied);
        startRecording();
        hear(0, "一二");
        EXPECT_EQ(text(), c.afterFirst);
        hear(0, "一二三");
        EXPECT_EQ(text(), c.afterSecond);
        EXPECT_EQ(quill->selection(), TextSelection::collapsed(c.caret));
        EXPECT_EQ(applied.size(), 2);
        EXPECT_GE(focused, 3) << "on prepare and after each transcript";
        EXPECT_EQ(binding->phase(), notes::DictationPhase::recording) << "its own writes do not stop it";
        binding->stop();
        settleStop();
        // The binding points at the controller that the next open() replaces, so it must be gone
        // by then.
        binding.reset();
    }
}

TEST_F(QuillBindingTest, ATypedLetterStopsTheDictationAndNoFinalTextFollowsIt) {
    st->sentences = {"尾声"};
    st->framesPerSentence = 100'000;  // heard only when the stop closes the stream
    open("ab", TextSelection::collapsed(2));
    startRecording();
    hear(0, "一二");
    ASSERT_EQ(text(), "ab一二\n");
    // Position 4 is right behind the dictated text, so the insertion does not overlap it; an edit
    // elsewhere in the document ends the dictation as well.
    quill->replaceText(4, 0, QStringLiteral("x"), TextSelection::collapsed(5));
    EXPECT_FALSE(binding->isActive()) << "the edit stopped it";
    settleStop();
    EXPECT_EQ(st->closeFrames, 1);
    // The late sentence has to reach the transcript, or the unchanged document below would prove
    // nothing.
    EXPECT_TRUE(binding->voiceController().transcript().contains("尾声")) << "a final text was heard";
    EXPECT_EQ(text(), "ab一二x\n");
    EXPECT_EQ(quill->selection(), TextSelection::collapsed(5));
}

TEST_F(QuillBindingTest, AfterStopForSubmitTheFinalTranscriptIsNotWritten) {
    st->sentences = {"尾声"};
    st->framesPerSentence = 100'000;
    open("", TextSelection::collapsed(0));
    startRecording();
    hear(0, "一二");
    // The owner sends the content and empties the field.
    binding->stopForSubmit();
    // Removes the two dictated characters. Writing the final transcript after this would put text
    // back into a field already sent.
    quill->replaceText(0, 2, QString(), TextSelection::collapsed(0));
    settleStop();
    EXPECT_TRUE(binding->voiceController().transcript().contains("尾声"));
    EXPECT_EQ(text(), "\n");
}

TEST_F(QuillBindingTest, ACaretMoveWhilePreparingCancelsTheStart) {
    open("hello world", TextSelection::collapsed(3));
    binding->start();
    ASSERT_EQ(binding->phase(), notes::DictationPhase::preparing);
    quill->updateSelection(TextSelection::collapsed(8));
    settleStop();
    // Gives a start that was not really cancelled time to go on to recording before the checks.
    run(2000);
    EXPECT_EQ(binding->phase(), notes::DictationPhase::idle);
    EXPECT_EQ(manager.holder(), nullptr);
    EXPECT_EQ(text(), "hello world\n");
    // A start cancelled by the user is not an error, so no message is shown.
    EXPECT_TRUE(messages.empty());
}

TEST_F(QuillBindingTest, ADisposedBindingStopsItsDictationAndLeavesTheEditorAlone) {
    open("ab", TextSelection::collapsed(2));
    startRecording();
    binding->dispose();
    // Sent directly and not through hear(), which would wait for a transcript that need not change
    // any more.
    st->respond("r", "sync_transfer", 100, "", sentenceEnd(0, "迟到"));
    run(2000);
    EXPECT_EQ(text(), "ab\n");
    // The holder may be released in real time or only after more fixture time, so a failed first
    // wait is followed by another 2,000 ms step and a second look.
    EXPECT_TRUE(waitUntil([&] { return manager.holder() == nullptr; }, 15000) || [&] {
        run(2000);
        return manager.holder() == nullptr;
    }());
}

}  // namespace
