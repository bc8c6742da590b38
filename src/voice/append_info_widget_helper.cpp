/*
 * Collects short text notes, each under a label of elapsed time, then stores them below a parent
 * note and posts them to the server. setAppendInfo builds a note and setAppendInfoMap adds it to
 * the ordered list in _points, from which getAppendInfoNote hands out copies. insertData writes
 * such notes to the database, and synchronizeNote starts one uploadOne coroutine for each note
 * without attachments. The coroutines share _answered and _run, which tell the answers of the
 * current run from those of an earlier one.
 */
#include "voice/append_info_widget_helper.h"

#include <QJsonArray>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "db/db_action_helper.h"
#include "db/note_state_write_back.h"
#include "db/offline/offline_poster.h"
#include "db/raw_store_access.h"
#include "db/typed/note_helper.h"
#include "foundation/clock.h"
#include "foundation/cons.h"
#include "foundation/date_format_util.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "models/model_creator.h"
#include "models/upload_block.h"

namespace vorlen {

AppendInfoWidgetHelper::AppendInfoWidgetHelper(Elapsed elapsed, QObject* parent)
    : QObject(parent), _elapsed(std::move(elapsed)) {}

// Without a time source, or when it has no value, the label is "00:00".
QString AppendInfoWidgetHelper::label() const {
    const std::optional<std::chrono::microseconds> at = _elapsed ? _elapsed() : std::nullopt;
    return at ? formatMS(*at) : QStringLiteral("00:00");
}

// Undoes the prefix setAppendInfoMap may add: "5000_03:15" gives "03:15", and a key without an
// underscore is returned as it is.
QString AppendInfoWidgetHelper::labelOf(const QString& key) {
    const qsizetype cut = key.lastIndexOf(QLatin1Char('_'));
    return cut < 0 ? key : key.mid(cut + 1);
}

void AppendInfoWidgetHelper::setAppendInfo(const QString& text) {
    // Read before the note is built, so the label shows the moment of the call.
    const QString at = label();
    const QJsonArray ops{QJsonObject{{"insert", text}, {"attributes", QJsonObject{{"type", "text"}}}}};
    ReadResult<ContentBean> built = ModelCreator::createContentModel(ops, Cons::patterns());
    if (!built.ok()) {
        LogUtils::e(QStringLiteral("记录重点创建失败: ") + built.error().message());
        return;
    }
    ContentBean note = std::move(built).value();
    note.isUploadSuccess = UploadStatusType::notUpload;
    note.noteStatus = BlockActiveType::add;
    setAppendInfoMap(note, at);
}

// The first note at a time keeps the plain label as its key; a later one gets the clock's
// milliseconds in front, such as "5000_03:15". Both stay in the list in the order they were added.
void AppendInfoWidgetHelper::setAppendInfoMap(const ContentBean& note, const QString& label) {
    QString key = label;
    for (const auto& p : _points) {
        if (p.first == label) {
            key = QString::number(Clock::instance().nowMs()) + QLatin1Char('_') + label;
            break;
        }
    }
    _points.append({key, note});
    Q_EMIT changed();
}

QList<ContentBean> AppendInfoWidgetHelper::getAppendInfoNote() const {
    QList<ContentBean> out;
    for (const auto& p : _points) {
        out.append(p.second);
    }
    return out;
}

QString AppendInfoWidgetHelper::getAppendInfo(const ContentBean& note) {
    QString text;
    for (const ContentItem& item : note.content.value_or(ContentList{})) {
        text += item.insert.value_or(QString());
    }
    return text;
}

// Empties only the list; uploads already started go on with their own copies.
void AppendInfoWidgetHelper::clearAppendInfo() {
    _points.clear();
    Q_EMIT changed();
}

// Works on its own copies, so the caller's notes do not receive the parentId set here. All rows go
// into one batch, and an empty list gives false.
bool AppendInfoWidgetHelper::insertData(const QString& parentId, QList<ContentBean> notes) {
    if (notes.isEmpty()) {
        return false;
    }
    db::NoteBatch batch;
    for (ContentBean& n : notes) {
        n.parentId = parentId;
        batch.insetList.append(n.toDBJson());
    }
    return db::NoteHelper::instance().batchDisposeNote(batch);
}

void AppendInfoWidgetHelper::synchronizeNote(QList<ContentBean> notes,
                                             std::function<void(QStringList)> done) {
    _answered.clear();
    // A new number makes answers still pending from an earlier run stop counting towards this one.
    const quint64 run = ++_run;
    if (notes.isEmpty()) {
        if (done) {
            done({});
        }
        return;
    }
    const qsizetype total = notes.size();
    for (const ContentBean& n : notes) {
        if (n.attachment && !n.attachment->isEmpty()) {
            continue;
        }
        (void)uploadOne(n, total, done, run);
    }
}

// The parameters are taken by value because the caller's loop does not wait: its note and callback
// may be gone when the answer arrives.
QCoro::Task<> AppendInfoWidgetHelper::uploadOne(ContentBean note, qsizetype total,
                                                std::function<void(QStringList)> done, quint64 run) {
    QPointer<AppendInfoWidgetHelper> self(this);
    ContentBean row = note;
    const ReadResult<UploadBlock> block = UploadBlock::fromJson(row.toDBJson());
    const std::optional<QJsonValue> data =
        block.ok() ? std::optional<QJsonValue>(QJsonValue(block.value().toJson())) : std::nullopt;
    const Endpoint target = endpoint(VLApi::newNote);
    // Kept before the answer changes update_time, because the write-back needs the time the row
    // had when it was posted.
    const std::optional<qint64> sentUpdateTime = note.update_time;
    const APIResponse<> answer = co_await VlApiExt::request(target, data);
    // The helper may have been destroyed during the request. Its members must not be touched then,
    // and the row's state is not written back.
    if (!self) {
        co_return;
    }
    if (answer.status) {
        note.isUploadSuccess = UploadStatusType::uploadSuccess;
        note.noteStatus = BlockActiveType::unthing;
        // The time the server gave this write, so that a push of an earlier one is told from it.
        note.update_time = db::acceptedUpdateTime(answer.data.value_or(QJsonValue()), answer.serviceTime)
                               .value_or(sentUpdateTime.value_or(0));
    } else {
        // Never on the server: it stays new. No answer or a server error leaves it for the re-send.
        note.isUploadSuccess =
            db::isTransientAnswer(answer.code) ? UploadStatusType::notUpload : UploadStatusType::uploadFail;
    }
    // Only the state, and only over the row as it was posted: an edit made meanwhile stays pending.
    if (!db::NoteStateWriteBack::writeOne(db::NoteStateWriteBack::of(
            note, sentUpdateTime, {"isUploadSuccess", "noteStatus", "update_time"}))) {
        LogUtils::w(QStringLiteral("记录追记状态未写回: ") + note.unique_id.value_or(QString()));
    }
    // Comes after the write-back on purpose: a late answer from an earlier run still updates its
    // row but is not counted.
    if (run != _run) {
        co_return;
    }
    // Failed posts are listed as well as successful ones, in the order the answers arrive rather
    // than that of the notes.
    const QString uid = note.unique_id.value_or(QString());
    if (!_answered.contains(uid)) {
        _answered.append(uid);
    }
    if (_answered.size() == total) {
        if (done) {
            done(_answered);
        }
    } else {
        LogUtils::d(QStringLiteral("记录追记上传结束：") + uid);
    }
}

}  // namespace vorlen
