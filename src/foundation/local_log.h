#pragma once

#include <QDebug>
#include <QString>
#include <QStringList>

#include <functional>
#include <type_traits>

namespace vorlen {

enum class LogLevel { Trace, Debug, Info, Warning, Error };

/// The one local diagnostic log: five levels, printed on the debug console in debug builds only.
/// It never writes a file and never sends anything. Callers must not pass tokens, passwords or
/// note text: ids, codes, sizes and counts only.
class LogUtils final {
public:
    LogUtils() = delete;

    template <typename T>
    static void v(const T& message) {
        log(LogLevel::Trace, textOf(message));
    }
    template <typename T>
    static void d(const T& message) {
        log(LogLevel::Debug, textOf(message));
    }
    template <typename T>
    static void i(const T& message) {
        log(LogLevel::Info, textOf(message));
    }
    template <typename T>
    static void w(const T& message) {
        log(LogLevel::Warning, textOf(message));
    }
    template <typename T>
    static void e(const T& message) {
        log(LogLevel::Error, textOf(message));
    }

    /// Never throws; lines go to the console only when printing is enabled.
    static void log(LogLevel level, const QString& message) noexcept;

    /// Printing is on in debug builds and off in release builds unless switched here.
    [[nodiscard]] static bool printingEnabled();
    static void setPrintingEnabled(bool on);

    [[nodiscard]] static QString levelName(LogLevel level);

    /// Observer of every log event whatever the build; used by LogCapture in tests.
    using Observer = std::function<void(LogLevel, const QString&)>;
    static int addObserver(Observer observer);
    static void removeObserver(int id);

private:
    template <typename T>
    static QString textOf(const T& value) {
        if constexpr (std::is_convertible_v<const T&, QString>) {
            return QString(value);
        } else {
            QString text;
            QDebug(&text).noquote().nospace() << value;
            return text;
        }
    }
};

/// Collects the log events of its lifetime, for tests that check what was (not) logged.
class LogCapture final {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line {
        LogLevel level;
        QString text;
    };
    [[nodiscard]] QList<Line> lines() const;
    [[nodiscard]] int count(LogLevel level) const;
    /// Whether any line contains `text`.
    [[nodiscard]] bool contains(const QString& text) const;
    [[nodiscard]] QString joined() const;
    void clear();

private:
    struct State;
    std::shared_ptr<State> _state;
    int _id = -1;
};

}  // namespace vorlen
