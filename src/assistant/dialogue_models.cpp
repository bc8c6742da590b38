/*
 * Reads the assistant's dialogues, chat rows, attachments and sources from JSON, writes them back,
 * and builds the smaller objects that requests carry. Each fromJson pulls its keys through one
 * json::Reader and ends in model_read::finish, which turns the reader and the filled value into
 * the result. Nested lists go down from dialogue to chat to attachment, so a dialogue's read can
 * adjust attachments once the whole tree exists. Absent fields stay empty optionals and are
 * written as null by the toJson methods that build an object. Display state such as a chat's state
 * or an attachment's isRemove lives in memory only.
 */
#include "assistant/dialogue_models.h"

#include <QJsonDocument>

#include "foundation/local_log.h"
#include "models/model_creator.h"
#include "models/model_read.h"
#include "models/note_text.h"

namespace vorlen::assistant {

using model_read::orNull;

namespace assistant_read {

// Treats a missing key and an explicit null alike, so the null that toJson writes for an absent
// number reads back as absent. A string or bool under the key is recorded on the reader and gives
// none; the calling fromJson then goes on to its next key.
std::optional<qint64> integer(json::Reader& r, const QString& key) {
    const QJsonValue v = r.object().value(key);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    // isDouble() holds for every JSON number, whole ones included, so 3 and 3.7 both pass here and
    // the truncation below makes 3 of each.
    if (!v.isDouble()) {
        r.fail(key, QStringLiteral("int"), json::kindName(v));
        return std::nullopt;
    }
    return model_read::truncatedInt(v);
}

// Takes the reader as const and so cannot record a failure: unlike integer(), a value of an
// unexpected kind is handed to the caller, who must check it.
std::optional<QJsonValue> raw(const json::Reader& r, const QString& key) {
    const QJsonValue v = r.object().value(key);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    return v;
}

}  // namespace assistant_read

namespace {

using assistant_read::integer;

// An empty list is written as an empty array and only an absent one as null, which keeps the two
// cases apart in the output.
QJsonValue listOrNull(const std::optional<QStringList>& v) {
    return v ? QJsonValue(QJsonArray::fromStringList(*v)) : QJsonValue(QJsonValue::Null);
}

// Keeps three states: true, false and null for a flag that was not set.
QJsonValue boolOrNull(const std::optional<bool>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

}  // namespace

// ContentAnalysi

ReadResult<ContentAnalysi> ContentAnalysi::fromJson(const QJsonObject& o) {
    // isRemove has no key here or in toJson, so an attachment that is read has the default true,
    // even if it was written from one with false.
    json::Reader r(o);
    ContentAnalysi c;
    c.id = integer(r, QStringLiteral("id"));
    c.dialogueId = r.strictString(QStringLiteral("dialogue_id"));
    c.chatId = r.strictString(QStringLiteral("chat_id"));
    c.userId = integer(r, QStringLiteral("user_id"));
    c.client = integer(r, QStringLiteral("client"));
    c.contentType = integer(r, QStringLiteral("content_type"));
    c.contentId = r.strictString(QStringLiteral("content_id"));
    c.fileId = r.strictString(QStringLiteral("file_id"));
    c.filePath = r.strictString(QStringLiteral("file_path"));
    c.fileName = r.strictString(QStringLiteral("file_name"));
    c.fileSize = integer(r, QStringLiteral("file_size"));
    c.fileType = integer(r, QStringLiteral("file_type"));
    c.fileMd5 = r.strictString(QStringLiteral("file_md5"));
    c.uploadType = integer(r, QStringLiteral("upload_type"));
    c.parseStatus = integer(r, QStringLiteral("parse_status"));
    c.parseResult = r.strictString(QStringLiteral("parse_result"));
    c.createdAt = r.strictString(QStringLiteral("created_at"));
    c.updatedAt = r.strictString(QStringLiteral("updated_at"));
    return model_read::finish(r, std::move(c));
}

// All keys are written, with null for an absent value, so the object has the same shape for a
// note, a file or an image. A field added to the struct needs a line both here and in fromJson to
// survive storage.
QJsonObject ContentAnalysi::toJson() const {
    return {{QStringLiteral("id"), orNull(id)},
            {QStringLiteral("dialogue_id"), orNull(dialogueId)},
            {QStringLiteral("chat_id"), orNull(chatId)},
            {QStringLiteral("user_id"), orNull(userId)},
            {QStringLiteral("client"), orNull(client)},
            {QStringLiteral("content_type"), orNull(contentType)},
            {QStringLiteral("content_id"), orNull(contentId)},
            {QStringLiteral("file_id"), orNull(fileId)},
            {QStringLiteral("file_path"), orNull(filePath)},
            {QStringLiteral("file_name"), orNull(fileName)},
            {QStringLiteral("file_size"), orNull(fileSize)},
            {QStringLiteral("file_type"), orNull(fileType)},
            {QStringLiteral("file_md5"), orNull(fileMd5)},
            {QStringLiteral("upload_type"), orNull(uploadType)},
            {QStringLiteral("parse_status"), orNull(parseStatus)},
            {QStringLiteral("parse_result"), orNull(parseResult)},
            {QStringLiteral("created_at"), orNull(createdAt)},
            {QStringLiteral("updated_at"), orNull(updatedAt)}};
}

// The note's own id goes into contentId, while fileId is new on each call. Two attachments made
// from the same note therefore differ under operator==, and mergeAiAssistantContentAnalysis
// compares contentId to recognise them.
ContentAnalysi ContentAnalysi::fromNote(const ContentBean& note, bool isRemove) {
    ContentAnalysi c;
    c.contentType = content_type::kNote;
    c.contentId = note.unique_id;
    c.fileId = ModelCreator::newId();
    c.uploadType = upload_type::kReady;
    // A note without content is read as an empty list, so it takes the same path to the fallback
    // title as a note that yields no text.
    const QString text = note_text::getContentStr(note.content.value_or(ContentList()), 20);
    c.parseResult = text.isEmpty() ? QStringLiteral("无标题笔记") : text.trimmed();
    c.isRemove = isRemove;
    return c;
}

// The caller supplies the file id, so it can find this row again when the upload ends. The MD5
// stays absent here; copyWith can add it along with the final state and path.
ContentAnalysi ContentAnalysi::uploadingResource(const QString& fileId, const QString& fileName,
                                                 const QString& path, qint64 size) {
    ContentAnalysi c;
    c.contentType = content_type::kFile;
    c.fileType = 1;
    c.fileId = fileId;
    c.fileName = fileName;
    c.filePath = path;
    c.fileSize = size;
    c.uploadType = upload_type::kUploading;
    return c;
}

// Leaves the source untouched and returns the changed copy, which has to replace the old row in
// its list for the new state to show. An argument left out keeps the old path or MD5; it does not
// clear it.
ContentAnalysi ContentAnalysi::copyWith(qint64 uploadState, std::optional<QString> path,
                                        std::optional<QString> md5) const {
    ContentAnalysi c = *this;
    c.uploadType = uploadState;
    if (path) {
        c.filePath = std::move(path);
    }
    if (md5) {
        c.fileMd5 = std::move(md5);
    }
    // The copy gets a remove control whatever the source had, so a row made with isRemove false
    // changes in this respect too.
    c.isRemove = true;
    return c;
}

// Computes the type without storing it, so fileType keeps its value. A file named "IMG.PNG" with
// fileType 1 gives 2, while "a.pdf" with fileType 1 gives 1. Entries of content type kImage skip
// the name test and return their stored type.
std::optional<qint64> ContentAnalysi::syncFileType() const {
    if (contentType == content_type::kFile) {
        // The display name is tested first and the path only stands in when the name is absent or
        // empty; a name without a picture extension is not checked against the path.
        const QString name = fileName && !fileName->isEmpty() ? *fileName : filePath.value_or(QString());
        const QString lower = name.toLower();
        for (const char* ext : {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp", ".heic"}) {
            if (lower.endsWith(QLatin1String(ext))) {
                return 2;
            }
        }
    }
    return fileType;
}

// "mime_type" holds a bare extension, not a type/subtype pair. It is cut from the path, never from
// the name, and keeps its case: "x/scan.Pdf" gives "Pdf". Without a path or a dot it is null.
QJsonObject ContentAnalysi::toSyncJson() const {
    QJsonValue mime(QJsonValue::Null);
    const QString path = filePath.value_or(QString());
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (!path.isEmpty() && dot >= 0) {
        mime = path.mid(dot + 1);
    }
    return {{QStringLiteral("file_id"), orNull(fileId)},
            {QStringLiteral("file_name"), orNull(fileName)},
            {QStringLiteral("file_path"), orNull(filePath)},
            {QStringLiteral("file_size"), orNull(fileSize)},
            {QStringLiteral("file_type"), orNull(syncFileType())},
            {QStringLiteral("file_md5"), orNull(fileMd5)},
            {QStringLiteral("mime_type"), mime}};
}

Media ContentAnalysi::media() const {
    Media m;
    m.id = fileId;
    m.path = filePath;
    m.name = fileName;
    m.size = fileSize;
    m.isTranslationText = 0;
    m.action = 0;
    return m;
}

// DialogueContentAnalysi

ReadResult<DialogueContentAnalysi> DialogueContentAnalysi::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    // Copies only the keys named below, so toJson returns this reduced object and not the one
    // received. Null values are left out, and numbers are stored as whole numbers.
    QJsonObject keep;
    for (const char* key :
         {"id", "user_id", "client", "content_type", "file_size", "upload_type", "parse_status"}) {
        if (auto v = integer(r, QLatin1String(key))) {
            keep.insert(QLatin1String(key), *v);
        }
    }
    for (const char* key : {"dialogue_id", "chat_id", "content_id", "file_id", "file_path", "file_name",
                            "parse_result", "created_at", "updated_at"}) {
        if (auto v = r.strictString(QLatin1String(key))) {
            keep.insert(QLatin1String(key), *v);
        }
    }
    return model_read::finish(r, DialogueContentAnalysi{keep});
}

// Relate

ReadResult<Relate> Relate::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    Relate x;
    x.id = integer(r, QStringLiteral("id"));
    x.chatId = integer(r, QStringLiteral("chat_id"));
    x.blockUniqueId = r.strictString(QStringLiteral("block_unique_id"));
    x.createdAt = r.strictString(QStringLiteral("created_at"));
    x.block = model_read::object<ContentBean>(r, QStringLiteral("block"));
    x.source = integer(r, QStringLiteral("source"));
    x.url = r.strictString(QStringLiteral("url"));
    x.title = r.strictString(QStringLiteral("title"));
    x.description = r.strictString(QStringLiteral("description"));
    x.icon = r.strictString(QStringLiteral("icon"));
    x.date = r.strictString(QStringLiteral("date"));
    x.sourceName = r.strictString(QStringLiteral("source_name"));
    return model_read::finish(r, std::move(x));
}

// A source that is a web page has no block and writes null there, so the key is present for both
// kinds of source.
QJsonObject Relate::toJson() const {
    return {{QStringLiteral("id"), orNull(id)},
            {QStringLiteral("chat_id"), orNull(chatId)},
            {QStringLiteral("block_unique_id"), orNull(blockUniqueId)},
            {QStringLiteral("created_at"), orNull(createdAt)},
            {QStringLiteral("block"), block ? QJsonValue(block->toJson()) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("source"), orNull(source)},
            {QStringLiteral("url"), orNull(url)},
            {QStringLiteral("title"), orNull(title)},
            {QStringLiteral("description"), orNull(description)},
            {QStringLiteral("icon"), orNull(icon)},
            {QStringLiteral("date"), orNull(date)},
            {QStringLiteral("source_name"), orNull(sourceName)}};
}

// DialogueChat

ReadResult<DialogueChat> DialogueChat::fromJson(const QJsonObject& o) {
    // state and isSourceExpanded are not read, so a chat from storage starts as normal and
    // collapsed. A row that was loading when it was written therefore no longer counts as awaited
    // after a reload.
    json::Reader r(o);
    DialogueChat c;
    c.id = integer(r, QStringLiteral("id"));
    c.uniqueId = r.strictString(QStringLiteral("unique_id"));
    c.dialogueId = r.strictString(QStringLiteral("dialogue_id"));
    c.sendType = integer(r, QStringLiteral("send_type"));
    c.type = integer(r, QStringLiteral("type"));
    c.path = r.strictString(QStringLiteral("path"));
    c.index = integer(r, QStringLiteral("index"));
    c.status = integer(r, QStringLiteral("status"));
    c.message = r.strictString(QStringLiteral("message"));
    c.relates = model_read::objectList<Relate>(r, QStringLiteral("relates"));
    c.reasoningContent = r.strictString(QStringLiteral("reasoning_content"));
    c.reasoningTime = integer(r, QStringLiteral("reasoning_time"));
    c.recommendQuestions = model_read::strings(r, QStringLiteral("recommend_questions"));
    c.contentAnalysis = model_read::objectList<ContentAnalysi>(r, QStringLiteral("content_analysis"));
    c.regenerate = integer(r, QStringLiteral("regenerate"));
    c.blockIds = model_read::strings(r, QStringLiteral("block_ids"));
    // The entries of "files" are kept as raw JSON and are not turned into ContentAnalysi; the
    // typed attachments come from "content_analysis".
    c.files = r.strictArray(QStringLiteral("files"));
    c.sourceUniqueId = r.strictString(QStringLiteral("sourceUniqueId"));
    c.isUnfoldContent = r.strictBool(QStringLiteral("isUnfoldContent"));
    c.isStopChatStream = r.strictBool(QStringLiteral("isStopChatStream"));
    return model_read::finish(r, std::move(c));
}

QJsonObject DialogueChat::toJson() const {
    return {{QStringLiteral("id"), orNull(id)},
            {QStringLiteral("unique_id"), orNull(uniqueId)},
            {QStringLiteral("dialogue_id"), orNull(dialogueId)},
            {QStringLiteral("send_type"), orNull(sendType)},
            {QStringLiteral("type"), orNull(type)},
            {QStringLiteral("path"), orNull(path)},
            {QStringLiteral("index"), orNull(index)},
            {QStringLiteral("status"), orNull(status)},
            {QStringLiteral("message"), orNull(message)},
            {QStringLiteral("relates"), model_read::toArrayOrNull(relates)},
            {QStringLiteral("reasoning_content"), orNull(reasoningContent)},
            {QStringLiteral("reasoning_time"), orNull(reasoningTime)},
            {QStringLiteral("recommend_questions"), listOrNull(recommendQuestions)},
            {QStringLiteral("content_analysis"), model_read::toArrayOrNull(contentAnalysis)},
            {QStringLiteral("regenerate"), orNull(regenerate)},
            {QStringLiteral("block_ids"), listOrNull(blockIds)},
            {QStringLiteral("files"), files ? QJsonValue(*files) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("sourceUniqueId"), orNull(sourceUniqueId)},
            {QStringLiteral("isUnfoldContent"), boolOrNull(isUnfoldContent)},
            {QStringLiteral("isStopChatStream"), boolOrNull(isStopChatStream)}};
}

// The id is made here, before anything is sent, and toSocketJson passes it on as "unique_id". The
// state stays normal, so a question as the last row does not make the dialogue count as awaiting
// an answer.
DialogueChat DialogueChat::sendMsg(const QString& dialogueId, const QString& message,
                                   ContentAnalysiList attachments) {
    DialogueChat c;
    c.uniqueId = ModelCreator::newId();
    c.dialogueId = dialogueId;
    c.message = message;
    c.contentAnalysis = std::move(attachments);
    c.sendType = static_cast<qint64>(ChatEnum::user);
    return c;
}

// Has no unique id. Its loading state is what makes DialogueDetailModel::isAwaitAnswer true once
// this row is last in the list, and the waiting text sits in message itself, where the answer's
// text belongs.
DialogueChat DialogueChat::wait(const std::optional<QString>& dialogueId) {
    DialogueChat c;
    c.dialogueId = dialogueId;
    c.state = ChatStateEnum::loading;
    c.message = QStringLiteral("思考中，请稍后...");
    c.sendType = static_cast<qint64>(ChatEnum::system);
    return c;
}

// Sorts the attachments by content type: notes go to "block_ids" by contentId, files and images to
// "files" by fileId, and other types are left out. A note n1 and an image with file id f2 give
// block_ids ["n1"] and one files entry for f2. The members blockIds and files play no part, and
// "type" carries sendType, not the member type.
QJsonObject DialogueChat::toSocketJson(int reasoning, int regen, int sceneType, int searchScope) const {
    QJsonArray notes;
    QJsonArray fileList;
    for (const ContentAnalysi& a : contentAnalysis.value_or(ContentAnalysiList())) {
        if (a.contentType == content_type::kNote) {
            notes.append(a.contentId.value_or(QString()));
        } else if (a.contentType == content_type::kFile || a.contentType == content_type::kImage) {
            fileList.append(QJsonObject{{QStringLiteral("file_id"), orNull(a.fileId)}});
        }
    }
    return {{QStringLiteral("dialogue_id"), orNull(dialogueId)},
            {QStringLiteral("unique_id"), orNull(uniqueId)},
            {QStringLiteral("message"), orNull(message)},
            {QStringLiteral("regenerate"), regen},
            {QStringLiteral("reasoning"), reasoning},
            {QStringLiteral("search_scope"), searchScope},
            {QStringLiteral("scene_type"), sceneType},
            {QStringLiteral("type"), orNull(sendType)},
            {QStringLiteral("files"), fileList},
            {QStringLiteral("block_ids"), notes}};
}

// DialogueDetailModel

ReadResult<DialogueDetailModel> DialogueDetailModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    DialogueDetailModel d;
    d.dialogueId = r.strictString(QStringLiteral("dialogue_id"));
    d.dialogueContentAnalysis =
        model_read::objectList<DialogueContentAnalysi>(r, QStringLiteral("dialogue_content_analysis"));
    d.total = integer(r, QStringLiteral("total"));
    d.list = model_read::objectList<DialogueChat>(r, QStringLiteral("list"));
    d.isDelete = integer(r, QStringLiteral("is_delete"));
    d.blockUniqueId = r.strictString(QStringLiteral("block_unique_id"));
    d.sceneType = integer(r, QStringLiteral("scene_type"));
    d.title = r.strictString(QStringLiteral("title"));
    // Read straight from the object, past the reader, so a value that is missing or not a whole
    // number becomes 0 and does not fail the dialogue.
    d.syncNetworkState = json::wholeNumber(o.value(QStringLiteral("syncNetworkState"))).value_or(0);
    // The rows are visited by reference because the attachments are changed in place; copies would
    // lose the result. Notes are skipped and keep the upload state they were read with.
    if (d.list) {
        for (DialogueChat& chat : *d.list) {
            if (!chat.contentAnalysis) {
                continue;
            }
            for (ContentAnalysi& a : *chat.contentAnalysis) {
                if (a.contentType == content_type::kFile || a.contentType == content_type::kImage) {
                    // This must come before the upload state is overwritten, since the old
                    // "upload_type" value serves as the file type when "file_type" is absent. For
                    // example, upload_type 1 without file_type becomes fileType 1 and uploadType
                    // 2. A file type that was read is kept.
                    if (!a.fileType) {
                        a.fileType = a.uploadType;
                    }
                    a.uploadType = upload_type::kReady;
                }
            }
        }
    }
    return model_read::finish(r, std::move(d));
}

QJsonObject DialogueDetailModel::toJson() const {
    return {{QStringLiteral("dialogue_id"), orNull(dialogueId)},
            {QStringLiteral("dialogue_content_analysis"), model_read::toArrayOrNull(dialogueContentAnalysis)},
            {QStringLiteral("total"), orNull(total)},
            {QStringLiteral("list"), model_read::toArrayOrNull(list)},
            {QStringLiteral("is_delete"), orNull(isDelete)},
            {QStringLiteral("block_unique_id"), orNull(blockUniqueId)},
            {QStringLiteral("scene_type"), orNull(sceneType)},
            {QStringLiteral("title"), orNull(title)}};
}

// Returns a reference into this model, so it must not be held after list is assigned anew or the
// model is gone. Calling it changes the model when list is absent, which then becomes present but
// empty.
QList<DialogueChat>& DialogueDetailModel::chatList() {
    if (!list) {
        list = QList<DialogueChat>();
    }
    return *list;
}

// The last row alone decides; an absent list and an empty one both give none.
std::optional<ChatStateEnum> DialogueDetailModel::chatState() const {
    if (!list || list->isEmpty()) {
        return std::nullopt;
    }
    return list->last().state;
}

// For a dialogue without chats chatState() gives none, which equals neither value, so the result
// is false.
bool DialogueDetailModel::isAwaitAnswer() const {
    const auto s = chatState();
    return s == ChatStateEnum::loading || s == ChatStateEnum::answer;
}

// The first non-empty title wins: after "A" has been set, a call with "B" returns false and "A"
// stays. An empty title counts as none and is replaced.
bool DialogueDetailModel::setTitle(const QString& text) {
    if (title && !title->isEmpty()) {
        return false;
    }
    title = text;
    return true;
}

// Title, list and syncNetworkState stay absent: the first setTitle call will take effect,
// chatList() creates the list, and setSyncNetwork marks the dialogue as present on the server.
DialogueDetailModel DialogueDetailModel::createNewDialogue(const std::optional<QString>& blockUniqueId,
                                                           int sceneType) {
    DialogueDetailModel d;
    d.dialogueId = ModelCreator::newId();
    d.blockUniqueId = blockUniqueId;
    d.sceneType = sceneType;
    return d;
}

// Uses other key names than toJson: the dialogue id goes out as "unique_id" and isDelete as
// "is_deleted", so this object cannot be read back with fromJson.
QJsonObject DialogueDetailModel::toSSocketJson() const {
    // The cut is made on a copy, so the model keeps its full title. A title of 250 UTF-16 units
    // goes out with its first 200.
    std::optional<QString> cut = title;
    if (cut && cut->size() > 200) {
        cut = cut->left(200);
    }
    return {{QStringLiteral("unique_id"), orNull(dialogueId)},
            {QStringLiteral("title"), orNull(cut)},
            {QStringLiteral("is_deleted"), orNull(isDelete)},
            {QStringLiteral("block_unique_id"), orNull(blockUniqueId)},
            {QStringLiteral("scene_type"), orNull(sceneType)}};
}

// Starts from toSSocketJson, so the title limit holds here too, then replaces null with an empty
// string or 0 for the keys named below. "scene_type" passes through as it is; createNewDialogue
// always sets it.
QJsonObject DialogueDetailModel::toCreateDialogueJson() const {
    QJsonObject o = toSSocketJson();
    for (const char* key : {"unique_id", "title", "block_unique_id"}) {
        if (o.value(QLatin1String(key)).isNull()) {
            o.insert(QLatin1String(key), QString());
        }
    }
    if (o.value(QStringLiteral("is_deleted")).isNull()) {
        o.insert(QStringLiteral("is_deleted"), 0);
    }
    o.insert(QStringLiteral("category"), 0);
    o.insert(QStringLiteral("file_id"), QString());
    o.insert(QStringLiteral("knowledge_unique_id"), QString());
    return o;
}

// Free functions

int resolveAiAssistantUploadType(const ContentAnalysiList& list) {
    for (const ContentAnalysi& a : list) {
        if (a.contentType == content_type::kFile) {
            return 1;
        }
    }
    return 2;
}

// The list given is not changed. An extra without a content id is dropped, as it could not be
// compared. With note n1 in the list, an extra n1 leaves the copy as it is and the existing row
// wins, while n2 goes to the end.
ContentAnalysiList mergeAiAssistantContentAnalysis(const ContentAnalysiList& list,
                                                   const std::optional<ContentAnalysi>& extra) {
    ContentAnalysiList out = list;
    if (!extra || !extra->contentId || extra->contentId->isEmpty()) {
        return out;
    }
    for (const ContentAnalysi& a : list) {
        // Only note rows count as duplicates; a file or image that happens to carry the same
        // content id does not block the append.
        if (a.contentType == content_type::kNote && a.contentId == extra->contentId) {
            return out;
        }
    }
    out.append(*extra);
    return out;
}

}  // namespace vorlen::assistant
