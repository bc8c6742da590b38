// The AI writing tab of the composed window against the local service: the template list, the
// form, the streamed document, its drafts and commit, and the notes list it opens.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/ai_writing_wiring.h"
#include "controls/media/note_draft_store.h"
#include "db/db_manager.h"
#include "db/note_list_action_helper.h"
#include "db/offline/offline_data.h"
#include "editor/ui/my_quill_editor.h"
#include "local_service/routes/government_writing_state.h"
#include "local_service/routes/note_op_state.h"
#include "notes_page_fixture.h"
#include "shell/main_window_lifecycle.h"
#include "support/recording_toast_notifier.h"
#include "writing/government_document_controller.h"
#include "writing/template_writing_controller.h"
#include "writing/ui/government_document_editor.h"
#include "writing/ui/template_writing_dialogs.h"
#include "writing/ui/template_writing_page.h"
#include "writing/ui/voice_text_form_field.h"

namespace {

using writing::GenerationStatus;

class AiWritingPageTest : public NotesPageWiringTest {
protected:
    void startWithWriting() {
        start([this](AppShell& s) {
            writingServices = &installAiWritingPage(s);
            return NotesPageExtras{};
        });
        // After the window's own notifier.
        toasts = std::make_unique<test::RecordingToastNotifier>();
    }
    void TearDown() override {
        toasts.reset();
        NotesPageWiringTest::TearDown();
    }
    /// Presses the rail's "AI写作"; the page once it shows.
    writing::ui::TemplateWritingPage* openTab() {
        QWidget* entry = shell->mainPage()->rail()->entries().at(2);
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        test::waitUntil([&] { return writingServices->page() && writingServices->page()->isVisible(); },
                        15000);
        return writingServices->page();
    }
    template <class T = QPushButton>
    T* shown(const QString& name) const {
        T* found = nullptr;
        test::waitUntil(
            [&] {
                found = writingServices->page()->findChild<T*>(name);
                return found && found->isVisible();
            },
            15000);
        return found && found->isVisible() ? found : nullptr;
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
        click(shown(QStringLiteral("option:level:normal")));
        writing::ui::VoiceTextFormField* topic = page->textField(QStringLiteral("topic"));
        ASSERT_NE(topic, nullptr);
        QTest::mouseClick(topic->input()->viewport(), Qt::LeftButton);
        type(topic->input(), QStringLiteral("第三季度工作总结会议"));
        click(shown(QStringLiteral("primary-action-立即生成")));
    }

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

    // Accepted: the content and its code-point count go out, the draft goes, the form shows.
    ops.scripted.clear();
    const int words = controller()->characterCount();
    click(shownButton(QStringLiteral("回到表单")));
    ASSERT_TRUE(test::waitUntil([&] { return controller()->step() == 0; }, 15000));
    const auto saves = service->requestsTo(QStringLiteral("/v1/block/update-content"));
    ASSERT_EQ(saves.size(), 2u);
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
    ASSERT_TRUE(test::waitUntil(
        [&] { return service->requestsTo(QStringLiteral("/v1/government-writing/generate")).size() == 2; },
        15000));
    const auto posts = service->requestsTo(QStringLiteral("/v1/government-writing/generate"));
    EXPECT_EQ(posts.back().jsonBody().value("feedback").toString(), QStringLiteral("语气更正式"));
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
