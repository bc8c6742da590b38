#include "notes/left_panel/content_left_controller.h"

#include <QFutureWatcher>
#include <QJsonDocument>

#include "db/note_store_reader.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"

namespace vorlen::left_panel {

ContentLeftController::ContentLeftController(ContentLeftDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {
    _helperCount = !_deps.count;
    if (!_deps.count) {
        _deps.count = [](const db::NoteListFilter& f, const QString& user) {
            return db::NoteListActionHelper::instance().countNoteAllType(f, user);
        };
    }
}

ContentLeftController::~ContentLeftController() {
    close();
}

void ContentLeftController::start() {
    if (_dbListener) {
        return;
    }
    _dbListener = onEvent(
        bus::dbDataChange, this, [this](const QVariantMap& c) { listenerDB(c); }, _deps.bus);
    // The page reloads its list from page 1 after each filter change: the counts follow it, with
    // the server's counts by type while an online search filled the list.
    _pageListener = connect(&_deps.page, &notes::ContentController::contentListChanged, this,
                            [this] { initDBLen(_deps.page.onlineSearchStats()); });
    _countListener = connect(&_deps.page, &notes::ContentController::subMenuCountsRequested, this,
                             [this](const std::optional<TypeStats>& stats) { initDBLen(stats); });
    // The panel's first numbers are the store's as it stands: a restarted window lists its notes
    // at once, and the debounce (restarted by every write of the first sync) would show 0 until
    // the writes pause.
    runCount(std::nullopt);
}

void ContentLeftController::close() {
    if (_dbListener) {
        _deps.bus.off(bus::dbDataChange.key(), _dbListener);
        _dbListener = 0;
    }
    disconnect(_pageListener);
    disconnect(_countListener);
    if (_timer) {
        _deps.clock.cancel(*_timer);
        _timer.reset();
    }
}

void ContentLeftController::initDBLen(std::optional<TypeStats> typeStats) {
    if (_timer) {
        _deps.clock.cancel(*_timer);
    }
    _timer = _deps.clock.schedule(kDebounceMs, this, [this, typeStats] {
        _timer.reset();
        runCount(typeStats);
    });
}

void ContentLeftController::listenerDB(const QVariantMap& change) {
    if (change.value(QStringLiteral("table")).toString() == QStringLiteral("TABLE_NOTE_LIST")) {
        initDBLen();
    }
}

void ContentLeftController::runCount(const std::optional<TypeStats>& typeStats) {
    const notes::ContentController& page = _deps.page;
    db::NoteListFilter filter;
    filter.endTime = page.searchEndTime();
    filter.startTime = page.searchStartTime();
    filter.folderId = page.getCurrentFolderId();
    filter.isCollect = page.shouldFilterCollect();
    filter.isTodo = page.shouldFilterTodo();
    if (_deps.searchConditions) {
        const auto [noTag, noFolder] = _deps.searchConditions();
        filter.isNoTag = noTag;
        filter.isNoFolder = noFolder;
    } else {
        filter.isNoTag = page.isNoTag();
        filter.isNoFolder = page.isNoFolder();
    }
    filter.is_archive = !page.isSearching();
    filter.searchText = page.searchText();
    if (!page.actionTagName().isEmpty()) {
        filter.tagName = page.actionTagName();
    }
    const QString userId = _deps.userId ? _deps.userId() : QString();
    const quint64 generation = ++_generation;
    if (_deps.reader && _helperCount) {
        // Every count reads every note of the filter (at 100,000 notes a few hundred ms), so it
        // runs on the reader and the window goes on meanwhile; the numbers come a moment later.
        using Counted = std::optional<db::NoteCountModel>;
        auto* watcher = new QFutureWatcher<std::optional<Counted>>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, typeStats] {
            watcher->deleteLater();
            const std::optional<Counted> counted = watcher->result();
            if (generation == _generation && counted) {
                applyCount(*counted, typeStats);
            }
        });
        watcher->setFuture(_deps.reader->read<Counted>([filter, userId] {
            return db::NoteListActionHelper::instance().countNoteAllType(filter, userId);
        }));
        return;
    }
    applyCount(_deps.count(filter, userId), typeStats);
}

void ContentLeftController::applyCount(const std::optional<db::NoteCountModel>& counted,
                                       const std::optional<TypeStats>& typeStats) {
    if (!counted) {
        return;
    }
    db::NoteCountModel next = *counted;
    if (typeStats) {
        // An online search counts per type on the server; the menu rows keep the local counts.
        next.textCount = typeStats->textCount;
        next.imageCount = typeStats->imageCount;
        next.fileCount = typeStats->fileCount;
        next.voiceCount = typeStats->voiceCount;
        next.locationCount = typeStats->locationCount;
        next.longNote = typeStats->richTextCount;
        next.videoCount = typeStats->videoCount;
        next.noteTotal = typeStats->totalCount;
    }
    LogUtils::i(QStringLiteral("目前笔记数量: ") +
                QString::fromUtf8(QJsonDocument(next.toJson()).toJson(QJsonDocument::Compact)));
    if (next == _counts) {
        return;
    }
    _counts = next;
    Q_EMIT noteCountsChanged();
}

}  // namespace vorlen::left_panel
