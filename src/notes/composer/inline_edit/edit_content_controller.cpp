/*
 * Edits an existing note in place: the text lives in a rich document and the pictures in a list of
 * copies, both filled by initData from a stored draft or from the note itself. Each change marks
 * the panel as changed and leads to a draft write, at once for pictures and after a delay for
 * text. Saving is local first: updateContent writes the note row, drops the draft, and only then
 * uploads files, sends the request and settles the row by the answer. Loading, closing and
 * in-flight flags keep these phases apart, so initData has to run before any edit or save. Vault
 * notes follow the same path but keep no draft and travel sealed.
 */
#include "notes/composer/inline_edit/edit_content_controller.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/note_list_action_helper.h"
#include "db/note_relation_rows.h"
#include "db/note_row_reader.h"
#include "db/note_state_write_back.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "db/offline/offline_data.h"
#include "db/offline/offline_poster.h"
#include "db/raw_store_access.h"
#include "editor/delta.h"
#include "editor/rich_document.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/cons.h"
#include "foundation/crypto_util.h"
#include "foundation/event_names.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "foundation/ui_cons.h"
#include "models/model_creator.h"
#include "notes/composer/composer_ports.h"
#include "notes/composer/inline_edit/note_draft_store.h"
#include "notes/composer/media_files.h"
#include "notes/composer/new_note_rows.h"
#include "notes/content_controller.h"
#include "notes/content_data_utils.h"
#include "transfer/upload_oss_helper.h"

namespace vorlen::notes {

namespace {

const QString kNoteTable = QStringLiteral("TABLE_NOTE_LIST");
const QString kFileTable = QStringLiteral("TABLE_NOTE_FILE");
const QString kLinkTable = QStringLiteral("TABLE_BLOCK_TAG");
const QString kTagTable = QStringLiteral("TABLE_TAG_LIST");

// Integer division drops the fraction, so 1999 ms gives 1. Reading through Clock keeps these times
// on the same source as the draft timer.
qint64 nowSeconds() {
    return Clock::instance().nowMs() / 1000;
}

QString jsonText(const QJsonArray& a) {
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QString userId() {
    return db::DbCurrentUser::currentUserId();
}

// A copy through the JSON form, so that the panel never shares the note's own items.
Media copyMedia(const Media& m) {
    // An item whose JSON cannot be read back is returned as it is, so a failed copy does not drop
    // a picture from the saved list.
    auto copy = Media::fromJson(m.toJson());
    return copy.ok() ? std::move(copy).value() : m;
}

// An item without a url counts as local. The answer decides whether a picture is uploaded on save
// and how its removal is recorded.
bool isRemote(const Media& m) {
    return m.url.value_or(QString()).contains(QLatin1String("http"));
}

// Notes of these types keep their type whatever text or pictures the edit leaves; chooseType asks
// this first.
bool keepsType(const QString& type) {
    return type == QLatin1String("audio") || type == QLatin1String("voice") ||
           type == QLatin1String("location") || type == QLatin1String("file");
}

using TagRow = db::TagChange;

// Removes every '#' in a name, not just a leading one, and keeps the order of first appearance.
// For example "#work", "work" and "#" give the single entry "work", as the last one becomes empty.
QStringList distinctTagNames(const std::optional<QStringList>& tags) {
    QStringList out;
    for (QString name : tags.value_or(QStringList{})) {
        name.remove(QLatin1Char('#'));
        if (!name.isEmpty() && !out.contains(name)) {
            out.append(name);
        }
    }
    return out;
}

// Adds the tags that the user's tag table does not hold yet and tells the page after each insert.
// The first failed read or write ends the run, leaving the remaining tags unstored.
void storeNewTags(const QList<TagRow>& rows, ContentController* page) {
    const QString user = userId();
    for (const TagRow& r : rows) {
        const auto found =
            db::DBActionHelper::findOne(kTagTable, db::RowMap{{"name", r.name}, {"userId", user}});
        // A missing result is a failed read, while an empty one means the tag does not exist. Only
        // the second may lead to an insert, otherwise a read error could duplicate a tag.
        if (!found) {
            LogUtils::e(QStringLiteral("标签存储出错 =======> 读取失败"));
            return;
        }
        if (!found->isEmpty()) {
            continue;
        }
        const db::DbResult w = db::DBActionHelper::insert(
            kTagTable,
            db::RawStoreAccess::fromJson(ModelCreator::createTagModel(r.name, r.action).toDBJson()));
        if (!w.ok()) {
            LogUtils::e(QStringLiteral("标签存储出错 =======> ") + w.error().message);
            return;
        }
        if (page) {
            page->rechPageTag();
        }
    }
}

}  // namespace

EditContentController::EditContentController(EditContentDeps deps, EditContentOptions options,
                                             QObject* parent)
    : QObject(parent),
      _deps(std::move(deps)),
      _options(std::move(options)),
      _document(std::make_unique<editor::RichDocument>()) {
    _pageAlive = _deps.mainVM;
    // Changes that arrive while initData fills the document, or once a save or cancel has begun,
    // are ignored. Otherwise opening a note could mark it as edited, and a closing panel could
    // write its draft again.
    connect(_document.get(), &editor::RichDocument::changed, this, [this](const editor::DocumentChange&) {
        if (_loading || _closing) {
            return;
        }
        setChanged(true);
        scheduleDraft();
    });
}

EditContentController::~EditContentController() {
    // The scheduled callback works on this object, so it is cancelled before the members go.
    stopDraft();
}

bool EditContentController::online() const {
    return _deps.online ? _deps.online() : ConnectivityManager::getInstance().isConnected();
}

// An injected source takes precedence over the held key. No value means that a vault note cannot
// be sealed, and updateContent then refuses the save.
std::optional<QByteArray> EditContentController::vaultKey() const {
    return _deps.vaultKey ? _deps.vaultKey() : db::CryptoOfflineVaultSealer::heldKey();
}

EventBus& EditContentController::bus() const {
    return _deps.bus ? *_deps.bus : eventBus();
}

// Voice notes do not bring their attachments into the panel: initData leaves the media list empty,
// and updateContent leaves the note's own attachments as they were.
bool EditContentController::isVoice() const {
    const QString type = _note.type.value_or(QString());
    return type == QLatin1String("audio") || type == QLatin1String("voice");
}

// The signal goes out only when the value really switches, so repeated keystrokes do not notify
// again.
void EditContentController::setChanged(bool on) {
    if (_changed != on) {
        _changed = on;
        Q_EMIT changedChanged();
    }
}

// A stored draft wins over the note's content. The result is a text ending in a newline and a
// media list of independent copies, so edits here do not reach the caller's note.
void EditContentController::initData(const ContentBean& note) {
    _loading = true;
    _note = note;
    const QString type = note.type.value_or(QString());
    _video = type == QLatin1String("video") || type == QLatin1String("textAndVideo");
    const QString uid = note.unique_id.value_or(QString());
    // A vault note keeps no draft: its plain text never rests on the device.
    std::optional<NoteDraftModel> draft = isVault() ? std::nullopt : NoteDraftStore::getByNoteId(uid);

    _media.clear();
    if (!isVoice()) {
        // A draft without media falls back to the note's attachments, while its text is still
        // used.
        const MediaList source =
            draft && !draft->medias.isEmpty() ? draft->medias : note.attachment.value_or(MediaList{});
        for (const Media& original : source) {
            auto copy = Media::fromJson(original.toJson());
            if (!copy.ok()) {
                continue;
            }
            Media m = std::move(copy).value();
            // Removed items are skipped when loading from the note, but those in a draft stay,
            // because the next save still has to report their removal.
            if (m.action.value_or(0) == 2 && !draft) {
                continue;
            }
            // A local picture whose file has gone since the draft was written is dropped here; a
            // remote one needs no file.
            const bool usable =
                isRemote(m) || (!m.path.value_or(QString()).isEmpty() && QFileInfo::exists(*m.path));
            // Items without an id are not treated as duplicates of each other.
            const bool duplicate = std::any_of(_media.cbegin(), _media.cend(),
                                               [&](const Media& o) { return o.id && o.id == m.id; });
            if (usable && !duplicate && _media.size() < kMaxMedia) {
                _media.append(m);
            }
        }
    }

    QJsonArray ops;
    if (draft) {
        ops = draft->content;
    } else {
        for (const ContentItem& item : note.content.value_or(ContentList{})) {
            ops.append(item.toEditJson());
        }
    }
    // The document's text has to end in a newline. Ops ending in "abc", ending in an embed (whose
    // insert is an object) or holding nothing get a closing newline op; a text already ending in
    // one is left alone.
    const QJsonValue last =
        ops.isEmpty() ? QJsonValue() : ops.last().toObject().value(QStringLiteral("insert"));
    if (!last.isString() || !last.toString().endsWith(QLatin1Char('\n'))) {
        ops.append(QJsonObject{{"insert", "\n"}});
    }
    _document->setContent(editor::Delta::fromJson(ops));
    _loading = false;
    // A restored draft is an edit not yet saved, so the panel starts as changed; a note opened
    // without one starts unchanged.
    setChanged(draft.has_value());
    Q_EMIT mediaChanged();
}

// Removed remote pictures stay in the list with action 2 until the save reports them, so the plain
// list size would count pictures the user no longer sees.
int EditContentController::liveMediaCount() const {
    return int(std::count_if(_media.cbegin(), _media.cend(),
                             [](const Media& m) { return m.action.value_or(0) != 2; }));
}

// Returns the message to show on refusal, and no value on success. All paths are checked before
// the first one is added, so one unsuitable file leaves the list untouched.
std::optional<QString> EditContentController::addPictures(const QStringList& paths) {
    if (liveMediaCount() + paths.size() > kMaxMedia) {
        return QStringLiteral("最多添加18张图片");
    }
    for (const QString& path : paths) {
        if (!media_files::isImage(path)) {
            return QStringLiteral("不支持类型上传类型");
        }
        if (QFileInfo(path).size() > media_files::kMaxImageBytes) {
            return QStringLiteral("选择的图片有大于20MB，请重新选择");
        }
    }
    for (const QString& path : paths) {
        Media m = ModelCreator::CreateMedia(path, 1);
        // A path together with a url that is not remote is what makes updateContent upload the
        // item.
        m.path = path;
        m.size = QFileInfo(path).size();
        _media.append(m);
    }
    setChanged(true);
    // Pictures are written to the draft at once instead of through the timer; the current text
    // goes with them.
    saveNoteDraft();
    Q_EMIT mediaChanged();
    return std::nullopt;
}

// Takes one pasted picture. False means that nothing was added, because the list is full or the
// file does not exist.
bool EditContentController::copyImg(const QString& path) {
    // The same capacity rule as the picker: only items still shown count.
    if (liveMediaCount() >= kMaxPasted || !QFileInfo::exists(path)) {
        return false;
    }
    Media m = ModelCreator::CreateMedia(path, 1);
    m.path = path;
    m.size = QFileInfo(path).size();
    _media.append(m);
    setChanged(true);
    saveNoteDraft();
    Q_EMIT mediaChanged();
    return true;
}

// The index counts within the full media list, in which removed remote pictures still hold their
// place. An index out of range is ignored.
void EditContentController::removeMediaAt(int index) {
    if (index < 0 || index >= _media.size()) {
        return;
    }
    // After any removal the remaining media are treated as pictures, so chooseType gives an image
    // type instead of a video one.
    _video = false;
    if (isRemote(_media[index])) {
        // The server knows this picture, so the entry stays with action 2 to be sent as a removal.
        // A local one was not uploaded and can simply be dropped.
        _media[index].action = 2;
    } else {
        _media.removeAt(index);
    }
    setChanged(true);
    saveNoteDraft();
    Q_EMIT mediaChanged();
}

// Each call restarts the delay, so a run of keystrokes ends in one draft write, once typing has
// paused for kDraftDelayMs.
void EditContentController::scheduleDraft() {
    stopDraft();
    _draftTimer = Clock::instance().schedule(kDraftDelayMs, this, [this] {
        // The timer has fired, so its handle is cleared before saving; a later stopDraft then does
        // not cancel a spent one.
        _draftTimer.reset();
        saveNoteDraft();
    });
}

void EditContentController::stopDraft() {
    if (_draftTimer) {
        Clock::instance().cancel(*_draftTimer);
        _draftTimer.reset();
    }
}

// Once closing has begun nothing may be written, or a draft deleted by a save or cancel would come
// back and reopen as an unsaved edit. A failed write is logged and editing goes on.
void EditContentController::saveNoteDraft() {
    if (_closing || isVault()) {
        return;
    }
    const Result<void> r =
        NoteDraftStore::save(_note.unique_id.value_or(QString()), _document->delta().toJson(), _media);
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("草稿保存失败: ") + r.error().message);
    }
}

void EditContentController::onCancelEdit() {
    // Set before the draft is deleted, so that neither the timer nor a late document change can
    // store it again.
    _closing = true;
    stopDraft();
    (void)NoteDraftStore::deleteByNoteId(_note.unique_id.value_or(QString()));
}

// Joins neighbouring text ops with equal attributes, holding one op back until the next one shows
// whether it can be extended. For example "a", "b" and a bold "c" become "ab" and a bold "c".
QJsonArray EditContentController::mergeOperations(const QJsonArray& ops) {
    QJsonArray out;
    std::optional<QJsonObject> pending;
    for (const QJsonValue& v : ops) {
        const QJsonObject op = v.toObject();
        // Only string inserts are joined, as an embed is an object and has to stay an op of its
        // own. Missing attributes read as an empty object, so they equal an explicitly empty set.
        if (pending && pending->contains(QStringLiteral("insert")) && op.contains(QStringLiteral("insert")) &&
            pending->value(QStringLiteral("insert")).isString() &&
            op.value(QStringLiteral("insert")).isString() &&
            pending->value(QStringLiteral("attributes")).toObject() ==
                op.value(QStringLiteral("attributes")).toObject()) {
            pending->insert(QStringLiteral("insert"), pending->value(QStringLiteral("insert")).toString() +
                                                          op.value(QStringLiteral("insert")).toString());
            continue;
        }
        if (pending) {
            out.append(*pending);
        }
        pending = op;
    }
    // The last op is still held back when the loop ends and would be lost without this.
    if (pending) {
        out.append(*pending);
    }
    return out;
}

// Derives the type from what the edit leaves. For example a "text" note with two kept pictures and
// some text becomes "textAndImage", and "image" if the text is only white space.
QString EditContentController::chooseType(const QString& type, bool video, int keptMedia, bool textEmpty) {
    if (keepsType(type)) {
        return type;
    }
    if (video && keptMedia > 0) {
        return textEmpty ? QStringLiteral("video") : QStringLiteral("textAndVideo");
    }
    if (keptMedia > 0) {
        return textEmpty ? QStringLiteral("image") : QStringLiteral("textAndImage");
    }
    if (!textEmpty) {
        return QStringLiteral("text");
    }
    // Neither text nor media is left. updateContent refuses such an edit before it gets here, so
    // the old type is merely a fallback.
    return type;
}

// False tells updateContent to stop before the draft is deleted or anything is sent.
bool EditContentController::writeRow(const ContentBean& note) {
    ContentBean copy = note;
    const db::DbResult r =
        db::DBActionHelper::insert(kNoteTable, db::RawStoreAccess::fromJson(copy.toDBJson()));
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("编辑内容写入失败: ") + r.error().message);
    }
    return r.ok();
}

// Shows the current state of the note on its card. An appended note is displayed inside its
// parent, so there the parent is read again from the database and passed on instead.
void EditContentController::refreshContentUI() {
    _note.isEdit = false;
    if (_options.isAppend && _note.isAppendNote()) {
        const auto item = db::NoteListActionHelper::instance().findNoteByUniqueId(*_note.parentId, true);
        const std::optional<ContentBean> parent =
            item ? db::NoteListActionHelper::toNote(*item) : std::nullopt;
        if (parent) {
            if (isVault()) {
                if (_deps.safetyBox) {
                    _deps.safetyBox->updateNoteItem(*parent, true);
                }
            } else if (mainVM()) {
                mainVM()->updateContentListItem(*parent);
            }
            if (_options.saveCallback) {
                _options.saveCallback(*parent);
            }
        }
        Q_EMIT refreshed(_note.unique_id.value_or(QString()));
        return;
    }
    if (isVault()) {
        if (_deps.safetyBox) {
            _deps.safetyBox->updateNoteItem(_note, true);
        }
    } else if (mainVM()) {
        mainVM()->updateContentListItem(_note);
    }
    if (_options.saveCallback) {
        _options.saveCallback(_note);
    }
    // In a list ordered by update time the edit can move the card, so updating the one item is not
    // enough and the list is asked to reload.
    if (_deps.orderedByUpdateTime && _deps.orderedByUpdateTime()) {
        emitEvent(bus::updateAppData, bus());
    }
    Q_EMIT refreshed(_note.unique_id.value_or(QString()));
}

// The flag is cleared before the signal, so listeners already see the save as finished. A
// controller kept by releaseWhenSaved is scheduled for deletion by this signal.
void EditContentController::finishSave(bool ok) {
    _inFlight = false;
    Q_EMIT saveFinished(ok);
}

// Takes over a controller whose panel is closing. Without a running save it is destroyed on
// return; otherwise it lives on by itself until saveFinished.
void EditContentController::releaseWhenSaved(std::unique_ptr<EditContentController> controller) {
    if (!controller || !controller->_inFlight) {
        return;
    }
    EditContentController* kept = controller.release();
    // Without a parent, the controller is not destroyed along with the panel while its request is
    // still out.
    kept->setParent(nullptr);
    // The signal is emitted from inside the running updateContent, so deletion has to wait for the
    // event loop.
    connect(kept, &EditContentController::saveFinished, kept, &QObject::deleteLater);
}

// Records a failed send. The edit itself stays in the row, marked as failed.
void EditContentController::failSave(const MediaList& attachments, std::optional<qint64> sentUpdateTime) {
    _note.isUploadSuccess = UploadStatusType::uploadFail;
    // A note still waiting to be added keeps that status, as turning it into an edit would lose
    // the fact that it has yet to be created.
    if (_note.noteStatus != BlockActiveType::add) {
        _note.noteStatus = BlockActiveType::edit;
    }
    _note.attachment = attachments;
    // Settling comes before the refresh because it may replace the note in memory with the stored
    // row, and that is what the card should show.
    settleRow(sentUpdateTime, {"isUploadSuccess", "noteStatus", "attachment"});
    refreshContentUI();
    ToastUtil::showErrorToast(kUpdateFailed);
}

// Writes just the named columns for the version identified by sentUpdateTime. When the write is
// turned down, the newer content is kept and only a log entry is made.
void EditContentController::settleRow(std::optional<qint64> sentUpdateTime,
                                      std::initializer_list<const char*> columns) {
    const db::SentNoteState entry = db::NoteStateWriteBack::of(_note, sentUpdateTime, columns);
    if (!db::NoteStateWriteBack::writeOne(entry)) {
        LogUtils::i(QStringLiteral("编辑期间笔记已变更，保留较新的内容: ") +
                    _note.unique_id.value_or(QString()));
    }
    // The card shows what the row holds: a newer edit or push, or this answer's state.
    const auto rows = db::DBActionHelper::findOne(
        kNoteTable, db::RowMap{{"unique_id", _note.unique_id.value_or(QString())}, {"userId", userId()}});
    // If the row cannot be read or parsed, the note in memory stays as it is.
    if (rows && !rows->isEmpty()) {
        if (auto stored = db::noteFromRow(rows->first()); stored.ok()) {
            _note = std::move(stored).value();
        }
    }
}

// Runs within the caller's call up to the first co_await, so the checks and the row write are done
// by then. False from that part means that nothing was saved and the panel can stay open. Once the
// edit is in the row the result is true even when sending fails; the outcome of the send comes
// through saveFinished.
QCoro::Task<bool> EditContentController::updateContent() {
    if (_closing) {
        co_return false;
    }
    // The controller may be destroyed during an await. After each one this pointer is checked
    // before any member is touched, while the locals live on in the coroutine.
    QPointer<EditContentController> self(this);
    const QJsonArray merged = mergeOperations(_document->delta().toJson());
    const QString plain = _document->plainText();
    const bool textEmpty = plain.trimmed().isEmpty();
    // What the note will hold after the edit: the media without the removed ones, as copies.
    MediaList kept;
    for (const Media& m : _media) {
        if (m.action.value_or(0) != 2) {
            kept.append(copyMedia(m));
        }
    }
    if (textEmpty && kept.isEmpty()) {
        ToastUtil::showWaringToast(kEmpty);
        co_return false;
    }
    // The size is read again here, since the file may have changed after it was picked.
    MediaList toUpload;
    for (Media& m : _media) {
        if (!isRemote(m) && !m.path.value_or(QString()).isEmpty() && m.action.value_or(0) != 2) {
            const QFileInfo info(*m.path);
            // A picked file gone since the pick: refused before anything is written.
            if (!info.exists() || info.size() <= 0) {
                ToastUtil::showWaringToast(kFileGone + info.fileName());
                co_return false;
            }
            m.size = info.size();
            toUpload.append(m);
        }
    }
    // The key is fetched before anything changes and kept for the whole save, so that the second
    // sealing after the uploads does not depend on the vault still being open.
    std::optional<QByteArray> key;
    if (isVault()) {
        key = vaultKey();
        if (!key) {
            ToastUtil::showWaringToast(kVaultKeyMissing);
            co_return false;
        }
    }
    // Blocks a second save and further draft writes. The failures up to the row write reset it so
    // that the user can try again; after that it stays set.
    _closing = true;
    stopDraft();
    if (_options.isAppend && _options.closeOnSave) {
        Q_EMIT closeRequested();
    }

    const QString type = chooseType(_note.type.value_or(QString()), _video, int(kept.size()), textEmpty);
    ReadResult<ContentBean> built =
        ModelCreator::createContentModel(merged, Cons::patterns(), std::nullopt, type);
    if (!built.ok()) {
        LogUtils::e(QStringLiteral("编辑内容出错 ======>   ") + built.error().message());
        _closing = false;
        co_return false;
    }
    const ContentBean model = std::move(built).value();
    const QString uid = _note.unique_id.value_or(QString());
    // Tag links are stored under the note's id and quotes under its unique id. With id "57" and
    // unique id "a1" they go to different keys; a note without an id uses "a1" for both.
    const QString noteId = _note.id.value_or(uid);
    const QJsonArray contentJson = model.toJson().value(QStringLiteral("content")).toArray();
    if (!isVoice()) {
        _note.attachment = kept;
    }
    _note.content = model.content;
    _note.numberOfWords = model.numberOfWords;
    _note.searchStr = model.searchStr;
    _note.tags = model.tags;
    _note.type = type;
    _note.isUploadSuccess = UploadStatusType::uploading;
    // A pending edit from the first write on: a pull keeps it and the re-sender finds it
    // should this send never be answered.
    if (_note.noteStatus != BlockActiveType::add) {
        _note.noteStatus = BlockActiveType::edit;
    }
    _note.update_time = nowSeconds();
    // The row is written before the uploads, so its content is sealed on its own here. The request
    // is sealed again later, when the attachment entries have their urls.
    if (isVault()) {
        const NoteSecretInput input{jsonText(contentJson), {}, {}, {}};
        const std::optional<NoteSecretFields> sealed = CryptoUtil::encryptNoteSync(input, *key);
        if (!sealed) {
            ToastUtil::showWaringToast(kVaultKeyMissing);
            _closing = false;
            co_return false;
        }
        _note.secretContent = sealed->secretContent;
        _note.nonce = sealed->nonce;
    }
    if (!writeRow(_note)) {
        // The draft stays the only copy of the edit: nothing is sent without the row.
        ToastUtil::showErrorToast(kUpdateFailed);
        _closing = false;
        co_return false;
    }
    // Names the version this save is about. The copy is needed because the note in memory gets
    // another time when the server accepts the edit.
    const std::optional<qint64> sentUpdateTime = _note.update_time;
    // The draft goes only once the edit is in the row.
    (void)NoteDraftStore::deleteByNoteId(uid);
    // From here the panel may go (the card is shown again); the save settles the row itself.
    _inFlight = true;
    refreshContentUI();

    // Stays empty for vault notes, so their tags reach neither the link and tag tables nor the
    // request.
    QList<TagRow> tagRows;
    if (!isVault()) {
        QStringList before;
        const auto rows =
            db::DBActionHelper::findOne(kLinkTable, db::RowMap{{"unique_id", noteId}, {"userId", userId()}});
        if (!rows) {
            LogUtils::e(QStringLiteral("查询标签失败 "));
        } else {
            for (const db::RowMap& r : *rows) {
                // Links already marked as removed do not count as present, so using such a tag
                // again shows up as a difference.
                if (r.value("action").toInt() != 2) {
                    before.append(r.value("name").toString());
                }
            }
        }
        tagRows = db::NoteRelationRows::compareAndMergeTagLists(before, distinctTagNames(model.tags));
        // Tag and quote links change together: a failed write keeps the old ones.
        const std::optional<QList<TagRow>> tags =
            tagRows.isEmpty() ? std::nullopt : std::optional<QList<TagRow>>(tagRows);
        bool stored = true;
        if (noteId == uid) {
            stored = db::NoteRelationRows::replace(uid, userId(), tags, model.quotes);
        } else {
            stored = db::NoteRelationRows::replace(noteId, userId(), tags, std::nullopt) &&
                     db::NoteRelationRows::updateNoteQuote(uid, userId(), model.quotes);
        }
        // The tag table follows only when the links were stored.
        if (stored && tags) {
            storeNewTags(tagRows, mainVM());
        }
    }
    // The file rows are inserted before the upload, so that its results can be written to them by
    // file id.
    MediaList added;
    for (const Media& m : _media) {
        if (m.action.value_or(0) == 1) {
            added.append(m);
        }
    }
    for (const QJsonObject& row : ContentDataUtils::updataFileNoteList(uid, added, userId())) {
        (void)db::DBActionHelper::insert(kFileTable, db::RawStoreAccess::fromJson(row));
    }

    if (!toUpload.isEmpty()) {
        const QString progressEvent = bus::uploadProgress(uid);
        // The progress callback holds the bus and not this controller, which may be gone while the
        // upload still reports.
        EventBus* events = &bus();
        UploadOSSHelper::Options options;
        options.uniqueId = uid;
        options.fileUploadProgress = [events, progressEvent](double p) { events->emit(progressEvent, p); };
        const QString kind = QStringLiteral("image");
        const std::optional<MediaList> uploaded =
            co_await UploadOSSHelper::getOssPaths(toUpload, kind, options);
        if (!self) {
            co_return false;
        }
        // Without a single uploaded file no request is sent. The result is still true, as the row
        // holds the edit.
        if (!uploaded || uploaded->isEmpty()) {
            events->off(progressEvent);
            failSave(_media, sentUpdateTime);
            finishSave(false);
            co_return true;
        }
        // Results are matched by id and go to three places: the file rows, the kept list that
        // becomes the note's attachments, and the panel's list from which the request entries are
        // built.
        for (const Media& up : *uploaded) {
            (void)db::DBActionHelper::updateByFields(
                kFileTable,
                db::RowMap{{"unique_id", uid}, {"userId", userId()}, {"file_id", up.id.value_or(QString())}},
                db::RowMap{{"path", up.path.value_or(QString())}, {"url", up.url.value_or(QString())}});
            for (Media& k : kept) {
                if (k.id == up.id) {
                    k.url = up.url;
                    k.path = up.path;
                    k.size = up.size;
                }
            }
            for (Media& p : _media) {
                if (p.id == up.id) {
                    p.url = up.url;
                    p.path = up.path;
                    p.size = up.size;
                }
            }
        }
    }
    // The request names attachments only when they changed; a pure text edit leaves the field out.
    const bool mediaChangedNow =
        !toUpload.isEmpty() || std::any_of(_media.cbegin(), _media.cend(), [](const Media& m) {
            return m.action.value_or(0) == 1 || m.action.value_or(0) == 2;
        });

    QJsonObject body;
    body.insert(QStringLiteral("attr"), _note.attr.value_or(QJsonObject{}));
    body.insert(QStringLiteral("create_time"), _note.create_time.value_or(nowSeconds()));
    // A value the note does not have is sent as an explicit null, so the key is present either
    // way.
    body.insert(QStringLiteral("is_collect"),
                _note.is_collect ? QJsonValue(*_note.is_collect) : QJsonValue());
    body.insert(QStringLiteral("is_todo"), _note.is_todo ? QJsonValue(*_note.is_todo) : QJsonValue());
    body.insert(QStringLiteral("status"), _note.status ? QJsonValue(*_note.status) : QJsonValue());
    body.insert(QStringLiteral("parent_id"), _note.parentId ? QJsonValue(*_note.parentId) : QJsonValue());
    body.insert(QStringLiteral("type"), UICons::getBlockTypeInt(type));
    body.insert(QStringLiteral("unique_id"), uid);
    // Only differences are sent. For a note with three old pictures, one of them removed, and one
    // new picture, there are two entries; the two untouched pictures are not mentioned.
    QJsonArray entries;
    if (mediaChangedNow) {
        for (const Media& m : _media) {
            if (m.action.value_or(0) == 1 || m.action.value_or(0) == 2) {
                UpdateMedia e = ModelCreator::CreateUpMedia(m);
                e.create_time = nowSeconds();
                entries.append(e.toJson());
            }
        }
    }
    if (isVault()) {
        // One fresh nonce for this request, shared by its content and attachments.
        NoteSecretInput input;
        input.contentJson = jsonText(contentJson);
        input.attachmentsJson = entries.isEmpty() ? QString() : jsonText(entries);
        const std::optional<NoteSecretFields> sealed = CryptoUtil::encryptNoteSync(input, *key);
        if (!sealed) {
            failSave(_media, sentUpdateTime);
            finishSave(false);
            co_return true;
        }
        // Nonce and sealed content belong together, so both are replaced and later written to the
        // row as a pair.
        _note.secretContent = sealed->secretContent;
        _note.nonce = sealed->nonce;
        body.insert(QStringLiteral("secret_content"), sealed->secretContent.value_or(QString()));
        body.insert(QStringLiteral("nonce"), sealed->nonce);
        if (mediaChangedNow) {
            body.insert(QStringLiteral("attachment"), QJsonArray());
            if (!entries.isEmpty() && sealed->secretAttachment) {
                body.insert(QStringLiteral("secret_attachment"), *sealed->secretAttachment);
            }
        }
    } else {
        body.insert(QStringLiteral("content"), contentJson);
        body.insert(QStringLiteral("number_of_words"), model.numberOfWords.value_or(0));
        QJsonArray tagEntries;
        for (const TagRow& r : tagRows) {
            // Action 0 marks an unchanged tag, which the server need not hear about.
            if (r.action != 0) {
                tagEntries.append(QJsonObject{{"action", r.action},
                                              {"create_time", nowSeconds()},
                                              {"name", r.name},
                                              {"unique_id", noteId}});
            }
        }
        if (!tagEntries.isEmpty()) {
            body.insert(QStringLiteral("block_tags"), tagEntries);
        }
        QJsonArray quotes;
        for (QJsonObject q : model.quotes) {
            // The rows belong to the edited note, not to the model the text was parsed into.
            q.insert(QStringLiteral("unique_id"), uid);
            quotes.append(q);
        }
        if (!quotes.isEmpty()) {
            body.insert(QStringLiteral("quotes"), quotes);
        }
        if (mediaChangedNow) {
            body.insert(QStringLiteral("attachment"), entries);
        }
    }

    const Endpoint target = endpoint(isVault() ? VLApi::editSafetyBoxNote : VLApi::editNote);
    const std::optional<QJsonValue> data = QJsonValue(body);
    // Held out of the re-sender while this request is out, so that it is not sent twice.
    const bool claimed = db::OfflineData::claimSend(uid);
    const APIResponse<> answer = co_await VlApiExt::request(target, data);
    // Released before the check on the controller, so that the note does not stay withheld from
    // the re-sender when the panel is gone. A claim that was not obtained here is left alone.
    if (claimed) {
        db::OfflineData::releaseSend(uid);
    }
    // With the controller gone the answer is not applied; the row keeps the pending state written
    // before the request.
    if (!self) {
        co_return true;
    }
    if (answer.status) {
        // The time the server gave this write, not the answer's "Date": a later push of an older
        // write is compared with it.
        _note.update_time = db::acceptedUpdateTime(answer.data.value_or(QJsonValue()), answer.serviceTime)
                                .value_or(nowSeconds());
        // The server now has these files, so they are no longer additions; otherwise the next edit
        // would send them again.
        for (Media& k : kept) {
            k.action = 0;
        }
        if (!isVoice()) {
            _note.attachment = kept;
        }
        _note.isUploadSuccess = UploadStatusType::syncSuccess;
        _note.noteStatus = BlockActiveType::unthing;
        if (isVault()) {
            // The request was sealed anew, so the row needs its nonce and content as well, or it
            // would keep the pair from the first write.
            settleRow(sentUpdateTime, {"isUploadSuccess", "noteStatus", "update_time", "attachment", "nonce",
                                       "secret_content"});
        } else {
            settleRow(sentUpdateTime, {"isUploadSuccess", "noteStatus", "update_time", "attachment"});
        }
        // Brings the file table in line with the accepted edit: rows of removed pictures go, and
        // those of added ones become settled.
        for (const Media& m : _media) {
            const db::RowMap where{
                {"unique_id", uid}, {"userId", userId()}, {"file_id", m.id.value_or(QString())}};
            if (m.action.value_or(0) == 2) {
                (void)db::DBActionHelper::deleteRows(kFileTable, where);
            } else if (m.action.value_or(0) == 1) {
                (void)db::DBActionHelper::updateByFields(kFileTable, where, db::RowMap{{"action", 0}});
            }
        }
        // Removed tags are left out and the rest become settled. For example actions 0, 1 and 2 on
        // tags a, b and c leave a and b, both with action 0.
        if (!tagRows.isEmpty()) {
            QList<TagRow> settled;
            for (TagRow r : tagRows) {
                if (r.action != 2) {
                    r.action = 0;
                    settled.append(r);
                }
            }
            (void)db::NoteRelationRows::setTagTableList(noteId, userId(), settled);
        }
        refreshContentUI();
        // Comes last because listeners may let go of the controller on this signal.
        finishSave(true);
        co_return true;
    }
    LogUtils::e(QStringLiteral("HTTP 更新内容失败: %1 code %2").arg(answer.msg).arg(answer.code));
    if (db::isTransientAnswer(answer.code)) {
        // No verdict on the edit: it stays pending for the re-sender, and a pull keeps it.
        _note.isUploadSuccess = UploadStatusType::notUpload;
        // noteStatus is written with its pending value, add or edit, since that is what marks the
        // note for another attempt.
        settleRow(sentUpdateTime, {"isUploadSuccess", "noteStatus"});
        refreshContentUI();
    } else {
        // A refusal: the card offers the retry and never stays "uploading".
        failSave(mediaChangedNow ? kept : _note.attachment.value_or(MediaList{}), sentUpdateTime);
    }
    finishSave(false);
    co_return true;
}

}  // namespace vorlen::notes
