/*
 * These fakes and the fixture run the real composer and page controller against the test's own
 * store and an in-process note service. Interfaces that would need a window or a renderer are
 * replaced by recorders, which keep what they were asked for in public fields. SetUp builds from
 * the bottom up: service and global instances, then the page controller, then the composer that
 * points at it; TearDown goes the other way. A test picks files, sends through the composer, and
 * then reads the database, the service's accepted notes or the recorders.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "editor/custom_quill_controller.h"
#include "editor/key_value_access.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/loading_feedback.h"
#include "foundation/key_value_store.h"
#include "local_service/routes/note_service_state.h"
#include "notes/composer/composer_ports.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/key_value_store_access.h"
#include "notes/content_controller.h"
#include "notes/tasks/auto_summary_task_helper.h"
#include "support/recording_toast_notifier.h"
#include "support/service_round_trip.h"
#include "transfer/transfer_fixture.h"
#include "transfer/upload_manager.h"
#include "transfer/upload_oss_helper.h"

namespace vorlen::test {

/// The client's error feedback: it keeps the messages it was asked to show.
class RecordingFeedback final : public LoadingFeedback {
public:
    void showError(const QString& text) override { errors << text; }
    void dismiss() override { ++dismissals; }
    QStringList errors;
    int dismissals = 0;
};

// Nothing is ever selected here and clearing always succeeds, so a note's outcome cannot depend on
// a folder choice.
class NoFolderTree final : public notes::FolderTree {
public:
    QString fullFolderPath(qint64) const override { return {}; }
    bool hasSelection() const override { return false; }
    Result<void> clearFolderSelection() override { return {}; }
};

/// The page's busy overlay: it keeps the texts it showed and whether it is up.
class RecordingOverlay final : public notes::PageOverlay {
public:
    void show(const QString& text) override {
        // The list keeps its texts after a dismissal, so a test can still see an overlay that has
        // already gone; only the flag tells the current state.
        shown << text;
        up = true;
    }
    void dismiss() override { up = false; }
    QStringList shown;
    bool up = false;
};

/// The media blocks' first-frame renderer until it lands: writes a small file beside the video.
class FakeFrames final : public notes::VideoFrameExtractor {
public:
    QCoro::Task<Result<QString>> extractFirstFrame(QString videoPath, QString folder) override {
        // The folder is noted before the failure switch is read, so refused extractions are
        // recorded too.
        calls.append(folder);
        if (fail) {
            co_return Result<QString>::failure(ErrorCode::kFile, QStringLiteral("broken"));
        }
        // The name is derived from the video's path: "a.mp4" gives "a.mp4.frame.png". Tests can
        // predict it, and the same video gives the same path again. The content is three letters,
        // not a picture that can be decoded.
        const QString out = videoPath + QStringLiteral(".frame.png");
        QFile f(out);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("png");
        }
        co_return Result<QString>::success(out);
    }
    QStringList calls;
    bool fail = false;
};

/// The window's automatic summaries over the test's store; the work they start (the image
/// recognition, the file transcription) is recorded.
class RecordedSummaries final {
public:
    // The callbacks capture this object, so it must stay at one address while the helper lives.
    // The switch is read at each call, so a test may flip it after construction.
    RecordedSummaries() {
        notes::AutoSummaryDeps deps;
        deps.enabled = [this] { return enabled; };
        deps.startImageOcr = [this](const QString& uid, const QStringList& ids) {
            // One entry per start, such as "note|id1,id2".
            ocr.append(uid + "|" + ids.join(','));
        };
        deps.startFileParse = [this](const ContentBean& note, const Media& m) {
            videos.append(note.unique_id.value_or(QString()) + "|" + m.id.value_or(QString()));
        };
        helper = std::make_unique<notes::AutoSummaryTaskHelper>(deps);
    }
    /// The stored tasks as "type|note|media ids".
    [[nodiscard]] QStringList created() const {
        QStringList out;
        // Ordering by id makes the list comparable as a whole. A failed query gives an empty list,
        // just as a table without tasks does.
        const auto rows = db::DBManager::instance().select(
            "SELECT task_type, note_id, media_ids FROM TABLE_AUTO_SUMMARY_TASK ORDER BY id");
        for (const auto& r : rows.value_or(db::Rows{})) {
            const auto type = notes::AutoSummaryTaskType(r.value("task_type").toInt());
            // Any type that is neither of the first two is listed as "audioSummary".
            const QString name = type == notes::AutoSummaryTaskType::imageOcr       ? "imageOcr"
                                 : type == notes::AutoSummaryTaskType::videoSummary ? "videoSummary"
                                                                                    : "audioSummary";
            out.append(name + "|" + r.value("note_id").toString() + "|" + r.value("media_ids").toString());
        }
        return out;
    }
    bool enabled = false;
    QStringList ocr, videos;
    std::unique_ptr<notes::AutoSummaryTaskHelper> helper;
};

// Answers at once with the preset value, a refusal unless the test changes it, and counts how
// often it was asked and how often the settings were opened.
class FakeGuide final : public notes::AutoSummaryGuide {
public:
    QCoro::Task<bool> ask() override {
        ++asked;
        co_return answer;
    }
    void openSettings() override { ++settingsOpened; }
    int asked = 0;
    int settingsOpened = 0;
    bool answer = false;
};

// The two lists grow together: the flag at an index belongs to the note at the same index.
class FakeSafetyBoxList final : public notes::SafetyBoxNoteList {
public:
    void updateNoteItem(const ContentBean& note, bool replace) override {
        shown.append(note);
        replaced.append(replace);
    }
    QList<ContentBean> shown;
    QList<bool> replaced;
};

/// The store as the program opens it, the local service with storage, a signed-in user, the
/// notes page controller and a home composer over the real key-value store.
class ComposerTest : public TransferTest {
protected:
    void SetUp() override {
        // The base goes first, because the token store and the service used below come from it.
        TransferTest::SetUp();
        LoadingFeedback::setInstance(&feedback);
        uploads = std::make_unique<UploadManager>(tokens.get());
        UploadManager::setInstance(uploads.get());
        DioManager::getInstance().setBaseUrl(service->baseUrl() + "/");
        DioManager::getInstance().setTimeouts(2000, 2000);
        // This list is static and outlives a test, so entries from an earlier one in the same
        // process are dropped.
        UploadOSSHelper::inProgress().clear();
        kv = std::make_unique<notes::KeyValueStoreAccess>(AppStorageUtil::store());
        notes::ContentControllerDeps deps;
        deps.api = &DioManager::getInstance();
        deps.folders = &folders;
        deps.overlay = &overlay;
        deps.online = [this] { return isOnline; };
        page = std::make_unique<notes::ContentController>(deps);
        // Built last, since it takes raw pointers to the page, the store and the uploads made
        // above.
        composer = makeComposer();
    }
    void TearDown() override {
        // Users go before what they point at: the composer holds the page, the store and the
        // upload manager by raw pointer. The global instance is unset before the manager is
        // destroyed, so it never dangles.
        composer.reset();
        page.reset();
        UploadManager::setInstance(nullptr);
        uploads.reset();
        LoadingFeedback::setInstance(nullptr);
        kv.reset();
        TransferTest::TearDown();
    }
    // Online state and vault key are read through callbacks, so changing those fields later
    // affects a composer that already exists. The encoder pointer is copied here, so a test that
    // sets it must build a new composer afterwards. The caller owns the result, already
    // initialised.
    std::unique_ptr<notes::ContentBottomController> makeComposer(notes::ContentBottomOptions options = {}) {
        notes::ContentBottomDeps deps;
        deps.mainVM = page.get();
        deps.safetyBox = &safetyBox;
        deps.store = kv.get();
        deps.online = [this] { return isOnline; };
        deps.vaultKey = [this] { return vaultKey; };
        deps.frames = &frames;
        deps.summaries = summaries.helper.get();
        deps.summaryGuide = &guide;
        deps.uploads = uploads.get();
        deps.pcmEncoder = pcmEncoder;
        deps.summaryDelayMs = 50;
        auto c = std::make_unique<notes::ContentBottomController>(deps, std::move(options));
        c->onInit();
        return c;
    }
    /// Sends `text` (and what is picked) as the view does, and waits for the note to be written.
    std::optional<bool> send(notes::ContentBottomController& c, const QString& text,
                             const QJsonArray& ops = {}) {
        // Without explicit operations the text becomes a single insert: "hi" gives [{"insert":
        // "hi\n"}]. The closing newline is what a Quill document ends with.
        c.mainContent = ops.isEmpty() ? QJsonArray{QJsonObject{{"insert", text + "\n"}}} : ops;
        c.mainContentStr = text + "\n";
        return runTask(c.recordMessage());
    }
    QString picked(const QString& name, qint64 size = 64) {
        return writeFile(home->filePath("picked/" + name), pattern(size));
    }
    local::NoteServiceState& served() { return service->state<local::NoteServiceState>(); }
    // True as soon as at least this many notes have arrived, so it does not rule out extra ones.
    // The wait keeps the event loop running, which lets pending work go on.
    bool waitPosted(int count, int ms = 8000) {
        return QTest::qWaitFor([&] { return served().accepted.size() >= count; }, ms);
    }
    db::RowMap noteRow(const QString& uid) {
        const auto rows =
            db::DBManager::instance().select("SELECT * FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid});
        // A failed query and an absent note both give an empty map, whose values read as invalid
        // variants.
        return rows && !rows->isEmpty() ? rows->first() : db::RowMap{};
    }
    // Counts the rows returned, so a COUNT(*) query would give 1 whatever it counted. A failed
    // query gives -1, which keeps it apart from "no rows".
    int countRows(const QString& sql, const QVariantList& args = {}) {
        const auto rows = db::DBManager::instance().select(sql, args);
        return rows ? int(rows->size()) : -1;
    }
    QStringList created;
    QString lastCreated() const { return created.isEmpty() ? QString() : created.last(); }
    void track(notes::ContentBottomController& c) {
        // The composer is also the context object, so the connection ends with it. Calling this
        // twice for one composer would record each note twice.
        QObject::connect(&c, &notes::ContentBottomController::noteCreated, &c,
                         [this](const QString& uid) { created.append(uid); });
    }

    RecordingFeedback feedback;
    RecordingToastNotifier toasts;
    NoFolderTree folders;
    RecordingOverlay overlay;
    FakeFrames frames;
    RecordedSummaries summaries;
    FakeGuide guide;
    FakeSafetyBoxList safetyBox;
    // Must be set before makeComposer() to have an effect.
    notes::PcmMp3Encoder* pcmEncoder = nullptr;
    bool isOnline = true;
    std::optional<QByteArray> vaultKey;
    // Declared after the fakes, so these objects are destroyed before the recorders they point at.
    std::unique_ptr<UploadManager> uploads;
    std::unique_ptr<notes::KeyValueStoreAccess> kv;
    std::unique_ptr<notes::ContentController> page;
    std::unique_ptr<notes::ContentBottomController> composer;
};

}  // namespace vorlen::test
