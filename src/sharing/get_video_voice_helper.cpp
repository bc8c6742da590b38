/*
 * Turns a shared link into a note whose content the server fills in later. extractVideo checks the
 * connection and looks for the same link in work, builds the note and passes it to
 * executeParseTask, which submits it and stores it as parsing once accepted. When the result is
 * pushed, syncParse writes it into the stored note, or into a new one, and sendEdit returns the
 * filled note to the server as an edit. Repeating and cancelling a task act on an existing note. A
 * QPointer tells the coroutines whether the helper still exists after an answer.
 */
#include "sharing/get_video_voice_helper.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/note_local_data_writer.h"
#include "db/note_relation_rows.h"
#include "db/note_state_write_back.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "db/offline/offline_data.h"
#include "db/offline/offline_poster.h"
#include "db/raw_store_access.h"
#include "foundation/cons.h"
#include "foundation/crypto_util.h"
#include "foundation/http/note_service.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "foundation/ui_cons.h"
#include "models/model_creator.h"
#include "models/note_text.h"
#include "notes/content_controller.h"
#include "notes/operations/content_list_controller.h"
#include "notes/tasks/detail_page_sync_manager.h"
#include "sharing/parse_task_result.h"
#include "sync/handlers/note_store_writes.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_models.h"

namespace vorlen::sharing {

namespace {

const QString kNoteTable = QStringLiteral("TABLE_NOTE_LIST");
const QString kTagTable = QStringLiteral("TABLE_TAG_LIST");

qint64 nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// A failed insert is logged with the note's id. Both callers drop the result and go on with the
// note they hold in memory.
bool storeNote(ContentBean note) {
    const db::DbResult r =
        db::DBActionHelper::insert(kNoteTable, db::RawStoreAccess::fromJson(note.toDBJson()));
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("链接笔记写入失败: ") + note.unique_id.value_or(QString()));
    }
    return r.ok();
}

bool rewriteNote(ContentBean note) {
    return note_writes::writeNote(note, false);
}

// The folder is a separate argument because a first submission may put the request's folder before
// the note's own, while a repeat passes the note's. A missing id or content becomes an empty
// value; a missing folder or time stays missing, and a repeat sends no time at all.
ParseTask taskOf(const ContentBean& note, std::optional<qint64> folderId, std::optional<qint64> createTime) {
    ParseTask task;
    task.uniqueId = note.unique_id.value_or(QString());
    task.content = note.content.value_or(ContentList());
    task.folderId = folderId;
    task.bookId = note.bookId;
    task.createTime = createTime;
    return task;
}

}  // namespace

GetVideoVoiceHelper::GetVideoVoiceHelper(LinkParseDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

QString GetVideoVoiceHelper::userId() const {
    return _deps.userId ? _deps.userId() : QString();
}

QString GetVideoVoiceHelper::linkOf(const QString& text) {
    // The patterns are tried in order, and the last match of the first one that finds something
    // wins. For a text with two links known to urlPattern1 the second link is returned and
    // urlPattern2 is not tried.
    for (const QRegularExpression* pattern : {&Cons::urlPattern1(), &Cons::urlPattern2()}) {
        QString last;
        QRegularExpressionMatchIterator it = pattern->globalMatch(text);
        while (it.hasNext()) {
            last = it.next().captured(0);
        }
        if (!last.isEmpty()) {
            return last;
        }
    }
    return {};
}

bool GetVideoVoiceHelper::checkIsParse(const QString& text) {
    const QString link = linkOf(text);
    // The notes whose link is still with the server: marked as parsing, or waiting for the result.
    const std::optional<db::Rows> rows = db::DBManager::instance().select(
        QStringLiteral("SELECT content FROM TABLE_NOTE_LIST WHERE userId = ? AND (isParse = 1 OR "
                       "share_parse_task_status IN (0, 1))"),
        QVariantList{db::DbCurrentUser::currentUserId()});
    // A failed query counts as no match, so a store that cannot be read does not block a new link.
    if (!rows) {
        return false;
    }
    for (const db::RowMap& row : *rows) {
        // The column holds the note's content as a JSON array of pieces. Text that does not parse
        // gives an empty array, and the row is passed over.
        const QJsonArray ops =
            QJsonDocument::fromJson(row.value(QStringLiteral("content")).toString().toUtf8()).array();
        for (const QJsonValue& op : ops) {
            const QJsonValue insert = op.toObject().value(QStringLiteral("insert"));
            // The piece has to equal the link as a whole; a link inside a longer text piece is not
            // found.
            if (insert.isString() && insert.toString() == link) {
                return true;
            }
        }
    }
    return false;
}

// Weighs two verdicts, the response's own code or status and the "code" inside its body, and needs
// both for accepted. A response code of 100 with body code 200 is accepted; with body code 500 it
// is refused and keeps the body's message. Without a JSON object the kind stays at its default,
// unreadable, which callers treat apart because the task may still be running.
ParseAnswer GetVideoVoiceHelper::readAnswer(const APIResponse<>& response) {
    ParseAnswer answer;
    if (!response.data || !response.data->isObject()) {
        return answer;  // unreadable
    }
    const QJsonObject body = response.data->toObject();
    const QJsonValue codeValue = body.value(QStringLiteral("code"));
    bool parsed = false;
    // The code may come as a number or as text: 200 and "200" both give 200. A missing code, other
    // text or a fraction ends as -1, which cannot pass for success.
    const int code = codeValue.isDouble() ? codeValue.toInt(-1) : codeValue.toString().toInt(&parsed);
    const int bodyCode = codeValue.isDouble() || parsed ? code : -1;
    const QJsonValue message = body.value(QStringLiteral("message"));
    if (message.isString() && !message.toString().isEmpty()) {
        answer.message = message.toString();
    }
    const bool envelopeOk = response.code == 100 || response.status;
    if (envelopeOk && bodyCode == 200) {
        answer.kind = ParseAnswer::Kind::accepted;
        // An accepted answer carries no message, even where the body had one.
        answer.message.reset();
        return answer;
    }
    answer.kind = ParseAnswer::Kind::refused;
    // When both levels report failure and the body says 500, the fixed server error replaces the
    // body's text.
    if (!envelopeOk && bodyCode == 500) {
        answer.message = kServerError;
    }
    return answer;
}

// setLoading is only told true here. The way back is resultCallback: each exit from this method or
// from executeParseTask calls it, when set, with whether the server accepted the task. A new exit
// has to do the same or the opener stays busy.
QCoro::Task<> GetVideoVoiceHelper::extractVideo(ExtractRequest request) {
    if (request.setLoading) {
        request.setLoading(true);
    }
    if (_deps.online && !_deps.online()) {
        ToastUtil::showErrorToast(kOffline);
        if (request.resultCallback) {
            request.resultCallback(false);
        }
        co_return;
    }
    ContentItem item;
    item.insert = request.text;
    item.attributes = Attributes::ofType(ElementType::text);
    const QJsonArray ops{item.toJson()};
    if (checkIsParse(request.text)) {
        // Asked before the note is built, so a repeated link leaves neither a note nor a parseTag
        // record behind.
        ToastUtil::showErrorToast(kSameLinkParsing);
        if (request.resultCallback) {
            request.resultCallback(false);
        }
        co_return;
    }
    // Builds the note and submits it.
    const QList<RuleBean>& rules = request.isGetTag ? Cons::patternsVideo() : Cons::patternsOnlyVideo();
    ReadResult<ContentBean> built =
        ModelCreator::createContentModel(ops, rules, request.createTime, QStringLiteral("text"));
    if (!built.ok()) {
        LogUtils::e(QStringLiteral("链接笔记创建失败: ") + built.error().message());
        handleFailure(request, std::nullopt);
        co_return;
    }
    ContentBean note = std::move(built).value();
    note.noteStatus = BlockActiveType::add;
    if (request.isGetTag) {
        // The result arrives later in a push that goes through syncParse, so the wish for tags is
        // kept beside the note under its id. syncParse reads it back and takes the result's tags
        // only when it is 1.
        db::NoteLocalDataWriter::Fields fields;
        fields.parseTag = 1;
        (void)db::NoteLocalDataWriter::upsert(note.unique_id.value_or(QString()), fields);
    }
    if (notes::ContentController* page = _deps.page ? _deps.page() : nullptr) {
        // A note created while the page filters by to-do or collected gets the same flag, so that
        // it belongs to the list on screen. The to-do filter is asked first, and only one flag is
        // set.
        if (page->shouldFilterTodo()) {
            note.is_todo = 1;
        } else if (page->shouldFilterCollect()) {
            note.is_collect = 1;
        }
    }
    // Note and request are moved into the coroutine's own parameters, which live as long as the
    // submission is out.
    auto executing = executeParseTask(std::move(note), std::move(request));
    co_await std::move(executing);
}

QCoro::Task<> GetVideoVoiceHelper::executeParseTask(ContentBean note, ExtractRequest request) {
    QPointer<GetVideoVoiceHelper> self(this);
    std::optional<qint64> folderId;
    if (request.folderId) {
        bool ok = false;
        // The request's folder is text: "12" gives 12, while "abc" fails to convert and leaves the
        // choice to the note's own folder. "0" converts and therefore counts as a given folder.
        const qint64 id = request.folderId->toLongLong(&ok);
        if (ok) {
            folderId = id;
        }
    }
    if (!folderId) {
        folderId = note.folderId;
    }
    const QJsonObject body = taskOf(note, folderId, request.createTime).toJson();
    auto sending = NoteService::parseLink(body, false, _deps.client);
    const APIResponse<> response = co_await std::move(sending);
    const ParseAnswer answer = readAnswer(response);
    if (answer.kind == ParseAnswer::Kind::unreadable) {
        // No readable answer: the task's fate is unknown; the opener leaves its busy state.
        LogUtils::w(QStringLiteral("parse task without an answer: ") + note.unique_id.value_or(QString()));
        if (request.resultCallback) {
            request.resultCallback(false);
        }
        // Without an openerShown function the opener counts as shown. One that has gone from the
        // screen gets its callback but raises no toast.
        if (!request.openerShown || request.openerShown()) {
            ToastUtil::showErrorToast(kNoAnswer);
        }
        co_return;
    }
    if (answer.kind == ParseAnswer::Kind::refused) {
        handleFailure(request, answer.message);
        co_return;
    }
    // Without the helper nothing is listed or stored here, but the server did accept the task, so
    // the opener still hears success. The result can create the note later through syncParse.
    if (!self) {
        if (request.resultCallback) {
            request.resultCallback(true);
        }
        co_return;
    }
    handleSuccess(std::move(note), request);
}

void GetVideoVoiceHelper::handleFailure(const ExtractRequest& request,
                                        const std::optional<QString>& message) {
    // The callback runs before openerShown is asked, so an opener that closes itself on failure
    // can also keep the toast away.
    if (request.resultCallback) {
        request.resultCallback(false);
    }
    if (!request.openerShown || request.openerShown()) {
        ToastUtil::showErrorToast(message.value_or(kParseFailed));
    }
}

void GetVideoVoiceHelper::handleSuccess(ContentBean note, const ExtractRequest& request) {
    if (request.resultCallback) {
        request.resultCallback(true);
    }
    // Set before the note is handed on, so the page, the detail pages and the stored row all get
    // the same parsing state. checkIsParse later searches the stored rows by this column.
    note.share_parse_task_status = static_cast<qint64>(ParseLinkStatus::parsing);
    note.isUploadSuccess = UploadStatusType::uploadSuccess;
    // The server holds the note now: nothing is left to re-send.
    note.noteStatus = BlockActiveType::unthing;
    if (notes::ContentController* page = _deps.page ? _deps.page() : nullptr) {
        page->insertCreatedNoteIfVisible(note);
    }
    if (_deps.detailPages) {
        _deps.detailPages->notifyBookDetailNewNote(note, note.bookId);
    }
    (void)storeNote(note);
    // Scrolls after the insertion above, when the new note can already be in the list.
    if (_deps.scrollToNewest) {
        _deps.scrollToNewest();
    }
    if (request.saveNoteCall) {
        request.saveNoteCall(note);
    }
}

// Starts the repeat without waiting for it. reParse takes the note by value, so the caller's
// reference may end before the answer comes.
void GetVideoVoiceHelper::reParseTask(const ContentBean& note) {
    (void)reParse(note);
}

QCoro::Task<> GetVideoVoiceHelper::reParse(ContentBean note) {
    QPointer<GetVideoVoiceHelper> self(this);
    if (_deps.online && !_deps.online()) {
        ToastUtil::showErrorToast(kOffline);
        co_return;
    }
    const QJsonObject body = taskOf(note, note.folderId, std::nullopt).toJson();
    // A missing collectSummaryType counts as 0; only the value 1 sends the request as a summary.
    const bool summary = note.collectSummaryType.value_or(0) == 1;
    auto sending = NoteService::parseLink(body, summary, _deps.client);
    const APIResponse<> response = co_await std::move(sending);
    const ParseAnswer answer = readAnswer(response);
    if (answer.kind == ParseAnswer::Kind::unreadable) {
        ToastUtil::showErrorToast(kNoAnswer);
        co_return;
    }
    if (answer.kind == ParseAnswer::Kind::refused) {
        ToastUtil::showErrorToast(answer.message.value_or(kParseFailed));
        co_return;
    }
    // Changed only after acceptance, so a refused or unanswered repeat leaves the stored note as
    // it was. The row is rewritten even when the helper is gone; only the refresh needs it.
    note.share_parse_task_status = static_cast<qint64>(ParseLinkStatus::parsing);
    note.isUploadSuccess = UploadStatusType::uploadSuccess;
    (void)rewriteNote(note);
    if (self) {
        refreshListed(note);
    }
}

void GetVideoVoiceHelper::cancelParseTask(const ContentBean& note) {
    if (!_deps.socket) {
        ToastUtil::showErrorToast(kCancelFailed);
        return;
    }
    const CancelParseTask cancel{note.unique_id.value_or(QString())};
    QPointer<GetVideoVoiceHelper> self(this);
    // The callback holds its own copy of the note, because the answer comes after this method has
    // returned and the reference may have ended.
    sendModel(*_deps.socket, SocketSend::cancelParse, cancel.toJson(),
              [self, cancelled = note](const SendResponseModel& answer) {
                  // An answer without a code counts as 0 and so as a failure; the note then keeps
                  // its parsing state.
                  if (answer.code.value_or(0) != 200) {
                      ToastUtil::showErrorToast(kCancelFailed);
                      return;
                  }
                  ToastUtil::showSuccessToast(kCancelled);
                  // Captured values are const in this lambda, so the state is changed on a second
                  // copy.
                  ContentBean note = cancelled;
                  note.share_parse_task_status = static_cast<qint64>(ParseLinkStatus::none);
                  note.isUploadSuccess = UploadStatusType::uploadSuccess;
                  (void)rewriteNote(note);
                  if (self) {
                      self->refreshListed(note);
                  }
              });
}

void GetVideoVoiceHelper::refreshListed(const ContentBean& note) {
    // The list controller comes first and the page is only the fallback, so the note is refreshed
    // in one of them and not twice. With neither present nothing happens.
    if (notes::ContentListController* list = _deps.list ? _deps.list() : nullptr) {
        list->updateConetent(note);
    } else if (notes::ContentController* page = _deps.page ? _deps.page() : nullptr) {
        page->updateContentListItem(note);
    }
}

// ---- results ----

QJsonObject GetVideoVoiceHelper::editBody(const ContentBean& note, const QList<TagRow>& tags) {
    // Missing values are filled in: the current time for the creation time and 1 for the status.
    // The flags are narrowed to 0 or 1, so a stored 2 is sent as 0.
    QJsonObject body{
        {QStringLiteral("attr"), QJsonObject{}},
        {QStringLiteral("content"), contentListToJson(note.content.value_or(ContentList()))},
        {QStringLiteral("create_time"), note.create_time.value_or(nowSeconds())},
        // The note's own flags: the page's filter must not change them.
        {QStringLiteral("is_collect"), note.is_collect.value_or(0) == 1 ? 1 : 0},
        {QStringLiteral("is_todo"), note.is_todo.value_or(0) == 1 ? 1 : 0},
        {QStringLiteral("status"), note.status.value_or(1)},
        {QStringLiteral("type"), UICons::getBlockTypeInt(note.type.value_or(QString()))},
        {QStringLiteral("unique_id"), note.unique_id.value_or(QString())},
    };
    // Without tags the key is left out instead of being sent as an empty array.
    if (!tags.isEmpty()) {
        QJsonArray rows;
        for (const TagRow& t : tags) {
            rows.append(QJsonObject{{QStringLiteral("unique_id"), note.unique_id.value_or(QString())},
                                    {QStringLiteral("name"), t.name},
                                    {QStringLiteral("action"), t.action},
                                    {QStringLiteral("create_time"), t.createTime}});
        }
        body.insert(QStringLiteral("block_tags"), rows);
    }
    return body;
}

// The payload's unique_id decides the path. A note stored here keeps whatever the result does not
// bring; an unknown id gets a new note. Both paths store the note as not uploaded before sendEdit
// starts, so a lost answer leaves it marked for another send. sendEdit works on a copy and is not
// awaited, so the returned note shows the state before the server's answer.
QCoro::Task<std::optional<ContentBean>> GetVideoVoiceHelper::syncParse(QJsonObject payload, qint64 pushTime) {
    Q_UNUSED(pushTime);  // the note's times are this device's
    const QString uid = payload.value(QStringLiteral("unique_id")).toString();
    const std::optional<QJsonObject> stored = uid.isEmpty() ? std::nullopt : note_writes::storedRow(uid);
    std::optional<ContentBean> existing = stored ? note_writes::noteOf(*stored) : std::nullopt;
    const qint64 now = nowSeconds();
    ContentBean note;
    QList<TagRow> tags;
    if (existing) {
        note = *existing;
        // Stays 0 when no local record exists, and then no tags are taken from the result.
        qint64 parseTag = 0;
        if (const auto local = db::NoteLocalDataActionHelper::instance().getDataByUniqueId(uid)) {
            parseTag = local->value(QStringLiteral("parseTag")).toLongLong();
        }
        const ParseTaskResult result = ParseTaskResult::fromJson(payload, parseTag);
        // Resources alone are enough for success. The stored text is replaced only when the result
        // brings text, so a result of media only keeps the link the note was made with.
        if (result.hasResources() || result.hasContent()) {
            note.attachment = result.attachments();
            if (result.hasContent()) {
                note.content = result.contentNote->content;
            }
            note.type = result.type;
            note.share_parse_task_status = static_cast<qint64>(ParseLinkStatus::success);
        } else {
            // A failed parse clears the attachments but leaves text and type alone, so the link is
            // still there for reParse.
            note.share_parse_task_status = static_cast<qint64>(ParseLinkStatus::failed);
            note.attachment = MediaList();
        }
        // Applies to a failed result as well; without a folder in the result the note stays where
        // it is.
        if (result.contentNote && result.contentNote->folderId) {
            note.folderId = result.contentNote->folderId;
        }
        if (parseTag == 1 && result.contentNote) {
            QStringList seen;
            for (const QString& name : result.contentNote->tags.value_or(QStringList())) {
                // Each name is taken once, in the order of its first appearance: "a", "b", "a"
                // gives rows for a and b, both with action 1.
                if (!seen.contains(name)) {
                    seen.append(name);
                    tags.append(TagRow{name, 1, now});
                }
            }
        }
        // Counted after the content was settled above, or the number would belong to the old text.
        note.numberOfWords = note_text::calculateNoteWordsNumber(note.content.value_or(ContentList()));
        note.isUploadSuccess = UploadStatusType::notUpload;
        // A pending edit until its answer: a pull keeps it, the re-sender sends it unanswered.
        if (note.noteStatus != BlockActiveType::add) {
            // A note still marked add keeps that mark; any other is marked as an edit.
            note.noteStatus = BlockActiveType::edit;
        }
        // This time also identifies the edit: sendEdit remembers it and writes its answer back
        // only to a row that still carries it.
        note.update_time = now;
        storeTags(note, tags);
        (void)rewriteNote(note);
    } else {
        // No local record is looked up for a note that is new here, so parseTag is 0 and the edit
        // goes out without tags.
        const ParseTaskResult result = ParseTaskResult::fromJson(payload, 0);
        note.unique_id = uid;
        note.userId = userId();
        if (result.hasResources() || result.hasContent()) {
            note.attachment = result.attachments();
            note.share_parse_task_status = static_cast<qint64>(ParseLinkStatus::success);
            // There is no earlier text to fall back on, so the content is taken as the result has
            // it, even when absent.
            note.content = result.contentNote ? result.contentNote->content : std::nullopt;
        } else {
            note.share_parse_task_status = static_cast<qint64>(ParseLinkStatus::failed);
            note.attachment = MediaList();
        }
        if (result.contentNote && result.contentNote->folderId) {
            note.folderId = result.contentNote->folderId;
        }
        note.type = result.type;
        note.status = 1;
        note.isUploadSuccess = UploadStatusType::notUpload;
        note.noteStatus = BlockActiveType::edit;  // the server holds the note: an edit, pending
        note.create_time = now;
        note.update_time = now;
        note.numberOfWords = note_text::calculateNoteWordsNumber(note.content.value_or(ContentList()));
        (void)storeNote(note);
    }
    (void)sendEdit(note, tags);
    co_return note;
}

// Records the tags on the note in one call, then makes sure that each name has its own row in the
// tag table.
void GetVideoVoiceHelper::storeTags(const ContentBean& note, const QList<TagRow>& rows) {
    if (rows.isEmpty()) {
        return;
    }
    QList<db::TagChange> changes;
    for (const TagRow& r : rows) {
        changes.append(db::TagChange{r.name, r.action});
    }
    const QString owner = note.unique_id.value_or(QString());
    (void)db::NoteRelationRows::setTagTableList(owner, userId(), changes);
    for (const TagRow& r : rows) {
        const auto found =
            db::DBActionHelper::findOne(kTagTable, db::RowMap{{"userId", userId()}, {"name", r.name}});
        // The lookup has three outcomes. No value means the read failed and ends the work; an
        // empty row means the tag is unknown and is inserted; a filled row is left as it is. A
        // failed insert is only logged, and the next name follows.
        if (!found) {
            LogUtils::e(QStringLiteral("标签存储出错 =======> 读取失败"));
            return;
        }
        if (found->isEmpty()) {
            const db::DbResult w = db::DBActionHelper::insert(
                kTagTable,
                db::RawStoreAccess::fromJson(ModelCreator::createTagModel(r.name, r.action).toDBJson()));
            if (!w.ok()) {
                LogUtils::e(QStringLiteral("标签存储出错 =======> ") + w.error().message);
            }
        }
    }
    if (notes::ContentController* page = _deps.page ? _deps.page() : nullptr) {
        page->rechPageTag();
    }
}

// Sends the note as an edit and records the answer. The note is this coroutine's own copy and
// changes on the way: it takes the sealed fields, then the upload state, and is at last replaced
// by the stored row for the list.
QCoro::Task<> GetVideoVoiceHelper::sendEdit(ContentBean note, QList<TagRow> tags) {
    QPointer<GetVideoVoiceHelper> self(this);
    QJsonObject body = editBody(note, tags);
    const bool vault = note.isVault.value_or(0) == 1;
    if (vault) {
        // A safety-box note's text leaves this device only sealed; without the key it stays here.
        const std::optional<QByteArray> key = db::CryptoOfflineVaultSealer::heldKey();
        // The row stays as syncParse stored it, still marked as not uploaded.
        if (!key) {
            co_return;
        }
        NoteSecretInput input;
        input.contentJson = QString::fromUtf8(
            QJsonDocument(body.value(QStringLiteral("content")).toArray()).toJson(QJsonDocument::Compact));
        // The attachments come from the note itself, because editBody does not put them into the
        // body.
        input.attachmentsJson =
            QString::fromUtf8(QJsonDocument(note.toJson().value(QStringLiteral("attachment")).toArray())
                                  .toJson(QJsonDocument::Compact));
        const QByteArray keyBytes = *key;
        auto sealing = CryptoUtil::encryptNote(input, keyBytes);
        const std::optional<NoteSecretFields> sealed = co_await std::move(sealing);
        if (!sealed) {
            co_return;
        }
        // The plain content has to leave the body before it is sent; the sealed text and its nonce
        // take its place.
        body.remove(QStringLiteral("content"));
        body.insert(QStringLiteral("secret_content"), sealed->secretContent.value_or(QString()));
        if (sealed->secretAttachment) {
            body.insert(QStringLiteral("secret_attachment"), *sealed->secretAttachment);
        }
        body.insert(QStringLiteral("nonce"), sealed->nonce);
        // The write-back reads its columns from the note, so the note has to carry the same sealed
        // values as the body.
        note.secretContent = sealed->secretContent;
        note.secretAttachment = sealed->secretAttachment;
        note.nonce = sealed->nonce;
    }
    LogUtils::i(QStringLiteral("parse result edit: ") + note.unique_id.value_or(QString()));
    const QString uid = note.unique_id.value_or(QString());
    // Taken now because note.update_time is overwritten once the server accepts, while the
    // write-back has to look for the time that was sent.
    const std::optional<qint64> sentUpdateTime = note.update_time;
    const Endpoint e = endpoint(vault ? VLApi::editSafetyBoxNote : VLApi::editNote);
    const std::optional<QJsonValue> data = QJsonValue(body);
    const QUrlQuery query;
    const RequestOptions options;
    // Held while the answer is out, so that a re-send pass does not send the note a second time.
    db::OfflineSendClaim claim(uid);
    auto sending = VlApiExt::request(e, data, query, options, _deps.client);
    const APIResponse<> response = co_await std::move(sending);
    // The claim covers only the wait. From here on the state written below tells whether the note
    // still has to be sent.
    claim.release();
    // Only the state columns, and only where the row still holds the edit that was sent: an
    // edit or push stored meanwhile stays, pending, for its own send.
    const auto stateOf = [&note, sentUpdateTime](std::initializer_list<const char*> columns) {
        return db::NoteStateWriteBack::of(note, sentUpdateTime, columns);
    };
    db::SentNoteState entry;
    if (response.status) {
        // The time the server gave this write, so that a push of an earlier one is told from it.
        note.update_time = db::acceptedUpdateTime(response.data.value_or(QJsonValue()), response.serviceTime)
                               .value_or(nowSeconds());
        note.isUploadSuccess = UploadStatusType::syncSuccess;
        note.noteStatus = BlockActiveType::unthing;
        // Sealed text and nonce are written together: a nonce from one sealing does not open the
        // text of another.
        entry = vault ? stateOf({"isUploadSuccess", "noteStatus", "update_time", "nonce", "secret_content",
                                 "secret_attachment"})
                      : stateOf({"isUploadSuccess", "noteStatus", "update_time"});
        QList<db::TagChange> sent;
        // The server now has these tags, so those sent with action 1 or 0 are recorded with action
        // 0. Other actions are passed over.
        for (const TagRow& t : tags) {
            if (t.action == 1 || t.action == 0) {
                sent.append(db::TagChange{t.name, 0});
            }
        }
        if (!sent.isEmpty()) {
            (void)db::NoteRelationRows::setTagTableList(uid, self ? self->userId() : QString(), sent);
        }
    } else if (db::isTransientAnswer(response.code)) {
        // No verdict on the edit: it waits for the re-sender.
        note.isUploadSuccess = UploadStatusType::notUpload;
        entry = stateOf({"isUploadSuccess", "noteStatus"});
    } else {
        // This answer is a verdict, so the note is marked as failed and the user is told, while
        // the transient case above stays silent. In both, noteStatus keeps the value it was sent
        // with.
        note.isUploadSuccess = UploadStatusType::uploadFail;
        entry = stateOf({"isUploadSuccess", "noteStatus"});
        ToastUtil::showToast(kUpdateFailed);
    }
    // A write that does not take place is logged as information, since a newer edit holding the
    // row is an expected outcome.
    if (!db::NoteStateWriteBack::writeOne(entry)) {
        LogUtils::i(QStringLiteral("解析结果发送期间笔记已变更，保留较新的内容: ") + uid);
    }
    // The list shows what the row holds: this answer's state, or the newer edit.
    if (const std::optional<QJsonObject> stored =
            uid.isEmpty() ? std::nullopt : note_writes::storedRow(uid)) {
        // If the row is gone or cannot be read, the list gets the note as this answer left it.
        if (std::optional<ContentBean> current = note_writes::noteOf(*stored)) {
            note = std::move(*current);
        }
    }
    // The store has been updated either way; only the refresh of the list needs the helper.
    if (self) {
        self->refreshListed(note);
    }
}

}  // namespace vorlen::sharing
