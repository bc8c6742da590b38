// The requests that fill the detail view's tabs: transcript, processed file, image parse,
// chapters and the question-and-answer points with their create.
#include <qcoro/qcorofuture.h>
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include "detail/markdown_ops.h"
#include "detail/note_detail_logic.h"
#include "foundation/clock.h"
#include "foundation/http/api_interceptor.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/envelope_reader.h"
#include "foundation/http/reply_watch.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"

namespace vorlen::detail {
namespace {

/// A failure callback that remembers it ran, so that a failed request shows one toast only.
struct FailSeen {
    // Held by a shared pointer because the callbacks capture a copy of it: whichever of them runs
    // sets the same bool that seen() reads later, even though the FailSeen itself is a const
    // local.
    std::shared_ptr<bool> failed = std::make_shared<bool>(false);
    // Shows the given text whatever the error was; the code and the server's message are ignored.
    FailCallback warnWith(QString text) const {
        return [failed = failed, text](int, const QString&) {
            *failed = true;
            ToastUtil::showWaringToast(text);
        };
    }
    // Prefers the message that came with the error and uses the given text only when that message
    // is empty.
    FailCallback warnMessageOr(QString fallback) const {
        return [failed = failed, fallback](int, const QString& message) {
            *failed = true;
            ToastUtil::showWaringToast(message.isEmpty() ? fallback : message);
        };
    }
    [[nodiscard]] bool seen() const { return *failed; }
};

/// A transcript's answer read on the thread pool: its JSON (a long recording's is megabytes) and
/// the model of its payload; the envelope's rules and their feedback stay on the UI thread.
struct DecodedTranscript {
    HttpOutcome outcome;
    // Empty when the request failed, when the payload is not an object or when the model could not
    // be read; in the last case modelError holds the key that stopped the reading.
    std::optional<VoiceTranscriptModel> model;
    NoteDetailLogic::SpeakerLists speakers;
    QString modelError;
};

// Runs on a pool thread, so it works only on its own argument and the static speakerListsOf, and
// shows or logs nothing. A body that cannot be decoded becomes outcome.failure, so the caller
// treats it like a failed request.
DecodedTranscript decodeTranscript(HttpOutcome outcome) {
    DecodedTranscript out;
    if (outcome.response) {
        HttpResponse& response = *outcome.response;
        response.raw = false;
        if (auto failure = ReplyWatch::decode(response)) {
            outcome.failure = std::move(failure);
            // The response is dropped once its body proves unreadable, so that the UI thread finds
            // a failure alone and does not go on to the envelope.
            outcome.response.reset();
        } else if (EnvelopeResult read = readEnvelope(response); read.ok() && read.value().isObject()) {
            ReadResult<VoiceTranscriptModel> model = VoiceTranscriptModel::fromJson(read.value().toObject());
            if (model.ok()) {
                out.model = std::move(model).value();
                // The walk over the segments is done here too, off the UI thread; a model without
                // segments leaves both speaker lists empty.
                if (out.model->segments) {
                    out.speakers = NoteDetailLogic::speakerListsOf(*out.model->segments);
                }
            } else {
                out.modelError = model.error().key;
            }
        }
    }
    // Moved last, because response above refers into outcome and must stay valid while the
    // envelope and the model are read.
    out.outcome = std::move(outcome);
    return out;
}

// True for missing or empty content, and for exactly two items of which the last is a link. Text,
// text, link makes three items and gives false.
bool isCollectedLink(const ContentBean& note) {
    if (!note.content || note.content->isEmpty()) {
        return true;
    }
    return note.content->size() == 2 && note.content->last().attributes.type == ElementType::link;
}

}  // namespace

// Signals only on a real change. A transcript retry runs inside the first load, so its own true is
// silent, its false signals once, and the outer load's final false is silent again.
void NoteDetailLogic::setTranscriptLoading(bool on) {
    if (_transcriptLoading != on) {
        _transcriptLoading = on;
        Q_EMIT contentChanged();
    }
}

// Signals even when the flag stays the same, since callers change _qa or _qaLoadFailed just before
// and rely on this signal to announce those as well.
void NoteDetailLogic::setQALoading(bool on) {
    _qaLoading = on;
    Q_EMIT qaChanged();
}

// Sends the request, decodes the answer on the thread pool, then applies the envelope's checks and
// the new state on the UI thread. Only status 2 replaces the stored transcript; another status
// leaves the old one in place. isRetry marks the second ask and rules out a third.
QCoro::Task<> NoteDetailLogic::loadTranscriptData(bool isRetry) {
    const QString fileId = firstFileId();
    if (fileId.isEmpty()) {
        LogUtils::e(QStringLiteral("NoteDetailLogic: transcript without a file id"));
        co_return;
    }
    // The coroutine can outlive the controller while it is suspended, so self is checked after
    // each wait before a member is touched.
    QPointer<NoteDetailLogic> self(this);
    // A newer load (a refresh) drops the answer of an older one.
    const int generation = ++_transcriptGeneration;
    setTranscriptLoading(true);
    const FailSeen fail;
    const FailCallback warn = fail.warnWith(QStringLiteral("获取音频详情失败"));
    RequestOptions options;
    // Asks for the undecoded body, which leaves the JSON work to decodeTranscript.
    options.rawBytes = true;
    const QUrlQuery query = DioManager::toQuery(QJsonObject{{QStringLiteral("file_id"), fileId}});
    auto asking =
        _deps.api->send("GET", QStringLiteral("/v1/nls/get-task-info"), std::nullopt, query, options);
    HttpOutcome answer = co_await asking;
    // Say the first load took generation 1 and a refresh took 2: the first answer finds 2 here and
    // leaves. It does not clear the loading flag, because the newer load is still using it.
    if (!self || self->_disposed || self->_transcriptGeneration != generation) {
        co_return;
    }
    QFuture<DecodedTranscript> decoding = QtConcurrent::run(&decodeTranscript, std::move(answer));
    DecodedTranscript decoded = co_await decoding;
    // Checked again, as the view can close or a refresh can start while the decoding runs.
    if (!self || self->_disposed || self->_transcriptGeneration != generation) {
        co_return;
    }
    std::optional<QJsonValue> data;
    if (decoded.outcome.failure) {
        HttpFailure& failure = *decoded.outcome.failure;
        // An error answer can still carry its undecoded body. It is decoded here for the two
        // handlers below; the result is ignored, since the request already counts as failed.
        if (failure.response && failure.response->raw) {
            failure.response->raw = false;
            (void)ReplyWatch::decode(*failure.response);
        }
        UserInterceptor::onError(failure);
        _deps.api->formatError(failure, warn, true);
    } else if (decoded.outcome.response) {
        UserInterceptor::onResponse(*decoded.outcome.response);
        data = _deps.api->parseData(*decoded.outcome.response, warn, true);
    }
    if (!data || !data->isObject()) {
        // The warn callback may have shown its toast already; this one covers an answer that
        // raised no failure but has no object as its data.
        if (!fail.seen()) {
            ToastUtil::showWaringToast(QStringLiteral("获取转写数据异常"));
        }
        setTranscriptLoading(false);
        co_return;
    }
    // The envelope was accepted but the payload did not fit the model. The log names the key, the
    // user gets the general text.
    if (!decoded.model) {
        LogUtils::w(QStringLiteral("获取转写数据异常: ") + decoded.modelError);
        ToastUtil::showWaringToast(QStringLiteral("获取转写数据异常"));
        setTranscriptLoading(false);
        co_return;
    }
    const VoiceTranscriptModel model = std::move(*decoded.model);
    if (model.status == 2) {
        _transcript = model;
        // These lists were built together with the model on the pool, so updateSpeakerNames is not
        // needed on this path.
        _speakerKeys = std::move(decoded.speakers.names);
        _orderedSpeakerKeys = std::move(decoded.speakers.orderedKeys);
        LogUtils::i(QStringLiteral("NoteDetailLogic: transcript ") + fileId + QStringLiteral(" segments ") +
                    QString::number(model.segments ? model.segments->size() : 0));
    } else if (model.status == 1 && !isRetry) {
        // Still transcribing: asked once more after a pause, and not again after that.
        co_await sleepFor(clock(), kTranscriptRetryMs, this);
        if (!self || self->_disposed) {
            co_return;
        }
        // The retry is a load of its own and takes a new generation.
        auto retry = loadTranscriptData(true);
        co_await retry;
        if (!self) {
            co_return;
        }
    }
    // After a retry the flag is normally down already; this line still ends the loading when the
    // retry returned early for want of a file id.
    setTranscriptLoading(false);
}

// A single answer gives the transcript and, when present, the introduction and the polished text.
// The transcript is published first; the two markdown texts follow one after the other as their
// conversions finish.
QCoro::Task<> NoteDetailLogic::loadVideoDetail() {
    const QString fileId = firstFileId();
    if (fileId.isEmpty()) {
        LogUtils::e(QStringLiteral("NoteDetailLogic: file detail without a file id"));
        co_return;
    }
    QPointer<NoteDetailLogic> self(this);
    // A non-empty file id proves that the note and its first attachment exist, so neither is
    // checked here. An attachment without a source type is sent as 1.
    const qint64 sourceType = _note->attachment->first().sourceType.value_or(1);
    setTranscriptLoading(true);
    const FailSeen fail;
    auto asking = _deps.api->executeGet(
        QStringLiteral("/v1/video/detail"),
        QJsonObject{{QStringLiteral("file_id"), fileId}, {QStringLiteral("file_source_type"), sourceType}},
        fail.warnWith(QStringLiteral("获取音频详情失败")));
    const std::optional<QJsonValue> data = co_await asking;
    if (!self || self->_disposed) {
        co_return;
    }
    if (!data || !data->isObject()) {
        if (!fail.seen()) {
            ToastUtil::showWaringToast(QStringLiteral("获取音频详情失败"));
        }
        setTranscriptLoading(false);
        co_return;
    }
    ReadResult<RemoteAudioDetailModel> read = RemoteAudioDetailModel::fromJson(data->toObject());
    if (!read.ok()) {
        LogUtils::w(QStringLiteral("获取音频详情异常: ") + read.error().key);
        ToastUtil::showWaringToast(QStringLiteral("获取音频详情异常"));
        setTranscriptLoading(false);
        co_return;
    }
    _mediaDetail = std::move(read).value();
    // A copy in the coroutine's frame: another load may replace _mediaDetail during the waits
    // below, and the texts still to be converted must come from this answer.
    const RemoteAudioDetailModel detail = *_mediaDetail;
    _transcript = detail.toVoiceTranscriptModel();
    // Must follow the assignment of _transcript, from whose segments the speaker lists are built.
    updateSpeakerNames();
    setTranscriptLoading(false);
    // setTranscriptLoading is silent when the flag did not change, so the new transcript is
    // announced separately.
    Q_EMIT contentChanged();
    // The introduction takes over the summary only for a note that isCollectedLink accepts; for
    // other notes the summary members stay as they were.
    if (_note && isCollectedLink(*_note) && detail.introduction) {
        _summaryMarkdown = detail.introduction;
        auto converting = markdownToContent(*detail.introduction);
        ContentList ops = co_await converting;
        if (!self || self->_disposed) {
            co_return;
        }
        _summaryOps = std::move(ops);
        Q_EMIT refreshed(QStringLiteral("MarkdownWidget"));
    }
    if (detail.textPolish && !detail.textPolish->isEmpty()) {
        auto converting = markdownToContent(*detail.textPolish);
        ContentList ops = co_await converting;
        if (!self || self->_disposed) {
            co_return;
        }
        _polishOps = std::move(ops);
        Q_EMIT refreshed(QStringLiteral("PolishWidget"));
    }
}

// Keyed by the note's unique id, not by a file id. An answer with content replaces the summary
// ops; one without content keeps the earlier ops and sends no refresh.
QCoro::Task<> NoteDetailLogic::loadImageData() {
    const QString uniqueId = _note ? _note->unique_id.value_or(QString()) : QString();
    if (uniqueId.isEmpty()) {
        LogUtils::e(QStringLiteral("NoteDetailLogic: image parse without a unique id"));
        co_return;
    }
    QPointer<NoteDetailLogic> self(this);
    setTranscriptLoading(true);
    const FailSeen fail;
    auto asking = _deps.api->executeGet(QStringLiteral("/v1/parser/parser-rich-text-detail"),
                                        QJsonObject{{QStringLiteral("unique_id"), uniqueId}},
                                        fail.warnWith(QStringLiteral("获取图片解析数据失败")));
    const std::optional<QJsonValue> data = co_await asking;
    if (!self || self->_disposed) {
        co_return;
    }
    if (!data || !data->isObject()) {
        if (!fail.seen()) {
            ToastUtil::showWaringToast(QStringLiteral("获取图片解析数据失败"));
        }
        setTranscriptLoading(false);
        co_return;
    }
    ReadResult<ImageParseModel> read = ImageParseModel::fromJson(data->toObject());
    if (!read.ok()) {
        LogUtils::w(QStringLiteral("获取图片解析数据异常: ") + read.error().key);
        ToastUtil::showWaringToast(QStringLiteral("获取图片解析数据异常"));
        setTranscriptLoading(false);
        co_return;
    }
    ImageParseModel model = std::move(read).value();
    if (model.content && !model.content->isEmpty()) {
        ContentItem lineBreak;
        lineBreak.insert = QStringLiteral("\n");
        // Appended before the copies below, so that _summaryOps and _imageParse both end with the
        // line break.
        model.content->append(lineBreak);
        _summaryOps = *model.content;
        _imageParse = model;
        Q_EMIT refreshed(QStringLiteral("image_original_text"));
    }
    setTranscriptLoading(false);
}

// A failed or unreadable answer ends the method without a toast or another try. Only a well-formed
// answer that is not ready yet leads to a further round.
QCoro::Task<> NoteDetailLogic::loadChaptersData() {
    QPointer<NoteDetailLogic> self(this);
    // The first ask and at most five re-asks while the chapters are not ready, in the whole life
    // of the controller.
    while (true) {
        // After the pause only self is checked, so this test is what stops the loop when the
        // controller was closed in the meantime.
        if (_disposed) {
            co_return;
        }
        // Read anew in each round, since _note can be replaced during the pause.
        const QString fileId = firstFileId();
        if (fileId.isEmpty()) {
            LogUtils::e(QStringLiteral("NoteDetailLogic: chapters without a file id"));
            co_return;
        }
        _chaptersLoading = true;
        Q_EMIT chaptersChanged();
        auto asking = _deps.api->executeGet(
            QStringLiteral("/v1/nls/get-task-chapters"), QJsonObject{{QStringLiteral("file_id"), fileId}},
            [](int code, const QString&) {
                LogUtils::w(QStringLiteral("获取章节数据失败 ") + QString::number(code));
            });
        const std::optional<QJsonValue> data = co_await asking;
        if (!self || self->_disposed) {
            co_return;
        }
        // The flag is down during the pause between two asks as well; each round raises it again.
        _chaptersLoading = false;
        Q_EMIT chaptersChanged();
        if (!data || !data->isObject()) {
            co_return;
        }
        ReadResult<ChapterResponseModel> read = ChapterResponseModel::fromJson(data->toObject());
        if (!read.ok()) {
            LogUtils::w(QStringLiteral("获取章节数据异常: ") + read.error().key);
            co_return;
        }
        const ChapterResponseModel model = std::move(read).value();
        if (model.isReady()) {
            // A ready answer with an empty list adds no tab and is not asked for again.
            if (!model.chaptersData.isEmpty()) {
                // Set before updateTabControllerLength, because tabs() reads this flag when the
                // listeners of tabsChanged rebuild their tabs.
                _hasChapters = true;
                _chapters = model;
                updateTabControllerLength();
                Q_EMIT chaptersChanged();
            }
            co_return;
        }
        if (_chapterRetries >= kMaxChapterRetries) {
            co_return;
        }
        ++_chapterRetries;
        co_await sleepFor(clock(), kChapterRetryMs, this);
        if (!self) {
            co_return;
        }
    }
}

// Called when the points tab is entered, but starts one load at most. The request mark stays set
// after a failure, so coming back to the tab does not repeat the load; retryLoadQAPoints does
// that.
void NoteDetailLogic::ensureQAPointsLoaded() {
    if (!supportsQAPoints() || _qaLoadRequested || _qaLoading || _qa || _disposed) {
        return;
    }
    _qaLoadRequested = true;
    (void)loadQAPointsData();
}

// Asks for the points and acts on their status: 1 asks again after a pause, with no limit on the
// rounds; 2 and 3 build the shown text; -1 may start the create. Another status is only kept in
// _qa.
QCoro::Task<> NoteDetailLogic::loadQAPointsData() {
    QPointer<NoteDetailLogic> self(this);
    while (true) {
        if (_disposed || _qaStatusRequesting) {
            co_return;
        }
        const QString uniqueId = _note ? _note->unique_id.value_or(QString()) : QString();
        if (uniqueId.isEmpty()) {
            LogUtils::e(QStringLiteral("NoteDetailLogic: points without a unique id"));
            co_return;
        }
        _qaStatusRequesting = true;
        _qaLoadFailed = false;
        setQALoading(true);
        const FailSeen fail;
        auto asking = _deps.api->executeGet(
            QStringLiteral("/v1/question-answer"), QJsonObject{{QStringLiteral("unique_id"), uniqueId}},
            fail.warnMessageOr(QStringLiteral("获取问答要点失败")), {}, false);
        const std::optional<QJsonValue> data = co_await asking;
        // Only the object's life is checked here: a controller that was closed still clears its
        // request flags, and _disposed is tested further down.
        if (!self) {
            co_return;
        }
        _qaStatusRequesting = false;
        std::optional<QAPointResponseModel> model;
        if (data && data->isObject()) {
            ReadResult<QAPointResponseModel> read = QAPointResponseModel::fromJson(data->toObject());
            if (read.ok()) {
                model = std::move(read).value();
            } else {
                LogUtils::w(QStringLiteral("获取问答要点数据异常: ") + read.error().key);
                if (!fail.seen()) {
                    ToastUtil::showToast(QStringLiteral("获取问答要点数据异常"));
                }
            }
        }
        // Covers a failed request, data that is not an object and a model that could not be read.
        // An answer kept in _qa from before survives.
        if (!model) {
            LogUtils::w(QStringLiteral("NoteDetailLogic: no points answer for ") + uniqueId);
            _qaLoadFailed = true;
            setQALoading(false);
            co_return;
        }
        _qa = model;
        setQALoading(false);
        if (_disposed) {
            co_return;
        }
        if (model->status == 1) {
            co_await sleepFor(clock(), kQAPollMs, this);
            if (!self || self->_disposed) {
                co_return;
            }
            continue;
        }
        if (model->status == 2 || model->status == 3) {
            auto building = buildQAMarkdown();
            co_await building;
        } else if (model->status == -1) {
            // The automatic create runs once per controller; a later "no task" waits for the user.
            if (!_qaCreateRequesting && _qaAutoCreates == 0) {
                // Counted before the create, because the create ends by calling this method again.
                // The first -1 takes the count from 0 to 1 and creates; a second -1 finds 1 and
                // stops.
                ++_qaAutoCreates;
                auto creating = retryQAPointsTask();
                co_await creating;
            }
        }
        co_return;
    }
}

// Creates the task, then hands over to loadQAPointsData for the polling. It serves both the
// automatic create and the user's retry; while one create request is open, a second call returns
// at once.
QCoro::Task<> NoteDetailLogic::retryQAPointsTask() {
    if (_disposed || _qaCreateRequesting) {
        co_return;
    }
    const QString uniqueId = _note ? _note->unique_id.value_or(QString()) : QString();
    if (uniqueId.isEmpty()) {
        co_return;
    }
    QPointer<NoteDetailLogic> self(this);
    _qaCreateRequesting = true;
    _qaLoadFailed = false;
    setQALoading(true);
    const FailSeen fail;
    auto posting = _deps.api->execute(QStringLiteral("/v1/question-answer/create-async"),
                                      QJsonObject{{QStringLiteral("unique_id"), uniqueId}},
                                      fail.warnMessageOr(QStringLiteral("创建问答要点失败")), {}, false);
    const std::optional<QJsonValue> data = co_await posting;
    if (!self) {
        co_return;
    }
    _qaCreateRequesting = false;
    if (!data) {
        _qaLoadFailed = true;
        setQALoading(false);
        co_return;
    }
    // Written locally, so that the view can show the points as generating before the first poll
    // has answered.
    QAPointResponseModel generating;
    generating.status = 1;
    _qa = generating;
    setQALoading(false);
    co_await sleepFor(clock(), kQAPollMs, this);
    if (!self || self->_disposed) {
        co_return;
    }
    auto polling = loadQAPointsData();
    co_await polling;
}

QCoro::Task<> NoteDetailLogic::buildQAMarkdown() {
    // Copied before the wait, since _qa may be replaced while the conversion runs. An empty text
    // leaves _qaOps untouched.
    const QString text = _qa ? _qa->shownText() : QString();
    if (text.isEmpty()) {
        co_return;
    }
    QPointer<NoteDetailLogic> self(this);
    auto converting = markdownToContent(text);
    ContentList ops = co_await converting;
    if (!self || self->_disposed) {
        co_return;
    }
    _qaOps = std::move(ops);
    Q_EMIT refreshed(QStringLiteral("QAMarkdownWidget"));
    LogUtils::i(QStringLiteral("NoteDetailLogic: points of ") + _noteUniqueId + QStringLiteral(" ops ") +
                QString::number(_qaOps.size()));
}

// After a failed load or create the status is asked for first, since a task may exist after all.
// With a good answer of -1 or 3 a new task is created; with 1 or 2 the status is asked for again.
QCoro::Task<> NoteDetailLogic::retryLoadQAPoints() {
    const bool busy = _qaLoading || _qaStatusRequesting || _qaCreateRequesting;
    if (!supportsQAPoints() || busy) {
        co_return;
    }
    if (_qaLoadFailed || !_qa) {
        auto checking = loadQAPointsData();
        co_await checking;
    } else if (_qa->status == -1 || _qa->status == 3) {
        auto creating = retryQAPointsTask();
        co_await creating;
    } else {
        auto checking = loadQAPointsData();
        co_await checking;
    }
}

QString NoteDetailLogic::qaMarkdownText() const {
    return _qa ? _qa->shownText() : QString();
}

}  // namespace vorlen::detail
