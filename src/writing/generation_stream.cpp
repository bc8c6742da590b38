/*
 * Turns server-sent events into callbacks and one final result. Each event is parsed as a JSON
 * object and dispatched by type: meta and delta reach the caller at once, while done only records
 * its values. The run succeeds when the stream then ends cleanly, so onEnd decides the outcome.
 * Failures and cancellation end it earlier, and every path goes through finish(), after which the
 * _finished guards drop late events.
 */
#include "writing/generation_stream.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "writing/writing_json.h"

namespace vorlen::writing {

namespace {

const QString kBadData = QStringLiteral("生成数据格式错误，请重新生成");

// Any JSON value, or none for text that is no JSON: wrapped in a list, so a bare scalar parses.
std::optional<QJsonValue> parseJson(const QString& text) {
    QJsonParseError error{};
    // The text 5 becomes [5] and yields 5; empty text gives [] and 1,2 gives two elements, so the
    // size check refuses both.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        return std::nullopt;
    }
    return doc.array().first();
}

std::optional<QString> textIfPresent(const QJsonObject& o, const QString& key) {
    return writing_json::textOf(o, key);
}

}  // namespace

GenerationStream::GenerationStream(MetaCallback onMeta, DeltaCallback onDelta)
    : _onMeta(std::move(onMeta)), _onDelta(std::move(onDelta)) {}

void GenerationStream::attach(QPointer<SseSubscription> subscription) {
    _subscription = std::move(subscription);
    // The run may have ended before the subscription was handed over; finish() had nothing to
    // cancel then, so it is cancelled here.
    if (_finished && _subscription) {
        _subscription->cancel();
    }
}

void GenerationStream::onEvent(const SseEvent& event) {
    if (_finished) {
        return;
    }
    const std::optional<QJsonValue> value = parseJson(event.data);
    if (!value) {
        fail({0, kBadData});
        return;
    }
    if (!value->isObject()) {
        fail({0, QStringLiteral("生成数据格式错误")});
        return;
    }
    dispatch(value->toObject(), event.name);
}

void GenerationStream::dispatch(const QJsonObject& event, const QString& eventName) {
    // A missing or unreadable code counts as 0 and so fails below: each event must carry 200,
    // whatever its type.
    const qint64 code = writing_json::asInt(event.value(QStringLiteral("code"))).value_or(0);
    // The type inside the JSON wins over the event name of the stream.
    const QString type = textIfPresent(event, QStringLiteral("type")).value_or(eventName);
    const QJsonObject data = writing_json::asMap(event.value(QStringLiteral("data"))).value_or(QJsonObject());
    if (code != 200 || type == QLatin1String("error")) {
        const std::optional<QString> msg = textIfPresent(event, QStringLiteral("msg"));
        // A code beyond the range of int is reported as 0 rather than narrowed to an unrelated
        // number.
        const int c =
            code > std::numeric_limits<int>::max() || code < std::numeric_limits<int>::min() ? 0 : int(code);
        fail({c, msg.value_or(QStringLiteral("生成失败，请稍后重试"))});
        return;
    }
    if (type == QLatin1String("meta")) {
        _generationId = textIfPresent(data, QStringLiteral("generation_id"));
        _noteUniqueId = textIfPresent(data, QStringLiteral("note_unique_id"));
        if (_generationId && !_generationId->isEmpty() && _onMeta) {
            _onMeta(*_generationId, _noteUniqueId);
        }
    } else if (type == QLatin1String("delta")) {
        const QString content = textIfPresent(data, QStringLiteral("content")).value_or(QString());
        if (!content.isEmpty() && _onDelta) {
            _onDelta(content);
        }
    } else if (type == QLatin1String("done")) {
        _done = true;
        const QJsonValue saved = data.value(QStringLiteral("note_saved"));
        // Only an explicit JSON false means not saved; a missing, null or non-boolean value counts
        // as saved.
        _noteSaved = !(saved.isBool() && !saved.toBool());
        // Ids from meta stay in place when done leaves them out.
        if (auto id = textIfPresent(data, QStringLiteral("generation_id"))) {
            _generationId = id;
        }
        if (auto id = textIfPresent(data, QStringLiteral("note_unique_id"))) {
            _noteUniqueId = id;
        }
    }
}

void GenerationStream::onEnd(const SseSubscription::End& end) {
    if (_finished) {
        return;
    }
    // A format or transport error outranks a done event already received, so such a run still
    // fails.
    if (end.badFormat) {
        fail({0, kBadData});
    } else if (end.error) {
        // A failure of the transport in the middle of the stream (a time-out, a lost connection).
        fail({0, end.error->isEmpty() ? QStringLiteral("网络异常，请稍后重试") : *end.error});
    } else if (!_done) {
        fail({0, QStringLiteral("生成连接意外结束，请重新生成")});
    } else {
        finish();
    }
}

void GenerationStream::cancel() {
    if (_finished) {
        return;
    }
    _failure = GovernmentWritingFailure{true, {}};
    finish();
}

void GenerationStream::fail(GovernmentWritingException exception) {
    if (_finished) {
        return;
    }
    // Codes and lengths only: the message may quote the document.
    LogUtils::e(QStringLiteral("government writing generation failed: code %1").arg(exception.code));
    // Stored before finish(), because a slot on finished() may read result() immediately.
    _failure = GovernmentWritingFailure{false, std::move(exception)};
    finish();
}

void GenerationStream::finish() {
    // Set before cancelling, so that a call coming back from cancel() stops at the guards and
    // finished() is emitted once.
    _finished = true;
    if (_subscription) {
        _subscription->cancel();
    }
    Q_EMIT finished();
}

WritingResult<GovernmentWritingGenerationResult> GenerationStream::result() const {
    if (_failure) {
        return WritingResult<GovernmentWritingGenerationResult>::failure(*_failure);
    }
    return WritingResult<GovernmentWritingGenerationResult>::success(
        GovernmentWritingGenerationResult{_noteSaved, _noteUniqueId, _generationId});
}

}  // namespace vorlen::writing
