/*
 * Creates, finds and ends the assistant controllers of one window. Each host, the notes page or a
 * note's detail, is reduced to a tag by tagOf(), and open() registers three linked controllers
 * under that tag, joins the main one to the push fan-out and starts them; close() undoes this in
 * an order that respects their pointers to each other. History controllers and the single note
 * selection are made on request and have their own removal calls. The registry owns the
 * controllers, while the configuration and the fan-out they use belong to this object and must
 * outlive them.
 */
#include "app/assistant_wiring.h"

#include <QClipboard>
#include <QGuiApplication>

#include "account/user_info_manager.h"
#include "assistant/ai_assistant_answer_logic.h"
#include "assistant/ai_assistant_bottom_bar_logic.h"
#include "assistant/ai_assistant_logic.h"
#include "assistant/ai_helper_config_util.h"
#include "assistant/assistant_push_fan_out.h"
#include "assistant/history_record_logic.h"
#include "assistant/note_selection_controller.h"
#include "assistant/ui/assistant_popups_view.h"
#include "db/note_list_action_helper.h"
#include "editor/link_opener.h"
#include "foundation/config/user_config_manager.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "foundation/file_select_helper.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "models/model_creator.h"
#include "models/search_result.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/content_controller.h"
#include "notes/search/search_helper.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/page_controller_registry.h"
#include "sync/centrifuge_manager.h"
#include "transfer/upload_manager.h"
#include "transfer/upload_oss_helper.h"

namespace vorlen {

using namespace assistant;

namespace {

/// One page of the server search for the note selection, none when it failed; only the counts
/// are logged.
QCoro::Task<std::optional<QList<ContentBean>>> searchNotePage(notes::SearchHelper* search, QString keyword,
                                                              int page, int size) {
    // A missing search helper gives the same answer as a failed search.
    if (!search) {
        co_return std::optional<QList<ContentBean>>();
    }
    notes::SearchQuery q;
    q.query = keyword;
    q.page = page;
    q.size = size;
    // The figures themselves are ignored: the log gets one fixed line, without numbers or keyword.
    const std::function<void(const TypeStats&)> counts = [](const TypeStats& stats) {
        Q_UNUSED(stats);
        LogUtils::i(QStringLiteral("[笔记选择] 搜索结果计数"));
    };
    // The query and the callback are locals of this coroutine, so they stay alive in its frame
    // while the search is suspended.
    QCoro::Task<std::optional<QList<ContentBean>>> asking = search->searchPage(q, counts);
    std::optional<QList<ContentBean>> notes = co_await std::move(asking);
    co_return notes;
}

}  // namespace

AssistantHosts::AssistantHosts(AppSession& session, notes::ContentBottomController* composer, QObject* parent)
    : QObject(parent),
      _session(&session),
      _composer(composer),
      _composerGuard(composer),
      _config(std::make_unique<AiHelperConfigUtil>(&session.services().apiClient())),
      _fanOut(std::make_unique<AssistantPushFanOut>(session.services().syncSocket())) {
    // The handler is registered with a process-wide manager and may be called after this object
    // has gone; the guarded pointer then turns it into a no-op.
    QPointer<AssistantHosts> self(this);
    CentrifugeManager::instance().registerEventHandler(
        CentrifugeSubscribeType::aiAssistantHintIssue,
        [self](const QJsonObject& data, const QString& eventType) {
            if (self) {
                self->_fanOut->hint(data, eventType);
            }
        });
}

AssistantHosts::~AssistantHosts() {
    // The session may have ended first, in which case there is no registry left to clear.
    // Otherwise the controllers are removed in this body, before _config and _fanOut are
    // destroyed, because the assistants were given a plain pointer to the configuration. Removing
    // by type spares this object a list of the open tags.
    if (_session) {
        PageControllerRegistry& registry = _session->controllers();
        // Every host made here goes with the page whose composer its answers are saved through.
        registry.removeType<AiAssistantLogic>();
        registry.removeType<AiAssistantBottomBarLogic>();
        registry.removeType<AiAssistantAnswerLogic>();
        registry.removeType<HistoryRecordLogic>();
        registry.removeType<NoteSelectionController>();
    }
}

// No model gives the empty tag; a summary of note "n1" gives "noteSummary:n1". A model without a
// note id keeps the bare colon at the end, so it still differs from the empty tag.
QString AssistantHosts::tagOf(const std::optional<AiAssistantTypeModel>& model) {
    if (!model) {
        return {};
    }
    return assistantTypeName(model->type) + QLatin1Char(':') + hostNoteUniqueId(model).value_or(QString());
}

// Needs a live session, since it reaches the registry without a check. Calling it again for the
// same host is cheap and starts nothing twice: the registered controller is returned as it is.
AiAssistantLogic& AssistantHosts::open(const std::optional<AiAssistantTypeModel>& model) {
    PageControllerRegistry& registry = _session->controllers();
    const QString tag = tagOf(model);
    if (AiAssistantLogic* existing = registry.find<AiAssistantLogic>(tag)) {
        return *existing;
    }
    AppServices& services = _session->services();
    AssistantDeps deps;
    deps.client = &services.apiClient();
    deps.socket = &services.syncSocket();
    deps.config = _config.get();
    deps.isOnline = [] { return ConnectivityManager::getInstance().isConnected(); };
    deps.toast = [](const QString& text) { ToastUtil::showToast(text); };
    deps.sendAction = [](const QString& code) { (void)UserActionManager::instance().sendAction(code); };

    AnswerDeps answer;
    answer.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    answer.openUrl = [](const QUrl& url) { editor::LinkOpener::instance().open(url); };
    QPointer<AssistantHosts> self(this);
    // The answers controller lives in the registry, not in this object, hence the guarded pointer.
    answer.openNotePreview = [self](const ContentBean& note) {
        if (self) {
            self->openNotePreview(note);
        }
    };
    answer.findNote = [](const QString& id) -> std::optional<ContentBean> {
        const auto stored = db::NoteListActionHelper::instance().findNoteByUniqueId(id, true);
        return stored ? db::NoteListActionHelper::toNote(*stored) : std::nullopt;
    };
    // The header only forward-declares the composer, so its lifetime is watched through a guarded
    // QObject pointer beside the plain one. The check is made once, as the host opens; a composer
    // already gone is passed as null.
    answer.mainBottomVM = _composerGuard ? _composer : nullptr;

    AttachmentDeps attach;
    attach.pickFile = [](QStringList extensions) {
        return FileSelectHelper::onTapPickFile(std::move(extensions));
    };
    attach.pickImages = [] { return FileSelectHelper::onTapPickFromGallery({}); };
    attach.copyIn = [](const QString& source, const QString& kind, const QString& id) {
        return UploadOSSHelper::copyIntoDataFolder(source, kind, id);
    };
    attach.uploads = &UploadManager::instance();
    // Read once when the host opens, whereas the user id, environment and limits below are
    // functions and are read when called.
    attach.homePath = DataPaths::mediaRoot(UserInfoManager::instance().getUserId());
    attach.userId = [] { return QString::number(UserInfoManager::instance().getId()); };
    attach.environment = [] { return Environment::instance().current(); };
    attach.limits = [] { return UserConfigManager::instance().aiAssistantFileLimitConfig(); };
    attach.newId = [] { return ModelCreator::newId(); };

    auto logic = std::make_unique<AiAssistantLogic>(deps, model);
    auto bar = std::make_unique<AiAssistantBottomBarLogic>(deps, model);
    auto answers = std::make_unique<AiAssistantAnswerLogic>(deps, answer, model);
    // The three know each other by plain pointers. These stay right when the owners are moved into
    // the registry below, as moving a unique_ptr does not move the object.
    logic->setCompanions(bar.get(), answers.get());
    bar->setAssistant(logic.get());
    bar->setAttachmentDeps(std::move(attach));
    answers->setAssistant(logic.get());
    AiAssistantLogic& made = registry.put(std::move(logic), tag);
    AiAssistantBottomBarLogic& madeBar = registry.put(std::move(bar), tag);
    registry.put(std::move(answers), tag);
    _fanOut->join(&made);
    // Started only after all three are registered and the fan-out is joined, so start-up code can
    // already find its companions by tag. The bar starts before the assistant.
    madeBar.onInit();
    made.onInit();
    return made;
}

// Does nothing for a host that was never opened. The host's history controller is left alone;
// removeHistory() ends that one.
void AssistantHosts::close(const std::optional<AiAssistantTypeModel>& model) {
    if (!_session) {
        return;
    }
    PageControllerRegistry& registry = _session->controllers();
    const QString tag = tagOf(model);
    if (AiAssistantLogic* logic = registry.find<AiAssistantLogic>(tag)) {
        // Leaves the fan-out before closing, so no push is passed to a controller that has shut
        // down.
        _fanOut->leave(logic);
        logic->onClose();
    }
    if (AiAssistantBottomBarLogic* bar = registry.find<AiAssistantBottomBarLogic>(tag)) {
        bar->onClose();
    }
    // The assistant goes last because the other two were given pointers to it.
    registry.remove<AiAssistantAnswerLogic>(tag);
    registry.remove<AiAssistantBottomBarLogic>(tag);
    registry.remove<AiAssistantLogic>(tag);
}

AiAssistantLogic* AssistantHosts::findAssistant(const std::optional<AiAssistantTypeModel>& model) {
    return _session ? _session->controllers().find<AiAssistantLogic>(tagOf(model)) : nullptr;
}

// With create false this is a pure lookup that may return null; with create true it returns null
// only when the session is gone.
HistoryRecordLogic* AssistantHosts::history(const std::optional<AiAssistantTypeModel>& model, bool create) {
    if (!_session) {
        return nullptr;
    }
    PageControllerRegistry& registry = _session->controllers();
    const QString tag = tagOf(model);
    if (HistoryRecordLogic* existing = registry.find<HistoryRecordLogic>(tag)) {
        return existing;
    }
    if (!create) {
        return nullptr;
    }
    return &registry.put(std::make_unique<HistoryRecordLogic>(model, &_session->services().apiClient()), tag);
}

void AssistantHosts::removeHistory(const std::optional<AiAssistantTypeModel>& model) {
    if (_session) {
        _session->controllers().remove<HistoryRecordLogic>(tagOf(model));
    }
}

// One controller without a tag serves the whole window, so hosts share it.
NoteSelectionController* AssistantHosts::noteSelection(bool create) {
    if (!_session) {
        return nullptr;
    }
    PageControllerRegistry& registry = _session->controllers();
    if (NoteSelectionController* existing = registry.find<NoteSelectionController>()) {
        return existing;
    }
    if (!create) {
        return nullptr;
    }
    // The search helper is taken when the controller is made. A later setViewParts() does not
    // reach a controller that already exists.
    notes::SearchHelper* search = _parts.search;
    NoteSelectionController::Search page = [search](QString keyword, int number, int size) {
        return searchNotePage(search, std::move(keyword), number, size);
    };
    return &registry.put(std::make_unique<NoteSelectionController>(std::move(page)));
}

void AssistantHosts::removeNoteSelection() {
    if (_session) {
        // The empty tag matches the untagged registration in noteSelection().
        _session->controllers().remove<NoteSelectionController>(QString());
    }
}

// Copies the view parts as they are now, so parts set later show up only in the result of a new
// call. Before setViewParts() the pictures and frames are null.
assistant::ui::AssistantViewHosts AssistantHosts::viewHosts() {
    assistant::ui::AssistantViewHosts hosts;
    hosts.images = _parts.images;
    hosts.media = _parts.media;
    hosts.frames = _parts.frames;
    hosts.findNote = [](const QString& id) -> std::optional<ContentBean> {
        const auto stored = db::NoteListActionHelper::instance().findNoteByUniqueId(id, true);
        return stored ? db::NoteListActionHelper::toNote(*stored) : std::nullopt;
    };
    QPointer<AssistantHosts> self(this);
    hosts.openNotePreview = [self](const ContentBean& note) {
        if (self) {
            self->openNotePreview(note);
        }
    };
    hosts.openUrl = [](const QUrl& url) { editor::LinkOpener::instance().open(url); };
    return hosts;
}

// Does nothing when no window supplier is set or the supplier has no window to offer.
void AssistantHosts::openNotePreview(const ContentBean& note) {
    QWidget* window = _parts.window ? _parts.window() : nullptr;
    if (window) {
        (void)assistant::ui::showNoteDetailDialog(window, *this, note);
    }
}

// Picks the first tag whose name matches exactly. False means no session, no notes page or no such
// tag.
bool AssistantHosts::selectTag(const QString& name) {
    if (!_session) {
        return false;
    }
    notes::ContentController* page = _session->controllers().find<notes::ContentController>();
    if (!page) {
        return false;
    }
    for (const TagList& tag : page->pageTagList()) {
        if (tag.name == name) {
            page->tagSelect(tag);
            // Leaves at once, so the loop does not continue over tags that the selection may have
            // changed.
            return true;
        }
    }
    return false;
}

void AssistantHosts::sendAction(const QString& code) {
    (void)UserActionManager::instance().sendAction(code);
}

}  // namespace vorlen
