#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

#include "support/test_support.h"

namespace vorlen::test {

/// A second program of the user in a child process (this test binary running its device
/// entry): its own data folder and store, its sync socket on the service with its own token and
/// device id. It prints "connected" once its socket is up and "note <uid> <update time>
/// <status>" each time a note in its store changes.
class DeviceProcess {
public:
    struct Note {
        qint64 updateTime = 0;
        int status = 0;
    };

    DeviceProcess(const QString& wsUrl, const QString& token, const QString& device) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VORLEN_DEVICE_WS"), wsUrl);
        env.insert(QStringLiteral("VORLEN_DEVICE_TOKEN"), token);
        env.insert(QStringLiteral("VORLEN_DEVICE_ID"), device);
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, &_process, [this] { read(); });
        _process.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=DeviceEntry.DISABLED_Run"),
                        QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    ~DeviceProcess() {
        _process.kill();
        _process.waitForFinished(5000);
    }

    [[nodiscard]] bool waitConnected() {
        return waitUntil([this] { return _connected; }, 10000);
    }
    [[nodiscard]] const QHash<QString, Note>& notes() const { return _notes; }
    [[nodiscard]] bool has(const QString& uid) const { return _notes.contains(uid); }

private:
    void read() {
        while (_process.canReadLine()) {
            const QStringList words =
                QString::fromUtf8(_process.readLine()).trimmed().split(QLatin1Char(' '));
            if (words.value(0) == QLatin1String("connected")) {
                _connected = true;
            } else if (words.value(0) == QLatin1String("note") && words.size() == 4) {
                _notes.insert(words.at(1), Note{words.at(2).toLongLong(), words.at(3).toInt()});
            }
        }
    }

    QProcess _process;
    bool _connected = false;
    QHash<QString, Note> _notes;
};

}  // namespace vorlen::test
