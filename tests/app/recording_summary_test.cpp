// The recording summary in the composed window: the composer's "录音总结" opens the page over a
// file microphone, "结束录制" saves an audio note into the store, uploads its MP3, posts it and
// starts its summary at the local service, and the page gives way to no pill.
#include <QAbstractAnimation>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QGraphicsEffect>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

#include <QInputMethodEvent>
#include "app/notes_page_fixture.h"
#include "app/recording_wiring.h"
#include "controls/ui/tooltips.h"
#include "db/db_action_helper.h"
#include "db/offline/offline_data.h"
#include "foundation/app_storage_util.h"
#include "foundation/key_value_store.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "local_service/routes/recording_summary_state.h"
#include "local_service/routes/stream_socket_state.h"
#include "local_service/routes/transfer_state.h"
#include "models/model_creator.h"
#include "notes/composer/key_value_store_access.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/tasks/ai_summary_manager.h"
#include "notes/tasks/note_tasks.h"
#include "platform/file_audio_input.h"
#include "platform/secret_protector.h"
#include "support/fake_clock.h"
#include "support/recording_toast_notifier.h"
#include "support/screenshot_checks.h"
#include "support/sound_record_probe.h"
#include "sync/socket_stream_manager_util.h"
#include "voice/append_info_widget_helper.h"
#include "voice/global_ai_voice_manager.h"
#include "voice/realtime_voice_input_controller.h"
#include "voice/realtime_voice_input_manager.h"
#include "voice/recording_note_saver.h"
#include "voice/recording_summary_logic.h"
#include "voice/select_viewpoint_logic.h"
#include "voice/sound_record_controller.h"
#include "voice/speech_streamer.h"
#include "voice/ui/ai_voice_suspend_widget.h"
#include "voice/ui/append_info_widget.h"
#include "voice/ui/live_transcript_view.h"
#include "voice/ui/recording_summary_page.h"
#include "voice/ui/recording_wave_bars.h"
#include "voice/ui/recording_window_views.h"
#include "voice/ui/select_viewpoint_dialog.h"

namespace {

QByteArray tone(qint64 ms) {
    QByteArray out(ms * 32, Qt::Uninitialized);
    for (qint64 i = 0; i < ms * 16; ++i) {
        qToLittleEndian(qint16(std::lround(9000 * std::sin(2 * M_PI * 440 * double(i) / 16000))),
                        out.data() + 2 * i);
    }
    return out;
}

/// A picture of `w` in which each of `parts` shows something; saved for review when the run asks
/// for screenshots (VORLEN_SCREENSHOT_DIR).
QImage shoot(QWidget* w, const QList<QWidget*>& parts, const char* name) {
    const QImage shot = w->grab().toImage();
    const QStringList undrawn = test::shots::undrawnParts(shot, w, parts);
    EXPECT_TRUE(undrawn.isEmpty()) << name << ": nothing drawn in " << undrawn.join(", ").toStdString();
    EXPECT_TRUE(test::shots::saveForReview(shot, QString::fromLatin1(name)));
    return shot;
}

class RecordingSummaryTest : public NotesPageWiringTest {
protected:
    void SetUp() override {
        NotesPageWiringTest::SetUp();
        storage = std::make_unique<ServedStorage>(*service);
        stream = &service->state<local::StreamSocketState>();
        stream->validToken = QStringLiteral("tok");
        stream->sentences = {"今天开会", "讨论预算"};
        stream->framesPerSentence = 20;
    }
    void TearDown() override {
        // The recording first: it closes its page over the window, which uncounts it.
        wiring.reset();
        shell.reset();
        storage.reset();
        NotesPageWiringTest::TearDown();
    }
    /// Signs in over one served note and starts the window with the recording installed; the
    /// microphone plays `ms` of a tone as fast as the loop takes it, then stalls.
    void startRecordingWindow(qint64 ms) {
        audio = tone(ms);
        served().pullStore.push_back(servedNote("n1", "first", 1720000000));
        signIn();
        start([this](AppShell& s) {
            wiring = std::make_unique<RecordingWiring>(s, &dictation, [this] {
                auto mic = std::make_unique<FileAudioInput>(audio);
                mic->setIntervalMs(1);
                microphone = mic.get();
                return std::unique_ptr<AudioInput>(std::move(mic));
            });
            wiring->setOpenDetail(
                [this](const ContentBean& note) { opened << note.unique_id.value_or(QString()); });
            NotesPageExtras extras;
            wiring->install(extras);
            return extras;
        });
        ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"n1"}; }, 15000));
    }
    /// Presses the composer's recording button; the page once it shows.
    voice::ui::RecordingSummaryPage* pressRecordingButton() {
        auto* button = shell->homeWindow()->findChild<QToolButton*>("recordingSummaryButton");
        EXPECT_NE(button, nullptr);
        if (!button) {
            return nullptr;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        voice::ui::RecordingSummaryPage* page = nullptr;
        test::waitUntil(
            [&] {
                page = wiring->views().page();
                return page && page->isVisible();
            },
            15000);
        return page;
    }
    SoundRecordController* controller() const { return wiring->manager().controller(); }
    bool recorded(qint64 ms) {
        return test::waitUntil(
            [&] {
                return controller() && controller()->totalRecordDuration() >= std::chrono::milliseconds(ms);
            },
            15000);
    }
    SocketStreamManagerUtil& streamSocket() const { return shell->session().services().streamSocket(); }
    /// Where the audio stood on its way to the recogniser, for a failure's message.
    std::string streamSaid() const {
        const SoundRecordController* c = controller();
        return QStringLiteral(
                   "stream socket %1%7; queued %2, sent %3; the service took %4 frames, heard %5 of %6")
            .arg(socketStatusName(streamSocket().status()))
            .arg(c ? c->streamer().queued() : -1)
            .arg(c ? c->streamer().sentFrames() : -1)
            .arg(stream->audioFrames)
            .arg(stream->nextSentence)
            .arg(stream->sentences.size())
            .arg(c && c->streamer().offline() ? QStringLiteral(", recording offline") : QString())
            .toStdString();
    }
    /// Audio heard before the stream socket had opened waits in the send queue, which drains on
    /// the window's clock: when a test drives that clock, it moves it for the drain once the
    /// socket is up, as time would pass.
    bool drainedOnTheWindowClock() {
        return test::waitUntil(
            [&] {
                const SoundRecordController* c = controller();
                if (c && c->streamer().queued() > 0 &&
                    streamSocket().status() == SocketStatus::socketStatusConnected) {
                    windowClock.advance(SpeechStreamer::kDrainMs);
                }
                return c && c->streamer().queued() == 0;
            },
            15000);
    }
    void pressFinish(voice::ui::RecordingSummaryPage* page) {
        auto* finish = page->findChild<QPushButton*>("recordingFinishButton");
        ASSERT_NE(finish, nullptr);
        QTest::mouseClick(finish, Qt::LeftButton);
    }
    local::RecordingSummaryState& summaries() { return service->state<local::RecordingSummaryState>(); }
    static QVariantMap row(const QString& table, const QString& key, const QString& uid) {
        const auto rows = db::DBActionHelper::findOne(table, db::RowMap{{key, uid}});
        if (!rows || rows->isEmpty()) {
            return {};
        }
        QVariantMap out;
        for (const auto& [k, v] : rows->first().entries()) {
            out.insert(k, v);
        }
        return out;
    }

    /// The window's clock, when a test drives the window's timers itself (the sockets keep the
    /// process's clock, so their heartbeats go on).
    test::FakeClock windowClock;
    std::unique_ptr<ServedStorage> storage;
    RealtimeVoiceInputManager dictation;
    std::unique_ptr<RecordingWiring> wiring;
    local::StreamSocketState* stream = nullptr;
    QByteArray audio;
    QStringList opened;
    FileAudioInput* microphone = nullptr;  // the recording's, while it lives
};

TEST_F(RecordingSummaryTest, FinishingATenSecondRecordingSavesPostsAndSummarisesAnAudioNote) {
    // Past 800 characters the recording asks for its scene, which offers two viewpoints.
    const QString agenda(810, QChar(u'议'));
    stream->sentences = {"今天开会", agenda};
    summaries().processingQueries = 1;  // the first poll finds it running, the second done
    // The window's timers (the tear-down, the summary tracker's polls) move with the test.
    shellConfig.clock = &windowClock;
    startRecordingWindow(10'000);
    QPointer<voice::ui::RecordingSummaryPage> page = pressRecordingButton();
    ASSERT_FALSE(page.isNull()) << "the microphone opens the page";
    EXPECT_TRUE(wiring->manager().recordingActive());
    auto* recordingButton = shell->homeWindow()->findChild<QToolButton*>("recordingSummaryButton");
    EXPECT_TRUE(recordingButton->property("recordingActive").toBool()) << "green while recording";
    ASSERT_TRUE(recorded(10'000));
    ASSERT_TRUE(drainedOnTheWindowClock()) << streamSaid();
    ASSERT_TRUE(test::waitUntil([&] { return controller()->scene().has_value(); }, 15000)) << streamSaid();
    ASSERT_TRUE(test::waitUntil([&] { return page->transcript()->model()->rowCount() > 0; }, 15000))
        << "the page lists the live transcript";
    const QString uid = controller()->noteId();
    const QString fileId = controller()->fileId();
    pressFinish(page);

    // The recognised scene asks for a viewpoint first; nothing is saved while it is open.
    voice::ui::SelectViewpointDialog* viewpoints = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            viewpoints = shell->homeWindow()->findChild<voice::ui::SelectViewpointDialog*>();
            return viewpoints && viewpoints->isVisible();
        },
        15000));
    EXPECT_TRUE(row("TABLE_NOTE_LIST", "unique_id", uid).isEmpty()) << "saved only after the choice";
    const auto rows = viewpoints->findChildren<QPushButton*>("viewpointRow");
    ASSERT_EQ(rows.size(), 2);
    QTest::mouseClick(rows.at(1), Qt::LeftButton);
    QTest::mouseClick(viewpoints->findChild<QPushButton*>("viewpointConfirm"), Qt::LeftButton);
    ASSERT_TRUE(
        test::waitUntil([&] { return !service->requestsTo("/v1/summary/bind-perspective").empty(); }, 15000));
    const QJsonObject bound = service->requestsTo("/v1/summary/bind-perspective").front().jsonBody();
    EXPECT_EQ(bound.value("block_unique_id").toString(), uid);
    EXPECT_EQ(bound.value("perspective_id").toInt(), 32);
    EXPECT_EQ(AppStorageUtil::store().getString("viewpoint_cache_u1_3"), "32");

    ASSERT_TRUE(test::waitUntil([&] { return !summaries().createBodies.isEmpty(); }, 15000))
        << "the summary was asked for";
    EXPECT_TRUE(test::waitUntil([&] { return !page || !page->isVisible(); }, 15000)) << "the page closed";
    EXPECT_EQ(opened, QStringList{uid}) << "the detail opener once";
    EXPECT_FALSE(wiring->manager().recordingActive()) << "the flag turns false at once";
    EXPECT_FALSE(recordingButton->property("recordingActive").toBool());
    EXPECT_EQ(wiring->views().pill(), nullptr) << "a finished recording shows no pill";
    windowClock.advance(199);
    EXPECT_NE(controller(), nullptr);
    windowClock.advance(1);
    EXPECT_EQ(controller(), nullptr) << "the controller goes 200 ms later";

    // The store: the note, its media row and its transcript row.
    const QVariantMap note = row("TABLE_NOTE_LIST", "unique_id", uid);
    ASSERT_FALSE(note.isEmpty());
    EXPECT_EQ(note.value("type").toInt(), 7) << "an audio note";
    const QJsonArray ops = QJsonDocument::fromJson(note.value("content").toString().toUtf8()).array();
    ASSERT_EQ(ops.size(), 1);
    const QString heading = ops.first().toObject().value("insert").toString();
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d 录制$)").match(heading).hasMatch())
        << heading.toStdString();
    EXPECT_TRUE(ops.first().toObject().value("attributes").toObject().value("bold").toBool());
    EXPECT_EQ(note.value("voiceConvertText").toString(), "今天开会\n" + agenda);
    EXPECT_EQ(note.value("summary_status").toInt(), 1);
    const QJsonArray attachments =
        QJsonDocument::fromJson(note.value("attachment").toString().toUtf8()).array();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_FALSE(row("TABLE_NOTE_FILE", "file_id", fileId).isEmpty());
    const QVariantMap local = row("TABLE_NOTE_LOCAL_DATA", "unique_id", uid);
    EXPECT_EQ(QJsonDocument::fromJson(local.value("realtime_list").toString().toUtf8()).array().size(), 2);
    EXPECT_TRUE(local.value("voice_task_model").toString().contains("task_id"));

    // The service: the MP3 in the storage, the post, the summary request.
    bool mp3 = false;
    for (auto it = service->state<local::TransferState>().objects.cbegin();
         it != service->state<local::TransferState>().objects.cend(); ++it) {
        mp3 = mp3 || (it.key().endsWith(".mp3") && it.value().size() > 20'000);
    }
    EXPECT_TRUE(mp3) << "the MP3 was uploaded";
    const auto posts = service->requestsTo("/v1/block/upload-block");
    std::optional<QJsonObject> posted;
    for (const auto& r : posts) {
        if (r.jsonBody().value("unique_id").toString() == uid) {
            posted = r.jsonBody();
        }
    }
    ASSERT_TRUE(posted.has_value());
    EXPECT_EQ(posted->value("sound_type").toInt(), 2);
    EXPECT_EQ(posted->value("type").toInt(), 7);
    EXPECT_EQ(posted->value("original_content").toString(), "今天开会\n" + agenda);
    const QByteArray sent = service->requestsTo("/v1/summary/create-async").front().body;
    EXPECT_TRUE(sent.startsWith(R"({"unique_id":")") &&
                sent.indexOf(R"("segments":)") < sent.indexOf(R"("task_id":)"))
        << "the keys in the server's order";
    const QJsonObject body = summaries().createBodies.first();
    EXPECT_EQ(body.value("unique_id").toString(), uid);
    EXPECT_EQ(body.value("file_id").toString(), fileId);
    EXPECT_EQ(body.value("segments").toArray().size(), 2);
    EXPECT_FALSE(body.value("task_id").toString().isEmpty());

    // The accepted summary is handed to the window's tracker, which polls the service every
    // 10 s until the summary is done and writes the finished note into the store.
    notes::AiSummaryManager& tracker = shell->session().noteTasks().summaries();
    ASSERT_TRUE(test::waitUntil([&] { return tracker.processingNoteIds().contains(uid); }, 15000));
    const auto polls = [&] {
        int n = 0;
        for (const auto& r : service->requestsTo("/v1/block")) {
            n += r.rawQuery.contains(uid) ? 1 : 0;
        }
        return n;
    };
    for (int round = 1; round <= 2; ++round) {
        QSignalSpy refreshed(&tracker, &notes::AiSummaryManager::refreshed);
        windowClock.advance(notes::AiSummaryManager::kPeriodMs);
        ASSERT_TRUE(test::waitUntil([&] { return !refreshed.isEmpty(); }, 15000)) << "poll " << round;
        EXPECT_EQ(polls(), round);
    }
    const QVariantMap finished = row("TABLE_NOTE_LIST", "unique_id", uid);
    EXPECT_EQ(finished.value("summary_status").toInt(), 2);
    EXPECT_EQ(finished.value("voiceConvertText").toString(), "今天开会\n" + agenda)
        << "the rest of the row stays";
    EXPECT_EQ(QJsonDocument::fromJson(finished.value("attachment").toString().toUtf8()).array().size(), 1);
    EXPECT_FALSE(tracker.processingNoteIds().contains(uid)) << "the tracker lets it go";
    EXPECT_EQ(opened, QStringList{uid}) << "the detail opener still once";
}

TEST_F(RecordingSummaryTest, PackingUpShowsThePillAndTheMicrophoneBringsBackTheSameRecording) {
    startRecordingWindow(3'000);
    QPointer<voice::ui::RecordingSummaryPage> page = pressRecordingButton();
    ASSERT_FALSE(page.isNull());
    SoundRecordController* first = controller();
    auto* packUp = page->findChild<QToolButton*>("recordingPackUp");
    ASSERT_NE(packUp, nullptr);
    // Its hover bubble is the shared one, drawn in the page's window.
    EXPECT_TRUE(packUp->toolTip().isEmpty()) << "not the toolkit's tip";
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(packUp, &enter);
    auto* tip = packUp->findChild<controls::CustomTooltip*>();
    ASSERT_TRUE(tip && tip->tip());
    EXPECT_EQ(tip->tip()->window(), packUp->window());
    EXPECT_EQ(tip->tip()->findChild<QLabel*>()->text(), QStringLiteral("悬浮录音"));
    QTest::mouseClick(packUp, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return wiring->views().pill() && wiring->views().pill()->isVisible(); },
                                15000));
    voice::ui::AiVoiceSuspendWidget* pill = wiring->views().pill();
    const QWidget* content = pill->parentWidget();
    EXPECT_EQ(pill->geometry().topLeft(), QPoint(content->width() - 16 - 132, 100));
    EXPECT_TRUE(wiring->manager().recordingActive());

    page = pressRecordingButton();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(controller(), first) << "the same recording, not a new one";
    EXPECT_TRUE(test::waitUntil([&] { return wiring->views().pill() == nullptr; }, 15000));
}

TEST_F(RecordingSummaryTest, FinishingBeforeTwoSecondsIsRefusedAndCaptureGoesOn) {
    startRecordingWindow(1'900);
    QPointer<voice::ui::RecordingSummaryPage> page = pressRecordingButton();
    ASSERT_FALSE(page.isNull());
    ASSERT_TRUE(recorded(1'900));
    pressFinish(page);
    EXPECT_TRUE(test::waitUntil([&] { return !page || !page->isVisible(); }, 15000)) << "the page closes";
    EXPECT_TRUE(test::waitUntil([&] { return wiring->views().pill() != nullptr; }, 15000))
        << "the recording goes on in the pill";
    EXPECT_FALSE(controller()->completed());
    EXPECT_TRUE(summaries().createBodies.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

// The save roads over the program's saver, store and client: which file is kept, what is
// posted, and what is asked of the summary or the transcription.
TEST_F(RecordingSummaryTest, ARecordingTheSystemInterruptsAfterTwoSecondsIsSavedAndTornDown) {
    startRecordingWindow(3'000);
    QPointer<voice::ui::RecordingSummaryPage> page = pressRecordingButton();
    ASSERT_FALSE(page.isNull());
    ASSERT_TRUE(recorded(3'000));
    const QString uid = controller()->noteId();
    ASSERT_NE(microphone, nullptr);
    microphone->forcePause();  // another program took the device
    ASSERT_TRUE(test::waitUntil([&] { return !row("TABLE_NOTE_LIST", "unique_id", uid).isEmpty(); }, 15000))
        << "the recording was saved";
    EXPECT_EQ(row("TABLE_NOTE_LIST", "unique_id", uid).value("type").toInt(), 7);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const auto posts = service->requestsTo("/v1/block/upload-block");
            return std::any_of(posts.cbegin(), posts.cend(), [&](const auto& r) {
                return r.jsonBody().value("unique_id").toString() == uid;
            });
        },
        15000))
        << "and posted";
    EXPECT_TRUE(test::waitUntil([&] { return !page || !page->isVisible(); }, 15000)) << "the page closed";
    EXPECT_TRUE(test::waitUntil([&] { return controller() == nullptr; }, 15000)) << "the recording is over";
    EXPECT_FALSE(wiring->manager().recordingActive());
    EXPECT_EQ(wiring->views().pill(), nullptr);
}

TEST_F(RecordingSummaryTest, SavingRoadsKeepTheRightFileAndAskForTheRightFollowUp) {
    struct Case {
        const char* name;
        int mp3Bytes;
        bool task;
        bool spoken;
        int createCode;
        const char* createMessage;
        bool keepsPcm;
        int type;
        bool summary;        // a create-async request
        bool segments;       // with segments and task id
        int summaryStatus;   // the stored status after the request (0: none asked)
        bool transcription;  // a file transcription task after the post
        const char* toast;
    };
    const Case cases[] = {
        {"short MP3 keeps the PCM", 32'000, true, true, 200, "", true, 7, true, true, 1, false, nullptr},
        {"full MP3 is kept", 33'000, true, true, 200, "", false, 7, true, true, 1, false, nullptr},
        {"nobody spoke", 33'000, true, false, 200, "", false, 7, true, false, 1, false, nullptr},
        {"refused with a message", 33'000, true, true, 500100, "额度不足", false, 7, true, true, 3, false,
         "额度不足"},
        {"refused without one", 33'000, true, true, 500100, "", false, 7, true, true, 3, false,
         "创建总结任务失败，请稍后重试"},
        {"no speech task", 33'000, false, false, 200, "", false, 5, false, false, 0, true, nullptr},
    };
    startRecordingWindow(1'000);
    test::RecordingToastNotifier toasts;
    QTemporaryDir files;
    QStringList settled;
    const QMetaObject::Connection watch =
        QObject::connect(&wiring->saver(), &RecordingNoteSaver::settled, &wiring->saver(),
                         [&settled](const QString& uid) { settled << uid; });
    const auto unwatch = qScopeGuard([watch] { QObject::disconnect(watch); });
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        summaries().createCode = c.createCode;
        summaries().createMessage = QString::fromUtf8(c.createMessage);
        const qsizetype asked = summaries().createBodies.size();
        const size_t parseTasks = service->requestsTo("/v1/video/create-task").size();
        FinishedRecording rec;
        rec.noteId = ModelCreator::newId();
        rec.fileId = ModelCreator::newId();
        rec.duration = std::chrono::seconds(10);
        rec.mp3Path = files.filePath(QStringLiteral("r%1.mp3").arg(n));
        rec.pcmPath = files.filePath(QStringLiteral("r%1.pcm").arg(n++));
        QFile mp3(rec.mp3Path);
        ASSERT_TRUE(mp3.open(QIODevice::WriteOnly));
        mp3.write(QByteArray(c.mp3Bytes, 'm'));
        mp3.close();
        QFile pcm(rec.pcmPath);
        ASSERT_TRUE(pcm.open(QIODevice::WriteOnly));
        pcm.write(tone(10'000));
        pcm.close();
        if (c.spoken) {
            RealtimeShowModel e;
            e.model.payload.result = QStringLiteral("预算");
            e.model.payload.time = 1200;
            rec.transcript = {e};
            rec.text = QStringLiteral("预算");
        }
        if (c.task) {
            rec.task = VoiceTaskModel{QStringLiteral("task-9"), QStringLiteral("wss://x")};
        }
        auto saving = wiring->saver().save(rec);
        const std::optional<ContentBean> note = QCoro::waitFor(saving);
        ASSERT_TRUE(note.has_value());
        ASSERT_TRUE(test::waitUntil([&] { return settled.contains(rec.noteId); }, 15000));

        const QVariantMap stored = row("TABLE_NOTE_LIST", "unique_id", rec.noteId);
        EXPECT_EQ(stored.value("type").toInt(), c.type);
        const QJsonArray attached =
            QJsonDocument::fromJson(stored.value("attachment").toString().toUtf8()).array();
        ASSERT_EQ(attached.size(), 1);
        EXPECT_EQ(attached.first().toObject().value("name").toString(),
                  QFileInfo(c.keepsPcm ? rec.pcmPath : rec.mp3Path).fileName());
        EXPECT_TRUE(
            test::waitUntil([&] { return !QFile::exists(c.keepsPcm ? rec.mp3Path : rec.pcmPath); }, 15000))
            << "the other file is deleted";
        bool posted = false;
        for (const auto& r : service->requestsTo("/v1/block/upload-block")) {
            posted = posted || r.jsonBody().value("unique_id").toString() == rec.noteId;
        }
        EXPECT_TRUE(posted);
        EXPECT_EQ(summaries().createBodies.size(), asked + (c.summary ? 1 : 0));
        if (c.summary && summaries().createBodies.size() > asked) {
            const QJsonObject body = summaries().createBodies.last();
            EXPECT_EQ(body.keys().contains("segments"), c.segments);
            EXPECT_EQ(body.keys().contains("task_id"), c.segments);
            EXPECT_EQ(body.value("file_id").toString(), rec.fileId);
        }
        EXPECT_EQ(stored.value("summary_status").toInt(), c.summaryStatus);
        const auto progress = shell->session().noteTasks().progress().read(rec.noteId);
        if (c.summaryStatus == 3) {
            ASSERT_TRUE(progress.has_value());
            EXPECT_EQ(progress->finalStatus, 3);
        }
        EXPECT_EQ(service->requestsTo("/v1/video/create-task").size(),
                  parseTasks + (c.transcription ? 1 : 0));
        if (c.toast) {
            EXPECT_TRUE(std::any_of(toasts.calls.begin(), toasts.calls.end(), [&](const QString& t) {
                return t.contains(QString::fromUtf8(c.toast));
            }));
        }
    }
}

TEST_F(RecordingSummaryTest, AnOfflineRecordingIsAFileNoteLeftForTheResend) {
    startRecordingWindow(1'000);
    // The start's catch-up re-sends what waits once its pull is answered; taken offline before
    // that, the recording would go out with it.
    ASSERT_TRUE(startUpSettled());
    network.setUp(false);
    ASSERT_TRUE(test::waitUntil([] { return !ConnectivityManager::getInstance().isConnected(); }, 15000));
    QTemporaryDir files;
    FinishedRecording rec;
    rec.noteId = ModelCreator::newId();
    rec.fileId = ModelCreator::newId();
    rec.duration = std::chrono::seconds(3);
    rec.offline = true;
    rec.mp3Path = files.filePath("o.mp3");
    QFile mp3(rec.mp3Path);
    ASSERT_TRUE(mp3.open(QIODevice::WriteOnly));
    mp3.write(QByteArray(20'000, 'm'));
    mp3.close();
    auto saving = wiring->saver().save(rec);
    ASSERT_TRUE(QCoro::waitFor(saving).has_value());
    const QVariantMap stored = row("TABLE_NOTE_LIST", "unique_id", rec.noteId);
    EXPECT_EQ(stored.value("type").toInt(), 5);
    EXPECT_EQ(stored.value("isUploadSuccess").toInt(), int(UploadStatusType::notUpload));
    EXPECT_TRUE(service->requestsTo("/v1/block/upload-block").empty());
    EXPECT_TRUE(summaries().createBodies.isEmpty());
    EXPECT_TRUE(listed().contains(rec.noteId)) << "the list shows it";

    // Back online the re-sender's pass posts it, and its audio is sent for transcription.
    network.setUp(true);
    ASSERT_TRUE(test::waitUntil([] { return ConnectivityManager::getInstance().isConnected(); }, 15000));
    test::runTask(db::OfflineData::uploadNewData());
    EXPECT_TRUE(test::waitUntil(
        [&] {
            for (const auto& r : service->requestsTo("/v1/video/create-task")) {
                if (r.jsonBody().value("file_id").toString() == rec.fileId) {
                    return true;
                }
            }
            return false;
        },
        20000))
        << "transcribed after the re-send";
    bool posted = false;
    for (const auto& r : service->requestsTo("/v1/block/upload-block")) {
        posted = posted || (r.jsonBody().value("unique_id").toString() == rec.noteId &&
                            r.jsonBody().value("type").toInt() == 5);
    }
    EXPECT_TRUE(posted);
    EXPECT_TRUE(summaries().createBodies.isEmpty()) << "a file note gets no summary";
}

RecordSceneModel sceneOf(QList<std::pair<qint64, qint64>> viewpoints, qint64 id = 3) {
    RecordSceneModel scene;
    scene.id = id;
    scene.name = QStringLiteral("会议");
    scene.isShow = 1;
    QList<ViewpointModel> list;
    for (const auto& [vid, isDefault] : viewpoints) {
        ViewpointModel v;
        v.id = vid;
        v.name = QStringLiteral("视角%1").arg(vid);
        v.isDefault = isDefault;
        list.append(v);
    }
    scene.perspectiveList = list;
    return scene;
}

TEST(ViewpointPreselection, CachedElseDefaultElseFirst) {
    struct Case {
        const char* name;
        QList<std::pair<qint64, qint64>> list;
        const char* cached;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {"the cached one", {{1, 0}, {2, 1}, {3, 0}}, "3", 3},
        {"no cache: the default", {{1, 0}, {2, 1}}, "", 2},
        {"no cache, no default: the first", {{1, 0}, {2, 0}}, "", 1},
        {"a stale id: the first, not the default", {{1, 0}, {2, 1}}, "9", 1},
        {"unreadable: the first", {{1, 0}, {2, 1}}, "x", 1},
        {"no viewpoints", {}, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = SelectViewpointLogic::preselect(sceneOf(c.list), QString::fromLatin1(c.cached));
        EXPECT_EQ(chosen ? std::optional<qint64>(chosen->id) : std::nullopt, c.expected);
    }
    EXPECT_EQ(SelectViewpointLogic::cacheKey("u1", sceneOf({}, 3)), "viewpoint_cache_u1_3");
    EXPECT_NE(SelectViewpointLogic::cacheKey("u2", sceneOf({}, 3)),
              SelectViewpointLogic::cacheKey("u1", sceneOf({}, 3)))
        << "one cache a user";
}

TEST_F(RecordingSummaryTest, TheViewpointDialogConfirmsAtSevenOnTheTenthTickOrNotAtAllOnCancel) {
    startRecordingWindow(1'000);
    test::FakeClock clock;
    struct Case {
        const char* name;
        int ticksFirst;     // seconds before pressing
        const char* press;  // the button pressed then, or none: the countdown runs out
        bool binds;
    };
    const Case cases[] = {
        {"confirm at 7", 3, "viewpointConfirm", true},
        {"ten ticks confirm", 10, nullptr, true},
        {"cancel binds nothing", 2, "viewpointCancel", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 sceneId = 40 + n++;
        const size_t before = service->requestsTo("/v1/summary/bind-perspective").size();
        QPointer<voice::ui::SelectViewpointDialog> dialog = new voice::ui::SelectViewpointDialog(
            sceneOf({{1, 0}, {2, 1}}, sceneId), "note-1", {&AppStorageUtil::store(), "u1", &clock},
            shell->homeWindow());
        dialog->open();
        EXPECT_EQ(dialog->selectedViewpoint()->id, 2) << "the default is preselected";
        auto* confirm = dialog->findChild<QPushButton*>("viewpointConfirm");
        EXPECT_EQ(confirm->text(), "确定 10s");
        for (int i = 0; i < c.ticksFirst; ++i) {
            clock.advance(1000);
        }
        if (c.press) {
            EXPECT_EQ(confirm->text(), QStringLiteral("确定 %1s").arg(10 - c.ticksFirst));
            QTest::mouseClick(dialog->findChild<QPushButton*>(c.press), Qt::LeftButton);
        }
        EXPECT_FALSE(dialog->isVisible()) << "closed";
        clock.advance(20'000);  // a countdown left running would confirm again
        const QString cached =
            AppStorageUtil::store().getString(QStringLiteral("viewpoint_cache_u1_%1").arg(sceneId));
        EXPECT_EQ(cached, c.binds ? "2" : "");
        if (c.binds) {
            ASSERT_TRUE(test::waitUntil(
                [&] { return service->requestsTo("/v1/summary/bind-perspective").size() == before + 1; },
                15000));
            const QJsonObject body = service->requestsTo("/v1/summary/bind-perspective").back().jsonBody();
            EXPECT_TRUE(body.value("perspective_id").isDouble());
            EXPECT_EQ(body.value("scene_id").toInt(), sceneId);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(service->requestsTo("/v1/summary/bind-perspective").size(), before + (c.binds ? 1 : 0));
        delete dialog.data();
    }
}

TEST(KeyPointLabels, ElapsedTimeLabelsAndTheSameSecondTwice) {
    std::optional<std::chrono::microseconds> elapsed;
    AppendInfoWidgetHelper helper([&] { return elapsed; });
    helper.setAppendInfo("无录音");
    elapsed = std::chrono::seconds(187);
    helper.setAppendInfo("第一条");
    helper.setAppendInfo("同一秒");
    ASSERT_EQ(helper.count(), 3);
    EXPECT_EQ(helper.entries().at(0).first, "00:00") << "no recording";
    EXPECT_EQ(helper.entries().at(1).first, "03:07");
    EXPECT_TRUE(helper.entries().at(2).first.endsWith("_03:07"))
        << helper.entries().at(2).first.toStdString();
    EXPECT_EQ(AppendInfoWidgetHelper::labelOf(helper.entries().at(2).first), "03:07");
    EXPECT_EQ(AppendInfoWidgetHelper::getAppendInfo(helper.entries().at(2).second), "同一秒");
    helper.clearAppendInfo();
    EXPECT_EQ(helper.count(), 0);
}

TEST_F(RecordingSummaryTest, KeyPointsAreTypedInThePanelAndBecomeAppendRecordsOfTheSavedNote) {
    startRecordingWindow(3'000);
    test::RecordingToastNotifier toasts;
    QPointer<voice::ui::RecordingSummaryPage> page = pressRecordingButton();
    ASSERT_FALSE(page.isNull());
    ASSERT_TRUE(page->wide()) << "a 1200 px window shows the right pane";
    auto* input = page->findChild<voice::ui::KeyPointInput*>("keyPointInput");
    auto* list = page->findChild<QListWidget*>("keyPointList");
    ASSERT_NE(input, nullptr);
    input->setFocus();
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(std::any_of(toasts.calls.begin(), toasts.calls.end(),
                            [](const QString& t) { return t.contains("请先输入内容"); }));
    EXPECT_EQ(list->count(), 0);
    QTest::keyClicks(input, "  ");
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(input->toPlainText(), "  \n") << "Shift+Enter breaks the line";
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QApplication::sendEvent(input, &composing);
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(list->count(), 0) << "Enter confirms a composition";
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(input, &committed);
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_EQ(list->count(), 1);
    const QString kept =
        wiring->keyPoints().getAppendInfoNote().first().content->first().insert.value_or(QString());
    EXPECT_TRUE(kept.startsWith("  \n") && kept.endsWith("你")) << "kept as typed, spaces and all";
    EXPECT_TRUE(input->toPlainText().isEmpty());
    QTest::keyClicks(input, "budget");
    QTest::mouseClick(page->findChild<QPushButton*>("keyPointAdd"), Qt::LeftButton);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(page->findChild<QPushButton*>("keyPointTabChip")->text(), "记录重点(2)");

    ASSERT_TRUE(recorded(3'000));
    ASSERT_TRUE(test::waitUntil([&] { return page->transcript()->model()->rowCount() >= 1; }, 15000))
        << streamSaid();
    EXPECT_EQ(page->findChild<QLabel*>("recordingTime")->text(), "00:00:03")
        << "the time of the audio counted";
    shoot(page,
          {page->transcript()->viewport(), page->rightPane(), page->findChild<QLabel*>("recordingTime"),
           page->findChild<QPushButton*>("keyPointTabChip")},
          "recording_page_wide.png");
    const QString uid = controller()->noteId();
    const QList<ContentBean> points = wiring->keyPoints().getAppendInfoNote();
    pressFinish(page);
    ASSERT_TRUE(test::waitUntil([&] { return !summaries().createBodies.isEmpty(); }, 15000));
    const QByteArray sent = service->requestsTo("/v1/summary/create-async").front().body;
    EXPECT_TRUE(sent.startsWith(R"({"unique_id":")") &&
                sent.indexOf(R"("segments":)") < sent.indexOf(R"("task_id":)"))
        << "the keys in the server's order";
    const QJsonObject body = summaries().createBodies.first();
    EXPECT_EQ(body.value("append_unique_ids").toArray().size(), 2);
    for (const ContentBean& p : points) {
        const QString id = p.unique_id.value_or(QString());
        EXPECT_EQ(row("TABLE_NOTE_LIST", "unique_id", id).value("parent_id").toString(), uid);
        EXPECT_TRUE(test::waitUntil(
            [&] {
                for (const auto& r : service->requestsTo("/v1/block/upload-block")) {
                    if (r.jsonBody().value("unique_id").toString() == id) {
                        return r.jsonBody().value("parent_id").toString() == uid;
                    }
                }
                return false;
            },
            15000))
            << "each key point is posted with its parent";
    }
    EXPECT_TRUE(test::waitUntil([&] { return wiring->keyPoints().count() == 0; }, 15000))
        << "cleared at the tear-down";
}

TEST_F(RecordingSummaryTest, ThreeAppendRecordsOneFailingCompleteOnceWithAllThree) {
    startRecordingWindow(1'000);
    AppendInfoWidgetHelper& helper = wiring->keyPoints();
    for (const char* t : {"一", "二", "三"}) {
        helper.setAppendInfo(QString::fromUtf8(t));
    }
    QList<ContentBean> records = helper.getAppendInfoNote();
    ASSERT_TRUE(helper.insertData("parent-1", records));
    for (ContentBean& r : records) {
        r.parentId = "parent-1";
    }
    const QString failing = records.at(1).unique_id.value_or(QString());
    served().scripted.insert(failing, 400);
    QList<QStringList> completions;
    helper.synchronizeNote(records, [&](QStringList ids) { completions << ids; });
    ASSERT_TRUE(test::waitUntil([&] { return !completions.isEmpty(); }, 15000));
    QCoreApplication::processEvents();
    ASSERT_EQ(completions.size(), 1) << "once, after the third answer";
    EXPECT_EQ(completions.first().size(), 3);
    EXPECT_EQ(row("TABLE_NOTE_LIST", "unique_id", failing).value("isUploadSuccess").toInt(),
              int(UploadStatusType::uploadFail));
    EXPECT_EQ(row("TABLE_NOTE_LIST", "unique_id", records.at(0).unique_id.value_or(QString()))
                  .value("isUploadSuccess")
                  .toInt(),
              int(UploadStatusType::uploadSuccess));
    QList<QStringList> none;
    helper.synchronizeNote({}, [&](QStringList ids) { none << ids; });
    ASSERT_EQ(none.size(), 1) << "no records: at once, empty";
    EXPECT_TRUE(none.first().isEmpty());
}

TEST(RecordingPanelRatio, StoredRatiosClampsAndDrags) {
    QTemporaryDir dir;
    KeyValueStore store(dir.filePath("kv.json"), nullptr);
    ASSERT_TRUE(store.open());
    struct Stored {
        QJsonValue value;
        double ratio;
    };
    for (const Stored& c : {Stored{0.3, 0.3}, Stored{0.64, 0.64}, Stored{0.65, 0.6}, Stored{0.29, 0.6},
                            Stored{1, 0.6}, Stored{"0.5", 0.6}, Stored{QJsonValue(), 0.6}}) {
        store.put(RecordingSummaryLogic::kRatioKey, c.value);
        EXPECT_DOUBLE_EQ(RecordingSummaryLogic::readRatio(&store), c.ratio)
            << c.value.toVariant().toString().toStdString();
    }
    EXPECT_DOUBLE_EQ(RecordingSummaryLogic::minLeft(1000), 330);
    EXPECT_DOUBLE_EQ(RecordingSummaryLogic::effectiveMaxLeft(1000), 640);
    EXPECT_DOUBLE_EQ(RecordingSummaryLogic::effectiveMaxLeft(800), 512);
    EXPECT_DOUBLE_EQ(RecordingSummaryLogic::clampLeftWidth(500, 300), 330);
    store.remove(RecordingSummaryLogic::kRatioKey);
    RecordingSummaryLogic logic(&store);
    logic.updatePanelRatioFromDrag(1000, -400);
    EXPECT_DOUBLE_EQ(logic.panelRatio(), 0.33) << "stops at 330";
    EXPECT_FALSE(store.contains(RecordingSummaryLogic::kRatioKey)) << "not stored during the drag";
    logic.updatePanelRatioFromDrag(1000, 270);
    logic.updatePanelRatioFromDrag(1000, 100);
    EXPECT_DOUBLE_EQ(logic.panelRatio(), 0.64) << "stops at 640";
    logic.savePanelRatio();
    EXPECT_DOUBLE_EQ(store.get(RecordingSummaryLogic::kRatioKey).toDouble(), 0.64);
    RecordingSummaryLogic shrinking(nullptr);
    shrinking.syncPanelRatioToClampedWidthIfNeeded(600);
    EXPECT_DOUBLE_EQ(shrinking.panelRatio(), 0.6) << "360 is still at least 330";
    shrinking.syncPanelRatioToClampedWidthIfNeeded(500);
    EXPECT_DOUBLE_EQ(shrinking.panelRatio(), 0.66);
}

TEST_F(RecordingSummaryTest, TheLayoutIsNarrowBelow700AndTheHotWordButtonWidensTo750) {
    startRecordingWindow(3'000);
    // On a screen narrower than the window's usual minimum the window may be that narrow.
    shell->homeWindow()->setMinimumSize(600, 600);
    shell->homeWindow()->resize(699, 800);
    ASSERT_TRUE(test::waitUntil([&] { return shell->homeWindow()->width() == 699; }, 15000));
    QPointer<voice::ui::RecordingSummaryPage> page = pressRecordingButton();
    ASSERT_FALSE(page.isNull());
    EXPECT_FALSE(page->wide());
    EXPECT_FALSE(page->rightPane()->isVisible());
    ASSERT_TRUE(recorded(3'000));
    ASSERT_TRUE(test::waitUntil([&] { return page->transcript()->model()->rowCount() >= 1; }, 15000))
        << streamSaid();
    shoot(page, {page->transcript()->viewport(), page->findChild<QLabel*>("recordingTime")},
          "recording_page_narrow.png");
    QTest::mouseClick(page->findChild<QPushButton*>("hotWordHeadButton"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return shell->homeWindow()->width() == 750; }, 15000));
    ASSERT_TRUE(test::waitUntil([&] { return page->wide(); }, 15000)) << "wide at 750";
    EXPECT_TRUE(page->findChild<QWidget*>("hotWordTab")->isVisible()) << "on the hot-word tab";
    page->reject();
    ASSERT_TRUE(test::waitUntil([&] { return wiring->views().pill() != nullptr; }, 15000));
    shell->homeWindow()->resize(700, 800);
    page = pressRecordingButton();
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(page->wide());
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint local) {
    const QPointF global = w->mapToGlobal(QPointF(local));
    QMouseEvent e(type, QPointF(local), global, Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(RecordingSummaryTest, ThePillDragsPastTenPixelsDocksAndKeepsItsPlace) {
    startRecordingWindow(3'000);
    QPointer<voice::ui::RecordingSummaryPage> page = pressRecordingButton();
    ASSERT_FALSE(page.isNull());
    ASSERT_TRUE(recorded(3'000));
    page->reject();
    ASSERT_TRUE(test::waitUntil([&] { return wiring->views().pill() != nullptr; }, 15000));
    QPointer<voice::ui::AiVoiceSuspendWidget> pill = wiring->views().pill();
    const QWidget* content = pill->parentWidget();
    const int W = content->width();
    const QPoint start = pill->geometry().topLeft();
    EXPECT_EQ(start, QPoint(W - 16 - 132, 100));
    shoot(pill, {pill}, "recording_pill.png");

    // Up to 10 px the pill stays; past them it follows and docks at the nearer edge.
    sendMouse(pill, QEvent::MouseButtonPress, {60, 20});
    sendMouse(pill, QEvent::MouseMove, {60 - 8, 20 + 6});
    EXPECT_EQ(pill->geometry().topLeft(), start) << "10 px is no drag";
    const int toLeft = -(start.x() + 66 - W / 2) - 1 - 8;  // the centre moved just past the middle
    sendMouse(pill, QEvent::MouseMove, {60 + toLeft + 8 - 8, 20 + 6 + 44});
    sendMouse(pill, QEvent::MouseButtonRelease, {60 + toLeft, 70});
    EXPECT_EQ(pill->geometry().left(), 16) << "docked at the left edge";
    const double top = pill->geometry().top();
    EXPECT_DOUBLE_EQ(AppStorageUtil::store().get("floating_window_top").toDouble(), top);
    EXPECT_DOUBLE_EQ(AppStorageUtil::store().get("floating_window_right").toDouble(), W - 16 - 132);

    // A tap brings the page back and leaves the stored place as the drag left it.
    QTimer::singleShot(100, pill, [p = pill] {  // after the drag's 50 ms reset
        sendMouse(p, QEvent::MouseButtonPress, {60, 20});
        sendMouse(p, QEvent::MouseButtonRelease, {60, 20});
    });
    ASSERT_TRUE(test::waitUntil([&] { return wiring->views().page() && wiring->views().page()->isVisible(); },
                                15000));
    EXPECT_DOUBLE_EQ(AppStorageUtil::store().get("floating_window_right").toDouble(), W - 16 - 132);
    EXPECT_TRUE(test::waitUntil([&] { return pill.isNull(); }, 15000)) << "the pill gives way to the page";

    // A stored top past the bottom is drawn 57 px above it and stays stored as it was.
    AppStorageUtil::store().put("floating_window_top", 5000.0);
    wiring->views().page()->reject();
    ASSERT_TRUE(test::waitUntil([&] { return wiring->views().pill() != nullptr; }, 15000));
    EXPECT_EQ(wiring->views().pill()->geometry().top(),
              wiring->views().pill()->parentWidget()->height() - 57);
    EXPECT_DOUBLE_EQ(AppStorageUtil::store().get("floating_window_top").toDouble(), 5000.0);
}

TEST_F(RecordingSummaryTest, PastOneHourThePillWidensAndDocksOnceMoreAtItsSide) {
    startRecordingWindow(2'000);
    QPointer<voice::ui::RecordingSummaryPage> page = pressRecordingButton();
    ASSERT_FALSE(page.isNull());
    ASSERT_TRUE(recorded(2'000));
    page->reject();
    ASSERT_TRUE(test::waitUntil([&] { return wiring->views().pill() != nullptr; }, 15000));
    QPointer<voice::ui::AiVoiceSuspendWidget> pill = wiring->views().pill();
    const int W = pill->parentWidget()->width();
    // Docked at the left edge first, so the new width shows in the stored right distance.
    sendMouse(pill, QEvent::MouseButtonPress, {60, 20});
    sendMouse(pill, QEvent::MouseMove, {60 - 30, 20});
    sendMouse(pill, QEvent::MouseMove, {60 - W, 20});
    sendMouse(pill, QEvent::MouseButtonRelease, {60 - W, 20});
    ASSERT_EQ(pill->geometry().left(), 16);
    ASSERT_DOUBLE_EQ(AppStorageUtil::store().get("floating_window_right").toDouble(), W - 16 - 132);

    // Just short of the hour nothing moves; past it the pill is 152 wide, still at its side.
    SoundRecordController* recording = controller();
    ASSERT_NE(recording, nullptr);
    const auto total = recording->totalRecordDuration();
    test::SoundRecordControllerProbe::countAudio(*recording,
                                                 std::chrono::hours(1) - total - std::chrono::seconds(1));
    QApplication::processEvents();
    EXPECT_EQ(pill->width(), 132);
    QTimer::singleShot(100, pill, [recording] {  // after the drag's 50 ms reset
        test::SoundRecordControllerProbe::countAudio(*recording, std::chrono::seconds(2));
    });
    ASSERT_TRUE(test::waitUntil([&] { return pill && pill->width() == 152; }, 15000));
    EXPECT_EQ(pill->geometry().left(), 16) << "docked again at the left edge";
    EXPECT_DOUBLE_EQ(AppStorageUtil::store().get("floating_window_right").toDouble(), W - 16 - 152)
        << "the place stored at the new width";
    EXPECT_EQ(pill->findChild<QLabel*>("floatingTime")->text(), QStringLiteral("01:00:01"));

    // Once only: a later drop at the right side stays where it docked.
    QTimer::singleShot(100, pill, [p = pill, W] {  // after the drag's 50 ms reset
        sendMouse(p, QEvent::MouseButtonPress, {60, 20});
        sendMouse(p, QEvent::MouseMove, {60 + 30, 20});
        sendMouse(p, QEvent::MouseMove, {60 + W, 20});
        sendMouse(p, QEvent::MouseButtonRelease, {60 + W, 20});
    });
    ASSERT_TRUE(test::waitUntil([&] { return pill && pill->geometry().left() == W - 152 - 16; }, 15000));
    AppStorageUtil::store().put("floating_window_right", 99.0);
    test::SoundRecordControllerProbe::countAudio(*recording, std::chrono::seconds(1));
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(AppStorageUtil::store().get("floating_window_right").toDouble(), 99.0)
        << "no second re-dock";
    EXPECT_EQ(pill->findChild<QLabel*>("floatingTime")->text(), QStringLiteral("01:00:02"));
}

TEST_F(RecordingSummaryTest, TheTipStandsOverTheButtonUntilItIsFirstPressedAlsoAfterARestart) {
    startRecordingWindow(3'000);
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(bar, nullptr);
    auto* button = shell->homeWindow()->findChild<QToolButton*>("recordingSummaryButton");
    QPointer<QWidget> tip = bar->recordingTip();
    ASSERT_FALSE(tip.isNull());
    ASSERT_TRUE(test::waitUntil([&] { return tip->isVisible(); }, 15000));
    EXPECT_EQ(tip->pos(), button->mapTo(tip->parentWidget(), QPoint(0, 0)) - QPoint(40, 26))
        << "40 px left of and 26 px above the icon";
    EXPECT_TRUE(tip->parentWidget()->rect().contains(tip->geometry()))
        << "the whole bubble shows, none clipped";
    EXPECT_EQ(tip->objectName(), "recordingSummaryTip");

    QPointer<voice::ui::RecordingSummaryPage> page = pressRecordingButton();
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(tip.isNull()) << "gone with the first press";
    EXPECT_EQ(shell->session().services().keyValueStore().get(notes::ContentBottom::kRecordingTipKey),
              QJsonValue(false));

    // A bar made after it, as after a restart, reads the stored answer and shows no tip.
    notes::ContentBottomViewDeps deps;
    notes::KeyValueStoreAccess store(shell->session().services().keyValueStore());
    deps.store = &store;
    deps.openRecording = [] {};
    notes::ContentBottom again(parts().composer, deps, {});
    EXPECT_EQ(again.recordingTip(), nullptr);
}

TEST_F(RecordingSummaryTest, TheMicrophoneIsRefusedWhileADictationHoldsTheWindow) {
    startRecordingWindow(1'000);
    test::RecordingToastNotifier toasts;
    RealtimeVoiceInputOptions o;
    o.manager = &dictation;
    RealtimeVoiceInputController field(o);
    ASSERT_TRUE(dictation.acquire(&field));
    QTest::mouseClick(shell->homeWindow()->findChild<QToolButton*>("recordingSummaryButton"), Qt::LeftButton);
    EXPECT_TRUE(std::any_of(toasts.calls.begin(), toasts.calls.end(),
                            [](const QString& t) { return t.contains("语音输入进行中，请先结束语音输入"); }));
    EXPECT_EQ(wiring->views().page(), nullptr);
    EXPECT_EQ(controller(), nullptr) << "no recording started";
    EXPECT_FALSE(wiring->manager().recordingActive());
    dictation.release(&field);
}

TEST(RecordingWaveBarsHeights, StillAtLevelZeroClampedCountsAndInactiveBars) {
    using voice::ui::RecordingWaveBars;
    const double h = 16;
    // Level 0 and active: the bars stand still at 0.18 h + 0.82 h * 0.12 * edge, lower outside.
    for (double t : {0.0, 0.37, 0.9}) {
        const QList<double> bars = RecordingWaveBars::barHeights(t, 0.0, 7, h, true);
        ASSERT_EQ(bars.size(), 7);
        const double c = 3.0;
        for (int i = 0; i < 7; ++i) {
            const double edge = std::clamp(1 - 0.28 * std::abs(i - c) / (c + 0.001), 0.72, 1.0);
            EXPECT_NEAR(bars.at(i), 0.18 * h + 0.82 * h * 0.12 * edge, 1e-9) << "t " << t << " bar " << i;
        }
        EXPECT_LT(bars.first(), bars.at(3));
    }
    EXPECT_EQ(RecordingWaveBars::barHeights(0.5, 0.5, 20, h, true).size(), 12);
    EXPECT_EQ(RecordingWaveBars::barHeights(0.5, 0.5, 1, h, true).size(), 3);
    for (double b : RecordingWaveBars::barHeights(0.5, 1.0, 7, h, false)) {
        EXPECT_DOUBLE_EQ(b, 0.12 * h) << "inactive bars are low";
    }
    for (double b : RecordingWaveBars::barHeights(0.5, 5.0, 7, h, true)) {
        EXPECT_LE(b, h) << "the level is clamped to 1";
    }
}

}  // namespace

namespace {

/// A recognition message of the speech service for sentence `index`, one word per entry.
QString recognition(const char* name, int index, const QStringList& words) {
    QJsonArray list;
    int at = index * 2000;
    for (const QString& w : words) {
        list.append(QJsonObject{{"startTime", at},
                                {"endTime", at + 200},
                                {"text", w},
                                {"speakerId", "1"},
                                {"isTentative", false}});
        at += 200;
    }
    const QJsonObject payload{{"index", index}, {"result", words.join(QString())}, {"words", list}};
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"header", QJsonObject{{"name", name}}}, {"payload", payload}})
            .toJson(QJsonDocument::Compact));
}

/// The darkest grey level (0 black .. 255 white) in the columns [from, to) of `rows`.
int darkest(const QImage& picture, const QRect& rows, int from, int to) {
    int out = 255;
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        for (int x = std::max(0, from); x < std::min(to, picture.width()); ++x) {
            out = std::min(out, qGray(picture.pixel(x, y)));
        }
    }
    return out;
}

}  // namespace

// The live transcript follows its end by pixels: new sentences keep the last row in view, a
// reader 150 px or more up is left where they are, back within 150 px the list follows again;
// the words that may still change are drawn grey.
TEST_F(RecordingSummaryTest, TheTranscriptFollowsItsEndUnlessTheReaderScrolledUpAndGreysTentativeWords) {
    QStringList sentences;
    for (int i = 0; i < 30; ++i) {
        sentences << QStringLiteral("第%1句话的内容").arg(i);
    }
    stream->sentences = sentences;
    stream->framesPerSentence = 1;
    startRecordingWindow(8'000);
    QPointer<voice::ui::RecordingSummaryPage> page = pressRecordingButton();
    ASSERT_FALSE(page.isNull());
    voice::ui::LiveTranscriptView* list = page->transcript();
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(test::waitUntil([&] { return list->model()->rowCount() == 30; }, 15000));
    ASSERT_TRUE(
        test::waitUntil([&] { return bar->maximum() > 300 && bar->value() == bar->maximum(); }, 15000))
        << "the rows overflow the list and the list stands at their end";
    auto* follow = list->findChild<QAbstractAnimation*>(QStringLiteral("transcriptFollow"));
    ASSERT_NE(follow, nullptr);
    int next = 30;
    const auto speak = [&](const QStringList& words, const char* name = "SentenceEnd") {
        stream->respond(QStringLiteral("transfer"), QStringLiteral("sync_transfer"), 100,
                        QStringLiteral("success"), recognition(name, next, words));
    };
    const auto lastRowShown = [&] {
        const QRect last = list->visualRect(list->model()->index(list->model()->rowCount() - 1, 0));
        return list->viewport()->rect().contains(last);
    };

    // At the end: a new sentence keeps the last row in view.
    speak({QStringLiteral("新的一句")});
    ++next;
    ASSERT_TRUE(test::waitUntil([&] { return list->model()->rowCount() == 31; }, 15000));
    ASSERT_TRUE(test::waitUntil([&] { return bar->value() == bar->maximum() && lastRowShown(); }, 15000));

    // 150 px up and more: more speech leaves the bar where it was.
    for (const int up : {150, 400}) {
        bar->setValue(bar->maximum() - up);
        const int at = bar->value();
        const int rows = list->model()->rowCount();
        speak({QStringLiteral("又一句")});
        ++next;
        ASSERT_TRUE(test::waitUntil([&] { return list->model()->rowCount() == rows + 1; }, 15000));
        QCoreApplication::processEvents();
        EXPECT_EQ(follow->state(), QAbstractAnimation::Stopped) << up << " px up: no follow started";
        EXPECT_EQ(bar->value(), at) << up << " px up";
        EXPECT_FALSE(lastRowShown());
    }

    // Back within 150 px of the end, the list follows again.
    bar->setValue(bar->maximum() - 149);
    speak({QStringLiteral("回到末尾")});
    ++next;
    ASSERT_TRUE(test::waitUntil([&] { return list->model()->rowCount() == 34; }, 15000));
    ASSERT_TRUE(test::waitUntil([&] { return bar->value() == bar->maximum() && lastRowShown(); }, 15000));

    // A sentence still changing: its last four words are tentative, drawn grey; the others dark.
    const QStringList words{QStringLiteral("我们"), QStringLiteral("今天"), QStringLiteral("讨论"),
                            QStringLiteral("明年"), QStringLiteral("预算"), QStringLiteral("安排")};
    speak(words.mid(0, 2), "TranscriptionResultChanged");
    ASSERT_TRUE(test::waitUntil([&] { return list->model()->rowCount() == 35; }, 15000));
    speak(words, "TranscriptionResultChanged");
    const QModelIndex last = list->model()->index(34, 0);
    ASSERT_TRUE(test::waitUntil(
        [&] { return last.data(Qt::DisplayRole).toString().endsWith(words.join(QString())); }, 15000));
    ASSERT_TRUE(test::waitUntil([&] { return bar->value() == bar->maximum() && lastRowShown(); }, 15000));
    list->viewport()->repaint();
    const QImage picture = list->viewport()->grab().toImage();
    shoot(list->viewport(), {list->viewport()}, "recording_transcript.png");
    const QRect row = list->visualRect(last);
    using Delegate = voice::ui::LiveTranscriptDelegate;
    const int sentenceTop =
        row.top() + Delegate::kTop + QFontMetrics(Delegate::timeFont()).height() + Delegate::kGap;
    const QRect sentence(row.left(), sentenceTop, row.width(),
                         row.bottom() - Delegate::kBottom - sentenceTop);
    const QFontMetrics m(Delegate::sentenceFont());
    const int x0 = row.left() + Delegate::kSide;
    const int firm = m.horizontalAdvance(words.mid(0, 2).join(QString()));
    const int all = m.horizontalAdvance(words.join(QString()));
    EXPECT_LT(darkest(picture, sentence, x0, x0 + firm - 1), 90) << "the settled words are dark";
    EXPECT_GT(darkest(picture, sentence, x0 + firm + 1, x0 + all), 120) << "the tentative words are grey";
    EXPECT_LT(darkest(picture, sentence, x0 + firm + 1, x0 + all), 220) << "and drawn";
}

namespace {

/// How many pixels of `w` as drawn are not near white or near its light blue face.
int inkIn(QWidget* w, QRect area = {}) {
    const QImage drawn = w->grab().toImage();
    const QRect r = area.isValid() ? area : drawn.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            n += c.alpha() > 0 && qGray(c.rgb()) < 200 ? 1 : 0;
        }
    }
    return n;
}

}  // namespace

// The panel's and the pill's pause buttons are pictures that turn into the continue picture
// while paused, named "暂停"/"继续" for readers of the screen; the pack-up control is a picture
// with the tip "悬浮录音".
TEST_F(RecordingSummaryTest, PauseAndPackUpControlsArePicturesNamedByTheirState) {
    startRecordingWindow(3'000);
    QPointer<voice::ui::RecordingSummaryPage> page = pressRecordingButton();
    ASSERT_FALSE(page.isNull());
    ASSERT_TRUE(recorded(1'000));
    auto* pause = page->findChild<QPushButton*>("recordingPauseButton");
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->accessibleName(), "暂停");
    EXPECT_FALSE(pause->icon().isNull()) << "the pause picture";
    const QRect iconArea(QPoint(0, 0), QSize(pause->height() + 12, pause->height()));
    EXPECT_GT(inkIn(pause, iconArea), 10) << "drawn at the button's start";
    const QImage running = pause->grab().toImage();
    // Nothing is transcribed yet, so the transcript is empty by design: the card, its title, the
    // running time and the two controls show what is going on.
    {
        const QImage shot =
            shoot(page,
                  {page->findChild<QWidget*>("recordingTitleTime"), page->findChild<QLabel*>("recordingTime"),
                   pause, page->findChild<QPushButton*>("recordingFinishButton")},
                  "recording_page.png");
        QWidget* card = page->findChild<QWidget*>("recordingSummaryCard");
        ASSERT_NE(card, nullptr);
        EXPECT_GT(test::shots::shareNear(shot, test::shots::regionOf(card, page.data(), shot),
                                         Theme::current().colors.surface, 8),
                  0.6)
            << "the card is painted over the dimmed window";
    }
    QTest::mouseClick(pause, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !controller()->isRecording(); }, 15000));
    EXPECT_EQ(pause->accessibleName(), "继续");
    EXPECT_NE(pause->grab().toImage(), running) << "the continue picture";
    QTest::mouseClick(pause, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return controller()->isRecording(); }, 15000));
    EXPECT_EQ(pause->accessibleName(), "暂停");

    // A toast while the page stands shows over it.
    ToastUtil::showToast(QStringLiteral("录音进行中"));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            for (QLabel* l : page->findChildren<QLabel*>()) {
                if (l->isVisible() && l->text() == QStringLiteral("录音进行中")) {
                    return true;
                }
            }
            return false;
        },
        15000))
        << "over the recording page";

    auto* packUp = page->findChild<QToolButton*>("recordingPackUp");
    ASSERT_NE(packUp, nullptr);
    EXPECT_TRUE(packUp->text().isEmpty() || packUp->toolButtonStyle() == Qt::ToolButtonIconOnly);
    EXPECT_GT(inkIn(packUp), 10) << "its picture";
    EXPECT_EQ(packUp->accessibleName(), "悬浮录音");
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(packUp, &enter);
    auto* tip = packUp->findChild<controls::CustomTooltip*>();
    ASSERT_TRUE(tip && tip->tip());
    EXPECT_EQ(tip->tip()->findChild<QLabel*>()->text(), QStringLiteral("悬浮录音"));
    QTest::mouseClick(packUp, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return wiring->views().pill() && wiring->views().pill()->isVisible(); },
                                15000));

    // The pill's button: a picture alone, the play picture while paused.
    voice::ui::AiVoiceSuspendWidget* pill = wiring->views().pill();
    auto* pillPause = pill->findChild<QToolButton*>("floatingPauseButton");
    ASSERT_NE(pillPause, nullptr);
    EXPECT_TRUE(pillPause->text().isEmpty() || pillPause->toolButtonStyle() == Qt::ToolButtonIconOnly);
    EXPECT_EQ(pillPause->accessibleName(), "暂停");
    EXPECT_GT(inkIn(pillPause), 10);
    const QImage pillRunning = pillPause->grab().toImage();
    shoot(pill->parentWidget(), {pill, pillPause}, "recording_pill_shadow.png");
    QTest::mouseClick(pillPause, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !controller()->isRecording(); }, 15000));
    EXPECT_EQ(pillPause->accessibleName(), "继续");
    EXPECT_NE(pillPause->grab().toImage(), pillRunning);
    EXPECT_GT(inkIn(pillPause), 10);
}

// The pill casts a soft shadow under it at rest, and while dragged it is drawn 5 % larger about
// its centre with a deeper shadow.
TEST_F(RecordingSummaryTest, ThePillsShadowAndItsScaleWhileDragged) {
    startRecordingWindow(3'000);
    QPointer<voice::ui::RecordingSummaryPage> page = pressRecordingButton();
    ASSERT_FALSE(page.isNull());
    page->reject();
    ASSERT_TRUE(test::waitUntil([&] { return wiring->views().pill() != nullptr; }, 15000));
    voice::ui::AiVoiceSuspendWidget* pill = wiring->views().pill();
    QWidget* content = pill->parentWidget();
    QGraphicsEffect* look = pill->graphicsEffect();
    ASSERT_NE(look, nullptr);
    // The content around the pill as drawn, with its look and without (the bare widget).
    const auto around = [&](const QRect& at, bool withLook) {
        look->setEnabled(withLook);
        content->repaint();
        const QImage out = content->grab(at.adjusted(-12, -12, 12, 16)).toImage();
        look->setEnabled(true);
        return out;
    };
    // How much darker the look makes the point `p` of the grab.
    const auto shade = [&](const QRect& at, QPoint p) {
        return qGray(around(at, false).pixel(p)) - qGray(around(at, true).pixel(p));
    };
    const QRect at = pill->geometry();
    const int restShade = shade(at, QPoint(12 + at.width() / 2, 12 + at.height() + 5));
    EXPECT_GT(restShade, 3) << "a soft shadow under the pill";
    const QImage rest = around(at, true);
    shoot(content, {pill}, "recording_pill_rest.png");
    sendMouse(pill, QEvent::MouseButtonPress, {60, 20});
    sendMouse(pill, QEvent::MouseMove, {60, 20 + 12});
    ASSERT_TRUE(pill->liftedLook());
    const QRect lifted = pill->geometry();
    EXPECT_EQ(lifted.size(), at.size()) << "the pill's place keeps its size";
    const QImage up = around(lifted, true);
    shoot(content, {pill}, "recording_pill_dragged.png");
    // 5 % of 132 px is about 3 px each side: 2 px left of the pill's own edge is now the pill's
    // white, where at rest the shadow's fringe lay.
    const QPoint edge(12 - 2, 12 + at.height() / 2);
    EXPECT_GT(qGray(up.pixel(edge)), 245) << "the pill drawn larger";
    EXPECT_LT(qGray(rest.pixel(edge)), qGray(up.pixel(edge)));
    EXPECT_GT(shade(lifted, QPoint(12 + lifted.width() / 2, 12 + lifted.height() + 5)), restShade)
        << "a deeper shadow while lifted";
    sendMouse(pill, QEvent::MouseButtonRelease, {60, 32});
}
