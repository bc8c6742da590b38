/*
 * Hosts the long-note page in a sub-window process and connects it to the main window through the
 * hub client. The constructor builds the controller with its upload hooks before the window's
 * arguments are known; start() then applies the arguments, initialises the controller and puts the
 * page into the window. On closing, the page's own steps run first and the client is flushed after
 * them. Controller and page share one list of upload ids: the first fills it, the second reads it
 * to pause them.
 */
#include "app/long_note_window.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

#include "db/db_current_user.h"
#include "db/tag_action_helper.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/event_bus.h"
#include "foundation/ulid.h"
#include "long_note/long_note_controller.h"
#include "long_note/long_note_protocol.h"
#include "long_note/ui/long_note_page.h"
#include "notes/composer/key_value_store_access.h"
#include "shell/window_hub.h"
#include "transfer/upload_manager.h"
#include "transfer/upload_oss_helper.h"
#include "voice/multi_window_voice_input.h"
#include "voice/realtime_voice_input_manager.h"
#include "voice/realtime_voice_quill_binding.h"

namespace vorlen {

LongNoteWindowProcess::LongNoteWindowProcess(QWidget* window, WindowHubClient* client, Clock* clock,
                                             QObject* parent)
    : QObject(parent), _window(window), _client(client), _clock(clock) {
    long_note::LongNoteControllerDeps deps;
    deps.calls = client;
    deps.clock = clock;
    deps.userId = [] { return db::DbCurrentUser::currentUserId(); };
    QStringList* queued = &_queued;
    // The id is noted before the upload manager gets the task, so pauseUploads in start() covers
    // what was queued through here. Ids are not removed again, so a pause may also name a finished
    // task.
    deps.queueUpload = [queued](const UploadTask& task) {
        queued->append(task.id);
        UploadManager::instance().addTask(task);
    };
    deps.completedUpload = [](const QString& fileId) -> std::optional<QString> {
        // Gives the url just for a task that is in memory and completed; otherwise the answer is
        // empty.
        const std::optional<UploadTask> task = UploadManager::instance().taskInMemory(fileId);
        if (task && task->status == UploadStatus::completed) {
            return task->url;
        }
        return std::nullopt;
    };
    deps.copyIntoDataFolder = [](const QString& source, const QString& kind, const QString& fileId) {
        return UploadOSSHelper::copyIntoDataFolder(source, kind, fileId);
    };
    _controller = std::make_unique<long_note::LongNoteController>(deps);
    window->installEventFilter(this);
    // Calls that come before start() has built the page are dropped here.
    connect(client, &WindowHubClient::callReceived, this,
            [this](qint64, const QString& method, const QString& argument) {
                if (_page) {
                    _page->onWindowMessage(method, argument);
                }
            });
}

// The window is the page's parent; if it has gone first, the QPointer is null and the delete does
// nothing.
LongNoteWindowProcess::~LongNoteWindowProcess() {
    // The page goes before the controller it shows.
    delete _page.data();
}

long_note::LongNotePage* LongNoteWindowProcess::page() const {
    return _page.data();
}

// While a page exists, or once the window has gone, further arguments are ignored, which also
// keeps the font from being scaled twice.
void LongNoteWindowProcess::start(const QJsonObject& arguments) {
    if (_page || !_window) {
        return;
    }
    const long_note::LongNoteWindowArgs args = long_note::LongNoteWindowArgs::fromJson(arguments);
    if (!args.appVersionNumber.isEmpty()) {
        AppGlobals::instance().appVersionNumber = args.appVersionNumber;
    }
    AppGlobals::textScaleNotifier().setValue(args.textScale);
    QFont font = QApplication::font();
    // A font set in pixels reports a point size of -1 and is left alone. Otherwise 10 points at a
    // scale of 1.2 become 12, set before the page is built so that its widgets start with that
    // font.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * args.textScale);
        QApplication::setFont(font);
    }
    _controller->init(args);
    long_note::LongNotePageDeps deps;
    WindowHubClient* client = _client;
    deps.saveWindowSize = [client](QSizeF size) {
        client->send(0, long_note::method::kSaveWindowSize,
                     long_note::jsonText(
                         QJsonObject{{"width", size.width()},
                                     {"height", size.height()},
                                     {"requestId", QString::number(QDateTime::currentMSecsSinceEpoch())}}));
    };
    // Paused, not dropped: the next window resumes them.
    const QStringList* queued = &_queued;
    deps.pauseUploads = [queued] {
        for (const QString& id : *queued) {
            UploadManager::instance().pauseTask(id);
        }
    };
    // The user's tags are read once, when the window opens.
    _store = std::make_unique<notes::KeyValueStoreAccess>(AppStorageUtil::store());
    // The page gets plain pointers to the store and the dictation slot. They stay valid because
    // the destructor deletes the page before the members go.
    deps.tagInput.store = _store.get();
    deps.tagInput.userId = [] { return db::DbCurrentUser::currentUserId(); };
    const QList<TagList> tags = db::TagActionHelper::instance().getTagList();
    deps.tagInput.userTags = [tags] { return tags; };
    // Dictation runs in the main window's voice-input broker, for this window's id.
    _dictation = std::make_unique<RealtimeVoiceInputManager>();
    RealtimeVoiceInputManager* slot = _dictation.get();
    const qint64 ownId = client->windowId();
    deps.dictation = [client, slot, ownId](editor::RichTextController* editor) {
        RealtimeVoiceInputOptions voice;
        voice.manager = slot;
        voice.sessionFactory = [client, ownId]() -> std::unique_ptr<RealtimeVoiceInputSession> {
            return std::make_unique<MultiWindowRealtimeVoiceInputSession>(
                MultiWindowVoiceInputDeps{client, &EventBus::instance(), ownId, nullptr});
        };
        return std::unique_ptr<notes::DictationBinding>(
            std::make_unique<RealtimeVoiceQuillBinding>(editor, std::move(voice)));
    };
    // The media views send their playback to the main window.
    deps.media.hosts.windowId = int(ownId);
    deps.media.hosts.windowCalls = client;
    deps.clock = _clock;
    _page = new long_note::LongNotePage(_controller.get(), deps, _window);
    auto* layout = _window->layout() ? _window->layout() : new QVBoxLayout(_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_page);
    _window->setWindowTitle(QStringLiteral("笔记"));
    _page->editor()->setFocus();
}

// Reached from the window's close event and from the hub's close operation in main. Without a page
// there are no closing steps and just the flush remains.
void LongNoteWindowProcess::close() {
    if (_page) {
        _page->onCloseEvent();
    }
    if (_client) {
        _client->flush();
    }
}

bool LongNoteWindowProcess::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Close) {
        close();
    }
    // The close event is watched, not consumed, so the window still closes.
    return QObject::eventFilter(watched, event);
}

}  // namespace vorlen
