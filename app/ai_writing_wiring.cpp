/*
 * Puts together the AI writing tab of one window and carries its results back into the rest of the
 * app. The constructor builds the services that outlive a page; buildPage() then makes the page
 * and its controller and hands the controller its outside effects as callbacks. A generated note
 * travels through openNotes() into the local table, the notes list and the home tab, while a later
 * save from the writing page only patches the listed copy. The callbacks that reach back into this
 * object hold guarded pointers, because the page and the services can end at different times.
 */
#include "app/ai_writing_wiring.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "account/user_info_manager.h"
#include "controls/media/note_draft_store.h"
#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_list_action_helper.h"
#include "db/raw_store_access.h"
#include "export/export_word_service.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/remote_image_loader.h"
#include "foundation/http/time_util.h"
#include "foundation/remote_log/user_action_manager.h"
#include "models/model_creator.h"
#include "notes/content_controller.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/main_page_controller.h"
#include "shell/main_window_lifecycle.h"
#include "shell/ui/app_shell.h"
#include "transfer/oss_token_manager.h"
#include "voice/realtime_voice_input_controller.h"
#include "writing/generated_note_local_sync.h"
#include "writing/government_writing_draft_store.h"
#include "writing/government_writing_service.h"
#include "writing/template_writing_controller.h"
#include "writing/ui/template_writing_dialogs.h"
#include "writing/ui/template_writing_page.h"

namespace vorlen {

namespace {

// The tab's position in the form that currentIndexChanged reports, so buildPage() can compare the
// two as plain integers.
constexpr int kAiWritingIndex = static_cast<int>(MainPageTab::aiWriting);

// A plain function, so the controller and the regeneration dialog can both take it as their
// callback. The outcome of the report is dropped on purpose.
void sendAction(const QString& eventId) {
    (void)UserActionManager::instance().sendAction(eventId);
}

// Keeps the order of the operations and drops those that do not parse: three operations with a bad
// second one give two items, not an error.
ContentList contentOf(const QJsonArray& operations) {
    ContentList items;
    for (const QJsonValue& op : operations) {
        auto item = ContentItem::fromJson(op.toObject());
        if (item.ok()) {
            items << item.value();
        }
    }
    return items;
}

}  // namespace

// Being a child of the shell, the object ends with it at the latest, which is what makes the plain
// reference to the shell usable.
AiWritingServices::AiWritingServices(AppShell& shell, AiWritingExtras extras)
    : QObject(&shell), _shell(shell), _extras(std::move(extras)) {
    AppServices& services = shell.session().services();
    // The row store has to exist first, since the draft store on the next line is constructed from
    // it.
    _draftRows = std::make_unique<controls::NoteDraftStore>(services.noteStore());
    _drafts = std::make_shared<writing::LocalGovernmentWritingDraftStore>(*_draftRows);
    _service = std::make_shared<writing::GovernmentWritingService>(services.apiClient());
    exporting::ExportWordDeps word;
    word.client = &services.apiClient();
    // Points into this object; _network is declared before _word, so it is destroyed after the
    // export service that uses it.
    word.network = &_network;
    // The document comes back as a stored object; its download address is signed.
    word.sign = [](QString key) -> QCoro::Task<std::optional<QString>> {
        auto signing = OssTokenManager::instance().getOssUrl(key);
        co_return co_await signing;
    };
    _word = std::make_unique<exporting::ExportWordService>(std::move(word));
}

AiWritingServices::~AiWritingServices() {
    // The holder belongs to the parent widget given to buildPage(), which may have deleted it
    // already; the guarded pointer is then null and the delete does nothing. Deleting it in the
    // body ends the page and its controller while the draft rows and the network member still
    // exist.
    delete _holder.data();
}

// Null until buildPage() has run, and null again once the page is destroyed.
writing::ui::TemplateWritingPage* AiWritingServices::page() const {
    return _page.data();
}

// Null in the same cases as page(), because the page becomes the controller's parent.
writing::TemplateWritingController* AiWritingServices::controller() const {
    return _controller.data();
}

// Sets just these three fields and leaves the others as the caller had them. Both users, the page
// and the regeneration dialog, are given this only when voiceSessions is set.
void AiWritingServices::fillVoiceOptions(RealtimeVoiceInputOptions& options) const {
    options.manager = _extras.voice;
    options.sessionFactory = _extras.voiceSessions;
    options.clock = &_shell.session().services().clock();
}

// Turns the snapshot into a finished text note, has GeneratedNoteLocalSync make it available
// through the three ports, and only then switches tabs. A failure is returned with its error and
// leaves the user on the writing page.
Result<void> AiWritingServices::openNotes(const ContentBean& snapshot) {
    ContentBean note = snapshot;
    const qint64 now = TimeUtil::instance().nowSecondTimestamp();
    // The row's id repeats the unique id, whatever id the snapshot carried. The one clock reading
    // above serves both times, so a new note starts with equal creation and update times.
    note.id = snapshot.unique_id;
    note.userId = UserInfoManager::instance().getUserId();
    note.type = QStringLiteral("text");
    note.tags = QStringList();
    note.create_time = now;
    note.update_time = now;
    note.status = 1;
    note.isEdit = false;
    // Stored as the server's copy: the re-send never posts it, and a pull may replace it.
    note.isUploadSuccess = UploadStatusType::uploadSuccess;
    writing::GeneratedNoteLocalSync::Ports ports;
    // toNote() also returns an optional, so a row that is found but gives no note counts as not
    // found.
    ports.findLocal = [](const QString& uniqueId) -> std::optional<ContentBean> {
        const std::optional<db::NoteListItem> item =
            db::NoteListActionHelper::instance().findNoteByUniqueId(uniqueId);
        return item ? db::NoteListActionHelper::toNote(*item) : std::nullopt;
    };
    ports.saveLocal = [](const ContentBean& n) -> Result<void> {
        ContentBean stored = n;
        db::RowMap row = db::RawStoreAccess::fromJson(stored.toDBJson());
        // The snapshot's auto_id is kept out of the upsert, and the owner is set from the
        // database's current user, replacing the value taken from the account above.
        row.take(QStringLiteral("auto_id"));
        row.set(QStringLiteral("userId"), db::DbCurrentUser::currentUserId());
        if (!db::DBActionHelper::upsertNote(row).ok()) {
            return Result<void>::failure(ErrorCode::kStorage, QString());
        }
        return Result<void>::success();
    };
    AppShell* shell = &_shell;
    ports.onAvailable = [shell](const ContentBean& n) {
        // Without a notes list the note is still stored; it is just not inserted into a view.
        if (auto* list = shell->session().controllers().find<notes::ContentController>()) {
            list->insertCreatedNoteIfVisible(n);
        }
    };
    const Result<ContentBean> available = writing::GeneratedNoteLocalSync::ensureAvailable(note, ports);
    if (!available.ok()) {
        return Result<void>::failure(available.error());
    }
    // Reached only with the note available, so the home tab is not opened for a note that could
    // not be stored.
    if (auto* pages = shell->session().controllers().find<MainPageController>()) {
        pages->jumpToPage(static_cast<int>(MainPageTab::home));
    }
    return Result<void>::success();
}

// Changes the list in memory and writes nothing to the database here. A note that is not listed,
// or a missing list controller, leaves things as they are.
void AiWritingServices::updateSavedNoteInList(const QString& noteUniqueId, const QJsonArray& operations,
                                              int wordCount, const QString& plainText) {
    auto* list = _shell.session().controllers().find<notes::ContentController>();
    if (!list) {
        return;
    }
    for (const ContentBean& shown : list->contentList()) {
        if (shown.unique_id != noteUniqueId) {
            continue;
        }
        ContentBean note = shown;
        note.content = contentOf(operations);
        note.numberOfWords = wordCount;
        note.searchStr = plainText;
        note.update_time = TimeUtil::instance().nowSecondTimestamp();
        note.isEdit = false;
        list->updateContentListItem(note);
        // Returns straight after the update, so the loop does not go on over a list that the
        // update may have changed.
        return;
    }
}

// Returns a holder widget that owns the page, which in turn owns the controller. Deleting the
// holder therefore ends both.
QWidget* AiWritingServices::buildPage(QWidget* parent) {
    MainPageController* pages = _shell.session().controllers().find<MainPageController>();
    // Without a page controller no index change would ever arrive, so the page then counts as
    // active from the start.
    const bool active = !pages || pages->currentIndex() == kAiWritingIndex;
    QPointer<AiWritingServices> self(this);
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);

    writing::TemplateWritingDeps deps;
    deps.service = _service;
    deps.drafts = _drafts;
    deps.createNoteUniqueId = [] { return ModelCreator::newId(); };
    // In these coroutine callbacks the captures live in the closure, not in the coroutine's frame,
    // so they are read before the wait and not after it.
    deps.openNotes = [self](ContentBean note) -> QCoro::Task<Result<void>> {
        co_return self ? self->openNotes(note) : Result<void>::failure(ErrorCode::kInvalid, QString());
    };
    deps.onSavedNoteUpdated = [self](QString id, QJsonArray ops, int words, QString plain) {
        if (self) {
            self->updateSavedNoteInList(id, ops, words, plain);
        }
    };
    deps.sendAction = sendAction;
    QPointer<QWidget> area(holder);
    deps.confirmLeave = [area]() -> QCoro::Task<bool> {
        // With the page gone there is nobody to ask, and the answer is to stay.
        if (!area) {
            co_return false;
        }
        auto asking = writing::ui::confirmLeaveForm(area);
        co_return co_await asking;
    };
    deps.askFeedback = [area, self]() -> QCoro::Task<std::optional<QString>> {
        if (!area || !self) {
            co_return std::nullopt;
        }
        // Stays empty without dictation sessions, and the dialog is then opened with an empty
        // function.
        std::function<void(RealtimeVoiceInputOptions&)> voice;
        if (self->_extras.voiceSessions) {
            voice = [self](RealtimeVoiceInputOptions& o) {
                if (self) {
                    self->fillVoiceOptions(o);
                }
            };
        }
        auto asking = writing::ui::showGovernmentWritingRegenerateDialog(area, voice, sendAction);
        co_return co_await asking;
    };
    deps.downloadDocument = [self](ContentBean note) -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        auto exporting = self->_word->exportGovernmentDocument(std::move(note));
        co_await exporting;
    };
    deps.copyText = [](QString text) { QGuiApplication::clipboard()->setText(text); };
    // The holder is the controller's first parent, so it has an owner until the page exists.
    auto* controller = new writing::TemplateWritingController(std::move(deps), active, holder);
    _controller = controller;

    writing::ui::TemplateWritingPageDeps view;
    view.controller = controller;
    DioManager* client = &_shell.session().services().apiClient();
    view.loadIcon = [client](QString url) -> QCoro::Task<std::optional<QImage>> {
        auto loading = RemoteImageLoader::load(*client, url);
        co_return co_await loading;
    };
    if (_extras.voiceSessions) {
        view.voiceOptions = [self](RealtimeVoiceInputOptions& o) {
            if (self) {
                self->fillVoiceOptions(o);
            }
        };
    }
    auto* page = new writing::ui::TemplateWritingPage(std::move(view), holder);
    // Ends after the page's views, which read it until then.
    controller->setParent(page);
    _page = page;
    _holder = holder;
    layout->addWidget(page);
    if (pages) {
        QPointer<writing::TemplateWritingController> owned(controller);
        // The controller is the connection's context, so the connection ends with it.
        connect(pages, &MainPageController::currentIndexChanged, controller, [owned](int index) {
            if (owned) {
                owned->setActive(index == kAiWritingIndex);
            }
        });
    }
    if (MainWindowLifecycle* life = _shell.lifecycle()) {
        connect(life, &MainWindowLifecycle::closing, controller,
                &writing::TemplateWritingController::onWindowClose);
    }
    return holder;
}

// The shell owns the services object, so the factory can keep a plain pointer to it. No page is
// built here; that waits until the shell calls the factory.
AiWritingServices& installAiWritingPage(AppShell& shell, AiWritingExtras extras) {
    auto* services = new AiWritingServices(shell, std::move(extras));
    shell.setMainPageFactory(MainPageTab::aiWriting,
                             [services](QWidget* parent) { return services->buildPage(parent); });
    return *services;
}

}  // namespace vorlen
