/*
 * Builds the main window's side of the long-note window and runs the steps before it opens. The
 * constructor makes the stores, the saver and the media helpers, hands plain pointers to them to
 * the window manager, and registers that manager for window calls and for logout. Several values
 * are read through lambdas at call time, since they may appear or change after construction.
 * open() turns a note, or the wish for a new one, into a request: it settles the creation time,
 * finds a draft, asks the user about it and passes the result to the manager.
 */
#include "app/long_note_wiring.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>

#include "controls/clipboard_image_paster.h"
#include "controls/media/note_draft_store.h"
#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/data_paths.h"
#include "foundation/date_format_util.h"
#include "foundation/dialog_presenter.h"
#include "foundation/file_select_helper.h"
#include "foundation/local_log.h"
#include "long_note/clipboard_image_file.h"
#include "long_note/long_note_saver.h"
#include "long_note/long_note_window_manager.h"
#include "notes/composer/composer_ports.h"
#include "notes/composer/ffmpeg_frame_extractor.h"
#include "notes/composer/key_value_store_access.h"
#include "notes/content_controller.h"
#include "shell/app_session.h"
#include "shell/multi_window_manager.h"
#include "shell/ui/app_shell.h"
#include "shell/window_hub.h"
#include "shell/window_hub_window_service.h"

namespace vorlen {

namespace {

const QStringList kPickable{"jpg", "jpeg", "png", "gif", "webp", "mp4", "avi", "mkv", "mov", "wmv", "flv"};

QCoro::Task<std::optional<QStringList>> pickFiles(bool imagesAndVideos) {
    if (imagesAndVideos) {
        co_return co_await FileSelectHelper::onTapPickFromGallery(kPickable, true);
    }
    // One chosen path becomes a list of one, so both pickers answer in the same form; no choice
    // stays nullopt, not an empty list.
    const std::optional<QString> one = co_await FileSelectHelper::onTapPickFile({});
    co_return one ? std::optional<QStringList>(QStringList{*one}) : std::nullopt;
}

QCoro::Task<std::optional<QString>> clipboardImage(controls::ClipboardFileSource* files) {
    long_note::ClipboardImageSources sources;
    sources.files = files;
    sources.bitmap = [] { return controls::ClipboardImagePaster::systemClipboardImage(); };
    sources.folder = DataPaths::dataDir() + QStringLiteral("/clipboard_images");
    co_return co_await long_note::readClipboardImageFile(sources);
}

// Both parameters are taken by value, because the coroutine's frame must own them while signing is
// suspended. The hosts are asked for anew at each signing, and an empty function gives default
// ones.
QCoro::Task<std::optional<QString>> signWith(std::function<editor::MediaHosts()> hosts, QString key) {
    const editor::MediaHosts now = hosts ? hosts() : editor::MediaHosts{};
    co_return co_await editor::signMediaUrl(now, key);
}

QCoro::Task<> writeVideoThumb(notes::FfmpegFrameExtractor* frames, QString videoPath, QString target) {
    QCoro::Task<Result<QString>> extracting = frames->extractFrameTo(videoPath, target);
    const Result<QString> written = co_await extracting;
    if (!written.ok()) {
        LogUtils::w(QStringLiteral("视频缩略图生成失败: ") + written.error().message);
    }
}

// The main window's video page, asked for when a video is to be shown.
class ForwardedVideoHost final : public editor::VideoPlayerHost {
public:
    explicit ForwardedVideoHost(std::function<editor::MediaHosts()> hosts) : _hosts(std::move(hosts)) {}
    void showVideo(const Media& media) override {
        // Without a hosts function or a video page the request is ignored.
        if (editor::VideoPlayerHost* page = _hosts ? _hosts().videoPlayer : nullptr) {
            page->showVideo(media);
        }
    }

private:
    std::function<editor::MediaHosts()> _hosts;
};

}  // namespace

/// The safety box's list as the saver sees it: the box given later, or nothing.
class LongNoteWindowWiring::BoxList final : public notes::SafetyBoxNoteList {
public:
    void updateNoteItem(const ContentBean& note, bool replace) override {
        if (target) {
            target->updateNoteItem(note, replace);
        }
    }
    notes::SafetyBoxNoteList* target = nullptr;
};

// Works after construction because the saver holds the BoxList and not the box itself; null makes
// box updates do nothing again. The box is not owned.
void LongNoteWindowWiring::setSafetyBox(notes::SafetyBoxNoteList* box) {
    _boxList->target = box;
}

LongNoteWindowWiring::LongNoteWindowWiring(Deps deps) : _deps(std::move(deps)) {
    _service = std::make_unique<WindowHubWindowService>(*_deps.hub, _deps.screenSize);
    _store = std::make_unique<notes::KeyValueStoreAccess>(AppStorageUtil::store());
    _drafts = std::make_unique<controls::NoteDraftStore>(db::DBManager::instance());
    AppShell* shell = _deps.shell;
    long_note::LongNoteSaverDeps saverDeps;
    // Looked up at each call, since this object can be built before the notes page is installed,
    // as main does.
    saverDeps.mainVM = [shell] { return shell->session().controllers().find<notes::ContentController>(); };
    _boxList = std::make_unique<BoxList>();
    saverDeps.safetyBox = _boxList.get();
    _saver = std::make_unique<long_note::LongNoteSaver>(saverDeps);

    long_note::LongNoteWindowManagerDeps m;
    m.windows = _deps.windowService ? _deps.windowService : _service.get();
    m.calls = _deps.hub;
    m.drafts = _drafts.get();
    m.saver = _saver.get();
    m.store = _store.get();
    m.userId = [] { return db::DbCurrentUser::currentUserId(); };
    m.appVersion = [] { return AppGlobals::appVersion(); };
    m.textScale = [] { return AppGlobals::textScaleNotifier().value(); };
    MultiWindowManager* windows = _deps.windows;
    m.stopDictation = [windows](qint64 id) { windows->stopDictationForWindow(id); };
    m.pickFiles = pickFiles;
    // A picked video's thumbnail, "<its name>.jpg" in the user's video folder, where the window's
    // inserted video looks for it.
    _frames = std::make_unique<notes::FfmpegFrameExtractor>([] { return QString(); });
    notes::FfmpegFrameExtractor* frames = _frames.get();
    m.extractVideoThumb = [frames](const QString& videoPath) {
        // completeBaseName() cuts at the last dot: trip.day1.mp4 gives trip.day1.jpg, where
        // baseName() would give trip.jpg.
        const QString target = DataPaths::mediaRoot(db::DbCurrentUser::currentUserId()) +
                               QStringLiteral("/video/") + QFileInfo(videoPath).completeBaseName() +
                               QStringLiteral(".jpg");
        // The task starts at this call and dropping it does not cancel it, so the callback need
        // not wait for the frame. A failed extraction is reported in the log alone.
        QCoro::Task<> writing = writeVideoThumb(frames, videoPath, target);
        Q_UNUSED(writing);
    };
    controls::ClipboardFileSource* files = _deps.clipboardFiles;
    m.clipboardImage = [files] { return clipboardImage(files); };
    _video = std::make_unique<ForwardedVideoHost>(_deps.editorMedia);
    m.video = _video.get();
    // The audio host is taken once, now, while the video page above is asked for at each showing.
    m.audio = _deps.editorMedia ? _deps.editorMedia().audio : nullptr;
    const auto hosts = _deps.editorMedia;
    m.signUrl = [hosts](QString key) { return signWith(hosts, std::move(key)); };
    m.raiseMainWindow = [shell] { shell->raiseWindow(); };
    // Declared last in the class, the manager is destroyed first, so the helpers that `m` points
    // to outlive it. Keep that order when adding members.
    _manager = std::make_unique<long_note::LongNoteWindowManager>(m);
    QObject::connect(_service.get(), &WindowHubWindowService::windowGone, _manager.get(),
                     &long_note::LongNoteWindowManager::windowGone);
    _deps.windows->setLongNoteCallReceiver(_manager.get());
    long_note::LongNoteWindowManager* manager = _manager.get();
    shell->session().teardown().setLongNoteCloser([manager] { manager->onLogout(); });
}

LongNoteWindowWiring::~LongNoteWindowWiring() {
    // Both hooks hold a plain pointer to the manager, so they are cleared while it still exists.
    // The shell and the windows object must therefore outlive this one.
    _deps.windows->setLongNoteCallReceiver(nullptr);
    _deps.shell->session().teardown().setLongNoteCloser({});
}

QCoro::Task<> LongNoteWindowWiring::open(std::optional<ContentBean> note, bool isSafetyBox,
                                         std::optional<qint64> createTime) {
    long_note::LongNoteWindowManager* manager = _manager.get();
    // While a window is open the given note is not passed on: the manager gets an empty request,
    // and no draft is looked up.
    if (manager->isOpen()) {
        long_note::LongNoteOpen again;
        QCoro::Task<> raising = manager->newLongNoteWindow(std::move(again));
        co_await raising;
        co_return;
    }
    // A new note written while the list shows a calendar day is created on that day.
    if (!note && !createTime) {
        // A time given by the caller wins; without a notes controller it stays empty.
        if (notes::ContentController* page =
                _deps.shell->session().controllers().find<notes::ContentController>()) {
            createTime = page->selectCreateTime();
        }
    }
    const QString user = db::DbCurrentUser::currentUserId();
    // An existing note is looked up by its unique_id, whatever isSafetyBox says; the flag chooses
    // the key for a new note alone.
    const QString key = note          ? note->unique_id.value_or(QString())
                        : isSafetyBox ? controls::NoteDraftModel::newSafetyBoxNoteId(user)
                                      : controls::NoteDraftModel::newNoteId(user);
    controls::NoteDraftStore* drafts = _drafts.get();
    std::optional<controls::NoteDraftModel> draft = drafts->getByNoteId(key);
    // An empty draft is reset as well as deleted, or the question below would still be asked for
    // it.
    if (draft && draft->isEmpty()) {
        (void)drafts->deleteByNoteId(key);
        draft.reset();
    }
    // The answer has three states: true to continue, false to drop, empty when neither callback
    // ran. It lives in a shared_ptr because the callbacks hold it too and may outlast this frame.
    if (draft) {
        // One answer: continue with the draft, or drop it and start from the note.
        auto choice = std::make_shared<std::optional<bool>>();
        // Named first: the awaited call gets no temporaries of this frame.
        std::function<void()> onContinue = [choice] { *choice = true; };
        std::function<void()> onCancel = [choice] { *choice = false; };
        // The box says when the draft was kept.
        const QDateTime kept = QDateTime::fromMSecsSinceEpoch(draft->updatedAt);
        const QString content = isSafetyBox ? kDraftDate + DateFormatUtil::formatYMDHMS(kept) +
                                                  QStringLiteral(" ") + DateFormatUtil::getWeekDay(kept)
                                            : QString();
        const QString confirm = kContinue;
        const QString title = kDraftTitle;
        QCoro::Task<> asking = DialogUtil::showCommonDialog(content, onContinue, confirm, title, onCancel);
        co_await asking;
        // Leaving the dialog without an answer opens nothing and keeps the draft for next time.
        if (!choice->has_value()) {
            co_return;
        }
        // The first star reads the shared_ptr, the second the optional, which the check above has
        // shown to be set. Refusing the draft still opens the window, from the note or as a new
        // one.
        if (!**choice) {
            (void)drafts->deleteByNoteId(key);
            draft.reset();
        }
    }
    long_note::LongNoteOpen how{note, draft, isSafetyBox, createTime};
    QCoro::Task<> opening = manager->newLongNoteWindow(std::move(how));
    co_await opening;
}

}  // namespace vorlen
