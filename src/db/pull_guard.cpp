/*
 * Keeps one process-wide write counter and, for recently written notes, the counter value of their
 * last write. A pull takes the counter through mark, and writtenSince later returns the ids
 * stamped above it. One mutex guards both counter and map.
 */
#include "db/pull_guard.h"

#include <QHash>

#include <algorithm>
#include <mutex>
#include <vector>

namespace vorlen::db {

namespace {

std::mutex g_lock;
quint64 g_count = 0;
QHash<QString, quint64>& writes() {
    static QHash<QString, quint64> w;
    return w;
}

}  // namespace

quint64 PullGuard::mark() {
    const std::scoped_lock held(g_lock);
    return g_count;
}

void PullGuard::written(const QStringList& uniqueIds) {
    const std::scoped_lock held(g_lock);
    auto& w = writes();
    // Counting up before stamping puts these ids above any mark already handed out.
    ++g_count;
    for (const QString& uid : uniqueIds) {
        w.insert(uid, g_count);
    }
    if (w.size() > kKept) {
        std::vector<quint64> marks(w.begin(), w.end());
        std::nth_element(marks.begin(), marks.begin() + qsizetype(marks.size() / 2), marks.end());
        const quint64 cut = marks[marks.size() / 2];
        // With marks 1 to 4097 the cut is 2049: 2048 entries go, and the one equal to the cut
        // stays.
        w.removeIf([cut](const QHash<QString, quint64>::iterator it) { return it.value() < cut; });
    }
}

QSet<QString> PullGuard::writtenSince(quint64 mark) {
    const std::scoped_lock held(g_lock);
    QSet<QString> out;
    const auto& w = writes();
    for (auto it = w.begin(); it != w.end(); ++it) {
        if (it.value() > mark) {
            out.insert(it.key());
        }
    }
    return out;
}

}  // namespace vorlen::db
