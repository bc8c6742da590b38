/*
 * Tests the audio row of a note, both as bare state and as the painted view the editor uses. A tap
 * either signs an address and calls the shared player, or, in a sub-window, sends a message to the
 * main window and counts down locally. Records reported by the player drive the time, the playing
 * flag and the spinner. While an upload is unfinished, a ring on the row takes taps of its own and
 * can pause or resume it. Fakes stand in for the player, the window messages, the long note and
 * the card, while uploads run through a real manager against the local service.
 */
#include "editor/audio_row_state.h"
#include "editor/card_tap_arbiter.h"
#include "editor/embed_catalogue.h"
#include "editor/ui/audio_embed_builder.h"
#include "foundation/local_log.h"
#include "foundation/ulid.h"
#include "support/fake_clock.h"
#include "transfer/transfer_database_helper.h"
#include "transfer/transfer_fixture.h"
#include "transfer/upload_manager.h"

#include <QHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace vorlen::test {
namespace {

using editor::AudioPlayInfo;
using editor::AudioPlayState;
using editor::AudioRowState;

/// The shared player as far as the row sees it: records per audio id and the calls made.
class FakePlayback final : public editor::AudioPlayback {
public:
    // An id without a record gives nullopt, which the row has to tell apart from a record that is
    // paused or at zero.
    std::optional<AudioPlayInfo> audioInfo(const QString& audioId) const override {
        const auto it = records.constFind(audioId);
        return it == records.constEnd() ? std::nullopt : std::optional<AudioPlayInfo>(*it);
    }
    // Only notes the call, as "play|id|type|address". The state does not change by itself, so a
    // test must call report() before the row sees the audio as playing.
    void playWithMeta(const QString& audioId, const QString& type, const Media& media,
                      const QString& address) override {
        calls.append("play|" + audioId + "|" + type + "|" + address);
        played = media;
    }
    void pause() override { calls.append("pause"); }
    // The record is stored before the signal goes out, so a listener that asks audioInfo() in
    // response already gets the new state.
    void report(const QString& id, AudioPlayState state, qint64 progress = 0, qint64 duration = 75) {
        const AudioPlayInfo info{id, state, progress, duration};
        records.insert(id, info);
        Q_EMIT audioStateChanged(info);
    }

    QHash<QString, AudioPlayInfo> records;
    QStringList calls;
    std::optional<Media> played;
};

// Keeps each message with its JSON text parsed back into an object, so tests can look at single
// arguments. Text that is not a JSON object is kept as empty arguments.
class FakeWindowCalls final : public editor::WindowCallSender {
public:
    struct Call {
        int window;
        QString method;
        QJsonObject args;
    };
    void send(int windowId, const QString& method, const QString& jsonText) override {
        calls.append({windowId, method, QJsonDocument::fromJson(jsonText.toUtf8()).object()});
    }
    QList<Call> calls;
};

// Plays the long note's part: saved copies are looked up by file id, and media handed back after
// an upload are collected in order.
class FakeLongNote final : public editor::LongNoteMediaContext {
public:
    std::optional<Media> savedMedia(const QString& fileId) const override {
        const auto it = saved.constFind(fileId);
        return it == saved.constEnd() ? std::nullopt : std::optional<Media>(*it);
    }
    void onUploaded(const Media& media) override { uploaded.append(media); }
    QHash<QString, Media> saved;
    QList<Media> uploaded;
};

// Grants one tap and then stays locked, as nothing here unlocks it except a test that resets the
// flag.
class FakeCard final : public editor::CardTapArbiter {
public:
    bool tryConsumeCardEmbedTap() override {
        if (locked) {
            return false;
        }
        locked = true;  // the card's own tap is cancelled until it unlocks
        ++consumed;
        return true;
    }
    bool locked = false;
    int consumed = 0;
};

// Unreadable JSON marks the test as failed but still returns an empty Media, so the caller can
// carry on without reading a missing value.
Media audio(const QJsonObject& json) {
    auto read = Media::fromJson(json);
    EXPECT_TRUE(read.ok());
    return read.ok() ? read.value() : Media{};
}

class AudioRowTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        // The manager receives a plain pointer from the fixture's tokens, so it is made after the
        // base set-up and dropped before the base tear-down.
        uploads = std::make_unique<UploadManager>(tokens.get());
        uploads->setTimeouts(3000, 3000);
    }
    void TearDown() override {
        uploads.reset();
        TransferTest::TearDown();
    }
    /// Main-window hosts that sign an object key by prefixing it and count the signings.
    editor::MediaHosts mainHosts() {
        editor::MediaHosts h;
        h.audio = &player;
        // The key is taken by value, so the coroutine owns its copy. Recording it before returning
        // lets tests see how often an address was signed and for which key.
        h.signUrl = [this](QString key) -> QCoro::Task<std::optional<QString>> {
            signedKeys.append(key);
            co_return QStringLiteral("https://cdn.example/") + key;
        };
        return h;
    }
    // Builds the state without a view, so tests can call tap() and read the time text directly.
    // Tests that need positions, painting or the card go through view().
    std::unique_ptr<AudioRowState> row(const QJsonObject& json, const editor::MediaHosts& hosts) {
        return std::make_unique<AudioRowState>(
            audio(json), hosts, AudioRowState::Upload{uploads.get(), false, [] { return false; }});
    }
    /// The painted view as the editor makes it, in an environment of its own.
    std::unique_ptr<editor::EmbedPresenter> view(const QJsonObject& json, const editor::MediaHosts& hosts) {
        editor::MediaEmbedServices services;
        services.uploads = uploads.get();
        services.hosts = hosts;
        // The view is given the fixture's own env. A test can set readOnly or the arbiter
        // beforehand, and a later change of readOnly still affects the view's presses.
        return editor::makeAudioRowPresenter(QJsonObject{{editor::embed_kind::kAudio, json}}, env, services);
    }
    /// A stored upload task of an audio file whose local copy is complete.
    UploadTask storedUpload(const QString& id, UploadStatus status, std::optional<QString> noteId) {
        // The file has as many bytes as the task's total, 3000, and lies at the task's path below
        // the user's home.
        writeFile(userHome() + "/audio/" + id + ".mp3", pattern(3000));
        UploadTask t;
        t.id = id;
        t.url = "test/7/block/20260101/" + id + ".mp3";
        t.path = "/audio/" + id + ".mp3";
        t.status = status;
        t.total = 3000;
        t.blockTypeName = "audio";
        t.noteId = std::move(noteId);
        // The task is only written to the database and not handed to the manager, which is how an
        // upload left over from earlier looks.
        UploadDatabaseHelper::instance().upsertTask(t.toJson());
        return t;
    }
    // The file id equals the task id in storedUpload(), which ties the row to its upload. The path
    // is a local one, so a later change to the object key is visible.
    static QJsonObject localAudio(const QString& id) {
        return {{"file_id", id}, {"name", "录音.mp3"}, {"path", "/tmp/" + id + ".mp3"}, {"size", 3000}};
    }
    // A point on the upload circle, which starts 100 from the left edge, at half the height of the
    // 40-high bar. Presses at x = 300 land on the bar itself.
    static constexpr QPointF kOnRing{117, 20};

    std::unique_ptr<UploadManager> uploads;
    FakePlayback player;
    QStringList signedKeys;
    editor::EmbedEnvironment env;
};

TEST_F(AudioRowTest, TheMainWindowShowsTheDurationOrTheRemainingTimeOfThePlayersRecord) {
    // Only a playing record turns the text into remaining time: 75 - 10 leaves 65 seconds,
    // "01:05", and 75 - 90 is held at "00:00". Paused and loading records show the full length.
    // Hours appear once needed: 3725 is 1 hour, 2 minutes and 5 seconds.
    const struct {
        qint64 duration;
        std::optional<AudioPlayInfo> record;
        QString shown;
        bool playing;
        bool loading;
    } cases[] = {
        {75, std::nullopt, "01:15", false, false},
        {3725, std::nullopt, "01:02:05", false, false},
        {75, AudioPlayInfo{"a1", AudioPlayState::playing, 10, 75}, "01:05", true, false},
        {75, AudioPlayInfo{"a1", AudioPlayState::playing, 90, 75}, "00:00", true, false},
        {75, AudioPlayInfo{"a1", AudioPlayState::paused, 10, 75}, "01:15", false, false},
        {75, AudioPlayInfo{"a1", AudioPlayState::loading, 0, 75}, "01:15", false, true},
        {-1, std::nullopt, "00:00", false, false},
    };
    for (const auto& c : cases) {
        player.records.clear();
        if (c.record) {
            player.records.insert("a1", *c.record);
        }
        QJsonObject json{{"file_id", "a1"}};
        // A duration of -1 stands for a missing key, not for a negative number in the data.
        if (c.duration >= 0) {
            json.insert("duration", c.duration);
        }
        // The row is built after the record is in place, so these cases test what it picks up at
        // the start. The reports further down test the signal.
        const auto r = row(json, mainHosts());
        EXPECT_EQ(r->timeText(), c.shown) << c.shown.toStdString();
        EXPECT_EQ(r->playing(), c.playing) << c.shown.toStdString();
        EXPECT_EQ(r->loading(), c.loading) << c.shown.toStdString();
    }
    // Later records of this id replace the shown one; records of other ids are ignored.
    player.records.clear();
    const auto r = row({{"file_id", "a1"}, {"duration", 75}}, mainHosts());
    QSignalSpy changed(r.get(), &AudioRowState::changed);
    player.report("a1", AudioPlayState::playing, 10);
    EXPECT_EQ(r->timeText(), QStringLiteral("01:05"));
    player.report("a2", AudioPlayState::playing, 70);
    EXPECT_EQ(r->timeText(), QStringLiteral("01:05"));
    // Two reports were made, but the one for a2 must not even announce a change.
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(AudioRowTest, ATapPlaysTheSignedPathAndATapWhilePlayingPauses) {
    const auto r = row({{"file_id", "a1"}, {"path", "k/a1.mp3"}, {"duration", 75}}, mainHosts());
    r->tap();
    // The address comes from a coroutine, so the play call is waited for. The pause further down
    // is expected directly after tap() returns.
    ASSERT_TRUE(waitUntil([&] { return player.calls.size() == 1; }));
    EXPECT_EQ(player.calls.last(), QStringLiteral("play|a1|audio|https://cdn.example/k/a1.mp3"));
    ASSERT_TRUE(player.played.has_value());
    EXPECT_EQ(player.played->id, QStringLiteral("a1"));
    player.report("a1", AudioPlayState::playing, 3);
    r->tap();
    EXPECT_EQ(player.calls.last(), QStringLiteral("pause"));
    player.report("a1", AudioPlayState::paused, 3);
    r->tap();
    ASSERT_TRUE(waitUntil([&] { return player.calls.size() == 3; }));
    EXPECT_TRUE(player.calls.last().startsWith("play|a1|audio|"));
    // Two signings for three taps: the pause needs no address, and resuming signs again instead of
    // reusing the earlier one.
    EXPECT_EQ(signedKeys, (QStringList{"k/a1.mp3", "k/a1.mp3"}));
}

TEST_F(AudioRowTest, WebLinksPlayTheirOwnAddressAndMissingAddressesOrPlayersOnlyLog) {
    // The data holds both an object key and a web address. The web address has to win, and the
    // signer must not be asked.
    const auto web = row({{"file_id", "w1"},
                          {"source_type", 3},
                          {"path", "k/w1.mp3"},
                          {"iframe_content", QJsonObject{{"master_url", "https://media.example/w1.m4a"}}}},
                         mainHosts());
    web->tap();
    ASSERT_TRUE(waitUntil([&] { return !player.calls.isEmpty(); }));
    EXPECT_EQ(player.calls.last(), QStringLiteral("play|w1|audio|https://media.example/w1.m4a"));
    EXPECT_TRUE(signedKeys.isEmpty());

    // Three ways to be unable to play: a web link without an address, a signer that returns
    // nothing, and no player at all. Each has to name its file id in the log.
    LogCapture logs;
    const auto noAddress = row({{"file_id", "w2"}, {"source_type", 3}}, mainHosts());
    noAddress->tap();
    editor::MediaHosts unsignable = mainHosts();
    unsignable.signUrl = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    const auto unsignedRow = row({{"file_id", "a3"}, {"path", "k/a3.mp3"}}, unsignable);
    unsignedRow->tap();
    editor::MediaHosts noPlayer = mainHosts();
    noPlayer.audio = nullptr;
    const auto silent = row({{"file_id", "a4"}, {"path", "k/a4.mp3"}}, noPlayer);
    silent->tap();
    QCoreApplication::processEvents();
    // The one call is the web row's from above, so none of the three failing rows reached the
    // player.
    EXPECT_EQ(player.calls.size(), 1);
    for (const char* id : {"w2", "a3", "a4"}) {
        EXPECT_TRUE(logs.contains(id)) << id << " in " << logs.joined().toStdString();
    }
    EXPECT_GE(logs.count(LogLevel::Error), 3);
}

TEST_F(AudioRowTest, WithoutAFileIdTheRowFollowsNoRecordAndEveryTapPlaysAnew) {
    // A record under the empty id is present before the row exists, and another is reported
    // afterwards. Rows without an id would otherwise all follow that same record.
    player.records.insert("", AudioPlayInfo{"", AudioPlayState::playing, 5, 75});
    const auto r = row({{"path", "k/x.mp3"}, {"duration", 75}}, mainHosts());
    player.report("", AudioPlayState::playing, 10);
    EXPECT_FALSE(r->playing());
    EXPECT_EQ(r->timeText(), QStringLiteral("01:15"));
    r->tap();
    // The second tap would be a pause if the row had taken the empty id's playing record as its
    // own.
    r->tap();
    ASSERT_TRUE(waitUntil([&] { return player.calls.size() == 2; }));
    EXPECT_EQ(player.calls, (QStringList{"play||audio|https://cdn.example/k/x.mp3",
                                         "play||audio|https://cdn.example/k/x.mp3"}));
}

TEST_F(AudioRowTest, ASubWindowAsksTheMainWindowAndCountsDownOnItsOwn) {
    // Declared before the row, so the fake clock is still in place when the row is destroyed.
    ScopedFakeClock clock;
    FakeWindowCalls windowCalls;
    editor::MediaHosts hosts = mainHosts();
    hosts.windowId = 3;
    hosts.windowCalls = &windowCalls;
    const auto r = row({{"file_id", "a1"}, {"path", "k/a1.mp3"}, {"duration", 3}}, hosts);
    r->tap();
    ASSERT_EQ(windowCalls.calls.size(), 1);
    const auto play = windowCalls.calls[0];
    EXPECT_EQ(play.window, 0);
    EXPECT_EQ(play.method, QStringLiteral("playAudioEvent"));
    EXPECT_TRUE(Ulid::isValid(play.args.value("requestId").toString()));
    EXPECT_EQ(play.args.value("media").toObject().value("file_id").toString(), QStringLiteral("a1"));
    EXPECT_EQ(play.args.value("media").toObject().value("path").toString(), QStringLiteral("k/a1.mp3"));
    QStringList shown{r->timeText()};
    QList<bool> playing{r->playing()};
    // The display starts at "00:03" and loses one second per step. "00:00" still counts as
    // playing, and only the fourth second ends the countdown and restores the full length.
    for (int i = 0; i < 4; ++i) {
        clock.clock.advance(1000);
        shown.append(r->timeText());
        playing.append(r->playing());
    }
    EXPECT_EQ(shown, (QStringList{"00:03", "00:02", "00:01", "00:00", "00:03"}));
    EXPECT_EQ(playing, (QList<bool>{true, true, true, true, false}));

    // A tap during the countdown stops it at once and tells the main window.
    r->tap();
    clock.clock.advance(1000);
    EXPECT_EQ(r->timeText(), QStringLiteral("00:02"));
    r->tap();
    ASSERT_EQ(windowCalls.calls.size(), 3);
    // The third message: one play from the first tap, one from the tap after the countdown ran
    // out, then this stop. It carries nothing but a request id, and a fresh one.
    const auto stop = windowCalls.calls[2];
    EXPECT_EQ(stop.window, 0);
    EXPECT_EQ(stop.method, QStringLiteral("stopAudioEvent"));
    EXPECT_EQ(stop.args.keys(), QStringList{"requestId"});
    EXPECT_NE(stop.args.value("requestId"), windowCalls.calls[1].args.value("requestId"));
    EXPECT_FALSE(r->playing());
    EXPECT_EQ(r->timeText(), QStringLiteral("00:03"));
    // Time runs well past the old end of the countdown, to show that the stopped one sends nothing
    // more.
    clock.clock.advance(5000);
    EXPECT_EQ(windowCalls.calls.size(), 3);
    EXPECT_TRUE(player.calls.isEmpty());  // sub-windows never play themselves
}

TEST_F(AudioRowTest, TheBarTakesTapsOnlyWhenTheCardAllowsThem) {
    FakeCard card;
    env.arbiter = &card;
    const auto v = view({{"file_id", "a1"}, {"path", "k/a1.mp3"}, {"duration", 75}}, mainHosts());
    ASSERT_NE(editor::audioRowStateOf(v.get()), nullptr);
    // The bar is 40 high and fills the offered width up to 750.
    EXPECT_EQ(v->size(1000), QSizeF(750, 40));
    EXPECT_EQ(v->size(300), QSizeF(300, 40));
    EXPECT_TRUE(v->isClickable({5, 5}) && v->isClickable({600, 30}));
    EXPECT_TRUE(v->press({300, 20}));
    ASSERT_TRUE(waitUntil([&] { return player.calls.size() == 1; }));
    EXPECT_EQ(card.consumed, 1);
    // The card is now locked: a second tap neither plays nor opens anything.
    EXPECT_TRUE(v->press({300, 20}));
    // The press reports itself as handled even though the card refused it. Anything it might have
    // queued runs here, before the calls are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(player.calls.size(), 1);
    EXPECT_EQ(card.consumed, 1);
}

TEST_F(AudioRowTest, TheSpinnerRepaintsOnlyWhileThePlayerLoads) {
    player.records.insert("a1", AudioPlayInfo{"a1", AudioPlayState::loading, 0, 75});
    const auto v = view({{"file_id", "a1"}, {"duration", 75}}, mainHosts());
    int repaints = 0;
    // A size change adds 100 and a plain repaint 1, so one counter shows both: a single size
    // change pushes it to 100 or more.
    v->setUpdateRequest([&](bool sizeChanged) { repaints += sizeChanged ? 100 : 1; });
    ASSERT_TRUE(waitUntil([&] { return repaints >= 3; }, 15000));
    EXPECT_LT(repaints, 100);  // the bar keeps its size
    player.report("a1", AudioPlayState::playing, 1);
    // Read after the report, so a repaint caused by the change to playing is not mistaken for a
    // spinner step.
    const int settled = repaints;
    // Kept on purpose: nothing must repaint for a few 80 ms spinner steps. Timers run in the
    // order they fall due, so a load can only hide a running spinner, never fail a stopped one.
    QTest::qWait(200);
    EXPECT_EQ(repaints, settled);
}

TEST_F(AudioRowTest, TheMainWindowPlaysAnAddressTheLocalCdnServes) {
    const QString key = QStringLiteral("test/7/block/20260101/a9.mp3");
    // The object is put into the local store under the same key the row has as its path, so the
    // signed address can really be fetched.
    state().objects.insert(key, pattern(2048));
    editor::MediaHosts hosts;
    hosts.audio = &player;  // no signer given: the window's storage credentials sign
    const auto r = row({{"file_id", "a9"}, {"path", key}, {"duration", 12}}, hosts);
    r->tap();
    ASSERT_TRUE(waitUntil([&] { return !player.calls.isEmpty(); }));
    const QString prefix = QStringLiteral("play|a9|audio|");
    ASSERT_TRUE(player.calls[0].startsWith(prefix));
    const QString address = player.calls[0].mid(prefix.size());
    EXPECT_TRUE(address.contains("/" + key)) << address.toStdString();
    QNetworkAccessManager nam;
    // The manager is the reply's parent. Declared after it, the reply is destroyed first and is
    // not deleted a second time by the manager.
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(address))));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    // The request adds nothing to the address, so getting the stored bytes back shows that the
    // address alone is enough for a player.
    EXPECT_EQ(reply->readAll(), pattern(2048));
}

TEST_F(AudioRowTest, APausedNoteUploadResumesOnlyInTheLongNoteWindowWhichKeepsTheUploadedCopy) {
    const UploadTask task = storedUpload("a5", UploadStatus::paused, QStringLiteral("n1"));
    const auto inMain = view(localAudio("a5"), mainHosts());
    auto* mainRow = editor::audioRowStateOf(inMain.get());
    ASSERT_TRUE(mainRow->showsUploadRing());
    EXPECT_DOUBLE_EQ(mainRow->uploadRatio(), 0.0);
    {
        // The dark circle stands 100 from the row's left edge, over the light bar.
        QImage image(750, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        inMain->paint(painter, QRectF(0, 0, 750, 40));
        // Painting has to be finished before the pixels are read.
        painter.end();
        EXPECT_LT(qGray(image.pixel(108, 12)), 160);
        EXPECT_GT(qGray(image.pixel(80, 12)), 200);
    }
    EXPECT_TRUE(inMain->press(kOnRing));
    QCoreApplication::processEvents();
    // The main window leaves the paused upload of a note alone, although its row shows the ring
    // and takes the press.
    EXPECT_EQ(uploads->getTaskById("a5")->status, UploadStatus::paused);
    EXPECT_TRUE(player.calls.isEmpty());  // the ring took the tap, not the row

    FakeLongNote longNote;
    FakeWindowCalls windowCalls;
    // These hosts have neither a player nor a signer: the long note window resumes the upload
    // itself but leaves playing to the main window.
    editor::MediaHosts hosts;
    hosts.windowId = 1;
    hosts.windowCalls = &windowCalls;
    hosts.longNote = &longNote;
    const auto inLongNote = view(localAudio("a5"), hosts);
    auto* row = editor::audioRowStateOf(inLongNote.get());
    EXPECT_TRUE(inLongNote->press(kOnRing));
    // The end of the upload shows in the row's own media: the action becomes 1 and the path
    // changes from the local file to the task's object key.
    ASSERT_TRUE(waitUntil([&] { return row->media().action == 1; }));
    EXPECT_EQ(row->media().path, task.url);
    EXPECT_FALSE(row->showsUploadRing());
    ASSERT_EQ(longNote.uploaded.size(), 1);
    EXPECT_EQ(longNote.uploaded[0].path, task.url);
    EXPECT_EQ(longNote.uploaded[0].action, 1);
    // The stored object is compared byte for byte with the file written by storedUpload(), so the
    // resumed upload was complete.
    EXPECT_EQ(state().objects.value(task.url), pattern(3000));
    EXPECT_TRUE(windowCalls.calls.isEmpty());
    // The row now hands the main window the stored copy to play.
    inLongNote->press({300, 20});
    ASSERT_EQ(windowCalls.calls.size(), 1);
    EXPECT_EQ(windowCalls.calls[0].args.value("media").toObject().value("path").toString(), task.url);
}

TEST_F(AudioRowTest, ARunningUploadPausesOnlyInAWritableEditor) {
    UploadTask task = storedUpload("a6", UploadStatus::waiting, std::nullopt);
    // The service never answers this upload, which keeps it running long enough to be paused. It
    // is set before the task is added, as the upload may start at once.
    service->setBehaviour("/oss/vorlen-local/" + task.url, local::Behaviour{.never = true, .times = 1});
    uploads->addTask(task);
    env.readOnly = true;
    const auto v = view(localAudio("a6"), mainHosts());
    auto* row = editor::audioRowStateOf(v.get());
    ASSERT_TRUE(waitUntil([&] { return row->uploadRunning(); }));
    ASSERT_TRUE(row->showsUploadRing());
    v->press(kOnRing);
    QCoreApplication::processEvents();
    // In a read-only editor the press on the ring changes nothing.
    EXPECT_TRUE(row->uploadRunning());
    env.readOnly = false;
    v->press(kOnRing);
    // The manager's copy in memory is checked, so the pause reached the upload itself and not just
    // the row. The ring stays, since a paused upload can be resumed.
    ASSERT_TRUE(waitUntil([&] { return uploads->taskInMemory("a6")->status == UploadStatus::paused; }));
    EXPECT_FALSE(row->uploadRunning());
    EXPECT_TRUE(row->showsUploadRing());
    EXPECT_TRUE(player.calls.isEmpty());
}

TEST_F(AudioRowTest, UnreadableDataGivesAnEmptyBlockAndTheLongNoteCopyReplacesTheEmbedsData) {
    LogCapture logs;
    // The file id is a number where text is expected. The view is still made, but it has no row
    // state and takes no space, and the log names the field.
    const auto bad = view({{"file_id", 12}}, mainHosts());
    EXPECT_EQ(editor::audioRowStateOf(bad.get()), nullptr);
    EXPECT_EQ(bad->size(600), QSizeF(0, 0));
    EXPECT_TRUE(logs.contains("file_id"));

    FakeLongNote longNote;
    longNote.saved.insert("a7",
                          audio({{"file_id", "a7"}, {"path", "k/a7.mp3"}, {"duration", 9}, {"action", 1}}));
    editor::MediaHosts hosts = mainHosts();
    hosts.longNote = &longNote;
    // The embed still has its local path, while the long note already holds the uploaded copy
    // under the same file id. A writable view shows the saved copy.
    const auto v = view({{"file_id", "a7"}, {"path", "/tmp/a7.mp3"}, {"duration", 9}}, hosts);
    EXPECT_EQ(editor::audioRowStateOf(v.get())->media().path, QStringLiteral("k/a7.mp3"));
    env.readOnly = true;  // read-only views show the embed's own data
    const auto ro = view({{"file_id", "a7"}, {"path", "/tmp/a7.mp3"}, {"duration", 9}}, hosts);
    EXPECT_EQ(editor::audioRowStateOf(ro.get())->media().path, QStringLiteral("/tmp/a7.mp3"));
}

}  // namespace
}  // namespace vorlen::test
