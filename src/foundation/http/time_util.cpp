/*
 * Keeps a clock aligned with the server. Response headers go to syncServiceTime, which parses
 * their date and stores local minus server time in milliseconds; the now methods subtract that
 * shared offset at each read. Until a first successful sync the offset is zero and they return
 * plain local time.
 */
#include "foundation/http/time_util.h"

#include <QLocale>
#include <QTimeZone>

#include "foundation/clock.h"
#include "foundation/local_log.h"

namespace vorlen {

TimeUtil& TimeUtil::instance() {
    static TimeUtil util;
    return util;
}

std::optional<QDateTime> TimeUtil::parseHttpDate(const QByteArray& raw) {
    const QString text = QString::fromLatin1(raw).trimmed();
    const QLocale c = QLocale::c();
    if (!text.endsWith(QLatin1String(" GMT"))) {
        // asctime pads a one-digit day with a second space; simplified() folds it so the single
        // "d" pattern matches.
        QDateTime dt = c.toDateTime(text.simplified(), QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
        if (!dt.isValid()) {
            return std::nullopt;
        }
        // Replaces the zone and keeps the clock digits, because the parsed value starts out as
        // local time.
        dt.setTimeZone(QTimeZone::utc());
        return dt;
    }
    const QString body = text.left(text.size() - 4);
    // IMF-fixdate, then the obsolete RFC 850 form (asctime, without a zone, is read above).
    for (const char* format : {"ddd, dd MMM yyyy HH:mm:ss", "dddd, dd-MMM-yy HH:mm:ss"}) {
        QDateTime dt = c.toDateTime(body, QString::fromLatin1(format));
        if (dt.isValid()) {
            // A two-digit year read as 1937 becomes 2037, while 1994 stays.
            if (dt.date().year() < 1970) {
                dt = dt.addYears(100);
            }
            dt.setTimeZone(QTimeZone::utc());
            return dt;
        }
    }
    return std::nullopt;
}

void TimeUtil::syncServiceTime(const HttpHeaders& headers) {
    const QByteArray date = headerValue(headers, "date");
    if (date.isEmpty()) {
        return;
    }
    const std::optional<QDateTime> server = parseHttpDate(date);
    if (!server) {
        LogUtils::e(QStringLiteral("同步系统时间差 -- 异常：") +
                    QStringLiteral("FormatException: Invalid HTTP date ") + QString::fromLatin1(date));
        return;
    }
    // With the local clock 5000 ms ahead the offset is 5000, and nowTimestamp() takes it off
    // again.
    _offsetMs = Clock::instance().nowMs() - server->toMSecsSinceEpoch();
}

QDateTime TimeUtil::now() const {
    return QDateTime::fromMSecsSinceEpoch(nowTimestamp());
}

qint64 TimeUtil::nowTimestamp() const {
    return Clock::instance().nowMs() - _offsetMs;
}

qint64 TimeUtil::nowSecondTimestamp() const {
    return nowTimestamp() / 1000;
}

}  // namespace vorlen
