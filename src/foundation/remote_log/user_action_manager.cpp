/*
 * Reports usage events over two channels: a tracking record for the log store and a plain GET on
 * the API. sendPoint() uses both, while sendUserAction() uses only the record. Records pass
 * through complete(), which appends the common entries from the session, the clock and the window
 * size, and then go out through AliLogManager::track(). The size reader and the start of the focus
 * period are process-wide, so UseTime needs no object.
 */
#include "foundation/remote_log/user_action_manager.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include "foundation/app_globals.h"
#include "foundation/clock.h"
#include "foundation/http/dio_manager.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/ali_log_manager.h"
#include "foundation/ulid.h"
#include "foundation/user_session.h"

namespace vorlen {
namespace {

// Empty until setWindowSizeReader() is called, which is why complete() tests it before calling it.
UserActionManager::SizeReader& sizeReader() {
    static UserActionManager::SizeReader reader;
    return reader;
}

// Whole seconds; 0 means that no focus period is running.
qint64& focusStartSeconds() {
    static qint64 start = 0;
    return start;
}

// No user, a missing key and a JSON null all give an empty text, so the entry is still sent, as
// "key=".
QString userText(const std::optional<QJsonObject>& user, const char* key) {
    if (!user) {
        return {};
    }
    const QJsonValue v = user->value(QString::fromLatin1(key));
    return v.isNull() || v.isUndefined() ? QString() : json::textForm(v);
}

}  // namespace

UserActionManager& UserActionManager::instance() {
    static UserActionManager* manager = new UserActionManager(QCoreApplication::instance());
    return *manager;
}

UserActionManager::UserActionManager(QObject* parent)
    : QObject(parent), _nam(std::make_unique<QNetworkAccessManager>()) {
    const auto user = UserSession::instance().userInfo();
    // Made once per manager from the user known at construction; a later sign-in does not change
    // it. Without a user it is the generated id alone.
    _sessionId = Ulid::generate() + userText(user, "namespace");
}

UserActionManager::~UserActionManager() = default;

void UserActionManager::setWindowSizeReader(SizeReader reader) {
    sizeReader() = std::move(reader);
}

// The caller's entries stay in front and the common ones follow. Nothing is replaced, so a key
// that is also added here would be sent twice.
TrackingRecord UserActionManager::complete(TrackingRecord r) {
    // The reader is asked again for each record until it returns a size; after that the first size
    // stays, even if the window is resized. Until then width and height are sent as 0.0.
    if (!_size && sizeReader()) {
        _size = sizeReader()();  // kept for the process once the window is laid out
    }
    // A default value has the kind null and is encoded as a bare key such as "ip", unlike an empty
    // text, which gives "pagePath=".
    const TrackingValue null;
    const auto user = UserSession::instance().userInfo();
    auto add = [&r](const char* key, const TrackingValue& v) { r.emplace_back(QString::fromLatin1(key), v); };
    add("APIVersion", TrackingValue(QStringLiteral("0.6.0")));
    add("__topic__", TrackingValue(QStringLiteral("action")));
    add("pagePath", TrackingValue(QStringLiteral("")));
    add("sessionId", _sessionId);
    for (const char* key : {"device", "device_brand", "device_model_internal", "device_model_display", "os",
                            "os_version", "browser", "browser_version"}) {
        add(key, null);
    }
    add("screen_width", TrackingValue::ofReal(_size ? _size->width() : 0.0));
    add("screen_height", TrackingValue::ofReal(_size ? _size->height() : 0.0));
    add("ip", null);
    add("user_agent", null);
    add("time", TrackingValue::ofInt(Clock::instance().nowMs()));
    add("created_time", null);
    add("app_id", TrackingValue(QStringLiteral("windows")));
    add("app_version", null);
    add("device_id", null);
    add("user_id", userText(user, "user_id"));
    add("unique_id", null);
    add("user_name", userText(user, "username"));
    for (const char* key : {"user_status", "register_time", "is_spider", "spider_name"}) {
        add(key, null);
    }
    // A missing type stays null rather than 0, so it can be told apart from a real type 0.
    const std::optional<qint64> internal =
        user ? json::wholeNumber(user->value(QStringLiteral("internal_type"))) : std::nullopt;
    add("user_internal_type", internal ? TrackingValue::ofInt(*internal) : null);
    for (const char* key : {"source_id", "first_source_id", "today_first_source_id"}) {
        add(key, null);
    }
    add("extend", TrackingValue::ofMap({{QStringLiteral("jpush_id"), null}}));
    add("appVersion", AppGlobals::appVersion());
    return r;
}

// The record is completed before the first suspension, so its time is that of the event, not of
// the answer. The request uses this object's network manager, which must live until it ends.
QCoro::Task<> UserActionManager::send(TrackingRecord record) {
    const QByteArray query = encodeTrackingQuery(complete(std::move(record)));
    co_await AliLogManager::track(
        *_nam, AliLogManager::trackingBase() + QStringLiteral("/logstores/vl-statistics-log/track"), query);
}

QCoro::Task<> UserActionManager::sendAction(QString eventId) {
    TrackingRecord r;
    r.emplace_back(QStringLiteral("event_id"), TrackingValue(eventId));
    co_await send(std::move(r));
}

// Both ids are sent as text, the visit time as a number and only when given; for useTime it holds
// seconds.
QCoro::Task<> UserActionManager::sendOldAction(PointActionType type, std::optional<qint64> visitTime) {
    const PointAction& a = pointAction(type);
    TrackingRecord r;
    r.emplace_back(QStringLiteral("event_id"), TrackingValue(QString::fromLatin1(a.eventId)));
    r.emplace_back(QStringLiteral("old_event_id"), TrackingValue(QString::number(a.oldEventId)));
    if (visitTime) {
        r.emplace_back(QStringLiteral("visit_time"), TrackingValue::ofInt(*visitTime));
    }
    co_await send(std::move(r));
}

SendPointManager& SendPointManager::instance() {
    static SendPointManager manager;
    return manager;
}

// Without a client the shared DioManager is used. The task is dropped, so a failed request does
// not reach the caller.
void SendPointManager::sendPointActionType(PointActionType type, DioManager* client) {
    const PointAction& a = pointAction(type);
    LogUtils::d(QStringLiteral("埋点上报：") + QString::fromLatin1(a.name) + QStringLiteral("：") +
                QString::number(a.oldEventId));
    DioManager& dio = client ? *client : DioManager::getInstance();
    (void)dio.executeGet(QStringLiteral("/v1/system/visitor/") + QString::number(a.oldEventId), std::nullopt,
                         {}, {}, false);
}

// openApp needs an inactive state before the resumed one, so the first resumed at start sends
// nothing. The other states leave the flag alone: inactive, paused, resumed sends one event, and a
// second resumed sends none.
void SendPointManager::didChangeAppLifecycleState(Lifecycle state) {
    if (state == Lifecycle::inactive) {
        _wasInactive = true;
    } else if (state == Lifecycle::resumed) {
        if (_wasInactive) {
            sendPoint(PointActionType::openApp);
        }
        _wasInactive = false;
    }
}

// The use time travels only in the log record; the API request carries just the old event id.
void sendPoint(PointActionType type, std::optional<qint64> useTime) {
    SendPointManager::sendPointActionType(type);
    (void)UserActionManager::instance().sendOldAction(type, useTime);
}

void sendUserAction(UserActionType type) {
    (void)UserActionManager::instance().sendAction(userActionEventId(type));
}

// The first call of a period wins; repeated focus calls keep the earlier start until
// reportUseTime() clears it.
void UseTime::setGetFocusTime() {
    if (focusStartSeconds() == 0) {
        focusStartSeconds() = Clock::instance().nowMs() / 1000;
    }
}

void UseTime::reportUseTime() {
    if (focusStartSeconds() == 0) {
        return;
    }
    // Both times are cut to whole seconds before subtracting: 10999 ms to 12000 ms counts as 12 -
    // 10 = 2. The lower bound of 0 covers a clock that was set back meanwhile.
    const qint64 elapsed = std::max<qint64>(0, Clock::instance().nowMs() / 1000 - focusStartSeconds());
    // Cleared before sending, so a second report without a new focus returns early and no period
    // is counted twice.
    focusStartSeconds() = 0;
    sendPoint(PointActionType::useTime, elapsed);
}

qint64 UseTime::focusStart() {
    return focusStartSeconds();
}

}  // namespace vorlen
