/*
 * Turns log calls into tracking records and sends them as GET requests whose outcome goes no
 * further than the local log. The level methods write a local line first, then pass a record to
 * send(), which encodes it with queryOf() and hands the request to track(). The tracking base is
 * one process-wide string, read at each send, so a new base applies from the next record on.
 * Callers drop the returned tasks, and the coroutines run on without them.
 */
#include "foundation/remote_log/ali_log_manager.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

#include <qcoro/qcoronetworkreply.h>

#include "foundation/app_globals.h"
#include "foundation/http/reply_watch.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/remote_environment.h"
#include "foundation/user_session.h"

namespace vorlen {
namespace {

constexpr int kTrackTimeoutMs = 10000;

QString& base() {
    static QString b = [] {
        const QString host = qEnvironmentVariable("VORLEN_LOG_HOST");
        return host.isEmpty() ? QString() : QStringLiteral("https://") + host;
    }();
    return b;
}

}  // namespace

QString subjectName(LogSubject subject) {
    switch (subject) {
        case LogSubject::log:
            return QStringLiteral("log");
        case LogSubject::bug:
            return QStringLiteral("bug");
        case LogSubject::websocket:
            return QStringLiteral("websocket");
    }
    // Reached only by a value outside the enumerators, which then counts as a plain log record.
    return QStringLiteral("log");
}

// An absent title or content and an empty one are treated alike: neither leaves an entry, so the
// query has no bare "title=".
TrackingRecord RemoteErrorModel::toJson() const {
    TrackingRecord r;
    r.emplace_back(QStringLiteral("env"), remoteEnvironmentName());
    r.emplace_back(QStringLiteral("platform"), "windows");
    r.emplace_back(QStringLiteral("userId"), TrackingValue::ofInt(remoteUserIdNumber()));
    if (!kindName.isEmpty()) {
        r.emplace_back(QStringLiteral("kindName"), kindName);
    }
    if (!methodName.isEmpty()) {
        r.emplace_back(QStringLiteral("methodName"), methodName);
    }
    if (title && !title->isEmpty()) {
        r.emplace_back(QStringLiteral("title"), *title);
    }
    if (content && !content->isEmpty()) {
        r.emplace_back(QStringLiteral("content"), *content);
    }
    return r;
}

void RemoteErrorModel::sendError(const QString& kind, const QString& method,
                                 const std::optional<QString>& title, const std::optional<QString>& content,
                                 LogSubject subject) {
    (void)AliLogManager::instance().send(RemoteErrorModel{kind, method, title, content}, subject);
}

AliLogManager& AliLogManager::instance() {
    // The application object becomes the parent and deletes the manager, so the first call belongs
    // after its construction. The pointer is not reset, so no call may follow its destruction.
    static AliLogManager* manager = new AliLogManager(QCoreApplication::instance());
    return *manager;
}

AliLogManager::AliLogManager(QObject* parent)
    : QObject(parent), _nam(std::make_unique<QNetworkAccessManager>()) {}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
AliLogManager::~AliLogManager() = default;

void AliLogManager::setTrackingBase(const QString& b) {
    base() = b;
}

QString AliLogManager::trackingBase() {
    return base();
}

QByteArray AliLogManager::queryOf(const RemoteErrorModel& record, LogSubject subject) {
    TrackingRecord r = record.toJson();
    // Counts UTF-16 units before percent-encoding: 10000 stay whole, 10001 lose the last one, and
    // the encoded query may still be longer. The cut text replaces the entry that toJson() added,
    // so the order stays the same.
    if (record.content && record.content->size() > kMaxContent) {
        setTrackingEntry(r, QStringLiteral("content"), record.content->left(kMaxContent));
    }
    r.emplace_back(QStringLiteral("APIVersion"), "0.6.0");
    r.emplace_back(QStringLiteral("__topic__"), subjectName(subject));
    r.emplace_back(QStringLiteral("pagePath"), "");
    r.emplace_back(QStringLiteral("appVersion"), AppGlobals::appVersion());
    return encodeTrackingQuery(r);
}

// The record is taken by value because the coroutine can outlive the caller's arguments. The query
// is built before the first suspension, so it shows the user and environment at the time of the
// call.
QCoro::Task<> AliLogManager::send(RemoteErrorModel record, LogSubject subject) {
    const QByteArray query = queryOf(record, subject);
    co_await track(*_nam, trackingBase() + QStringLiteral("/logstores/ivorlen/track"), query);
}

// `nam` is held by reference across the wait, so it must outlive the request; the address and
// query are the coroutine's own copies.
QCoro::Task<> AliLogManager::track(QNetworkAccessManager& nam, QString url, QByteArray query) {
    // With an empty base the address is just "/logstores/...", so the record is dropped here
    // before any request is made.
    if (!url.startsWith(QLatin1String("http"))) {
        LogUtils::w(QStringLiteral("aliyun send error： ") +
                    QStringLiteral("no log service host is configured"));
        co_return;
    }
    QUrl target(url);
    // The query is already percent-encoded, and strict mode takes it as it stands instead of
    // correcting it.
    target.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    QNetworkReply* reply = nam.get(QNetworkRequest(target));
    ReplyWatch watch(reply, kTrackTimeoutMs, kTrackTimeoutMs, nullptr);
    co_await reply;
    const HttpOutcome out = watch.outcome(true);
    // The caller of get() owns the reply. Deletion is deferred because this code may be running
    // from the reply's own finished signal.
    reply->deleteLater();
    if (out.failure) {
        LogUtils::w(QStringLiteral("aliyun send error： ") + out.failure->message);
    } else if (out.response->status == 200) {
        LogUtils::i(QStringLiteral("aliyun send success"));
    }
}

// The pattern takes the first run of name characters before a parenthesis; the blank after a
// return type ends a run, so the type is left out. A null signature is matched as empty text and
// gives "unknown_method".
QString AliLogManager::methodNameOf(const char* signature) {
    // "void vorlen::Foo::bar(int)" -> "Foo.bar"
    static const QRegularExpression re(QStringLiteral("([A-Za-z0-9_:~]+)\\s*\\("));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(signature ? signature : ""));
    if (!m.hasMatch()) {
        return QStringLiteral("unknown_method");
    }
    QStringList parts = m.captured(1).split(QStringLiteral("::"), Qt::SkipEmptyParts);
    // Happens when the match holds nothing but colons, as in "::(".
    if (parts.isEmpty()) {
        return QStringLiteral("unknown_method");
    }
    // Keeps the last two parts: "vorlen::Foo::bar" has three, so mid(1) gives "Foo.bar". A lone
    // "main" would start at -1, which max() lifts to 0.
    return parts.mid(std::max<qsizetype>(0, parts.size() - 2)).join(QLatin1Char('.'));
}

// The default `where` is evaluated at the call site, so the record names the calling method. A
// wrapper must pass its own caller's location on, or its own name is recorded.
void AliLogManager::i(const QString& message, std::source_location where) {
    LogUtils::i(QStringLiteral("[WebSocket] ") + message);
    (void)send(RemoteErrorModel{QStringLiteral("WebSocket"), methodNameOf(where.function_name()),
                                QStringLiteral("INFO"), message},
               LogSubject::websocket);
}

void AliLogManager::w(const QString& message, std::source_location where) {
    LogUtils::w(QStringLiteral("[WebSocket] ") + message);
    (void)send(RemoteErrorModel{QStringLiteral("WebSocket"), methodNameOf(where.function_name()),
                                QStringLiteral("WARNING"), message},
               LogSubject::websocket);
}

// The tag is both the local prefix and the record's kind. With tag "T", message "m" and error "x",
// the local line is "[T] m. Error: x" and the remote content is "m", a line break and "Exception:
// x"; without an error the content is just "m".
void AliLogManager::e(const QString& message, const QString& tag, const std::optional<QString>& error,
                      LogSubject subject, std::source_location where) {
    LogUtils::e(QLatin1Char('[') + tag + QStringLiteral("] ") + message + QStringLiteral(". ") +
                (error ? QStringLiteral("Error: ") + *error : QString()));
    const QString content = error ? message + QStringLiteral("\nException: ") + *error : message;
    (void)send(RemoteErrorModel{tag, methodNameOf(where.function_name()), QStringLiteral("ERROR"), content},
               subject);
}

// A missing stack is written as the word "null", so exception "E" alone gives "exception:E
// stack:null". The record goes out under the default log subject.
void AliLogManager::uiFrameworkError(const QString& exception, const std::optional<QString>& stack) {
    const QString content = QStringLiteral("exception:") + exception + QStringLiteral(" stack:") +
                            stack.value_or(QStringLiteral("null"));
    RemoteErrorModel::sendError(QStringLiteral("main"), QStringLiteral("main"),
                                QStringLiteral("界面框架异常"), content);
    LogUtils::d(exception + QStringLiteral("\n") + stack.value_or(QStringLiteral("null")));
}

}  // namespace vorlen
