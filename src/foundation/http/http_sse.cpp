#include "foundation/http/http_sse.h"

#include <QNetworkReply>

#include <qcoro/qcorosignal.h>

#include "foundation/http/dio_manager.h"
#include "foundation/http/reply_watch.h"
#include "foundation/http/time_util.h"
#include "foundation/local_log.h"

namespace vorlen {

SseSubscription::SseSubscription(QNetworkReply* reply, int connectMs, int receiveMs, DataCallback onData,
                                 DoneCallback onDone)
    : _reply(reply),
      _watch(std::make_unique<ReplyWatch>(reply, connectMs, receiveMs, nullptr)),
      _parser([this](const QString& data) {
          if (_active && _onData) {
              _onData(data);
          }
      }),
      _onData(std::move(onData)),
      _onDone(std::move(onDone)) {
    auto open = [this] {
        if (!_opened) {
            _opened = true;
            _status = _reply ? _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
            Q_EMIT opened();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, open);
    connect(reply, &QNetworkReply::readyRead, this, &SseSubscription::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, [this, open] {
        open();
        onFinished();
    });
}

SseSubscription::~SseSubscription() {
    _active = false;
    if (_reply) {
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
    deleteLater();
    if (!_opened) {
        _opened = true;  // a caller still waiting for the head learns that there is none
        Q_EMIT opened();
    }
}

void SseSubscription::onReadyRead() {
    if (!_active || !_reply || _status != 200) {
        return;
    }
    if (!_parser.feed(_reply->readAll())) {
        end(QStringLiteral("the stream is not valid UTF-8"));
    }
}

void SseSubscription::onFinished() {
    if (!_active || _status != 200) {
        return;
    }
    onReadyRead();
    if (!_active) {
        return;
    }
    const HttpOutcome out = _watch->outcome(true);
    if (out.failure) {
        end(out.failure->message);
        return;
    }
    if (!_parser.finish()) {
        end(QStringLiteral("the stream ended inside a UTF-8 sequence"));
        return;
    }
    end(std::nullopt);
}

void SseSubscription::end(const std::optional<QString>& error) {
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
    const DoneCallback done = _onDone;
    deleteLater();
    if (done) {
        done(error);
    }
}

HttpSSE& HttpSSE::instance() {
    static HttpSSE sse;
    return sse;
}

QCoro::Task<SseOpenResult> HttpSSE::request(DioManager& client, QString url, QUrlQuery query,
                                            CancelToken* cancel, SseSubscription::DataCallback onData,
                                            SseSubscription::DoneCallback onDone) {
    QUrl target = client.resolve(url);
    if (!query.isEmpty()) {
        target.setQuery(query);
    }
    RequestOptions options;
    options.headers = {{"Accept", "text/event-stream"}};
    QNetworkReply* reply = client.open("GET", target, options);
    QPointer<SseSubscription> sub = new SseSubscription(reply, client.connectTimeoutMs(), kReceiveTimeoutMs,
                                                        std::move(onData), std::move(onDone));
    QPointer<CancelToken> token = cancel;
    if (token) {
        QObject::connect(token, &CancelToken::cancelled, sub, &SseSubscription::cancel);
    }
    co_await qCoro(sub.data(), &SseSubscription::opened);
    SseOpenResult result;
    if (!sub || !sub->isActive()) {
        result.error = QStringLiteral("cancelled");
        co_return result;
    }
    if (reply->error() == QNetworkReply::NoError || sub->status() != 0) {
        if (client.isApiHost(target)) {
            TimeUtil::instance().syncServiceTime(reply->rawHeaderPairs());
        }
    }
    if (sub->status() != 200) {
        if (sub->status() != 0) {
            result.status = sub->status();
            result.error = QStringLiteral("HTTP %1").arg(sub->status());
        } else {
            result.error = reply->errorString();
        }
        LogUtils::e(QStringLiteral("ocr error:") + result.error);
        sub->cancel();
        co_return result;
    }
    result.status = 200;
    result.subscription = sub;
    co_return result;
}

}  // namespace vorlen
