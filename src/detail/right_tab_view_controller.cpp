/*
 * Drives the tabs beside an open note and the template notes generated there. The note belongs to
 * the detail logic: append and template lists are read from its bean on demand, and putNote() and
 * dropNote() write back by setting a changed copy. The pane itself holds the selection, the
 * category cards and, in _generating, the text of running streams. Its requests are coroutines
 * that may outlive it, so code that touches members after a co_await first checks that the pane
 * still exists. start() begins the loading and has no effect after close().
 */
#include "detail/right_tab_view_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

#include "detail/markdown_ops.h"
#include "detail/note_detail_logic.h"
#include "foundation/clock.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/http_sse.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "models/model_creator.h"

namespace vorlen::detail {
namespace {

constexpr qint64 kSelectNewNoteMs = 100;

/// The items of an answer's envelope ("data"); the server's code 100 answers none.
template <typename T>
QList<T> readList(const std::optional<QJsonValue>& envelope) {
    // Entries that do not parse are dropped one by one, so a single bad one does not empty the
    // list. A missing envelope and a "data" that is no array both give an empty list.
    QList<T> out;
    const QJsonValue data = envelope ? envelope->toObject().value(QStringLiteral("data")) : QJsonValue();
    if (!data.isArray()) {
        return out;
    }
    for (const QJsonValue& v : data.toArray()) {
        auto read = T::fromJson(v.toObject());
        if (read.ok()) {
            out.append(read.value());
        }
    }
    return out;
}

QUrlQuery uniqueIdQuery(const QString& uniqueId) {
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("unique_id"), uniqueId);
    return q;
}

// Built outside the coroutines: GCC 12 miscompiles conditional temporaries inside one.
ContentBean newTemplateNote(const std::optional<ContentBean>& parent, qint64 nowSeconds) {
    ContentBean note;
    // The id is made on this side, so the note can be stored and shown before the server has
    // answered; rewriteQuery() sends the same id along as sonBlockUniqueId.
    note.unique_id = ModelCreator::newId();
    note.id = note.unique_id;
    note.parentId = parent ? parent->unique_id : std::nullopt;
    note.userId = parent ? parent->userId : std::nullopt;
    note.title = QStringLiteral("生成中...");
    note.content = ContentList();
    note.type = QStringLiteral("text");
    note.cardSummaryStatus = CardSummaryStatus::GENERATING;
    note.create_time = nowSeconds;
    note.update_time = nowSeconds;
    note.status = 1;
    return note;
}

QUrlQuery rewriteQuery(qint64 cardId, const QString& uid, const std::optional<ContentBean>& parent) {
    GenerateRewriteParams params;
    params.cardId = cardId;
    params.sonBlockUniqueId = uid;
    params.uniqueId = parent ? parent->unique_id : std::nullopt;
    return DioManager::toQuery(params.toJson());
}

Endpoint cardsEndpoint(bool recent) {
    return recent ? endpoint(VLApi::getRecentTemplates) : endpoint(VLApi::getTemplateCards);
}

// A refused answer and an empty list look the same to initTemplateData(), which treats both as
// nothing to choose from.
QList<TemplateCategoryModel> categoriesOf(const APIResponse<>& answer) {
    return answer.status ? readList<TemplateCategoryModel>(answer.data) : QList<TemplateCategoryModel>();
}

}  // namespace

RightTabViewController::RightTabViewController(RightTabDeps deps, NoteDetailLogic* detail, QObject* parent)
    : QObject(parent), _deps(std::move(deps)), _detail(detail) {
    _related = new RelateContentController(_deps.related, this);
    // The related list reports its changes here; setRelatedCount() passes them on as a badge
    // signal when the number differs.
    connect(_related, &RelateContentController::changed, this,
            [this] { setRelatedCount(_related->visibleCount()); });
    if (_detail) {
        _noteUniqueId = _detail->noteUniqueId();
        // A start index out of range is pulled in: 7 becomes 3, -2 becomes 0, and none means 0.
        _tab = std::clamp(_detail->initialRightTabIndex().value_or(0), 0, kTabCount - 1);
        connect(_detail, &NoteDetailLogic::noteChanged, this, [this] {
            Q_EMIT badgesChanged();
            Q_EMIT templatesChanged();
        });
    }
}

RightTabViewController::~RightTabViewController() {
    close();
}

// A second call does nothing. The related notes need a loaded note, while the template data is
// asked for without one, by _noteUniqueId.
void RightTabViewController::start() {
    if (_started || _closed) {
        return;
    }
    _started = true;
    if (const auto note = contentBean()) {
        _related->fetchRelateContentRight(*note);
    }
    (void)initTemplateData();
}

NoteDetailLogic* RightTabViewController::detail() const {
    return _detail.data();
}

Clock& RightTabViewController::clock() const {
    return _deps.clock ? *_deps.clock : Clock::instance();
}

// Takes effect once; the destructor calls it too. Emptying _generating means that text pieces
// still arriving raise no more signals.
void RightTabViewController::close() {
    if (_closed) {
        return;
    }
    _closed = true;
    if (_generation) {
        _generation->cancel();
    }
    _generating.clear();
}

QStringList RightTabViewController::tabLabels() {
    return {QStringLiteral("追记"), QStringLiteral("模板"), QStringLiteral("相关笔记"),
            QStringLiteral("聊一聊")};
}

void RightTabViewController::setCurrentTab(int index) {
    if (index < 0 || index >= kTabCount || index == _tab) {
        return;
    }
    _tab = index;
    Q_EMIT tabChanged(index);
}

std::optional<int> RightTabViewController::badge(int tab) const {
    int count = 0;
    switch (tab) {
        case 0:
            count = static_cast<int>(appendNotes().size());
            break;
        case 1:
            count = static_cast<int>(templateNotes().size());
            break;
        case 2:
            count = _relatedCount;
            break;
        default:
            return std::nullopt;
    }
    return count > 0 ? std::optional<int>(count) : std::nullopt;
}

void RightTabViewController::setRelatedCount(int count) {
    if (_relatedCount != count) {
        _relatedCount = count;
        Q_EMIT badgesChanged();
    }
}

std::optional<ContentBean> RightTabViewController::contentBean() const {
    return _detail ? _detail->contentBean() : std::nullopt;
}

std::optional<QString> RightTabViewController::targetAppendId() const {
    if (!_detail || !_detail->appendBean()) {
        return std::nullopt;
    }
    return _detail->appendBean()->unique_id;
}

QList<ContentBean> RightTabViewController::appendNotes() const {
    const auto note = contentBean();
    return note ? note->normalAppendRecords() : QList<ContentBean>();
}

QList<ContentBean> RightTabViewController::templateNotes() const {
    const auto note = contentBean();
    QList<ContentBean> out = note ? note->templateAppendRecords() : QList<ContentBean>();
    // A stable sort keeps notes of the same second in record order. The indexes taken by the
    // select, delete and save methods refer to this sorted list, not to appendRecords.
    std::stable_sort(out.begin(), out.end(), [](const ContentBean& a, const ContentBean& b) {
        return a.create_time.value_or(0) < b.create_time.value_or(0);
    });
    return out;
}

std::optional<QString> RightTabViewController::generatingText(const QString& uniqueId) const {
    // An empty text means that the stream has begun but brought nothing yet; none means that no
    // generation runs here for this note.
    const auto it = _generating.constFind(uniqueId);
    return it == _generating.cend() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> RightTabViewController::initTemplateData() {
    QPointer<RightTabViewController> self(this);
    auto asking = VlApiExt::request(endpoint(VLApi::getTemplateCategories), std::nullopt,
                                    uniqueIdQuery(_noteUniqueId), {}, _deps.api);
    const APIResponse<> answer = co_await asking;
    // self is tested first: the object may be gone after the wait, and reading _closed would then
    // touch freed memory.
    if (!self || _closed) {
        co_return;
    }
    const QList<TemplateCategoryModel> server = categoriesOf(answer);
    if (server.isEmpty()) {
        // Nothing to choose from: the tab says so instead of loading for ever.
        LogUtils::w(QStringLiteral("模板分类为空: code %1").arg(answer.code));
        _cards = QList<TemplateCardModel>();
        Q_EMIT templatesChanged();
        co_return;
    }
    TemplateCategoryModel recent;
    recent.id = kRecentCategoryId;
    recent.name = QStringLiteral("最近使用");
    // The recent entry goes in front, so index 1 is the first server category. With A and B from
    // the server the list is recent, A, B, and the cards of A are loaded below.
    _categories = QList<TemplateCategoryModel>{recent} + server;
    _categoryIndex = 1;
    Q_EMIT templatesChanged();
    auto loading = loadTemplateCards(server.first().id.value_or(kRecentCategoryId));
    co_await loading;
}

QCoro::Task<> RightTabViewController::loadTemplateCards(qint64 categoryId) {
    QPointer<RightTabViewController> self(this);
    // Each call takes a new number. If two categories are chosen in a row and get 1 and 2, a late
    // answer to the first finds _cardsRevision at 2 and is dropped.
    const int revision = ++_cardsRevision;
    const bool recent = categoryId == kRecentCategoryId;
    QUrlQuery query = uniqueIdQuery(_noteUniqueId);
    // Recent cards have their own endpoint and need no category; kRecentCategoryId is a local
    // marker and is not sent.
    if (!recent) {
        query.addQueryItem(QStringLiteral("cate_id"), QString::number(categoryId));
    }
    const Endpoint e = cardsEndpoint(recent);
    auto asking = VlApiExt::request(e, std::nullopt, query, {}, _deps.api);
    const APIResponse<> answer = co_await asking;
    // Only the newest choice of category fills the grid.
    if (!self || _closed || revision != _cardsRevision) {
        co_return;
    }
    if (!answer.status) {
        // A refused request lists no cards; a chip tap asks again.
        LogUtils::w(QStringLiteral("模板卡片获取失败: code %1 %2").arg(answer.code).arg(answer.msg));
        _cards = QList<TemplateCardModel>();
    } else {
        _cards = readList<TemplateCardModel>(answer.data);
        if (recent) {
            _recentCards = *_cards;
        }
    }
    Q_EMIT templatesChanged();
}

void RightTabViewController::selectCategory(int index) {
    if (index < 0 || index >= _categories.size()) {
        return;
    }
    _categoryIndex = index;
    // Signalled before the load so that the chosen category shows at once; the previous cards stay
    // until the answer arrives.
    Q_EMIT templatesChanged();
    (void)loadTemplateCards(_categories[index].id.value_or(kRecentCategoryId));
}

void RightTabViewController::selectTemplateNote(int index) {
    if (index < 0 || index >= templateNotes().size()) {
        return;
    }
    // There is no early return for an unchanged index, because choosing a note also closes the
    // menu.
    _templateIndex = index;
    _menuOpen = false;
    Q_EMIT templatesChanged();
}

void RightTabViewController::openTemplateMenu() {
    if (!_menuOpen) {
        _menuOpen = true;
        Q_EMIT templatesChanged();
    }
}

void RightTabViewController::closeTemplateMenu() {
    if (_menuOpen) {
        _menuOpen = false;
        Q_EMIT templatesChanged();
    }
}

// Replaces the record with the same unique_id in place, or appends it when there is none. It
// therefore serves new notes, updates from the stream and the return of a note whose delete was
// refused. Without a loaded note it does nothing.
void RightTabViewController::putNote(const ContentBean& record) {
    if (!_detail || !_detail->contentBean()) {
        return;
    }
    QList<ContentBean> records = _detail->contentBean()->appendRecords;
    const auto it = std::find_if(records.begin(), records.end(),
                                 [&](const ContentBean& r) { return r.unique_id == record.unique_id; });
    if (it == records.end()) {
        records.append(record);
    } else {
        *it = record;
    }
    ContentBean::CopyArgs args;
    args.appendRecords = records;
    _detail->setContentBean(_detail->contentBean()->copyWith(args));
}

void RightTabViewController::dropNote(const QString& uniqueId) {
    if (!_detail || !_detail->contentBean()) {
        return;
    }
    QList<ContentBean> records = _detail->contentBean()->appendRecords;
    records.removeIf([&](const ContentBean& r) { return r.unique_id == uniqueId; });
    ContentBean::CopyArgs args;
    args.appendRecords = records;
    _detail->setContentBean(_detail->contentBean()->copyWith(args));
}

// Shows the toast itself, so it is more than a query. Without an online callback the connection
// counts as up.
bool RightTabViewController::canDeleteTemplateNote() const {
    if (_deps.online && !_deps.online()) {
        ToastUtil::showWaringToast(QStringLiteral("网络异常,请稍后重试"));
        return false;
    }
    return true;
}

QCoro::Task<bool> RightTabViewController::deleteTemplateNote(int index) {
    const QList<ContentBean> notes = templateNotes();
    const std::optional<ContentBean> parent = contentBean();
    // canDeleteTemplateNote() stands last so that its toast appears just for a request that is
    // otherwise valid.
    if (_closed || index < 0 || index >= notes.size() || !parent || !canDeleteTemplateNote()) {
        co_return false;
    }
    QPointer<RightTabViewController> self(this);
    // Copied now, because the same index may mean another note once the pane has changed during
    // the wait.
    const ContentBean record = notes[index];
    const QString uid = record.unique_id.value_or(QString());
    LogUtils::i(QStringLiteral("删除模板笔记: ") + uid);
    // A selection of 2 becomes 1, and 0 stays 0.
    _templateIndex = std::max(0, _templateIndex - 1);
    dropNote(uid);
    bool deleted = true;
    if (_deps.deleteRecord) {
        auto deleting = _deps.deleteRecord(*parent, record);
        deleted = co_await deleting;
    }
    // The caller still gets the result when the pane has closed; just the update of the pane is
    // left out.
    if (!self || _closed) {
        co_return deleted;
    }
    // putNote() appends the record, and the sort by creation time in templateNotes() gives it its
    // old position, as long as no other note shares its second.
    if (!deleted) {
        // Refused: the note is still stored, so it comes back where it was.
        putNote(record);
    }
    co_return deleted;
}

QCoro::Task<> RightTabViewController::saveTemplateNoteAsNew(int index) {
    const QList<ContentBean> notes = templateNotes();
    if (_closed || index < 0 || index >= notes.size() || !_deps.saveNote) {
        co_return;
    }
    // Copied before the wait. No member is used after it, so this coroutine needs no self check. A
    // note without content ends here without a toast.
    const ContentList content = notes[index].content.value_or(ContentList());
    if (content.isEmpty()) {
        co_return;
    }
    LogUtils::i(QStringLiteral("模板笔记存为新笔记: ") + notes[index].unique_id.value_or(QString()));
    auto saving = _deps.saveNote(asNewNoteOperations(content));
    const bool stored = co_await saving;
    // The toast follows the store, never before it.
    if (stored) {
        ToastUtil::showSuccessToast(QStringLiteral("已存为新笔记"));
    } else {
        ToastUtil::showWaringToast(QStringLiteral("保存失败"));
    }
}

// A refused write is logged and not reported to the caller, so a generation goes on in the pane
// even when its row was not stored.
void RightTabViewController::storeTemplateNote(const ContentBean& note) {
    if (_deps.storeNote && !_deps.storeNote(note)) {
        LogUtils::e(QStringLiteral("更新笔记到数据库失败: ") + note.unique_id.value_or(QString()));
    }
}

// Puts an empty note in place first and then streams text into it. What the stream callbacks share
// is held in shared pointers, because they can run after this coroutine has ended or the pane is
// gone. The finish lambda is the one place that settles the note.
QCoro::Task<> RightTabViewController::generateTemplateNote(qint64 cardId) {
    if (_closed) {
        co_return;
    }
    QPointer<RightTabViewController> self(this);
    const std::optional<ContentBean> parent = contentBean();
    // Milliseconds become whole seconds: 1700000000999 gives 1700000000.
    auto note = std::make_shared<ContentBean>(newTemplateNote(parent, clock().nowMs() / 1000));
    const QString uid = *note->unique_id;
    storeTemplateNote(*note);
    putNote(*note);
    // Entered before the two signals below, so that a view refreshing on them already finds the
    // note in generation.
    _generating.insert(uid, QString());
    Q_EMIT badgesChanged();
    Q_EMIT templatesChanged();
    // The index is worked out when the timer fires: the latest creation time sorts last, so size -
    // 1 is the new note. With no template notes it is -1, which selectTemplateNote() refuses.
    clock().schedule(kSelectNewNoteMs, this, [self] {
        if (self && !self->_closed) {
            self->selectTemplateNote(static_cast<int>(self->templateNotes().size()) - 1);
        }
    });

    if (_generation) {
        _generation->setParent(this);  // the older stream goes on; only the latest is cancelled
    }
    _generation = new CancelToken(this);
    auto buffer = std::make_shared<QString>();
    auto failed = std::make_shared<bool>(false);
    auto ended = std::make_shared<bool>(false);
    // Settles the note once; further calls return at ended. failed has to be set before the call,
    // as it decides the final status. Text received before a failure is kept, because the buffer
    // is taken over in both cases.
    const auto finish = [self, note, buffer, failed, ended, uid] {
        if (*ended) {
            return;
        }
        *ended = true;
        if (!buffer->isEmpty()) {
            ContentItem text;
            text.insert = *buffer;
            note->content = ContentList{text};
        }
        note->cardSummaryStatus = *failed ? CardSummaryStatus::FAIL : CardSummaryStatus::SUCCESS;
        LogUtils::i(QStringLiteral("模板笔记生成结束: %1, %2 chars, failed %3")
                        .arg(uid)
                        .arg(buffer->size())
                        .arg(*failed));
        if (!self) {
            return;
        }
        // Removed before templatesChanged(), so that views then read the finished note instead of
        // the streamed text.
        self->_generating.remove(uid);
        self->storeTemplateNote(*note);
        self->putNote(*note);
        Q_EMIT self->templatesChanged();
    };
    // Just marks and logs; the caller has to follow with finish(). The log gets the size of the
    // message, not its text.
    const auto fail = [failed, uid](int code, const QString& message) {
        *failed = true;
        LogUtils::w(
            QStringLiteral("生成模板笔记失败: code=%1, message size=%2").arg(code).arg(message.size()));
        (void)uid;
    };
    const auto onData = [self, note, buffer, ended, fail, finish, uid](const QString& data) {
        if (*ended) {
            return;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8(), &error);
        // An unreadable piece is logged and skipped, and the stream goes on. An object without a
        // code is skipped silently.
        if (!doc.isObject()) {
            LogUtils::w(
                QStringLiteral("解析SSE数据失败: %1, %2 bytes").arg(error.errorString()).arg(data.size()));
            return;
        }
        const QJsonObject o = doc.object();
        if (!o.contains(QStringLiteral("code"))) {
            return;
        }
        // A code that is no number reads as -1 and counts as a failure. The message then comes
        // from "msg", next from "message", and last from the default text.
        const int code = o.value(QStringLiteral("code")).toInt(-1);
        if (code != 200) {
            QString message = o.value(QStringLiteral("msg")).toString();
            if (message.isEmpty()) {
                message = o.value(QStringLiteral("message")).toString(QStringLiteral("生成失败"));
            }
            fail(code, message);
            finish();
            return;
        }
        const QString title = o.value(QStringLiteral("title")).toString();
        const QString piece = o.value(QStringLiteral("msg")).toString();
        if (!title.isEmpty()) {
            // Shown at once, but stored with the rest in finish().
            note->title = title;
            if (self) {
                self->putNote(*note);
            }
        }
        if (!piece.isEmpty()) {
            *buffer += piece;
            // The check keeps operator[] from creating the entry again after close() has emptied
            // the map. The entry holds the whole text, not the piece: after "Hel" and "lo" it is
            // "Hello".
            if (self && self->_generating.contains(uid)) {
                self->_generating[uid] = *buffer;
                Q_EMIT self->generatingTextChanged(uid);
            }
        }
    };
    // An end without an error counts as success, even when no text came. If an error piece has
    // already settled the note, finish() has no further effect.
    const auto onDone = [fail, finish](const std::optional<QString>& error) {
        if (error) {
            fail(-1, QStringLiteral("网络错误，请重试"));
        }
        finish();
    };
    const QUrlQuery query = rewriteQuery(cardId, uid, parent);
    auto opening = VlApiExt::requestSSE(endpoint(VLApi::generateRewrite), _generation.data(), onData, query,
                                        onDone, _deps.api);
    const SseOpenResult opened = co_await opening;
    // With neither a subscription nor an end there is no stream whose callbacks could settle the
    // note, and without this step it would stay GENERATING. Just locals and shared state are used
    // here, and finish() checks self on its own.
    if (!opened.subscription && !opened.ended) {
        fail(opened.status.value_or(-1), QStringLiteral("网络错误，请重试"));
        finish();
    }
}

}  // namespace vorlen::detail
