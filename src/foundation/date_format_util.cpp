/*
 * Turns dates, times and second counts into fixed-width texts. The public functions split their
 * input into numbers, pad each with zeros and join them with a separator, which is empty for the
 * compact forms. Durations are cut to whole seconds and raised to zero when negative before they
 * are split, so the divisions never see a negative count.
 */
#include "foundation/date_format_util.h"

#include <QStringList>

namespace vorlen {
namespace {

QString pad(qint64 value, int width) {
    // The width is a minimum: a longer number is kept whole, so 7 at width 2 gives "07" and 123
    // hours stay "123".
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

QString datePart(const QDate& d, const QString& sep) {
    return pad(d.year(), 4) + sep + pad(d.month(), 2) + sep + pad(d.day(), 2);
}

QString timePart(const QTime& t, const QString& sep, bool seconds) {
    QString out = pad(t.hour(), 2) + sep + pad(t.minute(), 2);
    if (seconds) {
        out += sep + pad(t.second(), 2);
    }
    return out;
}

QString hms(qint64 hours, qint64 minutes, qint64 seconds) {
    return pad(hours, 2) + u':' + pad(minutes, 2) + u':' + pad(seconds, 2);
}

}  // namespace

QString DateFormatUtil::formatYMD(const QDateTime& dateTime) {
    return datePart(dateTime.date(), QStringLiteral("-"));
}

QString DateFormatUtil::formatYMDHM(const QDateTime& dateTime) {
    return formatYMD(dateTime) + u' ' + timePart(dateTime.time(), QStringLiteral(":"), false);
}

QString DateFormatUtil::formatYMDHMS(const QDateTime& dateTime) {
    return formatYMD(dateTime) + u' ' + timePart(dateTime.time(), QStringLiteral(":"), true);
}

QString DateFormatUtil::formatNoDivider(const QDateTime& dateTime) {
    return datePart(dateTime.date(), QString()) + timePart(dateTime.time(), QString(), false);
}

QString DateFormatUtil::formatJustNoDivider(const QDateTime& dateTime) {
    return datePart(dateTime.date(), QString()) + timePart(dateTime.time(), QString(), true);
}

QString DateFormatUtil::getWeekDay(const QDateTime& dateTime) {
    static const QStringList names{QStringLiteral("星期一"), QStringLiteral("星期二"),
                                   QStringLiteral("星期三"), QStringLiteral("星期四"),
                                   QStringLiteral("星期五"), QStringLiteral("星期六"),
                                   QStringLiteral("星期日")};
    const int day = dateTime.date().dayOfWeek();
    // Qt numbers the days from Monday = 1 to Sunday = 7 and returns 0 for an invalid date, which
    // gives an empty text here instead of an index of -1.
    return day >= 1 && day <= 7 ? names.at(day - 1) : QString();
}

QString DateFormatUtil::formatSeconds(qint64 seconds) {
    const qint64 s = qMax<qint64>(0, seconds);
    // For example, 3725 seconds give 1 hour, 125 / 60 = 2 minutes and 5 seconds, so "01:02:05".
    const qint64 hours = s / 3600;
    const qint64 minutes = (s % 3600) / 60;
    const qint64 rest = s % 60;
    if (hours < 1) {
        return pad(minutes, 2) + u':' + pad(rest, 2);
    }
    return hms(hours, minutes, rest);
}

QString formatMS(std::chrono::microseconds duration) {
    using namespace std::chrono;
    // The comparison is strict and made in microseconds: exactly one hour stays "60:00", while
    // half a second more already gives "01:00:00". formatSeconds differs, as it switches to hours
    // at 3600 itself.
    if (duration > hours(1)) {
        return formatHMS(duration);
    }
    const qint64 total = qMax<qint64>(0, duration_cast<seconds>(duration).count());
    return pad(total / 60, 2) + u':' + pad(total % 60, 2);
}

QString formatHMS(std::chrono::microseconds duration) {
    using namespace std::chrono;
    const qint64 total = qMax<qint64>(0, duration_cast<seconds>(duration).count());
    return hms(total / 3600, (total % 3600) / 60, total % 60);
}

QString toZeroFill(qint64 n) {
    if (n < 0) {
        return QStringLiteral("00");
    }
    return n < 10 ? u'0' + QString::number(n) : QString::number(n);
}

QString toRemoverZero(qint64 n) {
    return n > 0 ? QString::number(n) : QString();
}

}  // namespace vorlen
