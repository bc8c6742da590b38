/*
 * Keeps the list of notes related to an open note. A request with the note's id and text goes out
 * over the socket, its push brings ids, findNotes turns them into notes, and announce() recounts
 * and signals. Push, answer and timer compare their captured id with _requestId, so clearing or
 * replacing that field retires a request. Bus updates then edit _notes, while the tag switch
 * changes just _hidden.
 */
#include "detail/relate_content_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include "foundation/clock.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "models/note_text.h"
#include "sync/socket_manager_util.h"
#include "sync/web_socket_data.h"

namespace vorlen::detail {
namespace {

// Tag texts in content order, repeats included; a note without content gives an empty list.
QStringList tagNamesOf(const ContentBean& note) {
    QStringList out;
    for (const ContentItem& op : note.content.value_or(ContentList())) {
        if (op.attributes.type == ElementType::tag) {
            out.append(op.insert.value_or(QString()));
        }
    }
    return out;
}

}  // namespace

RelateContentController::RelateContentController(RelateContentDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {
    // A note saved or recycled elsewhere: its entry follows.
    QPointer<RelateContentController> self(this);
    // The listener id is kept so that the destructor can unsubscribe. A payload that is no JSON
    // object or does not parse as a note leaves the list as it is.
    _busListener = bus().on(bus::relatePageUpdate.key(), this, [self](const QVariant& payload) {
        if (!self || !payload.canConvert<QJsonObject>()) {
            return;
        }
        auto read = ContentBean::fromJson(payload.toJsonObject());
        if (read.ok()) {
            self->refreshListUI(read.value());
        }
    });
}

RelateContentController::~RelateContentController() {
    _closed = true;
    if (_busListener) {
        bus().off(bus::relatePageUpdate.key(), *_busListener);
    }
    if (_deps.results && !_requestId.isEmpty()) {
        _deps.results->cancelRequestResult(_requestId);
    }
}

Clock& RelateContentController::clock() const {
    return _deps.clock ? *_deps.clock : Clock::instance();
}

EventBus& RelateContentController::bus() const {
    return _deps.bus ? *_deps.bus : eventBus();
}

// Ends a request that brought no list. Clearing the id makes a late timer or answer miss its
// comparison; the notes already listed stay.
void RelateContentController::finish() {
    if (_deps.results && !_requestId.isEmpty()) {
        _deps.results->cancelRequestResult(_requestId);
    }
    _requestId.clear();
    if (_loading) {
        _loading = false;
        Q_EMIT changed();
    }
}

// To be called after a change to _notes or _hidden. The count is rebuilt before the signals
// because listeners of changed() read visibleCount(): 5 notes with 2 of them hidden give 3.
void RelateContentController::announce() {
    _visible = 0;
    for (const ContentBean& n : _notes) {
        if (!_hidden.contains(n.unique_id.value_or(QString()))) {
            ++_visible;
        }
    }
    bus().emit(kEventName, QVariant());
    Q_EMIT changed();
}

void RelateContentController::fetchRelateContentRight(const ContentBean& note) {
    if (!_deps.socket || !_deps.results || !note.unique_id) {
        return;
    }
    _loading = true;
    Q_EMIT changed();
    const QString requestId = QStringLiteral("relates-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    _requestId = requestId;
    const QString openId = *note.unique_id;
    QPointer<RelateContentController> self(this);
    // Registered before the message is sent, so that a quick push already finds its handler.
    _deps.results->awaitRequestResult(
        requestId, this, [self, requestId, openId](SyncEventType, const QJsonValue& payload) {
            if (!self || self->_requestId != requestId) {
                return;
            }
            // The push carries a list of unique ids, possibly as JSON text.
            QJsonValue value = payload;
            if (value.isString()) {
                value = QJsonDocument::fromJson(value.toString().toUtf8()).array();
            }
            QStringList ids;
            // One element that is not text refuses the whole push. An empty array passes and gives
            // an empty list.
            bool texts = value.isArray();
            for (const QJsonValue& v : value.toArray()) {
                texts = texts && v.isString();
                ids.append(v.toString());
            }
            if (!texts) {
                LogUtils::w(QStringLiteral("相关笔记: 推送不是文本列表 ") + requestId);
                self->finish();
                return;
            }
            LogUtils::i(QStringLiteral("相关笔记: %1 ids").arg(ids.size()));
            self->fetchRelateContentRightById(ids, openId);
        });
    SendRequestModel request;
    request.requestId = requestId;
    request.event = QStringLiteral("get_relates");
    request.timeout = kWaitMs;
    const QString text =
        note_text::processString(note_text::getCopyValue(note.content.value_or(ContentList())));
    request.request = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("unique_id"), openId}, {QStringLiteral("message"), text}})
            .toJson(QJsonDocument::Compact));
    // A 200 changes nothing here, as the ids come with the push. Another code, or none (read as
    // -1), ends the request at once.
    _deps.socket->sendMessage(request, [self, requestId](const SendResponseModel& answer) {
        if (self && self->_requestId == requestId && answer.code.value_or(-1) != 200) {
            LogUtils::w(QStringLiteral("相关笔记: 请求失败 code %1").arg(answer.code.value_or(-1)));
            self->finish();
        }
    });
    // Not cancelled when the push arrives: the timer then finds an empty or newer _requestId and
    // does nothing.
    clock().schedule(kWaitMs, this, [self, requestId] {
        if (self && self->_requestId == requestId) {
            LogUtils::w(QStringLiteral("相关笔记: 30 s 内没有推送"));
            self->finish();
        }
    });
}

// The result follows the order of uniqueIds, not that of the store. Example: for the ids a, r, p,
// where r is an append record of p, r turns into p and the later p is skipped as a repeat, which
// gives a, p.
void RelateContentController::fetchRelateContentRightById(const QStringList& uniqueIds,
                                                          const QString& openId) {
    QList<ContentBean> found = _deps.findNotes ? _deps.findNotes(uniqueIds) : QList<ContentBean>();
    QHash<QString, ContentBean> byId;
    for (const ContentBean& n : found) {
        if (n.status.value_or(1) == 1 && n.unique_id) {
            byId.insert(*n.unique_id, n);
        }
    }
    // Parents of related append records are read too, so that a record shows as its note.
    QStringList parents;
    // Collected first and inserted after the loop, because inserting into byId while iterating
    // over it would invalidate the iterators.
    for (const ContentBean& n : std::as_const(byId)) {
        if (n.parentId && !n.parentId->isEmpty() && !byId.contains(*n.parentId)) {
            parents.append(*n.parentId);
        }
    }
    if (!parents.isEmpty() && _deps.findNotes) {
        for (const ContentBean& p : _deps.findNotes(parents)) {
            if (p.status.value_or(1) == 1 && p.unique_id) {
                byId.insert(*p.unique_id, p);
            }
        }
    }
    QList<ContentBean> out;
    QSet<QString> seen;
    for (const QString& id : uniqueIds) {
        auto it = byId.constFind(id);
        if (it == byId.cend()) {
            continue;
        }
        ContentBean note = *it;
        if (note.parentId && !note.parentId->isEmpty()) {
            const auto parent = byId.constFind(*note.parentId);
            if (parent != byId.cend()) {
                note = *parent;
            }
        }
        const QString uid = note.unique_id.value_or(QString());
        // Compared after the swap to the parent, so append records of the open note drop out as
        // well.
        if (uid == openId || seen.contains(uid)) {
            continue;
        }
        seen.insert(uid);
        out.append(note);
    }
    _notes = out;
    _hidden.clear();
    _loading = false;
    _requestId.clear();
    announce();
}

void RelateContentController::refreshListUI(const ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    for (qsizetype i = 0; i < _notes.size(); ++i) {
        // Ids do not repeat in the list, so the first match is enough, and returning after it
        // avoids using the index past removeAt. An unlisted note is ignored without a signal.
        if (_notes[i].unique_id == uid) {
            if (note.status == 2) {
                _notes.removeAt(i);
                _hidden.remove(uid);
            } else {
                _notes[i] = note;
            }
            announce();
            return;
        }
    }
}

void RelateContentController::isHideSameTagChange(const ContentBean& openNote) {
    _hideSameTag = !_hideSameTag;
    if (_hideSameTag) {
        const QStringList names = tagNamesOf(openNote);
        // Without tags on the open note nothing can match; the count stays and changed() alone
        // reports the switch.
        if (names.isEmpty()) {
            Q_EMIT changed();
            return;
        }
        // One shared tag is enough, compared as exact text: with x and y on the open note, a note
        // tagged y is hidden and one tagged z stays.
        for (const ContentBean& n : _notes) {
            for (const QString& tag : tagNamesOf(n)) {
                if (names.contains(tag)) {
                    _hidden.insert(n.unique_id.value_or(QString()));
                }
            }
        }
    } else {
        _hidden.clear();
    }
    announce();
}

}  // namespace vorlen::detail
