/*
 * Passes each log event to the registered observers and, when printing is on, to stderr. One
 * process-wide Logger holds the switch and the observers behind a mutex; log copies both under the
 * lock, calls the observers without it and takes it again to print. LogCapture is such an
 * observer: it appends events to a state with its own mutex, so events may arrive from several
 * threads.
 */
#include "foundation/local_log.h"

#include <QDateTime>
#include <QMutex>

#include <cstdio>
#include <map>
#include <vector>

namespace vorlen {

namespace {

struct Logger {
    QMutex mutex;
#ifdef QT_NO_DEBUG
    bool printing = false;
#else
    bool printing = true;
#endif
    int nextObserverId = 1;
    // Ordered by id, and ids count upwards, so observers are called in the order they were added.
    std::map<int, LogUtils::Observer> observers;
};

// Created on first use and kept for the life of the process (never destroyed, so that logging
// from static destructors stays safe).
Logger& logger() {
    static auto* instance = new Logger;
    return *instance;
}

QString tag(LogLevel level) {
    switch (level) {
        case LogLevel::Trace:
            return QStringLiteral("V");
        case LogLevel::Debug:
            return QStringLiteral("D");
        case LogLevel::Info:
            return QStringLiteral("I");
        case LogLevel::Warning:
            return QStringLiteral("W");
        case LogLevel::Error:
            return QStringLiteral("E");
    }
    return QStringLiteral("?");
}

// Each line of a message gets the same time and level: "a\nb" prints two lines that both start
// like "12:30:05.123 E | ". The caller holds the logger's mutex.
void printLines(LogLevel level, const QString& message) {
    const QString prefix = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) +
                           tag(level) + QStringLiteral(" | ");
    QByteArray out;
    const QStringList lines = message.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        out += (prefix + line).toUtf8();
        out += '\n';
    }
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

void LogUtils::log(LogLevel level, const QString& message) noexcept {
    // An exception leaving a noexcept function would end the process. One thrown by an observer is
    // dropped here, and with it the remaining observers and the printing of that event.
    try {
        Logger& l = logger();
        std::vector<Observer> observers;
        bool printing = false;
        {
            QMutexLocker lock(&l.mutex);
            for (const auto& [id, observer] : l.observers) {
                observers.push_back(observer);
            }
            printing = l.printing;
        }
        // Called without the lock because QMutex is not recursive: an observer that logs or
        // removes itself would otherwise deadlock.
        for (const Observer& observer : observers) {
            observer(level, message);
        }
        if (printing) {
            // Serialised so that the lines of one event stay together and in order.
            QMutexLocker lock(&l.mutex);
            printLines(level, message);
        }
    } catch (...) {
        // A log call never fails its caller.
    }
}

bool LogUtils::printingEnabled() {
    Logger& l = logger();
    QMutexLocker lock(&l.mutex);
    return l.printing;
}

void LogUtils::setPrintingEnabled(bool on) {
    Logger& l = logger();
    QMutexLocker lock(&l.mutex);
    l.printing = on;
}

QString LogUtils::levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Trace:
            return QStringLiteral("trace");
        case LogLevel::Debug:
            return QStringLiteral("debug");
        case LogLevel::Info:
            return QStringLiteral("info");
        case LogLevel::Warning:
            return QStringLiteral("warning");
        case LogLevel::Error:
            return QStringLiteral("error");
    }
    return {};
}

int LogUtils::addObserver(Observer observer) {
    Logger& l = logger();
    QMutexLocker lock(&l.mutex);
    const int id = l.nextObserverId++;
    l.observers.emplace(id, std::move(observer));
    return id;
}

// A log call on another thread that has already copied the list may still call the observer after
// this returns. An unknown id changes nothing.
void LogUtils::removeObserver(int id) {
    Logger& l = logger();
    QMutexLocker lock(&l.mutex);
    l.observers.erase(id);
}

struct LogCapture::State {
    QMutex mutex;
    QList<Line> lines;
};

LogCapture::LogCapture() : _state(std::make_shared<State>()) {
    // The observer holds only a weak reference, so a late call after the capture is destroyed
    // finds no state and does nothing.
    std::weak_ptr<State> weak = _state;
    _id = LogUtils::addObserver([weak](LogLevel level, const QString& text) {
        if (auto s = weak.lock()) {
            QMutexLocker lock(&s->mutex);
            s->lines.append(Line{level, text});
        }
    });
}

LogCapture::~LogCapture() {
    LogUtils::removeObserver(_id);
}

// Returns a copy taken under the lock; count, contains and joined walk that copy while new events
// may still be added.
QList<LogCapture::Line> LogCapture::lines() const {
    QMutexLocker lock(&_state->mutex);
    return _state->lines;
}

int LogCapture::count(LogLevel level) const {
    int n = 0;
    for (const Line& line : lines()) {
        n += line.level == level ? 1 : 0;
    }
    return n;
}

// Each event is tested on its own, so text spread over two events is not found.
bool LogCapture::contains(const QString& text) const {
    for (const Line& line : lines()) {
        if (line.text.contains(text)) {
            return true;
        }
    }
    return false;
}

QString LogCapture::joined() const {
    QStringList all;
    for (const Line& line : lines()) {
        all.append(line.text);
    }
    return all.join(QLatin1Char('\n'));
}

// Empties the list only; the observer stays registered and later events are collected.
void LogCapture::clear() {
    QMutexLocker lock(&_state->mutex);
    _state->lines.clear();
}

}  // namespace vorlen
