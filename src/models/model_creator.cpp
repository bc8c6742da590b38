/*
 * Builds new notes, attachments, upload entries, tags and small records, filling in the current
 * user and the process clock's time where a record needs them. A note is assembled in one pass:
 * identifier, parts derived from the editor operations, times, and finally its place, for which
 * placeNote asks the NoteContextProvider. That provider is a process-wide pointer held here, so it
 * has to be installed before a note is created if the note is to land in a folder or book.
 */
#include "models/model_creator.h"

#include "foundation/clock.h"
#include "foundation/ulid.h"
#include "models/current_user_provider.h"
#include "models/model_json.h"
#include "models/note_context_provider.h"
#include "models/note_text.h"

namespace vorlen {

namespace {

// Not owned: the installer must keep the provider alive until it installs another or sets nullptr.
NoteContextProvider* g_context = nullptr;

// The later of the two separator kinds wins; with neither, the search gives -1 and the whole text
// is returned.
QString lastPathSegment(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Folder of the main page's filter, else the open book (0 when it has no id).
bool placeNote(ContentBean& note, json::ReadError& error) {
    // Having no provider is a normal state, and the note simply stays unplaced.
    const NoteContextProvider* ctx = NoteContextProvider::instance();
    if (!ctx) {
        return true;
    }
    if (ctx->current() == NoteContextProvider::Context::mainNotes) {
        // No selected folder leaves folderId as it was and still succeeds.
        if (const auto folder = ctx->selectedFolderId()) {
            bool ok = false;
            // The whole text must be a decimal number: "12" gives 12, while "12a" or empty text
            // clears ok and fails the note.
            const qint64 id = folder->toLongLong(&ok, 10);
            if (!ok) {
                error = {QStringLiteral("folder_id"), QStringLiteral("decimal integer"),
                         QStringLiteral("text")};
                return false;
            }
            note.folderId = id;
        }
    } else if (ctx->current() == NoteContextProvider::Context::bookDetail && ctx->hasBookDetail()) {
        note.bookId = ctx->openBookId().value_or(0);
    }
    return true;
}

}  // namespace

NoteContextProvider* NoteContextProvider::instance() {
    return g_context;
}

void NoteContextProvider::setInstance(NoteContextProvider* provider) {
    g_context = provider;
}

// Reads the clock and the user's namespace on every call, so a caller that needs one identifier in
// two places must keep the result.
QString ModelCreator::newId() {
    return Ulid::generateAt(Clock::instance().nowMs()) + CurrentUserProvider::currentNameSpace();
}

ReadResult<ContentBean> ModelCreator::createContentModel(const QJsonArray& operations,
                                                         const QList<RuleBean>& rules,
                                                         std::optional<qint64> createTime,
                                                         std::optional<QString> type) {
    // Generated once because id, unique_id and the block quotes must all carry the same value.
    const QString id = newId();
    ContentBean note;
    note.id = id;
    note.unique_id = id;
    note.userId = CurrentUserProvider::currentStoredUserId();
    note.content = note_text::splitWithPatternsText(operations, rules);
    note.searchStr = note_text::getCopyValue(operations);
    note.tags = note_text::getTagLists(operations);
    note.type = type.value_or(QStringLiteral("text"));
    // One reading serves both times, so a note without a given createTime starts with equal
    // create_time and update_time.
    const qint64 now = model_json::nowSeconds();
    note.create_time = createTime.value_or(now);
    note.update_time = now;
    note.is_pinned = 0;
    // Counts the split content, not the raw operations, so content has to be assigned before this
    // line.
    note.numberOfWords = note_text::calculateNoteWordsNumber(*note.content);
    note.quotes = note_text::getBlockQuoteList(operations, id);
    json::ReadError error;
    // The only step that can fail; the note built so far is then discarded.
    if (!placeNote(note, error)) {
        return ReadResult<ContentBean>::failure(error);
    }
    return ReadResult<ContentBean>::success(std::move(note));
}

UpdateMedia ModelCreator::CreateUpMedia(const Media& media) {
    UpdateMedia u;
    u.file_id = media.id;
    u.name = media.name;
    u.size = media.size;
    u.path = media.path;
    u.url = media.url;
    u.duration = media.duration;
    u.action = media.action;
    bool ok = false;
    // An unset time becomes empty text, which does not parse and so falls back to now, as does any
    // non-decimal text. "1700000000" is kept as that number.
    const qint64 created = media.createTime.value_or(QString()).toLongLong(&ok, 10);
    u.create_time = ok ? created : model_json::nowSeconds();
    return u;
}

// A web address serves as both name and url and gets no id here. A local path such as "/tmp/a.png"
// gets a new id, the name "a.png", duration 0, and the full path in url and locationPath; the path
// field stays unset in both cases.
Media ModelCreator::CreateMedia(const QString& pathOrUrl, std::optional<qint64> action) {
    Media m;
    m.isTranslationText = 0;
    m.action = 0;
    m.name = pathOrUrl;
    if (pathOrUrl.contains(QLatin1String("http"))) {
        m.url = pathOrUrl;
    } else {
        m.id = newId();
        m.name = lastPathSegment(pathOrUrl);
        m.duration = 0;
        m.url = pathOrUrl;
        m.locationPath = pathOrUrl;
    }
    // Overrides the 0 set above only when the caller gave an action.
    if (action) {
        m.action = action;
    }
    return m;
}

CatchUserInfo ModelCreator::createCatchUserInfo(const QString& noteTime, const QString& tagTime) {
    CatchUserInfo info;
    info.userId = CurrentUserProvider::currentUserId();
    info.blckLastUpdataTime = noteTime;
    info.tagLastUpdataTime = tagTime;
    info.safetyBoxBlockUpdateTime = QString();
    return info;
}

TagList ModelCreator::createTagModel(const QString& name, qint64 action) {
    TagList t;
    // Taken once so that creation and update time of a new tag are identical.
    const qint64 now = model_json::nowSeconds();
    t.userId = CurrentUserProvider::currentUserId();
    t.name = name;
    t.action = action;
    t.update_time = now;
    t.create_time = now;
    t.sendState = UploadStatusType::uploadSuccess;
    t.status = 0;
    t.is_pinned = 0;
    t.is_deleted = 0;
    t.sort = 0;
    t.block_count = 0;
    t.original_name = QString();
    return t;
}

VideoThumbnail ModelCreator::createVideoThumbnail(const QString& uniqueId, const QString& thumbnail) {
    VideoThumbnail t;
    t.userId = CurrentUserProvider::currentUserId();
    t.uniqueId = uniqueId;
    t.videothumnnail = thumbnail;
    return t;
}

SearchNoteItem ModelCreator::createSearchNoteItem(const QString& text) {
    SearchNoteItem item;
    item.content = text;
    item.userId = CurrentUserProvider::currentUserId();
    // Milliseconds here, unlike the seconds used for notes and tags, so the two must not be
    // compared directly.
    item.createTime = QString::number(model_json::nowMilliseconds());
    return item;
}

}  // namespace vorlen
