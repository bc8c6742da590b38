/*
 * Builds the window's trackers and connects them to one another and to the notes page. The lambdas
 * capture this and look at the page hooks when called, so hooks may be set, replaced or cleared
 * after construction. Image extraction runs as a detached coroutine, while file parsing goes to
 * the parse tracker.
 */
#include "notes/tasks/note_tasks.h"

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/raw_store_access.h"
#include "foundation/clock.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "notes/cards/image_ocr_helper.h"
#include "notes/cards/ocr_result_writer.h"

namespace vorlen::notes {

namespace {

// Stored without the notes page: the row is the note's truth until a page lists it.
void storeOnly(const ContentBean& note) {
    if (!db::RawStoreAccess::updateBlockList(db::DbCurrentUser::currentUserId(), {note})) {
        LogUtils::w(QStringLiteral("笔记写入失败: ") + note.unique_id.value_or(QString()));
    }
}

// A member-free coroutine: the writer lives in its frame until the extraction ends.
QCoro::Task<> runImageOcr(DioManager* api, Clock* clock, AutoSummaryTaskHelper* tasks,
                          cards::NoteWrittenCallback written, QString noteId, QStringList fileIds) {
    // The user id is taken once at the start, so a later change of user does not redirect the
    // result. The api, clock and tasks pointers are not owned and must stay valid until the
    // extraction ends.
    cards::StoreOcrResultWriter writer(db::DBManager::instance(), db::DbCurrentUser::currentUserId(),
                                       std::move(written));
    cards::ImageOcrHelper::SummaryDeps deps;
    deps.client = api ? api : &DioManager::getInstance();
    deps.clock = clock;
    deps.tasks = tasks;
    deps.writer = &writer;
    auto running = cards::ImageOcrHelper::startAiSummaryTask(deps, noteId, fileIds);
    const Result<void> done = co_await running;
    if (!done.ok()) {
        LogUtils::w(QStringLiteral("[AutoSummary] 图片识别未完成: ") + noteId);
    }
}

}  // namespace

NoteTasks::NoteTasks(NoteTasksDeps deps) {
    // Resolved once, so the trackers that take a clock share the same one.
    Clock& clock = deps.clock ? *deps.clock : Clock::instance();
    _progress = std::make_unique<SummaryProgressStore>(deps.store, clock);
    // The page's refresh when it is there; the summary tracker has written the row itself.
    auto showOnPage = [this](const ContentBean& note) {
        if (_showNote) {
            _showNote(note);
        }
    };
    AiSummaryDeps summary;
    summary.clock = &clock;
    summary.api = deps.api;
    summary.progress = _progress.get();
    summary.showNote = showOnPage;
    _summaries = std::make_unique<AiSummaryManager>(summary);

    AiParseDeps parse;
    parse.api = deps.api;
    parse.socket = deps.socket;
    // Unlike showOnPage, this falls back to writing the row itself when no page hook is set.
    parse.showNote = [this](const ContentBean& note) {
        if (_showNote) {
            _showNote(note);
        } else {
            storeOnly(note);
        }
    };
    parse.openDetail = [this](const ContentBean& note) {
        if (_openDetail) {
            _openDetail(note);
        }
    };
    _parses = std::make_unique<AiParseManager>(parse);

    AutoSummaryDeps automatic;
    automatic.clock = &clock;
    automatic.store = deps.store;
    automatic.enabled = deps.autoSummaryEnabled;
    automatic.startImageOcr = [this, api = deps.api, c = &clock](const QString& noteId,
                                                                 const QStringList& files) {
        // The recognised text goes into the note, then out through the list's send.
        auto written = [this](const ContentBean& note) {
            if (_sendEdit) {
                _sendEdit(note);
            } else if (_showNote) {
                _showNote(note);
            }
        };
        // _autoSummaries is still null when the lambda is made; it is read at call time, after the
        // assignment below. The returned task is not awaited: a QCoro task starts at once and runs
        // on after its handle is dropped.
        runImageOcr(api, c, _autoSummaries.get(), written, noteId, files);
    };
    automatic.startFileParse = [this](const ContentBean& note, const Media& media) {
        _parses->startTask(note, media);
    };
    _autoSummaries = std::make_unique<AutoSummaryTaskHelper>(automatic);
    // Starts without page finders, which count as no open page until setPages installs them.
    _detailPages = std::make_unique<DetailPageSyncManager>();
    _context = std::make_unique<NoteContextManager>(NoteContextSources{});
}

// Members are destroyed in reverse order of declaration, so _autoSummaries goes before the _parses
// it calls, and _summaries before _progress. Keep that order in the class.
NoteTasks::~NoteTasks() = default;

void NoteTasks::setContextSources(NoteContextSources sources) {
    _context->setSources(std::move(sources));
}

}  // namespace vorlen::notes
