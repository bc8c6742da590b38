/*
 * Opens a server-sent-event stream and hands back a live subscription once the answer's head shows
 * status 200. HttpSSE::open creates the SseSubscription and waits for its opened signal; from then
 * on reply signals drive bytes through the parser to the event callback, until end() or cancel()
 * clears _active. That flag gates every later delivery. The subscription has no parent and
 * schedules its own deletion when it ends or is cancelled, so others hold it through a QPointer.
 */
#include "foundation/http/http_sse.h"

#include <QNetworkReply>

#include <qcoro/qcorosignal.h>

#include "foundation/http/dio_manager.h"
#include "foundation/http/reply_watch.h"
#include "foundation/http/time_util.h"
#include "foundation/local_log.h"

namespace vorlen {

SseSubscription::SseSubscription(QNetworkReply* reply, Timeouts timeouts, bool dispatchAtEnd,
                                 EventCallback onEvent, EndCallback onEnd)
    : _reply(reply),
      _watch(std::make_unique<ReplyWatch>(reply, timeouts.connectMs, timeouts.receiveMs, nullptr)),
      _parser(
          [this](const SseEvent& event) {
              // One feed can yield several events; if the callback cancels during the first, the
              // check drops the rest.
              if (_active && _onEvent) {
                  _onEvent(event);
              }
          },
          dispatchAtEnd),
      _onEvent(std::move(onEvent)),
      _onEnd(std::move(onEnd)) {
    _watch->setHeadTimeout(timeouts.headMs);
    auto open = [this] {
        if (!_opened) {
            _opened = true;
            _status = _reply ? _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
            Q_EMIT opened();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, open);
    connect(reply, &QNetworkReply::readyRead, this, &SseSubscription::onReadyRead);
    // A request that fails before any head never set _status, so open() runs first: it leaves the
    // status 0 and releases whoever waits for opened.
    connect(reply, &QNetworkReply::finished, this, [this, open] {
        open();
        onFinished();
    });
}

SseSubscription::~SseSubscription() {
    _active = false;
    if (_reply) {
        // Disconnecting must come before abort(), which emits finished and would otherwise call
        // onFinished() on an object being destroyed.
        _reply->disconnect(this);
        _reply->abort();
        _reply->deleteLater();
    }
}

void SseSubscription::cancel() {
    if (!_active) {
        return;
    }
    _active = false;
    if (_reply) {
        _reply->disconnect(this);
        _reply->abort();
    }
    // Deletion waits for the event loop, so the signals below still leave a live object.
    deleteLater();
    // A caller still waiting for the head or a refused body learns that there is none.
    if (!_opened) {
        _opened = true;
        Q_EMIT opened();
    }
    if (!_errorBodyDone) {
        _errorBodyDone = true;
        Q_EMIT errorBodyRead();
    }
}

void SseSubscription::onReadyRead() {
    if (!_active || !_reply) {
        return;
    }
    if (_status != 200) {
        if (_status == 0 || _errorBodyDone) {
            return;
        }
        // Asks only for the room left: with 60000 bytes held, at most 5536 more are read.
        _errorBody += _reply->read(kMaxErrorBodyBytes - _errorBody.size());
        if (_errorBody.size() >= kMaxErrorBodyBytes) {
            // Past the bound the rest is not read: the code and message come first.
            _errorBodyDone = true;
            _reply->disconnect(this);
            _reply->abort();
            Q_EMIT errorBodyRead();
        }
        return;
    }
    // If an event callback cancelled during the feed, end() finds _active false and does nothing.
    if (!_parser.feed(_reply->readAll())) {
        end(QStringLiteral("the stream is not valid UTF-8"), true);
    }
}

void SseSubscription::onFinished() {
    if (!_active) {
        return;
    }
    if (_status != 200) {
        // Takes in the bytes that came with the end before the body is declared complete. The
        // subscription stays active after this; HttpSSE::open reads the body and then cancels it.
        onReadyRead();
        if (_active && !_errorBodyDone) {
            _errorBodyDone = true;
            Q_EMIT errorBodyRead();
        }
        return;
    }
    // The last bytes are parsed before the outcome is judged, so events that arrived ahead of a
    // broken connection are still delivered.
    onReadyRead();
    if (!_active) {
        return;
    }
    const HttpOutcome out = _watch->outcome(true);
    if (out.failure) {
        end(out.failure->message);
        return;
    }
    // Must run before end(), because events the parser delivers once _active is false are dropped.
    if (!_parser.finish()) {
        end(QStringLiteral("the stream ended inside a UTF-8 sequence"), true);
        return;
    }
    end(std::nullopt);
}

// Reached only for a 200 answer, so the end callback is not called for a refused one. Clearing
// _active first makes a nested end() or cancel() a no-op.
void SseSubscription::end(const std::optional<QString>& error, bool badFormat) {
    if (!_active) {
        return;
    }
    _active = false;
    if (_reply && _reply->isRunning()) {
        _reply->disconnect(this);
        _reply->abort();
    }
    if (error) {
        LogUtils::e(QStringLiteral("sse error:") + *error);
    }
    // The copy keeps the callable alive should the callback destroy this subscription while it
    // runs.
    const EndCallback done = _onEnd;
    deleteLater();
    if (done) {
        done(End{error, badFormat});
    }
}

HttpSSE& HttpSSE::instance() {
    static HttpSSE sse;
    return sse;
}

QCoro::Task<SseOpenResult> HttpSSE::request(DioManager& client, QString url, QUrlQuery query,
                                            CancelToken* cancel, SseSubscription::DataCallback onData,
                                            SseSubscription::DoneCallback onDone) {
    SseRequest request;
    request.url = std::move(url);
    request.query = std::move(query);
    request.receiveTimeoutMs = kReceiveTimeoutMs;
    SseSubscription::EventCallback onEvent = [onData = std::move(onData)](const SseEvent& e) {
        if (onData) {
            onData(e.data);
        }
    };
    // Left empty when the caller gave no onDone, which end() tests for. The badFormat flag is not
    // passed on here; callers that need it use open().
    SseSubscription::EndCallback onEnd;
    if (onDone) {
        onEnd = [onDone = std::move(onDone)](const SseSubscription::End& end) { onDone(end.error); };
    }
    co_return co_await open(client, std::move(request), cancel, std::move(onEvent), std::move(onEnd));
}

QCoro::Task<SseOpenResult> HttpSSE::open(DioManager& client, SseRequest request, CancelToken* cancel,
                                         SseSubscription::EventCallback onEvent,
                                         SseSubscription::EndCallback onEnd) {
    SseOpenResult result;
    // The caller may delete the token during either wait below; the pointer then turns null and
    // the request counts as not cancelled.
    QPointer<CancelToken> token = cancel;
    if (token && token->isCancelled()) {
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
        co_return result;
    }
    QUrl target = client.resolve(request.url);
    // A given query replaces one already in the URL: "/a?x=1" with y=2 is sent as "/a?y=2". An
    // empty one leaves the URL's own in place.
    if (!request.query.isEmpty()) {
        target.setQuery(request.query);
    }
    RequestOptions options;
    options.headers = {{"Accept", "text/event-stream"}};
    QNetworkReply* reply = client.open(request.method, target, options, nullptr, request.jsonBody);
    const SseSubscription::Timeouts timeouts{client.connectTimeoutMs(), request.headTimeoutMs,
                                             request.receiveTimeoutMs};
    QPointer<SseSubscription> sub =
        new SseSubscription(reply, timeouts, request.dispatchAtEnd, std::move(onEvent), std::move(onEnd));
    if (token) {
        QObject::connect(token, &CancelToken::cancelled, sub, &SseSubscription::cancel);
    }
    co_await qCoro(sub.data(), &SseSubscription::opened);
    if (!sub || !sub->isActive()) {
        if (token && token->isCancelled()) {
            result.cancelled = true;
            result.error = QStringLiteral("cancelled");
            co_return result;
        }
        // The head, the body and the end came in one batch: the stream ran to its end (and its end
        // callback was called) before this resumed. Only a 200 ends a subscription on its own.
        result.status = 200;
        result.ended = true;
        co_return result;
    }
    if (reply->error() == QNetworkReply::NoError || sub->status() != 0) {
        if (client.isApiHost(target)) {
            TimeUtil::instance().syncServiceTime(reply->rawHeaderPairs());
        }
    }
    if (sub->status() != 200) {
        if (sub->status() != 0) {
            // Copied before the wait, since a cancel meanwhile can delete the subscription.
            const int status = sub->status();
            // errorBodyRead is emitted once, so it is awaited only while still to come.
            if (!sub->errorBodyComplete()) {
                co_await qCoro(sub.data(), &SseSubscription::errorBodyRead);
            }
            if (token && token->isCancelled()) {
                result.cancelled = true;
                result.error = QStringLiteral("cancelled");
                co_return result;
            }
            result.status = status;
            result.body = sub ? sub->errorBody() : QByteArray();
            result.error = QStringLiteral("HTTP %1").arg(status);
        } else {
            // No HTTP status ever arrived, so result.status stays empty and the error is the
            // network layer's text.
            result.error = reply->errorString();
        }
        // Codes and sizes only: a refused body may echo what was sent.
        LogUtils::e(QStringLiteral("sse open error:") + result.error +
                    QStringLiteral(" body bytes:%1").arg(result.body.size()));
        if (sub) {
            // A refused or failed subscription does not end by itself; cancel() is what schedules
            // its deletion and, through the destructor, the reply's.
            sub->cancel();
        }
        co_return result;
    }
    result.status = 200;
    // The caller's pointer turns null once the stream has ended and the subscription is deleted,
    // so it must be checked before each use.
    result.subscription = sub;
    co_return result;
}

}  // namespace vorlen
