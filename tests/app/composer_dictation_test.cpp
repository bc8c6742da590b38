// Dictation in the composed window's three editors (the composer bar, the inline edit panel over a
// card and the append dialog): the microphone dictates through the desktop session against the
// local speech service, the transcript replaces the selection and grows in place, a keystroke
// ends it and a send takes the text before any final words arrive.
// The note detail's edit view dictates into its editor the same way.
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "app/notes_page_fixture.h"
#include "app/voice_input_wiring.h"
#include "controls/ui/build_text.h"
#include "detail/note_detail_logic.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_page.h"
#include "editor/custom_quill_controller.h"
#include "editor/ui/my_quill_editor.h"
#include "local_service/routes/detail_state.h"
#include "local_service/routes/stream_socket_state.h"
#include "notes/composer/append/ui/append_record_dialog_widget.h"
#include "notes/composer/append/ui/append_record_edit_widget.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/composer/ui/dictation_button.h"
#include "notes/ui/content_page.h"
#include "notes/ui/hover_menu_popup.h"
#include "notes/ui/note_list_view.h"
#include "platform/file_audio_input.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "voice/realtime_voice_input_manager.h"

namespace {

/// `ms` of a low steady sound (the local recogniser hears its scripted sentences in any sound).
QByteArray sound(qint64 ms) {
    return QByteArray(ms * 32, char(8));
}

/// Where the dictation runs.
enum class Host { bar, inlineEdit, appendDialog };

/// One editor with its microphone and its send.
struct Field {
    editor::MyQuillEditor* view = nullptr;
    editor::CustomQuillController* quill = nullptr;
    notes::DictationButton* button = nullptr;
    QAbstractButton* send = nullptr;
};

class ComposerDictationTest : public NotesPageWiringTest, public ::testing::WithParamInterface<Host> {
protected:
    void SetUp() override {
        NotesPageWiringTest::SetUp();
        stream = &service->state<local::StreamSocketState>();
        stream->validToken = QStringLiteral("tok");
    }
    void TearDown() override {
        shell.reset();
        NotesPageWiringTest::TearDown();
    }
    /// The window with the main window's dictation over a file microphone of `ms` of sound,
    /// played `intervalMs` a packet; the field of the test's host, opened as a person opens it.
    void startWindow(qint64 ms, int intervalMs, std::optional<PulledItem> note = std::nullopt,
                     bool openHost = true) {
        served().pullStore.push_back(note.value_or(servedNote("n1", "first", 1720000000)));
        signIn();
        start([this, ms, intervalMs](AppShell& s) {
            AudioInputFactory mic = [ms, intervalMs] {
                auto input = std::make_unique<FileAudioInput>(sound(ms));
                input->setIntervalMs(intervalMs);
                return std::unique_ptr<AudioInput>(std::move(input));
            };
            NotesPageExtras extras;
            extras.dictation = mainWindowDictation(
                &dictation, mainWindowVoiceSessions(s.session().services(), mic, [] { return false; }), {});
            return extras;
        });
        ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
        ASSERT_TRUE(settled());
        if (!openHost) {
            return;
        }
        field = open(GetParam());
        ASSERT_NE(field.quill, nullptr);
        ASSERT_NE(field.button, nullptr);
        // Each host starts from a text of the test's own.
        const int length = int(field.quill->plainText().size());
        field.quill->replaceText(0, std::max(0, length - 1), QString(), editor::TextSelection::collapsed(0));
    }
    Field open(Host host) {
        notes::ui::NoteListView* list = parts().page->list();
        switch (host) {
            case Host::bar: {
                auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
                return bar ? Field{bar->editorView(), bar->editorController(), bar->dictationButton(),
                                   bar->sendButton()}
                           : Field{};
            }
            case Host::inlineEdit: {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  headerAction(notes::cards::HeaderActionId::edit));
                QPointer<notes::EditContent> panel;
                test::waitUntil(
                    [&] {
                        panel = list->viewport()->findChild<notes::EditContent*>("inlineEditPanel");
                        return panel && panel->isVisible();
                    },
                    15000);
                return panel ? Field{panel->editorView(), panel->editorController(), panel->dictationButton(),
                                     panel->saveButton()}
                             : Field{};
            }
            case Host::appendDialog: {
                // From elsewhere first: the pointer may already stand there from an earlier window.
                QTest::mouseMove(list->viewport(), QPoint(1, 1));
                QTest::mouseMove(list->viewport(), headerAction(notes::cards::HeaderActionId::append));
                test::waitUntil([&] { return list->hoverMenu() != nullptr; }, 15000);
                auto* menu = static_cast<notes::ui::HoverMenuPopup*>(list->hoverMenu());
                if (!menu) {
                    return {};
                }
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->lineRect(0).center());
                QPointer<notes::AppendRecordDialogWidget> dialog = shownAppendDialog();
                if (!dialog) {
                    return {};
                }
                notes::AppendRecordEditWidget* e = dialog->editor();
                return Field{e->editorView(), e->editorController(), e->dictationButton(), e->sendButton()};
            }
        }
        return {};
    }
    [[nodiscard]] QString input() const { return field.quill ? field.quill->plainText() : QString(); }
    [[nodiscard]] bool recording() const {
        return field.button && field.button->binding()->phase() == notes::DictationPhase::recording;
    }
    /// Whether a note or record the service accepted holds `text`.
    bool posted(const QString& text) {
        return std::any_of(served().accepted.cbegin(), served().accepted.cend(),
                           [&](const auto& a) { return QString::fromUtf8(a.body).contains(text); });
    }

    local::StreamSocketState* stream = nullptr;
    RealtimeVoiceInputManager dictation;
    Field field;
};

TEST_P(ComposerDictationTest,
       TheTranscriptReplacesTheSelectionGrowsInPlaceAndAKeystrokeEndsItKeepingTheLetter) {
    stream->sentences = {"今天开会", "讨论预算", "不该出现"};
    stream->framesPerSentence = 40;  // one sentence every 2 s of packets
    startWindow(60'000, 50);
    field.view->setFocus();
    QTest::keyClicks(field.view, "hello world!");
    ASSERT_EQ(input(), "hello world!\n");
    field.quill->updateSelection(editor::TextSelection{5, 11});  // " world"
    notes::DictationButton* button = field.button;
    EXPECT_EQ(button->accessibleName(), "开始语音输入");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isEnabled()) << "no taps while preparing";
    EXPECT_EQ(button->accessibleName(), "正在准备语音输入");
    QTest::mouseClick(button, Qt::LeftButton);  // ignored: it does not stop the start
    ASSERT_TRUE(test::waitUntil([&] { return recording(); }, 15000));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->accessibleName(), "结束语音输入");
    ASSERT_TRUE(test::waitUntil([&] { return input() == "hello今天开会!\n"; }, 15000))
        << "the selection gave way: " << input().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return input() == "hello今天开会讨论预算!\n"; }, 15000))
        << input().toStdString();
    EXPECT_EQ(field.quill->selection(), editor::TextSelection::collapsed(13))
        << "the caret follows the dictated text";

    QTest::keyClick(field.view, Qt::Key_X);
    EXPECT_FALSE(recording()) << "the keystroke ended the dictation";
    ASSERT_TRUE(test::waitUntil([&] { return dictation.holder() == nullptr; }, 15000));
    EXPECT_EQ(stream->closeFrames, 1);
    EXPECT_EQ(input(), "hello今天开会讨论预算x!\n") << "the letter stays and nothing follows it";
    EXPECT_EQ(button->accessibleName(), "开始语音输入");
}

TEST_P(ComposerDictationTest, SendingTakesTheDictatedTextAndTheFinalWordsStayOut) {
    stream->sentences = {"买牛奶", "尾声"};
    stream->framesPerSentence = 40;
    startWindow(60'000, 50);
    QPointer<editor::CustomQuillController> quill(field.quill);
    QTest::mouseClick(field.button, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return input() == "买牛奶\n"; }, 15000))
        << "an empty input takes it before its line break";
    QTest::mouseClick(field.send, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return dictation.holder() == nullptr; }, 15000));
    ASSERT_TRUE(test::waitUntil([&] { return posted("买牛奶"); }, 15000));
    // The recogniser's last words go out as its connection closes: once every connection is
    // closed, whatever it sent has reached the program.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::all_of(stream->sockets.cbegin(), stream->sockets.cend(),
                               [](const QPointer<QWebSocket>& s) {
                                   return !s || s->state() == QAbstractSocket::UnconnectedState;
                               });
        },
        15000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(posted("尾声"));
    if (quill) {  // the bar stays, emptied by the send
        EXPECT_FALSE(quill->plainText().contains("尾声")) << "no final transcript after the send";
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, ComposerDictationTest,
                         ::testing::Values(Host::bar, Host::inlineEdit, Host::appendDialog),
                         [](const ::testing::TestParamInfo<Host>& info) {
                             switch (info.param) {
                                 case Host::bar:
                                     return std::string("ComposerBar");
                                 case Host::inlineEdit:
                                     return std::string("InlineEditPanel");
                                 case Host::appendDialog:
                                     return std::string("AppendDialog");
                             }
                             return std::string();
                         });

// The detail's own editor: no host of the table is opened.
class DetailDictationTest : public ComposerDictationTest {};

// The detail's edit view: a double click on a recording's summary opens the inline editor in the
// detail, whose microphone dictates at the caret through the same session; a keystroke ends it.
TEST_F(DetailDictationTest, TheDetailsEditViewDictatesIntoItsEditor) {
    stream->sentences = {"补充一点", "不该出现"};
    stream->framesPerSentence = 30;
    PulledItem recording = servedNote("r1", "会议要点", 1720000000);
    recording.set_sound_type(2);
    recording.set_summary_status(2);
    auto* audio = recording.add_attachment();
    audio->set_file_id("f1");
    audio->set_name("会议.mp3");
    audio->set_duration(600);
    auto& detailState = service->state<local::DetailState>();
    detailState.taskInfo["f1"] = {
        QJsonObject{{"task_id", "f1"},
                    {"status", 2},
                    {"original_text",
                     QJsonArray{QJsonObject{{"begin_time", 0}, {"text", "大家好"}, {"user_name", "A"}}}}}};
    detailState.chapters["f1"] = {QJsonObject{{"status", 2}}};
    startWindow(60'000, 100, recording, false);

    notes::ui::NoteListView* list = parts().page->list();
    QPointer<detail::ui::NoteDetailDialog> dialog = tapFirstCardForDetail(list);
    ASSERT_FALSE(dialog.isNull());
    detail::ui::NoteDetailPage* page = dialog->page();
    controls::BuildText* summary = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            summary = nullptr;
            for (auto* text : page->findChildren<controls::BuildText*>("summaryText")) {
                summary = text->isVisible() ? text : summary;
            }
            return summary != nullptr;
        },
        15000));
    QTest::mouseDClick(summary, Qt::LeftButton);
    notes::EditContent* panel = page->editPanel();
    ASSERT_NE(panel, nullptr);
    notes::DictationButton* button = panel->dictationButton();
    ASSERT_NE(button, nullptr) << "the detail's edit view has the microphone";
    editor::CustomQuillController* quill = panel->editorController();
    quill->updateSelection(editor::TextSelection::collapsed(2));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] { return button->binding()->phase() == notes::DictationPhase::recording; }, 15000));
    ASSERT_TRUE(test::waitUntil([&] { return quill->plainText() == "会议补充一点要点\n"; }, 15000))
        << quill->plainText().toStdString();
    QTest::keyClick(panel->editorView(), Qt::Key_X);
    EXPECT_NE(button->binding()->phase(), notes::DictationPhase::recording) << "the keystroke ended it";
    ASSERT_TRUE(test::waitUntil([&] { return dictation.holder() == nullptr; }, 15000));
    EXPECT_EQ(quill->plainText(), "会议补充一点x要点\n");
    auto* exitEdit = page->findChild<QPushButton*>("exitEdit");
    ASSERT_NE(exitEdit, nullptr);
    QTest::mouseClick(exitEdit, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !page->logic()->isAnyEditMode(); }, 15000));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}

}  // namespace
