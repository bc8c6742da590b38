// "语音转文字" of a voice note, pressed in the composed window against the local service: the card
// shows "转换中" while the server converts, then the text in the card, the stored row and the
// content sent to the server; a refused conversion shows "转换失败" and "重新转换" tries again.
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

#include "app/notes_page_fixture.h"
#include "db/note_list_action_helper.h"
#include "support/recording_toast_notifier.h"

namespace {

// Drives one voice note through speech-to-text in the composed window and checks each stage from
// outside. A test first sets the service's answer to "audio_asr", then starts the window over the
// note, then picks the menu entry. The outcome is read at separate points: the card's layout, the
// controller's content list, the stored row, the frames on the sync socket and the HTTP content
// updates. These settle at their own pace, so the tests mostly poll the small readers below, which
// fetch the current value on each call.
class NotesPageTranscriptionTest : public NotesPageWiringTest {
protected:
    /// Signs in over one served voice note "v1" whose recording has no text yet.
    void startOverAVoiceNote() {
        PulledItem note = servedNote("v1", "", 1720000000);
        note.set_type(3);
        auto* recording = note.add_attachment();
        recording->set_file_id("rec1");
        recording->set_path("test/7/voice/rec1.mp3");
        recording->set_url("test/7/voice/rec1.mp3");
        recording->set_duration(30);
        // The note is in the store before sign-in, so the first pull can already deliver it.
        served().pullStore.push_back(note);
        signIn();
        start();
        ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"v1"}; }, 15000));
        // The conversion is requested over this socket, so a press has to wait for the connection
        // as well as for the listed note.
        ASSERT_TRUE(
            test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    }
    notes::ui::NoteListView* list() const { return parts().page->list(); }
    std::optional<notes::ui::CardLayout> card() const {
        // repaint() paints at once instead of queueing like update(), so the layout is read after
        // a fresh paint.
        list()->viewport()->repaint();
        return list()->cardLayout(0);
    }
    // Empty both when the card has no layout and when its layout carries no conversion state.
    std::optional<TransTexting> shownState() const {
        const auto l = card();
        return l ? l->transState : std::nullopt;
    }
    /// The conversions asked for on the sync socket: the audio of each.
    QStringList asked() const {
        QStringList ids;
        for (const QJsonObject& f : sync().framesOf("audio_asr")) {
            // The frame holds its request as a string of JSON, hence the second parse. Repeated
            // requests stay in the list, in order, so a retry shows as a second entry.
            ids << QJsonDocument::fromJson(f.value("request").toString().toUtf8())
                       .object()
                       .value("unique_id")
                       .toString();
        }
        return ids;
    }
    std::optional<ContentBean> stored() const {
        const auto item = db::NoteListActionHelper::instance().findNoteByUniqueId("v1", false);
        return item ? db::NoteListActionHelper::toNote(*item) : std::nullopt;
    }
    /// The texts of the contents sent to the server for "v1".
    QStringList sentContents() const {
        QStringList out;
        for (const auto& r : service->requestsTo("/v1/block/update-content")) {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            if (body.value("unique_id") == "v1") {
                // Compact JSON keeps non-ASCII text as plain UTF-8, so callers can search the
                // result for the Chinese words directly.
                out << QString::fromUtf8(
                    QJsonDocument(body.value("content").toArray()).toJson(QJsonDocument::Compact));
            }
        }
        return out;
    }
    QString shownText() const {
        const auto notes = parts().controller->contentList();
        QString text;
        // An empty list or a note without content yields an empty string, so polling can begin
        // before the text exists.
        for (const ContentItem& i :
             notes.isEmpty() ? ContentList{} : notes.first().content.value_or(ContentList{})) {
            text += i.insert.value_or(QString());
        }
        return text;
    }
    local::SyncSocketState& sync() const { return service->state<local::SyncSocketState>(); }
};

TEST_F(NotesPageTranscriptionTest, TheCardMenusVoiceToTextShowsConvertingThenTheTextInCardRowAndServer) {
    sync().answers.insert("audio_asr", local::SyncAnswer{});  // accepted; the text comes later
    startOverAVoiceNote();
    ASSERT_TRUE(pickFromCardMenu(list(), 0, "tranText")) << "an untranscribed voice note offers 语音转文字";
    ASSERT_TRUE(test::waitUntil([&] { return asked() == QStringList{"rec1"}; }, 15000));
    EXPECT_EQ(shownState(), TransTexting::transTexting) << "转换中 while the server converts";
    const auto request =
        QJsonDocument::fromJson(sync().framesOf("audio_asr").first().value("request").toString().toUtf8())
            .object();
    EXPECT_EQ(request.value("path").toString(), "test/7/voice/rec1.mp3");
    EXPECT_EQ(request.value("category").toInt(), 1);

    // The push names the recording's file id, the same "rec1" the request carried, not the note's
    // id "v1".
    sync().push("sync_audio_asr", QStringLiteral("今天的会议内容"), "rec1");
    // Generous bounds: the socket's push, the store and the list's reload on a loaded machine.
    ASSERT_TRUE(test::waitUntil([&] { return shownText().startsWith("今天的会议内容"); }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return !shownState(); }, 15000)) << "no state row under the text";
    const auto row = stored();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->isTranslationText, TransTexting::transTextSuccess);
    EXPECT_EQ(row->voiceConvertText, "今天的会议内容");
    ASSERT_TRUE(test::waitUntil([&] { return !sentContents().isEmpty(); }, 15000));
    EXPECT_TRUE(sentContents().last().contains("今天的会议内容")) << sentContents().last().toStdString();
    // Still one request after the text has arrived: taking in the result must not ask again.
    EXPECT_EQ(asked().size(), 1);
    // Transcribed: the menus offer it no more.
    list()->viewport()->repaint();
    EXPECT_FALSE(contextMenuAt(list(), list()->cardRect(0).center(), {}).contains("tranText"));
}

TEST_F(NotesPageTranscriptionTest, ARefusedConversionShowsItsFailureAndRetryingGivesTheText) {
    local::SyncAnswer refused;
    refused.code = 500;
    refused.message = QStringLiteral("额度不足");
    sync().answers.insert("audio_asr", refused);
    startOverAVoiceNote();
    // Must exist before the press, so that it is in place when the refusal is reported.
    test::RecordingToastNotifier toasts;  // over the window's own
    ASSERT_TRUE(pickFromCardMenu(list(), 0, "tranText"));
    ASSERT_TRUE(test::waitUntil([&] { return shownState() == TransTexting::transTextFail; }, 15000))
        << "转换失败 on the card";
    ASSERT_TRUE(card() && !card()->transRetry.isEmpty()) << "with 重新转换";
    EXPECT_TRUE(test::waitUntil(
        [&] { return stored() && stored()->isTranslationText == TransTexting::transTextFail; }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return !sentContents().isEmpty(); }, 15000))
        << "the current content is sent after a failure too";
    EXPECT_TRUE(std::any_of(toasts.calls.begin(), toasts.calls.end(),
                            [](const QString& c) { return c.contains("文本转换任务创建失败"); }));

    local::SyncAnswer converted;
    // Here the service itself pushes the text after accepting the request, so the test makes no
    // push() call.
    converted.thenPushEvent = "sync_audio_asr";
    converted.thenPushContent = QStringLiteral("第二次的文字");
    // Takes the place of the refusal under the same key; without it the retry would be refused
    // again.
    sync().answers.insert("audio_asr", converted);
    // The retry area is relative to the card, while the click needs viewport coordinates. With the
    // card at (10, 20) and a 60x20 area at (100, 50), the area moves to (110, 70) and the click
    // lands at (139, 79).
    const QPoint retry = card()->transRetry.translated(list()->cardRect(0).topLeft()).center();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, retry);
    ASSERT_TRUE(test::waitUntil([&] { return shownText().startsWith("第二次的文字"); }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return !shownState(); }, 15000));
    // The parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(asked(), (QStringList{"rec1", "rec1"}));
    EXPECT_TRUE(test::waitUntil(
        [&] { return stored() && stored()->isTranslationText == TransTexting::transTextSuccess; }, 15000));
}

}  // namespace
