/*
 * Sets up what the media controls depend on and records the effects that would otherwise leave the
 * test: opened files, AI clicks, points, URLs and voice plays end up in members that tests read.
 * MediaBlockTest creates the managers over the transfer fixture's tokens and fills deps with plain
 * pointers and callbacks into itself. A control built from deps must therefore be gone before
 * TearDown, as a local of the test body is.
 */
#pragma once

#include <QStringList>

#include <memory>

#include "controls/media/ai_parse_tracker.h"
#include "controls/media/media_block_deps.h"
#include "controls/media/media_image_source.h"
#include "editor/media_hosts.h"
#include "platform/system_file_opener.h"
#include "support/recording_toast_notifier.h"
#include "transfer/download_manager.h"
#include "transfer/transfer_fixture.h"
#include "transfer/upload_manager.h"

namespace vorlen::controls::test {

/// The desktop's file opener: "open|path" and "reveal|path".
class RecordingFileOpener final : public platform::SystemFileOpener {
public:
    void openWithDefaultProgram(const QString& path) override { calls.append("open|" + path); }
    void revealInFolder(const QString& path) override { calls.append("reveal|" + path); }
    // Both kinds of call share one list, so their order can be checked as well.
    QStringList calls;
};

/// The AI task tracker of the note utilities (another issue builds it): registrations by owner,
/// clicks recorded, and reports pushed by the test.
class FakeAiParseTracker final : public AiParseTracker {
public:
    // Keyed by owner, so a second registration by the same owner replaces the first. Of the note,
    // just the id is kept, empty if it has none.
    void addTaskNotify(const ContentBean& note, QObject* owner, Callback callback) override {
        callbacks[owner] = {note.id.value_or(QString()), std::move(callback)};
    }
    void clearTaskNotify(const ContentBean&, QObject* owner) override { callbacks.remove(owner); }
    // Starts no task: the test plays the tracker's part by calling lastUpdate itself, and a later
    // click replaces it. The caller's note is changed in place, except that a first attachment
    // with status 2 keeps it.
    void clickParseTask(ContentBean& note,
                        std::function<void(const std::optional<AiParseReport>&)> update) override {
        clicks.append(note.id.value_or(QString()));
        lastUpdate = std::move(update);
        if (note.attachment && !note.attachment->isEmpty() && note.attachment->first().embeddingStatus != 2) {
            (*note.attachment)[0].embeddingStatus = 0;  // the tracker stores "submitted"
        }
    }
    /// Pushes a report to every callback registered for `noteId`.
    void report(const QString& noteId, const std::optional<AiParseReport>& r, const ContentBean& note) {
        // Callbacks must not register or clear an owner while this runs, as that would change the
        // hash being walked. Their order is unspecified.
        for (const auto& entry : callbacks) {
            if (entry.first == noteId) {
                entry.second(r, note);
            }
        }
    }

    // Nothing here watches the owners' lifetime: an owner has to clear its entry before it is
    // destroyed, or report() would still call it.
    QHash<QObject*, std::pair<QString, Callback>> callbacks;
    QStringList clicks;
    std::function<void(const std::optional<AiParseReport>&)> lastUpdate;
};

/// The transfer fixture with the window's managers, the media deps over them and every
/// outside effect (opener, points, toasts, URLs) recorded.
class MediaBlockTest : public vorlen::test::TransferTest {
protected:
    void SetUp() override {
        // Comes first because the managers below take the tokens from the base fixture.
        TransferTest::SetUp();
        downloads = std::make_unique<DownloadManager>(tokens.get());
        downloads->setTimeouts(3000, 3000);
        DownloadManager::setInstance(downloads.get());
        uploads = std::make_unique<UploadManager>(tokens.get());
        uploads->setTimeouts(3000, 3000);
        UploadManager::setInstance(uploads.get());
        images = std::make_unique<MediaImageSource>(tokens.get());
        deps.uploads = uploads.get();
        deps.downloads = downloads.get();
        deps.images = images.get();
        deps.aiParse = &tracker;
        deps.opener = &opener;
        // Reads the flag at each call, so a test can set aiOffered after SetUp has run.
        deps.showAiAVParse = [this] { return aiOffered; };
        deps.sendPoint = [this](PointActionType t) { points.append(t); };
        deps.openUrl = [this](const QUrl& u) { urls.append(u.toString()); };
        deps.playVoice = [this](const ContentBean& n, qint64 s) {
            plays.append(n.id.value_or(QString()) + ":" + QString::number(s));
        };
    }
    void TearDown() override {
        images.reset();
        // The shared instance is cleared before the manager is destroyed, so nobody can fetch a
        // dangling pointer through it. The base is torn down last, since the managers were given
        // its tokens.
        UploadManager::setInstance(nullptr);
        uploads.reset();
        DownloadManager::setInstance(nullptr);
        downloads.reset();
        TransferTest::TearDown();
    }

    std::unique_ptr<DownloadManager> downloads;
    std::unique_ptr<UploadManager> uploads;
    std::unique_ptr<MediaImageSource> images;
    RecordingFileOpener opener;
    FakeAiParseTracker tracker;
    vorlen::test::RecordingToastNotifier toasts;
    MediaBlockDeps deps;
    bool aiOffered = false;
    QList<PointActionType> points;
    QStringList urls;
    QStringList plays;
};

}  // namespace vorlen::controls::test
