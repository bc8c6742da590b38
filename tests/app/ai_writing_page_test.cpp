// The AI writing tab of the composed window against the local service: the template list, the
// form, the streamed document, its drafts and commit, and the notes list it opens.
#include <QAbstractButton>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>

#include <cmath>

#include "app/ai_writing_wiring.h"
#include "app/voice_input_wiring.h"
#include "controls/media/note_draft_store.h"
#include "controls/ui/window_buttons_reserve.h"
#include "db/db_manager.h"
#include "db/note_list_action_helper.h"
#include "db/offline/offline_data.h"
#include "editor/ui/my_quill_editor.h"
#include "export_overlay_probe.h"
#include "foundation/remote_log/ali_log_manager.h"
#include "local_service/routes/export_state.h"
#include "local_service/routes/government_writing_state.h"
#include "local_service/routes/note_op_state.h"
#include "local_service/routes/server_state.h"
#include "local_service/routes/stream_socket_state.h"
#include "notes_page_fixture.h"
#include "platform/file_audio_input.h"
#include "shell/main_window_lifecycle.h"
#include "support/recording_toast_notifier.h"
#include "support/screenshot_checks.h"
#include "voice/realtime_voice_input_controller.h"
#include "voice/realtime_voice_input_manager.h"
#include "window_buttons_probe.h"
#include "writing/government_document_controller.h"
#include "writing/template_writing_controller.h"
#include "writing/ui/government_document_editor.h"
#include "writing/ui/template_writing_dialogs.h"
#include "writing/ui/template_writing_page.h"
#include "writing/ui/template_writing_parts.h"
#include "writing/ui/voice_text_form_field.h"

namespace {

using writing::GenerationStatus;

class AiWritingPageTest : public NotesPageWiringTest {
protected:
    void startWithWriting(bool withVoice = false) {
        start([this, withVoice](AppShell& s) {
            AiWritingExtras extras;
            if (withVoice) {
                // The window's dictation as the program composes it, over the speech socket; the
                // microphone plays sound in real time, then silence.
                extras.voice = &dictation;
                extras.voiceSessions = mainWindowVoiceSessions(
                    s.session().services(),
                    [] {
                        auto mic = std::make_unique<FileAudioInput>(QByteArray(32 * 3000, char(0x20)));
                        mic->setSilenceAfterEnd(true);
                        return std::unique_ptr<AudioInput>(std::move(mic));
                    },
                    {});
            }
            writingServices = &installAiWritingPage(s, std::move(extras));
            return NotesPageExtras{};
        });
        // After the window's own notifier.
        toasts = std::make_unique<test::RecordingToastNotifier>();
    }
    /// The speech service hears `sentences`, one every `frames` audio frames of 100 ms.
    local::StreamSocketState& hears(const QStringList& sentences, int frames = 3) {
        auto& st = service->state<local::StreamSocketState>();
        st.validToken = QStringLiteral("tok");
        st.sentences = sentences;
        st.nextSentence = 0;
        st.framesPerSentence = frames;
        return st;
    }
    /// True once `voice` records (or, with `recording` false, once it and the window's slot are free).
    bool waitDictating(RealtimeVoiceInputController* voice, bool recording) const {
        return test::waitUntil(
            [&] {
                return recording ? voice->state() == RealtimeVoiceInputState::recording
                                 : voice->state() == RealtimeVoiceInputState::idle && !voice->isStopping() &&
                                       dictation.holder() == nullptr;
            },
            15000);
    }
    /// The child `name` of `root` once it shows, else null.
    template <class T>
    static T* shownUnder(const QObject* root, const QString& name) {
        T* found = nullptr;
        test::waitUntil(
            [&] {
                found = root->findChild<T*>(name);
                return found && found->isVisible();
            },
            15000);
        return found && found->isVisible() ? found : nullptr;
    }
    template <class T>
    T* shownInWindow(const QString& name) const {
        return shownUnder<T>(shell->homeWindow(), name);
    }
    /// Clicks into `edit` just before the character at `position`.
    static void clickAt(QPlainTextEdit* edit, int position) {
        QTextCursor at(edit->document());
        at.setPosition(position);
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, edit->cursorRect(at).center());
    }
    void TearDown() override {
        toasts.reset();
        NotesPageWiringTest::TearDown();
        storage.reset();
    }
    /// Presses the rail's "AI写作"; the page once it shows.
    writing::ui::TemplateWritingPage* openTab() {
        QWidget* entry = shell->mainPage()->rail()->entries().at(2);
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        test::waitUntil([&] { return writingServices->page() && writingServices->page()->isVisible(); },
                        15000);
        return writingServices->page();
    }
    /// The feedback the regeneration posted, once the service has the second generation request.
    QString regenerationFeedback() const {
        const QString path = QStringLiteral("/v1/government-writing/generate");
        if (!test::waitUntil([&] { return service->requestsTo(path).size() == 2; }, 15000)) {
            return QStringLiteral("<no regeneration posted>");
        }
        return service->requestsTo(path).back().jsonBody().value("feedback").toString();
    }
    template <class T = QPushButton>
    T* shown(const QString& name) const {
        return shownUnder<T>(writingServices->page(), name);
    }
    QPushButton* shownButton(const QString& text) const {
        QPushButton* found = nullptr;
        test::waitUntil(
            [&] {
                for (QPushButton* b : writingServices->page()->findChildren<QPushButton*>()) {
                    if (b->text() == text && b->isVisible()) {
                        found = b;
                        return true;
                    }
                }
                return false;
            },
            15000);
        return found;
    }
    bool pageShowsText(const QString& text) const {
        for (QLabel* l : writingServices->page()->findChildren<QLabel*>()) {
            if (l->isVisible() && l->text() == text) {
                return true;
            }
        }
        return false;
    }
    /// Types `text` as a keyboard with an input method does: one key event per character.
    static void type(QWidget* field, const QString& text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }
    static void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    bool toasted(const QString& text) const {
        for (const QString& call : toasts->calls) {
            if (call.contains(QLatin1Char('|') + text)) {
                return true;
            }
        }
        return false;
    }
    writing::TemplateWritingController* controller() const { return writingServices->controller(); }
    local::GovernmentWritingState& writingState() { return service->state<local::GovernmentWritingState>(); }

    /// Opens the notice template, fills its form by mouse and keys and generates.
    void generateNotice() {
        writing::ui::TemplateWritingPage* page = openTab();
        ASSERT_NE(page, nullptr);
        click(shown(QStringLiteral("template-card:notice")));
        fillAndGenerateNotice(page);
    }
    /// Fills the open notice form by mouse and keys and generates.
    void fillAndGenerateNotice(writing::ui::TemplateWritingPage* page) {
        click(shown(QStringLiteral("option:level:normal")));
        writing::ui::VoiceTextFormField* topic = page->textField(QStringLiteral("topic"));
        ASSERT_NE(topic, nullptr);
        QTest::mouseClick(topic->input()->viewport(), Qt::LeftButton);
        type(topic->input(), QStringLiteral("第三季度工作总结会议"));
        click(shown(QStringLiteral("primary-action-立即生成")));
    }

    RealtimeVoiceInputManager dictation;  // outlives the window
    std::unique_ptr<ServedStorage> storage;
    std::unique_ptr<test::RecordingToastNotifier> toasts;
    AiWritingServices* writingServices = nullptr;
};

}  // namespace

TEST_F(AiWritingPageTest, TheTabListsTemplatesValidatesTheFormAndGeneratesANote) {
    signIn();
    startWithWriting();
    writing::ui::TemplateWritingPage* page = openTab();
    ASSERT_NE(page, nullptr);
    // One category: no chips; the hot template's card.
    QPushButton* card = shown(QStringLiteral("template-card:notice"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("category:公文")), nullptr);
    click(card);

    // Validation: the errors under the fields, the toast, nothing sent.
    click(shown(QStringLiteral("primary-action-立即生成")));
    QLabel* topicError = shown<QLabel>(QStringLiteral("field-error:topic"));
    ASSERT_NE(topicError, nullptr);
    EXPECT_EQ(topicError->text(), QStringLiteral("请填写会议主题"));
    EXPECT_EQ(shown<QLabel>(QStringLiteral("field-error:level"))->text(), QStringLiteral("请填写紧急程度"));
    EXPECT_TRUE(toasted(QStringLiteral("请检查并完善填写内容")));
    EXPECT_TRUE(service->requestsTo(QStringLiteral("/v1/government-writing/generate")).empty());

    // Typing and deleting one character leaves the form unchanged: back asks nothing.
    writing::ui::VoiceTextFormField* topic = page->textField(QStringLiteral("topic"));
    QTest::mouseClick(topic->input()->viewport(), Qt::LeftButton);
    QTest::keyClicks(topic->input(), QStringLiteral("x"));
    QTest::keyClick(topic->input(), Qt::Key_Backspace);
    EXPECT_FALSE(controller()->hasChangedFormData());
    // A digits-only field refuses letters.
    writing::ui::VoiceTextFormField* count = page->textField(QStringLiteral("count"));
    QTest::mouseClick(count->input()->viewport(), Qt::LeftButton);
    QTest::keyClicks(count->input(), QStringLiteral("4a0"));
    EXPECT_EQ(count->text(), QStringLiteral("40"));
    EXPECT_EQ(controller()->values().value("count").toString(), QStringLiteral("40"));

    click(shown(QStringLiteral("option:level:normal")));
    QTest::mouseClick(topic->input()->viewport(), Qt::LeftButton);
    type(topic->input(), QStringLiteral("第三季度工作总结会议"));
    click(shown(QStringLiteral("primary-action-立即生成")));
    ASSERT_TRUE(test::waitUntil(
        [&] { return controller()->generationStatus() == GenerationStatus::complete; }, 15000));
    EXPECT_TRUE(toasted(QStringLiteral("生成完成，已保存为笔记")));
    QLabel* counted = shown<QLabel>(QStringLiteral("character-count"));
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted->text(), QStringLiteral("字符数 %1").arg(controller()->characterCount()));
    EXPECT_EQ(page->editor()->modeText(), QStringLiteral("可编辑"));
    const auto posts = service->requestsTo(QStringLiteral("/v1/government-writing/generate"));
    ASSERT_EQ(posts.size(), 1u);
    const QJsonObject body = posts.front().jsonBody();
    EXPECT_EQ(body.value("values").toObject().value("topic").toString(),
              QStringLiteral("第三季度工作总结会议"));
    EXPECT_EQ(body.value("values").toObject().value("count").toString(), QStringLiteral("40"));
    const QString noteId = body.value("note_unique_id").toString();
    EXPECT_EQ(controller()->completedNoteUniqueId(), noteId);

    // "全文复制".
    click(shownButton(QStringLiteral("全文复制")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), controller()->document()->plainText());
    EXPECT_TRUE(toasted(QStringLiteral("已复制全文")));

    // "查看笔记列表": the note not yet pulled is written as the user's text note, listed, and
    // never re-sent.
    click(shownButton(QStringLiteral("查看笔记列表")));
    ASSERT_TRUE(test::waitUntil([&] { return listed().contains(noteId); }, 15000));
    EXPECT_EQ(shell->session().controllers().find<MainPageController>()->currentIndex(), 0);
    const std::optional<db::NoteListItem> row =
        db::NoteListActionHelper::instance().findNoteByUniqueId(noteId);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->row.value(QStringLiteral("userId")).toString(), QStringLiteral("u1"));
    for (const ContentBean& pending : db::OfflineData::findNoteData()) {
        EXPECT_NE(pending.unique_id.value_or(QString()), noteId);
    }
}

TEST_F(AiWritingPageTest, EditsWriteADraftAndGoingBackCommitsThemIntoTheNote) {
    signIn();
    startWithWriting();
    generateNotice();
    ASSERT_TRUE(test::waitUntil(
        [&] { return controller()->generationStatus() == GenerationStatus::complete; }, 15000));
    const QString noteId = *controller()->completedNoteUniqueId();
    controls::NoteDraftStore drafts(shell->session().services().noteStore());

    // An edit in the editor: a draft 900 ms later.
    editor::MyQuillEditor* view = writingServices->page()->editor()->editorView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(200, 60));
    QTest::keyClick(view, Qt::Key_End);
    type(view, QStringLiteral("补充"));
    EXPECT_TRUE(controller()->hasUncommittedEdits());
    ASSERT_TRUE(test::waitUntil([&] { return drafts.getByNoteId(noteId).has_value(); }, 15000));

    // A refusal without message keeps the page, the draft and the mark.
    auto& ops = service->state<local::NoteOpState>();
    ops.scripted.insert(QStringLiteral("/v1/block/update-content"), 1001);
    ops.messages.insert(QStringLiteral("/v1/block/update-content"), QString());
    click(shownButton(QStringLiteral("回到表单")));
    ASSERT_TRUE(test::waitUntil([&] { return toasted(QStringLiteral("保存修改失败，请稍后重试")); }, 15000));
    EXPECT_EQ(controller()->step(), 1);
    EXPECT_TRUE(controller()->hasUncommittedEdits());
    EXPECT_TRUE(drafts.getByNoteId(noteId).has_value());

    // An edit while the commit is on its way: the commit ends, the later edit keeps its mark and
    // its draft, the page stays.
    ops.scripted.clear();
    const QString update = QStringLiteral("/v1/block/update-content");
    service->setBehaviour(update, {.delayMs = 4000, .times = 1});
    click(shownButton(QStringLiteral("回到表单")));
    ASSERT_TRUE(test::waitUntil([&] { return service->requestsTo(update).size() == 2; }, 15000));
    ASSERT_TRUE(controller()->isCommitting());
    type(view, QStringLiteral("再改"));
    ASSERT_TRUE(test::waitUntil([&] { return !controller()->isCommitting(); }, 15000));
    EXPECT_EQ(controller()->step(), 1);
    EXPECT_TRUE(controller()->hasUncommittedEdits());
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const auto draft = drafts.getByNoteId(noteId);
            return draft && QJsonDocument(draft->content).toJson().contains(QStringLiteral("再改").toUtf8());
        },
        15000));

    // Accepted: the content and its code-point count go out, the draft goes, the form shows.
    const int words = controller()->characterCount();
    click(shownButton(QStringLiteral("回到表单")));
    ASSERT_TRUE(test::waitUntil([&] { return controller()->step() == 0; }, 15000));
    const auto saves = service->requestsTo(update);
    ASSERT_EQ(saves.size(), 3u);
    EXPECT_EQ(saves.back().jsonBody().value("unique_id").toString(), noteId);
    EXPECT_EQ(saves.back().jsonBody().value("number_of_words").toInt(), words);
    EXPECT_FALSE(drafts.getByNoteId(noteId).has_value());
    // The form kept its values.
    EXPECT_EQ(controller()->values().value("topic").toString(), QStringLiteral("第三季度工作总结会议"));
}

TEST_F(AiWritingPageTest, ADroppedStreamRecoversByPollingAndTheRegenerationDialogLimitsFeedback) {
    writingState().generation.dropAfterDeltas = 0;
    signIn();
    startWithWriting();
    generateNotice();
    ASSERT_TRUE(test::waitUntil(
        [&] { return controller()->generationStatus() == GenerationStatus::complete; }, 15000));
    EXPECT_FALSE(service->requestsTo(QStringLiteral("/v1/government-writing/generation-status")).empty());
    EXPECT_TRUE(controller()->document()->plainText().endsWith(QStringLiteral("特此通知。")));

    // The dialog: 3005 pasted code points keep 3000; blanks keep "提交" disabled.
    click(shown(QStringLiteral("regenerate")));
    writing::ui::GovernmentWritingRegenerateDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            dialog = writingServices->page()
                         ->window()
                         ->findChild<writing::ui::GovernmentWritingRegenerateDialog*>();
            return dialog && dialog->isVisible();
        },
        15000));
    QTest::keyClicks(dialog->feedback(), QStringLiteral("   "));
    EXPECT_FALSE(dialog->submitButton()->isEnabled());
    dialog->feedback()->clear();
    dialog->feedback()->insertPlainText(QString(3005, QLatin1Char('x')));
    EXPECT_EQ(dialog->counterText(), QStringLiteral("3000/3000"));
    dialog->feedback()->setPlainText(QStringLiteral("  语气更正式  "));
    ASSERT_TRUE(dialog->submitButton()->isEnabled());
    click(dialog->submitButton());
    EXPECT_EQ(regenerationFeedback(), QStringLiteral("语气更正式"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return controller()->generationStatus() == GenerationStatus::complete; }, 15000));
}

TEST_F(AiWritingPageTest, ClosingTheWindowWithEditsSendsOneCommit) {
    signIn();
    startWithWriting();
    generateNotice();
    ASSERT_TRUE(test::waitUntil(
        [&] { return controller()->generationStatus() == GenerationStatus::complete; }, 15000));
    editor::MyQuillEditor* view = writingServices->page()->editor()->editorView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(200, 60));
    QTest::keyClick(view, Qt::Key_End);
    type(view, QStringLiteral("补充"));
    ASSERT_TRUE(controller()->hasUncommittedEdits());
    ASSERT_NE(shell->lifecycle(), nullptr);
    shell->lifecycle()->onCloseRequest();
    ASSERT_TRUE(test::waitUntil([&] { return !controller()->hasUncommittedEdits(); }, 15000));
    EXPECT_EQ(service->requestsTo(QStringLiteral("/v1/block/update-content")).size(), 1u);
    EXPECT_FALSE(toasted(QStringLiteral("保存修改失败，请稍后重试")));
}

TEST_F(AiWritingPageTest, DictationWritesAtTheCaretWithinTheFieldsRules) {
    signIn();
    startWithWriting(true);
    writing::ui::TemplateWritingPage* page = openTab();
    ASSERT_NE(page, nullptr);
    click(shown(QStringLiteral("template-card:notice")));
    ASSERT_NE(shown(QStringLiteral("primary-action-立即生成")), nullptr);
    const QString nearlyFull(49, QLatin1Char('x'));
    struct Case {
        const char* name;
        QString field;
        QString typed;
        int left;  // Left presses after typing
        QStringList heard;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"at the caret; each revision replaces the live words",
         QStringLiteral("topic"),
         QStringLiteral("AB"),
         1,
         {QStringLiteral("窗口"), QStringLiteral("之间")},
         QStringLiteral("A窗口之间B")},
        {"an integer field keeps the digits",
         QStringLiteral("count"),
         QString(),
         0,
         {QStringLiteral("一共12"), QStringLiteral("3人")},
         QStringLiteral("123")},
        {"the limit of 50 cuts at a code point",
         QStringLiteral("topic"),
         nearlyFull,
         0,
         {QString::fromUcs4(U"😀窗口")},
         nearlyFull + QString::fromUcs4(U"😀")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        hears(k.heard);
        writing::ui::VoiceTextFormField* field = page->textField(k.field);
        ASSERT_NE(field, nullptr);
        QPlainTextEdit* input = field->input();
        QTest::mouseClick(input->viewport(), Qt::LeftButton);
        QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(input, Qt::Key_Delete);
        QTest::keyClicks(input, k.typed);
        for (int i = 0; i < k.left; ++i) {
            QTest::keyClick(input, Qt::Key_Left);
        }
        click(field->microphone());
        ASSERT_TRUE(waitDictating(field->voice(), true));
        EXPECT_TRUE(input->isReadOnly());
        ASSERT_TRUE(test::waitUntil([&] { return field->text() == k.expected; }, 15000))
            << field->text().toStdString();
        // The page took the value, and its echo left the caret after the spoken words.
        EXPECT_EQ(controller()->values().value(k.field).toString(), k.expected);
        EXPECT_EQ(input->textCursor().position(), k.expected.size() - k.left);
        click(field->microphone());
        ASSERT_TRUE(waitDictating(field->voice(), false));
        EXPECT_EQ(field->text(), k.expected);
        EXPECT_FALSE(input->isReadOnly());
    }
}

TEST_F(AiWritingPageTest, AClickStopsTheDictationWhereItLandsAndAHiddenFieldEndsItsOwn) {
    signIn();
    startWithWriting(true);
    writing::ui::TemplateWritingPage* page = openTab();
    ASSERT_NE(page, nullptr);
    click(shown(QStringLiteral("template-card:notice")));
    ASSERT_NE(shown(QStringLiteral("primary-action-立即生成")), nullptr);
    writing::ui::VoiceTextFormField* topic = page->textField(QStringLiteral("topic"));
    ASSERT_NE(topic, nullptr);
    auto& st = hears({QStringLiteral("窗口"), QStringLiteral("之间")}, 5);
    QTest::mouseClick(topic->input()->viewport(), Qt::LeftButton);
    QTest::keyClicks(topic->input(), QStringLiteral("AB"));
    click(topic->microphone());
    ASSERT_TRUE(waitDictating(topic->voice(), true));
    ASSERT_TRUE(test::waitUntil([&] { return topic->text().startsWith(QStringLiteral("AB窗口")); }, 15000));
    clickAt(topic->input(), 1);
    ASSERT_TRUE(waitDictating(topic->voice(), false));
    EXPECT_EQ(topic->text(), QStringLiteral("AB窗口之间")) << "the final words came in";
    EXPECT_EQ(topic->input()->textCursor().position(), 1) << "the caret stays where the click put it";

    // "其他" shows its text; hiding it again ends its dictation, and it dictates when shown again.
    click(shown(QStringLiteral("option:level:other")));
    writing::ui::VoiceTextFormField* custom = page->textField(QStringLiteral("custom:level"));
    ASSERT_NE(custom, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return custom->isVisible(); }, 15000));
    hears({QStringLiteral("自定义"), QStringLiteral("内容")}, 50);
    click(custom->microphone());
    ASSERT_TRUE(waitDictating(custom->voice(), true));
    const int closes = st.closeFrames;
    click(shown(QStringLiteral("option:level:normal")));
    EXPECT_FALSE(custom->isVisible());
    ASSERT_TRUE(waitDictating(custom->voice(), false));
    EXPECT_TRUE(test::waitUntil([&] { return st.closeFrames > closes; }, 15000)) << "its audio was closed";
    EXPECT_TRUE(controller()->customValues().value(QStringLiteral("level")).toString().isEmpty())
        << "no words of the hidden field reach the form";
    click(shown(QStringLiteral("option:level:other")));
    ASSERT_TRUE(test::waitUntil([&] { return custom->isVisible(); }, 15000));
    hears({QStringLiteral("再说")}, 3);
    click(custom->microphone());
    ASSERT_TRUE(waitDictating(custom->voice(), true));
    ASSERT_TRUE(test::waitUntil([&] { return custom->text() == QStringLiteral("再说"); }, 15000));
    click(custom->microphone());
    ASSERT_TRUE(waitDictating(custom->voice(), false));
    EXPECT_EQ(controller()->customValues().value(QStringLiteral("level")).toString(), QStringLiteral("再说"));
}

TEST_F(AiWritingPageTest, TheRegenerationDialogDictatesOverTheSelectionAndSubmitsTheFinalWords) {
    signIn();
    startWithWriting(true);
    generateNotice();
    ASSERT_TRUE(test::waitUntil(
        [&] { return controller()->generationStatus() == GenerationStatus::complete; }, 15000));
    click(shown(QStringLiteral("regenerate")));
    auto* dialog =
        shownInWindow<writing::ui::GovernmentWritingRegenerateDialog>(QStringLiteral("regenerate-dialog"));
    ASSERT_NE(dialog, nullptr);
    type(dialog->feedback(), QStringLiteral("语气正式"));
    QTest::keyClick(dialog->feedback(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(dialog->feedback(), Qt::Key_Left, Qt::ShiftModifier);
    auto& st = hears({QStringLiteral("更加严肃")});
    click(dialog->microphone());
    ASSERT_TRUE(test::waitUntil(
        [&] { return dialog->feedback()->toPlainText() == QStringLiteral("语气更加严肃"); }, 15000))
        << dialog->feedback()->toPlainText().toStdString();
    // The last words come only with the end of the audio.
    st.framesPerSentence = 0;
    st.sentences << QStringLiteral("简洁");

    // Submitting while recording waits for the final words; meanwhile close and submit do nothing.
    click(dialog->submitButton());
    EXPECT_FALSE(dialog->submitButton()->isEnabled());
    EXPECT_TRUE(dialog->submitRing()->isVisible()) << "submitting shows the ring";
    EXPECT_FALSE(dialog->closeButton()->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(regenerationFeedback(), QStringLiteral("语气更加严肃简洁"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return controller()->generationStatus() == GenerationStatus::complete; }, 15000));
    EXPECT_EQ(dictation.holder(), nullptr);
}

TEST_F(AiWritingPageTest, AnExampleFillsTheFormAndLeavingAFilledFormAsksFirst) {
    signIn();
    startWithWriting();
    writing::ui::TemplateWritingPage* page = openTab();
    ASSERT_NE(page, nullptr);
    click(shown(QStringLiteral("template-card:notice")));
    ASSERT_NE(shown(QStringLiteral("primary-action-立即生成")), nullptr);
    // Typing and deleting one character: back leaves without asking.
    writing::ui::VoiceTextFormField* topic = page->textField(QStringLiteral("topic"));
    ASSERT_NE(topic, nullptr);
    QTest::mouseClick(topic->input()->viewport(), Qt::LeftButton);
    QTest::keyClicks(topic->input(), QStringLiteral("x"));
    QTest::keyClick(topic->input(), Qt::Key_Backspace);
    click(shown(QStringLiteral("back-to-templates")));
    ASSERT_NE(shown(QStringLiteral("template-card:notice")), nullptr);
    EXPECT_EQ(shell->homeWindow()->findChild<QDialog*>(QStringLiteral("confirm-leave")), nullptr);

    // The example fills every field, the text fields show it.
    click(shown(QStringLiteral("template-card:notice")));
    click(shown(QStringLiteral("select-example-topic")));
    ASSERT_NE(shownInWindow<QDialog>(QStringLiteral("example-picker")), nullptr);
    click(shownInWindow<QPushButton>(QStringLiteral("government-writing-example-ex-1")));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* count = page->textField(QStringLiteral("count"));
            return count && count->text() == QStringLiteral("40");
        },
        15000));
    EXPECT_EQ(page->textField(QStringLiteral("topic"))->text(), QStringLiteral("第三季度工作总结会议"));
    EXPECT_TRUE(shown(QStringLiteral("option:level:normal"))->isChecked());
    EXPECT_EQ(controller()->values().value("level").toString(), QStringLiteral("normal"));

    // Back now asks; "取消" stays on the form, "确认退出" leaves it.
    click(shown(QStringLiteral("back-to-templates")));
    QPointer<QDialog> asking = shownInWindow<QDialog>(QStringLiteral("confirm-leave"));
    ASSERT_FALSE(asking.isNull());
    QPushButton* cancel = nullptr;
    for (QPushButton* b : asking->findChildren<QPushButton*>()) {
        cancel = b->text() == QStringLiteral("取消") ? b : cancel;
    }
    click(cancel);
    ASSERT_TRUE(test::waitUntil([&] { return asking.isNull() || !asking->isVisible(); }, 15000));
    EXPECT_TRUE(controller()->selectedTemplate().has_value());
    click(shown(QStringLiteral("back-to-templates")));
    click(shownInWindow<QPushButton>(QStringLiteral("confirm-leave-ok")));
    ASSERT_NE(shown(QStringLiteral("template-card:notice")), nullptr);
    EXPECT_FALSE(controller()->selectedTemplate().has_value());
}

TEST_F(AiWritingPageTest, TheFirstInvalidFieldScrollsToEightPercentOfTheView) {
    // A long form whose one required field sits in its middle.
    QJsonArray fields;
    for (int i = 0; i < 24; ++i) {
        QJsonObject f{{"key", QStringLiteral("f%1").arg(i)},
                      {"label", QStringLiteral("字段%1").arg(i)},
                      {"type", "INPUT"},
                      {"required", i == 12}};
        fields.append(f);
    }
    writingState().templateData.insert(
        QStringLiteral("report"),
        QJsonObject{
            {"template_code", "report"},
            {"name", QStringLiteral("报告")},
            {"version", 1},
            {"forms", QJsonArray{QJsonObject{
                          {"id", "long"}, {"name", QStringLiteral("长表单")}, {"basicFields", fields}}}}});
    signIn();
    startWithWriting();
    writing::ui::TemplateWritingPage* page = openTab();
    ASSERT_NE(page, nullptr);
    click(shown(QStringLiteral("template-card:report")));
    click(shown(QStringLiteral("primary-action-立即生成")));
    QWidget* box = shown<QWidget>(QStringLiteral("field:f12"));
    ASSERT_NE(box, nullptr);
    QScrollArea* scroll = page->formScroll();
    const int eightPercent = int(scroll->viewport()->height() * 0.08);
    ASSERT_GT(box->mapTo(scroll->widget(), QPoint()).y() - eightPercent, 0);
    ASSERT_LT(box->mapTo(scroll->widget(), QPoint()).y() - eightPercent,
              scroll->verticalScrollBar()->maximum());
    EXPECT_TRUE(test::waitUntil(
        [&] { return std::abs(box->mapTo(scroll->viewport(), QPoint()).y() - eightPercent) <= 1; }, 15000))
        << box->mapTo(scroll->viewport(), QPoint()).y() << " vs " << eightPercent;
    EXPECT_TRUE(shown<QLabel>(QStringLiteral("field-error:f12"))->isVisible());
    EXPECT_TRUE(service->requestsTo(QStringLiteral("/v1/government-writing/generate")).empty());
}

TEST_F(AiWritingPageTest, DownloadingSendsTheOfficialDocumentWithoutATitle) {
    storage = std::make_unique<ServedStorage>(*service);
    signIn();
    startWithWriting();
    CancelledDialogs dialogs;
    FileDialogService::setInstance(&dialogs);  // after the window's own
    const auto restore = qScopeGuard([] { FileDialogService::setInstance(nullptr); });
    QTemporaryDir folder;
    dialogs.folder = folder.path();
    generateNotice();
    ASSERT_TRUE(test::waitUntil(
        [&] { return controller()->generationStatus() == GenerationStatus::complete; }, 15000));
    // Before any export of the notes page: the panel shows over the home window while the
    // service makes the document, then the green toast.
    service->setBehaviour(QStringLiteral("/v1/block/export"), {.delayMs = 1500, .times = 1});
    click(shownButton(QStringLiteral("下载文档")));
    QWidget* home = shell->homeWindow();
    EXPECT_TRUE(test::waitUntil([&] { return test::shownExportWidget(home, "exportProgressPanel"); }, 15000))
        << "the panel stands over the home window";
    const QString path = exportedFile(folder.path(), QStringLiteral("docx"));
    ASSERT_FALSE(path.isEmpty()) << "one Word file in the picked folder";
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::shownExportToast(home) == QStringLiteral("导出成功，文件已保存"); }, 15000));
    EXPECT_TRUE(test::toastIsGreen(home)) << test::shownToastColour(home).name().toStdString();
    EXPECT_EQ(test::shownExportWidget(home, "exportProgressPanel"), nullptr);
    const auto& sent = service->state<local::ExportState>().wordRequests;
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value("documentType").toInt(-1), 1);
    EXPECT_TRUE(sent.first().contains("title") && sent.first().value("title").isNull());
    EXPECT_TRUE(QJsonDocument(sent.first().value("ops").toArray())
                    .toJson()
                    .contains(QStringLiteral("特此通知").toUtf8()));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), service->state<local::TransferState>().objects.value("export/word/1.docx"))
        << "the file is the document the service made";
    written.close();

    // A document the service never stored: the red toast, and no second file.
    service->state<local::ExportState>().storeDocument = false;
    click(shownButton(QStringLiteral("下载文档")));
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::shownExportToast(home) == QStringLiteral("导出失败，请稍后重试"); }, 15000));
    EXPECT_TRUE(test::toastIsRed(home)) << test::shownToastColour(home).name().toStdString();
    EXPECT_EQ(service->state<local::ExportState>().wordRequests.size(), 2);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
}

// Opening one template and, before it loads, going back and opening another: the second shows
// and the first's late answer changes nothing; its two forms show chips and switching resets the
// values; both openings and the switch reach the usage log.
TEST_F(AiWritingPageTest, OpeningAnotherTemplateBeforeTheFirstLoadsShowsTheSecondAndItsForms) {
    AliLogManager::setTrackingBase(service->baseUrl());
    const auto restoreTracking = qScopeGuard([] { AliLogManager::setTrackingBase(QString()); });
    QJsonObject report = writingState().templateData.value(QStringLiteral("notice")).toObject();
    report.insert("template_code", "report");
    report.insert("name", QStringLiteral("报告"));
    QJsonArray forms = report.value("forms").toArray();
    QJsonObject second = forms.first().toObject();
    second.insert("id", "brief");
    second.insert("name", QStringLiteral("情况报告"));
    forms.append(second);
    report.insert("forms", forms);
    writingState().templateData.insert(QStringLiteral("report"), report);
    // The notice answers while the report is still on its way.
    service->setBehaviour(QStringLiteral("/v1/government-writing/templates/notice"),
                          {.delayMs = 800, .times = 1});
    service->setBehaviour(QStringLiteral("/v1/government-writing/templates/report"),
                          {.delayMs = 2500, .times = 1});
    signIn();
    startWithWriting();
    writing::ui::TemplateWritingPage* page = openTab();
    ASSERT_NE(page, nullptr);
    QStringList loaded;
    QObject watching;
    QObject::connect(controller(), &writing::TemplateWritingController::templateChanged, &watching, [&] {
        if (controller()->loadedTemplate()) {
            loaded << controller()->loadedTemplate()->templateCode;
        }
    });

    click(shown(QStringLiteral("template-card:notice")));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !service->requestsTo(QStringLiteral("/v1/government-writing/templates/notice")).empty();
        },
        15000));
    ASSERT_TRUE(controller()->isLoadingTemplate());
    // The loading view has no control of its own: going back here is the controller's return
    // to the list, which the header's back button runs once a template shows.
    ASSERT_TRUE(test::runTask(controller()->backToTemplates()));
    click(shown(QStringLiteral("template-card:report")));
    ASSERT_TRUE(test::waitUntil([&] { return !loaded.isEmpty(); }, 15000));
    EXPECT_EQ(loaded, QStringList{QStringLiteral("report")}) << "the notice's late answer is dropped";
    EXPECT_EQ(controller()->selectedTemplate()->templateCode, QStringLiteral("report"));

    // Two forms: chips; a switch resets what was typed.
    ASSERT_NE(shown(QStringLiteral("form-chip:0")), nullptr);
    QPushButton* brief = shown(QStringLiteral("form-chip:1"));
    ASSERT_NE(brief, nullptr);
    writing::ui::VoiceTextFormField* topic = page->textField(QStringLiteral("topic"));
    ASSERT_NE(topic, nullptr);
    QTest::mouseClick(topic->input()->viewport(), Qt::LeftButton);
    type(topic->input(), QStringLiteral("季度会"));
    ASSERT_TRUE(controller()->hasChangedFormData());
    click(brief);
    EXPECT_EQ(controller()->selectedFormIndex(), 1);
    EXPECT_FALSE(controller()->hasChangedFormData());
    topic = page->textField(QStringLiteral("topic"));
    ASSERT_NE(topic, nullptr);
    EXPECT_TRUE(topic->text().isEmpty());

    const auto reported = [&](const QByteArray& event) {
        int n = 0;
        for (const QByteArray& q : service->state<local::ServerState>().usageTrackQueries) {
            n += q.contains("event_id=" + event) ? 1 : 0;
        }
        return n;
    };
    EXPECT_TRUE(test::waitUntil([&] { return reported("1193") == 2 && reported("1194") == 1; }, 15000))
        << reported("1193") << " openings, " << reported("1194") << " form switches";
}

// The template list, the form with its errors, the finished document and the regeneration
// dialog (saved for review to $VORLEN_SCREENSHOT_DIR when set): each picture shows its step, and
// the parts that make the step (a card, an error line, the document, the typed feedback) are drawn.
TEST_F(AiWritingPageTest, Screenshots) {
    QImage previous;
    signIn();
    startWithWriting();
    writing::ui::TemplateWritingPage* page = openTab();
    ASSERT_NE(page, nullptr);
    QWidget* window = page->window();
    // What is posted (layouts, scrolls) is delivered before the picture is taken; the grab paints.
    const auto save = [&](QWidget* w, const QList<QWidget*>& parts, const char* name) {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        // Each step's picture is drawn, shows its parts and differs from the one before it.
        const QImage shot = w->grab().toImage();
        EXPECT_FALSE(test::shots::isBlank(shot)) << name;
        const QStringList undrawn = test::shots::undrawnParts(shot, w, parts);
        EXPECT_TRUE(undrawn.isEmpty()) << name << ": nothing drawn in " << undrawn.join(", ").toStdString();
        EXPECT_NE(shot, previous) << name << " shows nothing new";
        previous = shot;
        EXPECT_TRUE(test::shots::saveForReview(shot, QString::fromLatin1(name)));
        return shot;
    };

    ASSERT_NE(shown(QStringLiteral("template-card:notice")), nullptr);
    save(window, {shown(QStringLiteral("template-card:notice"))}, "ai_writing_templates.png");

    click(shown(QStringLiteral("template-card:notice")));
    click(shown(QStringLiteral("primary-action-立即生成")));
    ASSERT_NE(shown<QLabel>(QStringLiteral("field-error:topic")), nullptr);
    save(window,
         {shown<QLabel>(QStringLiteral("field-error:topic")),
          shown(QStringLiteral("primary-action-立即生成"))},
         "ai_writing_form_errors.png");

    fillAndGenerateNotice(page);
    ASSERT_TRUE(test::waitUntil(
        [&] { return controller()->generationStatus() == GenerationStatus::complete; }, 15000));
    ASSERT_NE(shown<QLabel>(QStringLiteral("character-count")), nullptr);
    save(window,
         {page->editor(), shown<QLabel>(QStringLiteral("character-count")),
          shown(QStringLiteral("regenerate"))},
         "ai_writing_document.png");

    click(shown(QStringLiteral("regenerate")));
    writing::ui::GovernmentWritingRegenerateDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            dialog = window->findChild<writing::ui::GovernmentWritingRegenerateDialog*>();
            return dialog && dialog->isVisible();
        },
        15000));
    type(dialog->feedback(), QStringLiteral("语气更正式"));
    QWidget* shownIn = dialog->isWindow() ? static_cast<QWidget*>(dialog) : window;
    const QImage regenerate = save(shownIn, {dialog->submitButton()}, "ai_writing_regenerate_dialog.png");
    // The typed words on the box's first line, across the box (the rest of the box is empty).
    QPlainTextEdit* feedback = dialog->feedback();
    const QRect line(0, feedback->cursorRect(QTextCursor(feedback->document())).top(),
                     feedback->viewport()->width(), feedback->fontMetrics().height());
    const QRect typed = QRect(feedback->viewport()->mapTo(shownIn, line.topLeft()), line.size());
    EXPECT_GT(test::shots::inkShare(regenerate, typed), 0.02) << "the typed feedback is written";
    QTest::keyClick(dialog, Qt::Key_Escape);
}

// A card without an icon shows the fallback picture; the form's microphone is the shared button,
// whose name follows the dictation through its three states, and the text keeps clear of it.
TEST_F(AiWritingPageTest, TheFormMicrophoneFollowsTheDictationAndTextKeepsClearOfIt) {
    signIn();
    startWithWriting(true);
    writing::ui::TemplateWritingPage* page = openTab();
    ASSERT_NE(page, nullptr);
    QPushButton* card = shown(QStringLiteral("template-card:notice"));
    ASSERT_NE(card, nullptr);
    auto* fallback = card->findChild<QLabel*>(QStringLiteral("template-fallback-icon"));
    ASSERT_NE(fallback, nullptr);
    const QImage picture = fallback->pixmap().toImage();
    ASSERT_FALSE(picture.isNull());
    // The outline's green over the pale green square.
    bool green = false;
    for (int y = 0; y < picture.height() && !green; ++y) {
        for (int x = 0; x < picture.width() && !green; ++x) {
            const QColor c = QColor::fromRgba(picture.pixel(x, y));
            green = c.alpha() > 200 && c.green() > 150 && c.red() < 60 && c.blue() < 130;
        }
    }
    EXPECT_TRUE(green);

    click(card);
    QPushButton* generate = shown(QStringLiteral("primary-action-立即生成"));
    ASSERT_NE(generate, nullptr);
    // The microphones stand inside their input's box, in fields as high as their box: 8 above
    // its bottom edge, or 26 over the length counter, which is inside the box too, under the
    // microphone and clear of the text. The field with a suffix keeps it 30 from the right.
    const auto microphonesInsideTheirBoxes = [&] {
        for (const QString& name : {QStringLiteral("topic"), QStringLiteral("count")}) {
            SCOPED_TRACE(name.toStdString());
            writing::ui::VoiceTextFormField* field = page->textField(name);
            ASSERT_NE(field, nullptr);
            const QRect box = field->input()->geometry();
            const QRect at = field->microphone()->geometry();
            const bool limited = name == QLatin1String("topic");  // at most 50 characters
            EXPECT_TRUE(box.contains(at)) << "the microphone stands inside the input's box";
            EXPECT_EQ(box.bottom() - at.bottom(), limited ? 26 : 8);
            EXPECT_EQ(box.right() - at.right(), name == QLatin1String("count") ? 30 : 8);
            EXPECT_EQ(field->height() - box.bottom() - 1, 0) << "nothing under the box";
            QWidget* text = field->input()->viewport();
            const QRect textArea(text->mapTo(field, QPoint(0, 0)), text->size());
            EXPECT_FALSE(textArea.intersects(at)) << "the text runs under the microphone";
            QLabel* counter = field->counter();
            ASSERT_EQ(counter != nullptr, limited);
            if (counter) {
                EXPECT_TRUE(counter->isVisible());
                EXPECT_EQ(counter->text(), QStringLiteral("%1/50").arg(field->text().size()));
                const QRect shown(counter->mapTo(field, QPoint(0, 0)), counter->size());
                EXPECT_TRUE(box.contains(shown)) << "the counter is inside the box";
                EXPECT_GE(shown.top(), at.bottom()) << "under the microphone";
                QWidget* viewport = field->input()->viewport();
                EXPECT_FALSE(shown.intersects(QRect(viewport->mapTo(field, QPoint(0, 0)), viewport->size())))
                    << "text runs under the counter";
            }
        }
    };
    microphonesInsideTheirBoxes();
    // The current step's dot is the solid accent green.
    const QImage steps = page->stepIndicator()->grab().toImage();
    // (Left of the number, inside the 22 wide dot.)
    const QColor dot = QColor::fromRgba(steps.pixel(QPoint(4, 11) * steps.devicePixelRatio()));
    EXPECT_TRUE(dot.green() > 150 && dot.red() < 60 && dot.blue() < 130) << dot.name().toStdString();
    // "立即生成" floats 8 above the form's bottom edge and stays there while the form scrolls.
    QWidget* formPage = generate->parentWidget();
    EXPECT_EQ(formPage->height() - generate->geometry().bottom() - 1, 8);
    const QPoint before = generate->pos();
    page->window()->setMinimumHeight(0);
    page->window()->resize(page->window()->width(), 420);
    ASSERT_TRUE(
        test::waitUntil([&] { return page->formScroll()->verticalScrollBar()->maximum() > 0; }, 15000));
    const QPoint low = generate->pos();
    page->formScroll()->verticalScrollBar()->setValue(page->formScroll()->verticalScrollBar()->maximum());
    EXPECT_EQ(generate->pos(), low);
    EXPECT_EQ(formPage->height() - generate->geometry().bottom() - 1, 8);
    EXPECT_NE(before, QPoint());
    // Scrolled to either end, no control of the window meets the window buttons' box where it
    // shows: "选择示例", scrolled up past the form's viewport, shows nowhere under them.
    QWidget* example = shown(QStringLiteral("select-example-topic"));
    ASSERT_NE(example, nullptr);
    QScrollBar* formBar = page->formScroll()->verticalScrollBar();
    for (const int at : {formBar->minimum(), formBar->maximum()}) {
        SCOPED_TRACE(at);
        formBar->setValue(at);
        EXPECT_EQ(test::controlsUnderTheWindowButtons(page->window()).join(QLatin1Char(',')).toStdString(),
                  "");
        const QRect box = controls::WindowButtonsReserve::buttons(page->window()->width());
        EXPECT_FALSE(test::shownPartIn(page->window(), page->stepIndicator()).intersects(box));
        if (at == formBar->minimum()) {
            EXPECT_FALSE(test::shownPartIn(page->window(), example).isEmpty());
        }
    }
    // A chosen single-choice chip shows no check mark (only CHECKBOX chips do).
    QPushButton* normal = shown(QStringLiteral("option:level:normal"));
    click(normal);
    ASSERT_TRUE(test::waitUntil([&] { return normal->isChecked(); }, 15000));
    EXPECT_TRUE(normal->icon().isNull());
    writing::ui::VoiceTextFormField* topic = page->textField(QStringLiteral("topic"));
    ASSERT_NE(topic, nullptr);
    QToolButton* mic = topic->microphone();
    ASSERT_NE(mic, nullptr);
    EXPECT_EQ(mic->size(), QSize(32, 30));
    const QRect micRect = mic->geometry();
    QWidget* viewport = topic->input()->viewport();
    const int textRight = viewport->mapTo(topic, QPoint(viewport->width(), 0)).x();
    EXPECT_LE(textRight, micRect.left()) << "the text runs under the microphone";
    EXPECT_EQ(topic->width() - micRect.right() - 1, 8);
    // Typed text that fills the boxes wraps before the microphone.
    QTest::keyClicks(topic->input(), QStringLiteral("the third quarter review meeting of every team"));
    QTest::keyClicks(page->textField(QStringLiteral("count"))->input(), QString(200, QLatin1Char('8')));
    microphonesInsideTheirBoxes();

    QStringList names{mic->accessibleName()};
    QObject::connect(topic->voice(), &RealtimeVoiceInputController::stateChanged, mic,
                     [&] { names << mic->accessibleName(); });
    hears({QStringLiteral("会议")});
    click(mic);
    ASSERT_TRUE(waitDictating(topic->voice(), true));
    click(mic);
    ASSERT_TRUE(waitDictating(topic->voice(), false));
    names.removeDuplicates();
    EXPECT_EQ(names, (QStringList{"开始语音输入", "正在准备语音输入", "结束语音输入"}))
        << names.join(',').toStdString();
    EXPECT_EQ(mic->accessibleName(), "开始语音输入");
}

/// How much greener than red the pixel is: a white or grey pixel is about 0, the accent green
/// and its translucent forms over white are well above.
static int greenness(const QImage& image, QPoint at) {
    const QColor c = QColor::fromRgba(image.pixel(at * image.devicePixelRatio()));
    return c.green() - c.red();
}

/// Whether the picture holds white or whitish pixels (white antialiased over the green) within `area`.
static bool hasWhiteIn(const QImage& image, QRect area) {
    const qreal dpr = image.devicePixelRatio();
    for (int y = int(area.top() * dpr); y < int(area.bottom() * dpr); ++y) {
        for (int x = int(area.left() * dpr); x < int(area.right() * dpr); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.red() > 150 && c.green() > 200 && c.blue() > 180) {
                return true;
            }
        }
    }
    return false;
}

// Under the pointer a template card rises (a shadow below it) and its border turns green, and
// both go again when the pointer leaves; "立即生成" glows white along its top edge; chosen
// options of a CHECKBOX field show a check mark, those of a single choice do not.
TEST_F(AiWritingPageTest, CardsRiseUnderThePointerTheButtonGlowsAndOnlyCheckboxChipsShowChecks) {
    QJsonObject notice = writingState().templateData.value(QStringLiteral("notice")).toObject();
    QJsonArray forms = notice.value("forms").toArray();
    QJsonObject form = forms.first().toObject();
    QJsonArray basic = form.value("basicFields").toArray();
    basic.append(
        QJsonObject{{"key", "topics"},
                    {"label", QStringLiteral("议题")},
                    {"type", "checkbox"},
                    {"required", false},
                    {"options", QJsonArray{QJsonObject{{"label", QStringLiteral("预算")}, {"value", "a"}},
                                           QJsonObject{{"label", QStringLiteral("人事")}, {"value", "b"}}}}});
    form.insert("basicFields", basic);
    forms.replace(0, form);
    notice.insert("forms", forms);
    writingState().templateData.insert(QStringLiteral("notice"), notice);
    signIn();
    startWithWriting();
    writing::ui::TemplateWritingPage* page = openTab();
    ASSERT_NE(page, nullptr);
    auto* card = qobject_cast<writing::ui::TemplateCard*>(shown(QStringLiteral("template-card:notice")));
    ASSERT_NE(card, nullptr);
    QWidget* window = page->window();
    // The card with 12 around it, as the window shows it.
    const auto around = [&] {
        return window->grab(QRect(card->mapTo(window, QPoint(-12, -12)), card->size() + QSize(24, 24)))
            .toImage();
    };
    const QPoint top(12 + card->width() / 2, 12);                         // the card's top edge
    const QPoint below(12 + card->width() / 2, 12 + card->height() + 3);  // 3 under its bottom edge
    const QImage resting = around();
    EXPECT_LT(greenness(resting, top), 10) << "no green border at rest";

    QTest::mouseMove(card, card->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return card->lift() == 1.0; }, 15000)) << "raised over 200 ms";
    const QImage raised = around();
    EXPECT_GT(greenness(raised, top), 30) << "the border turns a translucent green";
    const auto lightness = [](const QImage& image, QPoint at) {
        return QColor::fromRgba(image.pixel(at * image.devicePixelRatio())).lightness();
    };
    EXPECT_LT(lightness(raised, below), lightness(resting, below) - 4) << "a shadow falls below the card";

    QTest::mouseMove(window, QPoint(window->width() / 2, window->height() - 4));
    ASSERT_TRUE(test::waitUntil([&] { return card->lift() == 0.0; }, 15000));
    const QImage left = around();
    EXPECT_LT(greenness(left, top), 10);
    EXPECT_EQ(lightness(left, below), lightness(resting, below));

    click(card);
    QPushButton* generate = shown(QStringLiteral("primary-action-立即生成"));
    ASSERT_NE(generate, nullptr);
    const QImage face = generate->grab().toImage();
    const auto red = [&](int y) {
        return QColor::fromRgba(face.pixel(QPoint(24, y) * face.devicePixelRatio())).red();
    };
    EXPECT_GT(greenness(face, QPoint(24, generate->height() - 5)), 60) << "solid accent green";
    EXPECT_GT(red(2), red(generate->height() - 5) + 30) << "white along the top edge";

    // CHECKBOX chips: a chosen one shows its check mark in front of its label, an unchosen one
    // none, and unticking takes the mark away; a chosen single choice never shows one. The mark
    // is looked for left of where the label starts (the chip's padding is 14 and its border 1).
    const auto markShown = [](QPushButton* chip) {
        const int labelLeft = chip->width() - 15 - chip->fontMetrics().horizontalAdvance(chip->text());
        return chip->isChecked() &&
               hasWhiteIn(chip->grab().toImage(),
                          QRect(6, chip->height() / 4, labelLeft - 8, chip->height() / 2));
    };
    QPushButton* budget = shown(QStringLiteral("option:topics:a"));
    QPushButton* staff = shown(QStringLiteral("option:topics:b"));
    ASSERT_NE(budget, nullptr);
    ASSERT_NE(staff, nullptr);
    click(budget);
    ASSERT_TRUE(test::waitUntil([&] { return budget->isChecked(); }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return markShown(budget); }, 15000)) << "the check mark";
    EXPECT_FALSE(staff->isChecked());
    EXPECT_TRUE(staff->icon().isNull());
    click(staff);
    ASSERT_TRUE(test::waitUntil([&] { return staff->isChecked(); }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return markShown(staff); }, 15000));
    EXPECT_TRUE(markShown(budget)) << "both chosen";
    click(budget);
    ASSERT_TRUE(test::waitUntil([&] { return !budget->isChecked(); }, 15000));
    EXPECT_TRUE(budget->icon().isNull());
    EXPECT_EQ(controller()->values().value("topics").toArray(), QJsonArray{"b"});
    QPushButton* urgent = shown(QStringLiteral("option:level:urgent"));
    click(urgent);
    ASSERT_TRUE(test::waitUntil([&] { return urgent->isChecked(); }, 15000));
    EXPECT_TRUE(urgent->icon().isNull());
    EXPECT_FALSE(markShown(urgent)) << "no mark on a single choice";
}
