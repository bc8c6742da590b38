/*
 * Loads the viewpoint summaries of a note, streams the text of one being generated, converts
 * finished Markdown for display and stores a summary as a new note. The service turns HTTP answers
 * and server-sent parts into plain results and callbacks, while the logic object holds the state
 * and emits signals after altering it. A fetch replaces the list and hands its entries to the
 * converter, and a generation that ends well fetches again to get the final text. Fetching,
 * converting and the stream callbacks can resume late, so they test a QPointer and _closed before
 * they touch members.
 */
#include "detail/summary_tab_logic.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <memory>

#include "detail/markdown_ops.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/http_sse.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "sync/centrifuge_manager.h"

namespace vorlen::detail {

QCoro::Task<APIResponse<QList<PerspectiveSummaryModel>>> PerspectiveSummaryService::getPerspectiveSummaryList(
    QString noteUniqueId) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("block_unique_id"), noteUniqueId);
    auto asking = _api.get(endpoint(VLApi::getPerspectiveSummaryList).url(), query);
    const HttpResponse answer = co_await asking;
    const QJsonObject body = answer.json.toObject();
    APIResponse<QList<PerspectiveSummaryModel>> out;
    const QJsonValue code = body.value(QStringLiteral("code"));
    // The body's code may be a number or a numeric string, so 200 and "200" both give 200. With
    // neither, the HTTP status stands in, and -1 when there was no status either.
    out.code = code.isDouble()   ? code.toInt()
               : code.isString() ? code.toString().toInt()
                                 : answer.status.value_or(-1);
    out.msg = body.value(QStringLiteral("message")).toString();
    QList<PerspectiveSummaryModel> list;
    if (answer.status == 200 && out.code == 200) {
        out.status = true;
        for (const QJsonValue& v : body.value(QStringLiteral("data")).toArray()) {
            // An entry that cannot be read is logged and left out; the rest of the list is still
            // returned.
            auto read = PerspectiveSummaryModel::fromJson(v.toObject());
            if (read.ok()) {
                list.append(read.value());
            } else {
                LogUtils::w(QStringLiteral("PerspectiveSummaryService: unreadable entry ") +
                            read.error().key);
            }
        }
    }
    // The data is set on failure too, as an empty list, so callers must look at status to tell a
    // failure from a note without summaries.
    out.data = list;
    co_return out;
}

QCoro::Task<> PerspectiveSummaryService::generatePerspectiveSummary(QString noteUniqueId,
                                                                    qint64 perspectiveId,
                                                                    StreamCallbacks callbacks) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("block_unique_id"), noteUniqueId);
    query.addQueryItem(QStringLiteral("perspective_id"), QString::number(perspectiveId));
    // One end only: an error part, a broken stream or a refused open ends it as failed.
    auto ended = std::make_shared<bool>(false);
    // The handlers below hold copies of both pointers, so the flag and the callbacks live as long
    // as a handler does, even after this coroutine has returned.
    auto cb = std::make_shared<StreamCallbacks>(std::move(callbacks));
    // The first failure wins. The flag is set before the callback runs, so a handler that leads
    // back here finds the stream already ended.
    const auto fail = [ended, cb](int code, const QString& message) {
        if (!*ended) {
            *ended = true;
            cb->onError(code, message);
        }
    };
    const auto onData = [ended, cb, fail](const QString& data) {
        if (*ended) {
            return;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8());
        // A part that is not a JSON object is dropped without ending the stream; only its size is
        // logged.
        if (!doc.isObject()) {
            LogUtils::w(QStringLiteral("PerspectiveSummaryService: undecodable part of ") +
                        QString::number(data.size()) + QStringLiteral(" bytes"));
            return;
        }
        const QJsonObject o = doc.object();
        // A part without a numeric code counts as -1 and therefore ends the stream as failed.
        const int code = o.value(QStringLiteral("code")).toInt(-1);
        if (code == 200) {
            cb->onData(o);
            return;
        }
        // The error text is taken from "msg", then from "message"; the fixed text applies only
        // when "message" is not a string.
        QString message = o.value(QStringLiteral("msg")).toString();
        if (message.isEmpty()) {
            message = o.value(QStringLiteral("message")).toString(QStringLiteral("请求失败"));
        }
        fail(code, message);
    };
    // The stream also closes after an error part. A part with code 500 followed by a normal close
    // reports onError(500) alone, because the flag is already set.
    const auto onDone = [ended, cb, fail](const std::optional<QString>& error) {
        if (error) {
            fail(-1, *error);
        } else if (!*ended) {
            *ended = true;
            cb->onDone();
        }
    };
    auto opening = VlApiExt::requestSSE(endpoint(VLApi::generatePerspectiveSummary), nullptr, onData, query,
                                        onDone, &_api);
    const SseOpenResult opened = co_await opening;
    // Neither a subscription nor an already finished stream means the open was refused, so no
    // handler will report it and it has to be done here.
    if (!opened.subscription && !opened.ended) {
        fail(opened.status.value_or(-1), opened.error);
    }
}

SummaryTabLogic::SummaryTabLogic(SummaryTabDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

SummaryTabLogic::~SummaryTabLogic() {
    // A QPointer goes null only when ~QObject runs, after this body, so _closed marks the object
    // as finished from the start of its destruction.
    _closed = true;
    QObject::disconnect(_notifications);
}

void SummaryTabLogic::start() {
    (void)fetchPerspectiveSummaries();
    if (!_deps.notify) {
        return;
    }
    QPointer<SummaryTabLogic> self(this);
    _notifications =
        _deps.notify->msgStreamForSubType(kPerspectiveSubtype, this, [self](const QJsonObject& m) {
            if (!self || !self->_deps.noteUniqueId) {
                return;
            }
            const QString id = m.value(QStringLiteral("data"))
                                   .toObject()
                                   .value(QStringLiteral("block"))
                                   .toObject()
                                   .value(QStringLiteral("unique_id"))
                                   .toString();
            // The shown note's id is asked for on each message, so a notification is compared with
            // the note shown now, not with the one shown when start() ran.
            if (!id.isEmpty() && id == self->_deps.noteUniqueId()) {
                (void)self->fetchPerspectiveSummaries();
            }
        });
}

QCoro::Task<> SummaryTabLogic::fetchPerspectiveSummaries() {
    const QString id = _deps.noteUniqueId ? _deps.noteUniqueId() : QString();
    if (id.isEmpty() || !_deps.api) {
        co_return;
    }
    QPointer<SummaryTabLogic> self(this);
    // The service sits in this coroutine's frame and the request runs on it, so it must be awaited
    // here and not left running after the return.
    PerspectiveSummaryService service(*_deps.api);
    auto asking = service.getPerspectiveSummaryList(id);
    const APIResponse<QList<PerspectiveSummaryModel>> answer = co_await asking;
    if (!self || _closed) {
        co_return;
    }
    // A failed or empty answer leaves the previous list and selection as they were.
    if (!answer.status || !answer.data || answer.data->isEmpty()) {
        LogUtils::i(QStringLiteral("SummaryTabLogic: no viewpoints for ") + id + QStringLiteral(" code ") +
                    QString::number(answer.code));
        co_return;
    }
    _perspectives = *answer.data;
    // The selection is kept by position, not by id. With chip 4 selected, a new list of 3 entries
    // falls back to chip 0.
    if (_selected >= _perspectives.size()) {
        _selected = 0;
    }
    // Emitted before the conversions, so the chips need not wait for them; each finished
    // conversion emits it again.
    Q_EMIT changed();
    for (const PerspectiveSummaryModel& p : _perspectives) {
        (void)parsePerspective(p);
    }
}

// Takes the viewpoint by value, since a later fetch can replace the list while the conversion is
// suspended.
QCoro::Task<> SummaryTabLogic::parsePerspective(PerspectiveSummaryModel perspective) {
    if (perspective.summaryStatus != 2 || perspective.summary.isEmpty() || _parsed.contains(perspective.id)) {
        co_return;
    }
    QPointer<SummaryTabLogic> self(this);
    auto converting = markdownToContent(perspective.summary);
    ContentList ops = co_await converting;
    if (!self || _closed) {
        co_return;
    }
    _parsed.insert(perspective.id, std::move(ops));
    Q_EMIT changed();
}

void SummaryTabLogic::selectChip(int index) {
    if (index < 0 || index >= _perspectives.size()) {
        return;
    }
    _selected = index;
    Q_EMIT changed();
    // The first chip never starts a generation. The task runs at once up to its first suspension,
    // so when a request is made the status is already 1 on return and a second tap starts nothing.
    if (index >= 1 && _perspectives[index].summaryStatus == 0) {
        (void)generatePerspectiveSummary(_perspectives[index].id);
    }
}

// An unknown id changes nothing. No signal is emitted here; the callers emit changed() once their
// other state fits too.
void SummaryTabLogic::setStatus(qint64 perspectiveId, qint64 status) {
    for (PerspectiveSummaryModel& p : _perspectives) {
        if (p.id == perspectiveId) {
            p.summaryStatus = status;
        }
    }
}

QCoro::Task<> SummaryTabLogic::generatePerspectiveSummary(qint64 perspectiveId) {
    const QString id = _deps.noteUniqueId ? _deps.noteUniqueId() : QString();
    if (id.isEmpty() || !_deps.api || _generating.contains(perspectiveId)) {
        co_return;
    }
    // The entry is the mark of a running generation and is set before anything is awaited, so a
    // second call for the same viewpoint returns early. Its text starts empty and grows with each
    // part.
    _generating.insert(perspectiveId, QString());
    setStatus(perspectiveId, 1);
    Q_EMIT changed();
    QPointer<SummaryTabLogic> self(this);
    PerspectiveSummaryService::StreamCallbacks callbacks;
    callbacks.onData = [self, perspectiveId](const QJsonObject& part) {
        const QString msg = part.value(QStringLiteral("msg")).toString();
        if (!self || self->_closed || msg.isEmpty() || !self->_generating.contains(perspectiveId)) {
            return;
        }
        self->_generating[perspectiveId] += msg;
        // A growing text emits streamed() with the id instead of changed(), so a listener can
        // update that one text alone.
        Q_EMIT self->streamed(perspectiveId);
    };
    callbacks.onDone = [self, perspectiveId] {
        if (!self || self->_closed) {
            return;
        }
        // The status is not set here: the final status and text come with the list fetched next.
        self->_generating.remove(perspectiveId);
        Q_EMIT self->changed();
        (void)self->fetchPerspectiveSummaries();
    };
    callbacks.onError = [self, perspectiveId](int code, const QString&) {
        if (!self || self->_closed) {
            return;
        }
        LogUtils::w(QStringLiteral("SummaryTabLogic: viewpoint ") + QString::number(perspectiveId) +
                    QStringLiteral(" failed, code ") + QString::number(code));
        self->setStatus(perspectiveId, 3);
        // Removing the entry lets the viewpoint be generated again. Status 3 does not restart by
        // selecting the chip, which needs status 0, but by calling generatePerspectiveSummary().
        self->_generating.remove(perspectiveId);
        Q_EMIT self->changed();
    };
    PerspectiveSummaryService service(*_deps.api);
    auto streaming = service.generatePerspectiveSummary(id, perspectiveId, std::move(callbacks));
    co_await streaming;
}

// An empty string means a generation runs but has no text yet; nullopt means none is running.
std::optional<QString> SummaryTabLogic::generatingText(qint64 perspectiveId) const {
    const auto it = _generating.constFind(perspectiveId);
    return it == _generating.cend() ? std::nullopt : std::optional<QString>(*it);
}

std::optional<ContentList> SummaryTabLogic::parsed(qint64 perspectiveId) const {
    const auto it = _parsed.constFind(perspectiveId);
    return it == _parsed.cend() ? std::nullopt : std::optional<ContentList>(*it);
}

// Returns a copy, so the result stays valid when a fetch replaces the list.
std::optional<PerspectiveSummaryModel> SummaryTabLogic::perspective(qint64 perspectiveId) const {
    for (const PerspectiveSummaryModel& p : _perspectives) {
        if (p.id == perspectiveId) {
            return p;
        }
    }
    return std::nullopt;
}

QString SummaryTabLogic::copyText(qint64 perspectiveId) const {
    const auto p = perspective(perspectiveId);
    if (!p || p->summary.isEmpty()) {
        ToastUtil::showWaringToast(QStringLiteral("内容为空"));
        return {};
    }
    return p->summary;
}

ContentList SummaryTabLogic::newNoteOperations(const QString& markdown) {
    return asNewNoteOperations(markdownToContentNow(markdown));
}

QCoro::Task<> SummaryTabLogic::saveAsNewNote(qint64 perspectiveId) {
    const auto p = perspective(perspectiveId);
    if (!p || p->summary.isEmpty()) {
        ToastUtil::showWaringToast(QStringLiteral("内容为空"));
        co_return;
    }
    if (!_deps.saveNote) {
        ToastUtil::showWaringToast(QStringLiteral("保存失败"));
        co_return;
    }
    QPointer<SummaryTabLogic> self(this);
    const QString markdown = p->summary;
    // The conversion runs on a worker thread. The lambda holds only its own copy of the Markdown
    // and calls a static function, so it touches no member of this object.
    QFuture<ContentList> converting = QtConcurrent::run([markdown] { return newNoteOperations(markdown); });
    ContentList ops = co_await converting;
    auto saving = _deps.saveNote(std::move(ops));
    const bool stored = co_await saving;
    // The toast follows the store, never before it.
    if (stored) {
        ToastUtil::showSuccessToast(QStringLiteral("已存为新笔记"));
    } else {
        ToastUtil::showWaringToast(QStringLiteral("保存失败"));
    }
    (void)self;
}

}  // namespace vorlen::detail
