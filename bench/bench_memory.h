#pragma once

// The resident set of a process as the kernel reports it (VmRSS), for the benchmarks' memory
// figures.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace vorlen::bench {

/// Megabytes resident in process `pid` (this process when 0); 0 when it cannot be read.
inline double residentMb(qint64 pid = 0) {
    QFile f(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

}  // namespace vorlen::bench
