#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

#include "foundation/environment.h"
#include "support/test_support.h"

namespace vorlen::test {

/// One program of the user in a child process, driven line by line (see fuzz_device_entry.cpp).
class FuzzDevice {
public:
    struct Row {
        QString uid;
        int status = 0;
        QString uploaded;
        qint64 updateTime = 0;
        QString text;
        QString noteStatus;
        qint64 folderId = 0;
    };

    FuzzDevice(const EnvironmentHosts& hosts, const QString& token, const QString& device) : id(device) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), _home.path());
        env.insert(QStringLiteral("VORLEN_DEVICE_HOSTS"),
                   QStringList{hosts.baseHost, hosts.serverHost, hosts.socketHost, hosts.threeWebHost,
                               hosts.streamingHost}
                       .join(QLatin1Char('|')));
        env.insert(QStringLiteral("VORLEN_DEVICE_TOKEN"), token);
        env.insert(QStringLiteral("VORLEN_DEVICE_ID"), device);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _runtime.path());
        _env = env;
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, &_process, [this] {
            while (_process.canReadLine()) {
                _lines << QString::fromUtf8(_process.readLine()).trimmed();
                if (_trace) {
                    std::fprintf(stderr, "%s> %s\n", qPrintable(id), qPrintable(_lines.last()));
                }
                connections += _lines.last() == QLatin1String("connected") ? 1 : 0;
            }
        });
        _process.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=FuzzDeviceEntry.DISABLED_Run"),
                        QStringLiteral("--gtest_also_run_disabled_tests")});
        _process.waitForStarted(5000);
        // Holding its data folder before anything else starts on it.
        waitUntil([&] { return _lines.contains(QStringLiteral("holds its data folder")) || !running(); },
                  15000);
    }
    ~FuzzDevice() {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(3000)) {
            _process.kill();
            _process.waitForFinished(3000);
        }
    }

    [[nodiscard]] bool running() const { return _process.state() == QProcess::Running; }
    /// Sends `command` and waits for the line `until`; false when it does not come.
    bool call(const QString& command, const QString& until = QStringLiteral("ok"), int timeoutMs = 8000) {
        _lines.clear();
        if (_trace) {
            std::fprintf(stderr, "%s< %s\n", qPrintable(id), qPrintable(command));
        }
        _process.write((command + QLatin1Char('\n')).toUtf8());
        return waitUntil([&] { return _lines.contains(until) || !running(); }, timeoutMs) && running();
    }
    /// Sends `command` and waits for a line that starts with `prefix` or says "refused"; that
    /// line, or nothing when none comes.
    std::optional<QString> callForLine(const QString& command, const QString& prefix, int timeoutMs = 8000) {
        _lines.clear();
        if (_trace) {
            std::fprintf(stderr, "%s< %s\n", qPrintable(id), qPrintable(command));
        }
        _process.write((command + QLatin1Char('\n')).toUtf8());
        QString found;
        waitUntil(
            [&] {
                for (const QString& line : _lines) {
                    if (line.startsWith(prefix) || line == QLatin1String("refused")) {
                        found = line;
                        return true;
                    }
                }
                return !running();
            },
            timeoutMs);
        return found.isEmpty() ? std::nullopt : std::optional<QString>(found);
    }
    /// Starts a second program on this device's data folder with a runtime folder of its own;
    /// true when it handed over to this one (which said so) and ended.
    bool secondStart() {
        QTemporaryDir runtime;
        QProcessEnvironment env = _env;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("VORLEN_DEVICE_SECOND"), QStringLiteral("1"));
        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _lines.clear();
        second.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=FuzzDeviceEntry.DISABLED_Run"),
                      QStringLiteral("--gtest_also_run_disabled_tests")});
        if (!second.waitForFinished(15000)) {
            second.kill();
            second.waitForFinished(3000);
            return false;
        }
        const bool handed =
            QString::fromUtf8(second.readAllStandardOutput()).contains(QStringLiteral("handed over"));
        return handed &&
               waitUntil([&] { return _lines.contains(QStringLiteral("second start handed over")); }, 5000);
    }
    /// Every note row of its store; nothing when the device does not answer.
    std::optional<QList<Row>> dump() {
        if (!call(QStringLiteral("dump"), QStringLiteral("end"))) {
            return std::nullopt;
        }
        QList<Row> rows;
        for (const QString& line : _lines) {
            const QStringList w = line.split(QLatin1Char(' '));
            if (w.value(0) == QLatin1String("row") && w.size() >= 8) {
                rows.append(Row{w[1], w[2].toInt(), w[3], w[5].toLongLong(), w.mid(7).join(QLatin1Char(' ')),
                                w[4], w[6].toLongLong()});
            }
        }
        return rows;
    }

    /// The lines the last command printed so far.
    [[nodiscard]] const QStringList& lines() const { return _lines; }

    QString id;
    bool online = true;
    int connections = 0;  // sync socket connections so far

private:
    // VORLEN_FUZZ_TRACE=1 prints every command and answer, to follow a failing seed.
    bool _trace = qEnvironmentVariableIntValue("VORLEN_FUZZ_TRACE") == 1;
    QTemporaryDir _home;
    QTemporaryDir _runtime;
    QProcessEnvironment _env;
    QProcess _process;
    QStringList _lines;
};

}  // namespace vorlen::test
